/**
 * The overlays of the price chart, as series primitives of the charting kit: they draw on the kit's
 * own canvas above the series they are attached to. The marker, box and day-break layers draw in
 * media coordinates; the indicator lines draw like the kit's own line series, in bitmap coordinates.
 * Each holds its data and asks the kit for a redraw only when that data changes; drawing touches
 * only what is in view.
 */
import type {
  AutoscaleInfo,
  IChartApi,
  ISeriesApi,
  Logical,
  SeriesType,
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesPrimitive,
  PrimitivePaneViewZOrder,
  SeriesAttachedParameter,
  Time,
} from 'lightweight-charts';
import type { BitmapCoordinatesRenderingScope, CanvasRenderingTarget2D } from 'fancy-canvas';
import { colors } from '../../../core/frame/tokens';
import type { FillMarker, SignalMarker, TradeMark } from '../../../core/records';
import type { AxisMap } from './axis';
import { LEGEND_HEIGHT } from './layout';
import {
  countOf, fillColor, fillLabel, isSelected, markerFootprint, markerGlyph, num, placeLabels,
  type LabelRequest, type Rect,
} from './marks';

export const OVERLAY_FONT = '"ui-monospace", "SF Mono", Menlo, Consolas, monospace';
const DARK = '#0B0D13';

/** Where the overlays find coordinates: the axis map, and the price-to-y of the series that holds the prices. */
export interface Coords {
  axis: AxisMap;
  /** y of a price in the main pane, or null. */
  y(price: number): number | null;
}

abstract class Layer implements ISeriesPrimitive<Time> {
  protected chart: IChartApi | null = null;
  protected series: ISeriesApi<SeriesType> | null = null;
  private request: (() => void) | null = null;
  private readonly views: IPrimitivePaneView[];

  constructor(zOrder: PrimitivePaneViewZOrder) {
    const renderer: IPrimitivePaneRenderer = { draw: (target: CanvasRenderingTarget2D) => this.render(target) };
    this.views = [{ zOrder: () => zOrder, renderer: () => renderer }];
  }

  attached(param: SeriesAttachedParameter<Time>): void {
    this.chart = param.chart as IChartApi;
    this.series = param.series as ISeriesApi<SeriesType>;
    this.request = param.requestUpdate;
  }

  detached(): void {
    this.chart = null;
    this.series = null;
    this.request = null;
  }

  /** Draws in media coordinates unless a layer draws otherwise. */
  protected render(target: CanvasRenderingTarget2D): void {
    target.useMediaCoordinateSpace(({ context, mediaSize }) => {
      context.save();
      try {
        this.draw(context, mediaSize.width, mediaSize.height);
      } finally {
        context.restore();
      }
    });
  }

  paneViews(): readonly IPrimitivePaneView[] {
    return this.views;
  }

  /** Asks the kit to draw again. */
  protected redraw(): void {
    this.request?.();
  }

  /** x of an axis time on the canvas, or null. */
  protected x(axisTime: number): number | null {
    return this.chart?.timeScale().timeToCoordinate(axisTime as Time) ?? null;
  }

  protected abstract draw(ctx: CanvasRenderingContext2D, width: number, height: number): void;
}

const inView = (x: number, width: number) => x >= -2 && x <= width + 2;

export interface MarkerLayerData {
  coords: Coords;
  markers: SignalMarker[];
  fills: FillMarker[];
  trades: TradeMark[];
  selected: string | null;
}

/** Round trips, fills with their labels, and the signal markers. */
export class MarkerLayer extends Layer {
  private data: MarkerLayerData | null = null;

  constructor() {
    super('top');
  }

  set(data: MarkerLayerData | null): void {
    this.data = data;
    this.redraw();
  }

  protected draw(ctx: CanvasRenderingContext2D, width: number): void {
    const d = this.data;
    if (!d) return;
    const { axis, y } = d.coords;
    const xOf = (ts: unknown) => {
      const t = num(ts);
      return t === null ? null : this.x(axis.toAxis(t));
    };
    const yOf = (p: unknown) => {
      const v = num(p);
      return v === null ? null : y(v);
    };
    ctx.font = `10px ${OVERLAY_FONT}`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';

    // Round trips: a band, a dashed path and a circle at each end.
    for (const t of d.trades) {
      if (!t?.exit || !t.entry) continue;
      const x1 = xOf(t.entry.bucket_ts);
      const x2 = xOf(t.exit.bucket_ts);
      const y1 = yOf(t.entry.price);
      const y2 = yOf(t.exit.price);
      if (x1 === null || x2 === null || y1 === null || y2 === null) continue;
      if (!inView(x1, width) && !inView(x2, width)) continue;
      if (x2 <= x1) continue;
      const pnl = num(t.pnl_pct);
      const color = pnl === null ? colors.text3 : pnl >= 0 ? colors.up : colors.down;
      const h = Math.max(12, Math.abs(y2 - y1));
      ctx.globalAlpha = 0.12;
      ctx.fillStyle = color;
      ctx.fillRect(x1, (y1 + y2) / 2 - h / 2, x2 - x1, h);
      ctx.globalAlpha = 1;
      ctx.strokeStyle = color;
      ctx.lineWidth = 1;
      ctx.setLineDash([4, 3]);
      ctx.beginPath();
      ctx.moveTo(x1, y1);
      ctx.lineTo(x2, y2);
      ctx.stroke();
      ctx.setLineDash([]);
      for (const [cx, cy] of [[x1, y1], [x2, y2]]) {
        ctx.beginPath();
        ctx.arc(cx, cy, 3.5, 0, Math.PI * 2);
        ctx.fillStyle = DARK;
        ctx.fill();
        ctx.stroke();
      }
    }

    // Markers in view, and the room they keep free for fill labels.
    const shown: { m: SignalMarker; x: number; y: number }[] = [];
    // the legend's band over the top of the pane is no place for a label
    const reserved: Rect[] = [{ x: -width, y: -LEGEND_HEIGHT, w: width * 3, h: LEGEND_HEIGHT * 2 }];
    for (const m of d.markers) {
      const x = xOf(m.bucket_ts);
      const my = yOf(m.trigger_price);
      if (x === null || my === null || !inView(x, width)) continue;
      shown.push({ m, x, y: my });
      reserved.push(markerFootprint(x, my, countOf(m)));
    }

    // Fills: a square each, and a label where one fits.
    const tradeOf = new Map<string, TradeMark>();
    for (const t of d.trades) if (t && typeof t.signal_key === 'string' && !tradeOf.has(t.signal_key)) tradeOf.set(t.signal_key, t);
    const fills: { f: FillMarker; x: number; y: number; text: string }[] = [];
    for (const f of d.fills) {
      const x = xOf(f.bucket_ts);
      const fy = yOf(f.price);
      if (x === null || fy === null || !inView(x, width)) continue;
      fills.push({ f, x, y: fy, text: fillLabel(f, d.selected, typeof f.signal_key === 'string' ? tradeOf.get(f.signal_key) : undefined) });
    }
    const requests: LabelRequest[] = fills.map((p) => ({ x: p.x, y: p.y, entry: p.f.kind === 'entry', textWidth: ctx.measureText(p.text).width }));
    const places = placeLabels(requests, reserved, width);
    fills.forEach((p, i) => {
      const color = fillColor(p.f.kind);
      ctx.fillStyle = color;
      ctx.fillRect(p.x - 3, p.y - 3, 6, 6);
      const place = places[i];
      if (!place) return;
      const { box } = place;
      if (place.leader) {
        ctx.globalAlpha = 0.55;
        ctx.strokeStyle = color;
        ctx.lineWidth = 1;
        ctx.beginPath();
        ctx.moveTo(p.x, p.y);
        ctx.lineTo(p.x, box.y + (box.y > p.y ? 0 : box.h));
        ctx.stroke();
        ctx.globalAlpha = 1;
      }
      roundRect(ctx, box.x, box.y, box.w, box.h, 5);
      ctx.fillStyle = DARK;
      ctx.fill();
      ctx.strokeStyle = color;
      ctx.lineWidth = 1;
      ctx.stroke();
      ctx.fillStyle = color;
      ctx.fillText(p.text, box.x + box.w / 2, box.y + box.h / 2 + 0.5);
    });

    // Signal markers on top.
    ctx.font = `bold 10px ${OVERLAY_FONT}`;
    for (const { m, x, y: my } of shown) {
      const g = markerGlyph(m);
      ctx.fillStyle = g.color;
      if (g.pill) {
        const w = ctx.measureText(g.text).width + 12;
        roundRect(ctx, x - w / 2, my - 9, w, 18, 9);
        ctx.fill();
      } else {
        ctx.beginPath();
        ctx.arc(x, my, g.radius, 0, Math.PI * 2);
        ctx.fill();
      }
      if (isSelected(m, d.selected)) {
        ctx.strokeStyle = g.color;
        ctx.lineWidth = 1.5;
        ctx.beginPath();
        ctx.arc(x, my, 13, 0, Math.PI * 2);
        ctx.stroke();
      }
      if (g.text) {
        ctx.fillStyle = DARK;
        ctx.fillText(g.text, x, my + 0.5);
      }
    }
  }
}

export interface BoxLayerData {
  coords: Coords;
  markers: SignalMarker[];
}

const BOX_ALPHA = [0.38, 0.6, 1];

/** The boxes of the last three matched markers that have one. */
export class BoxLayer extends Layer {
  private data: BoxLayerData | null = null;

  constructor() {
    super('normal');
  }

  set(data: BoxLayerData | null): void {
    this.data = data;
    this.redraw();
  }

  protected draw(ctx: CanvasRenderingContext2D, width: number): void {
    const d = this.data;
    if (!d) return;
    const boxes = d.markers
      .map((m) => m.box)
      .filter((b): b is NonNullable<SignalMarker['box']> => !!b && num(b.to_ts) !== null && num(b.from_ts) !== null && num(b.high) !== null && num(b.low) !== null)
      .sort((a, b) => (a.to_ts as number) - (b.to_ts as number))
      .slice(-3);
    const { axis, y } = d.coords;
    boxes.forEach((b, i) => {
      const x1 = this.x(axis.toAxis(b.from_ts as number));
      const x2 = this.x(axis.toAxis(b.to_ts as number));
      const y1 = y(b.high as number);
      const y2 = y(b.low as number);
      if (x1 === null || x2 === null || y1 === null || y2 === null) return;
      const left = Math.min(x1, x2);
      const w = Math.max(2, Math.abs(x2 - x1));
      if (left > width + 2 || left + w < -2) return;
      const top = Math.min(y1, y2);
      const h = Math.max(1.5, Math.abs(y2 - y1));
      ctx.globalAlpha = BOX_ALPHA[BOX_ALPHA.length - boxes.length + i];
      ctx.fillStyle = 'rgba(163,175,192,0.10)';
      ctx.fillRect(left, top, w, h);
      ctx.strokeStyle = 'rgba(163,175,192,0.75)';
      ctx.lineWidth = 1;
      ctx.setLineDash([4, 3]);
      ctx.strokeRect(left, top, w, h);
      ctx.setLineDash([]);
    });
    ctx.globalAlpha = 1;
  }
}

/** A dashed line at the first bar of each new day, with its MM-DD. */
export class DayBreakLayer extends Layer {
  private axis: AxisMap | null = null;

  constructor() {
    super('normal');
  }

  set(axis: AxisMap | null): void {
    this.axis = axis;
    this.redraw();
  }

  protected draw(ctx: CanvasRenderingContext2D, width: number, height: number): void {
    const axis = this.axis;
    if (!axis || axis.dayBreaks.length === 0) return;
    ctx.strokeStyle = 'rgba(255,255,255,0.2)';
    ctx.lineWidth = 1;
    ctx.setLineDash([2, 4]);
    ctx.font = `9.5px ${OVERLAY_FONT}`;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.fillStyle = 'rgba(102,111,130,0.95)';
    for (const b of axis.dayBreaks) {
      const x = this.x(axis.axisOf(b.index));
      if (x === null || x < 2 || x > width - 2) continue;
      const px = Math.round(x) + 0.5;
      ctx.beginPath();
      ctx.moveTo(px, 0);
      ctx.lineTo(px, height);
      ctx.stroke();
      ctx.fillText(b.label, x + 4, height - 15);
    }
    ctx.setLineDash([]);
  }
}

/** One indicator line: its points (bar index and value, ascending), colour and width in px. */
export interface IndicatorPath {
  index: Int32Array;
  value: Float64Array;
  color: string;
  width: number;
}

/** First position in `index` whose bar is at or after `bar`. */
function lowerBound(index: Int32Array, bar: number): number {
  let lo = 0;
  let hi = index.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (index[mid] < bar) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The indicator lines of one pane (averages and reference lines over the prices, the volume
 * average, DIF and DEA), drawn as the kit draws a simple line series: straight segments between the
 * points, round joins, the width times the pixel ratio, from the point before the view to the point
 * after it. Their values widen the pane's price range over the bars in view, as a series' would.
 */
export class LinesLayer extends Layer {
  private paths: IndicatorPath[] = [];
  private above = 0;

  constructor() {
    super('normal');
  }

  set(paths: IndicatorPath[]): void {
    if (paths.length === 0 && this.paths.length === 0) return;
    this.paths = paths;
    this.redraw();
  }

  /** Keeps `px` pixels above the pane's price range free (for the legend over the price pane). */
  keepFreeAbove(px: number): void {
    if (px === this.above) return;
    this.above = px;
    this.redraw();
  }

  autoscaleInfo(start: Logical, end: Logical): AutoscaleInfo | null {
    const range = this.range(start, end);
    if (this.above > 0) return { priceRange: range, margins: { above: this.above, below: 0 } };
    return range ? { priceRange: range } : null;
  }

  private range(start: number, end: number): { minValue: number; maxValue: number } | null {
    let min = Infinity;
    let max = -Infinity;
    for (const p of this.paths) {
      for (let k = lowerBound(p.index, start); k < p.index.length && p.index[k] <= end; k++) {
        const v = p.value[k];
        if (v < min) min = v;
        if (v > max) max = v;
      }
    }
    return min <= max ? { minValue: min, maxValue: max } : null;
  }

  protected override render(target: CanvasRenderingTarget2D): void {
    if (this.paths.length === 0) return;
    target.useBitmapCoordinateSpace((scope) => {
      scope.context.save();
      try {
        this.paint(scope);
      } finally {
        scope.context.restore();
      }
    });
  }

  protected draw(): void {
    /* drawn in bitmap coordinates: see paint */
  }

  private paint({ context: ctx, horizontalPixelRatio: hpr, verticalPixelRatio: vpr }: BitmapCoordinatesRenderingScope): void {
    const ts = this.chart?.timeScale();
    const series = this.series;
    const range = ts?.getVisibleLogicalRange();
    if (!ts || !series || !range) return;
    const first = Math.floor(range.from);
    const last = Math.ceil(range.to);
    const x0 = ts.logicalToCoordinate(0 as Logical);
    const x1 = ts.logicalToCoordinate(1 as Logical);
    if (x0 === null || x1 === null) return;
    const spacing = x1 - x0;
    ctx.lineCap = 'butt';
    ctx.lineJoin = 'round';
    for (const p of this.paths) {
      const n = p.index.length;
      if (n === 0) continue;
      // the points in view and one more on each side
      const from = Math.max(0, lowerBound(p.index, first) - 1);
      const to = Math.min(n, lowerBound(p.index, last + 1) + 1);
      if (from >= to) continue;
      ctx.strokeStyle = p.color;
      ctx.lineWidth = p.width * vpr;
      ctx.beginPath();
      if (to - from < 2) {
        // a single point is a level segment as wide as a bar
        const x = x0 + spacing * p.index[from];
        const y = series.priceToCoordinate(p.value[from]);
        if (y === null) continue;
        ctx.moveTo((x - spacing / 2) * hpr, y * vpr);
        ctx.lineTo((x + spacing / 2) * hpr, y * vpr);
      } else {
        let started = false;
        for (let k = from; k < to; k++) {
          const y = series.priceToCoordinate(p.value[k]);
          if (y === null) continue;
          const x = (x0 + spacing * p.index[k]) * hpr;
          if (started) ctx.lineTo(x, y * vpr);
          else ctx.moveTo(x, y * vpr);
          started = true;
        }
      }
      ctx.stroke();
    }
  }
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const rr = Math.min(r, w / 2, h / 2);
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}
