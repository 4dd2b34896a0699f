/**
 * The compact chart of a card: candles, MA5/MA20, two grid rules and (in price mode) the protective
 * lines with their labels in the 38 px kept at the right, drawn as SVG in the pixels of its box.
 */
import { memo, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { chart as chartTokens, colors, monoFamily } from '../../core/frame/tokens';
import { chartShapes, LABEL_ROOM, type ChartLine } from './chart';
import type { DrawBar } from './cards';

export const MA5_COLOR = '#E6C07B';
export const MA20_COLOR = '#8B949E';

/** The size used until the box has been measured (and where it cannot be: tests without layout). */
const UNMEASURED = { width: 260, height: 110 };

function useBoxSize(): [React.RefObject<HTMLDivElement | null>, { width: number; height: number }] {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState(UNMEASURED);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const measure = () => {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) {
        const next = { width: Math.round(r.width), height: Math.round(r.height) };
        setSize((old) => (old.width === next.width && old.height === next.height ? old : next));
      }
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return [ref, size];
}

export interface MiniChartProps {
  bars: readonly DrawBar[];
  zoom: number;
  /** Protective lines (none in volatility mode). */
  lines: readonly ChartLine[];
  children?: React.ReactNode;
}

export const MiniChart = memo(function MiniChart({ bars, zoom, lines, children }: MiniChartProps) {
  const [ref, size] = useBoxSize();
  const width = Math.max(1, size.width - LABEL_ROOM);
  const s = useMemo(() => chartShapes(bars, zoom, width, size.height, lines), [bars, zoom, width, size.height, lines]);
  return (
    <div
      ref={ref}
      data-testid="mini-chart"
      style={{ position: 'relative', flex: 1, minHeight: 40, borderRadius: 6, background: chartTokens.background, overflow: 'hidden' }}
    >
      <svg width={size.width} height={size.height} style={{ position: 'absolute', inset: 0, display: 'block' }} aria-hidden="true">
        {s.grid.map((y, i) => (
          <line key={i} x1={0} x2={width} y1={y} y2={y} stroke={chartTokens.grid} strokeWidth={1} />
        ))}
        <path d={s.upWicks} stroke={colors.up} strokeWidth={1} strokeOpacity={0.8} fill="none" />
        <path d={s.downWicks} stroke={colors.down} strokeWidth={1} strokeOpacity={0.8} fill="none" />
        <path data-testid="up-bodies" d={s.upBodies} fill={colors.up} fillOpacity={0.92} />
        <path data-testid="down-bodies" d={s.downBodies} fill={colors.down} fillOpacity={0.92} />
        {s.ma20 && <path d={s.ma20} stroke={MA20_COLOR} strokeWidth={1.2} strokeOpacity={0.85} fill="none" />}
        {s.ma5 && <path d={s.ma5} stroke={MA5_COLOR} strokeWidth={1.2} strokeOpacity={0.95} fill="none" />}
        {s.lines.map((l) =>
          l.place === 'in' ? (
            <line key={l.key} x1={0} x2={width} y1={l.y} y2={l.y} stroke={l.color} strokeWidth={1} strokeDasharray={l.dash ?? undefined} />
          ) : (
            <rect key={l.key} x={0} width={width} y={l.place === 'above' ? 0 : size.height - 3} height={3} fill={l.color} fillOpacity={0.75} />
          ),
        )}
      </svg>
      {s.lines.map((l) => (
        <span
          key={l.key}
          data-testid={`line-label-${l.key}`}
          data-place={l.place}
          className="mono"
          style={{
            position: 'absolute',
            right: 2,
            ...(l.place === 'below' ? { bottom: 4 } : l.place === 'above' ? { top: 4 } : { top: Math.max(0, Math.min(size.height - 11, l.y - 5.5)) }),
            fontSize: 8.5,
            lineHeight: '11px',
            color: l.color,
            fontFamily: monoFamily,
            pointerEvents: 'none',
            whiteSpace: 'nowrap',
          }}
        >
          {l.label}
        </span>
      ))}
      {children}
    </div>
  );
});
