import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { waitFor } from '@testing-library/react';
import { ApiClient } from '../../../core/api';
import { failures } from '../../../core/failures';
import { setBase } from '../../../core/server';
import { startTestServer, type TestServer } from '../../../core/testServer';
import { GROUP_UNAVAILABLE, PIN_FAILED, SEEN_KEY } from './group';
import { GridModel } from './gridModel';
import { readCell } from './cellData';

describe('the nine-grid’s model against a real HTTP server', () => {
  let server: TestServer;
  let api: ApiClient;
  const models: GridModel[] = [];

  beforeAll(async () => {
    server = await startTestServer();
    api = new ApiClient();
  });
  afterAll(() => server.close());
  beforeEach(() => setBase(server.base));
  afterEach(() => {
    for (const m of models.splice(0)) m.stop();
    server.reset();
    for (const e of failures.list()) failures.clear(e.path);
  });

  const group = (...symbols: string[][]) => ({
    slots: 9,
    markets: symbols.map((list, i) => ({ key: ['CN', 'CRYPTO', 'US'][i], label: ['期货', '加密', '美股'][i], entries: list.map((symbol) => ({ symbol, dedup_key: `k:${symbol}`, known: true, watched: true })) })),
  });
  const model = (refreshMs = 3_600_000) => {
    const m = new GridModel({ api, refreshMs });
    models.push(m);
    return m;
  };
  const reads = () => server.requests.filter((r) => r.url === '/api/watchlist').length;

  it('raises the reload tick when the membership changes, not when only other fields do', async () => {
    let answer: unknown = group(['a', 'b'], [], ['c']);
    server.on('GET /api/watchlist', () => ({ body: answer }));
    const m = model();
    m.start();
    await waitFor(() => expect(m.getState().loaded).toBe(true));
    expect(m.getState().reloadTick).toBe(1);
    answer = { ...group(['a', 'b'], [], ['c']), slots: 4 };
    await m.read();
    expect(m.getState().reloadTick).toBe(1);
    expect(m.getState().group.slots).toBe(4);
    answer = group(['b', 'a'], [], ['c']);
    await m.read();
    expect(m.getState().reloadTick).toBe(2);
  });

  it('reloads every cell on each periodic read even when the membership stands', async () => {
    server.on('GET /api/watchlist', { body: group(['a']) });
    const m = model(40);
    m.start();
    await waitFor(() => expect(reads()).toBeGreaterThanOrEqual(3));
    await waitFor(() => expect(m.getState().reloadTick).toBeGreaterThanOrEqual(3));
  });

  it.each([
    ['fails', { status: 502, body: {} }],
    ['answers no markets', { body: { slots: 9, markets: [] } }],
    ['answers something else', { body: 'watcher down' }],
  ])('keeps the previous group, marked stale, when the read %s', async (_, bad) => {
    server.on('GET /api/watchlist', { body: group(['a', 'b']) });
    const m = model();
    m.start();
    await waitFor(() => expect(m.getState().loaded).toBe(true));
    const kept = m.getState().group;
    server.on('GET /api/watchlist', bad);
    await m.read();
    expect(m.getState()).toMatchObject({ group: kept, stale: true, error: GROUP_UNAVAILABLE });
    server.on('GET /api/watchlist', { body: group(['a', 'b']) });
    await m.read();
    expect(m.getState()).toMatchObject({ stale: false, error: null });
  });

  it('an empty first read is an error without stale cells', async () => {
    server.on('GET /api/watchlist', { status: 500, body: {} });
    const m = model();
    m.start();
    await waitFor(() => expect(m.getState().error).toBe(GROUP_UNAVAILABLE));
    expect(m.getState().stale).toBe(false);
    expect(m.getState().group.markets).toEqual([]);
  });

  it('a live event pokes its symbol’s cell and reads the group; the count it started with pokes nothing', async () => {
    server.on('GET /api/watchlist', { body: group(['a', 'b']) });
    const m = model();
    m.start(5);
    await waitFor(() => expect(reads()).toBe(1));
    m.onLiveTick('a', 5);
    expect(m.getState().pokes).toEqual({});
    m.onLiveTick('a', 6);
    m.onLiveTick('b', 7);
    m.onLiveTick('a', 8);
    expect(m.getState().pokes).toEqual({ a: 2, b: 1 });
    await waitFor(() => expect(reads()).toBeGreaterThanOrEqual(2));
  });

  it('pins, unpins with the symbol in the query, and keeps the note of a pin no rule watches while it stands', async () => {
    let watchedAfter = false;
    server.on('GET /api/watchlist', () => ({ body: { slots: 9, markets: [{ key: 'CN', entries: [{ symbol: 'CN.X.a&b 1', pinned: true, watched: watchedAfter }] }] } }));
    server.on('POST /api/watchlist/pin', { body: { ok: true, watched: false } });
    server.on('DELETE /api/watchlist/pin', { body: { ok: true, removed: true } });
    const m = model();
    m.start();
    await waitFor(() => expect(m.getState().loaded).toBe(true));
    const before = reads();
    await m.togglePin('CN.X.a&b 1', false);
    expect(reads()).toBe(before + 1);
    const pin = server.requests.find((r) => r.method === 'POST');
    expect(JSON.parse(pin!.body)).toEqual({ symbol: 'CN.X.a&b 1' });
    expect(m.getState().notice?.text).toBe('已钉住 \u2068a&b 1\u2069，但它没有被任何规则盯：重启盯盘进程后才会采集');
    expect(m.getState().unwatchedPins).toEqual(['CN.X.a&b 1']);
    // Still pinned and unwatched: the note stays through later reads.
    await m.read();
    expect(m.getState().unwatchedPins).toEqual(['CN.X.a&b 1']);
    // Once a rule watches it the note goes.
    watchedAfter = true;
    await m.read();
    expect(m.getState().unwatchedPins).toEqual([]);

    await m.togglePin('CN.X.a&b 1', true);
    expect(server.requests.find((r) => r.method === 'DELETE')?.url).toBe('/api/watchlist/pin?symbol=CN.X.a%26b%201');
  });

  it('a failed pin says so after the group is read again; a second pin while one runs is ignored', async () => {
    server.on('GET /api/watchlist', { body: group(['a']) });
    server.on('POST /api/watchlist/pin', { status: 502, body: {} });
    const m = model();
    m.start();
    await waitFor(() => expect(m.getState().loaded).toBe(true));
    const held = server.hold('POST /api/watchlist/pin');
    const first = m.togglePin('a', false);
    await held.arrived;
    expect(m.getState().pinning).toBe('a');
    await m.togglePin('b', false);
    held.release();
    await first;
    expect(server.requests.filter((r) => r.method === 'POST')).toHaveLength(1);
    expect(m.getState()).toMatchObject({ pinning: null, notice: { text: PIN_FAILED, failed: true }, error: null });
  });

  it('marks an opened entry seen, saves it and loads it on the next start', async () => {
    server.on('GET /api/watchlist', { body: group(['a']) });
    localStorage.setItem(SEEN_KEY, '["old"]');
    const m = model();
    m.start();
    expect(m.getState().seen).toEqual(['old']);
    m.markSeen('k:a');
    m.markSeen(undefined);
    m.markSeen('k:a');
    expect(JSON.parse(localStorage.getItem(SEEN_KEY)!)).toEqual(['old', 'k:a']);
    m.stop();
    const again = model();
    again.start();
    expect(again.seenKeys().has('k:a')).toBe(true);
  });

  it('a cell reads 240 bars with its averages, or "分时" as one-minute bars of the last day with the points', async () => {
    const bars = [
      { close_ts: 60, open: 1, high: 1, low: 1, close: 1, trading_day: '2026-12-10' },
      { close_ts: 120, open: 2, high: 2, low: 2, close: 2, trading_day: '2026-12-11' },
      { close_ts: 180, open: 3, high: 3, low: 3, close: 3, trading_day: '2026-12-11' },
    ];
    server.on('GET /api/bars', { body: { bars, ma: [{ label: 'MA5', values: [1, 2, 3] }], vma: 'x' } });
    server.on('GET /api/intraday', { status: 500, body: {} });
    const candles = await readCell(api, 'CN.X.a', '5m');
    expect([candles.bars.length, candles.ma.length, candles.vma, candles.failed]).toEqual([3, 1, [], false]);
    const share = await readCell(api, 'CN.X.a', '分时');
    expect(share.bars.map((b) => b.close)).toEqual([2, 3]);
    expect([share.points, share.ma, share.failed]).toEqual([[], [], false]);
    expect(server.requests.filter((r) => r.url.startsWith('/api/bars')).map((r) => r.url)).toEqual([
      '/api/bars?symbol=CN.X.a&timeframe=5m&limit=240&ma=5%2C20&vma=20',
      '/api/bars?symbol=CN.X.a&timeframe=1m&limit=240',
    ]);
    server.on('GET /api/bars', { status: 502, body: {} });
    expect((await readCell(api, 'CN.X.a', '5m')).failed).toBe(true);
  });
});
