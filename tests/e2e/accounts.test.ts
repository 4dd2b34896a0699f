/**
 * Account administration in Chromium against the simulated engine with logins on: an administrator
 * creates, edits, resets the capital of and deletes an account from the settings page's account
 * section; a member sees no administration and the page sends no administration request for one.
 * Saves screenshots under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import type { Locator, Page } from 'playwright-core';
import { PATIENCE, browserSuite, expectText, expectValue, logFetches, textOf, waitFor, type FetchLog } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';
const suite = browserSuite(SHOTS);
let sim: SimHandle;
const pageErrors: string[] = [];

const ADMIN = { username: 'admin', password: 'admin-pass' };
const TRADER = { username: 'trader', password: 'trader-pass' };
/** 10:30 on 9 December 2026 in exchange time: the engine's clock and the page's. */
const NOW = Date.UTC(2026, 11, 9, 2, 30) / 1000;
/** Unix seconds of a wall-clock moment in exchange time. */
const at = (mo: number, d: number, h: number, mi: number) => Date.UTC(2026, mo - 1, d, h - 8, mi) / 1000;
const tokens: Record<string, string> = {};

async function tokenOf(user: { username: string; password: string }): Promise<string> {
  const res = await fetch(`${sim.url}/api/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(user) });
  const body = (await res.json()) as { token?: string };
  assert.ok(body.token, `login of ${user.username}`);
  return body.token;
}

after(async () => {
  await sim?.close();
  assert.deepEqual(pageErrors, []);
});

/** A fresh page signed in as the user on the settings page, its clock at the engine's moment, its requests logged. */
async function settingsPage(user: 'admin' | 'trader'): Promise<{ page: Page; fetches: FetchLog }> {
  const page = await suite.session.context.newPage();
  page.setDefaultTimeout(PATIENCE);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.clock.setFixedTime(NOW * 1000);
  const fetches = await logFetches(page);
  await page.addInitScript(
    ([t, name]) => {
      localStorage.setItem('lumen.token', t);
      localStorage.setItem('lumen.user', name);
    },
    [tokens[user], user],
  );
  await page.goto(`${sim.url}/#/settings`);
  return { page, fetches };
}

const rowOf = (page: Page, name: string) => page.locator(`[data-testid="account-row"][data-username="${name}"]`);
const cells = async (row: Locator) =>
  Promise.all(['account-name', 'role-tag', 'account-book', 'account-login'].map((id) => textOf(row.getByTestId(id))));
const engineRows = async () => {
  const res = await fetch(`${sim.url}/api/admin/users`, { headers: { Authorization: `Bearer ${tokens.admin}` } });
  return ((await res.json()) as { users: Record<string, unknown>[] }).users;
};
const engineRow = async (name: string) => (await engineRows()).find((u) => u.username === name);

describe('account administration', () => {
  // Inside the suite: the interface is built by the file's own hook first.
  before(async () => {
    sim = await startSim({
      port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, staticDir: suite.build, auth: true, startAt: NOW, freezeClock: true,
      users: [{ ...ADMIN, admin: true }, TRADER, { username: 'viewer', password: 'viewer-pass', perms: { paper: 0 } }],
    });
    tokens.admin = await tokenOf(ADMIN);
    tokens.trader = await tokenOf(TRADER);
    // After the logins above, which set their own last logins.
    sim.control.setAccounts({
      books: { trader: { equity: 480_000, initial_cash: 500_000, positions: 1, live: false } },
      lastLogins: { admin: at(12, 9, 9, 5), trader: at(3, 3, 9, 5), viewer: null },
    });
  });

  test('an administrator creates, edits, resets the capital of and deletes an account', async () => {
    const { page } = await settingsPage('admin');
    try {
      await page.getByTestId('section-accounts').click();
      const table = page.getByTestId('accounts-table');
      await rowOf(page, 'viewer').waitFor();
      assert.deepEqual(await cells(rowOf(page, 'admin')), ['admin', '管理员', await textOf(rowOf(page, 'admin').getByTestId('account-book')), '今天 09:05']);
      assert.deepEqual(await cells(rowOf(page, 'trader')), ['trader', '子账号', '480,000 初始 500,000 · 1 笔在仓 · 快照 改本金', '3-03 09:05']);
      assert.deepEqual(await cells(rowOf(page, 'viewer')), ['viewer', '子账号', '无权限 管理员未开放纸上账户', '从未登录']);
      await page.screenshot({ path: `${SHOTS}/accounts-table.png` });

      // create: a blank name is refused before sending, then a real one
      await page.getByRole('button', { name: '+ 新建账号' }).click();
      const drawer = page.getByTestId('account-drawer');
      await drawer.getByLabel('账号', { exact: true }).fill('  ');
      await drawer.getByLabel('初始密码').fill('abcdef');
      await drawer.getByRole('button', { name: '保存' }).click();
      await expectText(drawer.getByRole('alert'), '填写不完整（密码至少 6 位）');
      await drawer.getByLabel('账号', { exact: true }).fill(' trader02 ');
      await drawer.getByRole('switch', { name: '规则管理' }).click();
      await page.screenshot({ path: `${SHOTS}/accounts-drawer-new.png` });
      await drawer.getByRole('button', { name: '保存' }).click();
      await expectText(page.getByTestId('accounts-notice'), '已保存，立即生效');
      await drawer.waitFor({ state: 'detached' });
      await expectText(rowOf(page, 'trader02').getByTestId('account-book'), '待开户 已授权 · 引擎下次启动时建立');
      assert.deepEqual((await engineRow('trader02'))?.perms, { rules: 1, paper: 1, ai: 1, capital: 0 });

      // edit: disable it without touching the password
      await rowOf(page, 'trader02').getByRole('button', { name: '编辑' }).click();
      await drawer.getByRole('switch', { name: '停用这个账号' }).click();
      await page.screenshot({ path: `${SHOTS}/accounts-drawer-edit.png` });
      await drawer.getByRole('button', { name: '保存' }).click();
      await drawer.waitFor({ state: 'detached' });
      await waitFor(async () => (await textOf(rowOf(page, 'trader02'))).includes('已停用 · 创建于'), PATIENCE, 'the row disabled');
      assert.equal(await rowOf(page, 'trader02').evaluate((e) => getComputedStyle(e).opacity), '0.55');
      assert.equal((await engineRow('trader02'))?.disabled, true);
      const relogin = await fetch(`${sim.url}/api/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: 'trader02', password: 'abcdef' }) });
      assert.equal(relogin.status, 403, 'the password was kept and the account is disabled');

      // an administrator's drawer: no switches, no delete box for one's own account
      await rowOf(page, 'admin').getByRole('button', { name: '编辑' }).click();
      await drawer.getByText('管理员默认拥有全部四项能力，不需要逐项开关。').waitFor();
      assert.equal(await drawer.getByRole('switch').count(), 0);
      assert.equal(await drawer.getByTestId('danger-box').count(), 0);
      await page.keyboard.press('Escape');
      await drawer.waitFor({ state: 'detached' });

      // capital: "1e6" is not an amount; "1,000,000" with the box ticked resets the book
      await rowOf(page, 'trader').getByRole('button', { name: '改本金' }).click();
      const capital = page.getByTestId('capital-dialog');
      const amount = capital.getByLabel('新的初始资金（元）');
      assert.equal(await amount.inputValue(), '500000');
      await amount.fill('1e6');
      await capital.getByRole('checkbox').click();
      await expectText(capital.getByRole('alert'), '金额需在 1 万 ~ 10 亿之间');
      assert.equal(await capital.getByRole('button', { name: '清零重开' }).isDisabled(), true);
      await amount.fill('1,000,000');
      await page.screenshot({ path: `${SHOTS}/accounts-capital.png` });
      // the engine's database away: worded, the dialog and its input stay, the book is untouched
      sim.control.setFaults(`503@POST:/api/admin/users/${String((await engineRow('trader'))?.uid)}/capital`);
      await capital.getByRole('button', { name: '清零重开' }).click();
      await expectText(capital.getByRole('alert'), '引擎的数据库没接上，稍后再试');
      assert.equal(await amount.inputValue(), '1,000,000');
      assert.equal((await engineRow('trader'))?.initial_cash_setting, 0);
      await page.screenshot({ path: `${SHOTS}/accounts-capital-503.png` });
      sim.control.clearFaults();
      await capital.getByRole('button', { name: '清零重开' }).click();
      await expectText(page.getByTestId('accounts-notice'), '已重置：持仓、流水、曲线清空，上一局已归档');
      await capital.waitFor({ state: 'detached' });
      await expectText(rowOf(page, 'trader').getByTestId('account-book'), '1,000,000 初始 1,000,000 · 0 笔在仓 改本金');
      assert.equal((await engineRow('trader'))?.initial_cash_setting, 1_000_000);

      // delete: the name typed in another case with blanks around
      await rowOf(page, 'trader02').getByRole('button', { name: '编辑' }).click();
      await drawer.getByRole('button', { name: '删除这个账号' }).click();
      const del = page.getByTestId('delete-dialog');
      const confirm = del.getByLabel('输入账号名确认');
      await waitFor(() => confirm.evaluate((e) => e === document.activeElement), PATIENCE, 'the name field focused');
      await confirm.fill(' TRADER02 ');
      await page.screenshot({ path: `${SHOTS}/accounts-delete.png` });
      await del.getByRole('button', { name: '永久删除' }).click();
      await expectText(page.getByTestId('accounts-notice'), '已删除 trader02，账本与日志一并清空');
      await del.waitFor({ state: 'detached' });
      await drawer.waitFor({ state: 'detached' });
      await rowOf(page, 'trader02').waitFor({ state: 'detached' });
      assert.equal(await engineRow('trader02'), undefined);
      assert.deepEqual(await table.getByTestId('account-row').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-username'))), ['admin', 'trader', 'viewer']);
    } catch (e) {
      await page.screenshot({ path: `${SHOTS}/accounts-failure.png` });
      throw e;
    } finally {
      await page.close();
    }
  });

  test('a member sees no administration and asks no administration path', async () => {
    const { page, fetches } = await settingsPage('trader');
    try {
      // the page knows the user once its navigation is drawn; every section it offers is visited
      const nav = page.getByRole('navigation', { name: '设置分区' });
      await nav.getByRole('button').first().waitFor();
      await waitFor(async () => (await fetches.since(0, sim.url)).includes('/api/me'), PATIENCE, 'the user asked');
      const sections = await nav.getByRole('button').evaluateAll((bs) => bs.map((b) => b.getAttribute('data-testid')));
      assert.equal(sections.includes('section-accounts'), false, `sections: ${sections.join(', ')}`);
      for (const id of sections) await page.getByTestId(String(id)).click();
      await page.screenshot({ path: `${SHOTS}/accounts-member.png` });
      assert.equal(await page.getByTestId('accounts-section').count(), 0);
      assert.equal(await page.getByText('+ 新建账号').count(), 0);
      await expectValue(async () => (await fetches.since(0, sim.url)).filter((p) => p.startsWith('/api/admin')), [], 'no administration request');
      // the engine is the gate all the same
      const res = await page.evaluate(async (t) => (await fetch('/api/admin/users', { headers: { Authorization: `Bearer ${t}` } })).status, tokens.trader);
      assert.equal(res, 403);
    } finally {
      await page.close();
    }
  });
});
