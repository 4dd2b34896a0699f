/**
 * The price chart on the charting kit: created once per view, then handed the inputs on every
 * render. Each input is compared by its content signature, so only what changed reaches the kit;
 * `pushes` counts the hand-overs (an unchanged refresh adds none). Pointer presses on protective
 * lines are caught before the kit sees them and reported as gestures.
 */
import {
  CandlestickSeries, CrosshairMode, HistogramSeries, LineSeries, LineStyle, createChart,
  type IChartApi, type IPriceLine, type ISeriesApi, type LogicalRange, type MouseEventParams, type Time,
} from 'lightweight-charts';
import { chart as chartColors, colors, monoFamily } from '../../../core/frame/tokens';
import { LOCALE } from '../../../core/format';
import type { Bar, IndicatorLine } from '../../../core/records';
import { axisMapOf, buildAxisMap, type AxisMap } from './axis';
import { LEGEND_HEIGHT, firstRange, paneStretch } from './layout';
import { BoxLayer, DayBreakLayer, LinesLayer, MarkerLayer, type Coords, type IndicatorPath } from './layers';
import {
  MA_COLORS, VMA_COLORS, closeTimeSet, hasMacd, hitLine, linePoints, matchMarks, movedEnough, num, positionLineLooks, refColor, selectedLines,
  type PriceLineLook,
} from './marks';
import { precisionOf, roundToTick } from './precision';
import { signature } from './signature';
import type { LineKind, PositionLine, PriceChartProps } from './types';

const VOLUME_ALPHA = chartColors.volumeOpacity;
const withAlpha = (hex: string, a: number) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${a})`;
};
const UP_SOFT = withAlpha(colors.up, VOLUME_ALPHA);
const DOWN_SOFT = withAlpha(colors.down, VOLUME_ALPHA);

type Line = ISeriesApi<'Line'>;

export interface ChartEvents {
  /** The bar under the crosshair, or null. */
  hover(index: number | null): void;
  /** The visible logical range (rounded ends), after 150 ms of quiet. */
  range(range: { from: number; to: number }): void;
  /** Opens the popover of a line (null closes it); y is the line's position in the chart. */
  popover(state: { line: PositionLine; y: number } | null): void;
}

interface Gesture {
  mode: 'move' | 'create' | 'draw';
  line: PositionLine | null;
  priceLine: IPriceLine | null;
  startX: number;
  startY: number;
  startPrice: number;
  price: number;
  dragging: boolean;
  pointerId: number;
}

const lineWidth = (w: number) => w as 1 | 2;

export class ChartController {
  /** Hand-overs of data to the kit since creation. */
  pushes = 0;
  /** What the last update handed over ("series", "lines", "marks", …). */
  handedOver: string[] = [];
  readonly chart: IChartApi;
  private props: PriceChartProps | null = null;
  private readonly sigs = new Map<string, string>();
  private axis: AxisMap = buildAxisMap([], '', '');
  private readonly candles: ISeriesApi<'Candlestick'>;
  private readonly tsPrice: Line;
  private readonly tsAvg: Line;
  private readonly volume: ISeriesApi<'Histogram'>;
  /** Averages and reference lines over the prices, and the volume average: drawn by layers, not series. */
  private readonly mainLines = new LinesLayer();
  private readonly volumeLines = new LinesLayer();
  private macd: { hist: ISeriesApi<'Histogram'>; lines: LinesLayer } | null = null;
  private readonly markerLayer = new MarkerLayer();
  private readonly boxLayer = new BoxLayer();
  private readonly dayLayer = new DayBreakLayer();
  private selectedPriceLines: IPriceLine[] = [];
  private positionLines: { line: PositionLine; priceLine: IPriceLine }[] = [];
  private gesture: Gesture | null = null;
  private heldFor: { lines: PositionLine[] | undefined } | null = null;
  private markerAt = new Map<number, string>();
  private shownPair = '';
  private rangeTimer: ReturnType<typeof setTimeout> | null = null;
  private lastRange: { from: number; to: number } | null = null;
  private frame = 0;
  private readonly resize: ResizeObserver | null;
  private readonly cleanup: (() => void)[] = [];
  private readonly coords: Coords;
  /** The series that shows the prices (candles, or the time-share line): it carries the overlays and the price lines. */
  private owner: ISeriesApi<'Candlestick'> | Line;

  constructor(
    private readonly host: HTMLElement,
    private readonly events: ChartEvents,
  ) {
    const rect = host.getBoundingClientRect();
    this.chart = createChart(host, {
      width: Math.max(1, Math.floor(rect.width)),
      height: Math.max(1, Math.floor(rect.height)),
      layout: {
        background: { color: chartColors.background },
        textColor: chartColors.axisText,
        fontSize: 11,
        fontFamily: monoFamily,
        attributionLogo: false,
        panes: { enableResize: true, separatorColor: 'rgba(255,255,255,0.18)', separatorHoverColor: 'rgba(178,181,189,0.2)' },
      },
      grid: { vertLines: { color: chartColors.grid }, horzLines: { color: chartColors.grid } },
      rightPriceScale: { borderColor: colors.lineStrong, scaleMargins: { top: 0.06, bottom: 0.05 }, tickMarkDensity: 6.5 },
      timeScale: {
        borderColor: colors.line,
        timeVisible: true,
        secondsVisible: false,
        barSpacing: 8,
        rightOffset: 4,
        tickMarkFormatter: (t: Time) => this.axis.tickLabel(t as number),
      },
      localization: { locale: LOCALE, timeFormatter: (t: Time) => this.axis.crosshairLabel(t as number) },
      crosshair: { mode: CrosshairMode.Normal },
      handleScale: { axisPressedMouseMove: { time: true, price: false } },
    });
    this.candles = this.chart.addSeries(CandlestickSeries, {
      upColor: colors.up,
      downColor: colors.down,
      wickUpColor: colors.up,
      wickDownColor: colors.down,
      borderVisible: false,
      priceLineStyle: LineStyle.Dashed,
      priceLineWidth: 1,
      lastValueVisible: true,
    });
    this.tsPrice = this.chart.addSeries(LineSeries, { color: colors.text1, lineWidth: 1, lastValueVisible: true, crosshairMarkerVisible: false });
    this.tsAvg = this.chart.addSeries(LineSeries, { color: '#E6C07B', lineWidth: 1, lastValueVisible: false, priceLineVisible: false });
    this.volume = this.chart.addSeries(HistogramSeries, { priceFormat: { type: 'volume' }, lastValueVisible: false, priceLineVisible: false }, 1);
    this.volume.priceScale().applyOptions({ scaleMargins: { top: 0.18, bottom: 0.02 }, borderColor: colors.line, tickMarkDensity: 3 });
    this.volume.attachPrimitive(this.volumeLines);
    this.owner = this.candles;
    this.attachLayers();
    this.coords = { axis: this.axis, y: (price) => this.owner.priceToCoordinate(price) };
    this.applyPaneHeights();

    const onCrosshair = (p: MouseEventParams<Time>) => this.events.hover(p.time === undefined ? null : this.axis.barAt(p.time as number));
    const onClick = (p: MouseEventParams<Time>) => {
      if (p.time === undefined) return;
      const key = this.markerAt.get(p.time as number);
      if (key) this.props?.onPickMarker?.(key);
    };
    const onRange = (r: LogicalRange | null) => {
      if (this.rangeTimer) clearTimeout(this.rangeTimer);
      if (!r) return;
      this.rangeTimer = setTimeout(() => {
        const next = { from: Math.round(r.from), to: Math.round(r.to) };
        if (this.lastRange && this.lastRange.from === next.from && this.lastRange.to === next.to) return;
        this.lastRange = next;
        this.events.range(next);
      }, 150);
    };
    this.chart.subscribeCrosshairMove(onCrosshair);
    this.chart.subscribeClick(onClick);
    this.chart.timeScale().subscribeVisibleLogicalRangeChange(onRange);
    this.cleanup.push(() => {
      this.chart.unsubscribeCrosshairMove(onCrosshair);
      this.chart.unsubscribeClick(onClick);
      this.chart.timeScale().unsubscribeVisibleLogicalRangeChange(onRange);
    });

    this.resize = typeof ResizeObserver === 'function'
      ? new ResizeObserver(() => {
        const r = host.getBoundingClientRect();
        if (r.width > 0 && r.height > 0) this.chart.resize(Math.floor(r.width), Math.floor(r.height));
        this.applyPaneHeights();
      })
      : null;
    this.resize?.observe(host);
    this.listenPointer();
  }

  destroy(): void {
    this.resize?.disconnect();
    if (this.rangeTimer) clearTimeout(this.rangeTimer);
    cancelAnimationFrame(this.frame);
    for (const c of this.cleanup) c();
    this.chart.remove();
  }

  /** The axis map of the bars shown. */
  get axisMap(): AxisMap {
    return this.axis;
  }

  /** Takes the inputs of a render; hands the kit only what changed. */
  update(p: PriceChartProps): void {
    this.props = p;
    this.handedOver = [];
    const bars = Array.isArray(p.bars) ? p.bars : [];
    const symbol = typeof p.symbol === 'string' ? p.symbol : '';
    const timeframe = typeof p.timeframe === 'string' ? p.timeframe : '';
    const enough = bars.length >= 20;

    const barsChanged = this.changed('bars', `${symbol}|${timeframe}|${signature(bars)}`);
    if (barsChanged) {
      this.axis = axisMapOf(bars, symbol, timeframe);
      this.coords.axis = this.axis;
      this.chart.applyOptions({
        timeScale: { tickMarkFormatter: (t: Time) => this.axis.tickLabel(t as number) },
        localization: { locale: LOCALE, timeFormatter: (t: Time) => this.axis.crosshairLabel(t as number) },
      });
    }
    const close = closeTimeSet(bars);

    const precision = precisionOf(p.symbolRecord);
    if (this.changed('precision', `${precision.decimals}|${precision.minMove}`)) {
      this.push('precision');
      this.candles.applyOptions({ priceFormat: { type: 'price', precision: precision.decimals, minMove: precision.minMove } });
      this.tsPrice.applyOptions({ priceFormat: { type: 'price', precision: precision.decimals, minMove: precision.minMove } });
    }

    const timeShare = !!p.timeShare;
    const owner = timeShare ? this.tsPrice : this.candles;
    if (owner !== this.owner) {
      if (this.gesture) this.endGesture(null);
      this.detachLayers();
      for (const l of this.selectedPriceLines) this.owner.removePriceLine(l);
      for (const l of this.positionLines) this.owner.removePriceLine(l.priceLine);
      this.selectedPriceLines = [];
      this.positionLines = [];
      this.owner = owner;
      this.attachLayers();
      this.sigs.delete('marks');
      this.sigs.delete('positions');
      this.heldFor = null;
    }
    if (this.changed('series', `${timeShare}|${this.sigs.get('bars')}|${timeShare ? signature(p.intraday ?? null) : ''}`)) {
      this.push('series');
      this.drawSeries(bars, timeShare, p);
    }

    // the legend shows over the top of the price pane whenever there are bars: prices start below it
    this.mainLines.keepFreeAbove(bars.length > 0 ? LEGEND_HEIGHT : 0);

    const pair = `${symbol}|${timeframe}`;
    if (pair !== this.shownPair && bars.length > 0) {
      this.shownPair = pair;
      this.lastRange = null;
      const n = bars.length;
      cancelAnimationFrame(this.frame);
      this.frame = requestAnimationFrame(() => {
        const w = this.host.getBoundingClientRect().width;
        this.chart.timeScale().setVisibleLogicalRange(firstRange(n, w > 0 ? w : null, timeframe));
      });
    }

    if (this.changed('ma', `${signature(p.ma ?? null)}|${signature(p.vma ?? null)}|${signature(p.refMa ?? null)}|${timeShare}|${this.sigs.get('bars')}`)) {
      this.push('lines');
      const n = this.axis.n;
      const paths = (lines: IndicatorLine[] | null | undefined, look: (i: number, l: IndicatorLine) => { color: string; width: number }, steps: boolean): IndicatorPath[] =>
        (Array.isArray(lines) ? lines : []).map((l, i) => ({ ...linePoints(l?.values, n, steps), ...look(i, l) }));
      this.mainLines.set(timeShare ? [] : [
        ...paths(p.ma, (i) => ({ color: MA_COLORS[i % MA_COLORS.length], width: 1 }), false),
        ...paths(p.refMa, (_i, l) => ({ color: refColor(l?.label), width: 2 }), true),
      ]);
      this.volumeLines.set(paths(p.vma, (i) => ({ color: VMA_COLORS[i % VMA_COLORS.length], width: 1 }), false));
    }

    if (this.changed('macd', `${signature(p.macd ?? null)}|${timeShare}|${this.sigs.get('bars')}`)) {
      this.push('macd');
      this.drawMacd(bars, timeShare ? null : p.macd ?? null);
    }

    const matched = matchMarks(close, p.markers, p.fills);
    const selected = typeof p.selected === 'string' ? p.selected : null;
    if (this.changed('marks', `${this.sigs.get('bars')}|${timeShare}|${signature(p.markers ?? null)}|${signature(p.fills ?? null)}|${signature(p.trades ?? null)}|${selected}`)) {
      this.push('marks');
      const trades = Array.isArray(p.trades) ? p.trades : [];
      this.markerLayer.set(enough ? { coords: this.coords, markers: matched.markers, fills: matched.fills, trades, selected } : null);
      this.boxLayer.set(enough ? { coords: this.coords, markers: matched.markers } : null);
      this.dayLayer.set(this.axis);
      this.markerAt = new Map();
      for (const m of Array.isArray(p.markers) ? p.markers : []) {
        const t = num(m?.bucket_ts);
        if (t !== null && typeof m.dedup_key === 'string' && bars.length) {
          const at = this.axis.toAxis(t);
          if (!this.markerAt.has(at)) this.markerAt.set(at, m.dedup_key);
        }
      }
      for (const l of this.selectedPriceLines) this.owner.removePriceLine(l);
      this.selectedPriceLines = enough ? selectedLines(selected, matched.markers, matched.fills).map((s) => this.owner.createPriceLine(lineOptions(s))) : [];
    }

    // After a move the dragged line stays where it was let go until the caller hands a new list.
    if (this.heldFor !== null && p.positionLines !== this.heldFor.lines) {
      this.heldFor = null;
      this.sigs.delete('positions');
    }
    if (!this.gesture && !this.heldFor && this.changed('positions', signature(p.positionLines ?? null))) this.drawPositionLines(p.positionLines);

    const cursor = p.drawMode && p.onCreateLine ? 'crosshair' : '';
    if (this.host.style.cursor !== cursor && !this.gesture) this.host.style.cursor = cursor;
    if (!(p.drawMode && p.onCreateLine) && this.gesture?.mode === 'draw') this.endGesture(null);
    this.host.dataset.pushes = String(this.pushes);
    this.host.dataset.handedOver = this.handedOver.join(' ');
  }

  private attachLayers(): void {
    this.owner.attachPrimitive(this.boxLayer);
    this.owner.attachPrimitive(this.dayLayer);
    this.owner.attachPrimitive(this.mainLines);
    this.owner.attachPrimitive(this.markerLayer);
  }

  private detachLayers(): void {
    this.owner.detachPrimitive(this.markerLayer);
    this.owner.detachPrimitive(this.mainLines);
    this.owner.detachPrimitive(this.dayLayer);
    this.owner.detachPrimitive(this.boxLayer);
  }

  private changed(key: string, sig: string): boolean {
    if (this.sigs.get(key) === sig) return false;
    this.sigs.set(key, sig);
    return true;
  }

  private push(what: string): void {
    this.pushes++;
    this.handedOver.push(what);
  }

  private drawSeries(bars: Bar[], timeShare: boolean, p: PriceChartProps): void {
    const axis = this.axis;
    if (timeShare) {
      this.candles.setData([]);
      const price: { time: Time; value: number }[] = [];
      const avg: { time: Time; value: number }[] = [];
      let lastT = -Infinity;
      for (const pt of Array.isArray(p.intraday) ? p.intraday : []) {
        const ts = num(pt?.ts);
        if (ts === null || !bars.length) continue;
        const t = axis.toAxis(ts);
        // a second point on the same bar replaces the first: the kit takes one point per time
        if (t < lastT) continue;
        if (t === lastT) {
          price.pop();
          if (avg.length && (avg[avg.length - 1].time as number) === t) avg.pop();
        }
        lastT = t;
        const v = num(pt.price);
        if (v !== null) price.push({ time: t as Time, value: v });
        const a = num(pt.avg);
        if (a !== null) avg.push({ time: t as Time, value: a });
      }
      this.tsPrice.setData(price);
      this.tsAvg.setData(avg);
    } else {
      this.tsPrice.setData([]);
      this.tsAvg.setData([]);
      this.candles.setData(bars.map((b, i) => {
        const time = axis.axisOf(i) as Time;
        const o = num(b?.open);
        const h = num(b?.high);
        const l = num(b?.low);
        const c = num(b?.close);
        return o === null || h === null || l === null || c === null ? { time } : { time, open: o, high: h, low: l, close: c };
      }));
    }
    this.volume.setData(bars.map((b, i) => {
      const time = axis.axisOf(i) as Time;
      const v = num(b?.volume);
      if (v === null) return { time };
      const up = (num(b.close) ?? 0) >= (num(b.open) ?? 0);
      return { time, value: v, color: up ? UP_SOFT : DOWN_SOFT };
    }));
    const last = bars[bars.length - 1];
    const lastUp = last ? (num(last.close) ?? 0) >= (num(last.open) ?? 0) : true;
    this.candles.applyOptions({ priceLineColor: lastUp ? colors.up : colors.down });
  }

  private drawMacd(bars: Bar[], macd: PriceChartProps['macd']): void {
    const present = !!macd && bars.length > 0 && hasMacd(macd);
    if (!present) {
      if (this.macd) {
        this.chart.removePane(2);
        this.macd = null;
        this.applyPaneHeights();
      }
      return;
    }
    if (!this.macd) {
      const hist = this.chart.addSeries(HistogramSeries, { priceFormat: { type: 'price', precision: 2, minMove: 0.01 }, lastValueVisible: false, priceLineVisible: false }, 2);
      hist.priceScale().applyOptions({ scaleMargins: { top: 0.14, bottom: 0.18 }, tickMarkDensity: 4 });
      hist.createPriceLine({ price: 0, color: 'rgba(255,255,255,0.3)', lineWidth: 1, lineStyle: LineStyle.Solid, axisLabelVisible: false, title: '' });
      const lines = new LinesLayer();
      hist.attachPrimitive(lines);
      this.macd = { hist, lines };
      this.applyPaneHeights();
    }
    const n = bars.length;
    const values = Array.isArray(macd!.hist) ? macd!.hist : [];
    const hist: { time: Time; value: number; color: string }[] = [];
    for (let i = 0; i < Math.min(n, values.length); i++) {
      const x = num(values[i]);
      if (x !== null) hist.push({ time: this.axis.axisOf(i) as Time, value: x, color: x >= 0 ? UP_SOFT : DOWN_SOFT });
    }
    this.macd.hist.setData(hist);
    this.macd.lines.set([
      { ...linePoints(macd!.dif, n, false), color: '#E6EDF3', width: 1 },
      { ...linePoints(macd!.dea, n, false), color: '#E6C07B', width: 1 },
    ]);
  }

  private applyPaneHeights(): void {
    const panes = this.chart.panes();
    paneStretch(panes.length).forEach((f, i) => panes[i]?.setStretchFactor(f));
  }

  private drawPositionLines(lines: PositionLine[] | undefined): void {
    this.push('positions');
    for (const l of this.positionLines) this.owner.removePriceLine(l.priceLine);
    this.positionLines = positionLineLooks(lines).map(({ line, look }) => ({ line, priceLine: this.owner.createPriceLine(lineOptions(look)) }));
  }

  // ------------------------------------------------------------------ gestures

  private priceAt(y: number): number | null {
    const v = this.owner.coordinateToPrice(y);
    return v === null || !Number.isFinite(v) ? null : roundToTick(v, this.props?.symbolRecord);
  }

  private localPoint(e: PointerEvent): { x: number; y: number; inMain: boolean } {
    const r = this.host.getBoundingClientRect();
    const x = e.clientX - r.left;
    const y = e.clientY - r.top;
    const main = this.chart.paneSize(0);
    return { x, y, inMain: y >= 0 && y < main.height && x >= 0 && x < main.width };
  }

  private lineAt(y: number): number {
    return hitLine(this.positionLines.map((l) => this.owner.priceToCoordinate(l.priceLine.options().price)), y);
  }

  private draft(price: number): IPriceLine {
    return this.owner.createPriceLine({ price, color: colors.primary, lineWidth: 1, lineStyle: LineStyle.Dashed, axisLabelVisible: true, title: '松手生效' });
  }

  private listenPointer(): void {
    const host = this.host;
    const down = (e: PointerEvent) => {
      const p = this.props;
      if (!p || e.button !== 0 || this.gesture) return;
      const at = this.localPoint(e);
      if (!at.inMain) return;
      const price = this.priceAt(at.y);
      let g: Gesture | null = null;
      const base = { startX: at.x, startY: at.y, dragging: false, pointerId: e.pointerId };
      if (p.drawMode && p.onCreateLine) {
        if (price === null) return;
        g = { ...base, mode: 'draw', line: null, priceLine: this.draft(price), startPrice: price, price, dragging: true };
      } else {
        const hit = this.lineAt(at.y);
        if (hit === -1) {
          this.events.popover(null);
          return;
        }
        const { line, priceLine } = this.positionLines[hit];
        const start = priceLine.options().price;
        if (line.kind === 'entry') {
          if (!p.onCreateLine) return;
          g = { ...base, mode: 'create', line, priceLine: null, startPrice: start, price: start };
        } else {
          if (!p.onMoveLine && !p.onDeleteLine && !p.onSetRatio) return;
          g = { ...base, mode: 'move', line, priceLine, startPrice: start, price: start };
        }
      }
      this.gesture = g;
      e.preventDefault();
      e.stopPropagation();
      try {
        host.setPointerCapture(e.pointerId);
      } catch {
        /* a synthetic pointer cannot be captured */
      }
      host.style.cursor = g.mode === 'draw' ? 'crosshair' : 'ns-resize';
    };
    const move = (e: PointerEvent) => {
      const g = this.gesture;
      const at = this.localPoint(e);
      if (!g) {
        if (this.props?.drawMode) return;
        const near = at.inMain && this.lineAt(at.y) !== -1;
        const cursor = near ? 'ns-resize' : '';
        if (host.style.cursor !== cursor) host.style.cursor = cursor;
        return;
      }
      if (e.pointerId !== g.pointerId) return;
      e.preventDefault();
      e.stopPropagation();
      if (!g.dragging && movedEnough(at.x - g.startX, at.y - g.startY)) g.dragging = true;
      if (!g.dragging) return;
      const price = this.priceAt(at.y);
      if (price === null) return;
      g.price = price;
      if (g.mode === 'create' && !g.priceLine) g.priceLine = this.draft(price);
      g.priceLine?.applyOptions({ price });
    };
    const up = (e: PointerEvent) => {
      const g = this.gesture;
      if (!g || e.pointerId !== g.pointerId) return;
      e.preventDefault();
      e.stopPropagation();
      this.endGesture(g);
    };
    const cancel = (e: PointerEvent) => {
      const g = this.gesture;
      if (!g || e.pointerId !== g.pointerId) return;
      this.endGesture(g);
    };
    // The kit listens to mouse events; a press it must not see is stopped as a pointer and as a mouse event.
    const mouse = (e: MouseEvent) => {
      if (this.gesture) {
        e.stopPropagation();
        e.preventDefault();
      }
    };
    const wheel = () => this.events.popover(null);
    host.addEventListener('pointerdown', down, true);
    host.addEventListener('pointermove', move, true);
    host.addEventListener('pointerup', up, true);
    host.addEventListener('pointercancel', cancel, true);
    host.addEventListener('mousedown', mouse, true);
    host.addEventListener('wheel', wheel, { capture: true, passive: true });
    this.cleanup.push(() => {
      host.removeEventListener('pointerdown', down, true);
      host.removeEventListener('pointermove', move, true);
      host.removeEventListener('pointerup', up, true);
      host.removeEventListener('pointercancel', cancel, true);
      host.removeEventListener('mousedown', mouse, true);
      host.removeEventListener('wheel', wheel, true);
    });
  }

  /** Ends a gesture: reports it (null: abandoned) and puts the lines back as they were given. */
  private endGesture(g: Gesture | null): void {
    const current = this.gesture;
    this.gesture = null;
    if (!current) return;
    try {
      this.host.releasePointerCapture(current.pointerId);
    } catch {
      /* not captured */
    }
    this.host.style.cursor = this.props?.drawMode && this.props.onCreateLine ? 'crosshair' : '';
    if (current.mode !== 'move' && current.priceLine) this.owner.removePriceLine(current.priceLine);
    const p = this.props;
    if (!g || !p) return;
    if (g.mode === 'draw' || g.mode === 'create') {
      if (g.dragging && g.price > 0) p.onCreateLine?.(g.price);
      return;
    }
    const line = g.line!;
    if (g.dragging && g.price !== g.startPrice) {
      this.events.popover(null);
      // the chart shows the lines it is given: the next list puts this one where the engine has it
      this.heldFor = { lines: p.positionLines };
      p.onMoveLine?.(line.id, line.kind as LineKind, g.price);
      return;
    }
    g.priceLine?.applyOptions({ price: g.startPrice });
    const y = this.owner.priceToCoordinate(g.startPrice);
    this.events.popover({ line, y: y ?? 0 });
  }
}

function lineOptions(s: PriceLineLook) {
  return {
    price: s.price,
    color: s.color,
    lineWidth: lineWidth(s.width),
    lineStyle: s.style as LineStyle,
    axisLabelVisible: true,
    title: s.title,
  };
}
