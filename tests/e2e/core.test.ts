/**
 * The connection layer in a real browser against the simulated engine over real sockets:
 * live answers with an empty failure list, fallbacks and recorded failures when the engine is gone,
 * the 401 event per failing request, and the signal stream's malformed-data entry.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { buildFixture, openBrowser, PATIENCE, serveDir, waitFor, type BrowserSession, type StaticServer } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

/** Reads with their arguments, called through the page's operations table. */
const READS: [string, unknown[]][] = [
  ['health', []],
  ['me', []],
  ['engine', []],
  ['chains', []],
  ['filters', []],
  ['screen', ['momentum']],
  ['session', []],
  ['morning', []],
  ['signals', [{ limit: 20 }]],
  ['books', []],
  ['trade', []],
  ['tradeLog', [{}]],
  ['paper', [{}]],
  ['meta', []],
  ['bars', ['SC 原油主连', '5m', { limit: 50 }]],
  ['digest', []],
  ['events', []],
  ['subscriptions', []],
  ['watchlist', []],
  ['termSpreads', []],
  ['prefs', []],
  ['storage', []],
  ['chatSessions', []],
];

interface Failure { path: string; message: string; since: number }

async function call(page: Page, name: string, args: unknown[]): Promise<unknown> {
  return page.evaluate(([n, a]) => (window as any).qs.api[n as string](...(a as unknown[])), [name, args] as const);
}
const failures = (page: Page) => page.evaluate(() => (window as any).qs.failures() as Failure[]);
const events = (page: Page) => page.evaluate(() => [...(window as any).qs.events] as string[]);

describe('connection layer in Chromium against the simulated engine', () => {
  let sim: SimHandle;
  let site: StaticServer;
  let session: BrowserSession;
  let page: Page;

  before(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0 });
    site = await serveDir(await buildFixture());
    session = await openBrowser();
    page = session.page;
    // The page is served from another origin than the engine, as in the shell: CORS must let the
    // Authorization header through.
    await page.goto(`${site.url}/`);
    await page.evaluate(([base]) => {
      (window as any).qs.setBase(base);
      (window as any).qs.setToken('tok&en=1');
    }, [sim.url]);
    await page.reload();
    await page.waitForFunction(() => document.title === 'ready');
  });

  after(async () => {
    await session?.close();
    await site?.close();
    await sim?.close();
  });

  test('live reads answer the engine and leave the failure list empty', async () => {
    const health = (await call(page, 'health', [])) as Record<string, unknown>;
    assert.equal(health.live, true);
    // The sample health counts 1284 fired signals; a live engine that fired none must not look like it.
    assert.notEqual(health.signals_fired, 1284);
    for (const [name, args] of READS) {
      const answer = await call(page, name, args);
      assert.ok(answer !== null && typeof answer === 'object', `${name} answered ${JSON.stringify(answer)}`);
    }
    assert.deepEqual(await failures(page), []);
    assert.deepEqual(await events(page), []);
    const meta = (await call(page, 'meta', [])) as { symbols: unknown[] };
    assert.ok(meta.symbols.length > 5, 'the engine lists its instruments');
  });

  test('a 401 raises one unauthorized event per failing request and answers the fallback', async () => {
    sim.control.setFaults('401@/api/vuruzavav/books');
    try {
      await page.evaluate(() => ((window as any).qs.events.length = 0));
      const books = (await call(page, 'books', [])) as { books: unknown[] };
      await call(page, 'books', []);
      assert.equal(books.books.length, 3, 'the sample books');
      assert.deepEqual(await events(page), ['lumen:unauthorized', 'lumen:unauthorized']);
      const list = await failures(page);
      assert.equal(list.length, 1);
      assert.equal(list[0].path, '/api/vuruzavav/books');
      assert.match(list[0].message, /^401 /);
    } finally {
      sim.control.clearFaults();
    }
    await call(page, 'books', []);
    assert.deepEqual(await failures(page), [], 'the next success clears the entry');
  });

  test('malformed stream data records one entry; the next valid signal clears it', async () => {
    await page.evaluate(() => (window as any).qs.subscribe());
    // The stream is open once the engine counts a subscriber.
    await waitFor(() => (sim.control.state() as any).sse_clients > 0, PATIENCE, 'stream subscriber');
    sim.control.emitRawSse('{not json');
    await waitFor(async () => (await failures(page)).some((f) => f.path === '/api/events'), PATIENCE, 'stream failure');
    const entry = (await failures(page)).find((f) => f.path === '/api/events');
    assert.equal(entry?.message, '信号事件不是合法 JSON');
    sim.control.emitRawSse('{also not json');
    sim.control.fireSignal({ symbol: 'SC 原油主连' });
    await waitFor(async () => (await page.evaluate(() => (window as any).qs.received.length)) > 0, PATIENCE, 'a signal');
    await waitFor(async () => !(await failures(page)).some((f) => f.path === '/api/events'), PATIENCE, 'entry cleared');
    const got = (await page.evaluate(() => (window as any).qs.received[0])) as { symbol: string };
    assert.equal(got.symbol, 'SC 原油主连');
    await page.evaluate(() => (window as any).qs.unsubscribe());
  });

  test('with the engine stopped, reads fall back to the samples and every path is listed', async () => {
    await sim.control.stopListening();
    try {
      await page.evaluate(() => ((window as any).qs.events.length = 0));
      const health = (await call(page, 'health', [])) as Record<string, unknown>;
      assert.equal(health.signals_fired, 1284, 'the sample engine health');
      const chains = (await call(page, 'chains', [])) as { live: boolean; chains: unknown[] };
      assert.deepEqual([chains.live, chains.chains.length], [true, 4]);
      const trade = (await call(page, 'trade', [])) as Record<string, unknown>;
      assert.equal(trade.live, true);
      assert.equal(trade.realized_pnl_total, trade.realized_pnl_today);
      const digest = (await call(page, 'digest', [])) as { clusters: unknown[]; sources: { name?: string; id?: string; error?: string }[] };
      assert.equal(digest.clusters.length, 5);
      assert.ok(digest.sources.some((s) => s.error === 'HTTP 502 Bad Gateway'), 'the failing sample source');
      const prefs = await call(page, 'prefs', []);
      assert.equal(prefs, null);
      const list = await failures(page);
      assert.deepEqual(
        list.map((f) => f.path),
        ['/api/health', '/api/chains', '/api/vuruzavav/trade', '/api/vuruzavav/news/digest', '/api/vuruzavav/prefs'],
      );
      assert.ok(list.every((f) => f.since > 0 && f.message.length > 0));
      const fired = await events(page);
      assert.equal(fired.length, 5);
      assert.ok(fired.every((e) => e === 'lumen:conn-failed'));
    } finally {
      await sim.control.startListening();
    }
    await call(page, 'health', []);
    const left = (await failures(page)).map((f) => f.path);
    assert.ok(!left.includes('/api/health'), 'the engine back: its success clears the entry');
  });
});
