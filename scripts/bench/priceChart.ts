/**
 * Scenario "price-chart": the trading desk's price chart set with a full data set inside the page,
 * in the shell's web view and in Chromium alike.
 *
 * The chart and its driver (client/pages/trade/chart/chartBench.ts) are built here into one script
 * with their own copy of React in production mode and the charting kit, and run in the page (the
 * running interface) in a 1200 × 680 box over it. Two symbols' data sets are read from the
 * simulated engine (1,500 five-minute bars with MA 5/20/60, VMA 20, the 1h and 1d reference WMA 20
 * and MACD 12/26/9) and each gets 300 markers (a third of them grouped with members and boxes) and
 * 100 round trips; the chart is shown with one and the other in turn, eight times each.
 *
 * - set: the render and the hand-over to the kit (synchronous), plus the kit's drawing in the next
 *   frame (from the frame's start to the end of the kit's work), median of the 16 sets;
 * - unchanged refresh: the chart handed fresh copies of the same data, as the live watch tab does
 *   every 15 s when the engine's data did not change: the hand-overs to the kit it cost over all 16
 *   (none is the goal: nothing is redrawn) and the median time of one.
 */
import { driverBundle } from './bundle.ts';
import { scenario } from './scenarios.ts';
import { round } from './procs.ts';
import type { BarsAnswer, FillMarker, Meta, SignalMarker, TradeMark } from '../../client/core/records.ts';
import type { PriceChartProps } from '../../client/pages/trade/chart/types.ts';
import type { ChartBenchResult } from '../../client/pages/trade/chart/chartBench.ts';

const RUNS = 8;
const SYMBOLS = ['CN.INE.sc888', 'CN.SHFE.au888'];

/** The driver, the chart, React and the kit as one classic script defining `QsChartBench`. */
const buildBundle = () => driverBundle('client/pages/trade/chart/chartBench.ts', 'QsChartBench', 'price-chart: the chart');

/** 300 markers on the bars (every fifth bar from the end), a third grouped, and 100 round trips. */
function marks(bars: NonNullable<BarsAnswer['bars']>) {
  const markers: SignalMarker[] = [];
  const fills: FillMarker[] = [];
  const trades: TradeMark[] = [];
  for (let k = 0; k < 300; k++) {
    const i = bars.length - 8 - k * 4;
    const b = bars[i];
    if (!b || b.close_ts == null) break;
    const count = k % 3 === 0 ? 2 + (k % 4) : 1;
    const key = `bench:${b.close_ts}`;
    const members = Array.from({ length: count }, (_, j) => ({ dedup_key: `${key}:${j}`, trigger_price: b.close ?? null }));
    markers.push({
      bucket_ts: b.close_ts, trigger_price: b.close, direction: k % 2 ? 'long' : 'short', count, dedup_key: key, members,
      box: count > 1 ? { high: b.high, low: b.low, from_ts: bars[i - 3]?.open_ts, to_ts: b.close_ts } : null,
    });
    if (k % 3 === 1) {
      const x = bars[i + 3];
      fills.push({ kind: 'entry', bucket_ts: b.close_ts, price: b.close, signal_key: key });
      fills.push({ kind: k % 2 ? 'target' : 'stop', bucket_ts: x.close_ts, price: x.close, signal_key: key });
      trades.push({ signal_key: key, entry: { bucket_ts: b.close_ts, price: b.close }, exit: { bucket_ts: x.close_ts, price: x.close }, pnl_pct: 0.42, open: false });
    }
  }
  return { markers: markers.reverse(), fills, trades };
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

scenario({
  name: 'price-chart',
  description: '1,500 bars with every indicator and 300 markers set on the price chart, then refreshed with unchanged data',
  figures: {
    chartSet: { label: 'price chart: 1,500 bars + 300 markers set', unit: 'ms', decimals: 1, goal: { max: 40 } },
    chartHandOver: { label: '  render and hand-over to the kit', unit: 'ms', decimals: 1 },
    chartDraw: { label: '  the kit drawing the next frame', unit: 'ms', decimals: 1 },
    chartRefresh: { label: 'price chart: unchanged refresh', unit: 'ms', decimals: 2 },
    chartRefreshPushes: { label: '  hand-overs to the kit, 16 unchanged refreshes', unit: 'count', goal: { max: 0 } },
  },
  async run(t) {
    const js = await buildBundle();
    const get = async <T>(path: string): Promise<T> => (await fetch(new URL(path, t.sim.url))).json() as Promise<T>;
    const meta = await get<Meta>('/api/meta');
    const sets: PriceChartProps[] = [];
    for (const symbol of SYMBOLS) {
      const a = await get<BarsAnswer>(`/api/bars?symbol=${encodeURIComponent(symbol)}&timeframe=5m&limit=1500&ma=5,20,60&vma=20&ref_ma=1h:wma20,1d:wma20&macd=12,26,9`);
      const bars = a.bars ?? [];
      if (bars.length !== 1500) t.note(`${symbol}: the engine answered ${bars.length} bars`);
      sets.push({
        symbol, timeframe: '5m', bars, total: a.total, ma: a.ma, vma: a.vma, refMa: a.ref_ma, macd: a.macd,
        symbolRecord: meta.symbols?.find((s) => s.uid === symbol) ?? null, ...marks(bars), dropped: [],
      });
    }
    const r = await t.eval<ChartBenchResult>(
      `${js}
      return await QsChartBench.runChartBench(${JSON.stringify(sets[0])}, ${JSON.stringify(sets[1])}, ${RUNS});`,
      300_000,
    );
    t.detail('priceChart', r);
    const total = r.set.map((s, i) => s + r.draw[i]);
    return {
      chartSet: round(median(total), 1),
      chartHandOver: round(median(r.set), 1),
      chartDraw: round(median(r.draw), 1),
      chartRefresh: round(median(r.refresh), 2),
      chartRefreshPushes: r.refreshPushes,
    };
  },
});
