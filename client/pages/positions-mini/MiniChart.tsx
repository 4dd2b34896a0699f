/**
 * The compact chart of a card: candles, MA5/MA20, two grid rules and (in price mode) the protective
 * lines, painted on a canvas in the pixels of its box, with the lines' labels in the 38 px kept at
 * the right.
 */
import { memo, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { chart as chartTokens, colors, monoFamily } from '../../core/frame/tokens';
import { chartShapes, LABEL_ROOM, paintChart, type ChartLine } from './chart';
import type { DrawBar } from './cards';

export const MA5_COLOR = '#E6C07B';
export const MA20_COLOR = '#8B949E';

/** jsdom has no canvas drawing (and says so loudly): the shapes are computed, nothing is painted. */
const JSDOM = typeof navigator !== 'undefined' && /jsdom/i.test(navigator.userAgent);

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
  const canvas = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const el = canvas.current;
    const ctx = el && !JSDOM ? el.getContext('2d') : null;
    if (!el || !ctx) return;
    const dpr = window.devicePixelRatio || 1;
    const w = Math.round(width * dpr);
    const h = Math.round(size.height * dpr);
    if (el.width !== w) el.width = w;
    if (el.height !== h) el.height = h;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    paintChart(ctx, s, width, size.height, { up: colors.up, down: colors.down, grid: chartTokens.grid, ma5: MA5_COLOR, ma20: MA20_COLOR });
  }, [s, width, size.height]);
  return (
    <div
      ref={ref}
      data-testid="mini-chart"
      style={{ position: 'relative', flex: 1, minHeight: 40, borderRadius: 6, background: chartTokens.background, overflow: 'hidden' }}
    >
      <canvas
        ref={canvas}
        data-testid="mini-canvas"
        data-candles={s.candles.length}
        style={{ position: 'absolute', left: 0, top: 0, width, height: size.height, display: 'block' }}
        aria-hidden="true"
      />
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
