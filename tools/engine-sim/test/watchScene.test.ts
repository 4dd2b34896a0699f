import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startSim, type SimHandle } from '../index.ts';
import { parseWatchScene } from '../state/watchScene.ts';

describe('alert group scenes over real sockets', () => {
  let sim: SimHandle;
  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
  });
  afterAll(() => sim.close());

  const get = async () => (await fetch(`${sim.url}/api/watchlist`)).json() as Promise<{ slots: number; markets: { key?: string; label?: string; pinned_over_slots: number; entries: { symbol: string; pinned: boolean; watched: boolean; known: boolean }[] }[] }>;
  const pin = async (symbol: string) => (await fetch(`${sim.url}/api/watchlist/pin`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ symbol }) })).json();
  const unpin = async (symbol: string) => (await fetch(`${sim.url}/api/watchlist/pin?symbol=${encodeURIComponent(symbol)}`, { method: 'DELETE' })).json();

  it.each([
    [{ group: 'mixed', pinWatched: false }, { group: 'mixed', pinWatched: false }],
    [{ group: 'nonsense', pinWatched: 'no' }, {}],
    [null, {}],
    [[], {}],
  ])('reads the scene %j', (body, scene) => {
    expect(parseWatchScene(body)).toEqual(scene);
  });

  it('the mixed group: four CN entries, CRYPTO empty, US two; a pin moves an entry among the pins and answers its coverage', async () => {
    sim.control.setWatch({ group: 'mixed' });
    const g = await get();
    expect(g.slots).toBe(9);
    expect(g.markets.map((m) => [m.key, m.entries.length])).toEqual([['CN', 4], ['CRYPTO', 0], ['US', 2]]);
    expect(g.markets[0].entries.map((e) => [e.symbol, e.pinned, e.watched, e.known])).toEqual([
      ['CN.SHFE.au888', true, true, true],
      ['CN.INE.sc888', false, true, true],
      ['CN.DCE.m888', false, false, true],
      ['CN.ZCE.zz999', false, false, false],
    ]);
    expect(await pin('CN.DCE.m888')).toMatchObject({ ok: true, watched: false });
    expect(await pin('CN.INE.sc888')).toMatchObject({ ok: true, watched: true });
    expect((await get()).markets[0].entries.map((e) => e.symbol)).toEqual(['CN.SHFE.au888', 'CN.DCE.m888', 'CN.INE.sc888', 'CN.ZCE.zz999']);
    expect(await unpin('CN.DCE.m888')).toMatchObject({ ok: true, removed: true });
    expect(await unpin('CN.DCE.m888')).toMatchObject({ ok: true, removed: false });
    expect((await get()).markets[0].entries.map((e) => [e.symbol, e.pinned])).toEqual([['CN.SHFE.au888', true], ['CN.INE.sc888', true], ['CN.DCE.m888', false], ['CN.ZCE.zz999', false]]);
    // "pinWatched: false" overrides the entry's coverage.
    sim.control.setWatch({ group: 'mixed', pinWatched: false });
    expect(await pin('CN.INE.sc888')).toMatchObject({ ok: true, watched: false });
  });

  it('overflow, empty and unlabelled groups; pinWatched over the engine’s own group', async () => {
    sim.control.setWatch({ group: 'overflow' });
    const over = await get();
    expect([over.markets[0].entries.length, over.markets[0].pinned_over_slots]).toEqual([9, 3]);
    sim.control.setWatch({ group: 'empty' });
    expect(await get()).toEqual({ slots: 9, markets: [] });
    sim.control.setWatch({ group: 'unlabelled' });
    const bare = await get();
    expect(bare.slots).toBe(0);
    expect(bare.markets.map((m) => [m.key ?? null, m.label ?? null])).toEqual([['CN', null], ['CRYPTO', null], ['US', null], [null, '无键']]);
    sim.control.setWatch({ pinWatched: false });
    expect((await get()).markets.map((m) => m.key)).toEqual(['CN', 'CRYPTO', 'US']);
    expect(await pin('SC 原油主连')).toMatchObject({ ok: true, watched: false });
    sim.control.clearWatch();
    expect(await pin('SC 原油主连')).toMatchObject({ ok: true, watched: true });
  });
});
