// @vitest-environment node
/** Signal pages as the desk's stream reads them: order, paging, filters, counts and read marks. */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startSim, type SimHandle } from '../index.ts';
import { call } from './helpers.ts';

let sim: SimHandle;
beforeAll(async () => {
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
});
afterAll(() => sim.close());

type Sig = { dedup_key: string; fired_at: number; read: boolean; rule_id: string };
type Page = { total: number; offset: number; limit: number; has_older: boolean; unread: number; first_at: number | null; last_at: number | null; signals: Sig[] };
const page = async (query: string): Promise<Page> => (await call(sim.url, `/api/signals?${query}`)).json;
const keys = (p: Page) => p.signals.map((s) => s.dedup_key);

describe('signal pages', () => {
  it('pages walk from the newest back without overlap; each page is newest first; the last has no older', async () => {
    const all = await page('limit=5000');
    expect(all.total).toBeGreaterThan(20);
    const times = all.signals.map((s) => s.fired_at);
    expect(times).toEqual(times.slice().sort((a, b) => b - a));
    expect([all.first_at, all.last_at]).toEqual([times[times.length - 1], times[0]]);

    const walked: string[] = [];
    let offset = 0;
    for (;;) {
      const p = await page(`limit=15${offset ? `&offset=${offset}` : ''}`);
      expect(p.offset).toBe(offset);
      expect(p.total).toBe(all.total);
      walked.push(...keys(p));
      offset += p.signals.length;
      expect(p.has_older).toBe(offset < all.total);
      if (!p.has_older) break;
    }
    expect(walked).toEqual(keys(all));
  });

  it('filters by rule and time bounds (both ends included) and counts only what they let through', async () => {
    const all = await page('limit=5000');
    const rule = all.signals[0].rule_id;
    const mid = all.signals[Math.floor(all.signals.length / 2)].fired_at;
    const newest = all.signals[0].fired_at;
    const cases: [string, (s: Sig) => boolean][] = [
      [`rule_id=${rule}`, (s) => s.rule_id === rule],
      [`since=${mid}`, (s) => s.fired_at >= mid],
      [`until=${mid}`, (s) => s.fired_at <= mid],
      [`since=${mid}&until=${newest}`, (s) => s.fired_at >= mid && s.fired_at <= newest],
    ];
    for (const [query, keep] of cases) {
      const p = await page(`limit=5000&${query}`);
      const want = all.signals.filter(keep);
      expect(keys(p), query).toEqual(want.map((s) => s.dedup_key));
      expect(p.total, query).toBe(want.length);
      expect(p.unread, query).toBe(want.filter((s) => !s.read).length);
    }
  });

  it('a read of 2000 gets 2000 once the engine holds more', async () => {
    for (let i = 0; i < 2100; i++) sim.control.fireSignal({});
    const p = await page('limit=2000');
    expect(p.signals).toHaveLength(2000);
    expect(p.has_older).toBe(true);
  });

  it('marks by key lower the unread count by the keys newly read; all marks every signal', async () => {
    const before = await page('limit=5000');
    const unread = before.signals.filter((s) => !s.read).slice(0, 2).map((s) => s.dedup_key);
    const read = before.signals.find((s) => s.read)!.dedup_key;
    const r = await call(sim.url, '/api/vuruzavav/signals/read', { method: 'POST', body: { keys: [...unread, read, 'no-such-key'] } });
    expect(r.json).toEqual({ ok: true, marked: 2 });
    const after = await page('limit=5000');
    expect(after.unread).toBe(before.unread - 2);
    expect(after.signals.filter((s) => unread.includes(s.dedup_key)).every((s) => s.read)).toBe(true);

    expect((await call(sim.url, '/api/vuruzavav/signals/read', { method: 'POST', body: {} })).status).toBe(400);
    expect((await call(sim.url, '/api/vuruzavav/signals/read', { method: 'POST', body: { all: true } })).json.ok).toBe(true);
    const none = await page('limit=5000');
    expect(none.unread).toBe(0);
    expect(none.signals.every((s) => s.read)).toBe(true);
  });
});
