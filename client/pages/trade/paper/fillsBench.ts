/**
 * Benchmark driver of the trade list (scripts/bench/paperFills.ts builds it into one script with
 * React and runs it inside the page). It shows the trade list card in a fixed box over the page and
 * times:
 * - showing a report of 1,000 fills after an empty one: the render (with the sort) plus the style
 *   and layout it causes (forced at once), and the paint of the next frame apart;
 * - the 15 s reload that brings the same fills again as fresh objects: its render time.
 */
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { PaperReport } from '../../../core/records';
import { INITIAL_PAPER_FILTER } from '../model';
import { TradeListCard } from './TradeList';

export interface FillsBenchResult {
  /** Per run: the render of the full list (ms). */
  render: number[];
  /** Per run: the style and layout it caused, forced at once (ms). */
  layout: number[];
  /** Per run: the next frame's paint (ms). */
  paint: number[];
  /** Per run: the reload with the same fills as fresh objects (ms). */
  reload: number[];
  /** Rows in the table after the first run. */
  rows: number;
}

const nextFrame = () => new Promise<number>((ok) => requestAnimationFrame((t) => ok(t)));
/** The time from the next frame's callbacks to the first task after it: that frame's paint and compositing. */
const paintOfNextFrame = () =>
  new Promise<number>((ok) =>
    requestAnimationFrame(() => {
      const a = performance.now();
      setTimeout(() => ok(performance.now() - a), 0);
    }),
  );

export async function runFillsBench(report: PaperReport, runs: number): Promise<FillsBenchResult> {
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;left:0;top:0;width:1240px;z-index:2147483647;background:#08090D';
  document.body.appendChild(host);
  const root = createRoot(host);
  const out: FillsBenchResult = { render: [], layout: [], paint: [], reload: [], rows: 0 };
  const card = (r: PaperReport | null) =>
    createElement(TradeListCard, { report: r, rawFills: r?.fills ?? [], loading: false, filter: INITIAL_PAPER_FILTER, onFilter: () => {} });
  try {
    for (let i = 0; i < runs; i++) {
      flushSync(() => root.render(card({ ...report, fills: [] })));
      await nextFrame();
      await nextFrame();
      const t0 = performance.now();
      flushSync(() => root.render(card(report)));
      const t1 = performance.now();
      void host.offsetHeight;
      void host.querySelector('[data-testid="fills-box"]')?.getBoundingClientRect();
      const t2 = performance.now();
      out.render.push(t1 - t0);
      out.layout.push(t2 - t1);
      out.paint.push(await paintOfNextFrame());
      if (i === 0) out.rows = host.querySelectorAll('[data-testid="fill-row"]').length;
      const copy = structuredClone(report);
      const r0 = performance.now();
      flushSync(() => root.render(card(copy)));
      out.reload.push(performance.now() - r0);
      await nextFrame();
    }
  } finally {
    root.unmount();
    host.remove();
  }
  return out;
}
