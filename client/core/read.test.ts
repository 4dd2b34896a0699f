import { describe, expect, it } from 'vitest';
import {
  arr,
  bool,
  MAX_COOLDOWN_S,
  MAX_WATCH_SLOTS,
  cooldownLeft,
  field,
  num,
  obj,
  readAccountList,
  readBars,
  readBookList,
  readCalendar,
  readChains,
  readChainState,
  readChatSessions,
  readClusterPage,
  readDigest,
  readFilter,
  readHealth,
  readHeartbeat,
  readIntraday,
  readList,
  readMarkers,
  readMeta,
  readMorning,
  readNewsItem,
  readPaper,
  readPosition,
  readScreen,
  readSession,
  readSignal,
  readSignalPage,
  readSubscription,
  readTermSpreads,
  readTrade,
  readTradeLog,
  readUser,
  readWatchlist,
  str,
  watchSlots,
} from './read';
import { samples } from './samples';

const json = <T>(x: T): T => JSON.parse(JSON.stringify(x)) as T;
const LONG = '长'.repeat(200_000);

/* Good records that have no sample set: small but with every kind of field. */
const fixtures = {
  bars: {
    symbol: 'SC 原油主连',
    timeframe: '1m',
    total: 2,
    bars: [
      { open_ts: 1760500000, close_ts: 1760500060, open: 578, high: 579.5, low: 577.2, close: 579, volume: 312, trading_day: '2026-10-15' },
      { open_ts: 1760500060, close_ts: 1760500120, open: 579, high: 580, low: 578.8, close: 579.6, volume: 205, trading_day: '2026-10-15' },
    ],
    ma: [{ label: 'MA5', values: [null, 579.3] }],
    vma: [],
    ref_ma: [{ label: '1h MA20', values: [575.1, 575.2] }],
    macd: { label: 'MACD(12,26,9)', dif: [0.1, 0.2], dea: [0.05, null], hist: [0.1, 0.3] },
    quality: { ok: true, reason: '' },
  },
  markers: {
    symbol: 'SC 原油主连',
    timeframe: '1m',
    signals: 1,
    markers: [
      {
        bucket_ts: 1760500060,
        trigger_price: 578.4,
        direction: 'long',
        count: 1,
        dedup_key: 'SC:trend-pullback:20261015-0730',
        members: [{ dedup_key: 'SC:trend-pullback:20261015-0730', trigger_price: 578.4 }],
        box: { high: 580, low: 576, from_ts: 1760499000, to_ts: 1760500060 },
      },
    ],
    fills: [{ kind: 'entry', bucket_ts: 1760500120, price: 578.6, signal_key: 'SC:trend-pullback:20261015-0730' }],
    trades: [{ signal_key: 'SC:trend-pullback:20261015-0730', entry: { bucket_ts: 1760500120, price: 578.6 }, exit: null, pnl_pct: 0.2, open: true }],
    dropped: [{ why: 'x' }],
  },
  watchlist: {
    slots: 9,
    markets: [
      {
        key: 'CN',
        label: '国内',
        pinned_over_slots: 0,
        entries: [{ symbol: 'SC 原油主连', dedup_key: 'k', direction: 'long', known: true, watched: true, pinned: false, rule_id: 'r', fired_at: 1760500000 }],
      },
    ],
  },
  meta: {
    live: true,
    now_ts: 1760500000,
    symbols: [{ uid: 'CN.INE.sc2612', code: 'sc2612', name: '原油 2612', py: 'YY', exchange: 'INE', is_continuous: false, price_tick: 0.1 }],
    timeframes: ['1m', '15m'],
  },
  intraday: { symbol: 'SC 原油主连', trading_day: '2026-10-15', multiplier: 1000, points: [{ ts: 1760500000, price: 578, avg: 577.6 }] },
  tradeLog: {
    ok: true,
    since: 1760400000,
    total: 1,
    detail: '',
    rows: [
      {
        id: 7,
        ts: 1760500000,
        first_ts: 1760499000,
        count: 3,
        result: 'reject',
        result_label: '拒绝',
        tone: 'red',
        kind_label: '开仓',
        symbol: 'SC 原油主连',
        code: 'sc2612',
        source: 'signal',
        reason: 'premium_cap',
        reason_label: '权利金额度不足',
        detail: '…',
        metrics: { equity: 79612.8, premium_cap: 10000, premium_used: 9800, premium_room: 200, cash: 1, qty: 2, price: 578, ref_price: 577, notional: 1, risk: null, fee: 2, realized: 0 },
      },
    ],
    stats: {
      rejected_today: 1,
      filled_today: 0,
      signals_today: 3,
      keep_days: 7,
      log_total: 40,
      top_reason: { label: '权利金额度不足', count: 1, share: 1 },
      reasons: [{ reason: 'premium_cap', label: '权利金额度不足', count: 1 }],
    },
  },
  paper: {
    ...json(samples.paperEmpty),
    fills: [
      { id: 'f1', ts: 1760500000, kind: 'entry', instrument: 'futures', symbol: 'SC 原油主连', side: 'buy', qty: 2, price: 573, price_basis: 'last', fee: 4, realized: 0, rule_id: 'r', signal_key: 'k' },
    ],
    by_rule: [{ key: 'r', rule_id: 'r', thin: true, closed_trades: 1, win_rate: 1, avg_r: 0.8, r_kind: 'r', net_pnl: 120 }],
    summary: { unrealized_pnl: 10 },
    ledger: { suspicious: false, missing_closes: [{ symbol: 'x' }], short_positions: [], account_realized: 1, flow_realized: 1, diff: 0 },
  },
  user: { uid: null, username: 'local', role: 'member', is_admin: false, perms: { rules: 0, paper: 1, ai: 0, capital: 0 }, labels: {} },
  accounts: {
    users: [
      {
        uid: 3,
        username: 'lin',
        is_admin: false,
        disabled: false,
        created_at: 1760000000,
        last_login_at: null,
        perms: { ai: 1 },
        book: { equity: 1, initial_cash: 2, positions: 0, live: false },
        initial_cash_setting: 0,
      },
    ],
  },
  session: { state: 'open', label: '日盘', scope: 'commodity', note: '', trading_day: '2026-10-15', next_change_in_s: 1200, next_label: '收盘倒计时', night_opens_ts: 1760526000 },
  calendar: {
    events: [
      { at: 1760500000, at_cn: '10-15 20:30', title: '美国 CPI', kind: 'monthly', importance: 'high', passed: false, actual: { status: 'pending', text: '', source: '—' }, products: ['au'], note: '' },
    ],
  },
  chatSessions: { sessions: [{ id: 's1', title: '原油', updated_at: 1760500000, msg_count: 4, device: 'pc' }], count: 1 },
  clusterPage: { category: 'energy', total: 3, offset: 0, limit: 40, items: [json(samples.digest.clusters![0].items![0])] },
};

/** Every reader with one good record. */
const goodCases: [string, (x: unknown) => unknown, unknown][] = [
  ['health', readHealth, samples.health],
  ['heartbeat', readHeartbeat, samples.engine],
  ['chains', readChains, { live: true, chains: samples.chains }],
  ['filter', readFilter, samples.filters[1]],
  ['screen', readScreen, { filter_id: 'focussed', rows: samples.screenRows.focussed, basis: 'monitored', products: samples.screenRows['near-expiry'] }],
  ['signal page', readSignalPage, { total: 3, offset: 0, limit: 50, has_older: false, unread: 2, signals: samples.signals, first_at: null, last_at: null }],
  ['trade', readTrade, samples.trade],
  ['books', readBookList, samples.books],
  ['paper', readPaper, fixtures.paper],
  ['trade log', readTradeLog, fixtures.tradeLog],
  ['meta', readMeta, fixtures.meta],
  ['bars', readBars, fixtures.bars],
  ['intraday', readIntraday, fixtures.intraday],
  ['markers', readMarkers, fixtures.markers],
  ['watchlist', readWatchlist, fixtures.watchlist],
  ['digest', readDigest, samples.digest],
  ['cluster page', readClusterPage, fixtures.clusterPage],
  ['subscription', readSubscription, samples.subscriptions[0]],
  ['calendar', readCalendar, fixtures.calendar],
  ['morning', readMorning, samples.morning],
  ['session', readSession, fixtures.session],
  ['user', readUser, fixtures.user],
  ['accounts', readAccountList, fixtures.accounts],
  ['chat sessions', readChatSessions, fixtures.chatSessions],
  ['term spreads', readTermSpreads, samples.termSpreads],
];

/** Fields whose content the readers pass through untyped (no view reads inside them). */
const OPAQUE: Record<string, string[]> = {
  paper: ['by_instrument', 'trades'],
  markers: ['dropped'],
  'term spreads': ['alerts'],
  user: ['labels'],
};

/** Values an engine (or a broken proxy in front of it) might send anywhere. */
const hostile: [string, unknown][] = [
  ['null', null],
  ['undefined', undefined],
  ['zero', 0],
  ['NaN', NaN],
  ['Infinity', -Infinity],
  ['numeric text', '12.5'],
  ['long text', LONG],
  ['true', true],
  ['empty list', []],
  ['nested lists', [[[[[]]]]]],
  ['list of junk', [null, 1, 'x', {}, [{}]]],
  ['empty object', {}],
  ['object of junk', { a: [1], b: { c: null } }],
];

describe('primitives', () => {
  it.each([
    ['finite number', 1.5, 1.5, null, null],
    ['zero', 0, 0, null, null],
    ['NaN', NaN, null, null, null],
    ['Infinity', Infinity, null, null, null],
    ['numeric text', '12', null, '12', null],
    ['empty text', '', null, '', null],
    ['false', false, null, null, false],
    ['null', null, null, null, null],
    ['undefined', undefined, null, null, null],
    ['object', { valueOf: () => 3 }, null, null, null],
    ['list', [1], null, null, null],
  ])('%s', (_name, x, n, s, b) => {
    expect(num(x)).toBe(n);
    expect(str(x)).toBe(s);
    expect(bool(x)).toBe(b);
  });

  it('arr and obj accept only their own kind', () => {
    expect(arr([1, 2])).toEqual([1, 2]);
    for (const x of [null, undefined, 'ab', 3, {}, { length: 2 }]) expect(arr(x)).toEqual([]);
    expect(obj({ a: 1 })).toEqual({ a: 1 });
    expect(obj(Object.create(null))).not.toBeNull();
    for (const x of [null, undefined, 'ab', 3, [], new Date(0), new Map()]) expect(obj(x)).toBeNull();
  });

  it('field reads own fields only', () => {
    expect(field({ a: 1 }, 'a')).toBe(1);
    expect(field({}, 'constructor')).toBeUndefined();
    expect(field({}, 'toString')).toBeUndefined();
    expect(field([1], '0')).toBeUndefined();
    expect(field(null, 'a')).toBeUndefined();
  });
});

describe('record readers', () => {
  it.each(goodCases)('%s: a good record survives intact', (_name, read, good) => {
    expect(read(json(good))).toEqual(json(good));
  });

  it.each(goodCases)('%s: never throws and answers null for non-objects', (_name, read) => {
    for (const [, h] of hostile) {
      const out = read(h);
      if (obj(h) === null) expect(out).toBeNull();
      else expect(obj(out)).not.toBeNull();
    }
    expect(read({})).toEqual({});
  });

  it.each(goodCases)('%s: exotic objects (throwing getters, proxies) give null, not an exception', (_name, read) => {
    const getter = Object.defineProperty({}, 'symbol', { enumerable: true, get: () => { throw new Error('boom'); } });
    const proxy = new Proxy({}, { getPrototypeOf: () => { throw new Error('boom'); } });
    for (const x of [getter, proxy]) expect(() => read(x)).not.toThrow();
  });

  /*
   * Replace one field anywhere in a good record by each hostile value: the reader must not throw,
   * every other field must come through unchanged, and the replaced field must be absent, null,
   * or of the original's kind.
   */
  it.each(goodCases)('%s: one bad field spoils only itself', (name, read, good) => {
    // Lists cut to two elements keep every field kind while keeping the run short.
    const base = trimLists(json(good), 2);
    let checked = 0;
    for (const path of fieldPaths(base)) {
      // Inside fields passed through as they come there is no kind to keep.
      if (OPAQUE[name]?.includes(String(path[0]))) continue;
      const original = getPath(base, path);
      for (const [label, h] of hostile) {
        const input = json(base);
        setPath(input, path, h);
        const out = read(input);
        const got = getPath(out, path);
        const ok = got === undefined || got === null || original === null || kindOf(got) === kindOf(original) || isIdSwap(path, got);
        if (!ok) throw new Error(`${path.join('.')} ← ${label}: got ${JSON.stringify(got)?.slice(0, 80)}`);
        if (typeof got === 'number') expect(Number.isFinite(got)).toBe(true);
        const rest = json(out);
        const want = json(base);
        delPath(rest, path);
        delPath(want, path);
        expect(rest).toEqual(want);
        checked++;
      }
    }
    expect(checked).toBeGreaterThan(0);
  });
});

describe('normalisation', () => {
  it('drops unreadable list elements and wrongly typed fields, ignores extras', () => {
    const good = json(samples.trade.positions![0]);
    const snap = readTrade({
      equity: '79612.8',
      cash: NaN,
      unrealized_pnl: null,
      extra: { deep: [[[]]] },
      positions: [good, null, 'SC', 5, [good], { ...good, qty: '2', stop: 'none', targets: 'x', mystery: 1 }],
    });
    expect(snap).not.toBeNull();
    expect(snap!.equity).toBeUndefined();
    expect(snap!.cash).toBeUndefined();
    expect(snap!.unrealized_pnl).toBeNull();
    expect('extra' in snap!).toBe(false);
    expect(snap!.positions).toHaveLength(2);
    const bad = snap!.positions![1];
    expect(bad.symbol).toBe('SC 原油主连');
    expect(bad.qty).toBeUndefined();
    expect(bad.stop).toBeUndefined();
    expect(bad.targets).toBeUndefined();
    expect('mystery' in bad).toBe(false);
  });

  it('keeps meaningful nulls: no quote, step under evaluation, no cooldown', () => {
    expect(readPosition({ symbol: 'FU 燃料油主连', last_price: null })).toEqual({ symbol: 'FU 燃料油主连', last_price: null });
    const chain = readChainState({ steps: [{ role: 'confirm', satisfied: null, last_ts: null }], cooldown_until: null });
    expect(chain!.steps![0]).toEqual({ role: 'confirm', satisfied: null, last_ts: null });
    expect(chain!.cooldown_until).toBeNull();
  });

  it('indicator values stay aligned with the bars', () => {
    const out = readBars({ bars: [{ close: 1 }, 'junk', { close: 2 }], ma: [{ label: 'MA5', values: [1, 'x', NaN, null, 5] }], macd: 7 });
    expect(out!.bars).toEqual([{ close: 1 }, {}, { close: 2 }]);
    expect(out!.ma![0].values).toEqual([1, null, null, null, 5]);
    expect(out!.macd).toBeUndefined();
  });

  it('signal context keeps numbers and nulls only, with no prototype tricks', () => {
    const raw = JSON.parse('{"context": {"ema20": 574.2, "rsi14": null, "atr14": "6.4", "x": [1], "__proto__": {"polluted": 1}}}');
    const sig = readSignal(raw)!;
    expect(sig.context).toEqual({ ema20: 574.2, rsi14: null });
    expect(Object.getPrototypeOf(sig.context)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('long texts come through whole', () => {
    expect(readNewsItem({ title: LONG })!.title).toHaveLength(LONG.length);
  });

  it('a subscription kind outside its two values is dropped', () => {
    expect(readSubscription({ id: 'category:energy', kind: 'topic' })).toEqual({ id: 'category:energy' });
  });

  it('a health record without feeds or symbols reads with them absent', () => {
    const h = readHealth({ live: true, healthy: true, feeds: 'none' })!;
    expect(arr(h.feeds)).toEqual([]);
    expect(arr(h.symbols)).toEqual([]);
  });

  it('readList drops elements that are not records', () => {
    expect(readList([samples.filters[0], 1, null, 'f'], readFilter)).toEqual([json(samples.filters[0])]);
    expect(readList('not a list', readFilter)).toEqual([]);
  });
});

describe('derived values', () => {
  it.each([
    ['absent', {}, 0],
    ['null', { cooldown_until: null }, 0],
    ['past', { cooldown_until: 900 }, 0],
    ['future, floored', { cooldown_until: 1240.9 }, 240],
    ['text', { cooldown_until: '1240' }, 0],
    ['half a second left', { cooldown_until: 1000.5 }, 0],
    ['negative', { cooldown_until: -1e9 }, 0],
    ['NaN', { cooldown_until: NaN }, 0],
    ['a week exactly', { cooldown_until: 1000 + MAX_COOLDOWN_S }, MAX_COOLDOWN_S],
    ['more than a week', { cooldown_until: 1000 + MAX_COOLDOWN_S + 1 }, MAX_COOLDOWN_S],
    ['1e308', { cooldown_until: 1e308 }, MAX_COOLDOWN_S],
    ['-1e308', { cooldown_until: -1e308 }, 0],
    ['not a chain', 'chain', 0],
  ])('cooldown left: %s', (_name, chain, want) => {
    expect(cooldownLeft(chain as never, 1000)).toBe(want);
  });

  it.each([
    [undefined, 9],
    [{}, 9],
    [{ slots: null }, 9],
    [{ slots: 0 }, 9],
    [{ slots: '12' }, 9],
    [{ slots: 12 }, 12],
    [{ slots: 1 }, 1],
    [{ slots: 0.5 }, 9],
    [{ slots: 9.7 }, 9],
    [{ slots: -3 }, 9],
    [{ slots: NaN }, 9],
    [{ slots: MAX_WATCH_SLOTS }, MAX_WATCH_SLOTS],
    [{ slots: MAX_WATCH_SLOTS + 1 }, MAX_WATCH_SLOTS],
    [{ slots: 1e308 }, MAX_WATCH_SLOTS],
  ])('watch slots of %j = %d', (w, want) => {
    expect(watchSlots(w as never)).toBe(want);
  });
});

/* ------------------------------------------------------------------ path helpers */

type Path = (string | number)[];

/** Paths to every field of every object inside x (list elements themselves are not fields). */
function fieldPaths(x: unknown, prefix: Path = []): Path[] {
  const out: Path[] = [];
  if (Array.isArray(x)) x.forEach((v, i) => out.push(...fieldPaths(v, [...prefix, i])));
  else if (x !== null && typeof x === 'object') {
    for (const [k, v] of Object.entries(x)) {
      out.push([...prefix, k]);
      out.push(...fieldPaths(v, [...prefix, k]));
    }
  }
  return out;
}

function getPath(x: unknown, path: Path): unknown {
  let cur: unknown = x;
  for (const k of path) {
    if (cur === null || typeof cur !== 'object') return undefined;
    cur = (cur as Record<string | number, unknown>)[k];
  }
  return cur;
}

function setPath(x: unknown, path: Path, v: unknown): void {
  const parent = getPath(x, path.slice(0, -1)) as Record<string | number, unknown>;
  parent[path[path.length - 1]] = v;
}

function delPath(x: unknown, path: Path): void {
  const parent = getPath(x, path.slice(0, -1));
  if (parent !== null && typeof parent === 'object') delete (parent as Record<string | number, unknown>)[path[path.length - 1]];
}

/** Record ids and user ids may be text or numbers. */
function isIdSwap(path: Path, got: unknown): boolean {
  const key = path[path.length - 1];
  return (key === 'id' || key === 'uid') && (typeof got === 'string' || typeof got === 'number');
}

function trimLists<T>(x: T, n: number): T {
  if (Array.isArray(x)) return x.slice(0, n).map((v) => trimLists(v, n)) as T;
  if (x !== null && typeof x === 'object') {
    return Object.fromEntries(Object.entries(x).map(([k, v]) => [k, trimLists(v, n)])) as T;
  }
  return x;
}

function kindOf(x: unknown): string {
  if (Array.isArray(x)) return 'list';
  return x === null ? 'null' : typeof x;
}
