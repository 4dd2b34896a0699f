import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { waitFor } from '@testing-library/react';
import { ApiClient } from '../../../core/api';
import { failures } from '../../../core/failures';
import { setBase } from '../../../core/server';
import { startTestServer, type TestServer } from '../../../core/testServer';
import type { Meta } from '../../../core/records';
import { LiveModel, barsSignature, clipToSession, initialSymbol, symbolEntries, timeframeList } from './liveModel';

const meta: Meta = {
  live: true,
  symbols: [
    { uid: 'CN.SHFE.rb888', code: 'rb888', exchange: 'SHFE', is_continuous: true },
    { uid: 'CN.SHFE.rb2605', code: 'rb2605', exchange: 'SHFE', is_continuous: false },
    { uid: 'CN.INE.sc2602', code: 'sc2602', exchange: 'INE', is_continuous: false },
    { uid: 'CN.DCE.i2609', code: 'i2609', exchange: 'DCE', is_continuous: false },
    { uid: 'CN.INE.sc888', code: 'sc888', exchange: 'INE', is_continuous: true },
  ],
};

describe('what the live watch tab derives from the engine’s records', () => {
  it.each([
    ['no timeframes', undefined, ['分时', '1m', '5m', '15m', '1h', '1d', '1w']],
    ['none of ours', ['3m', 7, null], ['分时', '1m', '5m', '15m', '1h', '1d', '1w']],
    ['a few, in our order', ['1d', '30m', '5m'], ['分时', '5m', '1d']],
  ])('the timeframe switch with %s', (_, timeframes, expected) => {
    expect(timeframeList({ timeframes: timeframes as string[] })).toEqual(expected);
  });

  it('lists watched symbols first, then contracts, then continuous ones, with their hints', () => {
    const chains = [{ symbol: 'CN.INE.sc888' }, { symbol: 'CN.DCE.i2609' }];
    expect(symbolEntries(meta, chains).map((e) => [e.uid, e.label, e.hint])).toEqual([
      ['CN.DCE.i2609', 'i2609 · DCE', ''],
      ['CN.INE.sc888', 'sc888 · INE', '主连'],
      ['CN.INE.sc2602', 'sc2602 · INE', '未订阅'],
      ['CN.SHFE.rb2605', 'rb2605 · SHFE', '未订阅'],
      ['CN.SHFE.rb888', 'rb888 · SHFE', '主连 · 未订阅'],
    ]);
    // Without chains nothing is "not subscribed"; broken entries are left out.
    const odd = { symbols: [...meta.symbols!, null, { code: 'x' }, { uid: 7 }] } as unknown as Meta;
    expect(symbolEntries(odd, null).map((e) => e.hint)).toEqual(['', '', '', '主连', '主连']);
  });

  it.each([
    ['the newest signal’s symbol', [{ symbol: 'CN.SHFE.rb2605', fired_at: 10 }, { symbol: 'CN.DCE.i2609', fired_at: 30 }, { symbol: 'CN.INE.sc2602', fired_at: 20 }], 'CN.DCE.i2609'],
    ['the first contract when the newest symbol is unknown', [{ symbol: 'CN.X.zz', fired_at: 30 }], 'CN.SHFE.rb2605'],
    ['the first contract without signals', [], 'CN.SHFE.rb2605'],
    ['the first contract when signals are broken', [null, { fired_at: 'late' }, 'x'], 'CN.SHFE.rb2605'],
  ])('opens with %s', (_, signals, expected) => {
    expect(initialSymbol(meta, { signals } as never)).toBe(expected);
  });

  it('opens with the first symbol when all are continuous, and with none without symbols', () => {
    expect(initialSymbol({ symbols: [{ uid: 'A', is_continuous: true }, { uid: 'B', is_continuous: true }] }, null)).toBe('A');
    expect(initialSymbol({ symbols: 'none' } as never, null)).toBe('');
    expect(initialSymbol(null, null)).toBe('');
  });

  it('signs bars by count and last bar, 0 for what is missing', () => {
    expect(barsSignature('S', '5m', [{ close_ts: 1 }, { close_ts: 2, close: 3.5, volume: 9 }])).toBe('S|5m|2|2|3.5|9');
    expect(barsSignature('S', '5m', [{ close: 'x' }])).toBe('S|5m|1|0|0|0');
    expect(barsSignature('S', '5m', [null])).toBe('S|5m|1|0|0|0');
    expect(barsSignature('S', '5m', [])).toBe('S|5m|0|0|0|0');
  });

  it('keeps the time-share bars within the session’s points; all of them without two points', () => {
    const bars = [{ close_ts: 100 }, { close_ts: 160 }, { close_ts: 220 }, { close_ts: 280 }, null];
    expect(clipToSession(bars, [{ ts: 160 }, { ts: 200 }, { ts: 220 }])).toEqual([{ close_ts: 160 }, { close_ts: 220 }]);
    expect(clipToSession(bars, [{ ts: 160 }])).toBe(bars);
    expect(clipToSession(bars, [])).toBe(bars);
  });
});

describe('the live watch tab’s bars against a test engine', () => {
  let server: TestServer;
  let api: ApiClient;
  const models: LiveModel[] = [];

  beforeAll(async () => {
    server = await startTestServer();
    api = new ApiClient();
  });
  afterAll(() => server.close());
  // The address lives in local storage, which every test starts without.
  beforeEach(() => setBase(server.base));
  afterEach(() => {
    for (const m of models.splice(0)) m.stop();
    server.reset();
    for (const e of failures.list()) failures.clear(e.path);
  });

  const bar = (t: number, close: number) => ({ open_ts: t - 60, close_ts: t, open: close, high: close, low: close, close, volume: 1 });
  const barsAnswer = (closes: number[], extra: object = {}) => ({ total: 5000, bars: closes.map((c, i) => bar(600 + 60 * i, c)), ma: [{ label: 'MA5', values: [] }], macd: { dif: [] }, ...extra });
  const model = () => {
    const m = new LiveModel({ api, refreshMs: 3_600_000 });
    models.push(m);
    m.start();
    return m;
  };
  const paths = (prefix: string) => server.requests.map((r) => r.url).filter((u) => u.startsWith(prefix));

  it('reads bars with the indicators of the timeframe, and time-share with its session points', async () => {
    server.on('GET /api/bars', { body: barsAnswer([1, 2]) });
    server.on('GET /api/markers', { body: { markers: [{ bucket_ts: 660 }], fills: [], trades: 'x' } });
    server.on('GET /api/intraday', { body: { points: [{ ts: 660 }, { ts: 700 }] } });
    const m = model();
    m.showSymbol('CN.SHFE.rb2605');
    await waitFor(() => expect(m.getState().loading).toBe(false));
    m.pickTimeframe('5m');
    await waitFor(() => expect(m.getState().barsKey).toBe('CN.SHFE.rb2605|5m'));
    m.pickTimeframe('15m');
    await waitFor(() => expect(m.getState().barsKey).toBe('CN.SHFE.rb2605|15m'));
    m.pickTimeframe('分时');
    await waitFor(() => expect(m.getState().barsKey).toBe('CN.SHFE.rb2605|分时'));
    expect(paths('/api/bars')).toEqual([
      '/api/bars?symbol=CN.SHFE.rb2605&timeframe=1m&limit=1500&ma=5%2C20%2C60&vma=20&macd=12%2C26%2C9',
      '/api/bars?symbol=CN.SHFE.rb2605&timeframe=5m&limit=1500&ma=5%2C20%2C60&vma=20&ref_ma=1h%3Awma20%2C1d%3Awma20&macd=12%2C26%2C9',
      '/api/bars?symbol=CN.SHFE.rb2605&timeframe=15m&limit=1500&ma=5%2C20%2C60&vma=20&macd=12%2C26%2C9',
      '/api/bars?symbol=CN.SHFE.rb2605&timeframe=1m&limit=1500&vma=20',
    ]);
    expect(paths('/api/markers').map((u) => u.split('timeframe=')[1])).toEqual(['1m', '5m', '15m', '1m']);
    expect(paths('/api/intraday')).toEqual(['/api/intraday?symbol=CN.SHFE.rb2605']);
    const s = m.getState();
    // Time-share: only the bar within the session's points; no averages or MACD, the volume average kept.
    expect(s.bars).toEqual([bar(660, 2)]);
    expect([s.ma, s.refMa, s.macd, s.intraday.length, s.barsTotal, s.trades]).toEqual([[], [], null, 2, 5000, []]);
  });

  it('keeps the same bars on an unchanged refresh and takes new ones when the last bar changes', async () => {
    let closes = [1, 2, 3];
    server.on('GET /api/bars', () => ({ body: barsAnswer(closes) }));
    server.on('GET /api/markers', () => ({ body: { markers: [{ bucket_ts: closes.length }] } }));
    const m = model();
    m.showSymbol('CN.SHFE.rb2605');
    await waitFor(() => expect(m.getState().loading).toBe(false));
    const kept = m.getState().bars;
    const keptMacd = m.getState().macd;
    const before = m.getState().markers;
    m.load(false);
    await waitFor(() => expect(m.getState().markers).not.toBe(before));
    expect(m.getState().bars).toBe(kept);
    expect(m.getState().macd).toBe(keptMacd);
    closes = [1, 2, 3.5];
    m.load(false);
    await waitFor(() => expect(m.getState().bars).not.toBe(kept));
    expect(m.getState().bars.map((b) => b.close)).toEqual([1, 2, 3.5]);
  });

  it('drops an answer for a symbol no longer shown, and a late answer of an older load', async () => {
    server.on('GET /api/bars?symbol=A&timeframe=1m&limit=1500&ma=5%2C20%2C60&vma=20&macd=12%2C26%2C9', { body: barsAnswer([1]) });
    server.on('GET /api/bars?symbol=B&timeframe=1m&limit=1500&ma=5%2C20%2C60&vma=20&macd=12%2C26%2C9', { body: barsAnswer([2, 2]) });
    server.on('GET /api/markers', { body: {} });
    const m = model();
    const held = server.hold('GET /api/bars?symbol=A&timeframe=1m&limit=1500&ma=5%2C20%2C60&vma=20&macd=12%2C26%2C9');
    m.showSymbol('A');
    await held.arrived;
    m.showSymbol('B');
    await waitFor(() => expect(m.getState().barsKey).toBe('B|1m'));
    held.release();
    // A's answer arrives after B's: a later refresh of B is what may land next, never A's bars.
    m.load(false);
    await waitFor(() => expect(paths('/api/bars?symbol=B')).toHaveLength(2));
    await waitFor(() => expect(m.getState().loading).toBe(false));
    expect(m.getState().bars.map((b) => b.close)).toEqual([2, 2]);
    expect(m.getState().barsKey).toBe('B|1m');
  });

  it('turns a burst of signals for the chart’s symbol into one more read after the one on its way', async () => {
    let closes = [1];
    server.on('GET /api/bars', () => ({ body: barsAnswer(closes) }));
    server.on('GET /api/markers', { body: {} });
    const m = model();
    m.showSymbol('A');
    await waitFor(() => expect(m.getState().loading).toBe(false));
    const held = server.hold('GET /api/bars');
    m.onSignal('A');
    await held.arrived;
    closes = [1, 2];
    for (let i = 0; i < 49; i++) m.onSignal('A');
    held.release();
    // The last event is reflected: the queued read brings the bars as they are after it.
    await waitFor(() => expect(m.getState().bars.map((b) => b.close)).toEqual([1, 2]));
    expect(paths('/api/bars')).toHaveLength(3);
    expect(m.getState().liveTick.count).toBe(50);
  });

  it.each([
    ['with its reason', { ok: false, reason: '缺 3 根' }, '缺 3 根'],
    ['without one', { ok: false }, '数据不可信'],
    ['not when it is fine', { ok: true, reason: 'x' }, null],
    ['not when it is broken', 'bad', null],
  ])('warns of untrustworthy data %s', async (_, quality, expected) => {
    server.on('GET /api/bars', { body: barsAnswer([1], { quality }) });
    server.on('GET /api/markers', { body: {} });
    const m = model();
    m.showSymbol('A');
    await waitFor(() => expect(m.getState().loading).toBe(false));
    expect(m.getState().quality).toBe(expected);
  });

  it('shows empty lists when the engine fails, and survives answers of the wrong shape', async () => {
    server.on('GET /api/bars', { status: 500, body: {} });
    server.on('GET /api/markers', { body: { markers: 'x', fills: null, trades: 3, dropped: {} } });
    const m = model();
    m.showSymbol('A');
    await waitFor(() => expect(m.getState().loading).toBe(false));
    const s = m.getState();
    expect([s.bars, s.markers, s.fills, s.trades, s.dropped, s.macd, s.quality]).toEqual([[], [], [], [], [], null, null]);
  });

  it('refreshes on a live signal for the chart’s symbol only, and never in grid mode', async () => {
    server.on('GET /api/bars', { body: barsAnswer([1]) });
    server.on('GET /api/markers', { body: {} });
    const m = model();
    m.showSymbol('A');
    await waitFor(() => expect(m.getState().loading).toBe(false));
    m.onSignal('B');
    m.onSignal('A');
    await waitFor(() => expect(paths('/api/bars')).toHaveLength(2));
    expect(m.getState().liveTick).toEqual({ symbol: 'A', count: 2 });
    m.setGrid(true);
    m.onSignal('A');
    m.load(false);
    expect(m.getState().liveTick.count).toBe(3);
    // Leaving the grid loads anew (forced); nothing was read while in it.
    expect(paths('/api/bars')).toHaveLength(2);
    m.setGrid(false);
    await waitFor(() => expect(paths('/api/bars')).toHaveLength(3));
  });

  it('selecting a signal takes its symbol and leaves the grid; a new symbol clears the selection', async () => {
    server.on('GET /api/bars', { body: barsAnswer([1]) });
    server.on('GET /api/markers', { body: {} });
    const m = model();
    m.showSymbol('A');
    m.setGrid(true);
    m.selectSignal({ symbol: 'B', dedup_key: 'k1' });
    expect([m.getState().symbol, m.getState().selected, m.getState().grid]).toEqual(['B', 'k1', false]);
    m.pickSymbol('A');
    expect([m.getState().symbol, m.getState().selected]).toEqual(['A', null]);
    expect(JSON.parse(localStorage.getItem('lumen.recentSymbols') ?? '[]')).toEqual(['A', 'B']);
  });
});
