/**
 * Lenient readers for engine answers.
 *
 * The engine may send any field missing, null or of the wrong type, and views must never throw.
 * The primitives below answer a usable value or null; the record readers answer a normalised copy
 * of a record: fields of the right type are kept, wrongly typed fields are dropped (absent), a
 * null is kept only where the record allows null (e.g. `last_price`, `satisfied`), unknown extra
 * fields are ignored, and lists keep only the elements that read as the expected element.
 * Lists aligned with something else (indicator values aligned with bars) keep their length and
 * turn bad elements into null. A record reader answers null when the input is not an object.
 *
 * Numbers are JSON numbers only: numeric text ("12.5") is not a number here, and NaN / ±Infinity
 * are rejected.
 */
import type {
  Account,
  AccountBook,
  AccountList,
  Bar,
  BarsAnswer,
  Book,
  BookList,
  CalendarAnswer,
  CalendarEvent,
  ChainState,
  ChainStep,
  ChainsAnswer,
  ChatSessionEntry,
  ChatSessionList,
  ClusterPage,
  DailyEquityPoint,
  EngineHealth,
  EngineHeartbeat,
  EquityPoint,
  FeedHealth,
  Fill,
  FillMarker,
  Filter,
  FilterCondition,
  IndicatorLine,
  Intraday,
  IntradayPoint,
  LedgerCheck,
  LineGuard,
  MacdLines,
  MarkerBox,
  MarkerMember,
  MarkersAnswer,
  Meta,
  MetaSymbol,
  MorningDigest,
  MorningIssue,
  MorningItem,
  NearExpiryProduct,
  NewsCluster,
  NewsDigest,
  NewsItem,
  OrderRef,
  PaperReport,
  PaperStats,
  PendingEntry,
  Position,
  RuleBreakdown,
  ScreenAnswer,
  ScreenRow,
  Signal,
  SignalMarker,
  SignalPage,
  SilentRule,
  SourceHealth,
  Subscription,
  SymbolBreakdown,
  SymbolHealth,
  TargetLine,
  TermSpreadPair,
  TermSpreadsAnswer,
  TodayPnl,
  TradeLog,
  TradeLogMetrics,
  TradeLogRow,
  TradeLogStats,
  TradeMark,
  TradeMarkEnd,
  TradeSnapshot,
  TradingSession,
  User,
  WatchEntry,
  Watchlist,
  WatchMarket,
} from './records';

/* ------------------------------------------------------------------------ primitives */

/** A finite JSON number, else null. */
export function num(x: unknown): number | null {
  return typeof x === 'number' && Number.isFinite(x) ? x : null;
}

/** A string, else null. */
export function str(x: unknown): string | null {
  return typeof x === 'string' ? x : null;
}

/** A JSON boolean, else null. */
export function bool(x: unknown): boolean | null {
  return typeof x === 'boolean' ? x : null;
}

/** An array, else an empty one. */
export function arr(x: unknown): unknown[] {
  return Array.isArray(x) ? x : [];
}

/** A plain object (as JSON.parse makes them), else null. */
export function obj(x: unknown): Record<string, unknown> | null {
  if (typeof x !== 'object' || x === null || Array.isArray(x)) return null;
  const proto: unknown = Object.getPrototypeOf(x);
  return proto === Object.prototype || proto === null ? (x as Record<string, unknown>) : null;
}

/** An own field of a plain object (never one inherited from the prototype). */
export function field(x: unknown, key: string): unknown {
  const o = obj(x);
  return o !== null && Object.hasOwn(o, key) ? o[key] : undefined;
}

/* ------------------------------------------------------------------ reader combinators */

/** Reads one value: the value when it fits, undefined when it does not. */
export type Reader<T> = (x: unknown) => T | undefined;

const S: Reader<string> = (x) => (typeof x === 'string' ? x : undefined);
const N: Reader<number> = (x) => (typeof x === 'number' && Number.isFinite(x) ? x : undefined);
const B: Reader<boolean> = (x) => (typeof x === 'boolean' ? x : undefined);
const nullable =
  <T>(r: Reader<T>): Reader<T | null> =>
  (x) =>
    x === null ? null : r(x);
const NN = nullable(N);
const SN = nullable(S);
const BN = nullable(B);
const SorN: Reader<string | number> = (x) => S(x) ?? N(x);
const oneOf =
  <T extends string>(...values: T[]): Reader<T> =>
  (x) =>
    typeof x === 'string' && (values as string[]).includes(x) ? (x as T) : undefined;

/** A list of the elements that read; not a list: undefined. */
export function listOf<T>(r: Reader<T>): Reader<T[]> {
  return (x) => {
    if (!Array.isArray(x)) return undefined;
    const out: T[] = [];
    for (const v of x) {
      const got = r(v);
      if (got !== undefined) out.push(got);
    }
    return out;
  };
}

/** Values aligned with another list: same length, bad elements become null. */
const alignedNums: Reader<(number | null)[]> = (x) => (Array.isArray(x) ? x.map((v) => num(v)) : undefined);
const strList = listOf(S);
const anyList: Reader<unknown[]> = (x) => (Array.isArray(x) ? x : undefined);
const anyObj: Reader<Record<string, unknown>> = (x) => obj(x) ?? undefined;

/** A map of text → number (null values kept when allowed); other entries dropped. */
function numMap(allowNull: true): Reader<Record<string, number | null>>;
function numMap(allowNull: false): Reader<Record<string, number>>;
function numMap(allowNull: boolean): Reader<Record<string, number | null>> {
  return (x) => {
    const o = obj(x);
    if (o === null) return undefined;
    const entries: [string, number | null][] = [];
    for (const k of Object.keys(o)) {
      const v = o[k];
      if (typeof v === 'number' && Number.isFinite(v)) entries.push([k, v]);
      else if (v === null && allowNull) entries.push([k, null]);
    }
    // fromEntries defines own properties, so a key such as "__proto__" stays a plain key.
    return Object.fromEntries(entries);
  };
}

/** Every key of a record with the reader of its value type. */
export type FieldReaders<T> = { [K in keyof T]-?: Reader<Exclude<T[K], undefined>> };

/** Reads an object field by field with the given field readers; not an object: undefined. */
export function shape<T extends object>(fields: FieldReaders<T>): Reader<T> {
  const keys = Object.keys(fields) as (keyof T & string)[];
  return (x) => {
    const o = obj(x);
    if (o === null) return undefined;
    const out: Record<string, unknown> = {};
    for (const k of keys) {
      if (!Object.hasOwn(o, k)) continue;
      const v = (fields[k] as Reader<unknown>)(o[k]);
      if (v !== undefined) out[k] = v;
    }
    return out as T;
  };
}

/** Turns a reader into a record reader that answers null for anything unusable and never throws. */
function record<T>(r: Reader<T>): (x: unknown) => T | null {
  return (x) => {
    try {
      return r(x) ?? null;
    } catch {
      // Only exotic objects (throwing getters, proxies) get here; JSON never does.
      return null;
    }
  };
}

/* -------------------------------------------------------------------- engine health */

const rFeed = shape<FeedHealth>({ name: S, connected: B, reconnects: N, gaps: N, backfills: N, last_error: S });

const rSymbolHealth = shape<SymbolHealth>({
  symbol: S,
  last_close_ts: NN,
  lag_s: NN,
  bars_seen: N,
  in_session: B,
  stale: B,
  idle: B,
  recent_volume: NN,
  gaps: listOf(shape({ from: N, to: N })),
  expired: B,
  dormant: B,
  suspect: B,
  quality_note: S,
  quarantine_cut: N,
  note: nullable(shape({ reason: S, expires_at: N })),
});

const rHealth = shape<EngineHealth>({
  live: B,
  healthy: B,
  note: S,
  now_ts: N,
  started_at: N,
  feeds: listOf(rFeed),
  symbols: listOf(rSymbolHealth),
  auth: shape({ password: B, token: B }),
  uptime_s: N,
  problems: strList,
  signals_fired: N,
  bar_errors: N,
  total_gaps: N,
  sse_subscribers: N,
  sse_dropped: N,
});

const rSilentRule = shape<SilentRule>({ rule_id: S, symbol: S, last_fired_at: NN, quiet_h: N, note: S });
const rHeartbeat = shape<EngineHeartbeat>({ alive: B, last_beat: N, enabled_rules: N, silent_rules: listOf(rSilentRule) });

/* -------------------------------------------------------------------------- chains */

const rChainStep = shape<ChainStep>({
  role: S,
  timeframe: S,
  mode: S,
  within: N,
  when: S,
  done: B,
  satisfied: BN,
  last_ts: NN,
});

const rChainState = shape<ChainState>({
  symbol: S,
  rule_id: S,
  phase: S,
  stage: N,
  chain_len: N,
  ttl_left: NN,
  ttl_bars: NN,
  armed_at: NN,
  cooldown_until: NN,
  last_fired_ts: NN,
  cooldown_s: N,
  steps: listOf(rChainStep),
});

const rChains = shape<ChainsAnswer>({ live: B, chains: listOf(rChainState) });

/* --------------------------------------------------------------- filters and screens */

const rCondition = shape<FilterCondition>({ indicator: S, op: oneOf('gt', 'lt'), threshold: N, timeframe: S });
const rFilter = shape<Filter>({
  id: S,
  name: S,
  builtin: B,
  enabled: B,
  conditions: listOf(rCondition),
  push: strList,
});

const rProduct = shape<NearExpiryProduct>({
  name: S,
  product_name: S,
  symbol: S,
  sector: S,
  days: NN,
  estimated: B,
  expiry: S,
  trading_day: S,
  contracts: N,
  total_contracts: N,
});

const rScreenRow = shape<ScreenRow>({
  symbol: S,
  name: S,
  direction: S,
  metric: S,
  metric_pct: NN,
  reason: S,
  filter_id: S,
  trading_day: S,
  kind: oneOf('monitored'),
  rank: NN,
  price: NN,
  dev20: NN,
  sector: S,
  formula: S,
  note: S,
  status: S,
  product_name: S,
  days: NN,
  estimated: B,
  expiry: S,
  contracts: N,
  total_contracts: N,
});

const rScreen = shape<ScreenAnswer>({
  filter_id: S,
  rows: listOf(rScreenRow),
  basis: S,
  note: S,
  products: listOf(rProduct),
  products_note: S,
});

/* -------------------------------------------------------------------------- signals */

const rSignal = shape<Signal>({
  dedup_key: S,
  rule_id: S,
  symbol: S,
  direction: S,
  timeframe: S,
  fired_at: N,
  trigger_price: NN,
  trading_day: S,
  read: B,
  tentative: B,
  priority: S,
  context: numMap(true),
  role_bars: numMap(false),
});

const rSignalPage = shape<SignalPage>({
  total: N,
  offset: N,
  limit: N,
  has_older: B,
  unread: N,
  first_at: NN,
  last_at: NN,
  signals: listOf(rSignal),
});

/* ------------------------------------------------------------------- trade snapshot */

const rTarget = shape<TargetLine>({ price: N, ratio: N, armed: B });

const rPosition = shape<Position>({
  symbol: S,
  code: S,
  name: S,
  instrument: S,
  direction: S,
  is_call: B,
  strike: NN,
  expiry: S,
  days_left: NN,
  underlying: S,
  qty: N,
  avg_price: NN,
  last_price: NN,
  mark_stale: B,
  unrealized_pnl: NN,
  unrealized_pct: NN,
  notional: NN,
  multiplier: NN,
  premium_paid: NN,
  entry_underlying: NN,
  mark_underlying: NN,
  stop: NN,
  target: NN,
  target_armed: B,
  targets: listOf(rTarget),
  locked: B,
  pick_note: S,
  rule_id: S,
  spikes_blocked: N,
});

const rOrder = shape<OrderRef>({ rule_id: S, symbol: S, limit_price: NN });

const rTrade = shape<TradeSnapshot>({
  live: B,
  instrument: S,
  cash: NN,
  equity: NN,
  available: NN,
  position_value: NN,
  margin_used: NN,
  risk_degree: NN,
  unrealized_pnl: NN,
  realized_pnl_today: NN,
  realized_pnl_total: NN,
  premium_cap_pct: NN,
  premium_cap: NN,
  premium_used: NN,
  premium_room: NN,
  today: shape<TodayPnl>({ basis: S, pnl: NN, realized: NN, unrealized: NN, prev_day: S }),
  open_orders: listOf(rOrder),
  missed_orders: listOf(rOrder),
  pending: listOf(shape<PendingEntry>({ code: S, state: S, line: NN, span: NN, need: NN, label: S })),
  line_guard: shape<LineGuard>({ confirm_bars: N, buffer_pct: N }),
  positions: listOf(rPosition),
});

/* ---------------------------------------------------------------------------- books */

const rBook = shape<Book>({
  book: S,
  label: S,
  live: B,
  instrument: S,
  enabled: B,
  initial_cash: NN,
  cash: NN,
  equity: NN,
  return_pct: NN,
  realized: NN,
  unrealized: NN,
  fees: NN,
  funding: NN,
  positions: N,
  trading_day: S,
});

const rBookList = shape<BookList>({ ok: B, books: listOf(rBook), note: S });

/* --------------------------------------------------------------------- paper report */

const rFill = shape<Fill>({
  id: SorN,
  ts: N,
  kind: S,
  instrument: S,
  symbol: S,
  side: S,
  qty: N,
  price: NN,
  price_basis: S,
  fee: NN,
  realized: NN,
  rule_id: S,
  signal_key: S,
});

const rStats = shape<PaperStats>({
  closed_trades: N,
  incomplete_trades: NN,
  incomplete_pnl: NN,
  instrument: SN,
  win_rate: NN,
  profit_factor: NN,
  payoff: NN,
  expectancy: NN,
  net_pnl: NN,
  net_pnl_total: NN,
  gross_pnl: NN,
  total_fees: NN,
  fee_share: NN,
  avg_r: NN,
  r_kind: SN,
  avg_return: NN,
  avg_premium: NN,
  total_premium: NN,
  premium_return: NN,
  avg_win: NN,
  avg_loss: NN,
  largest_win: NN,
  largest_loss: NN,
  std_pnl: NN,
  sharpe: NN,
  daily_vol: NN,
  trading_days: N,
  sharpe_note: S,
  best_day: NN,
  worst_day: NN,
  drawdown_basis: S,
  max_drawdown: NN,
  exit_mix: numMap(false),
  target_rate: NN,
  stop_rate: NN,
  early_rate: NN,
  expiry_rate: NN,
});

const rPaper = shape<PaperReport>({
  live: B,
  fills: listOf(rFill),
  total_fills: N,
  trades: anyList,
  stats: rStats,
  by_instrument: (x) => anyList(x) ?? anyObj(x),
  by_rule: listOf(
    shape<RuleBreakdown>({ key: S, rule_id: S, thin: B, closed_trades: N, win_rate: NN, avg_r: NN, r_kind: S, net_pnl: NN }),
  ),
  by_symbol: listOf(
    shape<SymbolBreakdown>({
      symbol: S,
      instrument: S,
      closed_trades: N,
      wins: N,
      losses: N,
      win_rate: NN,
      total_fees: NN,
      net_pnl: NN,
      avg_r: NN,
      r_kind: S,
    }),
  ),
  equity_curve: listOf(shape<EquityPoint>({ ts: N, equity: NN })),
  equity_daily: listOf(shape<DailyEquityPoint>({ day: S, equity: NN })),
  initial_cash: NN,
  summary: shape({ unrealized_pnl: NN }),
  ledger: shape<LedgerCheck>({
    suspicious: B,
    missing_closes: listOf(shape({ symbol: S })),
    short_positions: listOf(shape({ symbol: S, missing_qty: N, opened: N, closed: N, held: N })),
    account_realized: NN,
    flow_realized: NN,
    diff: NN,
  }),
});

/* ------------------------------------------------------------------------ trade log */

const rTradeLogRow = shape<TradeLogRow>({
  id: SorN,
  ts: N,
  first_ts: N,
  count: N,
  result: S,
  result_label: S,
  tone: S,
  kind_label: S,
  symbol: S,
  code: S,
  source: S,
  reason: S,
  reason_label: S,
  detail: S,
  metrics: shape<TradeLogMetrics>({
    equity: NN,
    premium_cap: NN,
    premium_used: NN,
    premium_room: NN,
    cash: NN,
    qty: NN,
    price: NN,
    ref_price: NN,
    notional: NN,
    risk: NN,
    fee: NN,
    realized: NN,
  }),
});

const rTradeLog = shape<TradeLog>({
  ok: B,
  since: N,
  total: N,
  detail: S,
  rows: listOf(rTradeLogRow),
  stats: nullable(
    shape<TradeLogStats>({
      rejected_today: N,
      filled_today: N,
      signals_today: N,
      keep_days: N,
      log_total: N,
      top_reason: nullable(shape({ label: S, count: N, share: NN })),
      reasons: listOf(shape({ reason: S, label: S, count: N })),
    }),
  ),
});

/* ---------------------------------------------------------------------- market data */

const rMeta = shape<Meta>({
  live: B,
  now_ts: N,
  symbols: listOf(
    shape<MetaSymbol>({ uid: S, code: S, name: S, py: S, exchange: S, is_continuous: B, price_tick: NN }),
  ),
  timeframes: strList,
});

const rBar = shape<Bar>({
  open_ts: N,
  close_ts: N,
  open: N,
  high: N,
  low: N,
  close: N,
  volume: N,
  trading_day: S,
});

const rLine = shape<IndicatorLine>({ label: S, values: alignedNums });

const rBars = shape<BarsAnswer>({
  symbol: S,
  timeframe: S,
  total: N,
  // A bar without a usable number is kept (so indicator lines stay aligned); the chart skips it.
  bars: (x) => (Array.isArray(x) ? x.map((b) => rBar(b) ?? {}) : undefined),
  ma: listOf(rLine),
  vma: listOf(rLine),
  ref_ma: listOf(rLine),
  macd: nullable(shape<MacdLines>({ label: S, dif: alignedNums, dea: alignedNums, hist: alignedNums })),
  quality: shape({ ok: B, reason: S }),
});

const rIntraday = shape<Intraday>({
  symbol: S,
  trading_day: SN,
  multiplier: N,
  points: listOf(shape<IntradayPoint>({ ts: N, price: NN, avg: NN })),
});

const rMarkEnd = shape<TradeMarkEnd>({ bucket_ts: N, price: NN });

const rMarkers = shape<MarkersAnswer>({
  symbol: S,
  timeframe: S,
  signals: N,
  markers: listOf(
    shape<SignalMarker>({
      bucket_ts: N,
      trigger_price: NN,
      direction: S,
      count: N,
      dedup_key: S,
      members: listOf(shape<MarkerMember>({ dedup_key: S, trigger_price: NN })),
      box: nullable(shape<MarkerBox>({ high: N, low: N, from_ts: N, to_ts: N })),
    }),
  ),
  fills: listOf(shape<FillMarker>({ kind: S, bucket_ts: N, price: NN, signal_key: S })),
  trades: listOf(shape<TradeMark>({ signal_key: S, entry: rMarkEnd, exit: nullable(rMarkEnd), pnl_pct: NN, open: B })),
  dropped: anyList,
});

const rWatchlist = shape<Watchlist>({
  slots: N,
  markets: listOf(
    shape<WatchMarket>({
      key: S,
      label: S,
      pinned_over_slots: N,
      entries: listOf(
        shape<WatchEntry>({
          symbol: S,
          dedup_key: S,
          direction: S,
          known: B,
          watched: B,
          pinned: B,
          rule_id: S,
          fired_at: NN,
        }),
      ),
    }),
  ),
});

/* ----------------------------------------------------------------------------- news */

const rNewsItem = shape<NewsItem>({
  id: S,
  title: S,
  source: S,
  channel: S,
  category: S,
  published_at: N,
  body: S,
  symbols: strList,
  also_on: strList,
  importance: NN,
});

const rSourceHealth = shape<SourceHealth>({
  source: S,
  label: S,
  ok: B,
  fetched: N,
  fresh: N,
  duration_ms: N,
  error: SN,
  fail_streak: N,
  stale: B,
});

const rCluster = shape<NewsCluster>({
  category: S,
  label: S,
  relevance: S,
  relevance_kind: S,
  unread: N,
  items: listOf(rNewsItem),
  total: N,
});

const rDigest = shape<NewsDigest>({
  clusters: listOf(rCluster),
  hotspots: listOf(shape({ title: S, heat: N, source: S })),
  keyword_hits: listOf(shape({ keyword: S, count: N })),
  read_later: listOf(rNewsItem),
  sources: listOf(rSourceHealth),
  note: S,
  generated_at: N,
});

const rClusterPage = shape<ClusterPage>({ category: S, total: N, offset: N, limit: N, items: listOf(rNewsItem) });

const rSubscription = shape<Subscription>({
  id: S,
  label: S,
  kind: oneOf('category', 'channel'),
  enabled: B,
  unread: N,
});

const rCalendar = shape<CalendarAnswer>({
  events: listOf(
    shape<CalendarEvent>({
      at: N,
      at_cn: S,
      title: S,
      kind: S,
      importance: S,
      passed: B,
      actual: nullable(shape({ status: S, text: S, source: S })),
      products: strList,
      note: S,
    }),
  ),
  note: S,
});

/* -------------------------------------------------------------- morning digest, session */

const rMorning = shape<MorningDigest>({
  greeting: S,
  generated_at: N,
  items: listOf(
    shape<MorningItem>({
      domain: S,
      title: S,
      detail: S,
      href: S,
      urgent: B,
      issues: listOf(
        shape<MorningIssue>({
          code: S,
          text: S,
          symbol: S,
          rule_id: S,
          feed: S,
          lag_s: NN,
          age_s: NN,
          last_error: S,
        }),
      ),
    }),
  ),
});

const rSession = shape<TradingSession>({
  state: S,
  label: S,
  scope: S,
  note: S,
  trading_day: S,
  next_change_in_s: NN,
  next_label: S,
  night_opens_ts: N,
});

/* ---------------------------------------------------------------------------- users */

const rUser = shape<User>({
  uid: nullable(SorN),
  username: S,
  role: S,
  is_admin: B,
  perms: numMap(false),
  labels: anyObj,
});

const rAccount = shape<Account>({
  uid: SorN,
  username: S,
  is_admin: B,
  disabled: B,
  created_at: N,
  last_login_at: NN,
  perms: numMap(false),
  book: nullable(shape<AccountBook>({ equity: NN, initial_cash: NN, positions: N, live: B })),
  initial_cash_setting: N,
});

const rChatSessions = shape<ChatSessionList>({
  sessions: listOf(shape<ChatSessionEntry>({ id: S, title: S, updated_at: N, msg_count: N, device: S })),
  count: N,
});

/* ----------------------------------------------------------------- calendar spreads */

const rTermPair = shape<TermSpreadPair>({
  product: S,
  name: S,
  near: S,
  far: S,
  near_oi: NN,
  far_oi: NN,
  spread: NN,
  spread_pct: NN,
  direction: S,
  chg_1d: NN,
  chg_3d: NN,
  pct_rank: NN,
  z_3d: NN,
  sigma: NN,
  bars: N,
  level: S,
  alert: B,
  why: S,
  series: listOf(shape({ d: N, v: NN })),
});

const rTermSpreads = shape<TermSpreadsAnswer>({
  ok: B,
  pairs: listOf(rTermPair),
  alerts: anyList,
  skipped: listOf(shape({ product: S, why: S })),
  note: S,
  error: S,
});

/* ------------------------------------------------------------------ exported readers */

export const readHealth = record(rHealth);
export const readFeed = record(rFeed);
export const readSymbolHealth = record(rSymbolHealth);
export const readHeartbeat = record(rHeartbeat);
export const readChainState = record(rChainState);
export const readChains = record(rChains);
export const readFilter = record(rFilter);
export const readScreenRow = record(rScreenRow);
export const readScreen = record(rScreen);
export const readSignal = record(rSignal);
export const readSignalPage = record(rSignalPage);
export const readPosition = record(rPosition);
export const readTrade = record(rTrade);
export const readBook = record(rBook);
export const readBookList = record(rBookList);
export const readFill = record(rFill);
export const readPaper = record(rPaper);
export const readTradeLogRow = record(rTradeLogRow);
export const readTradeLog = record(rTradeLog);
export const readMeta = record(rMeta);
export const readBars = record(rBars);
export const readIntraday = record(rIntraday);
export const readMarkers = record(rMarkers);
export const readWatchlist = record(rWatchlist);
export const readNewsItem = record(rNewsItem);
export const readSourceHealth = record(rSourceHealth);
export const readNewsCluster = record(rCluster);
export const readDigest = record(rDigest);
export const readClusterPage = record(rClusterPage);
export const readSubscription = record(rSubscription);
export const readCalendar = record(rCalendar);
export const readMorning = record(rMorning);
export const readSession = record(rSession);
export const readUser = record(rUser);
export const readAccount = record(rAccount);
export const readAccountList = record(shape<AccountList>({ users: listOf(rAccount) }));
export const readChatSessions = record(rChatSessions);
export const readTermSpreads = record(rTermSpreads);

/** Reads a list whose elements are records: non-lists give [], unreadable elements are dropped. */
export function readList<T>(x: unknown, read: (v: unknown) => T | null): T[] {
  const out: T[] = [];
  for (const v of arr(x)) {
    const got = read(v);
    if (got !== null) out.push(got);
  }
  return out;
}

/* --------------------------------------------------------------- derived record values */

/**
 * The longest cooldown the views show: a week. An engine that names a later end (1e308) is shown
 * as cooling for a week rather than for a number no duration text can hold.
 */
export const MAX_COOLDOWN_S = 7 * 24 * 3600;

/**
 * Seconds of cooldown left: max(0, floor(cooldown_until − now)), 0 when absent or unusable, at
 * most `MAX_COOLDOWN_S`.
 */
export function cooldownLeft(chain: unknown, nowSec: number): number {
  const until = chain !== null && typeof chain === 'object' ? num((chain as { cooldown_until?: unknown }).cooldown_until) : null;
  if (until === null || !Number.isFinite(nowSec)) return 0;
  const left = Math.floor(until - nowSec);
  if (!Number.isFinite(left) || left <= 0) return 0;
  return Math.min(left, MAX_COOLDOWN_S);
}

/** The most cells an alert group can have: twelve rows of the three-column grid. */
export const MAX_WATCH_SLOTS = 36;

/**
 * The watchlist's slot count as the grid can draw it: a whole number of cells from 1 to
 * `MAX_WATCH_SLOTS` (a fraction is rounded down, a larger count is cut to the most); 9 when
 * absent, not a number, or below one cell (0, 0.5, negative).
 */
export function watchSlots(w: Pick<Watchlist, 'slots'> | null | undefined): number {
  const n = num(w?.slots);
  if (n === null || n < 1) return 9;
  return Math.min(Math.floor(n), MAX_WATCH_SLOTS);
}
