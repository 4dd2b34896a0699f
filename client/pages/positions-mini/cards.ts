/**
 * The figures of the pop-out monitor's cards, computed from the trade snapshot and the bars: chart
 * symbols and close keys, the near-stop test, the grid and its pages, the signed money forms, the
 * averages and their crossing, the chart's scale and shapes, the line gauge and the volatility
 * percentile. Every engine field may be missing or of the wrong type; nothing here throws.
 */
import { DASH, finite, fmtNum } from '../../core/format';
import type { Bar, Position } from '../../core/records';
import { daysToExpiry } from '../../core/widgets/expiry';

/** U+2212, the minus sign of the monitor's signed figures. */
export const MINUS = '\u2212';

const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v : null);
const positive = (v: unknown): number | null => {
  const n = finite(v);
  return n !== null && n > 0 ? n : null;
};

export function isOption(p: Position): boolean {
  return p.instrument === 'option';
}

/** The symbol whose bars a card draws: the underlying of an option, else the position's symbol. */
export function chartSymbol(p: Position): string | null {
  return isOption(p) ? text(p.underlying) ?? text(p.symbol) : text(p.symbol);
}

/** The key a close is sent with: `code`, else `symbol`. */
export function closeKey(p: Position): string | null {
  return text(p.code) ?? text(p.symbol);
}

/** The contract shown in the card's header. */
export function contractLabel(p: Position): string {
  return text(p.code) ?? text(p.symbol) ?? DASH;
}

/** The price a card measures the lines against: the underlying's mark for an option, else the last price. */
export function cardReference(p: Position): number | null {
  return positive(isOption(p) ? p.mark_underlying : p.last_price);
}

/** The entry on the underlying's scale: `entry_underlying` for an option, `avg_price` otherwise. */
export function entryPrice(p: Position): number | null {
  return positive(isOption(p) ? p.entry_underlying : p.avg_price);
}

export const NEAR_STOP_PCT = 1.2;

/** Whether the reference lies within 1.2 % of the stop (both above 0). */
export function nearStop(reference: unknown, stop: unknown): boolean {
  const r = positive(reference);
  const s = positive(stop);
  return r !== null && s !== null && (Math.abs(r - s) / r) * 100 < NEAR_STOP_PCT;
}

/** The card's warning: measured against the card's reference. */
export const cardNearStop = (p: Position): boolean => nearStop(cardReference(p), p.stop);
/** The header count and the page dots: measured against `mark_underlying`. */
export const listedNearStop = (p: Position): boolean => nearStop(p.mark_underlying, p.stop);

/** The first target: `targets[0].price`, else `target`; armed by its own flag, else the position's. */
export function firstTarget(p: Position): { price: number; armed: boolean } | null {
  const first = Array.isArray(p.targets) ? (p.targets[0] as unknown) : undefined;
  const own = first !== null && typeof first === 'object' ? (first as Record<string, unknown>) : null;
  const price = positive(own?.price) ?? positive(p.target);
  if (price === null) return null;
  const armed = typeof own?.armed === 'boolean' ? own.armed : typeof p.target_armed === 'boolean' ? p.target_armed : true;
  return { price, armed };
}

/** Days to expiry for "剩 {d} 天", by the desk's rule on `expiry`; `days_left` only when no expiry is readable. */
export function daysLeft(p: Position, nowMs: number): number | null {
  const byDate = daysToExpiry(p.expiry, nowMs);
  if (byDate !== null) return byDate;
  const d = finite(p.days_left);
  return d !== null && d >= 0 ? Math.round(d) : null;
}

/** "+" when 0 or more, else "−", then the absolute value with `d` decimals; "--" when missing. */
export function signedFigure(v: unknown, d: number): string {
  const n = finite(v);
  if (n === null) return DASH;
  // -0.004 shows as 0.00: its sign goes with it
  const shown = Number(Math.abs(n).toFixed(d));
  return `${n < 0 && shown !== 0 ? MINUS : '+'}${fmtNum(Math.abs(n), d)}`;
}

/** The percent with one decimal: "+" when 0 or more, "−" below, then "%"; "--" when missing. */
export function signedPercent(v: unknown): string {
  const n = finite(v);
  if (n === null) return DASH;
  const shown = Number(Math.abs(n).toFixed(1));
  return `${n < 0 && shown !== 0 ? MINUS : '+'}${Math.abs(n).toFixed(1)}%`;
}

/* ------------------------------------------------------------------ grid and pages */

export const PER_PAGE = 12;

export interface Grid {
  cols: number;
  rows: number;
  /** More than 12 positions: 12 a page. */
  paged: boolean;
  pages: number;
}

export function gridFor(count: number): Grid {
  const n = Math.max(0, Math.floor(count));
  if (n === 0) return { cols: 3, rows: 2, paged: false, pages: 1 };
  if (n <= 3) return { cols: n, rows: 1, paged: false, pages: 1 };
  if (n <= 6) return { cols: 3, rows: 2, paged: false, pages: 1 };
  if (n <= 9) return { cols: 3, rows: 3, paged: false, pages: 1 };
  if (n <= 12) return { cols: 4, rows: 3, paged: false, pages: 1 };
  return { cols: 4, rows: 3, paged: true, pages: Math.ceil(n / PER_PAGE) };
}

/** The page shown: the wanted one clamped to 0 … last. */
export function clampPage(page: number, grid: Grid): number {
  return Math.max(0, Math.min(grid.pages - 1, Math.floor(page) || 0));
}

export function pageItems<T>(items: readonly T[], page: number, grid: Grid): T[] {
  return grid.paged ? items.slice(page * PER_PAGE, page * PER_PAGE + PER_PAGE) : items.slice();
}

/* ------------------------------------------------------------------ bars and averages */

/** A bar the chart can draw: finite open, high, low and close. */
export interface DrawBar {
  open: number;
  high: number;
  low: number;
  close: number;
}

/**
 * The bars with a finite close; a missing open, high or low takes the close, and high and low are
 * widened to hold open and close.
 */
export function drawable(bars: readonly unknown[] | null | undefined): DrawBar[] {
  const out: DrawBar[] = [];
  for (const b of bars ?? []) {
    if (b === null || typeof b !== 'object') continue;
    // A volatility bar may carry its prices in short keys (o, h, l, c) beside `close`.
    const r = b as Bar & { o?: unknown; h?: unknown; l?: unknown; c?: unknown };
    const close = finite(r.close) ?? finite(r.c);
    if (close === null) continue;
    const open = finite(r.open) ?? finite(r.o) ?? close;
    const high = Math.max(finite(r.high) ?? finite(r.h) ?? close, open, close);
    const low = Math.min(finite(r.low) ?? finite(r.l) ?? close, open, close);
    out.push({ open, high, low, close });
  }
  return out;
}

/** Simple means of `close` over `n` bars; null before enough bars. */
export function sma(bars: readonly DrawBar[], n: number): (number | null)[] {
  const out: (number | null)[] = [];
  let sum = 0;
  for (let i = 0; i < bars.length; i++) {
    sum += bars[i].close;
    if (i >= n) sum -= bars[i - n].close;
    out.push(i >= n - 1 ? sum / n : null);
  }
  return out;
}

export interface Crossing {
  kind: '金叉' | '死叉';
  /** Bars since the crossing. */
  ago: number;
}

/**
 * The last crossing of the fast average over the slow one: walking from the second bar, a step from
 * at or below to above is a golden cross (金叉), from at or above to below a dead cross (死叉);
 * every later step with both values adds one bar. Steps with a missing value are skipped.
 */
export function lastCrossing(fast: readonly (number | null)[], slow: readonly (number | null)[]): Crossing | null {
  let found: Crossing | null = null;
  for (let i = 1; i < Math.min(fast.length, slow.length); i++) {
    const a0 = fast[i - 1];
    const b0 = slow[i - 1];
    const a1 = fast[i];
    const b1 = slow[i];
    if (a0 === null || b0 === null || a1 === null || b1 === null) continue;
    if (a0 <= b0 && a1 > b1) found = { kind: '金叉', ago: 0 };
    else if (a0 >= b0 && a1 < b1) found = { kind: '死叉', ago: 0 };
    else if (found !== null) found = { kind: found.kind, ago: found.ago + 1 };
  }
  return found;
}

/** How many bars a card draws: max(2, min(zoom, held)), 2 without bars. */
export function drawnCount(zoom: number, held: number): number {
  return held === 0 ? 2 : Math.max(2, Math.min(zoom, held));
}

/** The scale of the drawn bars: their low and high widened by 6 % of the span (flat: max(high × 0.1 %, 0.01)); 0 … 1 without bars. */
export function scaleOf(bars: readonly DrawBar[]): { low: number; high: number } {
  if (bars.length === 0) return { low: 0, high: 1 };
  let low = Infinity;
  let high = -Infinity;
  for (const b of bars) {
    if (b.low < low) low = b.low;
    if (b.high > high) high = b.high;
  }
  const span = high - low;
  const pad = span > 0 ? span * 0.06 : Math.max(Math.abs(high) * 0.001, 0.01);
  return { low: low - pad, high: high + pad };
}

/** The share, rounded to a percent, of the bars whose close is at or below the last close; null without bars. */
export function volatilityPercentile(bars: readonly DrawBar[]): number | null {
  if (bars.length === 0) return null;
  const last = bars[bars.length - 1].close;
  return Math.round((bars.filter((b) => b.close <= last).length / bars.length) * 100);
}

/* ------------------------------------------------------------------ the line gauge */

export type Gauge =
  | { kind: 'none' }
  | { kind: 'noEntry' }
  | {
      kind: 'gauge';
      /** Positions on the bar, 0 … 100. */
      entryPct: number | null;
      refPct: number | null;
      stop: number | null;
      target: { price: number; armed: boolean } | null;
      /** Distances from the reference as a percent of it. */
      toStopPct: number | null;
      toTargetPct: number | null;
      moreTargets: number;
    };

const clampPct = (v: number) => Math.max(0, Math.min(100, v));

/**
 * The gauge between stop (left) and first target (right): without either line "未设线"; an end
 * that falls back to a missing entry, or two equal ends, "缺成交价".
 */
export function gaugeOf(p: Position): Gauge {
  const stop = positive(p.stop);
  const target = firstTarget(p);
  if (stop === null && target === null) return { kind: 'none' };
  const entry = entryPrice(p);
  const left = stop ?? entry;
  const right = target?.price ?? entry;
  if (left === null || right === null || left === right) return { kind: 'noEntry' };
  const at = (v: number | null) => (v === null ? null : clampPct(((v - left) / (right - left)) * 100));
  const ref = cardReference(p);
  const dist = (line: number | null) => (ref === null || line === null ? null : (Math.abs(line - ref) / ref) * 100);
  const targets = Array.isArray(p.targets) ? p.targets.length : 0;
  return {
    kind: 'gauge',
    entryPct: at(entry),
    refPct: at(ref),
    stop,
    target,
    toStopPct: dist(stop),
    toTargetPct: dist(target?.price ?? null),
    moreTargets: Math.max(0, targets - 1),
  };
}

/* ------------------------------------------------------------------ the legend */

export interface Legend {
  ma5: number | null;
  ma20: number | null;
  crossing: Crossing | null;
}

export function legendOf(held: readonly DrawBar[]): Legend {
  const a = sma(held, 5);
  const b = sma(held, 20);
  const ma5 = a.length ? a[a.length - 1] : null;
  const ma20 = b.length ? b[b.length - 1] : null;
  return ma5 !== null && ma20 !== null ? { ma5, ma20, crossing: lastCrossing(a, b) } : { ma5: null, ma20: null, crossing: null };
}

/** The legend's tag: a crossing of at most 8 bars ago ("金叉3"), else "多"/"空" by MA5 against MA20. */
export function legendTag(l: Legend): { text: string; rising: boolean } | null {
  if (l.ma5 === null || l.ma20 === null) return null;
  if (l.crossing && l.crossing.ago <= 8) return { text: `${l.crossing.kind}${l.crossing.ago}`, rising: l.crossing.kind === '金叉' };
  return { text: l.ma5 > l.ma20 ? '多' : '空', rising: l.ma5 > l.ma20 };
}

/** The legend's tooltip; `tf` the bars' timeframe ("1d" for a volatility series). */
export function legendTitle(l: Legend, tf: string): string {
  if (l.ma5 === null || l.ma20 === null) return `均线需要至少 20 根 ${tf} bar`;
  const base = `MA5 ${averageLabel(l.ma5)} / MA20 ${averageLabel(l.ma20)}`;
  return l.crossing ? `${base} · ${l.crossing.kind}发生在 ${l.crossing.ago} 根 ${tf} 前` : base;
}

export function averageLabel(v: number): string {
  const a = Math.abs(v);
  return v.toFixed(a >= 1000 ? 0 : a >= 100 ? 1 : 2);
}
