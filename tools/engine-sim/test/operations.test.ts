// @vitest-environment node
/** Every operation of the interface's table answers 2xx JSON of the shape the interface parses. */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startSim, type SimHandle } from '../index.ts';
import { call } from './helpers.ts';

type Kind = 'string' | 'number' | 'boolean' | 'array' | 'object' | 'null' | 'absent';
type Shape = Record<string, Kind | Kind[]>;

function kindOf(v: unknown): Kind {
  if (v === undefined) return 'absent';
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  return typeof v as Kind;
}

function expectShape(value: unknown, shape: Shape, where: string) {
  expect(kindOf(value), where).toBe('object');
  for (const [key, want] of Object.entries(shape)) {
    const allowed = Array.isArray(want) ? want : [want];
    const got = kindOf((value as Record<string, unknown>)[key]);
    expect(allowed, `${where}: field ${key} is ${got}`).toContain(got);
  }
}

const SIGNAL: Shape = { dedup_key: 'string', rule_id: 'string', symbol: 'string', direction: 'string', timeframe: 'string', fired_at: 'number', trigger_price: 'number', trading_day: 'string', read: 'boolean', priority: 'string', context: 'object' };
const POSITION: Shape = { symbol: 'string', code: 'string', name: 'string', direction: 'string', qty: 'number', avg_price: 'number', last_price: ['number', 'null'], unrealized_pnl: ['number', 'null'], stop: ['number', 'null'], targets: 'array', locked: 'boolean' };
const TRADE: Shape = { live: 'boolean', instrument: 'string', cash: 'number', equity: 'number', unrealized_pnl: 'number', realized_pnl_today: 'number', realized_pnl_total: 'number', line_guard: 'object', positions: 'array', today: 'object' };
const BAR: Shape = { open_ts: 'number', close_ts: 'number', open: 'number', high: 'number', low: 'number', close: 'number', volume: 'number', trading_day: 'string' };
const NEWS: Shape = { id: 'string', title: 'string', source: 'string', channel: 'string', category: 'string', published_at: 'number', symbols: 'array' };
const WRITE: Shape = { ok: 'boolean' };

type Ctx = { key: string; lockedKey: string; uid: number; symbol: string; sectorCode: string };
type Case = {
  op: string;
  method?: string;
  path: (c: Ctx) => string;
  body?: (c: Ctx) => unknown;
  check: (json: any, c: Ctx) => void;
};

const CASES: Case[] = [
  { op: 'health', path: () => '/api/health', check: (j) => {
    expectShape(j, { live: 'boolean', healthy: 'boolean', now_ts: 'number', started_at: 'number', feeds: 'array', symbols: 'array', auth: 'object' }, 'health');
    expectShape(j.symbols[0], { symbol: 'string', lag_s: 'number', in_session: 'boolean', gaps: 'array' }, 'health.symbols');
  } },
  { op: 'me', path: () => '/api/me', check: (j) => expectShape(j, { uid: 'number', username: 'string', role: 'string', is_admin: 'boolean', perms: 'object', labels: 'object' }, 'me') },
  { op: 'accounts', path: () => '/api/admin/users', check: (j) => expectShape(j.users[0], { uid: 'number', username: 'string', is_admin: 'boolean', disabled: 'boolean', created_at: 'number', perms: 'object' }, 'accounts') },
  { op: 'createAccount', method: 'POST', path: () => '/api/admin/users', body: () => ({ username: 'trader2', password: 'secret-2', perms: { paper: 1, ai: 1, rules: 0, capital: 0 } }), check: (j, c) => {
    expectShape(j, WRITE, 'createAccount');
    c.uid = j.user.uid;
  } },
  { op: 'updateAccount', method: 'PUT', path: (c) => `/api/admin/users/${c.uid}`, body: () => ({ perms: { capital: 1 }, disabled: false }), check: (j) => {
    expect(j.ok).toBe(true);
    expect(j.user.perms.capital).toBe(1);
  } },
  { op: 'setCapital', method: 'POST', path: (c) => `/api/admin/users/${c.uid}/capital`, body: () => ({ capital: 500000, confirm: true }), check: (j) => expectShape(j, WRITE, 'setCapital') },
  { op: 'deleteAccount', method: 'DELETE', path: (c) => `/api/admin/users/${c.uid}`, body: () => ({ confirm: 'trader2' }), check: (j) => expect(j.ok).toBe(true) },
  { op: 'engine', path: () => '/api/vuruzavav/engine', check: (j) => expectShape(j, { alive: 'boolean', last_beat: 'number', enabled_rules: 'number', silent_rules: 'array' }, 'engine') },
  { op: 'chains', path: () => '/api/chains', check: (j) => {
    expect(j.live).toBe(true);
    expectShape(j.chains[0], { symbol: 'string', rule_id: 'string', phase: 'string', stage: 'number', chain_len: 'number', cooldown_s: 'number', steps: 'array' }, 'chain');
    expect(['idle', 'progressing', 'armed', 'fired', 'cooldown', 'expired']).toContain(j.chains[0].phase);
  } },
  { op: 'filters', path: () => '/api/vuruzavav/filters', check: (j) => expect(j.map((f: any) => f.id)).toEqual(['focussed', 'momentum', 'spread', 'near-expiry']) },
  { op: 'screen', path: () => '/api/vuruzavav/screen?filter=focussed&full=1', check: (j) => {
    expect(j.filter_id).toBe('focussed');
    expect(j.basis).toBe('monitored');
    expectShape(j.rows[0], { symbol: 'string', name: 'string', metric: 'string', metric_pct: 'number', reason: 'string', kind: 'string' }, 'screen row');
  } },
  { op: 'session', path: () => '/api/vuruzavav/session?scope=commodity', check: (j) => expectShape(j, { state: 'string', label: 'string', scope: 'string', trading_day: 'string', next_change_in_s: 'number' }, 'session') },
  { op: 'morning', path: () => '/api/vuruzavav/digest', check: (j) => {
    expectShape(j, { greeting: 'string', generated_at: 'number', items: 'array' }, 'morning');
    expectShape(j.items[0], { domain: 'string', title: 'string', urgent: 'boolean' }, 'morning item');
  } },
  { op: 'signals', path: () => '/api/signals?limit=5&rule_id=range-break-1m', check: (j) => {
    expectShape(j, { total: 'number', offset: 'number', limit: 'number', has_older: 'boolean', unread: 'number', signals: 'array' }, 'signals');
    for (const s of j.signals) {
      expectShape(s, SIGNAL, 'signal');
      expect(s.rule_id).toBe('range-break-1m');
    }
  } },
  { op: 'markSignalsRead', method: 'POST', path: () => '/api/vuruzavav/signals/read', body: () => ({ keys: ['no-such-key'] }), check: (j) => expectShape(j, WRITE, 'markSignalsRead') },
  { op: 'markAllSignalsRead', method: 'POST', path: () => '/api/vuruzavav/signals/read', body: () => ({ all: true }), check: (j) => expect(j.ok).toBe(true) },
  { op: 'books', path: () => '/api/vuruzavav/books', check: (j) => {
    expect(j.ok).toBe(true);
    expect(j.books.map((b: any) => b.book)).toEqual(['option', 'crypto', 'us']);
    expectShape(j.books[0], { book: 'string', label: 'string', live: 'boolean', instrument: 'string', initial_cash: 'number', equity: 'number', return_pct: 'number', positions: 'number', trading_day: 'string' }, 'book');
  } },
  { op: 'setBookCapital', method: 'PUT', path: () => '/api/vuruzavav/books/crypto/capital', body: () => ({ initial_cash: 200000 }), check: (j) => expect(j.ok).toBe(true) },
  { op: 'trade', path: () => '/api/vuruzavav/trade', check: (j, c) => {
    expectShape(j, TRADE, 'trade');
    for (const p of j.positions) expectShape(p, POSITION, 'position');
    c.key = j.positions.find((p: any) => !p.locked).symbol;
    c.lockedKey = j.positions.find((p: any) => p.locked)?.symbol ?? '';
  } },
  { op: 'setPositionLines', method: 'PUT', path: (c) => `/api/vuruzavav/trade/positions/${encodeURIComponent(c.key)}/lines`, body: () => ({ stop: null, targets: [{ price: 1, ratio: 0.5 }] }), check: (j) => expectShape(j, WRITE, 'setPositionLines') },
  { op: 'setPositionLock', method: 'POST', path: (c) => `/api/vuruzavav/trade/positions/${encodeURIComponent(c.key)}/lock`, body: () => ({ locked: false }), check: (j) => {
    expect(j.ok).toBe(true);
    expectShape(j.trade, TRADE, 'lock.trade');
  } },
  { op: 'addPosition', method: 'POST', path: (c) => `/api/vuruzavav/trade/positions/${encodeURIComponent(c.key)}/add`, body: () => ({ amount: 5_000_000 }), check: (j) => {
    expect(j.ok).toBe(true);
    expectShape(j.fill, { qty: 'number', price: 'number', fee: 'number' }, 'add.fill');
  } },
  { op: 'closePosition', method: 'POST', path: (c) => `/api/vuruzavav/trade/positions/${encodeURIComponent(c.key)}/close`, body: () => ({ ratio: 1 / 3 }), check: (j) => expect(j.ok).toBe(true) },
  { op: 'closeAllPositions', method: 'POST', path: () => '/api/vuruzavav/trade/positions/close-all', body: () => ({}), check: (j) => expectShape(j, { ok: 'boolean', closed: 'number', skipped: 'array', results: 'array', trade: 'object' }, 'closeAll') },
  { op: 'tradeLog', path: () => '/api/vuruzavav/trade-log?days=7&limit=300', check: (j) => {
    expectShape(j, { ok: 'boolean', since: 'number', total: 'number', rows: 'array', stats: 'object' }, 'tradeLog');
    expectShape(j.rows[0], { id: 'number', ts: 'number', count: 'number', result: 'string', result_label: 'string', tone: 'string', symbol: 'string', reason: 'string', reason_label: 'string', metrics: 'object' }, 'tradeLog row');
  } },
  { op: 'paper', path: () => '/api/trade?days=30&book=option&limit=1000', check: (j) => {
    expectShape(j, { live: 'boolean', fills: 'array', total_fills: 'number', trades: 'array', stats: 'object', by_rule: 'array', by_symbol: 'array', equity_curve: 'array', equity_daily: 'array', initial_cash: 'number', ledger: 'object' }, 'paper');
    expectShape(j.fills[0], { id: 'number', ts: 'number', kind: 'string', side: 'string', qty: 'number', price: 'number', fee: 'number', realized: 'number', signal_key: 'string' }, 'fill');
    expectShape(j.stats, { closed_trades: 'number', trading_days: 'number', net_pnl: 'number', gross_pnl: 'number', total_fees: 'number', sharpe_note: 'string', drawdown_basis: 'string', exit_mix: 'object', win_rate: ['number', 'null'] }, 'stats');
  } },
  { op: 'meta', path: () => '/api/meta', check: (j, c) => {
    expectShape(j, { live: 'boolean', now_ts: 'number', symbols: 'array', timeframes: 'array' }, 'meta');
    expectShape(j.symbols[0], { uid: 'string', code: 'string', name: 'string', py: 'string', exchange: 'string', is_continuous: 'boolean', price_tick: 'number' }, 'meta symbol');
    const exchanges = new Set(j.symbols.map((s: any) => s.exchange));
    for (const x of ['SHFE', 'INE', 'DCE', 'CZCE', 'CFFEX', 'GFEX']) expect(exchanges.has(x), x).toBe(true);
    c.symbol = 'SC 原油主连';
  } },
  { op: 'bars', path: (c) => `/api/bars?symbol=${encodeURIComponent(c.symbol).replace(/%20/g, '+')}&timeframe=5m&limit=300&ma=5%2C20%2C60&vma=20&ref_ma=1h%3Awma20%2C1d%3Awma20&macd=12%2C26%2C9`, check: (j) => {
    expect(j.symbol).toBe('SC 原油主连');
    expect(j.bars).toHaveLength(300);
    expectShape(j.bars[0], BAR, 'bar');
    expect(j.ma.map((m: any) => m.label)).toEqual(['MA5', 'MA20', 'MA60']);
    for (const line of [...j.ma, ...j.vma, ...j.ref_ma]) expect(line.values).toHaveLength(300);
    expect(j.ref_ma.map((m: any) => m.label.split(' ')[0])).toEqual(['1h', '1d']);
    expect(j.macd.hist).toHaveLength(300);
    for (const b of j.bars) expect(b.low <= Math.min(b.open, b.close) && b.high >= Math.max(b.open, b.close)).toBe(true);
  } },
  { op: 'intraday', path: () => '/api/intraday?symbol=TA%20PTA%E4%B8%BB%E8%BF%9E', check: (j) => {
    expectShape(j, { symbol: 'string', trading_day: 'string', multiplier: 'number', points: 'array' }, 'intraday');
    expectShape(j.points[0], { ts: 'number', price: 'number', avg: 'number' }, 'point');
  } },
  { op: 'markers', path: () => '/api/markers?symbol=CN.INE.sc888&timeframe=1m', check: (j) => expectShape(j, { symbol: 'string', timeframe: 'string', signals: 'number', markers: 'array', fills: 'array', trades: 'array', dropped: 'array' }, 'markers') },
  { op: 'watchlist', path: () => '/api/watchlist', check: (j) => {
    expect(j.slots).toBe(9);
    expect(j.markets.map((m: any) => m.key)).toEqual(['CN', 'CRYPTO', 'US']);
  } },
  { op: 'pin', method: 'POST', path: () => '/api/watchlist/pin', body: () => ({ symbol: 'AU 沪金主连' }), check: (j) => expect(j).toMatchObject({ ok: true, watched: true }) },
  { op: 'unpin', method: 'DELETE', path: () => '/api/watchlist/pin?symbol=AU%20%E6%B2%AA%E9%87%91%E4%B8%BB%E8%BF%9E', check: (j) => expect(j).toMatchObject({ ok: true, removed: true }) },
  { op: 'vix', path: () => '/api/vuruzavav/vix?uid=CN.SHFE.au888&limit=130', check: (j) => {
    expect(j.ok).toBe(true);
    expect(j.bars).toHaveLength(130);
    expect(typeof j.bars[0].close).toBe('number');
  } },
  { op: 'digest', path: () => '/api/vuruzavav/news/digest', check: (j) => {
    expectShape(j, { clusters: 'array', hotspots: 'array', keyword_hits: 'array', read_later: 'array', sources: 'array', generated_at: 'number' }, 'digest');
    expectShape(j.clusters[0], { category: 'string', label: 'string', relevance: 'string', unread: 'number', items: 'array', total: 'number' }, 'cluster');
    expectShape(j.clusters[0].items[0], NEWS, 'news item');
    expectShape(j.sources[0], { source: 'string', label: 'string', ok: 'boolean', fail_streak: 'number' }, 'source');
  } },
  { op: 'events', path: () => '/api/vuruzavav/news/events', check: (j) => expectShape(j.events[0], { at: 'number', at_cn: 'string', title: 'string', kind: 'string', passed: 'boolean', actual: 'object', products: 'array' }, 'event') },
  { op: 'subscriptions', path: () => '/api/vuruzavav/news/subscriptions', check: (j) => {
    expect(j).toHaveLength(11);
    expectShape(j[0], { id: 'string', label: 'string', kind: 'string', enabled: 'boolean' }, 'subscription');
  } },
  { op: 'toggleSubscription', method: 'POST', path: () => '/api/vuruzavav/news/subscriptions/toggle', body: () => ({ id: 'channel:sina', enabled: false }), check: (j) => {
    expect(Array.isArray(j)).toBe(true);
    expect(j.find((s: any) => s.id === 'channel:sina').enabled).toBe(false);
  } },
  { op: 'markAllNewsRead', method: 'POST', path: () => '/api/vuruzavav/news/read', body: () => ({ all: true }), check: (j) => expect(j.ok).toBe(true) },
  { op: 'clusterItems', path: () => '/api/vuruzavav/news/cluster?category=energy&offset=0&limit=40', check: (j) => expectShape(j, { category: 'string', total: 'number', offset: 'number', limit: 'number', items: 'array' }, 'cluster page') },
  { op: 'resolveFinancials', path: () => `/api/vuruzavav/financials/resolve?terms=${encodeURIComponent('贵州茅台,600036,无此公司')}`, check: (j) => {
    expect(j.items.map((i: any) => i.ok)).toEqual([true, true, false]);
    expectShape(j.items[0], { query: 'string', ok: 'boolean', name: 'string', code: 'string', market: 'string' }, 'resolve item');
  } },
  { op: 'financials', path: () => `/api/vuruzavav/financials?codes=${encodeURIComponent('贵州茅台,腾讯控股')}&periods=8`, check: (j) => {
    expectShape(j, { companies: 'array', periods: 'array', report_dates: 'array', metrics: 'array', basis: 'string', as_of: 'string' }, 'financials');
    expect(j.periods).toHaveLength(8);
    expect(j.comparable_latest).toBe(j.periods[1]);
  } },
  { op: 'macro', path: () => '/api/vuruzavav/macro?force=true', check: (j) => {
    expectShape(j, { assets: 'array', missing: 'array', asof: 'string', counts: 'object' }, 'macro');
    expectShape(j.assets[0], { key: 'string', name: 'string', group: 'string', last: 'number', chg1: 'number', chg20: 'number', spark: 'array', bars: 'array', ma5: 'array' }, 'asset');
  } },
  { op: 'macroBars', path: () => '/api/vuruzavav/macro/bars?key=XAU', check: (j) => {
    expect(j.ok).toBe(true);
    expectShape(j.bars[0], { d: 'string', o: 'number', h: 'number', l: 'number', c: 'number' }, 'macro bar');
  } },
  { op: 'sectors', path: () => '/api/vuruzavav/sectors', check: (j) => expectShape(j.sectors[0], { id: 'string', name: 'string', members: 'array', winners: 'number', chg20: 'number', agg: 'array', dates: 'array' }, 'sector') },
  { op: 'ashareSectors', path: () => '/api/vuruzavav/ashare/sectors?kind=concept', check: (j, c) => {
    expect(j.ok).toBe(true);
    expectShape(j.sectors[0], { code: 'string', name: 'string', price: 'number', chg: 'number', main_in: 'number', up: 'number', down: 'number', ts: 'number' }, 'ashare sector');
    c.sectorCode = j.sectors[0].code;
  } },
  { op: 'ashareKline', path: (c) => `/api/vuruzavav/ashare/kline?code=${c.sectorCode}&klt=101&limit=250`, check: (j) => {
    expect(j.ok).toBe(true);
    expect(j.bars).toHaveLength(250);
    expectShape(j, { name: 'string', source: 'string', as_of: 'number', stale: 'boolean' }, 'kline');
  } },
  { op: 'ashareStocks', path: (c) => `/api/vuruzavav/ashare/stocks?code=${c.sectorCode}&limit=100`, check: (j) => expectShape(j.stocks[0], { code: 'string', name: 'string', price: 'number', chg: 'number', main_in: 'number' }, 'stock') },
  { op: 'spreads', path: () => '/api/vuruzavav/spreads', check: (j) => {
    expect(j.source).toBe('builtin');
    expect(j.defs).toHaveLength(9);
    expectShape(j.pairs[0].stats, { cur: 'number', chg1: 'number', chg20: 'number', days: 'number', mean: 'number', sd: 'number', pct: 'number' }, 'spread stats');
  } },
  { op: 'termSpreads', path: () => '/api/vuruzavav/term-spreads', check: (j) => {
    expect(j.ok).toBe(true);
    expectShape(j.pairs[0], { product: 'string', name: 'string', near: 'string', far: 'string', spread: 'number', level: 'string', series: 'array' }, 'term pair');
    expect(j.pairs[0].series).toHaveLength(60);
  } },
  { op: 'saveSpreadDefs', method: 'PUT', path: () => '/api/vuruzavav/spreads/defs', body: () => ({ spreads: [{ id: 'xau_wti', name: '金油比', a: 'XAU', b: 'WTI', kind: 'ratio', scale_a: 1, note: '' }] }), check: (j) => {
    expect(j.source).toBe('user');
    expect(j.pairs.map((p: any) => p.id)).toEqual(['xau_wti']);
  } },
  { op: 'resetSpreadDefs', method: 'DELETE', path: () => '/api/vuruzavav/spreads/defs', check: (j) => expect(j.defs).toHaveLength(9) },
  { op: 'prefs', path: () => '/api/vuruzavav/prefs', check: (j) => {
    expect(j.stored).toBe(false);
    expect(j.prefs).toMatchObject({ alert_scope: 'all', badge_mode: 'unread', order_amount: null });
    expectShape(j.trading, { enabled: 'boolean', config_amount: 'number', order_amount: 'number', source: 'string', min_fill_ratio: 'number' }, 'trading');
  } },
  { op: 'savePrefs', method: 'PUT', path: () => '/api/vuruzavav/prefs', body: () => ({ order_amount: 80000, badge_mode: 'dot' }), check: (j) => {
    expect(j.prefs).toMatchObject({ order_amount: 80000, badge_mode: 'dot' });
    expect(j.stored).toBe(true);
    expect(j.trading.source).toBe('prefs');
  } },
  { op: 'storage', path: () => '/api/vuruzavav/storage', check: (j) => expectShape(j, { signals: 'object', chat_sessions: 'number', prefs_stored: 'boolean' }, 'storage') },
  { op: 'saveChatSession', method: 'POST', path: () => '/api/vuruzavav/chat/sessions', body: () => ({ id: 'web-abc-1', title: '原油怎么看', msg_count: 2, device: 'pc' }), check: (j) => expect(j.ok).toBe(true) },
  { op: 'chatSessions', path: () => '/api/vuruzavav/chat/sessions', check: (j) => {
    expect(j.count).toBe(j.sessions.length);
    expectShape(j.sessions.find((s: any) => s.id === 'web-abc-1'), { id: 'string', title: 'string', updated_at: 'number', msg_count: 'number', device: 'string' }, 'session');
  } },
  { op: 'deleteChatSession', method: 'DELETE', path: () => '/api/vuruzavav/chat/sessions/web-abc-1', check: (j) => expect(j.deleted).toBe(1) },
  { op: 'clearChatSessions', method: 'DELETE', path: () => '/api/vuruzavav/chat/sessions', check: (j) => expect(typeof j.deleted).toBe('number') },
  { op: 'setMyCapital', method: 'POST', path: () => '/api/me/capital', body: () => ({ capital: 3000000, confirm: true }), check: async (j) => expectShape(j, WRITE, 'setMyCapital') },
];

describe('operations table', () => {
  let sim: SimHandle;
  let token = '';
  const ctx: Ctx = { key: '', lockedKey: '', uid: 0, symbol: '', sectorCode: '' };

  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, auth: true, users: [{ username: 'boss', password: 'boss-pass', admin: true }], signalEveryMs: 0, newsEveryMs: 0 });
    const r = await call(sim.url, '/api/login', { method: 'POST', body: { username: 'boss', password: 'boss-pass' } });
    token = r.json.token;
  });
  afterAll(() => sim.close());

  it('covers the operations of the table plus the password change tested with logins', () => {
    expect(new Set(CASES.map((c) => c.op)).size + 1).toBe(61);
  });

  // run in order: later cases use what earlier ones found (a position key, a new account)
  for (const c of CASES) {
    it(`${c.op}: ${c.method ?? 'GET'} answers 2xx JSON of the expected shape`, async () => {
      const r = await call(sim.url, c.path(ctx), { method: c.method, body: c.body?.(ctx), token });
      expect(r.status, r.text.slice(0, 200)).toBeGreaterThanOrEqual(200);
      expect(r.status).toBeLessThan(300);
      expect(r.headers.get('content-type')).toContain('application/json');
      c.check(r.json, ctx);
    });
  }
});
