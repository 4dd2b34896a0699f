/**
 * The data of one mini chart in the kit's terms, computed without the kit: bar times shifted to
 * exchange time, one point per time, the step-reduced reference lines and the legend.
 */
import { arr, field, num } from '../../../core/read';
import type { Bar, IndicatorLine, IntradayPoint } from '../../../core/records';
import { shortPrice } from './group';

const EIGHT_HOURS = 8 * 3600;

/** Exchange time for the axis: close_ts + 8 h, except for uids starting "CRYPTO" or "US". */
export function timeShift(symbol: string): number {
  return symbol.startsWith('CRYPTO') || symbol.startsWith('US') ? 0 : EIGHT_HOURS;
}

export interface PlacedBar {
  /** Index in the bars it came from. */
  i: number;
  time: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
}

/** Bars with four prices and a close time, in time order; of several on one time only the first. */
export function placeBars(bars: readonly Bar[], shift: number): PlacedBar[] {
  const out: PlacedBar[] = [];
  let last = -Infinity;
  bars.forEach((b, i) => {
    const t = num(field(b, 'close_ts'));
    const o = num(field(b, 'open'));
    const h = num(field(b, 'high'));
    const l = num(field(b, 'low'));
    const c = num(field(b, 'close'));
    if (t === null || o === null || h === null || l === null || c === null) return;
    const time = Math.floor(t) + shift;
    if (time <= last) return;
    last = time;
    out.push({ i, time, open: o, high: h, low: l, close: c, volume: Math.max(0, num(field(b, 'volume')) ?? 0) });
  });
  return out;
}

/** The time-share price and average points: a price above 0, first per time, in time order. */
export function sharePoints(points: readonly IntradayPoint[], shift: number): { price: { time: number; value: number }[]; avg: { time: number; value: number }[] } {
  const price: { time: number; value: number }[] = [];
  const avg: { time: number; value: number }[] = [];
  let last = -Infinity;
  for (const p of points) {
    const t = num(field(p, 'ts'));
    const v = num(field(p, 'price'));
    if (t === null || v === null || v <= 0) continue;
    const time = Math.floor(t) + shift;
    if (time <= last) continue;
    last = time;
    price.push({ time, value: v });
    const a = num(field(p, 'avg'));
    if (a !== null && a > 0) avg.push({ time, value: a });
  }
  return { price, avg };
}

export interface LegendItem {
  label: string;
  value: string;
  color: string;
}

/** "{label} {value}" of each line with a value: its last non-null value, VMA rounded. */
export function legendItems(lines: { line: IndicatorLine; color: string; round?: boolean }[]): LegendItem[] {
  const out: LegendItem[] = [];
  for (const { line, color, round } of lines) {
    const values = arr(line.values);
    let v: number | null = null;
    for (let i = values.length - 1; i >= 0 && v === null; i--) v = num(values[i]);
    if (v === null) continue;
    const label = typeof line.label === 'string' && line.label !== '' ? line.label : '--';
    out.push({ label, value: round ? String(Math.round(v)) : shortPrice(v), color });
  }
  return out;
}

/** A line as the overlay layer draws it: the position of each point among the placed bars and its value. */
export function linePath(line: IndicatorLine, placed: readonly PlacedBar[], steps = false): { index: Int32Array; value: Float64Array } {
  const values = arr(line.values);
  const index: number[] = [];
  const value: number[] = [];
  placed.forEach((p, k) => {
    const v = num(values[p.i]);
    if (v === null) return;
    const isLast = k === placed.length - 1;
    if (steps && value.length > 0 && value[value.length - 1] === v && !isLast) return;
    index.push(k);
    value.push(v);
  });
  return { index: Int32Array.from(index), value: Float64Array.from(value) };
}

/** A short content signature of the bars, so an unchanged refresh hands nothing to the kit. */
export function barsKey(bars: readonly Bar[], points: readonly IntradayPoint[]): string {
  const a = bars[0];
  const z = bars[bars.length - 1];
  const p = points[points.length - 1];
  return [bars.length, a?.open_ts, z?.close_ts, z?.close, z?.volume, z?.high, z?.low, points.length, p?.ts, p?.price].join('|');
}
