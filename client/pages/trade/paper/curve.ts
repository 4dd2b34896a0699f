/**
 * The equity curve's points and geometry: the daily equity (cash plus position value) when the
 * engine has daily points, else the realized equity at closing times; the "初始" point in front
 * when the first value is away from the initial cash; the drawing in a 1000 × 92 box.
 */
import { finite } from '../../../core/format';
import type { PaperReport } from '../../../core/records';
import { fixedDecimal, fmtFillTime } from './stats';

export interface CurvePoint {
  label: string;
  value: number;
}

export interface Curve {
  /** The header note of the card. */
  note: string;
  /** The daily points the engine sent (usable ones). */
  daily: number;
  points: CurvePoint[];
  /** The "初始" point was put in front. */
  initialAdded: boolean;
  initialCash: number;
  /** The empty state's text when there are fewer than two points; null when the line is drawn. */
  empty: string | null;
}

export const VIEW_W = 1000;
export const VIEW_H = 92;
const BASE_Y = 74;
const SPAN_Y = 64;

const pad2 = (n: number): string => (n < 10 ? `0${n}` : String(n));

/** The machine's local date as YYYY-MM-DD. */
export function localDay(d: Date = new Date()): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** A trading day as MM-DD; " 夜盘" after it when the day is later than the local date (the night session belongs to the next day). */
export function dayLabel(day: unknown, today: string): string {
  if (typeof day !== 'string') return '--';
  const m = /^\d{4}-(\d{2})-(\d{2})$/.exec(day.trim());
  if (!m) return day;
  const label = `${m[1]}-${m[2]}`;
  return day.trim() > today ? `${label} 夜盘` : label;
}

export const CURVE_LOADING = '读取中…';

/** The curve of a report; `today` is the machine's local date (YYYY-MM-DD). */
export function buildCurve(report: PaperReport | null, today: string): Curve | null {
  if (!report) return null;
  const daily: CurvePoint[] = [];
  for (const p of Array.isArray(report.equity_daily) ? report.equity_daily : []) {
    const v = finite(p?.equity);
    if (v !== null) daily.push({ label: dayLabel(p?.day, today), value: v });
  }
  let points: CurvePoint[] = daily;
  if (daily.length === 0) {
    points = [];
    for (const p of Array.isArray(report.equity_curve) ? report.equity_curve : []) {
      const v = finite(p?.equity);
      const ts = finite(p?.ts);
      if (v !== null && ts !== null) points.push({ label: fmtFillTime(ts).slice(0, 5), value: v });
    }
  }
  const cash = finite(report.initial_cash) ?? 0;
  let initialAdded = false;
  if (cash > 0 && points.length > 0 && Math.abs(points[0].value - cash) > cash * 0.0002) {
    points = [{ label: '初始', value: cash }, ...points];
    initialAdded = true;
  }
  const note =
    daily.length >= 2
      ? '每日权益 · 现金 + 持仓市值（含浮动）'
      : daily.length === 1
        ? '今日权益 · 现金 + 持仓市值（含浮动）'
        : '已实现口径 · 平仓时点';
  let empty: string | null = null;
  if (points.length < 2) {
    empty = daily.length === 1 ? '还需要一个交易日的快照才能连线' : '净值按日记录，从引擎下一次落盘开始积累（之前只有平仓时点的已实现曲线）';
  }
  return { note, daily: daily.length, points, initialAdded, initialCash: cash, empty };
}

export interface CurveGeometry {
  low: number;
  high: number;
  /** x, y of each point in the 1000 × 92 box. */
  xy: [number, number][];
  line: string;
  area: string;
  rising: boolean;
  /** The initial cash's height, when it is above 0. */
  baseline: number | null;
  labels: { text: string; x: number; anchor: 'start' | 'middle' | 'end' }[];
}

const r2 = (n: number): number => Math.round(n * 100) / 100;

/** Where the line runs in the box (two points or more). */
export function curveGeometry(points: readonly CurvePoint[], initialCash: number): CurveGeometry {
  const values = points.map((p) => p.value);
  const withCash = initialCash > 0 ? [...values, initialCash] : values;
  const low = Math.min(...withCash);
  const high = Math.max(...withCash);
  const span = high - low || Math.max(1, Math.abs(high) * 0.001);
  const n = points.length;
  const y = (v: number) => r2(BASE_Y - ((v - low) / span) * SPAN_Y);
  const xy: [number, number][] = points.map((p, i) => [r2(4 + (n > 1 ? i / (n - 1) : 0) * 992), y(p.value)]);
  const line = xy.map(([x, yy], i) => `${i === 0 ? 'M' : 'L'}${x} ${yy}`).join(' ');
  const area = `${line} L${xy[n - 1][0]} ${BASE_Y} L${xy[0][0]} ${BASE_Y} Z`;
  const clamp = (x: number) => Math.min(VIEW_W - 24, Math.max(24, x));
  const mid = Math.floor((n - 1) / 2);
  return {
    low,
    high,
    xy,
    line,
    area,
    rising: values[n - 1] >= values[0],
    baseline: initialCash > 0 ? y(initialCash) : null,
    labels: [
      { text: points[0].label, x: clamp(xy[0][0]), anchor: 'start' },
      { text: points[mid].label, x: clamp(xy[mid][0]), anchor: 'middle' },
      { text: points[n - 1].label, x: clamp(xy[n - 1][0]), anchor: 'end' },
    ],
  };
}

/** The change from the first to the last value as a percent with two decimals, "+" at 0 or more; null unless the first is above 0. */
export function curveChange(points: readonly CurvePoint[]): string | null {
  const first = points[0]?.value;
  const last = points[points.length - 1]?.value;
  if (first === undefined || last === undefined || !(first > 0)) return null;
  const text = fixedDecimal(last / first - 1, 2, 2);
  return `${text.startsWith('-') ? '' : '+'}${text}%`;
}
