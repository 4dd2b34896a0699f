/**
 * The three overlays of the price chart, as series primitives of the charting kit: they draw on the
 * kit's own canvas, in media coordinates, above the candles. Each holds its data and asks the kit
 * for a redraw only when that data changes; drawing touches only what is in view.
 */
import type {
  IChartApi,
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesPrimitive,
  PrimitivePaneViewZOrder,
  SeriesAttachedParameter,
  Time,
} from 'lightweight-charts';
import type { CanvasRenderingTarget2D } from 'fancy-canvas';
import { colors } from '../../../core/frame/tokens';
import type { FillMarker, SignalMarker, TradeMark } from '../../../core/records';
import type { AxisMap } from './axis';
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
  private request: (() => void) | null = null;
  private readonly views: IPrimitivePaneView[];

  constructor(zOrder: PrimitivePaneViewZOrder) {
    const renderer: IPrimitivePaneRenderer = {
      draw: (target: CanvasRenderingTarget2D) =>
        target.useMediaCoordinateSpace(({ context, mediaSize }) => {
          context.save();
          try {
            this.draw(context, mediaSize.width, mediaSize.height);
          } finally {
            context.restore();
          }
        }),
    };
    this.views = [{ zOrder: () => zOrder, renderer: () => renderer }];
  }

  attached(param: SeriesAttachedParameter<Time>): void {
    this.chart = param.chart as IChartApi;
    this.request = param.requestUpdate;
  }

  detached(): void {
    this.chart = null;
    this.request = null;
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
    const reserved: Rect[] = [];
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
