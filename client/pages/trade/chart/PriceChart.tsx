/**
 * The price chart of the live watch tab: candles (or the time-share line) on a gap-free axis with
 * volume and MACD panes, averages, the engine's markers and boxes, the paper fills and round trips,
 * day breaks, the selected signal's lines and the option positions' protective lines, which can be
 * dragged, clicked and drawn. It reads nothing itself: it draws what it is given and reports gestures.
 *
 * This module loads the charting kit: show it through `LazyPriceChart` (./lazy.ts).
 */
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { chart as chartColors, colors } from '../../../core/frame/tokens';
import type { Bar, IndicatorLine, MacdLines } from '../../../core/records';
import { EngineText, MixedText, Spinner, iso } from '../../../core/ui';
import { axisMapOf, hourMinute, monthDay, type AxisMap } from './axis';
import { ChartController } from './controller';
import { OVERLAY_FONT } from './layers';
import { LEGEND_HEIGHT } from './layout';
import { MA_COLORS, closeTimeSet, footerText, hasMacd, lastValue, matchMarks, num } from './marks';
import { fmtPrice, precisionOf } from './precision';
import type { LineKind, PositionLine, PriceChartProps } from './types';

export type { PriceChartProps, PositionLine, LineKind };

const RATIOS: { label: string; ratio: number }[] = [
  { label: '1/3', ratio: 1 / 3 },
  { label: '1/2', ratio: 1 / 2 },
  { label: '2/3', ratio: 2 / 3 },
  { label: '全平', ratio: 1 },
];

export function PriceChart(props: PriceChartProps) {
  const host = useRef<HTMLDivElement>(null);
  const controller = useRef<ChartController | null>(null);
  const [hover, setHover] = useState<number | null>(null);
  const [range, setRange] = useState<{ from: number; to: number } | null>(null);
  const [popover, setPopover] = useState<{ line: PositionLine; y: number } | null>(null);
  const [height, setHeight] = useState(0);

  const latest = useRef(props);
  latest.current = props;

  // Created before the first paint and handed the props it was shown with; later props follow below.
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    const c = new ChartController(el, {
      hover: setHover,
      range: setRange,
      popover: (s) => setPopover((old) => (s && old && old.line.id === s.line.id && old.line.kind === s.line.kind ? null : s)),
    });
    controller.current = c;
    c.update(latest.current);
    const measure = () => setHeight(el.getBoundingClientRect().height);
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => {
      ro?.disconnect();
      c.destroy();
      controller.current = null;
    };
  }, []);

  useLayoutEffect(() => {
    controller.current?.update(props);
  }, [props]);

  const bars = Array.isArray(props.bars) ? props.bars : [];
  const symbol = typeof props.symbol === 'string' ? props.symbol : '';
  const timeframe = typeof props.timeframe === 'string' ? props.timeframe : '';
  const axis = useMemo(() => axisMapOf(bars, symbol, timeframe), [bars, symbol, timeframe]);
  const pair = `${symbol}|${timeframe}`;
  const [rangePair, setRangePair] = useState(pair);
  if (rangePair !== pair) {
    setRangePair(pair);
    setRange(null);
  }

  // A popover whose line went away closes.
  const lines = props.positionLines;
  useEffect(() => {
    if (popover && !(Array.isArray(lines) && lines.some((l) => l?.id === popover.line.id && l.kind === popover.line.kind))) setPopover(null);
  }, [lines, popover]);

  const empty = bars.length === 0 && !props.loading;
  return (
    <div data-testid="price-chart" style={{ display: 'flex', flexDirection: 'column', height: '100%', minHeight: 0 }}>
      <div style={{ position: 'relative', flex: 1, minHeight: 0 }}>
        <div ref={host} data-testid="price-chart-canvas" style={{ position: 'absolute', inset: 0, touchAction: 'none' }} />
        {bars.length > 0 && <Legend {...props} bars={bars} axis={axis} hover={hover} />}
        {empty && <EmptyChart {...props} />}
        {props.loading && (
          <div style={{ position: 'absolute', inset: 0, zIndex: 2, display: 'flex', alignItems: 'center', justifyContent: 'center', pointerEvents: 'none' }}>
            <Spinner />
          </div>
        )}
        {popover && (
          <LinePopover
            state={popover}
            height={height}
            onClose={() => setPopover(null)}
            onDelete={props.onDeleteLine}
            onRatio={props.onSetRatio}
          />
        )}
      </div>
      <Footer {...props} bars={bars} axis={axis} range={range} />
    </div>
  );
}

const mono: CSSProperties = { fontFamily: OVERLAY_FONT };
/** An engine label as text; anything but text shows nothing. */
const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');

function Legend({ timeframe, bars, axis, hover, symbolRecord, ma, vma, refMa, macd }: PriceChartProps & { bars: Bar[]; axis: AxisMap; hover: number | null }) {
  const index = hover !== null && hover < bars.length ? hover : bars.length - 1;
  const bar = bars[index];
  const last = bars[bars.length - 1];
  const { decimals } = precisionOf(symbolRecord);
  const lastTs = num(last?.close_ts);
  const o = num(bar?.open);
  const c = num(bar?.close);
  const rising = o !== null && c !== null && c >= o;
  const arrowColor = rising ? colors.up : colors.down;
  const lineList = (v: IndicatorLine[] | undefined) => (Array.isArray(v) ? v : []);
  const maValues = lineList(ma).map((l, i) => ({ label: textOf(l?.label), value: lastValue(l, index), color: MA_COLORS[i % MA_COLORS.length] })).filter((x) => x.value !== null);
  const refValues = lineList(refMa).map((l) => ({ label: textOf(l?.label), value: lastValue(l, index) })).filter((x) => x.value !== null);
  const vmaValues = lineList(vma).map((l) => ({ label: textOf(l?.label), value: lastValue(l, index) })).filter((x) => x.value !== null);
  const at = (arr: unknown) => (Array.isArray(arr) ? num(arr[index]) : null);
  const m = macd as MacdLines | null | undefined;
  const hist = at(m?.hist);
  const three = (v: number | null) => (v === null ? '—' : v.toFixed(3));
  return (
    <div
      data-testid="chart-legend"
      style={{
        position: 'absolute', left: 0, top: 0, right: 80, height: LEGEND_HEIGHT, padding: '6px 10px', pointerEvents: 'none', zIndex: 2,
        background: 'linear-gradient(180deg, rgba(14,17,22,0.92), rgba(14,17,22,0))', fontSize: 11, lineHeight: '17px', color: colors.text3, ...mono,
      }}
    >
      <div>
        <span style={{ color: colors.text2 }}>{timeframe}</span>{' '}
        {hover !== null ? (
          <span style={{ color: colors.primarySoft }}>悬停</span>
        ) : (
          <span>{`最新 ${lastTs === null ? '--' : `${monthDay(lastTs, axis.offsetHours)} ${hourMinute(lastTs, axis.offsetHours)}`}`}</span>
        )}
      </div>
      <div data-testid="chart-legend-ohlc">
        <span style={{ color: arrowColor }}>{rising ? '▲' : '▼'}</span>
        {` O ${fmtPrice(bar?.open, decimals)} H ${fmtPrice(bar?.high, decimals)} L ${fmtPrice(bar?.low, decimals)} `}
        C <span style={{ color: arrowColor }}>{fmtPrice(bar?.close, decimals)}</span>
        {` 量 ${num(bar?.volume) === null ? '--' : Math.round(bar!.volume!)}`}
      </div>
      {(maValues.length > 0 || refValues.length > 0) && (
        <div>
          {maValues.map((x, i) => (
            <span key={`ma${i}`} style={{ color: x.color, marginRight: 8 }}>
              <EngineText>{x.label ?? ''}</EngineText> {x.value!.toFixed(decimals)}
            </span>
          ))}
          {refValues.map((x, i) => (
            <span key={`ref${i}`} style={{ marginRight: 8, fontWeight: 700 }}>
              <EngineText>{x.label ?? ''}</EngineText> {x.value!.toFixed(decimals)}
            </span>
          ))}
          {vmaValues.map((x, i) => (
            <span key={`vma${i}`} style={{ marginRight: 8, fontSize: 9.5, opacity: 0.85 }}>
              <EngineText>{x.label ?? ''}</EngineText> {Math.round(x.value!)}
            </span>
          ))}
        </div>
      )}
      {hasMacd(m) && (
        <div data-testid="chart-legend-macd">
          <EngineText>{typeof m?.label === 'string' ? m.label : ''}</EngineText>
          {` DIF ${three(at(m?.dif))} DEA ${three(at(m?.dea))} `}
          柱 <span style={{ color: hist !== null && hist >= 0 ? colors.up : hist !== null ? colors.down : undefined }}>{three(hist)}</span>
        </div>
      )}
    </div>
  );
}

function EmptyChart({ note, symbolRecord, symbol, timeframe }: PriceChartProps) {
  const code = typeof symbolRecord?.code === 'string' && symbolRecord.code ? symbolRecord.code : symbol;
  const hint = typeof note === 'string' && note ? note : `本地库里没有 ${iso(code)} 的 ${iso(timeframe)} 数据。换一个周期，或用 scripts/backfill 回补历史。`;
  return (
    <div
      data-testid="chart-empty"
      style={{ position: 'absolute', inset: 0, zIndex: 2, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: 6, padding: 24, textAlign: 'center', background: chartColors.background }}
    >
      <div style={{ color: colors.text2, fontSize: 14 }}>这个标的在当前周期没有 K 线</div>
      <div style={{ color: colors.text4, fontSize: 12, maxWidth: 460 }}>
        <MixedText>{hint}</MixedText>
      </div>
    </div>
  );
}

function Footer({ bars, axis, range, total, markers, fills, trades, dropped }: PriceChartProps & { bars: Bar[]; axis: AxisMap; range: { from: number; to: number } | null }) {
  const text = useMemo(() => {
    const matched = matchMarks(closeTimeSet(bars), markers, fills);
    const inView = range === null
      ? null
      : matched.markers.filter((m) => {
        const i = axis.indexOf(m.bucket_ts as number);
        return i >= range.from - 1 && i <= range.to + 1;
      }).length;
    return footerText({
      total,
      bars: bars.length,
      markers: Array.isArray(markers) ? markers : [],
      matchedMarkers: matched.markers.length,
      inView,
      matchedFills: matched.fills.length,
      trades: Array.isArray(trades) ? trades : [],
      dropped: Array.isArray(dropped) ? dropped.length : 0,
    });
  }, [bars, axis, range, total, markers, fills, trades, dropped]);
  return (
    <div data-testid="chart-footer" style={{ fontSize: 10.5, color: colors.text4, padding: '6px 4px 0', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }} title={text}>
      {text}
    </div>
  );
}

function LinePopover({ state, height, onClose, onDelete, onRatio }: {
  state: { line: PositionLine; y: number };
  height: number;
  onClose: () => void;
  onDelete?: (id: string, kind: LineKind) => void;
  onRatio?: (id: string, ratio: number) => void;
}) {
  const { line, y } = state;
  const BAR_H = 32;
  const top = Math.max(6, Math.min(Math.max(6, height - 48), y < 70 ? y + 14 : y - 16 - BAR_H));
  const price = num(line.price);
  const current = num(line.ratio) ?? 1;
  const pick = (fn: () => void) => () => {
    onClose();
    fn();
  };
  const btn = (on: boolean): CSSProperties => ({
    height: 24, padding: '0 9px', borderRadius: 6, fontSize: 12, cursor: 'pointer', border: `1px solid ${on ? colors.ok : colors.lineStrong}`,
    background: on ? 'rgba(38,217,164,0.16)' : 'transparent', color: on ? colors.ok : colors.text2,
  });
  return (
    <div
      data-testid="line-popover"
      role="dialog"
      aria-label={line.kind === 'stop' ? '止损' : '止盈'}
      style={{
        position: 'absolute', left: 'calc(50% - 172px)', top, height: BAR_H, display: 'flex', alignItems: 'center', gap: 6, padding: '0 8px',
        background: colors.surface, border: `1px solid ${colors.lineStrong}`, borderRadius: 9, boxShadow: '0 6px 20px rgba(0,0,0,0.45)', zIndex: 3,
      }}
    >
      <span style={{ color: line.kind === 'stop' ? colors.up : colors.ok, fontSize: 12, fontWeight: 600 }}>{line.kind === 'stop' ? '止损' : '止盈'}</span>
      <span style={{ color: colors.text1, fontSize: 12, ...mono, marginRight: 4 }}>{price === null ? '--' : price.toFixed(0)}</span>
      {line.kind === 'target' &&
        RATIOS.map((r) => (
          <button
            key={r.label}
            type="button"
            style={btn(Math.abs(r.ratio - current) <= 0.005)}
            title={`这条线触发时平掉 ${r.ratio === 1 ? '全部' : r.label} 仓位`}
            disabled={!onRatio}
            onClick={pick(() => onRatio?.(line.id, r.ratio))}
          >
            {r.label}
          </button>
        ))}
      <button type="button" style={btn(false)} title="删掉这条线（不影响其它线）" disabled={!onDelete} onClick={pick(() => onDelete?.(line.id, line.kind))}>
        删线
      </button>
      <button type="button" style={{ ...btn(false), border: 'none' }} title="收起" aria-label="收起" onClick={onClose}>
        ×
      </button>
    </div>
  );
}
