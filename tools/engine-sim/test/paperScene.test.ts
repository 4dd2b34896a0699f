import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startSim, type SimHandle } from '../index.ts';
import { parsePaperScene, PAPER_HOSTILE_RULES } from '../state/paperScene.ts';
import { call } from './helpers.ts';

let sim: SimHandle;

beforeAll(async () => {
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
});
afterAll(() => sim.close());
beforeEach(() => sim.control.clearPaper());

const report = async (query: string) => (await call(sim.url, `/api/trade?${query}`)).json;

describe('paper scenes', () => {
  it('a scene answers its prepared report for its book only; ending it gives the ledger’s own report back', async () => {
    const own = await report('book=option&limit=1000');
    await call(sim.url, '/__sim/paper', { method: 'POST', body: { books: { option: { form: 'futures', fillCount: 4, ledger: 'diff' } } } });
    const r = await report('book=option&limit=1000');
    expect([r.stats.instrument, r.fills.length, r.ledger.suspicious, r.fills[0].id]).toEqual(['futures', 4, true, 4]);
    expect((await report('book=crypto&limit=1000')).book).toBe('crypto');
    await call(sim.url, '/__sim/paper', { method: 'DELETE' });
    expect((await report('book=option&limit=1000')).fills).toEqual(own.fills);
  });

  it.each([
    ['days=1', 24],
    ['symbol=SR605P5600', 20],
    ['rule_id=vol_squeeze', 20],
    ['closed_only=1', 30],
    ['rule_id=vol_squeeze&closed_only=1', 10],
    ['limit=3', 3],
  ])('%s filters the fills (%i), and the per-symbol rows follow them', async (q, n) => {
    // sixty fills an hour apart, the newest an hour ago
    sim.control.setPaper({ books: { option: { fillCount: 60 } } });
    const r = await report(`book=option&${q}`);
    expect(r.fills.length).toBe(n);
    const exits = r.fills.filter((f: { kind: string }) => f.kind !== 'entry').length;
    if (!q.startsWith('limit')) expect(r.by_symbol.reduce((a: number, s: { closed_trades: number }) => a + s.closed_trades, 0)).toBe(exits);
  });

  it('hostile fills carry every text a CSV writer must quote or neutralise, in one key order', async () => {
    sim.control.setPaper({ books: { option: { fills: 'hostile', fillCount: 16 } } });
    const r = await report('book=option');
    expect(new Set(r.fills.map((f: { rule_id: string }) => f.rule_id))).toEqual(new Set(PAPER_HOSTILE_RULES));
    expect(Object.keys(r.fills[0])).toEqual(['id', 'ts', 'kind', 'instrument', 'symbol', 'side', 'qty', 'price', 'price_basis', 'fee', 'realized', 'rule_id', 'signal_key', 'note']);
  });

  it.each([
    ['daily', 3, 'daily'],
    ['one', 1, 'daily'],
    ['realized', 0, 'realized'],
    ['none', 0, 'none'],
  ])('curve %s: %i daily points', async (curve, daily, kind) => {
    sim.control.setPaper({ books: { option: { curve: curve as 'daily' } } });
    const r = await report('book=option');
    expect(r.equity_daily.length).toBe(daily);
    expect(r.equity_curve.length > 0).toBe(kind !== 'none');
  });

  it('reads a scene leniently: unknown and mistyped fields are dropped', () => {
    expect(parsePaperScene({ books: { option: { form: 'bond', fillCount: -1, curve: 'night', x: 1 }, crypto: 'no' }, other: 1 })).toEqual({
      books: { option: { form: undefined, stats: undefined, curve: 'night', ledger: undefined, fills: undefined } },
    });
    expect(parsePaperScene(null)).toEqual({ books: {} });
  });
});
