/**
 * Benchmark driver of the nine-grid's charts (scripts/bench/nineGrid.ts builds it into one script
 * with React and the charting kit and runs it inside the page). Nine mini charts in a 3 × 3 box over
 * the page, as the grid lays them out, are handed two data sets in turn (each nine symbols' 240
 * bars with MA 5/20 and VMA 20): the render and hand-over to the kit of all nine (synchronous),
 * plus the kit's drawing of all nine in the next frame. Then each set again as fresh copies, as the
 * 30 s refresh does when the engine's data did not change.
 */
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { MiniChart } from './MiniChart';
import type { MiniChartProps } from './miniTypes';

export interface GridBenchResult {
  /** Per refresh with new data: render and hand-over of the nine (ms). */
  set: number[];
  /** Per refresh with new data: the kit's drawing of the nine in the next frame (ms). */
  draw: number[];
  /** Per unchanged refresh: render, hand-over and the next frame's drawing (ms). */
  unchanged: number[];
}

const frame = () => new Promise<number>((ok) => requestAnimationFrame((t) => ok(t)));

/** Asks for the next frame now; answers when that frame's callbacks began (call after the frame). */
function frameBegins(): () => number {
  let at = 0;
  requestAnimationFrame(() => {
    at = performance.now();
  });
  return () => at;
}

function grid(sets: MiniChartProps[]) {
  return createElement(
    'div',
    { style: { display: 'grid', gridTemplateColumns: 'repeat(3, minmax(0, 1fr))', gridTemplateRows: 'repeat(3, minmax(0, 1fr))', gap: 10, width: '100%', height: '100%' } },
    sets.map((p, i) => createElement('div', { key: i, style: { position: 'relative', minHeight: 0 } }, createElement(MiniChart, p))),
  );
}

/** Shows `a` and `b` (nine charts' data each) in turn, `runs` times each. */
export async function runGridBench(a: MiniChartProps[], b: MiniChartProps[], runs: number): Promise<GridBenchResult> {
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;left:0;top:0;width:1040px;height:700px;z-index:2147483647;background:#08090D';
  document.body.appendChild(host);
  const root = createRoot(host);
  const out: GridBenchResult = { set: [], draw: [], unchanged: [] };
  try {
    flushSync(() => root.render(grid(a.map((p) => ({ ...p, bars: [], points: [], ma: [], vma: [] })))));
    await frame();
    await frame();
    for (let i = 0; i < runs * 2; i++) {
      const sets = i % 2 === 0 ? b : a;
      // A callback asked for before the kit's runs first in that frame: the frame's work starts there
      // (the frame's own time stamp may lie before the wait for it).
      const begun = frameBegins();
      const t0 = performance.now();
      flushSync(() => root.render(grid(sets)));
      const t1 = performance.now();
      await frame();
      const t2 = performance.now();
      out.set.push(t1 - t0);
      out.draw.push(Math.max(0, t2 - Math.max(begun(), t1)));
      await frame();
      const copy = structuredClone(sets);
      const begunAgain = frameBegins();
      const r0 = performance.now();
      flushSync(() => root.render(grid(copy)));
      const r1 = performance.now();
      await frame();
      const r2 = performance.now();
      out.unchanged.push(r1 - r0 + Math.max(0, r2 - Math.max(begunAgain(), r1)));
      await frame();
    }
  } finally {
    root.unmount();
    host.remove();
  }
  return out;
}
