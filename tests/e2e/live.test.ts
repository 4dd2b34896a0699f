/**
 * The trading desk's live watch tab of the built interface in Chromium against the simulated
 * engine: the palette's instrument opening the chart on that symbol (the address let go of at once),
 * the signal stream beside it (a card picked puts the chart on its symbol and marks it read with one
 * write, paging into older signals), a signal found through the palette, and a burst of fifty live
 * signals that costs a handful of requests yet shows the last of them. Saves screenshots under
 * /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { buildInterface, expectText, logFetches, openBrowser, PATIENCE, waitFor, type BrowserSession, type FetchLog } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import { deskDayStart } from '../../client/pages/trade/live/stream.ts';

const SHOTS = '/tmp/qingsun-shots';
const SEARCH = '搜标的、信号、资讯、页面…';

interface Instrument {
  uid: string;
  code: string;
  is_continuous: boolean;
}

describe('the live watch tab in Chromium against the simulated engine', () => {
  let build: string;
  let sim: SimHandle;
  let session: BrowserSession;
  const pageErrors: string[] = [];

  before(async () => {
    build = await buildInterface();
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: build });
    session = await openBrowser({ width: 1440, height: 900 });
    mkdirSync(SHOTS, { recursive: true });
  });

  after(async () => {
    await session?.close();
    await sim?.close();
    if (build) rmSync(build, { recursive: true, force: true });
    assert.deepEqual(pageErrors, []);
  });

  async function openPage(route: string): Promise<{ page: Page; fetches: FetchLog }> {
    const page = await session.context.newPage();
    page.setDefaultTimeout(PATIENCE);
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    const fetches = await logFetches(page);
    await page.goto(`${sim.url}/#${route}`);
    return { page, fetches };
  }

  const chartSlot = (page: Page) => page.getByTestId('chart-slot');
  const chartSymbol = (page: Page) => chartSlot(page).getAttribute('data-symbol');
  /** The chart has drawn the engine's bars: the kit's canvases and the footer's count of bars. */
  const chartDrawn = (page: Page) => chartSlot(page).locator('canvas').first().waitFor();
  const cards = (page: Page) => page.getByTestId('stream-card');
  const hash = (page: Page) => page.evaluate(() => location.hash);

  async function palette(page: Page, query: string): Promise<void> {
    await page.locator('header h1').waitFor();
    await page.getByPlaceholder(SEARCH).waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder(SEARCH).fill(query);
    await page.getByRole('group', { name: '没找到？交给 AI' }).waitFor();
  }

  test('the palette’s instrument opens the watch tab on that symbol, and the address lets go of it', async () => {
    const meta = (await (await fetch(`${sim.url}/api/meta`)).json()) as { symbols: Instrument[] };
    const pick = meta.symbols.filter((s) => !s.is_continuous).at(-1);
    assert.ok(pick, 'a contract to pick');
    const { page } = await openPage('/');
    await page.locator('header h1', { hasText: '今日' }).waitFor();
    await palette(page, pick.code);
    await page.getByRole('option').filter({ hasText: '打开 K 线' }).filter({ hasText: pick.code }).first().click();
    await page.locator('header h1', { hasText: '交易台' }).waitFor();
    await waitFor(async () => (await chartSymbol(page)) === pick.uid, PATIENCE, 'the chart on the picked symbol');
    await waitFor(async () => (await hash(page)) === '#/trade', PATIENCE, 'the address without "sym"');
    assert.equal(await page.getByRole('tab', { name: '盯盘' }).getAttribute('aria-selected'), 'true');
    await chartDrawn(page);
    await expectText(page.getByRole('button', { name: '标的', exact: true }), new RegExp(pick.code));
    // Back goes to where the palette was opened: replacing the address added no entry.
    await page.goBack();
    await page.locator('header h1', { hasText: '今日' }).waitFor();
    await page.close();
  });

  test('a picked card puts the chart on its symbol and marks it read once; older signals page in below', async () => {
    const { page, fetches } = await openPage('/trade');
    await cards(page).first().waitFor();
    await chartDrawn(page);
    await page.screenshot({ path: join(SHOTS, 'live-tab.png') });
    const unread = page.locator('[data-testid="stream-card"]:has([data-read="false"])');
    const key = await ((await unread.count()) > 0 ? unread.first() : cards(page).first()).getAttribute('data-dedup-key');
    assert.ok(key, 'the card names its signal');
    // Found by its signal: "the first unread card" is another one once this one is read.
    const card = page.locator(`[data-testid="stream-card"][data-dedup-key="${key}"]`);
    const held = (await (await fetch(`${sim.url}/api/signals?limit=2000`)).json()) as { signals: { dedup_key: string; symbol: string; read?: boolean }[] };
    const signal = held.signals.find((s) => s.dedup_key === key);
    assert.ok(signal, 'the engine holds that signal');
    const mark = await fetches.mark();
    const inner = card.getByTestId('signal-card');
    await inner.click({ position: { x: 40, y: 14 } });
    await waitFor(async () => (await inner.getAttribute('data-selected')) === 'true', PATIENCE, 'the card selected');
    await waitFor(async () => (await chartSymbol(page)) === signal.symbol, PATIENCE, `the chart on ${signal.symbol}`);
    await chartDrawn(page);
    assert.equal(await inner.getAttribute('data-read'), 'true');
    // A second click on the card sends no second mark.
    await inner.click({ position: { x: 40, y: 14 } });
    const writes = async () => (await fetches.since(mark, sim.url)).filter((p) => p.endsWith('/signals/read'));
    if (signal.read !== true) {
      await waitFor(async () => (await writes()).length === 1, PATIENCE, 'the read mark sent');
      await waitFor(async () => {
        const now = (await (await fetch(`${sim.url}/api/signals?limit=2000`)).json()) as { signals: { dedup_key: string; read?: boolean }[] };
        return now.signals.find((s) => s.dedup_key === key)?.read === true;
      }, PATIENCE, 'the engine holds the mark');
    }
    assert.ok((await writes()).length <= 1, `one read mark at most, got ${(await writes()).length}`);
    await page.screenshot({ path: join(SHOTS, 'live-selected.png') });
    await page.close();
  });

  test('a signal older than today’s first page is found for the address’s "focus", selected, shown on the chart and scrolled into view', async () => {
    const all = (await (await fetch(`${sim.url}/api/signals?limit=2000`)).json()) as { signals: { dedup_key: string; symbol: string; fired_at: number }[] };
    const since = deskDayStart(Math.floor(Date.now() / 1000));
    const old = [...all.signals].filter((s) => s.fired_at < since).sort((a, b) => a.fired_at - b.fired_at)[0];
    assert.ok(old, 'the engine holds a signal from before today’s desk day');
    const { page, fetches } = await openPage(`/trade?focus=${encodeURIComponent(old.dedup_key)}`);
    const card = page.locator(`[data-testid="stream-card"][data-dedup-key="${old.dedup_key}"]`);
    await waitFor(async () => (await card.getByTestId('signal-card').getAttribute('data-selected')) === 'true', PATIENCE, 'the card selected');
    await waitFor(async () => (await chartSymbol(page)) === old.symbol, PATIENCE, `the chart on ${old.symbol}`);
    await waitFor(async () => (await hash(page)) === '#/trade', PATIENCE, 'the address without "focus"');
    const reads = (await fetches.since(0, sim.url)).filter((p) => p.startsWith('/api/signals?'));
    assert.ok(reads.some((p) => p.includes('limit=2000')), `the 2000-signal read: ${reads.join(' ')}`);
    // Scrolled into the list's view (the card is the oldest of the list, far below the top); the
    // list scrolls within the window.
    const list = await page.getByTestId('stream-list').boundingBox();
    assert.ok(list && list.y + list.height <= 900, `the list ends within the window: ${JSON.stringify(list)}`);
    await waitFor(async () => {
      const [c, l] = await Promise.all([card.boundingBox(), page.getByTestId('stream-list').boundingBox()]);
      return c !== null && l !== null && c.y >= l.y - 1 && c.y + c.height <= l.y + l.height + 1;
    }, PATIENCE, 'the card within the list’s view');
    await page.screenshot({ path: join(SHOTS, 'live-focus.png') });
    await page.close();
  });

  test('a burst of fifty live signals costs a handful of requests, and the stream shows the last of them', async () => {
    const { page, fetches } = await openPage('/trade');
    await cards(page).first().waitFor();
    await chartDrawn(page);
    await waitFor(async () => sim.control.state().sse_clients > 0, PATIENCE, 'the signal stream open');
    // The chart on a symbol in the engine's display form, the form its signals carry.
    const shown = await chartSymbol(page);
    const fired = sim.control.fireSignal({ symbol: shown ?? undefined }) as { symbol?: string };
    const display = fired.symbol ?? '';
    assert.ok(display !== '', 'the engine names the signal’s symbol');
    await page.evaluate((sym) => {
      location.hash = `#/trade?sym=${encodeURIComponent(sym)}`;
    }, display);
    await waitFor(async () => (await chartSymbol(page)) === display, PATIENCE, `the chart on ${display}`);
    await chartDrawn(page);

    const mark = await fetches.mark();
    for (let i = 0; i < 50; i++) sim.control.fireSignal({ symbol: display });
    const since = deskDayStart(Math.floor(Date.now() / 1000));
    const total = ((await (await fetch(`${sim.url}/api/signals?limit=1&since=${since}`)).json()) as { total: number }).total;
    // The last event is reflected: the stream's first page is read after it.
    const shownTotal = async () => Number((await page.getByTestId('stream-total').innerText()).replace(/[^0-9]/g, ''));
    await waitFor(async () => (await shownTotal()) === total, PATIENCE, `the stream total ${total}`);
    const paths = await fetches.since(mark, sim.url);
    const count = (prefix: string) => paths.filter((p) => p.startsWith(prefix)).length;
    const bars = count('/api/bars?');
    const signals = count('/api/signals?');
    const trades = count('/api/vuruzavav/trade');
    assert.ok(bars >= 1 && bars <= 3, `bars reads: ${bars}`);
    assert.ok(signals >= 1 && signals <= 3, `signal page reads: ${signals}`);
    assert.ok(trades >= 1 && trades <= 3, `snapshot reads: ${trades}`);
    await page.close();
  });

  test('paging into older signals reads the next offset, shows each signal once, and ends with "已经到最早了"', async () => {
    // Enough of today's signals for more than one page of 200.
    for (let i = 0; i < 230; i++) sim.control.fireSignal({});
    const since = deskDayStart(Math.floor(Date.now() / 1000));
    const total = ((await (await fetch(`${sim.url}/api/signals?limit=1&since=${since}`)).json()) as { total: number }).total;
    assert.ok(total > 200 && total <= 400, `today's signals: ${total}`);
    const { page, fetches } = await openPage('/trade');
    await waitFor(async () => (await cards(page).count()) === 200, PATIENCE, 'the first page of 200');
    const mark = await fetches.mark();
    const older = page.getByTestId('stream-older');
    await older.click();
    await waitFor(async () => (await cards(page).count()) === total, PATIENCE, `all ${total} of today's signals`);
    const reads = (await fetches.since(mark, sim.url)).filter((p) => p.startsWith('/api/signals?'));
    assert.ok(reads.some((p) => /[?&]offset=200(&|$)/.test(p)), `the older read at offset 200: ${reads.join(' ')}`);
    const keys = await cards(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-dedup-key')));
    assert.equal(new Set(keys).size, keys.length, 'each signal once');
    await expectText(page.getByTestId('stream-end'), '已经到最早了');
    assert.equal(await older.count(), 0);
    await page.close();
  });
});
