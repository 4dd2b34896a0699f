/**
 * The one table of engine server operations. Every view talks to the engine through `api`.
 *
 * Reads answer the server's JSON or a fallback (often a sample set, so the workbench stays usable
 * as a demonstration without a server); writes answer the parsed answer or null; deletes true or
 * false. Failures are recorded under the request path (see `paths` for the exact path of each
 * operation, e.g. to read the HTTP status of a failed write with
 * `failureStatus(paths.changeMyPassword())`): a write the engine refused with a 4xx status (other
 * than 401) is an answer and never raises the lost-server banner.
 *
 * Every fallback is built fresh on each failure: a view may change what it is given without
 * touching what another view gets.
 */
import { deleteRequest, read, requestJson, sendJson } from './http';
import type {
  AccountList,
  AddPositionAnswer,
  BarsAnswer,
  BookList,
  CalendarAnswer,
  ChainsAnswer,
  ChatSessionList,
  ClearChatSessionsAnswer,
  CloseAllAnswer,
  ClusterPage,
  EngineHealth,
  EngineHeartbeat,
  Filter,
  Intraday,
  LockAnswer,
  MarkersAnswer,
  Meta,
  MorningDigest,
  NewsDigest,
  PaperReport,
  PasswordAnswer,
  PinAnswer,
  ScreenAnswer,
  SignalPage,
  Subscription,
  TermSpreadsAnswer,
  TradeLog,
  TradeSnapshot,
  TradingSession,
  User,
  VixAnswer,
  Watchlist,
  WriteAnswer,
} from './records';
import { samples } from './samples';

/* ------------------------------------------------------------------ query building */

const enc = encodeURIComponent;

/** A query whose values were encoded by the caller; empty parts are left out. */
function query(parts: (string | null | undefined | false)[]): string {
  const kept = parts.filter((p): p is string => typeof p === 'string' && p !== '');
  return kept.length ? `?${kept.join('&')}` : '';
}

type FormValue = string | number | null | undefined;
/** One parameter of a form query: always sent, or (optional) left out when null, undefined or "". */
type FormPart = readonly [key: string, value: FormValue, optional?: 'optional'];

/**
 * A form-encoded query (a space becomes "+"), parameters in the given order. A parameter the
 * operation always sends is sent even when its value is empty ("symbol="); an optional one only
 * when given.
 */
function formQuery(params: readonly FormPart[]): string {
  const form = new URLSearchParams();
  for (const [key, value, optional] of params) {
    const absent = value == null || value === '';
    if (absent && optional) continue;
    form.append(key, absent ? '' : String(value));
  }
  const text = form.toString();
  return text ? `?${text}` : '';
}

const O = 'optional' as const;

function given(value: string | null | undefined): value is string {
  return value != null && value !== '';
}

function opt(name: string, value: string | null | undefined): string | null {
  return given(value) ? `${name}=${enc(value)}` : null;
}

/* ------------------------------------------------------------------ options */

export interface SignalsQuery {
  /** Default 50. */
  limit?: number;
  rule_id?: string | null;
  symbol?: string | null;
  /** Unix seconds; sent whenever not null (0 included). */
  since?: number | null;
  /** Unix seconds; sent whenever not null (0 included). */
  until?: number | null;
  /** Sent only when non-zero. */
  offset?: number | null;
}

export interface TradeLogQuery {
  /** Default 1. */
  days?: number;
  result?: string | null;
  kind?: string | null;
  reason?: string | null;
  symbol?: string | null;
  /** Default 300. */
  limit?: number;
}

export interface PaperQuery {
  days?: number | null;
  symbol?: string | null;
  rule_id?: string | null;
  closed_only?: boolean;
  instrument?: string | null;
  book?: string | null;
  /** Default 1000. */
  limit?: number;
}

export interface BarsQuery {
  /** Default 1500. */
  limit?: number;
  /** Indicator settings (e.g. "5,10,20"). */
  ma?: string | null;
  vma?: string | null;
  ref_ma?: string | null;
  macd?: string | null;
}

/** Values inserted as they are: account ids, sector codes, kline kinds. */
type Id = string | number;

/**
 * A value the engine expects unencoded (an account id, a sector code). The ids and codes come from
 * the engine's own answers, so characters that would change the request's path or query ("/", "?",
 * "&", "#", "%", " ") are percent-encoded: such a value cannot redirect a write to another
 * operation (an id "1/../../vuruzavav/trade/positions/close-all?" stays inside its own path) or
 * add query parameters. Every id and code the engine uses (digits, letters, ".", "-", "_") is
 * inserted unchanged. A whole segment "." or ".." can name nothing but the path around it (the URL
 * parser resolves it however it is spelt): such a request is not sent at all (see `http`).
 */
function raw(value: Id): string {
  return enc(String(value));
}

/* ------------------------------------------------------------------ paths */

/** The request path (query included, base excluded) of each operation. */
export const paths = {
  health: () => '/api/health',
  me: () => '/api/me',
  accounts: () => '/api/admin/users',
  createAccount: () => '/api/admin/users',
  updateAccount: (id: Id) => `/api/admin/users/${raw(id)}`,
  setCapital: (id: Id) => `/api/admin/users/${raw(id)}/capital`,
  setMyCapital: () => '/api/me/capital',
  deleteAccount: (id: Id) => `/api/admin/users/${raw(id)}`,
  changeMyPassword: () => '/api/me/password',

  engine: () => '/api/vuruzavav/engine',
  chains: () => '/api/chains',
  filters: () => '/api/vuruzavav/filters',
  screen: (id: string, full = false) =>
    `/api/vuruzavav/screen${query([`filter=${enc(id)}`, full && 'full=1'])}`,
  session: () => '/api/vuruzavav/session?scope=commodity',
  morning: () => '/api/vuruzavav/digest',

  signals: (q: SignalsQuery = {}) =>
    `/api/signals${formQuery([
      ['limit', q.limit ?? 50],
      ['rule_id', q.rule_id, O],
      ['symbol', q.symbol, O],
      ['since', q.since, O],
      ['until', q.until, O],
      ['offset', q.offset ? q.offset : null, O],
    ])}`,
  markSignalsRead: () => '/api/vuruzavav/signals/read',
  markAllSignalsRead: () => '/api/vuruzavav/signals/read',

  books: () => '/api/vuruzavav/books',
  setBookCapital: (book: string) => `/api/vuruzavav/books/${enc(book)}/capital`,
  trade: (book?: string | null) => `/api/vuruzavav/trade${query([opt('book', book)])}`,
  setPositionLines: (key: string) => `/api/vuruzavav/trade/positions/${enc(key)}/lines`,
  setPositionLock: (key: string) => `/api/vuruzavav/trade/positions/${enc(key)}/lock`,
  addPosition: (key: string) => `/api/vuruzavav/trade/positions/${enc(key)}/add`,
  closePosition: (key: string) => `/api/vuruzavav/trade/positions/${enc(key)}/close`,
  closeAllPositions: () => '/api/vuruzavav/trade/positions/close-all',
  tradeLog: (q: TradeLogQuery = {}) =>
    `/api/vuruzavav/trade-log${formQuery([
      ['days', q.days ?? 1],
      ['result', q.result, O],
      ['kind', q.kind, O],
      ['reason', q.reason, O],
      ['symbol', q.symbol, O],
      ['limit', q.limit ?? 300],
    ])}`,
  paper: (q: PaperQuery = {}) =>
    `/api/trade${formQuery([
      ['days', q.days, O],
      ['symbol', q.symbol, O],
      ['rule_id', q.rule_id, O],
      ['closed_only', q.closed_only ? 1 : null, O],
      ['instrument', q.instrument, O],
      ['book', q.book, O],
      ['limit', q.limit ?? 1000],
    ])}`,

  meta: () => '/api/meta',
  bars: (symbol: string, timeframe = '1m', q: BarsQuery = {}) =>
    `/api/bars${formQuery([
      ['symbol', symbol],
      ['timeframe', timeframe],
      ['limit', q.limit ?? 1500],
      ['ma', q.ma, O],
      ['vma', q.vma, O],
      ['ref_ma', q.ref_ma, O],
      ['macd', q.macd, O],
    ])}`,
  intraday: (symbol: string) => `/api/intraday${formQuery([['symbol', symbol]])}`,
  markers: (symbol: string, timeframe = '1m') =>
    `/api/markers?symbol=${enc(symbol)}&timeframe=${enc(timeframe)}`,
  watchlist: () => '/api/watchlist',
  pin: () => '/api/watchlist/pin',
  unpin: (symbol: string) => `/api/watchlist/pin?symbol=${enc(symbol)}`,
  vix: (uid: string, limit = 130) => `/api/vuruzavav/vix?uid=${enc(uid)}&limit=${limit}`,

  digest: () => '/api/vuruzavav/news/digest',
  events: () => '/api/vuruzavav/news/events',
  subscriptions: () => '/api/vuruzavav/news/subscriptions',
  toggleSubscription: () => '/api/vuruzavav/news/subscriptions/toggle',
  markAllNewsRead: () => '/api/vuruzavav/news/read',
  clusterItems: (category: string, offset = 0, limit = 40) =>
    `/api/vuruzavav/news/cluster?category=${enc(category)}&offset=${offset}&limit=${limit}`,

  resolveFinancials: (terms: readonly string[]) =>
    `/api/vuruzavav/financials/resolve?terms=${enc(terms.join(','))}`,
  financials: (codes: readonly string[], periods = 8) =>
    `/api/vuruzavav/financials?codes=${enc(codes.join(','))}&periods=${periods}`,
  macro: (force = false) => `/api/vuruzavav/macro${force ? '?force=true' : ''}`,
  macroBars: (key: string) => `/api/vuruzavav/macro/bars?key=${enc(key)}`,
  sectors: () => '/api/vuruzavav/sectors',
  ashareSectors: (kind: string = 'industry') => `/api/vuruzavav/ashare/sectors?kind=${raw(kind)}`,
  ashareKline: (code: Id, klt: Id = '101', limit = 250) =>
    `/api/vuruzavav/ashare/kline?code=${raw(code)}&klt=${raw(klt)}&limit=${limit}`,
  ashareStocks: (code: Id, limit = 100) => `/api/vuruzavav/ashare/stocks?code=${raw(code)}&limit=${limit}`,
  spreads: () => '/api/vuruzavav/spreads',
  termSpreads: () => '/api/vuruzavav/term-spreads',
  saveSpreadDefs: () => '/api/vuruzavav/spreads/defs',
  resetSpreadDefs: () => '/api/vuruzavav/spreads/defs',

  prefs: () => '/api/vuruzavav/prefs',
  savePrefs: () => '/api/vuruzavav/prefs',
  storage: () => '/api/vuruzavav/storage',
  chatSessions: () => '/api/vuruzavav/chat/sessions',
  saveChatSession: () => '/api/vuruzavav/chat/sessions',
  deleteChatSession: (id: string) => `/api/vuruzavav/chat/sessions/${enc(id)}`,
  clearChatSessions: () => '/api/vuruzavav/chat/sessions',
} as const;

/* ------------------------------------------------------------------ fallbacks */

/** A deep copy, so no caller can change a sample set or another caller's fallback. */
function fresh<T>(value: T): T {
  return value === undefined ? value : (structuredClone(value) as T);
}

/** The user assumed when the engine cannot say who is logged in: a member with no permissions. */
export function localUser(): User {
  return {
    uid: null,
    username: 'local',
    role: 'member',
    is_admin: false,
    perms: { rules: 0, paper: 0, ai: 0, capital: 0 },
    labels: {},
  };
}

/** The paper report of a book with no activity (a fresh copy each time). */
export function emptyPaperReport(): PaperReport {
  return fresh(samples.paperEmpty);
}

function sampleScreenRows(id: string) {
  const byFilter = samples.screenRows;
  return Object.prototype.hasOwnProperty.call(byFilter, id) ? fresh(byFilter[id]) : [];
}

const FINANCIALS_NOTE = '拿不到财报接口（后端未启动，或界面处于样本数据模式）';

/* ------------------------------------------------------------------ the client */

type Body = Record<string, unknown>;

export class ApiClient {
  /* ---------------- accounts and the current user */

  health(): Promise<EngineHealth> {
    return read(paths.health(), () => fresh(samples.health));
  }

  me(): Promise<User> {
    return read<User>(paths.me(), localUser);
  }

  accounts(): Promise<AccountList> {
    return read<AccountList>(paths.accounts(), () => ({ users: [] }));
  }

  createAccount<T = WriteAnswer>(account: Body): Promise<T | null> {
    return sendJson<T>('POST', paths.createAccount(), account);
  }

  updateAccount<T = WriteAnswer>(id: Id, fields: Body): Promise<T | null> {
    return sendJson<T>('PUT', paths.updateAccount(id), fields);
  }

  setCapital<T = WriteAnswer>(id: Id, fields: Body): Promise<T | null> {
    return sendJson<T>('POST', paths.setCapital(id), { ...fields, confirm: true });
  }

  setMyCapital<T = WriteAnswer>(fields: Body): Promise<T | null> {
    return sendJson<T>('POST', paths.setMyCapital(), { ...fields, confirm: true });
  }

  deleteAccount<T = WriteAnswer>(id: Id, confirm: unknown): Promise<T | null> {
    return sendJson<T>('DELETE', paths.deleteAccount(id), { confirm });
  }

  changeMyPassword(fields: Body): Promise<PasswordAnswer | null> {
    return sendJson<PasswordAnswer>('POST', paths.changeMyPassword(), fields);
  }

  /* ---------------- engine, rules and screens */

  engine(): Promise<EngineHeartbeat> {
    return read(paths.engine(), () => fresh(samples.engine));
  }

  chains(): Promise<ChainsAnswer> {
    return read<ChainsAnswer>(paths.chains(), () => ({ live: true, chains: fresh(samples.chains) }));
  }

  filters(): Promise<Filter[]> {
    return read(paths.filters(), () => fresh(samples.filters));
  }

  screen(id: string, full = false): Promise<ScreenAnswer> {
    return read<ScreenAnswer>(paths.screen(id, full), () => {
      const answer: ScreenAnswer = { filter_id: id, rows: sampleScreenRows(id) };
      if (id === 'focussed') answer.basis = 'monitored';
      return answer;
    });
  }

  session(): Promise<TradingSession> {
    return read<TradingSession>(paths.session(), () => ({
      state: 'unknown',
      label: '时段未知',
      scope: 'commodity',
      note: '会话状态取不到',
    }));
  }

  morning(): Promise<MorningDigest> {
    return read(paths.morning(), () => fresh(samples.morning));
  }

  /* ---------------- signals */

  signals(q: SignalsQuery = {}): Promise<SignalPage> {
    const limit = q.limit ?? 50;
    return read<SignalPage>(paths.signals(q), () => {
      const list = fresh(samples.signals);
      return {
        total: list.length,
        offset: 0,
        limit,
        has_older: false,
        signals: list,
        first_at: null,
        last_at: null,
      };
    });
  }

  markSignalsRead<T = WriteAnswer>(keys: readonly string[]): Promise<T | null> {
    return sendJson<T>('POST', paths.markSignalsRead(), { keys: [...keys] });
  }

  markAllSignalsRead<T = WriteAnswer>(): Promise<T | null> {
    return sendJson<T>('POST', paths.markAllSignalsRead(), { all: true });
  }

  /* ---------------- trading */

  books(): Promise<BookList> {
    return read(paths.books(), () => fresh(samples.books));
  }

  setBookCapital<T = WriteAnswer>(book: string, initial_cash: number): Promise<T | null> {
    return sendJson<T>('PUT', paths.setBookCapital(book), { initial_cash });
  }

  trade(book?: string | null): Promise<TradeSnapshot> {
    return read<TradeSnapshot>(paths.trade(book), () => {
      const snap = fresh(samples.trade);
      return { ...snap, live: true, realized_pnl_total: snap.realized_pnl_today };
    });
  }

  setPositionLines<T = WriteAnswer>(key: string, lines: Body): Promise<T | null> {
    return sendJson<T>('PUT', paths.setPositionLines(key), lines);
  }

  setPositionLock(key: string, locked: boolean): Promise<LockAnswer | null> {
    return sendJson<LockAnswer>('POST', paths.setPositionLock(key), { locked });
  }

  addPosition(key: string, amount: number): Promise<AddPositionAnswer | null> {
    return sendJson<AddPositionAnswer>('POST', paths.addPosition(key), { amount });
  }

  closePosition<T = WriteAnswer>(key: string, body?: Body | null): Promise<T | null> {
    return sendJson<T>('POST', paths.closePosition(key), body ?? {});
  }

  closeAllPositions(): Promise<CloseAllAnswer | null> {
    return sendJson<CloseAllAnswer>('POST', paths.closeAllPositions(), {});
  }

  tradeLog(q: TradeLogQuery = {}): Promise<TradeLog> {
    return read<TradeLog>(paths.tradeLog(q), () => ({
      ok: false,
      since: 0,
      rows: [],
      total: 0,
      stats: null,
      detail: '',
    }));
  }

  paper(q: PaperQuery = {}): Promise<PaperReport> {
    return read<PaperReport>(paths.paper(q), emptyPaperReport);
  }

  /* ---------------- charts and market data */

  meta(): Promise<Meta> {
    return read<Meta>(paths.meta(), () => ({
      live: false,
      now_ts: 0,
      symbols: [],
      timeframes: ['1m', '5m', '15m', '1h', '1d'],
    }));
  }

  bars(symbol: string, timeframe = '1m', q: BarsQuery = {}): Promise<BarsAnswer> {
    return read<BarsAnswer>(paths.bars(symbol, timeframe, q), () => ({
      symbol,
      timeframe,
      total: 0,
      bars: [],
      ma: [],
      vma: [],
      ref_ma: [],
      macd: null,
    }));
  }

  intraday(symbol: string): Promise<Intraday> {
    return read<Intraday>(paths.intraday(symbol), () => ({
      symbol,
      trading_day: null,
      multiplier: 1,
      points: [],
    }));
  }

  markers(symbol: string, timeframe = '1m'): Promise<MarkersAnswer> {
    return read<MarkersAnswer>(paths.markers(symbol, timeframe), () => ({
      symbol,
      timeframe,
      signals: 0,
      markers: [],
      fills: [],
      trades: [],
      dropped: [],
    }));
  }

  watchlist(): Promise<Watchlist> {
    return read<Watchlist>(paths.watchlist(), () => ({ slots: 9, markets: [] }));
  }

  pin(symbol: string): Promise<PinAnswer | null> {
    return sendJson<PinAnswer>('POST', paths.pin(), { symbol });
  }

  unpin(symbol: string): Promise<PinAnswer | null> {
    return requestJson<PinAnswer>(paths.unpin(symbol), { method: 'DELETE' });
  }

  vix(uid: string, limit = 130): Promise<VixAnswer | null> {
    return requestJson<VixAnswer>(paths.vix(uid, limit), {});
  }

  /* ---------------- news */

  digest(): Promise<NewsDigest> {
    return read(paths.digest(), () => fresh(samples.digest));
  }

  events(): Promise<CalendarAnswer> {
    return read<CalendarAnswer>(paths.events(), () => ({ events: [] }));
  }

  subscriptions(): Promise<Subscription[]> {
    return read(paths.subscriptions(), () => fresh(samples.subscriptions));
  }

  /** Answers the complete new subscription list. */
  toggleSubscription<T = Subscription[]>(id: string, enabled: boolean): Promise<T | null> {
    return sendJson<T>('POST', paths.toggleSubscription(), { id, enabled });
  }

  markAllNewsRead<T = WriteAnswer>(): Promise<T | null> {
    return sendJson<T>('POST', paths.markAllNewsRead(), { all: true });
  }

  clusterItems(category: string, offset = 0, limit = 40): Promise<ClusterPage> {
    return read<ClusterPage>(paths.clusterItems(category, offset, limit), () => ({
      category,
      total: 0,
      offset,
      limit,
      items: [],
    }));
  }

  /* ---------------- research */

  resolveFinancials<T = { items?: unknown[] }>(terms: readonly string[]): Promise<T> {
    return read<T>(paths.resolveFinancials(terms), () => ({ items: [] }) as T);
  }

  financials<T = Record<string, unknown>>(codes: readonly string[], periods = 8): Promise<T> {
    return read<T>(
      paths.financials(codes, periods),
      () =>
        ({
          companies: [],
          periods: [],
          report_dates: [],
          metrics: [],
          basis: '',
          as_of: '',
          note: FINANCIALS_NOTE,
        }) as T,
    );
  }

  macro<T = unknown>(force = false): Promise<T | null> {
    return requestJson<T>(paths.macro(force), {});
  }

  macroBars<T = unknown>(key: string): Promise<T | null> {
    return requestJson<T>(paths.macroBars(key), {});
  }

  sectors<T = unknown>(): Promise<T | null> {
    return requestJson<T>(paths.sectors(), {});
  }

  ashareSectors<T = unknown>(kind = 'industry'): Promise<T | null> {
    return requestJson<T>(paths.ashareSectors(kind), {});
  }

  ashareKline<T = unknown>(code: Id, klt: Id = '101', limit = 250): Promise<T | null> {
    return requestJson<T>(paths.ashareKline(code, klt, limit), {});
  }

  ashareStocks<T = unknown>(code: Id, limit = 100): Promise<T | null> {
    return requestJson<T>(paths.ashareStocks(code, limit), {});
  }

  spreads<T = unknown>(): Promise<T | null> {
    return requestJson<T>(paths.spreads(), {});
  }

  termSpreads(): Promise<TermSpreadsAnswer> {
    return read(paths.termSpreads(), () => fresh(samples.termSpreads));
  }

  saveSpreadDefs<T = WriteAnswer>(spreads: readonly unknown[]): Promise<T | null> {
    return sendJson<T>('PUT', paths.saveSpreadDefs(), { spreads: [...spreads] });
  }

  resetSpreadDefs<T = WriteAnswer>(): Promise<T | null> {
    return requestJson<T>(paths.resetSpreadDefs(), { method: 'DELETE' });
  }

  /* ---------------- preferences, storage and chat sessions */

  prefs<T = Record<string, unknown>>(): Promise<T | null> {
    return requestJson<T>(paths.prefs(), {});
  }

  savePrefs<T = WriteAnswer>(prefs: Body): Promise<T | null> {
    return sendJson<T>('PUT', paths.savePrefs(), prefs);
  }

  storage<T = Record<string, unknown>>(): Promise<T | null> {
    return requestJson<T>(paths.storage(), {});
  }

  chatSessions(): Promise<ChatSessionList | null> {
    return requestJson<ChatSessionList>(paths.chatSessions(), {});
  }

  saveChatSession<T = WriteAnswer>(session: Body): Promise<T | null> {
    return sendJson<T>('POST', paths.saveChatSession(), session);
  }

  /** True for any 2xx answer, whatever its body. */
  deleteChatSession(id: string): Promise<boolean> {
    return deleteRequest(paths.deleteChatSession(id));
  }

  clearChatSessions(): Promise<ClearChatSessionsAnswer | null> {
    return requestJson<ClearChatSessionsAnswer>(paths.clearChatSessions(), { method: 'DELETE' });
  }
}

/** Names of all operations of the table. */
export const OPERATION_NAMES = Object.keys(paths) as (keyof typeof paths)[];

/** A client of its own, e.g. for tests. */
export function createApiClient(): ApiClient {
  return new ApiClient();
}

/** The client every view uses. */
export const api = new ApiClient();
