/**
 * The nine-grid's small rules: the alert group as the grid reads it, its membership signature, the
 * short names and price forms of the cells, the seen set kept on this computer, and the texts of
 * the header and the cells.
 */
import { fmtRelative } from '../../../core/format';
import { arr, field, num, readWatchlist } from '../../../core/read';
import type { Bar, WatchEntry, WatchMarket, Watchlist } from '../../../core/records';

export const GRID_TIMEFRAMES = ['分时', '1m', '5m', '15m', '1h', '1d', '1w'] as const;
export const GRID_TIMESHARE = '分时';
export const GRID_REFRESH_MS = 30_000;
export const CELL_BARS = 240;
export const SEEN_KEY = 'lumenpost.seen';
export const SEEN_MAX = 500;

export const GROUP_UNAVAILABLE = '预警组不可用（盯盘进程未启动？）';
export const PIN_FAILED = '操作失败：盯盘进程未响应';

/** The three markets the header offers while the group names none. */
export const DEFAULT_MARKETS: { key: string; label: string }[] = [
  { key: 'CN', label: '期货' },
  { key: 'CRYPTO', label: '加密' },
  { key: 'US', label: '美股' },
];

/** One entry as the grid uses it: a symbol always, the rest as the engine sent it. */
export interface GridEntry extends WatchEntry {
  symbol: string;
}

export interface GridMarket {
  key: string;
  /** null when the engine sent none. */
  label: string | null;
  pinnedOver: number;
  entries: GridEntry[];
}

export interface GridGroup {
  slots: number;
  markets: GridMarket[];
}

export const EMPTY_GROUP: GridGroup = { slots: 9, markets: [] };

/**
 * The group of a `watchlist` answer: markets without a key and entries without a symbol are
 * dropped; slots is 9 when missing or not above 0 (at most 9 cells are drawn).
 */
export function readGroup(answer: unknown): GridGroup {
  const w: Watchlist = readWatchlist(answer) ?? {};
  const slotsRaw = num(w.slots);
  const slots = slotsRaw !== null && slotsRaw > 0 ? Math.min(9, Math.floor(slotsRaw)) : 9;
  const markets: GridMarket[] = [];
  for (const m of arr(w.markets) as WatchMarket[]) {
    if (typeof m.key !== 'string' || m.key === '') continue;
    const entries = (arr(m.entries) as WatchEntry[]).filter((e): e is GridEntry => typeof e.symbol === 'string' && e.symbol !== '');
    markets.push({
      key: m.key,
      label: typeof m.label === 'string' ? m.label : null,
      pinnedOver: Math.max(0, num(m.pinned_over_slots) ?? 0),
      entries,
    });
  }
  return { slots, markets };
}

/** Each market's entry symbols joined by ",", the markets joined by "|". */
export function membershipSignature(group: GridGroup): string {
  return group.markets.map((m) => m.entries.map((e) => e.symbol).join(',')).join('|');
}

/**
 * The short name of a uid: "CRYPTO.OKX.BTC-USDT-SWAP" → its third part ("BTC-USDT-SWAP", a trailing
 * ".PERP" dropped); "US.OKX.XNVDA" → its third part without a leading "X"; otherwise the last part.
 */
export function shortName(uid: unknown): string {
  if (typeof uid !== 'string') return '--';
  const parts = uid.split('.');
  if (parts[0] === 'CRYPTO') {
    if (parts.length < 3) return uid;
    return parts.slice(2).join('.').replace(/\.PERP$/, '');
  }
  if (parts[0] === 'US' && parts.length >= 3) return parts[2].replace(/^X/, '');
  return parts[parts.length - 1];
}

/** Two decimals from 1 up to 100, one from 100 up, four below 1; no grouping; "--" for no number. */
export function shortPrice(v: unknown): string {
  const n = num(v);
  if (n === null) return '--';
  const a = Math.abs(n);
  return n.toFixed(a >= 100 ? 1 : a >= 1 ? 2 : 4);
}

/** The trading day of the last bar, when it has one. */
function lastDay(bars: readonly unknown[]): string | null {
  const d = field(bars[bars.length - 1], 'trading_day');
  return typeof d === 'string' && d !== '' ? d : null;
}

/** "分时": only the bars of the last bar's trading day (all of them when it names none). */
export function lastTradingDay<T>(bars: readonly T[]): T[] {
  const day = lastDay(bars);
  if (day === null) return bars.slice();
  return bars.filter((b) => field(b, 'trading_day') === day);
}

/**
 * The change from the open of the first bar of the last bar's trading day to the last close:
 * "+1.23%" / "-0.50%", or "—" when it cannot be computed.
 */
export function dayChange(bars: readonly unknown[]): { text: string; up: boolean | null } {
  const day = lastDay(bars);
  const last = num(field(bars[bars.length - 1], 'close'));
  if (day === null || last === null) return { text: '—', up: null };
  const first = bars.find((b) => field(b, 'trading_day') === day);
  const open = num(field(first, 'open'));
  if (open === null || open === 0) return { text: '—', up: null };
  const pct = ((last - open) / open) * 100;
  return { text: `${pct >= 0 ? '+' : ''}${pct.toFixed(2)}%`, up: pct >= 0 };
}

/** The last close of the bars in short price form. */
export function lastClose(bars: readonly Bar[]): string {
  return bars.length === 0 ? '--' : shortPrice(field(bars[bars.length - 1], 'close'));
}

/* ------------------------------------------------------------------- the seen set */

/** The seen dedup keys from local storage; an unreadable value or storage error counts as none. */
export function loadSeen(storage: Storage | null = safeStorage()): string[] {
  try {
    const raw = storage?.getItem(SEEN_KEY);
    if (raw == null) return [];
    const list: unknown = JSON.parse(raw);
    return Array.isArray(list) ? list.filter((k): k is string => typeof k === 'string' && k !== '').slice(-SEEN_MAX) : [];
  } catch {
    return [];
  }
}

/** The set with `key` added at the end (moved there when present), bounded to the last 500. */
export function addSeen(list: readonly string[], key: string): string[] {
  const next = list.filter((k) => k !== key);
  next.push(key);
  return next.length > SEEN_MAX ? next.slice(next.length - SEEN_MAX) : next;
}

export function saveSeen(list: readonly string[], storage: Storage | null = safeStorage()): void {
  try {
    storage?.setItem(SEEN_KEY, JSON.stringify(list.slice(-SEEN_MAX)));
  } catch {
    // A full or refused storage leaves the set as it was on disk.
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Unseen: the entry names a dedup key that is not in the seen set. */
export function isUnseen(entry: WatchEntry, seen: ReadonlySet<string>): boolean {
  return typeof entry.dedup_key === 'string' && entry.dedup_key !== '' && !seen.has(entry.dedup_key);
}

export function unseenCount(market: GridMarket | undefined, seen: ReadonlySet<string>): number {
  return market ? market.entries.filter((e) => isUnseen(e, seen)).length : 0;
}

/* ------------------------------------------------------------------------ texts */

/** The caption under the header for the chosen market. */
export function caption(market: GridMarket | undefined, key: string, slots: number, tf: string, mark: (engineText: string) => string = same): string {
  if (!market || market.entries.length === 0) {
    return `${mark(market?.label ?? key)}预警组：尚未接入行情（不是"还没有信号"）`;
  }
  const s = slots > 0 ? slots : 9;
  const over = market.pinnedOver > 0 ? `　⚠️ 钉住超出 ${market.pinnedOver} 个，多出的挤到了后面` : '';
  return `${market.label === null ? '' : mark(market.label)}预警组 ${market.entries.length}/${s} 格 · 周期 ${tf} · 最近触发的标的，一标的一格 · 钉住的排前面${over}`;
}

/** The explanation of a market without entries. */
export function emptyMarketText(key: string): string {
  if (key === 'CRYPTO') return '盯盘进程以 --futures-only 启动，未订阅加密；且本机到 OKX / Binance 的行情接口不通，接上也拿不到 K 线。';
  if (key === 'US') return '美股走 OKX 代币化股票（7×24）。在预警组里钉住 US.OKX.* 标的，或给它们配规则后这里才有数据。';
  return '当前没有规则盯的标的触发信号。';
}

export type Coverage = 'watched' | 'unwatched' | 'unknown';

export function coverage(e: WatchEntry): Coverage {
  if (e.known === false) return 'unknown';
  return e.watched === false ? 'unwatched' : 'watched';
}

/** The second line of a cell: left text (and whether it warns) and the right text. */
export function cellLine(e: WatchEntry, now?: number): { left: string; warn: boolean; right: string } {
  const c = coverage(e);
  const left = c === 'unknown' ? '未注册' : c === 'unwatched' ? '无规则盯' : typeof e.rule_id === 'string' && e.rule_id !== '' ? e.rule_id : '手动钉住';
  const at = num(e.fired_at);
  const right = at !== null ? fmtRelative(at, now) : c !== 'unwatched' && c !== 'unknown' ? '等待触发' : '无规则';
  return { left, warn: c !== 'watched', right };
}

/** The tooltip of a whole cell. */
export function cellTitle(e: GridEntry, mark: (engineText: string) => string = same): string {
  const c = coverage(e);
  const note = c === 'unknown' ? '（未注册）' : c === 'unwatched' ? '（无规则盯，图会是空的）' : '';
  return `${mark(e.symbol)}${note} · 双击打开大图`;
}

/** The warning after a pin that no rule watches (`mark` isolates the engine's name). */
export function pinWarning(symbol: string, mark: (engineText: string) => string = same): string {
  return `已钉住 ${mark(shortName(symbol))}，但它没有被任何规则盯：重启盯盘进程后才会采集`;
}

const same = (s: string) => s;
