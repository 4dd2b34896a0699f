/**
 * The position actions of the trading desk in Chromium against the simulated engine: a partial
 * close from the details panel, protective lines saved from the lines editor, and close-all beside
 * locked positions, on the paper tab of the built interface. Saves a screenshot of each state under
 * /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { PATIENCE, buildInterface, expectText, expectValue, openBrowser, textOf, waitFor, type BrowserSession } from './harness.ts';
import { logRequests, type RequestLog } from './requestLog.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import type { Position, TradeSnapshot } from '../../client/core/records.ts';

const SHOTS = '/tmp/qingsun-shots';

let build: string;
let sim: SimHandle;
let session: BrowserSession;
const pageErrors: string[] = [];

before(async () => {
  build = await buildInterface();
  // A still engine at a fixed moment in a trading session: the same option book every run (three
  // positions, the last one locked), and its first check of the protective lines made now, so no
  // position closes by itself while a test runs.
  sim = await startSim({
    port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: build,
    startAt: Math.floor(Date.UTC(2026, 11, 9, 2, 30) / 1000), freezeClock: true,
  });
  sim.control.server.world.trading.tick();
  session = await openBrowser({ width: 1440, height: 900 });
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await session?.close();
  await sim?.close();
  if (build) rmSync(build, { recursive: true, force: true });
  assert.deepEqual(pageErrors, [], 'no page error');
});

async function engineBook(): Promise<TradeSnapshot> {
  return (await fetch(`${sim.url}/api/vuruzavav/trade?book=option`)).json() as Promise<TradeSnapshot>;
}
async function enginePos(code: string): Promise<Position | undefined> {
  return (await engineBook()).positions?.find((p) => p.code === code);
}

const logs = new WeakMap<Page, RequestLog>();

/** The desk on its paper tab, its positions shown, every request it sends logged. */
async function openDesk(): Promise<Page> {
  const page = await session.context.newPage();
  page.setDefaultTimeout(PATIENCE);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  logs.set(page, await logRequests(page, sim.url));
  await page.goto(`${sim.url}/#/trade`);
  await page.getByText('盯盘 · 预警 · 纸上账户').waitFor();
  await page.getByRole('tab', { name: '纸上账户' }).click();
  await page.getByTestId('position-row').first().waitFor();
  return page;
}
/** The writes the page has sent: method, path and body. */
const writes = async (page: Page) => (await logs.get(page)!.writes()).map(({ method, path, body }) => ({ method, path, body }));

/** Expands the row of the first unlocked position (or the first at all) and answers its panel and the engine's record of it. */
async function expandFirst(page: Page, unlocked = false): Promise<{ pos: Position; panel: Locator; row: Locator }> {
  const rows = page.getByTestId('position-row');
  const row = unlocked ? rows.filter({ has: page.locator('[data-testid="lock-toggle"][data-locked="false"]') }).first() : rows.first();
  const code = await textOf(row.getByTestId('position-name'));
  await row.getByTestId('details-toggle').click();
  const pos = await enginePos(code);
  assert.ok(pos, `the engine holds ${code}`);
  return { pos, panel: page.getByTestId('position-details'), row };
}

describe('the position actions of the trading desk', () => {
  test('partial close: the menu offers the lots of each share and "平 1/2" closes half of the position', async () => {
    const page = await openDesk();
    const { pos, panel, row } = await expandFirst(page, true);
    const held = pos.qty ?? 0;
    const half = Math.max(1, Math.min(held, Math.ceil(held / 2)));
    await panel.getByText('平仓 ▾').click();
    const items = panel.getByTestId('close-choice');
    assert.deepEqual(
      (await items.allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()),
      [`平 1/3 ${Math.max(1, Math.min(held, Math.ceil(held / 3)))} 手`, `平 1/2 ${half} 手`, `全平 ${held} 手`],
    );
    await page.screenshot({ path: join(SHOTS, 'trade-actions-close-menu.png') });
    await items.nth(1).click();
    await page.getByTestId('close-menu').waitFor({ state: 'detached' });
    await expectValue(async () => (await enginePos(pos.code!))?.qty, held - half, 'the lots left in the engine');
    // the desk reads the snapshot again and shows the lots left
    await expectText(row.locator('[role="cell"]').nth(3), String(held - half), 'the lots left on the row');
    assert.deepEqual(await writes(page), [{ method: 'POST', path: `/api/vuruzavav/trade/positions/${pos.symbol}/close`, body: '{"ratio":0.5}' }]);
    await page.screenshot({ path: join(SHOTS, 'trade-actions-closed-half.png') });
    await page.close();
  });

  test('lines editor: a changed stop and a new target are saved and come back from the engine', async () => {
    const page = await openDesk();
    const { pos, panel, row } = await expandFirst(page);
    const save = panel.getByTestId('lines-save');
    assert.equal(await save.isDisabled(), true, 'nothing changed yet');
    const ref = pos.entry_underlying!;
    const stop = Math.round(pos.is_call ? ref * 0.99 : ref * 1.01);
    const target = Math.round(pos.is_call ? ref * 1.03 : ref * 0.97);
    await panel.getByTestId('stop-input').fill(String(stop));
    await panel.getByText('+ 加一条止盈').click();
    const last = panel.getByTestId('target-row').last();
    await last.getByTestId('target-input').fill(String(target));
    await last.getByRole('button', { name: '全平' }).click();
    await expectText(last.getByTestId('field-distance'), `${target >= ref ? '+' : ''}${(((target - ref) / ref) * 100).toFixed(2)}%`, 'the distance from the entry');
    assert.equal(await save.isDisabled(), false, 'a change enables 保存');
    await page.screenshot({ path: join(SHOTS, 'trade-actions-editor.png') });
    await save.click();
    await expectText(panel.getByTestId('lines-saved'), '已保存');
    const stored = (pos.targets ?? []).map((t) => ({ price: t.price, ratio: t.ratio ?? 1 }));
    const sent = await writes(page);
    assert.deepEqual(sent.map((w) => [w.method, w.path, JSON.parse(w.body)]), [
      ['PUT', `/api/vuruzavav/trade/positions/${pos.symbol}/lines`, { stop, targets: [...stored, { price: target, ratio: 1 }] }],
    ]);
    const after = await enginePos(pos.code!);
    assert.equal(after?.stop, stop);
    assert.deepEqual(after?.targets?.map((t) => [t.price, t.ratio]), [...stored.map((t) => [t.price, t.ratio]), [target, 1]]);
    // the row follows the engine: the new target's badge, and nothing left to save
    await waitFor(async () => (await textOf(row.getByTestId('position-levels'))).includes(target.toLocaleString('en-US', { minimumFractionDigits: 2 })), PATIENCE, 'the new target on the row');
    assert.equal(await save.isDisabled(), true);
    await page.screenshot({ path: join(SHOTS, 'trade-actions-saved.png') });
    await page.close();
  });

  test('lines editor: lines the engine changed while the user typed are not saved over unseen', async () => {
    const page = await openDesk();
    const { pos, panel, row } = await expandFirst(page);
    const ref = pos.entry_underlying!;
    const typed = Math.round(pos.is_call ? ref * 0.985 : ref * 1.015);
    const moved = Math.round(pos.is_call ? ref * 0.98 : ref * 1.02) + 0.5;
    await panel.getByTestId('stop-input').fill(String(typed));
    // the stop is moved elsewhere (as a drag on the chart does), and the desk reads the snapshot on focus
    await fetch(`${sim.url}/api/vuruzavav/trade/positions/${encodeURIComponent(pos.symbol!)}/lines`, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ stop: moved }) });
    const before = (await writes(page)).length;
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    const movedText = moved.toLocaleString('en-US', { minimumFractionDigits: 2 });
    await waitFor(async () => (await textOf(row.getByTestId('position-levels'))).includes(movedText), PATIENCE, 'the moved stop on the row');
    await expectValue(() => panel.getByTestId('stop-input').inputValue(), String(typed), 'what was typed stays through the refresh');
    await panel.getByTestId('lines-save').click();
    await expectText(panel.getByTestId('lines-error'), '这笔持仓的线刚被改过（图上拖动或引擎），这次没保存 —— 先看一眼新的线再决定');
    assert.ok((await textOf(panel.getByTestId('lines-latest'))).includes(`止损 ${movedText}`), 'the new lines are shown');
    assert.equal((await writes(page)).length, before, 'nothing was sent');
    await expectValue(() => panel.getByTestId('stop-input').inputValue(), String(typed), 'what was typed stays until the user chooses');
    await page.screenshot({ path: join(SHOTS, 'trade-actions-lines-changed.png') });
    await panel.getByText('用最新的线').click();
    await expectValue(() => panel.getByTestId('stop-input').inputValue(), String(moved), 'the editor takes the new lines');
    assert.equal(await panel.getByTestId('lines-error').count(), 0);
    assert.equal(await panel.getByTestId('lines-save').isDisabled(), true, 'nothing left to save');
    assert.equal((await enginePos(pos.code!))?.stop, moved);
    await page.close();
  });

  test('close-all skips the locked positions: confirmation, result, and the locked ones left', async () => {
    const page = await openDesk();
    const book = await engineBook();
    const n = book.positions!.length;
    const locks = page.getByTestId('lock-toggle');
    const lockedBefore = book.positions!.filter((p) => p.locked).length;
    assert.ok(lockedBefore >= 1 && n - lockedBefore >= 2, 'a locked position and at least two open ones');
    // lock one more from its row
    const toLock = page.locator('[data-testid="lock-toggle"][data-locked="false"]').first();
    assert.equal(await toLock.getAttribute('title'), '点击锁定：一键全平时跳过这一笔（逐笔平仓不受影响）');
    await toLock.click();
    await expectValue(async () => (await locks.evaluateAll((ls) => ls.filter((l) => l.getAttribute('data-locked') === 'true').length)), lockedBefore + 1, 'the locks shown');
    const locked = lockedBefore + 1;

    await page.getByTestId('close-all').click();
    const bar = page.getByTestId('close-all-confirm');
    await expectText(bar, `确认平掉全部 ${n} 笔？按最新报价成交，不在交易时段的会被拒 取消 确认全平`);
    await page.screenshot({ path: join(SHOTS, 'trade-actions-close-all-confirm.png') });
    await bar.getByText('确认全平').click();
    const result = page.getByTestId('close-all-result');
    await expectText(result.getByTestId('close-all-text'), `已全平 ${n - locked} 笔，跳过 ${locked} 笔锁定`);
    assert.equal(await result.getAttribute('data-tone'), 'ok');
    await expectValue(async () => page.getByTestId('position-row').count(), locked, 'the locked rows left');
    assert.deepEqual((await engineBook()).positions!.map((p) => p.locked), Array(locked).fill(true));
    await page.screenshot({ path: join(SHOTS, 'trade-actions-close-all-done.png') });

    // again, with only locked positions left: nothing closes
    await page.getByTestId('close-all').click();
    await page.getByTestId('close-all-confirm').getByText('确认全平').click();
    await expectText(result.getByTestId('close-all-text'), `${locked} 笔已锁定，全平跳过了它们（要平就先解锁）`);
    assert.equal(await result.getAttribute('data-tone'), 'up');
    await page.screenshot({ path: join(SHOTS, 'trade-actions-close-all-locked.png') });
    const all = (await writes(page)).map((w) => `${w.method} ${w.path} ${w.body}`);
    assert.equal(all.filter((w) => w.endsWith('/close-all {}')).length, 2);
    await page.close();
  });
});
