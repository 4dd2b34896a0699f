/**
 * The price chart in Chromium, alone on a page (tests/e2e/chart-fixture) and fed from the simulated
 * engine the way the live watch tab feeds it: protective lines clicked, dragged and drawn with the
 * mouse, the gestures it reports, and the lines springing back to the engine's prices after the
 * caller's refresh. Saves screenshots under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { REPO, expectText, openBrowser, serveDir, waitFor, type BrowserSession, type StaticServer } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import type { PositionLine } from '../../client/pages/trade/chart/types.ts';
import { canvasBox as boxOf, findLines as findRows, kindAt as popoverKind, lineRows as rowsOf, onTick as onTickOf, slack as slackOf } from './chartLines.ts';

const SHOTS = '/tmp/qingsun-shots';
/** 沪深300 moves in ticks of 0.2: a price off the tick shows at once. */
const SYMBOL = 'CN.CFFEX.IF888';
const TICK = 0.2;

let outDir: string;
let sim: SimHandle;
let server: StaticServer;
let session: BrowserSession;
let page: Page;

type Call = { name: string; args: unknown[] };

before(async () => {
  const { build } = await import('vite');
  const react = (await import('@vitejs/plugin-react')).default;
  outDir = mkdtempSync(join(tmpdir(), 'qingsun-chart-'));
  await build({
    configFile: false,
    logLevel: 'warn',
    root: join(REPO, 'tests/e2e/chart-fixture'),
    base: './',
    plugins: [react()],
    define: { __BUILD_API_BASE__: JSON.stringify('') },
    build: { outDir, emptyOutDir: true, target: 'es2022' },
  });
  // A still clock: every read of the bars answers the same, so lines stay where they were drawn.
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
  server = await serveDir(outDir);
  session = await openBrowser({ width: 1240, height: 720 });
  page = session.page;
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await session?.close();
  await server?.close();
  await sim?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

/** Opens the chart page and waits until the chart has its data and its first view (the footer counts what is in view). */
async function open(query: string): Promise<void> {
  await page.goto(`${server.url}/index.html?engine=${encodeURIComponent(sim.url)}&symbol=${encodeURIComponent(SYMBOL)}&tf=5m&${query}`);
  await page.waitForFunction(() => (window as unknown as { qsChart?: { state: { ready: boolean } } }).qsChart?.state.ready === true);
  await expectText(page.getByTestId('chart-footer'), /标注 图上 \d+ · 已加载 \d+ · 库里 \d+ 条 其中 \d+ 条在视野外/, 'the first view');
}

const calls = (): Promise<Call[]> => page.evaluate(() => (window as unknown as { qsChart: { calls: Call[] } }).qsChart.calls.map((c) => ({ ...c })));
const refreshes = (): Promise<number> => page.evaluate(() => (window as unknown as { qsChart: { state: { refreshes: number } } }).qsChart.state.refreshes);
/** The gestures reported once there is one. */
async function sentCalls(what: string): Promise<Call[]> {
  const sent = await waitFor(async () => {
    const c = await calls();
    return c.length ? c : null;
  }, undefined, what);
  return sent ?? [];
}
const lines = (): Promise<PositionLine[]> => page.evaluate(() => (window as unknown as { qsChart: { state: { lines: PositionLine[] } } }).qsChart.state.lines);

const canvasBox = () => boxOf(page);
const lineRows = (x: number) => rowsOf(page, x);
const kindAt = (x: number, y: number) => popoverKind(page, x, y);

/** Rows of the entry, stop and live target lines, and the prices they stand for. */
async function findLines(x: number) {
  const given = await lines();
  // A higher price sits higher (a smaller y): the rows in price order are the lines in price order.
  const byPrice = [...given].sort((a, b) => (b.price as number) - (a.price as number));
  assert.deepEqual(byPrice.map((l) => l.id + ' ' + l.kind), ['OPT-C#t1 target', 'OPT-C#t0 target', 'OPT-C entry', 'OPT-C stop']);
  const found = await findRows(page, x, given);
  return { target: found.row('target', 'OPT-C#t0'), entry: found.row('entry'), stop: found.row('stop'), perPx: found.perPx, price: found.price };
}

const slack = (perPx: number) => slackOf(perPx, TICK);
const onTick = (v: number) => onTickOf(v, TICK);

describe('price chart gestures', () => {
  test('a press that moves less than 3 px is a click: the stop line opens its popover and nothing is sent', async () => {
    await open('lines=1');
    const box = await canvasBox();
    const x = box.x + box.width * 0.45;
    const { stop, entry } = await findLines(x);
    await page.mouse.move(x, stop);
    await page.mouse.down();
    await page.mouse.move(x, stop + 2, { steps: 2 });
    await page.mouse.up();
    await expectText(page.getByTestId('line-popover'), /止损/, 'the stop popover');
    assert.deepEqual(await calls(), []);
    // a second click on the same line closes it; the entry line has no popover
    assert.equal(await kindAt(x, stop), null);
    assert.equal(await kindAt(x, entry), null);
    assert.deepEqual(await calls(), []);
  });

  test('dragging the stop line sends one move on release, on the tick, and the line springs back after the refresh', async () => {
    await open('lines=1');
    const box = await canvasBox();
    const x = box.x + box.width * 0.45;
    const { stop, perPx, price } = await findLines(x);
    const before = await refreshes();
    await page.mouse.move(x, stop);
    await page.mouse.down();
    await page.mouse.move(x, stop + 12, { steps: 4 });
    await page.mouse.move(x, stop + 30, { steps: 4 });
    assert.deepEqual(await calls(), [], 'nothing is sent while the line is dragged');
    await page.screenshot({ path: join(SHOTS, 'chart-drag.png') });
    await page.mouse.up();
    const sent = await sentCalls('the move');
    assert.equal(sent.length, 1);
    const [id, kind, moved] = sent[0].args as [string, string, number];
    assert.deepEqual([sent[0].name, id, kind], ['move', 'OPT-C', 'stop']);
    assert.ok(onTick(moved), `${moved} is a multiple of ${TICK}`);
    const want = price('stop') + perPx * 30;
    assert.ok(Math.abs(moved - want) <= slack(perPx), `moved to ${moved}, about ${want.toFixed(2)}`);
    assert.ok(moved < price('stop'), 'dragged down is a lower price');
    assert.equal(await page.getByTestId('line-popover').count(), 0, 'a drag is no click');
    // the caller read the engine again, which kept the stop where it was: the line is back
    await waitFor(async () => (await refreshes()) > before, undefined, 'the refresh after the move');
    const again = (await waitFor(async () => {
      const rows = await lineRows(x);
      return rows.some((y) => Math.abs(y - stop) <= 1) ? rows : null;
    }, undefined, 'the stop line back at its price')) ?? [];
    assert.ok(!again.some((y) => Math.abs(y - (stop + 30)) <= 1), 'no line is left where it was dropped');
  });

  test('dragging from the entry line creates a line at the release price; the entry line does not move', async () => {
    await open('lines=1');
    const box = await canvasBox();
    const x = box.x + box.width * 0.45;
    const { entry, perPx, price } = await findLines(x);
    await page.mouse.move(x, entry);
    await page.mouse.down();
    await page.mouse.move(x, entry - 25, { steps: 5 });
    await page.mouse.up();
    const sent = await sentCalls('the new line');
    assert.deepEqual(sent.map((c) => c.name), ['create']);
    const created = sent[0].args[0] as number;
    assert.ok(onTick(created), `${created} is a multiple of ${TICK}`);
    const want = price('entry') - perPx * 25;
    assert.ok(Math.abs(created - want) <= slack(perPx), `created at ${created}, about ${want.toFixed(2)}`);
    const rows = await lineRows(x);
    assert.ok(rows.some((y) => Math.abs(y - entry) <= 1), 'the entry line stays');
  });

  test('a target line’s popover shows its ratio, sets another and deletes the line', async () => {
    await open('lines=1');
    const box = await canvasBox();
    const x = box.x + box.width * 0.45;
    const { target } = await findLines(x);
    assert.equal(await kindAt(x, target), '止盈');
    const popover = page.getByTestId('line-popover');
    const half = popover.getByRole('button', { name: '1/2' });
    assert.equal(await half.getAttribute('title'), '这条线触发时平掉 1/2 仓位');
    assert.equal(await popover.getByRole('button', { name: '全平' }).getAttribute('title'), '这条线触发时平掉 全部 仓位');
    const borders = await popover.getByRole('button').evaluateAll((bs) => bs.map((b) => [b.textContent, getComputedStyle(b).borderTopColor]));
    const highlighted = borders.filter(([, c]) => c === 'rgb(38, 217, 164)').map(([t]) => t);
    assert.deepEqual(highlighted, ['1/2'], 'the line’s own ratio is highlighted');
    await page.screenshot({ path: join(SHOTS, 'chart-popover.png') });
    await popover.getByRole('button', { name: '2/3' }).click();
    await waitFor(async () => (await calls()).length === 1, undefined, 'the ratio');
    assert.equal(await popover.count(), 0, 'a choice closes the popover');
    assert.equal(await kindAt(x, target), '止盈');
    await page.getByTestId('line-popover').getByRole('button', { name: '删线' }).click();
    await waitFor(async () => (await calls()).length === 2, undefined, 'the delete');
    const sent = await calls();
    assert.deepEqual(sent.map((c) => [c.name, ...c.args.map((a) => (typeof a === 'number' ? Number(a.toFixed(6)) : a))]), [
      ['ratio', 'OPT-C#t0', Number((2 / 3).toFixed(6))],
      ['delete', 'OPT-C#t0', 'target'],
    ]);
  });

  test('in draw mode a press anywhere creates a line at the release price', async () => {
    await open('lines=1&draw=1');
    const box = await canvasBox();
    const x = box.x + box.width * 0.3;
    const y = box.y + box.height * 0.3;
    assert.equal(await page.getByTestId('price-chart-canvas').evaluate((el) => el.style.cursor), 'crosshair');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 20, { steps: 4 });
    await page.mouse.up();
    const sent = await sentCalls('the drawn line');
    assert.deepEqual(sent.map((c) => c.name), ['create']);
    assert.ok(onTick(sent[0].args[0] as number));
  });
});

describe('price chart drawing', () => {
  test('markers, boxes, fills, day breaks, lines and the MACD pane, with the legend and the footer', async () => {
    await page.goto(`${server.url}/index.html?engine=${encodeURIComponent(sim.url)}&symbol=CN.SHFE.au888&tf=1m&lines=1&select=1`);
    await page.waitForFunction(() => (window as unknown as { qsChart?: { state: { ready: boolean } } }).qsChart?.state.ready === true);
    await expectText(page.getByTestId('chart-footer'), /其中 \d+ 条在视野外/, 'the first view');
    const footer = await page.getByTestId('chart-footer').textContent();
    assert.match(footer ?? '', /^库里共 6000 根　·　标注 图上 \d+ · 已加载 \d+ · 库里 \d+ 条 其中 \d+ 条在视野外 库里另 3 条在更早的未加载区间　·　交易 \d+ 笔（离场 \d+，持仓中 [1-9]\d*）　·　\d+ 条已折叠进 ×N 标记　·　⚠ [2-9]\d* 条落不到本周期序列　·　选一条信号看它的触发价$/);
    await expectText(page.getByTestId('chart-legend'), /^1m 最新 \d\d-\d\d \d\d:\d\d/, 'the legend');
    await expectText(page.getByTestId('chart-legend-macd'), /^MACD\(12,26,9\) DIF -?\d+\.\d{3} DEA -?\d+\.\d{3} 柱 -?\d+\.\d{3}$/, 'the MACD legend');
    await page.screenshot({ path: join(SHOTS, 'chart-au-1m.png') });

    // The engine's clock stands still: a refresh hands the chart fresh arrays of the same data, and
    // the chart hands the kit nothing.
    const canvas = page.getByTestId('price-chart-canvas');
    const pushes = await canvas.getAttribute('data-pushes');
    const renders = await page.evaluate(() => (window as unknown as { qsChart: { state: { renders: number } } }).qsChart.state.renders);
    await page.evaluate(() => (window as unknown as { qsChart: { refresh(): Promise<void> } }).qsChart.refresh());
    await page.waitForFunction((n) => (window as unknown as { qsChart: { state: { renders: number } } }).qsChart.state.renders > n, renders);
    assert.equal(await canvas.getAttribute('data-handed-over'), '', 'an unchanged refresh hands the kit nothing');
    assert.equal(await canvas.getAttribute('data-pushes'), pushes);
    assert.deepEqual(session.errors, []);
  });
});

describe('price chart with faulty data', () => {
  test('fields missing, null or of the wrong type draw as "--" or not at all, and nothing throws', async () => {
    await page.goto(`${server.url}/index.html?engine=${encodeURIComponent(sim.url)}&symbol=CN.INE.sc888&tf=5m&lines=1&select=1&hostile=1`);
    await page.waitForFunction(() => (window as unknown as { qsChart?: { state: { ready: boolean } } }).qsChart?.state.ready === true);
    await expectText(page.getByTestId('chart-footer'), /标注 图上 \d+ · 已加载 \d+ · 库里 \d+ 条/, 'the footer');
    // the last bar's volume is not a number; the MACD label is isolated engine text, not markup
    await expectText(page.getByTestId('chart-legend-ohlc'), /量 --$/, 'the volume as "--"');
    assert.equal(await page.getByTestId('chart-legend').locator('b').count(), 0);
    await page.screenshot({ path: join(SHOTS, 'chart-faulty.png') });
    assert.deepEqual(session.errors, []);
  });
});
