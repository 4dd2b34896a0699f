/**
 * Scenario "nine-grid": the live watch tab's nine-grid with nine mini charts (the simulated
 * engine's alert group scene "overflow": nine pinned futures).
 *
 * - refresh of nine cells: the grid's charts (client/pages/trade/grid/MiniChart.tsx) and their
 *   driver gridBench.ts, built here into one script with their own copy of React in production mode
 *   and the charting kit, run in the page in a 3 × 3 box over it: nine symbols' 240 five-minute bars
 *   and nine symbols' 240 fifteen-minute bars (MA 5/20, VMA 20, read from the engine) set in turn,
 *   twenty times: the render and hand-over of all nine plus the kit's drawing of all nine in the next
 *   frame; the 95th percentile. Beside it an unchanged refresh (fresh copies of the same data, as the
 *   30 s read brings when nothing moved).
 * - in the desk: the grid's own timeframe switched between 5m and 15m twenty times (every cell reads
 *   and draws new data): the time the page's thread was not free from the click until the nine cells
 *   hold the new data and two frames are drawn, found by a probe that posts itself a message again
 *   and again and adds up the gaps above 1 ms between its turns, less the probe's gaps over a quiet
 *   window as long; it counts everything the page does meanwhile (and, on a loaded machine, the time
 *   the thread waits for a processor), so it reads high; median and 95th percentile.
 * - PSS per chart: the tree's PSS with the grid on a market without entries (no chart) and on the
 *   nine charts, each after the settle time; the difference divided by nine.
 * - idle requests: every request the page completes over the idle window with the grid shown (the
 *   grid's own, `watchlist` and `bars`, and the desk's), per 30 s. The engine fires a signal every
 *   8 s, and each live event reads the group again (and pokes a cell of its symbol, when there is
 *   one): the grid's count without them is its own less one read per live event.
 */
import { driverBundle } from './bundle.ts';
import { scenario } from './scenarios.ts';
import { round } from './procs.ts';
import type { BarsAnswer } from '../../client/core/records.ts';
import type { MiniChartProps } from '../../client/pages/trade/grid/miniTypes.ts';
import type { GridBenchResult } from '../../client/pages/trade/grid/gridBench.ts';

const SYMBOLS = ['CN.SHFE.au888', 'CN.INE.sc888', 'CN.SHFE.ag888', 'CN.SHFE.cu888', 'CN.SHFE.rb888', 'CN.DCE.i888', 'CN.DCE.m888', 'CN.DCE.p888', 'CN.CZCE.TA888'];

/** The driver, the mini chart, React and the kit as one classic script defining `QsGridBench`. */
const buildBundle = () => driverBundle('client/pages/trade/grid/gridBench.ts', 'QsGridBench', 'nine-grid: the mini chart');

const REFRESHES = 20;

/** Page helpers of this scenario: the probe, the grid's buttons, waiting for the nine cells. */
const HELPERS = String.raw`
B.grid = B.grid || {};
B.grid.cells = () => [...document.querySelectorAll('[data-testid=grid-cell]')];
B.grid.button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text || b.getAttribute('title') === text);
B.grid.until = async (ok, ms = 30000) => {
  const end = performance.now() + ms;
  while (performance.now() < end) { if (ok()) return true; await B.sleep(20); }
  return false;
};
B.grid.drawn = (tf) => {
  const cells = B.grid.cells();
  return cells.length === 9 && cells.every((c) => c.getAttribute('data-loaded') === tf && c.querySelector('canvas'));
};
/** Runs fn while a probe counts the time the thread was busy; answers {busy, wall}. */
B.grid.probe = async (fn) => {
  let busy = 0;
  let last = performance.now();
  let on = true;
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 1) busy += now - last;
    last = now;
    if (on) ch.port2.postMessage(null);
  };
  ch.port2.postMessage(null);
  const t0 = performance.now();
  await fn();
  await B.afterNextPaint();
  await B.afterNextPaint();
  on = false;
  const wall = performance.now() - t0;
  ch.port1.close();
  return { busy, wall };
};
`;

const p95 = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)] : NaN;
};

scenario({
  name: 'nine-grid',
  description: 'the nine-grid with nine mini charts: a refresh of all nine cells, memory per chart, requests while idle',
  figures: {
    gridRefresh: { label: 'nine-grid: refresh of nine cells, p95', unit: 'ms', decimals: 1, goal: { max: 50 } },
    gridRefreshSet: { label: '  render and hand-over, median', unit: 'ms', decimals: 1 },
    gridRefreshDraw: { label: '  the kit drawing the nine, median', unit: 'ms', decimals: 1 },
    gridUnchanged: { label: '  unchanged refresh, median', unit: 'ms', decimals: 2 },
    gridDesk: { label: '  in the desk, timeframe switched: thread busy p95', unit: 'ms', decimals: 1 },
    gridDeskMedian: { label: '  in the desk: thread busy median', unit: 'ms', decimals: 1 },
    gridDeskWall: { label: '  in the desk: wall time median (network included)', unit: 'ms' },
    gridPssPerChart: { label: 'nine-grid: PSS per extra chart', unit: 'MB', decimals: 1, goal: { max: 10 } },
    gridRequests: { label: 'nine-grid idle: the grid’s requests per 30 s, live events aside', unit: 'count', decimals: 1, goal: { max: 10 } },
    gridOwnRequests: { label: '  the grid’s (watchlist, bars), live events included', unit: 'count', decimals: 1 },
    gridLiveEvents: { label: '  live events per 30 s', unit: 'count', decimals: 1 },
    gridPageRequests: { label: '  the whole page’s', unit: 'count', decimals: 1 },
  },
  async run(t) {
    // The charts alone, in a box over the page.
    const js = await buildBundle();
    const get = async <T>(path: string): Promise<T> => (await fetch(new URL(path, t.sim.url))).json() as Promise<T>;
    const sets: MiniChartProps[][] = [];
    for (const tf of ['5m', '15m']) {
      const one: MiniChartProps[] = [];
      for (const symbol of SYMBOLS) {
        const a = await get<BarsAnswer>(`/api/bars?symbol=${encodeURIComponent(symbol)}&timeframe=${tf}&limit=240&ma=5,20&vma=20`);
        if ((a.bars ?? []).length !== 240) t.note(`${symbol} ${tf}: the engine answered ${(a.bars ?? []).length} bars`);
        one.push({ symbol, share: false, bars: a.bars ?? [], points: [], ma: a.ma ?? [], vma: a.vma ?? [], refMa: [], marks: null });
      }
      sets.push(one);
    }
    const drv = await t.eval<GridBenchResult>(
      `${js}
      return await QsGridBench.runGridBench(${JSON.stringify(sets[0])}, ${JSON.stringify(sets[1])}, ${REFRESHES / 2});`,
      300_000,
    );
    t.detail('gridDriver', drv);
    const total = drv.set.map((x, i) => x + drv.draw[i]);
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

    t.sim.control.setWatch({ group: 'overflow' });
    try {
      await t.navigate('/trade');
      await t.eval(`${HELPERS} return null;`);
      const opened = await t.eval<boolean>(`
        B.grid.button('▦ 九宫格').click();
        return await B.grid.until(() => B.grid.drawn('5m'), 60000);`, 90_000);
      if (!opened) t.note(`${t.target}: the nine cells were not drawn within 60 s`);
      await t.sleep(2000);

      // Refreshes: the timeframe back and forth; a quiet window of the same length for the probe's baseline.
      const runs = await t.eval<{ busy: number; wall: number; quiet: number }[]>(`
        const out = [];
        for (let i = 0; i < ${REFRESHES}; i++) {
          const tf = i % 2 === 0 ? '15m' : '5m';
          const r = await B.grid.probe(async () => {
            [...document.querySelectorAll('[role=radio]')].find((b) => b.textContent.trim() === tf).click();
            await B.grid.until(() => B.grid.drawn(tf));
          });
          const q = await B.grid.probe(() => B.sleep(r.wall));
          out.push({ busy: r.busy, wall: r.wall, quiet: q.busy * (r.wall / Math.max(1, q.wall)) });
          await B.sleep(300);
        }
        return out;`, 300_000);
      t.detail('gridRefreshes', runs);
      const work = runs.map((r) => Math.max(0, r.busy - r.quiet));

      // Memory: no chart (the empty CRYPTO market), then the nine charts.
      const settle = t.options.settleSeconds * 1000;
      await t.eval(`document.querySelector('[data-testid=grid-market-CRYPTO]').click(); return await B.grid.until(() => B.grid.cells().length === 0);`);
      await t.sleep(settle);
      const none = t.memoryMB('gridNoChart');
      await t.eval(`document.querySelector('[data-testid=grid-market-CN]').click(); return await B.grid.until(() => B.grid.drawn('5m'), 60000);`, 90_000);
      await t.sleep(settle);
      const nine = t.memoryMB('gridNineCharts');

      // Idle: every request the page completes over the window, and the grid's own.
      const seconds = Math.max(30, t.options.idleSeconds);
      const signals0 = t.sim.control.state().signals;
      const idle = await t.eval<{ all: number; grid: number }>(`
        let own = 0;
        const obs = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) if (/\\/api\\/(watchlist|bars|intraday)/.test(e.name)) own++;
        });
        obs.observe({ type: 'resource' });
        const n0 = B.requests;
        await B.sleep(${seconds * 1000});
        obs.disconnect();
        return { all: B.requests - n0, grid: own };`, (seconds + 60) * 1000);
      const events = t.sim.control.state().signals - signals0;
      t.detail('gridIdle', { seconds, events, ...idle });
      return {
        gridRefresh: round(p95(total), 1),
        gridRefreshSet: round(median(drv.set), 1),
        gridRefreshDraw: round(median(drv.draw), 1),
        gridUnchanged: round(median(drv.unchanged), 2),
        gridDesk: round(p95(work), 1),
        gridDeskMedian: round(median(work), 1),
        gridDeskWall: Math.round(median(runs.map((r) => r.wall))),
        gridPssPerChart: round((nine.pss - none.pss) / 9, 1),
        gridRequests: round(((idle.grid - events) * 30) / seconds, 1),
        gridOwnRequests: round((idle.grid * 30) / seconds, 1),
        gridLiveEvents: round((events * 30) / seconds, 1),
        gridPageRequests: round((idle.all * 30) / seconds, 1),
      };
    } finally {
      t.sim.control.clearWatch();
    }
  },
});
