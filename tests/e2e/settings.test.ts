/**
 * The settings page of the built interface in Chromium against the simulated engine with logins on:
 * preferences edited, saved and read back (and not saved over a change made on another device), the
 * connection test passing and failing on a refused token, the engine's conversation list cleared
 * after its confirmation, and a password change that keeps this device logged in. Saves a
 * screenshot of every section, as a member and as an administrator, under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { browserSuite, expectText, expectValue, waitFor, PATIENCE } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';
const suite = browserSuite(SHOTS);

const ADMIN = { username: 'admin', password: 'admin-pass-1', admin: true };
const MEMBER = { username: 'li', password: 'li-pass-1' };

let sim: SimHandle;
let page: Page;

/** The engine and the page, started by the first suite that needs them. */
async function ready(): Promise<void> {
  if (sim) return;
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, auth: true, users: [ADMIN, MEMBER], staticDir: suite.build });
  page = suite.session.page;
  // Timers of the page run on a clock the tests can stop (the clock runs as usual until then).
  await page.clock.install();
}
after(async () => {
  await sim?.close();
});

/** One request to the engine from outside the page (another device). */
async function engine(path: string, token: string, init: { method?: string; body?: unknown } = {}): Promise<{ status: number; body: Record<string, unknown> }> {
  const res = await fetch(`${sim.url}${path}`, {
    method: init.method ?? 'GET',
    headers: { Authorization: `Bearer ${token}`, ...(init.body !== undefined ? { 'Content-Type': 'application/json' } : {}) },
    body: init.body !== undefined ? JSON.stringify(init.body) : undefined,
  });
  return { status: res.status, body: (await res.json()) as Record<string, unknown> };
}

async function login(user: { username: string; password: string }): Promise<string> {
  const res = await fetch(`${sim.url}/api/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(user) });
  const body = (await res.json()) as { token?: string };
  assert.equal(res.status, 200);
  assert.ok(body.token);
  return body.token;
}

/** Opens the settings page logged in with the token. */
async function openSettings(token: string): Promise<void> {
  await page.goto(`${sim.url}/#/`);
  await page.evaluate((t) => {
    localStorage.clear();
    localStorage.setItem('lumen.token', t);
  }, token);
  await page.goto(`${sim.url}/#/settings`);
  await page.reload();
  await expectText(page.locator('header h1'), '设置', 'page title');
}

const subtitle = () => page.locator('header').innerText();
const section = (id: string) => page.getByTestId(`section-${id}`);
const storedToken = () => page.evaluate(() => localStorage.getItem('lumen.token'));

async function expectSubtitle(want: string): Promise<void> {
  await waitFor(async () => (await subtitle()).includes(want), PATIENCE, `subtitle ${want}`);
}

async function enginePrefs(token: string): Promise<Record<string, unknown>> {
  const r = await engine('/api/vuruzavav/prefs', token);
  assert.equal(r.status, 200);
  return r.body.prefs as Record<string, unknown>;
}

describe('settings as a member', () => {
  let token: string;
  before(async () => {
    await ready();
    token = await login(MEMBER);
    await openSettings(token);
  });

  test('an edit of the preferences is saved and read back', async () => {
    await section('alert').click();
    await page.getByRole('radio', { name: '只看重点品种' }).click();
    await page.getByRole('button', { name: '低', exact: true }).click();
    await expectSubtitle('有未保存的改动');
    await page.getByTestId('save-bar').getByRole('button', { name: '保存', exact: true }).click();
    await expectSubtitle('已保存 · 手机端同步生效');
    assert.equal(await page.getByTestId('save-bar').count(), 0);
    const saved = await enginePrefs(token);
    assert.equal(saved.alert_scope, 'watched');
    assert.deepEqual(saved.alert_levels, ['high', 'normal']);

    // the amount, digits only, read back after a fresh start of the page
    await section('trade').click();
    const amount = page.getByLabel('单笔开仓金额');
    await amount.fill('6万元');
    await expectValue(() => amount.inputValue(), '6', 'digits only');
    await page.getByRole('button', { name: '8 万' }).click();
    await page.getByTestId('save-bar').getByRole('button', { name: '保存', exact: true }).click();
    await expectSubtitle('已保存 · 手机端同步生效');
    assert.equal((await enginePrefs(token)).order_amount, 80000);
    await expectText(page.getByTestId('amount-footer'), '当前生效：¥80,000（设置页里这个数）', 'footer by source');

    await page.reload();
    await section('trade').click();
    await expectValue(() => page.getByLabel('单笔开仓金额').inputValue(), '80000', 'amount read back');
    await section('alert').click();
    await expectValue(() => page.getByRole('radio', { name: '只看重点品种' }).getAttribute('aria-checked'), 'true', 'scope read back');
    await expectValue(() => page.getByRole('button', { name: '低', exact: true }).getAttribute('aria-pressed'), 'false', 'levels read back');
  });

  test('a change made on another device meanwhile is not saved over', async () => {
    await section('alert').click();
    await page.getByRole('radio', { name: '只显示圆点' }).click();
    await expectSubtitle('有未保存的改动');
    // the phone turns the scope back to all while this edit is open
    const phone = await engine('/api/vuruzavav/prefs', token, { method: 'PUT', body: { alert_scope: 'all' } });
    assert.equal(phone.status, 200);
    await page.getByTestId('save-bar').getByRole('button', { name: '保存', exact: true }).click();
    await expectText(page.getByTestId('save-error'), /引擎上的设置在你改的时候变了/, 'conflict named');
    const held = await enginePrefs(token);
    assert.equal(held.alert_scope, 'all');
    assert.equal(held.badge_mode, 'unread');
    await page.getByTestId('save-bar').getByRole('button', { name: '放弃' }).click();
    await expectValue(() => page.getByRole('radio', { name: '全部预警' }).getAttribute('aria-checked'), 'true', 'the newer value shown');
    await expectValue(() => page.getByRole('radio', { name: '显示条数' }).getAttribute('aria-checked'), 'true', 'own edit dropped');
    assert.equal(await page.getByTestId('save-bar').count(), 0);
  });

  test('the connection test passes, fails on a refused token and goes back in one click', async () => {
    await section('conn').click();
    const tokenField = page.getByLabel('访问凭据');
    assert.equal(await tokenField.getAttribute('type'), 'password');
    await page.getByRole('button', { name: '保存并测试' }).click();
    await expectText(page.getByTestId('conn-result'), '连接正常，凭据有效', 'test passes');

    // The refused token is stored before the test; the session chip's timer must not ask the engine
    // with it (and open the login) while the test asserts the result.
    await page.clock.pauseAt(Date.now() + 2_000);
    await tokenField.fill('not-a-token');
    await page.getByRole('button', { name: '保存并测试' }).click();
    await expectText(page.getByTestId('conn-result'), '连接失败 —— 检查地址是否可达、凭据是否正确', 'test fails on 401');
    assert.equal(await storedToken(), 'not-a-token');
    await page.getByTestId('conn-restore').click();
    assert.equal(await storedToken(), token);
    await page.clock.resume();
    await page.getByRole('button', { name: '保存并测试' }).click();
    await expectText(page.getByTestId('conn-result'), '连接正常，凭据有效', 'the previous token passes again');
  });

  test('the engine’s conversation list is cleared only after the confirmation', async () => {
    await engine('/api/vuruzavav/chat/sessions', token, { method: 'POST', body: { id: 'pc-e2e-1', title: '螺纹钢', msg_count: 2, device: 'pc' } });
    const count = async () => (await engine('/api/vuruzavav/chat/sessions', token)).body.count;
    assert.equal(await count(), 2);
    await section('storage').click();
    await expectText(page.getByTestId('storage-sessions'), /^会话清单\s*2 条$/, 'count shown');
    await page.getByRole('button', { name: '清空引擎上的会话清单' }).click();
    const confirm = page.getByTestId('confirm-server');
    await expectText(confirm, /清空引擎上的全部会话清单？/, 'confirmation open');
    assert.equal(await count(), 2);
    await confirm.getByRole('button', { name: '取消' }).click();
    assert.equal(await confirm.count(), 0);
    assert.equal(await count(), 2);
    await page.getByRole('button', { name: '清空引擎上的会话清单' }).click();
    await confirm.getByRole('button', { name: '清空清单' }).click();
    await expectText(page.getByTestId('storage-ok'), '已清空引擎上的 2 条会话清单', 'success');
    assert.equal(await count(), 0);
    await expectText(page.getByTestId('storage-sessions'), /^会话清单\s*0 条$/, 'count refreshed');
  });

  test('a password change keeps this device logged in and retires the old token', async () => {
    await section('misc').click();
    const fill = async (old: string, next: string, repeat = next) => {
      await page.getByLabel('当前密码').fill(old);
      await page.getByLabel('新密码').fill(next);
      await page.getByLabel('再输一次').fill(repeat);
      await page.getByRole('button', { name: '保存新密码' }).click();
    };
    await fill('wrong-pass', 'li-pass-2');
    await expectText(page.getByTestId('pw-error'), '旧密码不对，或新密码不合规（至少 6 位、不能和旧的一样）', 'wrong old password');
    await fill(MEMBER.password, 'li-pass-2', 'li-pass-3');
    await expectText(page.getByTestId('pw-error'), '两次输入的新密码不一样', 'repeat differs');
    await fill(MEMBER.password, 'li-pass-2');
    await expectText(page.getByTestId('pw-ok'), '已改好，这台设备不用重登；其它设备需要重新登录', 'changed');
    const fresh = await storedToken();
    assert.ok(fresh && fresh !== token, 'a new token is stored');
    for (const label of ['当前密码', '新密码', '再输一次']) assert.equal(await page.getByLabel(label).inputValue(), '');
    assert.equal((await engine('/api/me', token)).status, 401);
    assert.equal((await engine('/api/me', fresh)).status, 200);
    // this device goes on working with the new token
    await section('conn').click();
    await page.getByRole('button', { name: '保存并测试' }).click();
    await expectText(page.getByTestId('conn-result'), '连接正常，凭据有效', 'new token passes');
    token = fresh;
  });

  test('a member sees no account section; screens of every section', async () => {
    const ids = await page.locator('[data-testid^="section-"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-testid')));
    assert.deepEqual(ids, ['section-trade', 'section-alert', 'section-storage', 'section-conn', 'section-misc']);
    for (const id of ['trade', 'alert', 'storage', 'conn', 'misc']) {
      await section(id).click();
      await expectValue(() => section(id).getAttribute('aria-current'), 'page', `${id} current`);
      await page.screenshot({ path: join(SHOTS, `settings-member-${id}.png`) });
    }
  });
});

describe('settings as an administrator', () => {
  before(() => ready());

  test('screens of every section, the account section among them', async () => {
    await openSettings(await login(ADMIN));
    await section('alert').click();
    await page.getByRole('radio', { name: '只看重点品种' }).click();
    await page.getByRole('switch', { name: '启用静默时段' }).click();
    await expectSubtitle('有未保存的改动');
    await page.screenshot({ path: join(SHOTS, 'settings-admin-alert-dirty.png') });
    await page.getByTestId('save-bar').getByRole('button', { name: '放弃' }).click();
    for (const id of ['trade', 'storage', 'accounts', 'conn', 'misc']) {
      await section(id).click();
      await expectValue(() => section(id).getAttribute('aria-current'), 'page', `${id} current`);
      if (id === 'trade') await expectText(page.getByTestId('card-capital'), /当前权益 ¥/, 'own book');
      if (id === 'conn') await expectText(page.getByTestId('run-heartbeat'), /引擎心跳/, 'heartbeat');
      await page.screenshot({ path: join(SHOTS, `settings-admin-${id}.png`), fullPage: true });
    }
  });
});
