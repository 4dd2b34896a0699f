/**
 * Benchmark driver of the price chart (scripts/bench/priceChart.ts builds it into one script with
 * React and the charting kit and runs it inside the page). It shows the chart in a fixed box over
 * the page and times:
 * - setting a full data set (1,500 bars with averages, volume average, reference lines and MACD,
 *   300 markers with their fills and round trips): the render and hand-over to the kit, plus the
 *   kit's own drawing in the next frame;
 * - a refresh that hands the chart fresh copies of the same data, as the 15 s refresh does when the
 *   engine's data did not change: the hand-overs it cost (`pushes`, none expected) and its time.
 */
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { PriceChart } from './PriceChart';
import type { PriceChartProps } from './types';

export interface ChartBenchResult {
  /** Per full set: render and hand-over (ms). */
  set: number[];
  /** Per full set: the kit's drawing in the next frame (ms). */
  draw: number[];
  /** Per unchanged refresh: render time (ms). */
  refresh: number[];
  /** Hand-overs to the kit caused by all the unchanged refreshes together. */
  refreshPushes: number;
  /** Hand-overs of one full set. */
  setPushes: number;
  /** What the unchanged refreshes handed over, when anything. */
  refreshHandedOver: string[];
}

const frame = () => new Promise<number>((ok) => requestAnimationFrame((t) => ok(t)));

/** Shows `a` and `b` in turn, `runs` times each, each followed by an unchanged refresh. */
export async function runChartBench(a: PriceChartProps, b: PriceChartProps, runs: number): Promise<ChartBenchResult> {
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;left:0;top:0;width:1200px;height:680px;z-index:2147483647;background:#0E1116';
  document.body.appendChild(host);
  const root = createRoot(host);
  const out: ChartBenchResult = { set: [], draw: [], refresh: [], refreshPushes: 0, setPushes: 0, refreshHandedOver: [] };
  const pushes = () => Number(host.querySelector<HTMLElement>('[data-testid="price-chart-canvas"]')?.dataset.pushes ?? 0);
  try {
    // the chart itself, empty: created once, as the live tab keeps it across symbols
    flushSync(() => root.render(createElement(PriceChart, { ...a, bars: [], markers: [], fills: [], trades: [] })));
    await frame();
    await frame();
    for (let i = 0; i < runs * 2; i++) {
      const props = i % 2 === 0 ? a : b;
      const before = pushes();
      const t0 = performance.now();
      flushSync(() => root.render(createElement(PriceChart, props)));
      const t1 = performance.now();
      // the kit draws in the next frame; our callback runs after its own in that frame
      const start = await frame();
      const t2 = performance.now();
      out.set.push(t1 - t0);
      out.draw.push(Math.max(0, t2 - Math.max(start, t1)));
      out.setPushes = pushes() - before;
      await frame();
      const copy = structuredClone(props);
      const p0 = pushes();
      const r0 = performance.now();
      flushSync(() => root.render(createElement(PriceChart, { ...props, ...copy })));
      out.refresh.push(performance.now() - r0);
      const handed = pushes() - p0;
      out.refreshPushes += handed;
      if (handed) out.refreshHandedOver.push(host.querySelector<HTMLElement>('[data-testid="price-chart-canvas"]')?.dataset.handedOver ?? '');
      await frame();
    }
  } finally {
    root.unmount();
    host.remove();
  }
  return out;
}
