/**
 * Scenario "paper-fills": the paper account's trade list with 1,000 fills, in the shell's web view
 * and in Chromium alike.
 *
 * The trade list card and its driver (client/pages/trade/paper/fillsBench.ts) are built here into
 * one script with their own copy of React in production mode and run in the page (the running
 * interface) in a 1240 px wide box over it. The report is the simulated engine's paper scene with
 * 1,000 fills (texts with commas, quotes and formula-like beginnings among them), read as the desk
 * reads it; the list is shown after an empty one ten times.
 *
 * - shown: the render with the sort plus the style and layout it causes, median of the runs;
 * - paint: the next frame's paint, median;
 * - reload: the 15 s reload that brings the same fills again as fresh objects, median.
 */
import { driverBundle } from './bundle.ts';
import { scenario } from './scenarios.ts';
import { round } from './procs.ts';
import type { FillsBenchResult } from '../../client/pages/trade/paper/fillsBench.ts';

const RUNS = 10;

/** The driver, the card and React as one classic script defining `QsFillsBench`. */
const buildBundle = () => driverBundle('client/pages/trade/paper/fillsBench.ts', 'QsFillsBench', 'paper-fills: the trade list');

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

scenario({
  name: 'paper-fills',
  description: 'the paper account trade list shown with 1,000 fills, then reloaded with the same fills',
  figures: {
    fillsShown: { label: 'trade list: 1,000 fills shown (render + layout)', unit: 'ms', decimals: 1, goal: { max: 30 } },
    fillsRender: { label: '  render with the sort', unit: 'ms', decimals: 1 },
    fillsLayout: { label: '  style and layout', unit: 'ms', decimals: 1 },
    fillsPaint: { label: '  paint of the next frame', unit: 'ms', decimals: 1 },
    fillsReload: { label: 'trade list: reload with the same 1,000 fills', unit: 'ms', decimals: 1 },
  },
  async run(t) {
    const js = await buildBundle();
    t.sim.control.setPaper({ books: { option: { form: 'option', fills: 'hostile', fillCount: 1000 } } });
    try {
      const report = await (await fetch(new URL('/api/trade?instrument=option&book=option&limit=1000', t.sim.url))).json();
      const r = await t.eval<FillsBenchResult>(
        `${js}
        return await QsFillsBench.runFillsBench(${JSON.stringify(report)}, ${RUNS});`,
        300_000,
      );
      t.detail('paperFills', r);
      if (r.rows !== 1000) t.note(`paper-fills: the table showed ${r.rows} rows`);
      const shown = r.render.map((x, i) => x + r.layout[i]);
      return {
        fillsShown: round(median(shown), 1),
        fillsRender: round(median(r.render), 1),
        fillsLayout: round(median(r.layout), 1),
        fillsPaint: round(median(r.paint), 1),
        fillsReload: round(median(r.reload), 1),
      };
    } finally {
      t.sim.control.clearPaper();
    }
  },
});
