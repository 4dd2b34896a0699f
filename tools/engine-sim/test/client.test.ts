/**
 * The interface's own operations table against the simulated engine over a real socket: every one
 * of the 61 operations, with the paths, query parameters, encodings and bodies the interface
 * builds, reaches a handler of the simulator and is answered with 2xx JSON (no failure recorded,
 * no fallback). Where a query parameter changes the answer, the answer shows the simulator read it
 * under the name the interface sends.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { ApiClient, OPERATION_NAMES } from '../../../client/core/api';
import { failures, refusals } from '../../../client/core/failures';
import { setBase, setToken } from '../../../client/core/server';
import { startSim, type SimHandle } from '../index.ts';
import { call } from './helpers.ts';

type Ctx = { uid: number; key: string; sectorCode: string; token: string };
type Step = [op: keyof ApiClient, run: (c: ApiClient, ctx: Ctx) => Promise<unknown>, check?: (answer: any, ctx: Ctx) => void];

const SC = 'SC 原油主连';
const AU = 'AU 沪金主连';

// In order: later steps use what earlier ones found (a new account, a position key, a sector code);
// the own capital reset (which restarts the book) comes after the position actions.
const STEPS: Step[] = [
  ['health', (c) => c.health(), (a) => expect(a.live).toBe(true)],
  ['me', (c) => c.me(), (a) => expect(a.username).toBe('boss')],
  ['accounts', (c) => c.accounts(), (a) => expect(a.users.length).toBeGreaterThan(0)],
  ['createAccount', (c) => c.createAccount({ username: 'trader2', password: 'secret-2', perms: { paper: 1, ai: 1, rules: 0, capital: 0 } }), (a, ctx) => {
    expect(a.ok).toBe(true);
    ctx.uid = a.user.uid;
  }],
  ['updateAccount', (c, ctx) => c.updateAccount(ctx.uid, { perms: { capital: 1 }, disabled: false }), (a) => expect(a.user.perms.capital).toBe(1)],
  ['setCapital', (c, ctx) => c.setCapital(ctx.uid, { capital: 500000 }), (a) => expect(a).toMatchObject({ ok: true, initial_cash: 500000 })],
  ['deleteAccount', (c, ctx) => c.deleteAccount(ctx.uid, 'trader2'), (a) => expect(a).toMatchObject({ ok: true, deleted: 'trader2' })],

  ['engine', (c) => c.engine(), (a) => expect(typeof a.alive).toBe('boolean')],
  ['chains', (c) => c.chains(), (a) => expect(a.live).toBe(true)],
  ['filters', (c) => c.filters(), (a) => expect(a.map((f: { id: string }) => f.id)).toContain('near-expiry')],
  ['screen', (c) => c.screen('focussed', true), (a) => expect([a.filter_id, a.basis]).toEqual(['focussed', 'monitored'])],
  ['screen', (c) => c.screen('near-expiry'), (a) => expect(a.filter_id).toBe('near-expiry')],
  ['session', (c) => c.session(), (a) => expect(a.scope).toBe('commodity')],
  ['morning', (c) => c.morning(), (a) => expect(Array.isArray(a.items)).toBe(true)],

  ['signals', (c) => c.signals({ limit: 3, rule_id: 'range-break-1m', since: 0 }), (a) => {
    expect(a.limit).toBe(3);
    expect(a.signals.length).toBeLessThanOrEqual(3);
    for (const s of a.signals) expect(s.rule_id).toBe('range-break-1m');
  }],
  ['signals', (c) => c.signals({ symbol: SC, offset: 2 }), (a) => {
    expect(a.offset).toBe(2);
    for (const s of a.signals) expect(s.symbol).toBe(SC);
  }],
  ['markSignalsRead', (c) => c.markSignalsRead(['no-such-key']), (a) => expect(a.ok).toBe(true)],
  ['markAllSignalsRead', (c) => c.markAllSignalsRead(), (a) => expect(a.ok).toBe(true)],

  ['books', (c) => c.books(), (a) => expect(a.books.map((b: { book: string }) => b.book)).toEqual(['option', 'crypto', 'us'])],
  ['setBookCapital', (c) => c.setBookCapital('crypto', 200000), (a) => expect(a.ok).toBe(true)],
  ['trade', (c) => c.trade('crypto'), (a) => expect(a.positions).toBeDefined()],
  ['trade', (c) => c.trade(), (a, ctx) => {
    ctx.key = a.positions.find((p: { locked: boolean }) => !p.locked).symbol;
    expect(ctx.key).toBeTruthy();
  }],
  ['setPositionLines', (c, ctx) => c.setPositionLines(ctx.key, { stop: null, targets: [{ price: 1, ratio: 0.5 }] }), (a) => expect(a.ok).toBe(true)],
  ['setPositionLock', (c, ctx) => c.setPositionLock(ctx.key, false), (a) => expect(a.ok).toBe(true)],
  ['addPosition', (c, ctx) => c.addPosition(ctx.key, 5_000_000), (a) => expect(a.ok).toBe(true)],
  ['closePosition', (c, ctx) => c.closePosition(ctx.key, { ratio: 1 / 3 }), (a) => expect(a.ok).toBe(true)],
  ['closePosition', (c, ctx) => c.closePosition(ctx.key), (a) => expect(a.ok).toBe(true)],
  ['closeAllPositions', (c) => c.closeAllPositions(), (a) => expect(typeof a.closed).toBe('number')],
  ['setMyCapital', (c) => c.setMyCapital({ capital: 3000000 }), (a) => expect(a.ok).toBe(true)],
  ['tradeLog', (c) => c.tradeLog({ days: 7, limit: 2 }), (a) => expect(a.rows.length).toBeLessThanOrEqual(2)],
  ['tradeLog', (c) => c.tradeLog({ result: 'fill', symbol: SC }), (a) => expect(a.ok).toBe(true)],
  ['paper', (c) => c.paper({ days: 30, symbol: SC, closed_only: true, book: 'option', limit: 5 }), (a) => expect(a.fills.length).toBeLessThanOrEqual(5)],
  ['paper', (c) => c.paper(), (a) => expect(typeof a.total_fills).toBe('number')],

  ['meta', (c) => c.meta(), (a) => expect(a.symbols.length).toBeGreaterThan(5)],
  ['bars', (c) => c.bars(SC, '5m', { limit: 40, ma: '5,20', vma: '20', ref_ma: '1h:wma20', macd: '12,26,9' }), (a) => {
    expect([a.symbol, a.timeframe, a.bars.length, a.quality.ok]).toEqual([SC, '5m', 40, true]);
    expect(a.ma.map((m: { label: string }) => m.label)).toEqual(['MA5', 'MA20']);
    expect(a.vma).toHaveLength(1);
    expect(a.ref_ma).toHaveLength(1);
    expect(a.macd.hist).toHaveLength(40);
  }],
  ['bars', (c) => c.bars(SC), (a) => expect([a.timeframe, a.bars.length]).toEqual(['1m', 1500])],
  ['intraday', (c) => c.intraday(SC), (a) => expect([a.symbol, a.points.length > 0]).toEqual([SC, true])],
  ['markers', (c) => c.markers(SC, '15m'), (a) => expect([a.symbol, a.timeframe]).toEqual([SC, '15m'])],
  ['watchlist', (c) => c.watchlist(), (a) => expect(a.slots).toBe(9)],
  ['pin', (c) => c.pin(AU), (a) => expect(a).toMatchObject({ ok: true, watched: true })],
  ['unpin', (c) => c.unpin(AU), (a) => expect(a).toMatchObject({ ok: true, removed: true })],
  ['vix', (c) => c.vix('CN.SHFE.au888', 20), (a) => expect(a.bars).toHaveLength(20)],

  ['digest', (c) => c.digest(), (a) => expect(a.clusters.length).toBeGreaterThan(0)],
  ['events', (c) => c.events(), (a) => expect(Array.isArray(a.events)).toBe(true)],
  ['subscriptions', (c) => c.subscriptions(), (a) => expect(a).toHaveLength(11)],
  ['toggleSubscription', (c) => c.toggleSubscription('channel:sina', false), (a) => expect(a.find((s: { id: string }) => s.id === 'channel:sina').enabled).toBe(false)],
  ['markAllNewsRead', (c) => c.markAllNewsRead(), (a) => expect(a.ok).toBe(true)],
  ['clusterItems', (c) => c.clusterItems('energy', 1, 2), (a) => expect([a.category, a.offset, a.limit, a.items.length <= 2]).toEqual(['energy', 1, 2, true])],

  ['resolveFinancials', (c) => c.resolveFinancials(['贵州茅台', '600036', '无此公司']), (a) => expect(a.items.map((i: { ok: boolean }) => i.ok)).toEqual([true, true, false])],
  ['financials', (c) => c.financials(['贵州茅台', '腾讯控股'], 4), (a) => expect([a.companies.length, a.periods.length]).toEqual([2, 4])],
  ['macro', (c) => c.macro(true), (a) => expect(a.assets.length).toBeGreaterThan(0)],
  ['macro', (c) => c.macro(), (a) => expect(a.assets.length).toBeGreaterThan(0)],
  ['macroBars', (c) => c.macroBars('XAU'), (a) => expect(a.ok).toBe(true)],
  ['sectors', (c) => c.sectors(), (a) => expect(a.sectors.length).toBeGreaterThan(0)],
  ['ashareSectors', (c) => c.ashareSectors(), (a) => expect(a.ok).toBe(true)],
  ['ashareSectors', (c) => c.ashareSectors('concept'), (a, ctx) => {
    ctx.sectorCode = a.sectors[0].code;
    expect(ctx.sectorCode).toBeTruthy();
  }],
  ['ashareKline', (c, ctx) => c.ashareKline(ctx.sectorCode, '101', 30), (a) => expect(a.bars).toHaveLength(30)],
  ['ashareStocks', (c, ctx) => c.ashareStocks(ctx.sectorCode, 3), (a) => expect(a.stocks.length).toBeLessThanOrEqual(3)],
  ['spreads', (c) => c.spreads(), (a) => expect(a.defs.length).toBeGreaterThan(0)],
  ['termSpreads', (c) => c.termSpreads(), (a) => expect(a.ok).toBe(true)],
  ['saveSpreadDefs', (c) => c.saveSpreadDefs([{ id: 'xau_wti', name: '金油比', a: 'XAU', b: 'WTI', kind: 'ratio', scale_a: 1, note: '' }]), (a) => expect(a.source).toBe('user')],
  ['resetSpreadDefs', (c) => c.resetSpreadDefs(), (a) => expect(a.defs.length).toBeGreaterThan(0)],

  ['prefs', (c) => c.prefs(), (a) => expect(a.prefs).toBeDefined()],
  ['savePrefs', (c) => c.savePrefs({ order_amount: 80000 }), (a) => expect(a.prefs.order_amount).toBe(80000)],
  ['storage', (c) => c.storage(), (a) => expect(typeof a.chat_sessions).toBe('number')],
  ['saveChatSession', (c) => c.saveChatSession({ id: 'web a/1', title: '原油怎么看', msg_count: 2, device: 'pc' }), (a) => expect(a.ok).toBe(true)],
  ['chatSessions', (c) => c.chatSessions(), (a) => expect(a.sessions.map((s: { id: string }) => s.id)).toContain('web a/1')],
  ['deleteChatSession', (c) => c.deleteChatSession('web a/1'), (a) => expect(a).toBe(true)],
  ['chatSessions', (c) => c.chatSessions(), (a) => expect(a.sessions.map((s: { id: string }) => s.id)).not.toContain('web a/1')],
  ['clearChatSessions', (c) => c.clearChatSessions(), (a) => expect(typeof a.deleted).toBe('number')],
  ['chatSessions', (c) => c.chatSessions(), (a) => expect(a.count).toBe(0)],

  ['changeMyPassword', (c) => c.changeMyPassword({ old_password: 'boss-pass', new_password: 'boss-pass-2' }), (a, ctx) => {
    expect(a.ok).toBe(true);
    ctx.token = a.token;
  }],
];

describe('the interface operations table against the simulated engine', () => {
  let sim: SimHandle;
  const ctx: Ctx = { uid: 0, key: '', sectorCode: '', token: '' };
  const client = new ApiClient();

  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, auth: true, users: [{ username: 'boss', password: 'boss-pass', admin: true }], signalEveryMs: 0, newsEveryMs: 0 });
    const r = await call(sim.url, '/api/login', { method: 'POST', body: { username: 'boss', password: 'boss-pass' } });
    ctx.token = r.json.token;
  });
  // Local storage is cleared after every test: the address and token are stored again before each.
  beforeEach(() => {
    setBase(sim.url);
    setToken(ctx.token);
    for (const e of failures.list()) failures.clear(e.path);
  });
  afterAll(async () => {
    for (const e of failures.list()) failures.clear(e.path);
    await sim.close();
  });

  it('steps through every operation', () => {
    expect(new Set(STEPS.map((s) => s[0]))).toEqual(new Set(OPERATION_NAMES));
  });

  for (const [op, run, check] of STEPS) {
    it(`${op} reaches its handler and is answered`, async () => {
      const answer = await run(client, ctx);
      expect(failures.list(), JSON.stringify(failures.list())).toEqual([]);
      expect(answer).not.toBeNull();
      check?.(answer, ctx);
    });
  }

  it('the new token from the password change is accepted', async () => {
    expect((await client.me()).username).toBe('boss');
    expect(failures.list()).toEqual([]);
  });
});

describe('a path value names itself, never the path around it', () => {
  let sim: SimHandle;
  const client = new ApiClient();
  /** Conversations that every case must leave in place (the engine stores "." and ".." like any id). */
  const KEEP = ['keep-1', 'keep 2', '.', '..'];

  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0 });
  });
  beforeEach(() => setBase(sim.url));
  afterAll(async () => {
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
    await sim.close();
  });

  const ids = async () => ((await client.chatSessions())?.sessions ?? []).map((x) => x.id).sort();

  // value, whether a request can name it (then it deletes exactly that conversation)
  it.each<[string, boolean]>([
    ['.', false],
    ['..', false],
    ['%2e', true],
    ['%2E%2e', true],
    ['.%2e', true],
    ['...', true],
    ['a/..', true],
    ['../..', true],
  ])('deleteChatSession(%j): a request can name it: %s; nothing else is deleted', async (value, namable) => {
    expect(await client.clearChatSessions()).toMatchObject({ ok: true });
    const own = namable ? [value] : [];
    for (const id of [...KEEP, ...own]) expect(await client.saveChatSession({ id, title: id })).toMatchObject({ ok: true });
    expect(await client.deleteChatSession(value)).toBe(namable);
    expect(await ids()).toEqual([...KEEP].sort());
    expect(failures.list()).toEqual([]);
  });
});
