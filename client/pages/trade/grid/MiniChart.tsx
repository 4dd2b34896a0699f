/**
 * The chart inside a nine-grid cell, on the charting kit: candles (or the time-share area with its
 * average), volume columns with their average at the bottom, the averages over the prices and the
 * position's entry, stop and target. No grid, scales, crosshair, scrolling or zooming. The kit's
 * chart is made once per mount (a cell mounts one per display mode) and handed only what changed.
 */
import { useEffect, useRef } from 'react';
import {
  AreaSeries, CandlestickSeries, CrosshairMode, HistogramSeries, LineSeries, LineStyle, createChart,
  type IChartApi, type IPriceLine, type ISeriesApi, type Time,
} from 'lightweight-charts';
import { chart as chartColors, colors, monoFamily } from '../../../core/frame/tokens';
import { LOCALE } from '../../../core/format';
import { LinesLayer } from '../chart/layers';
import { MA_COLORS, refColor } from '../chart/marks';
import type { MiniChartProps } from './miniTypes';
import { barsKey, linePath, placeBars, sharePoints, timeShift } from './miniSeries';

const VOL_UP = 'rgba(245,71,92,0.5)';
const VOL_DOWN = 'rgba(34,197,94,0.5)';
const VMA_COLORS_MINI = '#8B949E';
const quiet = { priceLineVisible: false, lastValueVisible: false, crosshairMarkerVisible: false } as const;

type Line = ISeriesApi<'Line'>;

class MiniController {
  readonly chart: IChartApi;
  private readonly owner: ISeriesApi<'Candlestick'> | ISeriesApi<'Area'>;
  private readonly avg: Line | null = null;
  private readonly volume: ISeriesApi<'Histogram'>;
  /** Averages over the prices and the volume average: drawn by overlay layers, not series, so a refresh hands the kit two series. */
  private readonly priceLines = new LinesLayer();
  private readonly volLines = new LinesLayer();
  private marks: IPriceLine[] = [];
  private dataKey = '';
  private marksKey = '';
  private fitKey = '';
  private frame = 0;

  constructor(host: HTMLElement, private readonly share: boolean) {
    this.chart = createChart(host, {
      autoSize: true,
      layout: { background: { color: chartColors.background }, textColor: colors.text5, fontSize: 9.5, fontFamily: monoFamily, attributionLogo: false },
      grid: { vertLines: { visible: false }, horzLines: { visible: false } },
      rightPriceScale: { visible: false, scaleMargins: { top: 0.06, bottom: 0.26 } },
      leftPriceScale: { visible: false },
      timeScale: { visible: false, borderVisible: false, rightOffset: 2 },
      crosshair: { mode: CrosshairMode.Hidden, vertLine: { visible: false }, horzLine: { visible: false } },
      handleScroll: false,
      handleScale: false,
      localization: { locale: LOCALE },
    });
    if (share) {
      this.owner = this.chart.addSeries(AreaSeries, {
        ...quiet,
        lineColor: colors.primary,
        lineWidth: 1,
        topColor: 'rgba(76,125,255,0.16)',
        bottomColor: 'rgba(76,125,255,0)',
      });
      this.avg = this.chart.addSeries(LineSeries, { ...quiet, color: '#f5a623', lineWidth: 1 });
    } else {
      this.owner = this.chart.addSeries(CandlestickSeries, {
        ...quiet,
        upColor: colors.up,
        downColor: colors.down,
        wickUpColor: colors.up,
        wickDownColor: colors.down,
        borderVisible: false,
      });
    }
    this.volume = this.chart.addSeries(HistogramSeries, { ...quiet, priceScaleId: 'vol', priceFormat: { type: 'volume' } });
    this.chart.priceScale('vol').applyOptions({ scaleMargins: { top: 0.74, bottom: 0 } });
    if (!share) this.owner.attachPrimitive(this.priceLines);
    this.volume.attachPrimitive(this.volLines);
  }

  update(p: MiniChartProps): void {
    const key = `${p.symbol}|${barsKey(p.bars, p.points)}|${p.ma.length}|${p.vma.length}|${p.refMa.length}`;
    const dataChanged = key !== this.dataKey;
    if (dataChanged) {
      this.dataKey = key;
      this.setData(p);
    }
    const m = p.marks;
    const mk = m ? `${m.entry}|${m.stop}|${m.target}` : '';
    if (mk !== this.marksKey) {
      this.marksKey = mk;
      for (const l of this.marks) this.owner.removePriceLine(l);
      this.marks = [];
      const add = (price: number | null, title: string, color: string, width: 1 | 2, dashed: boolean) => {
        if (price === null || !Number.isFinite(price) || price <= 0) return;
        this.marks.push(this.owner.createPriceLine({ price, color, lineWidth: width, lineStyle: dashed ? LineStyle.Dashed : LineStyle.Solid, axisLabelVisible: true, title }));
      };
      add(m?.entry ?? null, '成交', colors.text4, 1, true);
      add(m?.stop ?? null, '止损', colors.up, 2, false);
      add(m?.target ?? null, '止盈', colors.ok, 2, false);
    }
    // Fitted when the symbol or the first bar changes, and in time-share after every new set of points.
    const fit = `${p.symbol}|${p.bars[0]?.open_ts ?? ''}`;
    if (fit !== this.fitKey || (this.share && dataChanged)) {
      this.fitKey = fit;
      cancelAnimationFrame(this.frame);
      this.frame = requestAnimationFrame(() => this.chart.timeScale().fitContent());
    }
  }

  private setData(p: MiniChartProps): void {
    const shift = timeShift(p.symbol);
    const placed = placeBars(p.bars, shift);
    if (this.share) {
      const pts = sharePoints(p.points, shift);
      (this.owner as ISeriesApi<'Area'>).setData(pts.price.map((x) => ({ time: x.time as Time, value: x.value })));
      this.avg?.setData(pts.avg.map((x) => ({ time: x.time as Time, value: x.value })));
    } else {
      (this.owner as ISeriesApi<'Candlestick'>).setData(
        placed.map((b) => ({ time: b.time as Time, open: b.open, high: b.high, low: b.low, close: b.close })),
      );
    }
    this.volume.setData(placed.map((b) => ({ time: b.time as Time, value: b.volume, color: b.close >= b.open ? VOL_UP : VOL_DOWN })));
    if (!this.share) {
      this.priceLines.set([
        ...p.ma.map((line, i) => ({ ...linePath(line, placed), color: MA_COLORS[i % MA_COLORS.length], width: 2 })),
        ...p.refMa.map((line) => ({ ...linePath(line, placed, true), color: refColor(line.label), width: 2 })),
      ]);
    }
    this.volLines.set(p.vma.map((line) => ({ ...linePath(line, placed), color: VMA_COLORS_MINI, width: 1 })));
  }

  remove(): void {
    cancelAnimationFrame(this.frame);
    this.chart.remove();
  }
}

/** The chart of one cell; its legend is drawn by the cell. */
export function MiniChart(props: MiniChartProps) {
  const host = useRef<HTMLDivElement>(null);
  const ctl = useRef<MiniController | null>(null);
  useEffect(() => {
    const c = new MiniController(host.current!, props.share);
    ctl.current = c;
    return () => {
      ctl.current = null;
      c.remove();
    };
    // One chart per mount: the cell mounts a new one when the display mode changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    ctl.current?.update(props);
  });
  return <div ref={host} data-testid="mini-chart" data-points={props.share ? props.points.length : props.bars.length} style={{ position: 'absolute', inset: 0 }} />;
}
