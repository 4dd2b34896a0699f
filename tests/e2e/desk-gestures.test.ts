/**
 * The chart's protective lines on the trading desk of the built interface, moved with the mouse in
 * Chromium against the simulated engine: a stop line dragged (the exact write, the snapshot read
 * again after it, the line where the engine now has it), a move the engine refuses (the line error
 * under the chart, the line back in its place), and a line drawn in draw mode with its notice.
 * Saves screenshots under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { buildInterface, expectText, expectValue, openBrowser, PATIENCE, textOf, waitFor, type BrowserSession } from './harness.ts';
import { canvasBox, expectLineAt, findLines, lineRows, onTick, slack, type ChartLine, type FoundLines } from './chartLines.ts';
import { logRequests, type RequestLog, type Sent } from './requestLog.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import type { Position, TradeSnapshot } from '../../client/core/records.ts';

const SHOTS = '/tmp/qingsun-shots';
const SNAPSHOT = '/api/vuruzavav/trade';

let build: string;
let sim: SimHandle;
let session: BrowserSession;
const pageErrors: string[] = [];

before(async () => {
  build = await buildInterface();
  // A still engine at a fixed moment in a trading session: the same option book and the same bars
  // every run, and its first check of the protective lines made now.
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
  return (await fetch(`${sim.url}${SNAPSHOT}?book=option`)).json() as Promise<TradeSnapshot>;
}
async function enginePos(symbol: string): Promise<Position | undefined> {
  return (await engineBook()).positions?.find((p) => p.symbol === symbol);
}

interface Scene {
  pos: Position;
  uid: string;
  tick: number;
  entry: number;
  stop: number;
  target: number;
}

/**
 * A call bought at the middle of its underlying's recent range (the last 120 one-minute bars, all
 * in the chart's first view), its stop at 15 % of the range and one target above the price: three
 * lines the pointer can find. The engine keeps the stop below the price, so nothing closes by itself.
 */
async function arrange(): Promise<Scene> {
  const book = await engineBook();
  const meta = (await (await fetch(`${sim.url}/api/meta`)).json()) as { symbols: { uid: string; price_tick?: number }[] };
  for (const pos of book.positions ?? []) {
    if (pos.locked || pos.is_call !== true || typeof pos.underlying !== 'string') continue;
    const bars = (await (await fetch(`${sim.url}/api/bars?symbol=${encodeURIComponent(pos.underlying)}&timeframe=1m&limit=120`)).json()) as { bars: { high: number; low: number }[] };
    const hi = Math.max(...bars.bars.map((b) => b.high));
    const lo = Math.min(...bars.bars.map((b) => b.low));
    const mark = pos.mark_underlying ?? 0;
    if (!(hi > lo) || mark < lo + (hi - lo) * 0.6) continue;
    const tick = meta.symbols.find((s) => s.uid === pos.underlying)?.price_tick ?? 1;
    const at = (f: number) => Number((Math.round((lo + (hi - lo) * f) / tick) * tick).toFixed(6));
    const scene: Scene = { pos, uid: pos.underlying, tick, entry: at(0.5), stop: at(0.15), target: Math.max(at(0.97), Number((Math.ceil(mark / tick + 1) * tick).toFixed(6))) };
    const held = sim.control.server.world.trading.positions.find((p) => p.symbol === pos.symbol);
    assert.ok(held, `the engine holds ${pos.symbol}`);
    held.entry_underlying = scene.entry;
    const res = await fetch(`${sim.url}${SNAPSHOT}/positions/${encodeURIComponent(pos.symbol!)}/lines`, {
      method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ stop: scene.stop, targets: [{ price: scene.target, ratio: 0.5 }] }),
    });
    assert.equal(res.status, 200, 'the scene’s lines');
    return scene;
  }
  throw new Error('no unlocked call whose underlying trades in the upper part of its recent range');
}

/** The scene's three lines as the chart is given them, the stop at `stop`. */
const sceneLines = (s: Scene, stop = s.stop): ChartLine[] => [
  { id: s.pos.symbol!, kind: 'entry', price: s.entry },
  { id: s.pos.symbol!, kind: 'stop', price: stop },
  { id: `${s.pos.symbol}#t0`, kind: 'target', price: s.target },
];

/** The desk on the scene's underlying, its chart drawn with the three lines; answers where they are. */
async function openDesk(s: Scene): Promise<{ page: Page; log: RequestLog; x: number; found: FoundLines }> {
  const page = await session.context.newPage();
  page.setDefaultTimeout(PATIENCE);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const log = await logRequests(page, sim.url);
  await page.goto(`${sim.url}/#/trade?sym=${encodeURIComponent(s.uid)}`);
  await waitFor(async () => (await page.getByTestId('chart-slot').getAttribute('data-symbol')) === s.uid, PATIENCE, `the chart on ${s.uid}`);
  await page.getByTestId('price-chart-canvas').locator('canvas').first().waitFor();
  const box = await canvasBox(page);
  const x = box.x + box.width * 0.45;
  // the lines come with the snapshot, which may land after the bars
  await waitFor(async () => (await lineRows(page, x)).length === 3, PATIENCE, 'three lines on the chart');
  return { page, log, x, found: await findLines(page, x, sceneLines(s)) };
}

/** Presses on row y, drags by dy in steps and lets go. */
async function drag(page: Page, x: number, y: number, dy: number): Promise<void> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x, y + dy / 2, { steps: 4 });
  await page.mouse.move(x, y + dy, { steps: 4 });
  await page.mouse.up();
}

/** The one write sent after `mark`, once it is there. */
async function oneWrite(log: RequestLog, mark: number, what: string): Promise<Sent> {
  const sent = await waitFor(async () => {
    const w = await log.writes(mark);
    return w.length ? w : null;
  }, PATIENCE, what);
  assert.equal(sent?.length, 1, `one write: ${JSON.stringify(sent)}`);
  return sent![0];
}

/** Waits until the snapshot is read again after the write at `mark` (the write is the first request after it). */
async function readAgain(log: RequestLog, mark: number): Promise<void> {
  await waitFor(async () => {
    const after = await log.since(mark);
    const at = after.findIndex((r) => r.method !== 'GET');
    return at >= 0 && after.slice(at + 1).some((r) => r.method === 'GET' && r.path === SNAPSHOT);
  }, PATIENCE, 'the snapshot read after the write');
}

const price2 = (v: number) => v.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

describe('the chart’s protective lines on the trading desk', () => {
  test('a stop line dragged down: one write of the new stop on the tick, the snapshot read again, the line where the engine has it', async () => {
    const s = await arrange();
    const { page, log, x, found } = await openDesk(s);
    const from = found.row('stop');
    const mark = await log.mark();
    await drag(page, x, from, 30);
    const sent = await oneWrite(log, mark, 'the move');
    assert.equal(sent.method, 'PUT');
    assert.equal(sent.path, `${SNAPSHOT}/positions/${s.pos.symbol}/lines`);
    const body = JSON.parse(sent.body) as { stop: number };
    assert.deepEqual(Object.keys(body), ['stop'], `only the stop is sent: ${sent.body}`);
    const moved = body.stop;
    assert.ok(onTick(moved, s.tick), `${moved} is a multiple of ${s.tick}`);
    const want = s.stop + found.perPx * 30;
    assert.ok(Math.abs(moved - want) <= slack(found.perPx, s.tick), `moved to ${moved}, about ${want.toFixed(2)}`);
    assert.ok(moved < s.stop, 'dragged down is a lower price');
    assert.equal(await page.getByTestId('line-popover').count(), 0, 'a drag is no click');
    await readAgain(log, mark);
    assert.equal((await enginePos(s.pos.symbol!))?.stop, moved, 'the engine holds the new stop');
    // The line stands at the engine's price among the others, and no other line is left.
    await expectLineAt(page, x, sceneLines(s, moved), { kind: 'stop' }, 'the stop line at the engine’s price');
    const row = page.getByTestId('position-row').filter({ has: page.locator('[data-testid="position-name"]', { hasText: s.pos.code! }) });
    await expectText(row.getByTestId('position-levels'), new RegExp(`^${price2(moved).replace('.', '\\.')}`), 'the new stop on the position’s row');
    assert.equal(await page.getByTestId('line-error').count(), 0);
    await page.screenshot({ path: join(SHOTS, 'desk-stop-dragged.png') });
    await page.close();
  });

  test('a move the engine refuses shows "设线失败：设线失败" under the chart and the line springs back', async () => {
    const s = await arrange();
    const { page, log, x, found } = await openDesk(s);
    const from = found.row('stop');
    sim.control.setFaults('500@PUT:/api/vuruzavav/trade/positions');
    try {
      const mark = await log.mark();
      await drag(page, x, from, -25);
      const sent = await oneWrite(log, mark, 'the refused move');
      assert.equal(`${sent.method} ${sent.path}`, `PUT ${SNAPSHOT}/positions/${s.pos.symbol}/lines`);
      await expectText(page.getByTestId('line-error'), '设线失败：设线失败');
      await readAgain(log, mark);
      // the error under the chart makes it shorter: the stop is found among the others by its price
      await expectLineAt(page, x, sceneLines(s), { kind: 'stop' }, 'the stop line back at its price');
      assert.equal((await enginePos(s.pos.symbol!))?.stop, s.stop, 'the engine kept its stop');
      await page.screenshot({ path: join(SHOTS, 'desk-stop-refused.png') });
    } finally {
      sim.control.clearFaults();
    }
    await page.close();
  });

  test('draw mode: "✚ 画线", a drag below the entry of a call writes a new stop, shows the notice and leaves draw mode', async () => {
    const s = await arrange();
    const { page, log, x, found } = await openDesk(s);
    const draw = page.getByTestId('draw-line');
    await expectText(draw, '✚ 画线');
    await draw.click();
    await expectText(draw, '✚ 拖住不放（Esc 取消）');
    await expectValue(async () => page.getByTestId('price-chart-canvas').evaluate((el) => el.style.cursor), 'crosshair', 'the drawing cursor');
    // between the stop and the entry: below the entry of a call is a stop, above the stop it replaces
    const entry = found.row('entry');
    const y = entry + (found.row('stop') - entry) * 0.3;
    const mark = await log.mark();
    await drag(page, x, y, 20);
    const sent = await oneWrite(log, mark, 'the drawn line');
    assert.equal(`${sent.method} ${sent.path}`, `PUT ${SNAPSHOT}/positions/${s.pos.symbol}/lines`);
    const body = JSON.parse(sent.body) as { stop: number };
    assert.deepEqual(Object.keys(body), ['stop'], `a new stop alone: ${sent.body}`);
    const created = body.stop;
    assert.ok(onTick(created, s.tick), `${created} is a multiple of ${s.tick}`);
    const want = s.entry + found.perPx * (y + 20 - entry);
    assert.ok(Math.abs(created - want) <= slack(found.perPx, s.tick), `drawn at ${created}, about ${want.toFixed(2)}`);
    assert.ok(created > s.stop && created < s.entry, `${created} lies between the stop and the entry`);
    await expectText(page.getByTestId('line-notice'), `已把止损设在 ${price2(created)}（${s.pos.code}，相对成交价 ${price2(s.entry)}）`);
    await expectText(draw, '✚ 画线');
    await readAgain(log, mark);
    assert.equal((await enginePos(s.pos.symbol!))?.stop, created, 'the engine holds the drawn stop');
    await expectLineAt(page, x, sceneLines(s, created), { kind: 'stop' }, 'the drawn stop in place of the old one');
    assert.equal(await page.getByTestId('line-error').count(), 0);
    assert.match(await textOf(page.getByTestId('chart-hint')), /^线可以直接拖/);
    await page.screenshot({ path: join(SHOTS, 'desk-line-drawn.png') });
    await page.close();
  });
});
