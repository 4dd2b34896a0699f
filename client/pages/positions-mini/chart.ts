/**
 * The compact chart of a card as shapes: the candles (wicks and bodies as one path per colour),
 * MA5 and MA20, the grid rules and the protective lines, each inside the scale drawn across or, when
 * outside it, as a band along the top or bottom edge. A drawing 300 units wide stretched to `width`
 * pixels (the card's width minus the 38 px kept for labels), `height` pixels high.
 */
import { drawnCount, scaleOf, sma, type DrawBar } from './cards';

export const UNITS = 300;
export const LABEL_ROOM = 38;
const PAD = 7;

export interface ChartLine {
  key: 'target' | 'entry' | 'stop';
  price: number;
  color: string;
  /** SVG dash pattern, or null for a solid line. */
  dash: string | null;
}

export interface PlacedLine extends ChartLine {
  /** "in": drawn across at `y`; "above"/"below": a band at the top or bottom edge. */
  place: 'in' | 'above' | 'below';
  y: number;
  label: string;
}

export interface ChartShapes {
  upWicks: string;
  upBodies: string;
  downWicks: string;
  downBodies: string;
  ma5: string;
  ma20: string;
  /** The last values of the averages over the drawn bars, when both are known. */
  ma5Last: number | null;
  ma20Last: number | null;
  grid: [number, number];
  lines: PlacedLine[];
  low: number;
  high: number;
}

const r2 = (v: number) => Math.round(v * 100) / 100;

/** A price label with the decimals its size needs. */
export function priceLabel(v: number): string {
  const a = Math.abs(v);
  const d = a >= 1000 ? 0 : a >= 100 ? 1 : a >= 1 ? 2 : 4;
  return v.toFixed(d);
}

/**
 * The shapes of one chart. `held`: every bar held for the symbol (the averages are computed over
 * them, then cut to the last N drawn); `zoom`: the bars wanted.
 */
export function chartShapes(held: readonly DrawBar[], zoom: number, width: number, height: number, lines: readonly ChartLine[]): ChartShapes {
  const n = drawnCount(zoom, held.length);
  const from = Math.max(0, held.length - n);
  const bars = held.slice(from);
  const ma5All = sma(held, 5);
  const ma20All = sma(held, 20);
  const ma5 = ma5All.slice(from);
  const ma20 = ma20All.slice(from);
  const { low, high } = scaleOf(bars);
  const w = Math.max(1, width);
  const h = Math.max(PAD * 2 + 1, height);
  const sx = w / UNITS;
  const slot = UNITS / n;
  const y = (v: number) => PAD + (1 - (v - low) / (high - low)) * (h - PAD * 2);
  const clampY = (v: number) => Math.max(0, Math.min(h, y(v)));
  const bodyW = Math.max(1.2, 0.64 * slot) * sx;

  const parts = { upWicks: [] as string[], upBodies: [] as string[], downWicks: [] as string[], downBodies: [] as string[] };
  bars.forEach((b, i) => {
    const cx = r2((i + 0.5) * slot * sx);
    const up = b.close >= b.open;
    (up ? parts.upWicks : parts.downWicks).push(`M${cx} ${r2(y(b.high))}V${r2(y(b.low))}`);
    const top = y(Math.max(b.open, b.close));
    const bottom = y(Math.min(b.open, b.close));
    const bh = Math.max(1, bottom - top);
    (up ? parts.upBodies : parts.downBodies).push(`M${r2(cx - bodyW / 2)} ${r2(top)}h${r2(bodyW)}v${r2(bh)}h${r2(-bodyW)}z`);
  });

  const path = (values: readonly (number | null)[]) => {
    let d = '';
    let pen = false;
    values.forEach((v, i) => {
      if (v === null) {
        pen = false;
        return;
      }
      d += `${pen ? 'L' : 'M'}${r2((i + 0.5) * slot * sx)} ${r2(clampY(v))}`;
      pen = true;
    });
    return d;
  };
  const lastOf = (values: readonly (number | null)[]) => (values.length ? values[values.length - 1] : null);
  const a = lastOf(ma5);
  const b = lastOf(ma20);

  const placed: PlacedLine[] = lines.map((l) => {
    if (held.length > 0 && l.price > high) return { ...l, place: 'above', y: 0, label: `↑ ${priceLabel(l.price)}` };
    if (held.length > 0 && l.price < low) return { ...l, place: 'below', y: h, label: `↓ ${priceLabel(l.price)}` };
    return { ...l, place: 'in', y: r2(y(l.price)), label: priceLabel(l.price) };
  });

  return {
    upWicks: parts.upWicks.join(''),
    upBodies: parts.upBodies.join(''),
    downWicks: parts.downWicks.join(''),
    downBodies: parts.downBodies.join(''),
    ma5: path(ma5),
    ma20: path(ma20),
    ma5Last: a !== null && b !== null ? a : null,
    ma20Last: a !== null && b !== null ? b : null,
    grid: [r2(h * 0.32), r2(h * 0.74)],
    lines: held.length > 0 ? placed : [],
    low,
    high,
  };
}
