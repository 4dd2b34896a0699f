/**
 * The trading desk of the built interface in Chromium against the simulated engine: a picked book
 * that survives the 15 s refresh (the page's clock held and moved on by hand), a sample snapshot
 * whose writes are disabled and that the engine's next answer replaces, and the tabs that need the
 * paper permission. Saves a screenshot of each state under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { buildInterface, expectText, expectValue, logFetches, openBrowser, PATIENCE, textOf, type BrowserSession, type FetchLog } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';
const TRADER = { username: 'trader', password: 'trader-pass-1', admin: true };
const VIEWER = { username: 'viewer', password: 'viewer-pass-1', perms: { paper: 0, ai: 1 } };

let build: string;
let session: BrowserSession;
let sim: SimHandle;
const pageErrors: string[] = [];

before(async () => {
  build = await buildInterface();
  session = await openBrowser({ width: 1440, height: 900 });
  session.page.setDefaultTimeout(PATIENCE);
  mkdirSync(SHOTS, { recursive: true });
  // A still engine at a fixed moment: the same books every run (three option positions, two crypto
  // ones, an empty US book), and its first check of the protective lines made now, so no position
  // closes while a test runs.
  sim = await startSim({
    port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: build, auth: true, users: [TRADER, VIEWER],
    startAt: Math.floor(Date.UTC(2026, 11, 9, 2, 30) / 1000), freezeClock: true,
  });
  sim.control.server.world.trading.tick();
});

after(async () => {
  await sim?.close();
  await session?.close();
  if (build) rmSync(build, { recursive: true, force: true });
});

async function tokenOf(user: { username: string; password: string }): Promise<string> {
  const res = await fetch(`${sim.url}/api/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(user) });
  const body = (await res.json()) as { token?: string };
  assert.ok(body.token, `login of ${user.username}`);
  return body.token;
}

/** A fresh page signed in as the user, its clock held by the test, its requests logged. */
async function deskPage(user: { username: string; password: string }): Promise<{ page: Page; fetches: FetchLog }> {
  const token = await tokenOf(user);
  const page = await session.context.newPage();
  page.setDefaultTimeout(PATIENCE);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.clock.install();
  const fetches = await logFetches(page);
  await page.addInitScript(
    ([t, name]) => {
      localStorage.setItem('lumen.token', t);
      localStorage.setItem('lumen.user', name);
    },
    [token, user.username],
  );
  await page.goto(`${sim.url}/#/trade`);
  return { page, fetches };
}

const tabs = (page: Page) => page.getByRole('tab').allInnerTexts();
const overview = (page: Page) => page.getByTestId('account-overview');
const firstValue = (page: Page) => textOf(overview(page).getByTestId('overview-value').first());
const labels = async (page: Page) => (await overview(page).getByTestId('overview-cell').evaluateAll((cells) => cells.map((c) => c.firstElementChild?.textContent ?? '')));
const activeBook = (page: Page) => page.locator('[data-testid="book-card"][data-active="true"]').innerText();
const writesSince = async (fetches: FetchLog, mark: number) =>
  (await fetches.since(mark, sim.url)).filter((p) => /\/(lines|lock|add|close|close-all|capital)(\?|$)/.test(p));

describe('the trading desk against the simulated engine', () => {
  test('loading, then the live tab and the option book', async () => {
    sim.control.setFaults('delay=30000@/api/vuruzavav/trade');
    const { page } = await deskPage(TRADER);
    await expectText(page.getByText('正在加载…'), '正在加载…');
    await page.getByRole('status', { name: '加载中' }).waitFor();
    await page.screenshot({ path: join(SHOTS, 'trade-loading.png') });
    sim.control.clearFaults();
    await page.reload();
    await page.getByText('盯盘 · 预警 · 纸上账户').waitFor();
    assert.deepEqual(await tabs(page), ['盯盘', '纸上账户', '日志']);
    await page.screenshot({ path: join(SHOTS, 'trade-live.png') });
    await page.getByRole('tab', { name: '纸上账户' }).click();
    await expectValue(() => labels(page), ['账户权益', '今日盈亏（含浮动）', '账户现金', '可开新仓', '已投权利金'], 'the option form');
    await expectText(page.getByTestId('positions-card').locator('h3'), '持仓（3 笔在仓）');
    await page.screenshot({ path: join(SHOTS, 'trade-option.png'), fullPage: true });
    await page.close();
  });

  test('a picked book survives the 15 s refresh: the refresh reads that book, never the default', async () => {
    const { page, fetches } = await deskPage(TRADER);
    await page.getByRole('tab', { name: '纸上账户' }).click();
    await page.getByTestId('book-card').filter({ hasText: '加密' }).click();
    await expectValue(() => labels(page), ['账户权益', '今日盈亏（含浮动）', '可用资金', '占用保证金', '风险度（保证金/权益）'], 'the futures form');
    await expectText(page.getByTestId('positions-card').locator('h3'), '持仓（2 笔在仓）');
    await page.screenshot({ path: join(SHOTS, 'trade-futures.png'), fullPage: true });

    // The engine's default book stays "option": a refresh without the book would bring it back.
    sim.control.setDesk({ snapshots: { crypto: { equity: 123_456.78 } } });
    const mark = await fetches.mark();
    await page.clock.fastForward(15_000);
    const trades = (await fetches.since(mark, sim.url)).filter((p) => p.startsWith('/api/vuruzavav/trade?') || p === '/api/vuruzavav/trade');
    assert.deepEqual(trades, ['/api/vuruzavav/trade?book=crypto'], 'the 15 s refresh reads the shown book once');
    await expectValue(() => firstValue(page), '¥123,456.78', 'the refreshed crypto equity');
    assert.match(await activeBook(page), /加密/);
    assert.deepEqual(await labels(page), ['账户权益', '今日盈亏（含浮动）', '可用资金', '占用保证金', '风险度（保证金/权益）']);

    // A book with no positions: its empty state.
    await page.getByTestId('book-card').filter({ hasText: '美股' }).click();
    await expectText(page.getByTestId('positions-card').getByText('当前无持仓'), '当前无持仓');
    await page.getByText('纸上 · 快照').waitFor();
    await page.screenshot({ path: join(SHOTS, 'trade-empty.png'), fullPage: true });
    sim.control.clearDesk();
    await page.close();
  });

  test("a sample snapshot is marked and sends no write; the engine's next answer replaces it", async () => {
    sim.control.setFaults('502@/api/vuruzavav/trade');
    const { page, fetches } = await deskPage(TRADER);
    const mark = await fetches.mark();
    await page.getByRole('tab', { name: '纸上账户' }).click();
    await page.getByTestId('sample-notice').waitFor();
    await page.getByTestId('positions-card').getByText('样例', { exact: true }).waitFor();
    // the three sample positions; expanding one says nothing is sent from it
    assert.equal(await page.getByTestId('position-row').count(), 3);
    await page.getByTestId('details-toggle').first().click();
    await page.getByTestId('sample-row-note').waitFor();
    await page.screenshot({ path: join(SHOTS, 'trade-sample.png'), fullPage: true });
    assert.deepEqual(await writesSince(fetches, mark), []);

    // The engine answers again: the next refresh replaces the sample with the engine's option book.
    sim.control.clearFaults();
    await page.clock.fastForward(15_000);
    await page.getByTestId('sample-notice').waitFor({ state: 'detached' });
    await expectText(page.getByTestId('positions-card').locator('h3'), '持仓（3 笔在仓）');
    assert.equal(await page.getByTestId('lock-toggle').count(), 3);
    assert.deepEqual(await writesSince(fetches, mark), []);
    await page.close();
  });

  test('a user without the paper permission sees only the live tab, also when the address asks for more', async () => {
    const { page } = await deskPage(VIEWER);
    await page.getByText('盯盘 · 预警 · 纸上账户').waitFor();
    assert.deepEqual(await tabs(page), ['盯盘']);
    assert.equal(await page.getByTestId('paper-tab').count(), 0);
    await page.close();
    assert.deepEqual(pageErrors, []);
  });
});
