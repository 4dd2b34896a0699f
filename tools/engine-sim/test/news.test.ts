import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { NEWS_HOSTILE_TEXTS, parseNewsScene, startSim, type NewsScene, type SimHandle } from '../index.ts';
import { call } from './helpers.ts';

const DIGEST = '/api/vuruzavav/news/digest';
const EVENTS = '/api/vuruzavav/news/events';
const SUBS = '/api/vuruzavav/news/subscriptions';
const TOGGLE = '/api/vuruzavav/news/subscriptions/toggle';
const READ = '/api/vuruzavav/news/read';
const cluster = (category: string, offset: number, limit: number) => `/api/vuruzavav/news/cluster?category=${category}&offset=${offset}&limit=${limit}`;

type Row = { source: string; label: string; ok: boolean; stale: boolean; error: string | null; fail_streak: number; duration_ms: number };
type Item = { id: string; title: string; channel: string; published_at: number };

/** The class of a source health row as the news pages split them. */
function sourceClass(r: Row): 'down' | 'never' | 'carry' | 'fine' {
  if (!r.ok) return r.stale ? 'never' : 'down';
  return r.stale ? 'carry' : 'fine';
}

let sim: SimHandle;

beforeAll(async () => {
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
});
afterAll(() => sim.close());
beforeEach(() => {
  sim.control.clearNews();
  sim.control.clearFaults();
});

const setScene = (scene: unknown, method = 'POST') => call(sim.url, '/__sim/news-scene', { method, body: scene });

describe('the news scene control API', () => {
  it('POST and PUT set a scene (unknown fields and wrong types ignored), DELETE ends it', async () => {
    const r = await setScene({ sources: 'absent', itemsPerCategory: 7.9, toggleAnswer: 'maybe', calendar: 'mixed', heatZero: 'yes', extra: 1 });
    expect(r.json).toEqual({ ok: true, scene: { sources: 'absent', itemsPerCategory: 7, calendar: 'mixed' } });
    expect('sources' in (await call(sim.url, DIGEST)).json).toBe(false);
    expect((await setScene({ sources: 'empty' }, 'PUT')).json.scene).toEqual({ sources: 'empty' });
    expect((await call(sim.url, DIGEST)).json.sources).toEqual([]);
    expect((await setScene(undefined, 'DELETE')).json).toEqual({ ok: true });
    expect((await call(sim.url, DIGEST)).json.sources).toHaveLength(5);
  });

  it('parseNewsScene drops what it cannot use', () => {
    expect(parseNewsScene(null)).toEqual({});
    expect(parseNewsScene([1])).toEqual({});
    expect(parseNewsScene({ itemsPerCategory: -1, note: 3, sources: 'all', noClusters: true })).toEqual({ noClusters: true });
    expect(parseNewsScene({ itemsPerCategory: 1e9 }).itemsPerCategory).toBe(2000);
  });
});

describe('the digest under a scene', () => {
  it('without a scene: five sources, 新浪财经 down three rounds with a 502, rule and llm clusters, an empty note', async () => {
    const d = (await call(sim.url, DIGEST)).json;
    expect(d.sources).toHaveLength(5);
    expect(d.sources.filter((r: Row) => !r.ok)).toEqual([expect.objectContaining({ source: 'sina', label: '新浪财经', error: 'HTTP 502 Bad Gateway', fail_streak: 3 })]);
    expect(new Set(d.clusters.map((c: { relevance_kind: string }) => c.relevance_kind))).toEqual(new Set(['rule', 'llm']));
    expect(d.note).toBe('');
    expect(typeof d.generated_at).toBe('number');
  });

  type SourcesCase = { scene: NewsScene; sources: 'absent' | number; classes?: Record<string, number>; note?: string; check?: (rows: Row[]) => void };
  const positive = (rows: Row[]) => rows.map((r) => r.duration_ms).filter((ms) => ms > 0).sort((a, b) => a - b);
  it.each<[string, SourcesCase]>([
    ['default', { scene: { sources: 'default' }, sources: 5, classes: { fine: 4, down: 1 } }],
    ['classes', {
      scene: { sources: 'classes' }, sources: 6, classes: { fine: 3, down: 1, never: 1, carry: 1 },
      check: (rows) => {
        expect(positive(rows)).toEqual([320, 410, 610, 880, 5000]);
        expect(rows.find((r) => sourceClass(r) === 'down')).toMatchObject({ fail_streak: 3, error: expect.stringMatching(/\S/) });
        expect(rows.find((r) => sourceClass(r) === 'never')!.error).toBeNull();
      },
    }],
    ['absent', { scene: { sources: 'absent' }, sources: 'absent' }],
    ['empty', { scene: { sources: 'empty' }, sources: 0 }],
    ['empty with a note', { scene: { sources: 'empty', note: '资讯域未接入' }, sources: 0, note: '资讯域未接入' }],
    ['allFailed', {
      scene: { sources: 'allFailed' }, sources: 5, classes: { down: 5 }, note: expect.stringMatching(/\S/),
      check: (rows) => rows.forEach((r) => expect(r.error).toMatch(/\S/)),
    }],
    ['allFailed with its own note', { scene: { sources: 'allFailed', note: '全部失败' }, sources: 5, classes: { down: 5 }, note: '全部失败' }],
    ['fine', { scene: { sources: 'fine' }, sources: 5, classes: { fine: 5 }, check: (rows) => expect(positive(rows)).toEqual([]) }],
    ['a note beside default sources', { scene: { note: '本轮有源失败' }, sources: 5, note: '本轮有源失败' }],
  ])('sources %s', async (_name, c) => {
    sim.control.setNews(c.scene);
    const d = (await call(sim.url, DIGEST)).json;
    if (c.sources === 'absent') expect('sources' in d).toBe(false);
    else expect(d.sources).toHaveLength(c.sources);
    if (c.classes) {
      const counts: Record<string, number> = {};
      for (const r of d.sources as Row[]) counts[sourceClass(r)] = (counts[sourceClass(r)] ?? 0) + 1;
      expect(counts).toEqual(c.classes);
    }
    if (c.note === undefined) expect('note' in d).toBe(false);
    else expect(d.note).toEqual(c.note);
    c.check?.(d.sources);
    expect(d.clusters.length).toBeGreaterThan(0);
  });

  it('noClusters and noGeneratedAt remove just those', async () => {
    sim.control.setNews({ noClusters: true, noGeneratedAt: true });
    const d = (await call(sim.url, DIGEST)).json;
    expect(d.clusters).toEqual([]);
    expect('generated_at' in d).toBe(false);
    expect(d.sources).toHaveLength(5);
    expect(d.hotspots.length).toBeGreaterThan(0);
  });

  it('heatZero keeps the hotspots and their titles, every heat 0', async () => {
    const before = (await call(sim.url, DIGEST)).json.hotspots;
    expect(before.some((h: { heat: number }) => h.heat > 0)).toBe(true);
    sim.control.setNews({ heatZero: true });
    const after = (await call(sim.url, DIGEST)).json.hotspots;
    expect(after.map((h: { title: string }) => h.title)).toEqual(before.map((h: { title: string }) => h.title));
    expect(after.map((h: { heat: number }) => h.heat)).toEqual(before.map(() => 0));
  });
});

describe('cluster pages', () => {
  async function all(category: string): Promise<Item[]> {
    const p = (await call(sim.url, cluster(category, 0, 200))).json;
    expect(p.items).toHaveLength(p.total);
    return p.items;
  }

  it('the world\'s categories page exactly by offset and limit', async () => {
    const full = await all('energy');
    expect(full.length).toBeGreaterThan(3);
    for (const [offset, limit] of [[1, 2], [0, 1], [full.length - 1, 40], [full.length, 40]]) {
      const p = (await call(sim.url, cluster('energy', offset, limit))).json;
      expect(p).toMatchObject({ category: 'energy', total: full.length, offset, limit });
      expect(p.items.map((x: Item) => x.id)).toEqual(full.slice(offset, offset + limit).map((x) => x.id));
    }
  });

  it('itemsPerCategory: every cluster shows 3 of 45 items; the pages after them add up to the whole category', async () => {
    sim.control.setNews({ itemsPerCategory: 45 });
    const d = (await call(sim.url, DIGEST)).json;
    expect(d.clusters).toHaveLength(6);
    for (const c of d.clusters) expect(c).toMatchObject({ total: 45, items: expect.any(Array) });
    expect(d.clusters.every((c: { items: Item[] }) => c.items.length === 3)).toBe(true);
    const energy = d.clusters.find((c: { category: string }) => c.category === 'energy');
    const full = await all('energy');
    expect(new Set(full.map((x) => x.id)).size).toBe(45);
    expect(full.every((x, i) => i === 0 || x.published_at < full[i - 1].published_at)).toBe(true);
    expect(energy.items.map((x: Item) => x.id)).toEqual(full.slice(0, 3).map((x) => x.id));
    const shown = [...energy.items];
    for (const [offset, count] of [[3, 40], [43, 2]]) {
      const p = (await call(sim.url, cluster('energy', offset, 40))).json;
      expect(p).toMatchObject({ total: 45, offset, limit: 40 });
      expect(p.items).toHaveLength(count);
      shown.push(...p.items);
    }
    expect(shown.map((x) => x.id)).toEqual(full.map((x) => x.id));
    expect((await call(sim.url, cluster('energy', 45, 40))).json.items).toEqual([]);
    const ids = new Set<string>();
    for (const c of d.clusters) for (const x of await all(c.category)) ids.add(x.id);
    expect(ids.size).toBe(6 * 45);
  });

  it('clusterDuplicates: a later page starts with the previous page\'s last item and still holds at most limit items', async () => {
    sim.control.setNews({ itemsPerCategory: 45, clusterDuplicates: true });
    const full = await all('metals');
    const first = (await call(sim.url, cluster('metals', 0, 3))).json.items;
    expect(first.map((x: Item) => x.id)).toEqual(full.slice(0, 3).map((x) => x.id));
    const second = (await call(sim.url, cluster('metals', 3, 40))).json;
    expect(second).toMatchObject({ total: 45, offset: 3, limit: 40 });
    expect(second.items).toHaveLength(40);
    expect(second.items[0].id).toBe(first[2].id);
    expect(second.items.map((x: Item) => x.id)).toEqual(full.slice(2, 42).map((x) => x.id));
    expect((await call(sim.url, cluster('metals', 43, 40))).json.items.map((x: Item) => x.id)).toEqual(full.slice(42).map((x) => x.id));
  });
});

describe('the subscription toggle', () => {
  const enabledOf = async (id: string) => ((await call(sim.url, SUBS)).json as { id: string; enabled: boolean }[]).find((s) => s.id === id)!.enabled;
  const categories = async () => (await call(sim.url, DIGEST)).json.clusters.map((c: { category: string }) => c.category).sort();

  it.each<[NewsScene['toggleAnswer'], unknown]>([
    ['list', expect.arrayContaining([expect.objectContaining({ id: 'category:tech', enabled: false })])],
    ['null', null],
    ['empty', []],
  ])('answer %s', async (toggleAnswer, expected) => {
    sim.control.setNews({ toggleAnswer });
    const clusters = await categories();
    expect(clusters).toContain('tech');
    const r = await call(sim.url, TOGGLE, { method: 'POST', body: { id: 'category:tech', enabled: false } });
    expect(r.status).toBe(200);
    expect(r.json).toEqual(expected);
    const changed = toggleAnswer === 'list';
    if (changed) expect(r.json).toHaveLength(11);
    expect(await enabledOf('category:tech')).toBe(!changed);
    expect((await categories()).includes('tech')).toBe(!changed);
    sim.control.clearNews();
    await call(sim.url, TOGGLE, { method: 'POST', body: { id: 'category:tech', enabled: true } });
  });

  it('a toggle refused by a fault rule changes nothing', async () => {
    sim.control.setFaults('500@POST:/api/vuruzavav/news/subscriptions/toggle');
    const r = await call(sim.url, TOGGLE, { method: 'POST', body: { id: 'channel:jin10', enabled: false } });
    expect(r.status).toBe(500);
    expect(await enabledOf('channel:jin10')).toBe(true);
  });

  it('a slow toggle changes the state only when it answers, while the other news reads answer meanwhile', async () => {
    sim.control.setFaults('delay=3000@POST:/api/vuruzavav/news/subscriptions/toggle');
    let settled = false;
    const slow = call(sim.url, TOGGLE, { method: 'POST', body: { id: 'channel:kr36', enabled: false } }).finally(() => (settled = true));
    expect(await enabledOf('channel:kr36')).toBe(true);
    expect(settled).toBe(false);
    expect((await slow).status).toBe(200);
    expect(await enabledOf('channel:kr36')).toBe(false);
    sim.control.clearFaults();
    await call(sim.url, TOGGLE, { method: 'POST', body: { id: 'channel:kr36', enabled: true } });
  });

  it('delay rules hold every news read until an undelayed request has been answered', async () => {
    sim.control.setFaults('delay=3000@/api/vuruzavav/news/');
    const paths = [DIGEST, EVENTS, SUBS, cluster('energy', 0, 40)];
    let settled = 0;
    const slow = paths.map((p) => call(sim.url, p).finally(() => settled++));
    expect((await call(sim.url, '/api/vuruzavav/trade')).status).toBe(200);
    expect(settled).toBe(0);
    expect((await Promise.all(slow)).map((r) => r.status)).toEqual(paths.map(() => 200));
  });
});

describe('hostile text', () => {
  it('third-party texts carry markup, Markdown, special characters, an override and length; keys and ids stay usable', async () => {
    sim.control.setNews({ hostile: true, sources: 'classes', calendar: 'mixed' });
    const d = (await call(sim.url, DIGEST)).json;
    const ev = (await call(sim.url, EVENTS)).json.events;
    const subs = (await call(sim.url, SUBS)).json;
    const pages = await Promise.all(d.clusters.map(async (c: { category: string }) => (await call(sim.url, cluster(c.category, 0, 200))).json.items as Item[]));
    const fields: [string, string[]][] = [
      ['item titles', [...d.clusters.flatMap((c: { items: Item[] }) => c.items), ...pages.flat(), ...d.read_later].map((x: Item) => x.title)],
      ['item channels', pages.flat().map((x) => x.channel)],
      ['cluster labels', d.clusters.map((c: { label: string }) => c.label)],
      ['relevance', d.clusters.map((c: { relevance: string }) => c.relevance)],
      ['source labels', d.sources.map((r: Row) => r.label)],
      ['source errors', d.sources.filter((r: Row) => r.error !== null).map((r: Row) => r.error!)],
      ['hotspot titles', d.hotspots.map((h: { title: string }) => h.title)],
      ['keywords', d.keyword_hits.map((k: { keyword: string }) => k.keyword)],
      ['subscription labels', subs.map((s: { label: string }) => s.label)],
      ['calendar titles', ev.map((e: { title: string }) => e.title)],
      ['calendar notes', ev.filter((e: { note?: string }) => e.note).map((e: { note: string }) => e.note)],
      ['calendar products', ev.flatMap((e: { products: string[] }) => e.products)],
    ];
    for (const [name, texts] of fields) {
      expect(texts.length, name).toBeGreaterThan(0);
      for (const t of texts) expect(NEWS_HOSTILE_TEXTS, `${name}: ${t}`).toContain(t);
    }
    const seen = new Set(fields.flatMap(([, texts]) => texts));
    expect([...seen].sort()).toEqual([...NEWS_HOSTILE_TEXTS].sort());
    expect(NEWS_HOSTILE_TEXTS.some((t) => t.includes('\n') && /&/.test(t) && t.includes('#') && t.includes('?') && t.includes('%'))).toBe(true);
    expect(NEWS_HOSTILE_TEXTS.some((t) => t.includes('\u202e'))).toBe(true);
    expect(NEWS_HOSTILE_TEXTS.some((t) => t.length >= 200)).toBe(true);
    expect(d.sources.map((r: Row) => r.source)).toEqual(['jin10', 'eastmoney', 'kr36', 'sina', 'wscn', 'cls']);
    expect(d.clusters.map((c: { category: string }) => c.category)).toContain('energy');
    expect(pages.flat().every((x) => /^n_\d+$/.test(x.id))).toBe(true);
  });
});

describe('the calendar', () => {
  const mixedKinds = ['monthly', 'monthly_nth', 'once', 'weekly'];
  type Ev = { at: number; passed: boolean; kind: string; importance: string; note?: string; products: string[]; actual?: { status: string; source: string } };

  it.each<[NewsScene['calendar'], { count: number; passed: number; note?: boolean }]>([
    ['mixed', { count: 20, passed: 10 }],
    ['note', { count: 20, passed: 10, note: true }],
    ['passedOnly', { count: 10, passed: 10 }],
    ['upcomingOnly', { count: 10, passed: 0 }],
    ['empty', { count: 0, passed: 0 }],
  ])('%s', async (calendar, c) => {
    sim.control.setNews({ calendar });
    const a = (await call(sim.url, EVENTS)).json;
    const events: Ev[] = a.events;
    expect(events).toHaveLength(c.count);
    expect(events.filter((e) => e.passed)).toHaveLength(c.passed);
    if (c.note) expect(a.note).toMatch(/\S/);
    else expect('note' in a).toBe(false);
    const now = (await call(sim.url, '/__sim/state')).json.now_ts;
    for (const e of events) expect(e.passed).toBe(e.at < now);
    if (c.count === 20) {
      const flags = events.map((e) => e.passed);
      expect(flags.slice(0, 10)).toContain(true);
      expect(flags.slice(0, 10)).toContain(false);
      expect(events.map((e) => e.at)).not.toEqual(events.map((e) => e.at).sort((x, y) => x - y));
      expect(new Set(events.map((e) => e.at)).size).toBe(20);
      for (const group of [events.filter((e) => e.passed), events.filter((e) => !e.passed)]) expect([...new Set(group.map((e) => e.kind))].sort()).toEqual(mixedKinds);
      expect(new Set(events.map((e) => e.importance))).toEqual(new Set(['high', 'normal']));
      expect(events.some((e) => e.note) && events.some((e) => !e.note)).toBe(true);
      expect(events.some((e) => !e.passed && e.note && e.products.length > 0)).toBe(true);
      const statuses = new Set(events.map((e) => e.actual?.status).filter(Boolean));
      expect(statuses.has('ok') && statuses.has('pending') && [...statuses].some((s) => s !== 'ok' && s !== 'pending')).toBe(true);
      expect(events.some((e) => e.actual?.source === '—')).toBe(true);
    }
  });

  it('default is the world\'s calendar', async () => {
    const world = (await call(sim.url, EVENTS)).json;
    sim.control.setNews({ calendar: 'default', sources: 'absent' });
    expect((await call(sim.url, EVENTS)).json).toEqual(world);
  });
});

describe('mark all read', () => {
  let own: SimHandle;
  beforeAll(async () => {
    own = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
  });
  afterAll(() => own.close());

  const unread = async () => {
    const d = (await call(own.url, DIGEST)).json;
    const s = (await call(own.url, SUBS)).json;
    return { clusters: d.clusters.map((c: { unread: number }) => c.unread) as number[], subs: s.map((x: { unread: number }) => x.unread) as number[] };
  };

  it.each<[string, NewsScene | null]>([
    ['the world', null],
    ['45 items per category', { itemsPerCategory: 45 }],
  ])('leaves every cluster and subscription of %s with unread 0', async (_name, scene) => {
    if (scene) own.control.setNews(scene);
    const before = await unread();
    expect(before.clusters.some((n) => n > 0)).toBe(true);
    expect(before.subs.some((n) => n > 0)).toBe(true);
    const r = await call(own.url, READ, { method: 'POST', body: { all: true } });
    expect(r.json).toMatchObject({ ok: true, marked: expect.any(Number) });
    expect(r.json.marked).toBeGreaterThan(0);
    const after = await unread();
    expect(after.clusters).toEqual(before.clusters.map(() => 0));
    expect(after.subs).toEqual(before.subs.map(() => 0));
  });
});
