/**
 * Records the engine server answers, as a well-behaved engine sends them.
 *
 * Field names are the wire names (lower snake case). Every field may in practice be missing, null
 * or of the wrong type: views never trust these types blindly but go through the lenient readers
 * of `read.ts` (or check each field they use). Fields are therefore optional throughout; a field
 * that the engine sends as null on purpose is typed `T | null`.
 *
 * Conventions:
 * - times are Unix seconds (`ts`, `*_ts`, `*_at`, `since`, `until`, `from`, `to`, `last_beat`);
 * - durations are seconds unless the name says otherwise (`quiet_h` hours, `duration_ms` ms);
 * - a trading day is a "YYYY-MM-DD" text in exchange time (UTC+8);
 * - percent fields are percent numbers (1.22 = 1.22 %) unless marked "fraction".
 */

/** Unix seconds. */
export type UnixSeconds = number;
/** "YYYY-MM-DD" in exchange time (UTC+8). */
export type TradingDay = string;
/** "long" | "short" | "neutral" (other texts are treated as neutral by views). */
export type Direction = 'long' | 'short' | 'neutral';

/* ------------------------------------------------------------------ engine health (`health`) */

export interface FeedHealth {
  name?: string;
  connected?: boolean;
  reconnects?: number;
  gaps?: number;
  backfills?: number;
  /** "" when none. */
  last_error?: string;
}

export interface TimeGap {
  from?: UnixSeconds;
  to?: UnixSeconds;
}

/** A manual "verified" mark on a watched symbol. */
export interface SymbolNote {
  reason?: string;
  expires_at?: UnixSeconds;
}

export interface SymbolHealth {
  symbol?: string;
  last_close_ts?: UnixSeconds | null;
  lag_s?: number | null;
  bars_seen?: number;
  in_session?: boolean;
  stale?: boolean;
  idle?: boolean;
  recent_volume?: number | null;
  gaps?: TimeGap[];
  expired?: boolean;
  dormant?: boolean;
  suspect?: boolean;
  quality_note?: string;
  /** Seconds; 0 or absent for none. */
  quarantine_cut?: UnixSeconds;
  note?: SymbolNote | null;
}

export interface AuthModes {
  password?: boolean;
  token?: boolean;
}

export interface EngineHealth {
  live?: boolean;
  healthy?: boolean;
  note?: string;
  now_ts?: UnixSeconds;
  started_at?: UnixSeconds;
  feeds?: FeedHealth[];
  symbols?: SymbolHealth[];
  auth?: AuthModes;
  /* Carried by some engines (and the sample); no view reads them. */
  uptime_s?: number;
  problems?: string[];
  signals_fired?: number;
  bar_errors?: number;
  total_gaps?: number;
  sse_subscribers?: number;
  sse_dropped?: number;
}

/* ------------------------------------------------------------- engine heartbeat (`engine`) */

export interface SilentRule {
  rule_id?: string;
  symbol?: string;
  last_fired_at?: UnixSeconds | null;
  /** Hours. */
  quiet_h?: number;
  note?: string;
}

export interface EngineHeartbeat {
  alive?: boolean;
  last_beat?: UnixSeconds;
  enabled_rules?: number;
  silent_rules?: SilentRule[];
}

/* ------------------------------------------------------------------ chain states (`chains`) */

export type ChainPhase = 'idle' | 'progressing' | 'armed' | 'fired' | 'cooldown' | 'expired';
export type ChainStepRole = 'trend' | 'pullback' | 'confirm';

export interface ChainStep {
  role?: ChainStepRole | string;
  timeframe?: string;
  mode?: string;
  /** Bars. */
  within?: number;
  when?: string;
  done?: boolean;
  /** null for the step being evaluated. */
  satisfied?: boolean | null;
  last_ts?: UnixSeconds | null;
}

export interface ChainState {
  symbol?: string;
  rule_id?: string;
  phase?: ChainPhase | string;
  stage?: number;
  chain_len?: number;
  ttl_left?: number | null;
  ttl_bars?: number | null;
  armed_at?: UnixSeconds | null;
  cooldown_until?: UnixSeconds | null;
  last_fired_ts?: UnixSeconds | null;
  cooldown_s?: number;
  steps?: ChainStep[];
}

export interface ChainsAnswer {
  live?: boolean;
  chains?: ChainState[];
}

/* -------------------------------------------------------------- filters and screens */

export type BuiltinFilterId = 'focussed' | 'momentum' | 'spread' | 'near-expiry';

export interface FilterCondition {
  /** Text label such as "量比". */
  indicator?: string;
  op?: 'gt' | 'lt';
  threshold?: number;
  timeframe?: string;
}

export interface Filter {
  id?: BuiltinFilterId | string;
  name?: string;
  builtin?: boolean;
  enabled?: boolean;
  conditions?: FilterCondition[];
  /** Channels: "inapp", "bark". */
  push?: string[];
}

/** Hit or monitored row. */
export interface ScreenHitRow {
  symbol?: string;
  name?: string;
  direction?: Direction | string;
  /** Display text such as "+1.85%" or "—". */
  metric?: string;
  /** Percent. */
  metric_pct?: number | null;
  reason?: string;
  filter_id?: string;
  trading_day?: TradingDay;
  kind?: 'monitored';
}

export interface ScreenMomentumRow {
  rank?: number | null;
  name?: string;
  symbol?: string;
  price?: number | null;
  /** 15-day return, percent. */
  metric_pct?: number | null;
  /** Deviation from the 20-day average, percent. */
  dev20?: number | null;
  filter_id?: string;
}

export interface ScreenSpreadRow {
  sector?: string;
  /** Indicator name. */
  symbol?: string;
  formula?: string;
  /** Display text. */
  metric?: string;
  note?: string;
  /** "watch", "normal" or other. */
  status?: string;
  filter_id?: string;
  reason?: string;
}

/** Near-expiry aggregation per product (`products` of the screen answer). */
export interface NearExpiryProduct {
  name?: string;
  product_name?: string;
  symbol?: string;
  sector?: string;
  /** Natural days left. */
  days?: number | null;
  /** The expiry date is estimated. */
  estimated?: boolean;
  expiry?: string;
  trading_day?: TradingDay;
  contracts?: number;
  total_contracts?: number;
}

/** Any row of a screen answer; which fields are present depends on the filter. */
export type ScreenRow = ScreenHitRow & ScreenMomentumRow & ScreenSpreadRow & NearExpiryProduct;

export interface ScreenAnswer {
  filter_id?: string;
  rows?: ScreenRow[];
  /** "monitored" when the rows are the monitored list rather than hits. */
  basis?: 'monitored' | string;
  note?: string;
  products?: NearExpiryProduct[];
  products_note?: string;
}

/* ------------------------------------------------------------------------ signals */

export interface Signal {
  /** Unique key, e.g. "SC:trend-pullback:20261015-0730". */
  dedup_key?: string;
  rule_id?: string;
  /** Display symbol. */
  symbol?: string;
  direction?: Direction | string;
  /** e.g. "15m", "1m". */
  timeframe?: string;
  fired_at?: UnixSeconds;
  trigger_price?: number | null;
  trading_day?: TradingDay;
  read?: boolean;
  /** Fired before its bar closed. */
  tentative?: boolean;
  priority?: 'high' | 'normal' | string;
  /** Indicator values at the trigger (ema20, rsi14, atr14, vol_ratio, …). */
  context?: Record<string, number | null>;
  /** Step role → bar time (sample signals carry it; no view reads it). */
  role_bars?: Record<string, UnixSeconds>;
}

export interface SignalPage {
  total?: number;
  offset?: number;
  limit?: number;
  has_older?: boolean;
  unread?: number;
  first_at?: UnixSeconds | null;
  last_at?: UnixSeconds | null;
  /** Newest first. */
  signals?: Signal[];
}

/* ------------------------------------------------------------------ trade snapshot (`trade`) */

export interface TargetLine {
  price?: number;
  /** Fraction of the position, 1 = all. */
  ratio?: number;
  /** false: price already beyond the line, waiting for a pull-back. */
  armed?: boolean;
}

export interface Position {
  /** Position key (display symbol or option code) used in position paths. */
  symbol?: string;
  code?: string;
  name?: string;
  /** "option" or futures. */
  instrument?: 'option' | 'futures' | string;
  direction?: 'long' | 'short' | string;
  is_call?: boolean;
  strike?: number | null;
  /** Date text. */
  expiry?: string;
  days_left?: number | null;
  /** Instrument uid. */
  underlying?: string;
  qty?: number;
  avg_price?: number | null;
  /** null when no quote. */
  last_price?: number | null;
  /** The last price is the previous settlement. */
  mark_stale?: boolean;
  unrealized_pnl?: number | null;
  /** Percent. */
  unrealized_pct?: number | null;
  notional?: number | null;
  multiplier?: number | null;
  premium_paid?: number | null;
  entry_underlying?: number | null;
  mark_underlying?: number | null;
  stop?: number | null;
  /** Single take-profit line (older form). */
  target?: number | null;
  target_armed?: boolean;
  targets?: TargetLine[];
  /** Automatic exits suspended. */
  locked?: boolean;
  pick_note?: string;
  rule_id?: string;
  spikes_blocked?: number;
}

export interface TodayPnl {
  /** "equity" or other. */
  basis?: string;
  pnl?: number | null;
  realized?: number | null;
  unrealized?: number | null;
  prev_day?: TradingDay;
}

export interface OrderRef {
  rule_id?: string;
  symbol?: string;
  limit_price?: number | null;
}

export interface PendingEntry {
  code?: string;
  /** "pullback" or other. */
  state?: string;
  line?: number | null;
  span?: number | null;
  need?: number | null;
  label?: string;
}

export interface LineGuard {
  /** Default 1. */
  confirm_bars?: number;
  /** Fraction, default 0.0005. */
  buffer_pct?: number;
}

export interface TradeSnapshot {
  live?: boolean;
  /** The book's mode. */
  instrument?: 'option' | 'futures' | string;
  cash?: number | null;
  equity?: number | null;
  available?: number | null;
  position_value?: number | null;
  margin_used?: number | null;
  /** Fraction 0..1. */
  risk_degree?: number | null;
  unrealized_pnl?: number | null;
  realized_pnl_today?: number | null;
  realized_pnl_total?: number | null;
  /** Fraction. */
  premium_cap_pct?: number | null;
  premium_cap?: number | null;
  premium_used?: number | null;
  premium_room?: number | null;
  today?: TodayPnl;
  open_orders?: OrderRef[];
  missed_orders?: OrderRef[];
  pending?: PendingEntry[];
  line_guard?: LineGuard;
  positions?: Position[];
}

/* -------------------------------------------------------------------------- books */

export interface Book {
  /** Key, e.g. "option", "crypto", "us". */
  book?: string;
  label?: string;
  live?: boolean;
  instrument?: 'option' | 'futures' | string;
  enabled?: boolean;
  initial_cash?: number | null;
  cash?: number | null;
  equity?: number | null;
  /** Fraction. */
  return_pct?: number | null;
  realized?: number | null;
  unrealized?: number | null;
  fees?: number | null;
  /** Perpetual funding, positive = paid. */
  funding?: number | null;
  /** Count of open positions. */
  positions?: number;
  trading_day?: TradingDay;
}

export interface BookList {
  ok?: boolean;
  books?: Book[];
  note?: string;
}

/* ------------------------------------------------------------------- paper report (`paper`) */

export type ExitKind = 'stop' | 'target' | 'horizon' | 'early' | 'forced' | 'expiry' | 'manual';

export interface Fill {
  id?: string | number;
  ts?: UnixSeconds;
  /** "entry" or an exit kind. */
  kind?: 'entry' | ExitKind | string;
  instrument?: string;
  symbol?: string;
  side?: 'buy' | 'sell' | string;
  qty?: number;
  price?: number | null;
  /** "prev_settle" when estimated from the previous settlement. */
  price_basis?: string;
  fee?: number | null;
  realized?: number | null;
  rule_id?: string;
  /** dedup_key of the signal that opened it. */
  signal_key?: string;
}

export type ExitMix = Partial<Record<ExitKind, number>>;

export interface PaperStats {
  closed_trades?: number;
  incomplete_trades?: number | null;
  incomplete_pnl?: number | null;
  instrument?: string | null;
  /** Fraction. */
  win_rate?: number | null;
  profit_factor?: number | null;
  payoff?: number | null;
  expectancy?: number | null;
  net_pnl?: number | null;
  net_pnl_total?: number | null;
  gross_pnl?: number | null;
  total_fees?: number | null;
  fee_share?: number | null;
  avg_r?: number | null;
  r_kind?: string | null;
  avg_return?: number | null;
  avg_premium?: number | null;
  total_premium?: number | null;
  /** Fraction. */
  premium_return?: number | null;
  avg_win?: number | null;
  /** Positive magnitude. */
  avg_loss?: number | null;
  largest_win?: number | null;
  /** Positive magnitude. */
  largest_loss?: number | null;
  std_pnl?: number | null;
  sharpe?: number | null;
  daily_vol?: number | null;
  trading_days?: number;
  sharpe_note?: string;
  best_day?: number | null;
  worst_day?: number | null;
  /** "closed" or "equity". */
  drawdown_basis?: 'closed' | 'equity' | string;
  /** Fraction. */
  max_drawdown?: number | null;
  exit_mix?: ExitMix;
  target_rate?: number | null;
  stop_rate?: number | null;
  early_rate?: number | null;
  expiry_rate?: number | null;
}

export interface RuleBreakdown {
  key?: string;
  rule_id?: string;
  /** Small sample. */
  thin?: boolean;
  closed_trades?: number;
  /** Fraction. */
  win_rate?: number | null;
  avg_r?: number | null;
  /** "premium": avg_r is a fractional return; otherwise an R multiple. */
  r_kind?: string;
  net_pnl?: number | null;
}

export interface SymbolBreakdown {
  symbol?: string;
  instrument?: string;
  closed_trades?: number;
  wins?: number;
  losses?: number;
  win_rate?: number | null;
  total_fees?: number | null;
  net_pnl?: number | null;
  avg_r?: number | null;
  r_kind?: string;
}

export interface EquityPoint {
  ts?: UnixSeconds;
  equity?: number | null;
}

export interface DailyEquityPoint {
  day?: TradingDay;
  equity?: number | null;
}

export interface ShortPositionIssue {
  symbol?: string;
  missing_qty?: number;
  opened?: number;
  closed?: number;
  held?: number;
}

export interface LedgerCheck {
  suspicious?: boolean;
  missing_closes?: { symbol?: string }[];
  short_positions?: ShortPositionIssue[];
  account_realized?: number | null;
  flow_realized?: number | null;
  diff?: number | null;
}

export interface PaperReport {
  live?: boolean;
  fills?: Fill[];
  total_fills?: number;
  /** Round trips; shape owned by the statistics view. */
  trades?: unknown[];
  stats?: PaperStats;
  by_instrument?: unknown[] | Record<string, unknown>;
  by_rule?: RuleBreakdown[];
  by_symbol?: SymbolBreakdown[];
  equity_curve?: EquityPoint[];
  equity_daily?: DailyEquityPoint[];
  initial_cash?: number | null;
  summary?: { unrealized_pnl?: number | null };
  ledger?: LedgerCheck;
}

/* --------------------------------------------------------------- trade log (`tradeLog`) */

export interface TradeLogMetrics {
  equity?: number | null;
  premium_cap?: number | null;
  premium_used?: number | null;
  premium_room?: number | null;
  cash?: number | null;
  qty?: number | null;
  price?: number | null;
  ref_price?: number | null;
  notional?: number | null;
  risk?: number | null;
  fee?: number | null;
  realized?: number | null;
}

export interface TradeLogRow {
  id?: string | number;
  ts?: UnixSeconds;
  first_ts?: UnixSeconds;
  /** Merged repeats. */
  count?: number;
  result?: 'fill' | 'reject' | 'fail' | 'skip' | string;
  result_label?: string;
  tone?: 'red' | 'amber' | 'gray' | 'green' | string;
  kind_label?: string;
  symbol?: string;
  code?: string;
  source?: string;
  /** Reason code. */
  reason?: string;
  reason_label?: string;
  detail?: string;
  metrics?: TradeLogMetrics;
}

export interface TradeLogStats {
  rejected_today?: number;
  filled_today?: number;
  signals_today?: number;
  keep_days?: number;
  log_total?: number;
  top_reason?: { label?: string; count?: number; share?: number | null } | null;
  reasons?: { reason?: string; label?: string; count?: number }[];
}

export interface TradeLog {
  ok?: boolean;
  since?: UnixSeconds;
  total?: number;
  detail?: string;
  rows?: TradeLogRow[];
  stats?: TradeLogStats | null;
}

/* ---------------------------------------------------------------------- market data */

export interface MetaSymbol {
  uid?: string;
  code?: string;
  name?: string;
  /** Pinyin initials of the name, for search. */
  py?: string;
  exchange?: string;
  /** Continuous contract, for charting only. */
  is_continuous?: boolean;
  price_tick?: number | null;
}

export interface Meta {
  live?: boolean;
  now_ts?: UnixSeconds;
  symbols?: MetaSymbol[];
  timeframes?: string[];
}

export interface Bar {
  open_ts?: UnixSeconds;
  close_ts?: UnixSeconds;
  open?: number;
  high?: number;
  low?: number;
  close?: number;
  volume?: number;
  trading_day?: TradingDay;
}

/** A line aligned with the bars; null where it has no value. */
export interface IndicatorLine {
  label?: string;
  values?: (number | null)[];
}

export interface MacdLines {
  label?: string;
  dif?: (number | null)[];
  dea?: (number | null)[];
  hist?: (number | null)[];
}

export interface BarsAnswer {
  symbol?: string;
  timeframe?: string;
  /** Bars held by the server. */
  total?: number;
  bars?: Bar[];
  ma?: IndicatorLine[];
  vma?: IndicatorLine[];
  /** Labels begin with "1h" or "1d". */
  ref_ma?: IndicatorLine[];
  macd?: MacdLines | null;
  quality?: { ok?: boolean; reason?: string };
}

export interface IntradayPoint {
  ts?: UnixSeconds;
  price?: number | null;
  avg?: number | null;
}

export interface Intraday {
  symbol?: string;
  trading_day?: TradingDay | null;
  multiplier?: number;
  points?: IntradayPoint[];
}

export interface MarkerMember {
  dedup_key?: string;
  trigger_price?: number | null;
}

export interface MarkerBox {
  high?: number;
  low?: number;
  from_ts?: UnixSeconds;
  to_ts?: UnixSeconds;
}

export interface SignalMarker {
  /** A bar's close_ts. */
  bucket_ts?: UnixSeconds;
  trigger_price?: number | null;
  direction?: Direction | string;
  count?: number;
  dedup_key?: string;
  members?: MarkerMember[];
  box?: MarkerBox | null;
}

export interface FillMarker {
  kind?: string;
  bucket_ts?: UnixSeconds;
  price?: number | null;
  signal_key?: string;
}

export interface TradeMarkEnd {
  bucket_ts?: UnixSeconds;
  price?: number | null;
}

export interface TradeMark {
  signal_key?: string;
  entry?: TradeMarkEnd;
  exit?: TradeMarkEnd | null;
  pnl_pct?: number | null;
  open?: boolean;
}

export interface MarkersAnswer {
  symbol?: string;
  timeframe?: string;
  /** Count of signals. */
  signals?: number;
  markers?: SignalMarker[];
  fills?: FillMarker[];
  trades?: TradeMark[];
  /** Counted only. */
  dropped?: unknown[];
}

export interface WatchEntry {
  symbol?: string;
  dedup_key?: string;
  direction?: Direction | string;
  /** Registered with the engine. */
  known?: boolean;
  /** Some rule watches it. */
  watched?: boolean;
  pinned?: boolean;
  rule_id?: string;
  fired_at?: UnixSeconds | null;
}

export interface WatchMarket {
  key?: 'CN' | 'CRYPTO' | 'US' | string;
  label?: string;
  pinned_over_slots?: number;
  entries?: WatchEntry[];
}

/** Alert-group nine-grid (answer of `watchlist`). */
export interface Watchlist {
  /** 9 when absent. */
  slots?: number;
  markets?: WatchMarket[];
}

export interface VixAnswer {
  ok?: boolean;
  bars?: { close?: number | null; [k: string]: unknown }[];
  error?: string;
}

/* ---------------------------------------------------------------------------- news */

export type NewsSourceKey = 'jin10' | 'eastmoney' | 'kr36' | 'wscn' | 'sina' | 'watch';
export type NewsCategory = 'energy' | 'metals' | 'macro' | 'tech' | 'finance' | 'general';

export interface NewsItem {
  id?: string;
  title?: string;
  /** Source key; "watch" for the engine's own items. */
  source?: NewsSourceKey | string;
  /** The source's display name; "自研信号" for the engine's own items. */
  channel?: string;
  category?: NewsCategory | string;
  published_at?: UnixSeconds;
  body?: string;
  /** Product codes such as "sc". */
  symbols?: string[];
  /** Other sources' names that carry the same story. */
  also_on?: string[];
  /** 0..1. */
  importance?: number | null;
}

export interface SourceHealth {
  source?: string;
  label?: string;
  ok?: boolean;
  fetched?: number;
  fresh?: number;
  /** 0 = unknown. */
  duration_ms?: number;
  error?: string | null;
  fail_streak?: number;
  /** The numbers do not come from the running engine process. */
  stale?: boolean;
}

export interface NewsCluster {
  category?: NewsCategory | string;
  label?: string;
  /** Why the cluster matters. */
  relevance?: string;
  relevance_kind?: 'rule' | 'llm' | string;
  unread?: number;
  /** The first news items. */
  items?: NewsItem[];
  /** Items of the category in this round (for paging with clusterItems). */
  total?: number;
}

export interface Hotspot {
  title?: string;
  /** Mention count. */
  heat?: number;
  /** Label of the source. */
  source?: string;
}

export interface KeywordHit {
  keyword?: string;
  count?: number;
}

export interface NewsDigest {
  /** In the server's relevance order. */
  clusters?: NewsCluster[];
  hotspots?: Hotspot[];
  keyword_hits?: KeywordHit[];
  read_later?: NewsItem[];
  /** Absent from older servers; empty when the collector is not connected. */
  sources?: SourceHealth[];
  note?: string;
  generated_at?: UnixSeconds;
}

export interface ClusterPage {
  category?: string;
  total?: number;
  offset?: number;
  limit?: number;
  items?: NewsItem[];
}

export interface Subscription {
  /** "category:{category}" or "channel:{source key}". */
  id?: string;
  label?: string;
  kind?: 'category' | 'channel';
  enabled?: boolean;
  unread?: number;
}

export interface CalendarActual {
  /** "ok", "pending" or other. */
  status?: string;
  text?: string;
  /** "—" for none. */
  source?: string;
}

export interface CalendarEvent {
  /** Time, also the key. */
  at?: UnixSeconds;
  /** Display time text. */
  at_cn?: string;
  title?: string;
  kind?: 'once' | 'weekly' | 'monthly' | 'monthly_nth' | string;
  importance?: 'high' | string;
  passed?: boolean;
  actual?: CalendarActual | null;
  products?: string[];
  note?: string;
}

export interface CalendarAnswer {
  events?: CalendarEvent[];
  /** When present the calendar shows only it. */
  note?: string;
}

/* ------------------------------------------------------------------ morning digest (`morning`) */

export interface MorningIssue {
  code?: string;
  text?: string;
  symbol?: string;
  rule_id?: string;
  feed?: string;
  lag_s?: number | null;
  age_s?: number | null;
  last_error?: string;
}

export interface MorningItem {
  domain?: 'trade' | 'research' | 'content' | 'structure' | string;
  title?: string;
  detail?: string;
  /** An interface route such as "/trade". */
  href?: string;
  urgent?: boolean;
  issues?: MorningIssue[];
}

export interface MorningDigest {
  greeting?: string;
  generated_at?: UnixSeconds;
  items?: MorningItem[];
}

/* ------------------------------------------------------------------ trading session (`session`) */

export interface TradingSession {
  /** "open", "break", "holiday", "unknown" or another closed state. */
  state?: string;
  /** e.g. "时段未知". */
  label?: string;
  scope?: string;
  note?: string;
  trading_day?: TradingDay;
  /** Seconds until the next change, counted from the moment of the answer. */
  next_change_in_s?: number | null;
  next_label?: string;
  /** Absent when there is no night session. */
  night_opens_ts?: UnixSeconds;
}

/* ---------------------------------------------------------------------- users */

export type PermName = 'rules' | 'paper' | 'ai' | 'capital';

export interface User {
  /** null for the local default user. */
  uid?: string | number | null;
  username?: string;
  role?: string;
  is_admin?: boolean;
  /** Non-zero = granted. */
  perms?: Partial<Record<PermName, number>> & Record<string, number>;
  labels?: Record<string, unknown>;
}

export interface AccountBook {
  equity?: number | null;
  initial_cash?: number | null;
  positions?: number;
  /** false: a snapshot. */
  live?: boolean;
}

export interface Account {
  uid?: string | number;
  username?: string;
  is_admin?: boolean;
  disabled?: boolean;
  created_at?: UnixSeconds;
  last_login_at?: UnixSeconds | null;
  perms?: Partial<Record<PermName, number>> & Record<string, number>;
  book?: AccountBook | null;
  /** 0 or absent: follows the server configuration. */
  initial_cash_setting?: number;
}

export interface AccountList {
  users?: Account[];
}

/* ------------------------------------------------------------------ chat sessions */

export interface ChatSessionEntry {
  id?: string;
  title?: string;
  updated_at?: UnixSeconds;
  msg_count?: number;
  /** "mobile", "pc" or other. */
  device?: string;
}

export interface ChatSessionList {
  sessions?: ChatSessionEntry[];
  count?: number;
}

/* ------------------------------------------------------------------ calendar spreads (`termSpreads`) */

export type TermLevel = 'both' | 'extreme' | 'moving' | 'tiny' | 'normal';

export interface TermPoint {
  /** Day number. */
  d?: number;
  v?: number | null;
}

export interface TermSpreadPair {
  /** Product code, e.g. "pb". */
  product?: string;
  /** e.g. "沪铅". */
  name?: string;
  near?: string;
  far?: string;
  near_oi?: number | null;
  far_oi?: number | null;
  /** Far minus near, in price units. */
  spread?: number | null;
  /** Percent of the price (optional). */
  spread_pct?: number | null;
  direction?: string;
  chg_1d?: number | null;
  chg_3d?: number | null;
  /** 0..100, null when the sample is too short. */
  pct_rank?: number | null;
  z_3d?: number | null;
  sigma?: number | null;
  /** Trading days in the series. */
  bars?: number;
  level?: TermLevel | string;
  alert?: boolean;
  why?: string;
  series?: TermPoint[];
}

export interface TermSkipped {
  product?: string;
  why?: string;
}

export interface TermSpreadsAnswer {
  ok?: boolean;
  pairs?: TermSpreadPair[];
  /** Not shown. */
  alerts?: unknown[];
  skipped?: TermSkipped[];
  note?: string;
  error?: string;
}

/* ---------------------------------------------------------------------- write answers */

export interface WriteAnswer {
  ok?: boolean;
  /** Text shown to the user on refusal. */
  error?: string;
}

export interface LockAnswer extends WriteAnswer {
  trade?: TradeSnapshot;
  warning?: string;
}

export interface AddPositionAnswer extends WriteAnswer {
  fill?: { qty?: number; price?: number | null; fee?: number | null };
}

export interface CloseResult {
  ok?: boolean;
  code?: string;
  error?: string;
}

export interface CloseAllAnswer extends WriteAnswer {
  trade?: TradeSnapshot;
  results?: CloseResult[];
  closed?: number;
  skipped?: unknown[];
}

export interface PinAnswer extends WriteAnswer {
  watched?: boolean;
  removed?: boolean;
}

export interface PasswordAnswer extends WriteAnswer {
  /** The new token. */
  token?: string;
}

export interface ClearChatSessionsAnswer extends WriteAnswer {
  deleted?: number;
}
