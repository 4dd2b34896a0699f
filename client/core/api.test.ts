import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { ApiClient, OPERATION_NAMES, api, createApiClient, localUser, paths } from './api';
import { failureStatus, failures, refusals } from './failures';
import { samples } from './samples';
import { setBase, setToken } from './server';
import { startTestServer, type TestServer } from './testServer';

let server: TestServer;

beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.close());
beforeEach(() => {
  server.requests.length = 0;
  server.respond = () => ({ body: { ok: true } });
  setBase(server.base);
});
afterEach(() => {
  for (const e of failures.list()) failures.clear(e.path);
  for (const e of refusals.list()) refusals.clear(e.path);
});

const enc = encodeURIComponent;
const SC = 'SC 原油主连';
/** Form encoding: the space as "+". */
const SC_FORM = `SC+${enc('原油主连')}`;
/** Component encoding: the space as "%20". */
const SC_PCT = `SC%20${enc('原油主连')}`;
const KEY = enc(SC);

type Op = keyof ApiClient;
type Case = [Op, (c: ApiClient) => Promise<unknown>, string, string, unknown?];

// operation, call, method, request target, JSON body (absent: no body)
const cases: Case[] = [
  ['health', (c) => c.health(), 'GET', '/api/health'],
  ['me', (c) => c.me(), 'GET', '/api/me'],
  ['accounts', (c) => c.accounts(), 'GET', '/api/admin/users'],
  ['createAccount', (c) => c.createAccount({ username: 'amy', password: 'pw' }), 'POST', '/api/admin/users', { username: 'amy', password: 'pw' }],
  ['updateAccount', (c) => c.updateAccount(7, { disabled: true }), 'PUT', '/api/admin/users/7', { disabled: true }],
  ['setCapital', (c) => c.setCapital(7, { initial_cash: 300000 }), 'POST', '/api/admin/users/7/capital', { initial_cash: 300000, confirm: true }],
  ['setCapital', (c) => c.setCapital('u2', { initial_cash: 1, confirm: false }), 'POST', '/api/admin/users/u2/capital', { initial_cash: 1, confirm: true }],
  ['setMyCapital', (c) => c.setMyCapital({ initial_cash: 5e5 }), 'POST', '/api/me/capital', { initial_cash: 5e5, confirm: true }],
  ['deleteAccount', (c) => c.deleteAccount(7, 'amy'), 'DELETE', '/api/admin/users/7', { confirm: 'amy' }],
  // An id from the engine's account list cannot point a write at another operation.
  ['setCapital', (c) => c.setCapital('1/../../vuruzavav/trade/positions/close-all?', { initial_cash: 1 }), 'POST', '/api/admin/users/1%2F..%2F..%2Fvuruzavav%2Ftrade%2Fpositions%2Fclose-all%3F/capital', { initial_cash: 1, confirm: true }],
  ['deleteAccount', (c) => c.deleteAccount('u 1#x', 'amy'), 'DELETE', '/api/admin/users/u%201%23x', { confirm: 'amy' }],
  ['updateAccount', (c) => c.updateAccount('2/capital', { disabled: true }), 'PUT', '/api/admin/users/2%2Fcapital', { disabled: true }],
  ['changeMyPassword', (c) => c.changeMyPassword({ old_password: 'a', new_password: 'b' }), 'POST', '/api/me/password', { old_password: 'a', new_password: 'b' }],

  ['engine', (c) => c.engine(), 'GET', '/api/vuruzavav/engine'],
  ['chains', (c) => c.chains(), 'GET', '/api/chains'],
  ['filters', (c) => c.filters(), 'GET', '/api/vuruzavav/filters'],
  ['screen', (c) => c.screen('momentum'), 'GET', '/api/vuruzavav/screen?filter=momentum'],
  ['screen', (c) => c.screen('my filter/1', true), 'GET', '/api/vuruzavav/screen?filter=my%20filter%2F1&full=1'],
  ['session', (c) => c.session(), 'GET', '/api/vuruzavav/session?scope=commodity'],
  ['morning', (c) => c.morning(), 'GET', '/api/vuruzavav/digest'],

  ['signals', (c) => c.signals(), 'GET', '/api/signals?limit=50'],
  [
    'signals',
    (c) => c.signals({ limit: 200, rule_id: 'trend pullback', symbol: SC, since: 0, until: 0, offset: 0 }),
    'GET',
    `/api/signals?limit=200&rule_id=trend+pullback&symbol=${SC_FORM}&since=0&until=0`,
  ],
  ['signals', (c) => c.signals({ offset: 50, since: null, rule_id: '', symbol: '' }), 'GET', '/api/signals?limit=50&offset=50'],
  ['signals', (c) => c.signals({ since: 1760000000, until: 1760086400 }), 'GET', '/api/signals?limit=50&since=1760000000&until=1760086400'],
  ['markSignalsRead', (c) => c.markSignalsRead(['SC:a:1', 'TA:b:2']), 'POST', '/api/vuruzavav/signals/read', { keys: ['SC:a:1', 'TA:b:2'] }],
  ['markAllSignalsRead', (c) => c.markAllSignalsRead(), 'POST', '/api/vuruzavav/signals/read', { all: true }],

  ['books', (c) => c.books(), 'GET', '/api/vuruzavav/books'],
  ['setBookCapital', (c) => c.setBookCapital('us', 2000000), 'PUT', '/api/vuruzavav/books/us/capital', { initial_cash: 2000000 }],
  ['trade', (c) => c.trade(), 'GET', '/api/vuruzavav/trade'],
  ['trade', (c) => c.trade(''), 'GET', '/api/vuruzavav/trade'],
  ['trade', (c) => c.trade('option'), 'GET', '/api/vuruzavav/trade?book=option'],
  ['setPositionLines', (c) => c.setPositionLines(SC, { stop: 570, targets: [{ price: 600, ratio: 0.5 }] }), 'PUT', `/api/vuruzavav/trade/positions/${KEY}/lines`, { stop: 570, targets: [{ price: 600, ratio: 0.5 }] }],
  ['setPositionLock', (c) => c.setPositionLock(SC, true), 'POST', `/api/vuruzavav/trade/positions/${KEY}/lock`, { locked: true }],
  ['addPosition', (c) => c.addPosition('TA/701', 5000), 'POST', '/api/vuruzavav/trade/positions/TA%2F701/add', { amount: 5000 }],
  ['closePosition', (c) => c.closePosition(SC), 'POST', `/api/vuruzavav/trade/positions/${KEY}/close`, {}],
  ['closePosition', (c) => c.closePosition('m2701-C-3000', { ratio: 0.25 }), 'POST', '/api/vuruzavav/trade/positions/m2701-C-3000/close', { ratio: 0.25 }],
  ['closeAllPositions', (c) => c.closeAllPositions(), 'POST', '/api/vuruzavav/trade/positions/close-all', {}],
  ['tradeLog', (c) => c.tradeLog(), 'GET', '/api/vuruzavav/trade-log?days=1&limit=300'],
  [
    'tradeLog',
    (c) => c.tradeLog({ days: 7, result: 'reject', kind: 'entry', reason: 'cash low', symbol: SC, limit: 50 }),
    'GET',
    `/api/vuruzavav/trade-log?days=7&result=reject&kind=entry&reason=cash+low&symbol=${SC_FORM}&limit=50`,
  ],
  ['paper', (c) => c.paper(), 'GET', '/api/trade?limit=1000'],
  [
    'paper',
    (c) => c.paper({ days: 30, symbol: SC, rule_id: 'r 1', closed_only: true, instrument: 'option', book: 'option', limit: 200 }),
    'GET',
    `/api/trade?days=30&symbol=${SC_FORM}&rule_id=r+1&closed_only=1&instrument=option&book=option&limit=200`,
  ],
  ['paper', (c) => c.paper({ book: 'us', closed_only: false }), 'GET', '/api/trade?book=us&limit=1000'],

  ['meta', (c) => c.meta(), 'GET', '/api/meta'],
  ['bars', (c) => c.bars(SC), 'GET', `/api/bars?symbol=${SC_FORM}&timeframe=1m&limit=1500`],
  [
    'bars',
    (c) => c.bars(SC, '15m', { limit: 500, ma: '5,10', vma: '5', ref_ma: '1h:20', macd: '12,26,9' }),
    'GET',
    `/api/bars?symbol=${SC_FORM}&timeframe=15m&limit=500&ma=5%2C10&vma=5&ref_ma=1h%3A20&macd=12%2C26%2C9`,
  ],
  // Parameters outside brackets are always sent, even with an empty value.
  ['bars', (c) => c.bars('', '', { ma: '' }), 'GET', '/api/bars?symbol=&timeframe=&limit=1500'],
  ['intraday', (c) => c.intraday(SC), 'GET', `/api/intraday?symbol=${SC_FORM}`],
  ['intraday', (c) => c.intraday(''), 'GET', '/api/intraday?symbol='],
  ['markers', (c) => c.markers(SC), 'GET', `/api/markers?symbol=${SC_PCT}&timeframe=1m`],
  ['markers', (c) => c.markers('CN.SHFE.au2610', '1h'), 'GET', '/api/markers?symbol=CN.SHFE.au2610&timeframe=1h'],
  ['markers', (c) => c.markers(''), 'GET', '/api/markers?symbol=&timeframe=1m'],
  ['watchlist', (c) => c.watchlist(), 'GET', '/api/watchlist'],
  ['pin', (c) => c.pin(SC), 'POST', '/api/watchlist/pin', { symbol: SC }],
  ['unpin', (c) => c.unpin(SC), 'DELETE', `/api/watchlist/pin?symbol=${SC_PCT}`],
  ['vix', (c) => c.vix('CN.SHFE.au2610'), 'GET', '/api/vuruzavav/vix?uid=CN.SHFE.au2610&limit=130'],

  ['digest', (c) => c.digest(), 'GET', '/api/vuruzavav/news/digest'],
  ['events', (c) => c.events(), 'GET', '/api/vuruzavav/news/events'],
  ['subscriptions', (c) => c.subscriptions(), 'GET', '/api/vuruzavav/news/subscriptions'],
  ['toggleSubscription', (c) => c.toggleSubscription('channel:jin10', false), 'POST', '/api/vuruzavav/news/subscriptions/toggle', { id: 'channel:jin10', enabled: false }],
  ['markAllNewsRead', (c) => c.markAllNewsRead(), 'POST', '/api/vuruzavav/news/read', { all: true }],
  ['clusterItems', (c) => c.clusterItems('energy'), 'GET', '/api/vuruzavav/news/cluster?category=energy&offset=0&limit=40'],
  ['clusterItems', (c) => c.clusterItems('能源 化工', 40, 20), 'GET', `/api/vuruzavav/news/cluster?category=${enc('能源')}%20${enc('化工')}&offset=40&limit=20`],

  ['resolveFinancials', (c) => c.resolveFinancials(['茅台', '600519']), 'GET', `/api/vuruzavav/financials/resolve?terms=${enc('茅台')}%2C600519`],
  ['financials', (c) => c.financials(['600519', '000858']), 'GET', '/api/vuruzavav/financials?codes=600519%2C000858&periods=8'],
  ['financials', (c) => c.financials(['600519'], 12), 'GET', '/api/vuruzavav/financials?codes=600519&periods=12'],
  ['macro', (c) => c.macro(), 'GET', '/api/vuruzavav/macro'],
  ['macro', (c) => c.macro(true), 'GET', '/api/vuruzavav/macro?force=true'],
  ['macroBars', (c) => c.macroBars('us10y yield'), 'GET', '/api/vuruzavav/macro/bars?key=us10y%20yield'],
  ['sectors', (c) => c.sectors(), 'GET', '/api/vuruzavav/sectors'],
  ['ashareSectors', (c) => c.ashareSectors(), 'GET', '/api/vuruzavav/ashare/sectors?kind=industry'],
  ['ashareSectors', (c) => c.ashareSectors('concept'), 'GET', '/api/vuruzavav/ashare/sectors?kind=concept'],
  ['ashareKline', (c) => c.ashareKline('BK0475'), 'GET', '/api/vuruzavav/ashare/kline?code=BK0475&klt=101&limit=250'],
  ['ashareKline', (c) => c.ashareKline('BK0475', 102, 60), 'GET', '/api/vuruzavav/ashare/kline?code=BK0475&klt=102&limit=60'],
  ['ashareKline', (c) => c.ashareKline('90.BK0475', '102', 60), 'GET', '/api/vuruzavav/ashare/kline?code=90.BK0475&klt=102&limit=60'],
  // A sector code from the engine cannot add query parameters of its own.
  ['ashareKline', (c) => c.ashareKline('BK1&limit=99999', '101'), 'GET', '/api/vuruzavav/ashare/kline?code=BK1%26limit%3D99999&klt=101&limit=250'],
  ['ashareStocks', (c) => c.ashareStocks('BK0475'), 'GET', '/api/vuruzavav/ashare/stocks?code=BK0475&limit=100'],
  ['ashareStocks', (c) => c.ashareStocks('BK1#x', 20), 'GET', '/api/vuruzavav/ashare/stocks?code=BK1%23x&limit=20'],
  ['spreads', (c) => c.spreads(), 'GET', '/api/vuruzavav/spreads'],
  ['termSpreads', (c) => c.termSpreads(), 'GET', '/api/vuruzavav/term-spreads'],
  ['saveSpreadDefs', (c) => c.saveSpreadDefs([{ id: 'rb-hc', legs: ['rb', 'hc'] }]), 'PUT', '/api/vuruzavav/spreads/defs', { spreads: [{ id: 'rb-hc', legs: ['rb', 'hc'] }] }],
  ['resetSpreadDefs', (c) => c.resetSpreadDefs(), 'DELETE', '/api/vuruzavav/spreads/defs'],

  ['prefs', (c) => c.prefs(), 'GET', '/api/vuruzavav/prefs'],
  ['savePrefs', (c) => c.savePrefs({ sound: false, amount: 5000 }), 'PUT', '/api/vuruzavav/prefs', { sound: false, amount: 5000 }],
  ['storage', (c) => c.storage(), 'GET', '/api/vuruzavav/storage'],
  ['chatSessions', (c) => c.chatSessions(), 'GET', '/api/vuruzavav/chat/sessions'],
  ['saveChatSession', (c) => c.saveChatSession({ id: 's1', title: '原油', msg_count: 4, device: 'pc' }), 'POST', '/api/vuruzavav/chat/sessions', { id: 's1', title: '原油', msg_count: 4, device: 'pc' }],
  ['deleteChatSession', (c) => c.deleteChatSession('s 1/2'), 'DELETE', '/api/vuruzavav/chat/sessions/s%201%2F2'],
  ['clearChatSessions', (c) => c.clearChatSessions(), 'DELETE', '/api/vuruzavav/chat/sessions'],
];

describe('operations table', () => {
  it('covers all 61 operations', () => {
    expect(OPERATION_NAMES).toHaveLength(61);
    expect(new Set(cases.map((c) => c[0]))).toEqual(new Set(OPERATION_NAMES));
    for (const name of OPERATION_NAMES) expect(typeof api[name]).toBe('function');
  });

  it.each(cases)('%s sends %s %s', async (name, callOp, method, target, body) => {
    setToken('tok');
    const answer = await callOp(createApiClient());
    expect(server.requests).toHaveLength(1);
    const req = server.requests[0];
    expect(req.method).toBe(method);
    expect(req.url).toBe(target);
    expect(req.headers.authorization).toBe('Bearer tok');
    if (body === undefined) {
      expect(req.body).toBe('');
      expect(req.headers['content-type']).toBeUndefined();
    } else {
      expect(req.headers['content-type']).toBe('application/json');
      expect(JSON.parse(req.body)).toEqual(body);
    }
    expect(answer).toEqual(name === 'deleteChatSession' ? true : { ok: true });
    expect(failures.list()).toEqual([]);
  });
});

describe('fallbacks', () => {
  const emptyPaper = structuredClone(samples.paperEmpty);
  // operation, call, fallback answered when the server fails
  const fallbackCases: [Op, (c: ApiClient) => Promise<unknown>, unknown][] = [
    ['health', (c) => c.health(), samples.health],
    ['me', (c) => c.me(), { uid: null, username: 'local', role: 'member', is_admin: false, perms: { rules: 0, paper: 0, ai: 0, capital: 0 }, labels: {} }],
    ['accounts', (c) => c.accounts(), { users: [] }],
    ['engine', (c) => c.engine(), samples.engine],
    ['chains', (c) => c.chains(), { live: true, chains: samples.chains }],
    ['filters', (c) => c.filters(), samples.filters],
    ['screen', (c) => c.screen('focussed'), { filter_id: 'focussed', rows: samples.screenRows.focussed, basis: 'monitored' }],
    ['screen', (c) => c.screen('momentum', true), { filter_id: 'momentum', rows: samples.screenRows.momentum }],
    ['screen', (c) => c.screen('user-7'), { filter_id: 'user-7', rows: [] }],
    ['screen', (c) => c.screen('constructor'), { filter_id: 'constructor', rows: [] }],
    ['session', (c) => c.session(), { state: 'unknown', label: '时段未知', scope: 'commodity', note: '会话状态取不到' }],
    ['morning', (c) => c.morning(), samples.morning],
    [
      'signals',
      (c) => c.signals({ limit: 200 }),
      { total: 3, offset: 0, limit: 200, has_older: false, signals: samples.signals, first_at: null, last_at: null },
    ],
    ['books', (c) => c.books(), samples.books],
    ['trade', (c) => c.trade('crypto'), { ...samples.trade, live: true, realized_pnl_total: samples.trade.realized_pnl_today }],
    ['tradeLog', (c) => c.tradeLog(), { ok: false, since: 0, rows: [], total: 0, stats: null, detail: '' }],
    ['paper', (c) => c.paper(), emptyPaper],
    ['meta', (c) => c.meta(), { live: false, now_ts: 0, symbols: [], timeframes: ['1m', '5m', '15m', '1h', '1d'] }],
    ['bars', (c) => c.bars(SC, '5m'), { symbol: SC, timeframe: '5m', total: 0, bars: [], ma: [], vma: [], ref_ma: [], macd: null }],
    ['intraday', (c) => c.intraday(SC), { symbol: SC, trading_day: null, multiplier: 1, points: [] }],
    ['markers', (c) => c.markers(SC), { symbol: SC, timeframe: '1m', signals: 0, markers: [], fills: [], trades: [], dropped: [] }],
    ['watchlist', (c) => c.watchlist(), { slots: 9, markets: [] }],
    ['vix', (c) => c.vix('x'), null],
    ['digest', (c) => c.digest(), samples.digest],
    ['events', (c) => c.events(), { events: [] }],
    ['subscriptions', (c) => c.subscriptions(), samples.subscriptions],
    ['clusterItems', (c) => c.clusterItems('tech', 40, 20), { category: 'tech', total: 0, offset: 40, limit: 20, items: [] }],
    ['resolveFinancials', (c) => c.resolveFinancials(['a']), { items: [] }],
    [
      'financials',
      (c) => c.financials(['600519']),
      { companies: [], periods: [], report_dates: [], metrics: [], basis: '', as_of: '', note: '拿不到财报接口（后端未启动，或界面处于样本数据模式）' },
    ],
    ['macro', (c) => c.macro(), null],
    ['macroBars', (c) => c.macroBars('k'), null],
    ['sectors', (c) => c.sectors(), null],
    ['ashareSectors', (c) => c.ashareSectors(), null],
    ['ashareKline', (c) => c.ashareKline('BK1'), null],
    ['ashareStocks', (c) => c.ashareStocks('BK1'), null],
    ['spreads', (c) => c.spreads(), null],
    ['termSpreads', (c) => c.termSpreads(), samples.termSpreads],
    ['prefs', (c) => c.prefs(), null],
    ['storage', (c) => c.storage(), null],
    ['chatSessions', (c) => c.chatSessions(), null],
    ['deleteChatSession', (c) => c.deleteChatSession('s1'), false],
    ['closePosition', (c) => c.closePosition(SC), null],
    ['unpin', (c) => c.unpin(SC), null],
    ['clearChatSessions', (c) => c.clearChatSessions(), null],
  ];

  it.each(fallbackCases)('%s answers its fallback when the server fails', async (_name, callOp, expected) => {
    server.respond = () => ({ status: 503, statusText: 'Service Unavailable' });
    const answer = await callOp(api);
    expect(answer).toEqual(expected);
    expect(failures.list().map((e) => e.message)).toEqual(['503 Service Unavailable']);
  });

  it('every write answers null when the server fails', async () => {
    server.respond = () => ({ status: 500, statusText: 'Internal Server Error' });
    const writes = cases.filter(([name, , method]) => method !== 'GET' && name !== 'deleteChatSession');
    expect(writes.length).toBeGreaterThan(20);
    for (const [name, callOp] of writes) expect(await callOp(api), name).toBeNull();
  });

  it('hands each caller its own copy of the sample data', async () => {
    server.respond = () => ({ status: 500, statusText: 'Internal Server Error' });
    const pristine = structuredClone(samples);
    const first = await api.trade();
    first.positions?.splice(0);
    first.cash = -1;
    const chains = await api.chains();
    chains.chains?.pop();
    const screen = await api.screen('focussed');
    screen.rows?.push({ symbol: 'X' });
    const page = await api.signals();
    page.signals?.reverse();
    expect((await api.trade()).positions).toHaveLength(samples.trade.positions?.length ?? -1);
    expect(await api.chains()).toEqual({ live: true, chains: pristine.chains });
    expect((await api.screen('focussed')).rows).toEqual(pristine.screenRows.focussed);
    expect((await api.signals()).signals).toEqual(pristine.signals);
    expect(samples).toEqual(pristine);
    const me = await api.me();
    me.perms!.ai = 1;
    expect(await api.me()).toEqual(localUser());
  });

  it('a refused write leaves its HTTP status readable under the operation path', async () => {
    server.respond = (req) =>
      req.url === '/api/me/password' ? { status: 403, statusText: 'Forbidden', body: { ok: false } } : { status: 409, statusText: 'Conflict' };
    expect(await api.changeMyPassword({ old_password: 'x', new_password: 'y' })).toBeNull();
    expect(failureStatus(paths.changeMyPassword())).toBe(403);
    // An answer, not a lost server: kept apart from the failures the banner lists.
    expect(refusals.get(paths.changeMyPassword())?.message).toBe('403 Forbidden');
    expect(await api.setCapital(9, { initial_cash: 1 })).toBeNull();
    expect(failureStatus(paths.setCapital(9))).toBe(409);
    expect(failures.list()).toEqual([]);
    server.respond = () => ({ body: { ok: true } });
    await api.changeMyPassword({ old_password: 'x', new_password: 'y' });
    expect(failureStatus(paths.changeMyPassword())).toBeNull();
  });

  it('keeps reads with different queries apart in the registry', async () => {
    server.respond = () => ({ status: 502, statusText: 'Bad Gateway' });
    await api.signals({ limit: 50 });
    await api.signals({ limit: 200 });
    expect(failures.list().map((e) => e.path)).toEqual([paths.signals({ limit: 50 }), paths.signals({ limit: 200 })]);
  });
});

describe('values that would not name themselves in a path', () => {
  // Every operation that puts a value into the path as a whole segment, with that value.
  const ops: [string, (c: ApiClient, v: string) => Promise<unknown>, unknown][] = [
    ['deleteChatSession', (c, v) => c.deleteChatSession(v), false],
    ['updateAccount', (c, v) => c.updateAccount(v, { disabled: true }), null],
    ['setCapital', (c, v) => c.setCapital(v, { initial_cash: 1 }), null],
    ['deleteAccount', (c, v) => c.deleteAccount(v, v), null],
    ['setBookCapital', (c, v) => c.setBookCapital(v, 1), null],
    ['setPositionLines', (c, v) => c.setPositionLines(v, { stop: 1 }), null],
    ['setPositionLock', (c, v) => c.setPositionLock(v, true), null],
    ['addPosition', (c, v) => c.addPosition(v, 1), null],
    ['closePosition', (c, v) => c.closePosition(v), null],
  ];
  const cases = ops.flatMap(([name, run, failed]) => ['.', '..'].map((v) => [name, v, run, failed] as const));

  it.each(cases)('%s(%j) sends nothing and answers its failure value', async (_name, value, run, failed) => {
    expect(await run(api, value)).toEqual(failed);
    expect(server.requests).toEqual([]);
    expect(failures.list()).toEqual([]);
  });

  it.each([
    ['...', '/api/vuruzavav/chat/sessions/...'],
    ['%2e', '/api/vuruzavav/chat/sessions/%252e'],
    ['%2E%2E', '/api/vuruzavav/chat/sessions/%252E%252E'],
    ['./x', '/api/vuruzavav/chat/sessions/.%2Fx'],
  ])('%j is sent as itself: %s', async (value, target) => {
    expect(await api.deleteChatSession(value)).toBe(true);
    expect(server.requests.map((r) => `${r.method} ${r.url}`)).toEqual([`DELETE ${target}`]);
  });
});
