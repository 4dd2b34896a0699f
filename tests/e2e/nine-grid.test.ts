/**
 * The nine-grid of the live watch tab, built, in Chromium against the simulated engine's alert group
 * scenes: four entries and five waiting boxes with their mini charts, the markets and their badges,
 * a pin the engine answers "not watched" (noted on the cell while it stands), unpinning, a group
 * that goes empty or fails (the cells kept and marked stale), a live event that reloads one cell,
 * and opening a cell in the main chart (its signal seen, also after a reload). Saves screenshots
 * under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { buildInterface, expectText, logFetches, openBrowser, PATIENCE, textOf, waitFor, type BrowserSession, type FetchLog } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';

describe('the nine-grid in Chromium against the simulated engine', () => {
  let build: string;
  let sim: SimHandle;
  let session: BrowserSession;
  const pageErrors: string[] = [];

  before(async () => {
    build = await buildInterface();
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: build });
    session = await openBrowser({ width: 1440, height: 1000 });
    mkdirSync(SHOTS, { recursive: true });
  });

  after(async () => {
    await session?.close();
    await sim?.close();
    if (build) rmSync(build, { recursive: true, force: true });
    assert.deepEqual(pageErrors, []);
  });

  async function openGrid(): Promise<{ page: Page; fetches: FetchLog }> {
    // A page an earlier test left open (it failed before closing it) would keep a stream of its own.
    for (const p of session.context.pages()) if (p !== session.page) await p.close();
    const page = await session.context.newPage();
    page.setDefaultTimeout(PATIENCE);
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    const fetches = await logFetches(page);
    await page.goto(`${sim.url}/#/trade`);
    await page.getByTestId('chart-slot').waitFor();
    await page.getByRole('button', { name: '▦ 九宫格' }).click();
    await page.getByTestId('grid-slot').waitFor();
    return { page, fetches };
  }

  /** A live signal event for a symbol as the group names it, once the page's stream is the only one open. */
  let seq = 0;
  async function liveEvent(symbol: string): Promise<void> {
    await waitFor(() => sim.control.state().sse_clients === 1, PATIENCE, 'the page’s signal stream open');
    seq++;
    sim.control.emitRawSse(JSON.stringify({ symbol, dedup_key: `e2e:${seq}`, rule_id: 'e2e', direction: 'long', fired_at: Math.floor(Date.now() / 1000) }));
  }

  const cells = (page: Page) => page.getByTestId('grid-cell');
  const cell = (page: Page, symbol: string) => page.locator(`[data-testid="grid-cell"][data-symbol="${symbol}"]`);
  const market = (page: Page, key: string) => page.getByTestId(`grid-market-${key}`);

  test('four entries with their charts and five waiting boxes; the markets, badges and captions', async () => {
    sim.control.setWatch({ group: 'mixed' });
    const { page } = await openGrid();
    await waitFor(async () => (await cells(page).count()) === 4, PATIENCE, 'four cells');
    assert.equal(await page.getByTestId('grid-waiting').count(), 5);
    assert.deepEqual(await cells(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-symbol'))), ['CN.SHFE.au888', 'CN.INE.sc888', 'CN.DCE.m888', 'CN.ZCE.zz999']);
    await expectText(page.getByTestId('grid-caption'), '国内期货预警组 4/9 格 · 周期 5m · 最近触发的标的，一标的一格 · 钉住的排前面');
    // The two entries with a signal are unseen: the market's badge counts them.
    await expectText(market(page, 'CN').getByTestId('grid-badge'), '2');
    await expectText(market(page, 'US').getByTestId('grid-badge'), '1');
    assert.equal(await market(page, 'CRYPTO').getByTestId('grid-badge').count(), 0);
    assert.equal(await cell(page, 'CN.SHFE.au888').getAttribute('data-unseen'), 'true');
    assert.equal(await cell(page, 'CN.DCE.m888').getAttribute('data-unseen'), 'false');
    // Short names, the lines under them and the tooltips.
    assert.equal(await textOf(cell(page, 'CN.SHFE.au888').getByTestId('grid-name')), 'au888');
    assert.equal(await textOf(cell(page, 'CN.DCE.m888').getByTestId('grid-rule')), '无规则盯');
    assert.equal(await textOf(cell(page, 'CN.ZCE.zz999').getByTestId('grid-rule')), '未注册');
    assert.equal(await cell(page, 'CN.DCE.m888').getAttribute('title'), '\u2068CN.DCE.m888\u2069（无规则盯，图会是空的） · 双击打开大图');
    // Every registered entry draws its chart (the kit's canvases) with a close and a day change; the
    // unregistered one has no bars.
    for (const s of ['CN.SHFE.au888', 'CN.INE.sc888', 'CN.DCE.m888']) {
      await cell(page, s).locator('canvas').first().waitFor();
      await expectText(cell(page, s).getByTestId('grid-close'), /^\d+\.\d$/, `${s} close`);
      await expectText(cell(page, s).getByTestId('grid-change'), /^[+-]\d+\.\d\d%$/, `${s} change`);
    }
    await expectText(cell(page, 'CN.ZCE.zz999').getByTestId('grid-failed'), '行情加载失败');
    await expectText(cell(page, 'CN.SHFE.au888').getByTestId('grid-legend'), /^MA5 \d+\.\d MA20 \d+\.\d VMA20 \d+$/);
    await page.screenshot({ path: `${SHOTS}/nine-grid-cn.png` });

    // "分时": the cells read one-minute bars and draw the area instead of candles.
    await page.getByRole('radio', { name: '分时', exact: true }).click();
    await expectText(page.getByTestId('grid-caption'), /周期 分时/);
    await waitFor(async () => Number(await cell(page, 'CN.SHFE.au888').getByTestId('mini-chart').getAttribute('data-points')) > 0, PATIENCE, 'time-share points');
    await page.screenshot({ path: `${SHOTS}/nine-grid-timeshare.png` });
    await page.getByRole('radio', { name: '5m', exact: true }).click();

    await market(page, 'CRYPTO').click();
    await expectText(page.getByTestId('grid-caption'), '加密预警组：尚未接入行情（不是"还没有信号"）');
    await expectText(page.getByTestId('grid-empty'), /^加密 暂无数据 盯盘进程以 --futures-only 启动/);
    await page.screenshot({ path: `${SHOTS}/nine-grid-crypto.png` });
    await market(page, 'US').click();
    await waitFor(async () => (await cells(page).count()) === 2, PATIENCE, 'two US cells');
    assert.equal(await textOf(cell(page, 'US.NASDAQ.NVDA').getByTestId('grid-name')), 'NVDA');
    await page.close();
  });

  test('a pin no rule watches is noted on its cell while it stands; unpinning sends the symbol in the query', async () => {
    sim.control.setWatch({ group: 'mixed' });
    const { page, fetches } = await openGrid();
    const m888 = cell(page, 'CN.DCE.m888');
    await m888.waitFor();
    assert.equal(await m888.getByTestId('grid-pin').getAttribute('aria-pressed'), 'false');
    const mark = await fetches.mark();
    await m888.getByTestId('grid-pin').click();
    await expectText(page.getByTestId('grid-notice'), '已钉住 m888，但它没有被任何规则盯：重启盯盘进程后才会采集');
    // The group read again puts it among the pins, and the cell says it is not watched.
    await waitFor(async () => (await m888.getByTestId('grid-pin').getAttribute('aria-pressed')) === 'true', PATIENCE, 'm888 pinned');
    await expectText(m888.getByTestId('grid-unwatched-pin'), '已钉住，但没有规则盯它：重启盯盘进程后才会采集');
    assert.deepEqual(await cells(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-symbol'))), ['CN.SHFE.au888', 'CN.DCE.m888', 'CN.INE.sc888', 'CN.ZCE.zz999']);
    // A pin never opens the cell.
    assert.equal(await page.getByTestId('chart-slot').count(), 0);
    const after = await fetches.since(mark, sim.url);
    assert.ok(after.includes('/api/watchlist'), 'the group read again after the pin');

    // The note stays through a later read of the group while the pin stands.
    await liveEvent('CN.INE.sc888');
    await waitFor(async () => (await fetches.since(mark, sim.url)).filter((u) => u === '/api/watchlist').length >= 2, PATIENCE, 'a second group read');
    await expectText(m888.getByTestId('grid-unwatched-pin'), '已钉住，但没有规则盯它：重启盯盘进程后才会采集');

    const unpinMark = await fetches.mark();
    await m888.getByTestId('grid-pin').click();
    await waitFor(async () => (await m888.getByTestId('grid-pin').getAttribute('aria-pressed')) === 'false', PATIENCE, 'm888 unpinned');
    assert.equal(await m888.getByTestId('grid-unwatched-pin').count(), 0);
    assert.ok((await fetches.since(unpinMark, sim.url)).includes('/api/watchlist/pin?symbol=CN.DCE.m888'));
    await page.close();
  });

  test('a group that answers empty or fails keeps its cells, marked stale; a live event reloads one cell', async () => {
    sim.control.setWatch({ group: 'mixed' });
    const { page, fetches } = await openGrid();
    await cell(page, 'CN.INE.sc888').locator('canvas').first().waitFor();
    await cell(page, 'CN.SHFE.au888').locator('canvas').first().waitFor();
    assert.equal(await page.getByTestId('grid-slot').getAttribute('data-stale'), 'false');

    // A live event for sc888: its cell reads its bars again and the group is read (now empty).
    const mark = await fetches.mark();
    sim.control.setWatch({ group: 'empty' });
    await liveEvent('CN.INE.sc888');
    await expectText(page.getByTestId('grid-error'), /^预警组不可用（盯盘进程未启动？） · 下面是 \d\d:\d\d:\d\d 读到的旧分组，不是当前的$/);
    assert.equal(await page.getByTestId('grid-slot').getAttribute('data-stale'), 'true');
    await waitFor(async () => (await page.locator('[data-testid="grid-cell"][data-stale="true"]').count()) === 4, PATIENCE, 'four stale cells');
    assert.equal(await page.getByTestId('grid-stale').count(), 4);
    const reads = async (symbol: string) => (await fetches.since(mark, sim.url)).filter((u) => u.startsWith(`/api/bars?symbol=${symbol}&`)).length;
    await waitFor(async () => (await reads('CN.INE.sc888')) >= 1, PATIENCE, 'sc888 read again');
    // Only that cell: a 30 s refresh in between would have read every cell once more.
    assert.equal((await reads('CN.INE.sc888')) - (await reads('CN.SHFE.au888')), 1);
    assert.equal((await reads('CN.DCE.m888')), await reads('CN.SHFE.au888'));
    await page.screenshot({ path: `${SHOTS}/nine-grid-stale.png` });

    // The group back: current again. Then the read fails outright: stale again.
    sim.control.setWatch({ group: 'mixed' });
    await liveEvent('CN.SHFE.au888');
    await waitFor(async () => (await page.getByTestId('grid-slot').getAttribute('data-stale')) === 'false', PATIENCE, 'current again');
    assert.equal(await page.getByTestId('grid-error').count(), 0);
    sim.control.setFaults('502@/api/watchlist');
    await liveEvent('CN.SHFE.au888');
    await waitFor(async () => (await page.getByTestId('grid-slot').getAttribute('data-stale')) === 'true', PATIENCE, 'stale after a failed read');
    assert.equal(await cells(page).count(), 4);
    sim.control.clearFaults();
    await page.close();
  });

  test('opening a cell shows it in the main chart and marks its signal seen, also after a reload', async () => {
    sim.control.setWatch({ group: 'mixed' });
    const { page } = await openGrid();
    const sc = cell(page, 'CN.INE.sc888');
    await sc.waitFor();
    await expectText(market(page, 'CN').getByTestId('grid-badge'), '2');
    await sc.dblclick();
    await waitFor(async () => (await page.getByTestId('chart-slot').getAttribute('data-symbol')) === 'CN.INE.sc888', PATIENCE, 'the main chart on sc888');
    assert.equal(await page.getByTestId('grid-slot').count(), 0);
    const stored = await page.evaluate(() => localStorage.getItem('lumenpost.seen'));
    assert.deepEqual(JSON.parse(stored ?? '[]'), ['grid:sc:1']);

    await page.reload();
    await page.getByTestId('chart-slot').waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('grid-slot').waitFor();
    await cell(page, 'CN.INE.sc888').waitFor();
    assert.equal(await cell(page, 'CN.INE.sc888').getAttribute('data-unseen'), 'false');
    await expectText(market(page, 'CN').getByTestId('grid-badge'), '1');
    // A click on the name opens too.
    await cell(page, 'CN.SHFE.au888').getByTestId('grid-name').click();
    await waitFor(async () => (await page.getByTestId('chart-slot').getAttribute('data-symbol')) === 'CN.SHFE.au888', PATIENCE, 'the main chart on au888');
    await page.keyboard.press('Escape');
    await page.getByTestId('grid-slot').waitFor();
    assert.equal(await market(page, 'CN').getByTestId('grid-badge').count(), 0);
    await page.close();
    sim.control.clearWatch();
  });
});
