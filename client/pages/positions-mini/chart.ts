/**
 * The compact chart of a card: the candles, MA5 and MA20, the grid rules and the protective lines,
 * each inside the scale drawn across or, when outside it, as a band along the top or bottom edge;
 * first as shapes in pixels, then painted on a canvas. A drawing 300 units wide stretched to
 * `width` pixels (the card's width minus the 38 px kept for labels), `height` pixels high.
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

/** One candle in pixels: the wick from `high` to `low`, the body from `top`, `height` high. */
export interface Candle {
  x: number;
  high: number;
  low: number;
  top: number;
  height: number;
  up: boolean;
}

export interface ChartShapes {
  candles: Candle[];
  bodyWidth: number;
  /** The averages as pixel heights at each drawn bar (null before enough bars), clamped to the area. */
  ma5: (number | null)[];
  ma20: (number | null)[];
  /** The x of each drawn bar's centre. */
  xs: number[];
  grid: [number, number];
  lines: PlacedLine[];
  low: number;
  high: number;
}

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
  const { low, high } = scaleOf(bars);
  const w = Math.max(1, width);
  const h = Math.max(PAD * 2 + 1, height);
  const sx = w / UNITS;
  const slot = UNITS / n;
  const y = (v: number) => PAD + (1 - (v - low) / (high - low)) * (h - PAD * 2);
  const clampY = (v: number) => Math.max(0, Math.min(h, y(v)));
  const xs: number[] = [];
  for (let i = 0; i < n; i++) xs.push((i + 0.5) * slot * sx);

  const candles: Candle[] = bars.map((b, i) => {
    const top = y(Math.max(b.open, b.close));
    const bottom = y(Math.min(b.open, b.close));
    return { x: xs[i], high: y(b.high), low: y(b.low), top, height: Math.max(1, bottom - top), up: b.close >= b.open };
  });
  const along = (values: readonly (number | null)[]) => values.slice(from).map((v) => (v === null ? null : clampY(v)));

  const placed: PlacedLine[] = lines.map((l) => {
    if (l.price > high) return { ...l, place: 'above', y: 0, label: `↑ ${priceLabel(l.price)}` };
    if (l.price < low) return { ...l, place: 'below', y: h, label: `↓ ${priceLabel(l.price)}` };
    return { ...l, place: 'in', y: y(l.price), label: priceLabel(l.price) };
  });

  return {
    candles,
    bodyWidth: Math.max(1.2, 0.64 * slot) * sx,
    ma5: along(sma(held, 5)),
    ma20: along(sma(held, 20)),
    xs,
    grid: [h * 0.32, h * 0.74],
    lines: held.length > 0 ? placed : [],
    low,
    high,
  };
}

/** Paints the shapes on a 2D context whose units are CSS pixels. */
export function paintChart(ctx: CanvasRenderingContext2D, s: ChartShapes, width: number, height: number, colors: { up: string; down: string; grid: string; ma5: string; ma20: string }): void {
  ctx.clearRect(0, 0, width, height);
  ctx.lineWidth = 1;
  ctx.globalAlpha = 1;
  ctx.strokeStyle = colors.grid;
  ctx.beginPath();
  for (const gy of s.grid) {
    ctx.moveTo(0, Math.round(gy) + 0.5);
    ctx.lineTo(width, Math.round(gy) + 0.5);
  }
  ctx.stroke();
  for (const up of [true, false]) {
    ctx.globalAlpha = 0.8;
    ctx.strokeStyle = up ? colors.up : colors.down;
    ctx.beginPath();
    for (const c of s.candles) {
      if (c.up !== up) continue;
      const x = Math.round(c.x) + 0.5;
      ctx.moveTo(x, c.high);
      ctx.lineTo(x, c.low);
    }
    ctx.stroke();
    ctx.globalAlpha = 0.92;
    ctx.fillStyle = up ? colors.up : colors.down;
    ctx.beginPath();
    for (const c of s.candles) if (c.up === up) ctx.rect(c.x - s.bodyWidth / 2, c.top, s.bodyWidth, c.height);
    ctx.fill();
  }
  ctx.lineWidth = 1.2;
  for (const [values, color, alpha] of [[s.ma20, colors.ma20, 0.85], [s.ma5, colors.ma5, 0.95]] as const) {
    ctx.globalAlpha = alpha;
    ctx.strokeStyle = color;
    ctx.beginPath();
    let pen = false;
    values.forEach((v, i) => {
      if (v === null) {
        pen = false;
        return;
      }
      if (pen) ctx.lineTo(s.xs[i], v);
      else ctx.moveTo(s.xs[i], v);
      pen = true;
    });
    ctx.stroke();
  }
  ctx.lineWidth = 1;
  for (const l of s.lines) {
    if (l.place === 'in') {
      ctx.globalAlpha = 1;
      ctx.strokeStyle = l.color;
      ctx.setLineDash(l.dash ? l.dash.split(' ').map(Number) : []);
      ctx.beginPath();
      ctx.moveTo(0, Math.round(l.y) + 0.5);
      ctx.lineTo(width, Math.round(l.y) + 0.5);
      ctx.stroke();
      ctx.setLineDash([]);
    } else {
      ctx.globalAlpha = 0.75;
      ctx.fillStyle = l.color;
      ctx.fillRect(0, l.place === 'above' ? 0 : height - 3, width, 3);
    }
  }
  ctx.globalAlpha = 1;
}
