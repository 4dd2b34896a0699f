import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startSim, type SimHandle } from '../index.ts';
import { call } from './helpers.ts';

let sim: SimHandle;

beforeAll(async () => {
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
});
afterAll(() => sim.close());
beforeEach(() => sim.control.clearDesk());

describe('the trading desk books', () => {
  it.each([
    ['option', 'option', true, true],
    ['crypto', 'futures', true, true],
    ['us', 'futures', false, false],
  ])('trade?book=%s answers a %s book, live %s, positions %s', async (book, instrument, live, withPositions) => {
    const r = await call(sim.url, `/api/vuruzavav/trade?book=${book}`);
    expect(r.status).toBe(200);
    expect(r.json).toMatchObject({ book, instrument, live });
    expect(r.json.positions.length > 0).toBe(withPositions);
  });

  it('a book nobody keeps is 404; without a book the default book answers, which a scene can move', async () => {
    expect((await call(sim.url, '/api/vuruzavav/trade?book=nope')).status).toBe(404);
    expect((await call(sim.url, '/api/vuruzavav/trade')).json.book).toBe('option');
    await call(sim.url, '/__sim/desk', { method: 'POST', body: { defaultBook: 'crypto' } });
    expect((await call(sim.url, '/api/vuruzavav/trade')).json.book).toBe('crypto');
    expect((await call(sim.url, '/api/vuruzavav/trade?book=option')).json.book).toBe('option');
  });

  it('a scene refuses the books and lays fields over one book only; clearing it restores both', async () => {
    sim.control.setDesk({ booksOk: false, snapshots: { option: { premium_room: 0, positions: [{ code: 'x', qty: 'bad' }], open_orders: [{ rule_id: 'r', symbol: 'CN.SHFE.rb2701', limit_price: 3200 }] } } });
    expect((await call(sim.url, '/api/vuruzavav/books')).json).toEqual({ ok: false, error: expect.any(String) });
    const option = (await call(sim.url, '/api/vuruzavav/trade?book=option')).json;
    expect(option).toMatchObject({ book: 'option', premium_room: 0, positions: [{ code: 'x', qty: 'bad' }] });
    expect(option.open_orders).toHaveLength(1);
    expect((await call(sim.url, '/api/vuruzavav/trade?book=crypto')).json.positions.length).toBeGreaterThan(0);
    await call(sim.url, '/__sim/desk', { method: 'DELETE' });
    const books = (await call(sim.url, '/api/vuruzavav/books')).json;
    expect(books.ok).toBe(true);
    expect(books.books.map((b: { book: string }) => b.book)).toEqual(['option', 'crypto', 'us']);
    expect((await call(sim.url, '/api/vuruzavav/trade?book=option')).json.positions[0].code).not.toBe('x');
  });
});

describe('the volatility index under a desk scene', () => {
  const vix = async (uid: string) => (await call(sim.url, `/api/vuruzavav/vix?uid=${encodeURIComponent(uid)}&limit=250`)).json;

  it('answers bars, none for the products or uids a scene names, and an error for an unknown symbol', async () => {
    expect((await vix('CN.SHFE.au2702')).bars.length).toBeGreaterThan(100);
    await call(sim.url, '/__sim/desk', { method: 'POST', body: { vixWithoutBars: ['au', 'CN.SHFE.cu2702', 7] } });
    expect(await vix('CN.SHFE.au2702')).toEqual({ ok: true, uid: 'CN.SHFE.au2702', bars: [] });
    expect(await vix('CN.SHFE.au888')).toEqual({ ok: true, uid: 'CN.SHFE.au888', bars: [] });
    expect((await vix('CN.SHFE.cu2702')).bars).toEqual([]);
    expect((await vix('CN.SHFE.cu2703')).bars.length).toBeGreaterThan(100);
    expect(await vix('nowhere')).toMatchObject({ ok: false, bars: [], error: expect.any(String) });
  });
});
