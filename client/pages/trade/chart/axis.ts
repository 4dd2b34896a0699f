/**
 * The gap-free time axis. Trading hours have gaps (nights, weekends, lunch); the chart places bar i
 * at a synthetic time, one minute after bar i − 1, and translates axis times back to bars for labels.
 */
import type { Bar } from '../../../core/records';

export const AXIS_STEP = 60;
export const AXIS_ORIGIN = 1600000000 - (1600000000 % 60);

/** Timeframes whose bars are whole days or longer: their labels carry no clock time. */
const DAY_ONLY = new Set(['1d', '1w', '1M']);

export interface DayBreak {
  index: number;
  /** MM-DD */
  label: string;
}

export interface AxisMap {
  /** Number of bars. */
  n: number;
  dayOnly: boolean;
  /** Hours added to engine times before reading them as a calendar (8 for Beijing time, 0 for UTC). */
  offsetHours: number;
  /** Axis time of bar i. */
  axisOf(index: number): number;
  /** Index of the last bar whose `close_ts` is at most `ts` (0 before the first bar). */
  indexOf(ts: number): number;
  /** Axis time of an engine time. */
  toAxis(ts: number): number;
  /** Bar index at an axis time, or null outside the bars. */
  barAt(axisTime: number): number | null;
  /** Bars after the first that start a new day (none for day-only timeframes). */
  dayBreaks: DayBreak[];
  /** Whether bar i starts a day. */
  startsDay(index: number): boolean;
  tickLabel(axisTime: number): string;
  crosshairLabel(axisTime: number): string;
}

const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n));

/** The symbol's calendar offset: UTC for "CRYPTO…" and "US…" uids, Beijing time for all others. */
export function offsetHoursOf(symbol: string): number {
  return symbol.startsWith('CRYPTO') || symbol.startsWith('US') ? 0 : 8;
}

function shifted(ts: number, offsetHours: number): Date {
  return new Date((ts + offsetHours * 3600) * 1000);
}

/** "MM-DD" of an engine time in the shifted clock. */
export function monthDay(ts: number, offsetHours: number): string {
  const d = shifted(ts, offsetHours);
  if (Number.isNaN(d.getTime())) return '';
  return `${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

/** "HH:MM" of an engine time in the shifted clock. */
export function hourMinute(ts: number, offsetHours: number): string {
  const d = shifted(ts, offsetHours);
  if (Number.isNaN(d.getTime())) return '';
  return `${pad2(d.getUTCHours())}:${pad2(d.getUTCMinutes())}`;
}

/** Close times that can be bisected: a missing one repeats the previous (or lies before every time). */
function closeTimes(bars: readonly Bar[]): number[] {
  const out = new Array<number>(bars.length);
  let prev = -Infinity;
  for (let i = 0; i < bars.length; i++) {
    const t = bars[i]?.close_ts;
    prev = typeof t === 'number' && Number.isFinite(t) && t >= prev ? t : prev;
    out[i] = prev;
  }
  return out;
}

const built = new WeakMap<readonly Bar[], { key: string; map: AxisMap }>();

/** The axis map of a bar list, built once per list, symbol and timeframe (the view and the kit share it). */
export function axisMapOf(bars: readonly Bar[], symbol: string, timeframe: string): AxisMap {
  const key = `${symbol}|${timeframe}`;
  const hit = built.get(bars);
  if (hit && hit.key === key) return hit.map;
  const map = buildAxisMap(bars, symbol, timeframe);
  built.set(bars, { key, map });
  return map;
}

export function buildAxisMap(bars: readonly Bar[], symbol: string, timeframe: string): AxisMap {
  const n = bars.length;
  const dayOnly = DAY_ONLY.has(timeframe);
  const offsetHours = offsetHoursOf(symbol);
  const close = closeTimes(bars);
  const dayKey = (i: number) => (Number.isFinite(close[i]) ? Math.floor((close[i] + offsetHours * 3600) / 86400) : NaN);
  const starts = new Uint8Array(n);
  const dayBreaks: DayBreak[] = [];
  for (let i = 0; i < n; i++) {
    const k = dayKey(i);
    starts[i] = i === 0 || (k !== dayKey(i - 1) && !Number.isNaN(k)) ? 1 : 0;
    if (i > 0 && starts[i] && !dayOnly) dayBreaks.push({ index: i, label: monthDay(close[i], offsetHours) });
  }
  const indexOf = (ts: number): number => {
    if (n === 0 || !(ts >= close[0])) return 0;
    let lo = 0;
    let hi = n - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (close[mid] <= ts) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  const axisOf = (i: number) => AXIS_ORIGIN + AXIS_STEP * i;
  const barAt = (axisTime: number): number | null => {
    if (n === 0 || typeof axisTime !== 'number' || !Number.isFinite(axisTime)) return null;
    const i = Math.round((axisTime - AXIS_ORIGIN) / AXIS_STEP);
    return i >= 0 && i < n ? i : null;
  };
  return {
    n,
    dayOnly,
    offsetHours,
    axisOf,
    indexOf,
    toAxis: (ts) => (n === 0 ? AXIS_ORIGIN : axisOf(indexOf(ts))),
    barAt,
    dayBreaks,
    startsDay: (i) => starts[i] === 1,
    tickLabel(axisTime) {
      const i = barAt(axisTime);
      if (i === null || !Number.isFinite(close[i])) return ' ';
      return dayOnly || starts[i] ? monthDay(close[i], offsetHours) : hourMinute(close[i], offsetHours);
    },
    crosshairLabel(axisTime) {
      const i = barAt(axisTime);
      if (i === null || !Number.isFinite(close[i])) return '';
      const md = monthDay(close[i], offsetHours);
      return dayOnly ? md : `${md} ${hourMinute(close[i], offsetHours)}`;
    },
  };
}
