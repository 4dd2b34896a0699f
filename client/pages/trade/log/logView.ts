/**
 * The words and figures of the action log tab, computed from the engine's answer without React:
 * the request of a set of filters, the summary cards, the header note, the empty texts, the
 * numbers of a row, the merged-count tag, the metrics of the drawer and the copyable diagnosis.
 * Every engine field may be missing, null or of the wrong type; the helpers answer "—" (or leave
 * the item out) instead of throwing. Times are shown in exchange time (UTC+8).
 */
import type { TradeLogQuery } from '../../../core/api';
import { finite, utc8Parts } from '../../../core/format';
import { colors, type Tone } from '../../../core/frame/tokens';
import type { TradeLog, TradeLogRow, TradeLogStats } from '../../../core/records';

export const EM_DASH = '—';
export const LOG_LIMIT = 300;
export const MODE_TEXT = '当前模式读不到动作日志（未接实时引擎）';

export type Days = 1 | 7 | 30;
export type ResultFilter = '' | 'reject' | 'fail' | 'skip' | 'fill';

export const DAY_OPTIONS: readonly { value: Days; label: string }[] = [
  { value: 1, label: '今日' },
  { value: 7, label: '7 天' },
  { value: 30, label: '30 天' },
];

export const RESULT_OPTIONS: readonly { value: ResultFilter; label: string }[] = [
  { value: '', label: '全部' },
  { value: 'reject', label: '被拒' },
  { value: 'fail', label: '失败' },
  { value: 'skip', label: '跳过' },
  { value: 'fill', label: '成交' },
];

export interface LogFilters {
  days: Days;
  result: ResultFilter;
  /** Reason code; empty for all reasons. */
  reason: string;
  /** The symbol text once it settled (trimmed); empty for all symbols. */
  symbol: string;
}

/** The `tradeLog` request of a set of filters: empty filters are left out, 300 rows at most. */
export function logQuery(f: LogFilters): TradeLogQuery {
  const q: TradeLogQuery = { days: f.days };
  if (f.result !== '') q.result = f.result;
  if (f.reason !== '') q.reason = f.reason;
  const symbol = f.symbol.trim();
  if (symbol !== '') q.symbol = symbol;
  q.limit = LOG_LIMIT;
  return q;
}

/* ------------------------------------------------------------------ number forms */

const moneyFormat = safeFormat({ maximumFractionDigits: 0, useGrouping: true });
const numberFormat = safeFormat({ maximumFractionDigits: 3, useGrouping: true });

function safeFormat(opts: Intl.NumberFormatOptions): Intl.NumberFormat | null {
  try {
    return new Intl.NumberFormat('zh-CN', opts);
  } catch {
    return null;
  }
}

/** Grouping by hand where Intl is missing: at most `digits` decimals, trailing zeros dropped. */
function grouped(n: number, digits: number): string {
  let fixed = Math.abs(n).toFixed(digits);
  if (fixed.includes('.')) fixed = fixed.replace(/0+$/, '').replace(/\.$/, '');
  const [int, frac] = fixed.split('.');
  const sign = n < 0 && Number(fixed) !== 0 ? '-' : '';
  return sign + int.replace(/\B(?=(\d{3})+(?!\d))/g, ',') + (frac ? `.${frac}` : '');
}

/** "¥" and the amount rounded to an integer with zh-CN grouping: 12345.6 → "¥12,346"; "—" when not a number. */
export function fmtLogMoney(v: unknown): string {
  const n = finite(v);
  if (n === null) return EM_DASH;
  const r = Math.round(n);
  return `¥${moneyFormat ? moneyFormat.format(r === 0 ? 0 : r) : grouped(r, 0)}`;
}

/** The zh-CN default number form: grouping, at most three decimals; "—" when not a number. */
export function fmtLogNumber(v: unknown): string {
  const n = finite(v);
  if (n === null) return EM_DASH;
  return numberFormat ? numberFormat.format(n) : grouped(n, 3);
}

const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n));

/** A time as HH:MM:SS (exchange time); "—" when not a number. */
export function fmtLogClock(ts: unknown): string {
  const p = utc8Parts(ts);
  return p ? `${pad2(p.h)}:${pad2(p.mi)}:${pad2(p.s)}` : EM_DASH;
}

/** The full zh-CN date and time (exchange time), as "2026/10/16 09:05:07"; "—" when not a number. */
export function fmtLogDateTime(ts: unknown): string {
  const p = utc8Parts(ts);
  return p ? `${p.y}/${p.mo}/${p.d} ${pad2(p.h)}:${pad2(p.mi)}:${pad2(p.s)}` : EM_DASH;
}

/* ------------------------------------------------------------------ tones */

/** The colour of a row's tone: red `up`, amber `warn`, gray `text3`, green `down`; `text3` otherwise. */
export function toneColor(tone: unknown): string {
  switch (tone) {
    case 'red':
      return colors.up;
    case 'amber':
      return colors.warn;
    case 'green':
      return colors.down;
    default:
      return colors.text3;
  }
}

/** The tone of the drawer's result tag: fill down, reject and fail up, anything else default. */
export function resultTagTone(result: unknown): Tone {
  if (result === 'fill') return 'down';
  if (result === 'reject' || result === 'fail') return 'up';
  return 'default';
}

/* ------------------------------------------------------------------ text fields */

/** A text field worth showing: a non-empty string, else null. */
export function text(v: unknown): string | null {
  return typeof v === 'string' && v !== '' ? v : null;
}

/** The merged-count tag of a row: null for one record, "×{count}" up to 99, "×99+" above. */
export function countTag(count: unknown): string | null {
  const n = finite(count);
  if (n === null || n <= 1) return null;
  return n > 99 ? '×99+' : `×${Math.floor(n)}`;
}

/* ------------------------------------------------------------------ summary cards */

export interface SummaryCard {
  label: string;
  value: string;
  sub: string;
  /** The value's colour; null for the default. */
  color: string | null;
  /** The smaller value of the third card. */
  small?: boolean;
}

function isStats(v: unknown): v is TradeLogStats {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function topReason(stats: TradeLogStats): { label: string; count: number | null; share: number | null } | null {
  const t = stats.top_reason;
  if (t === null || typeof t !== 'object' || Array.isArray(t)) return null;
  const label = text(t.label);
  if (label === null) return null;
  return { label, count: finite(t.count), share: finite(t.share) };
}

/** The four summary cards of an answer's `stats`; every value "—" without stats. */
export function summaryCards(stats: unknown): SummaryCard[] {
  if (!isStats(stats)) {
    return [
      { label: '今日被拒 / 失败', value: EM_DASH, sub: '被风控或额度拦下的，不含「跳过」', color: null },
      { label: '今日成交', value: EM_DASH, sub: '', color: null },
      { label: '头号原因', value: EM_DASH, sub: '', color: colors.text2, small: true },
      { label: '日志保留', value: EM_DASH, sub: '读取中…', color: null },
    ];
  }
  const rejected = finite(stats.rejected_today);
  const filled = finite(stats.filled_today) ?? 0;
  const signals = finite(stats.signals_today) ?? 0;
  const top = topReason(stats);
  const keep = finite(stats.keep_days);
  const total = finite(stats.log_total);
  return [
    {
      label: '今日被拒 / 失败',
      value: rejected === null ? EM_DASH : `${rejected} 条`,
      sub: '被风控或额度拦下的，不含「跳过」',
      color: rejected !== null && rejected > 0 ? colors.up : null,
    },
    {
      label: '今日成交',
      value: signals > 0 ? `${filled} / ${signals}` : `${filled} 笔`,
      sub: signals > 0 ? `信号 ${signals} 条，成交率 ${Math.round((filled / signals) * 100)}%` : '今天还没有信号',
      color: null,
    },
    {
      label: '头号原因',
      value: top ? top.label : EM_DASH,
      sub: top
        ? `${top.count ?? 0} 条 · 占 ${top.share === null ? EM_DASH : Math.round(top.share * 100)}%`
        : '这个区间没有失败记录',
      color: top ? colors.warn : colors.text2,
      small: true,
    },
    {
      label: '日志保留',
      value: keep === null ? EM_DASH : `${keep} 天`,
      sub: `共 ${total === null ? EM_DASH : fmtLogNumber(total)} 条 · 落盘 SQLite`,
      color: null,
    },
  ];
}

/** The reason drop-down: "全部原因", then "{label}（{count}）" per reason of the stats. */
export function reasonOptions(stats: unknown): { value: string; label: string }[] {
  const out = [{ value: '', label: '全部原因' }];
  const list = isStats(stats) && Array.isArray(stats.reasons) ? stats.reasons : [];
  const seen = new Set<string>(['']);
  for (const r of list) {
    if (r === null || typeof r !== 'object') continue;
    const code = text(r.reason);
    if (code === null || seen.has(code)) continue;
    seen.add(code);
    out.push({ value: code, label: `${text(r.label) ?? code}（${finite(r.count) ?? 0}）` });
  }
  return out;
}

/* ------------------------------------------------------------------ the log card */

export function rowsOf(answer: TradeLog | null): TradeLogRow[] {
  const rows = answer?.rows;
  return Array.isArray(rows) ? rows.filter((r): r is TradeLogRow => r !== null && typeof r === 'object' && !Array.isArray(r)) : [];
}

/** The log card's header note: "加载中…", else "共 {total} 条" and " · 合并为 {rows} 行" when rows were merged. */
export function headerNote(answer: TradeLog | null, loading: boolean): string {
  if (loading) return '加载中…';
  const total = finite(answer?.total) ?? 0;
  const rows = rowsOf(answer).length;
  return `共 ${total} 条${rows > 0 && rows < total ? ` · 合并为 ${rows} 行` : ''}`;
}

/** The empty text of a table without rows (the answer was read and holds none). */
export function emptyText(loading: boolean, days: Days): string {
  if (loading) return '读取中…';
  return days === 1 ? '今天还没有动作记录 —— 有信号被拒、手动操作失败或成交，都会出现在这里' : '这个区间没有记录';
}

/** The numbers text of a row (the table's last text column). */
export function numbersText(row: TradeLogRow): string {
  const m = isStats(row.metrics) ? row.metrics : {};
  if (row.result === 'fill') {
    const qty = finite(m.qty);
    const price = finite(m.price);
    return qty !== null && price !== null ? `${fmtLogNumber(qty)} 手 @ ${fmtLogNumber(price)}` : '已成交';
  }
  const room = finite(m.premium_room);
  const cap = finite(m.premium_cap);
  if (room !== null && cap !== null) return `余量 ${fmtLogMoney(room)} / 上限 ${fmtLogMoney(cap)}`;
  if (finite(m.notional) !== null) return `名义 ${fmtLogMoney(m.notional)}`;
  if (finite(m.ref_price) !== null) return `参考价 ${fmtLogNumber(m.ref_price)}`;
  return EM_DASH;
}

/* ------------------------------------------------------------------ the drawer */

export type MetricKey =
  | 'equity' | 'premium_cap' | 'premium_used' | 'premium_room' | 'cash' | 'qty'
  | 'price' | 'ref_price' | 'notional' | 'risk' | 'fee' | 'realized';

export const METRICS: readonly { key: MetricKey; label: string; money: boolean }[] = [
  { key: 'equity', label: '权益', money: true },
  { key: 'premium_cap', label: '权利金上限', money: true },
  { key: 'premium_used', label: '已投权利金', money: true },
  { key: 'premium_room', label: '可开新仓', money: true },
  { key: 'cash', label: '现金', money: true },
  { key: 'qty', label: '这一单手数', money: false },
  { key: 'price', label: '成交/报价', money: false },
  { key: 'ref_price', label: '信号参考价', money: false },
  { key: 'notional', label: '名义金额', money: true },
  { key: 'risk', label: '按止损的风险', money: true },
  { key: 'fee', label: '手续费', money: true },
  { key: 'realized', label: '这笔已实现', money: true },
];

export interface MetricCell {
  key: MetricKey;
  label: string;
  value: string;
  /** The raw number, for the diagnosis. */
  raw: number;
  /** Shown in `up` (no room left for new positions). */
  alarm: boolean;
}

/** The row's present metrics in table order. */
export function metricCells(row: TradeLogRow): MetricCell[] {
  const m = isStats(row.metrics) ? (row.metrics as Record<string, unknown>) : {};
  const out: MetricCell[] = [];
  for (const def of METRICS) {
    const v = finite(m[def.key]);
    if (v === null) continue;
    out.push({
      key: def.key,
      label: def.label,
      value: def.money ? fmtLogMoney(v) : fmtLogNumber(v),
      raw: v,
      alarm: def.key === 'premium_room' && v <= 0,
    });
  }
  return out;
}

/** The title of the drawer's metric card. */
export function metricsTitle(row: TradeLogRow): string {
  return row.result === 'fill' ? '这笔成交' : '当时的账本';
}

/** The merged-range line of a row standing for several records; null for one record. */
export function mergedLine(row: TradeLogRow): string | null {
  const n = finite(row.count);
  if (n === null || n <= 1) return null;
  return `${fmtLogClock(row.first_ts)} → ${fmtLogClock(row.ts)} 之间同样的记录共 ${Math.floor(n)} 条（已合并显示）`;
}

/**
 * The diagnosis put on the clipboard: one line each, empty lines left out, joined by line feeds.
 * Engine texts keep every character but line breaks, which would split a line into two.
 */
export function diagnosis(row: TradeLogRow): string {
  const one = (v: unknown) => (text(v) ?? '').replace(/[\r\n]+/g, ' ').trim();
  const lines: string[] = [];
  const head = [one(row.result_label) || EM_DASH, one(row.kind_label) || EM_DASH, one(row.symbol) || EM_DASH].join(' · ');
  const code = one(row.code);
  lines.push(code ? `${head} ${code}` : head);
  lines.push(`时间 ${fmtLogDateTime(row.ts)}`);
  const reason = one(row.reason);
  const reasonLabel = one(row.reason_label);
  if (reasonLabel || reason) lines.push(`原因 ${reasonLabel}${reason ? `（${reason}）` : ''}`);
  const detail = one(row.detail);
  if (detail) lines.push(`说明 ${detail}`);
  for (const c of metricCells(row)) lines.push(`${c.label} ${METRICS.find((d) => d.key === c.key)!.money ? c.value : String(c.raw)}`);
  return lines.map((l) => l.trim()).filter((l) => l !== '').join('\n');
}
