/**
 * The redraw of the pop-out monitor's cards, measured inside a page: twelve cards, each drawing 240
 * bars with both averages and three protective lines, in a 4 × 3 grid of 1040 × 600 px over the
 * page. A redraw hands every card a fresh bar table (as the 60 s bars read does): the time from the
 * hand-over to the end of the render and of the style and layout that follows it.
 */
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { Bar, Position } from '../../core/records';
import { chartSymbol, drawable, type DrawBar } from './cards';
import { PositionCard } from './PositionCard';

export interface MiniBenchResult {
  /** Milliseconds of each redraw: render, commit and painting the canvases, then style and layout. */
  redraw: number[];
  render: number[];
  /** Candles drawn by the cards at the end (a check that they drew: 12 × 240). */
  drawnCandles: number;
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));

export async function runMiniBench(positions: Position[], bars: Record<string, Bar[]>, runs: number): Promise<MiniBenchResult> {
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;left:0;top:0;width:1040px;height:600px;z-index:99999;display:grid;gap:8px;padding:8px;box-sizing:border-box;' +
    'grid-template-columns:repeat(4,minmax(0,1fr));grid-auto-rows:minmax(150px,1fr);background:#08090D';
  document.body.appendChild(box);
  const root = createRoot(box);
  const tables: Record<string, DrawBar[]>[] = [0, 1].map((k) =>
    Object.fromEntries(Object.entries(bars).map(([s, list]) => [s, drawable(list.map((b) => ({ ...b, close: (b.close ?? 0) + k * 0.5 })))])),
  );
  const noop = () => {};
  const draw = (table: Record<string, DrawBar[]>) =>
    root.render(
      positions.map((p, i) =>
        createElement(PositionCard, {
          key: i, pos: p, bars: table[chartSymbol(p) ?? ''] ?? null, tf: '1m', zoom: 240, vix: undefined, closing: false,
          nowMs: 0, onClose: () => Promise.resolve(null), onToggleVix: noop, onFocusSymbol: noop,
        }),
      ),
    );
  try {
    flushSync(() => draw(tables[1]));
    await nextFrame();
    await nextFrame();
    const redraw: number[] = [];
    const render: number[] = [];
    for (let i = 0; i < runs; i++) {
      // fresh arrays each time, as a read of the engine hands them over
      const table = Object.fromEntries(Object.entries(tables[i % 2]).map(([s, list]) => [s, list.slice()]));
      const t0 = performance.now();
      flushSync(() => draw(table));
      const t1 = performance.now();
      void box.getBoundingClientRect();
      void box.lastElementChild?.getBoundingClientRect();
      const t2 = performance.now();
      render.push(t1 - t0);
      redraw.push(t2 - t0);
      await nextFrame();
    }
    let drawnCandles = 0;
    box.querySelectorAll('[data-testid="mini-canvas"]').forEach((c) => (drawnCandles += Number(c.getAttribute('data-candles'))));
    return { redraw, render, drawnCandles };
  } finally {
    root.unmount();
    box.remove();
  }
}
