/**
 * Scenario "positions-mini": the pop-out position monitor.
 *
 * - redraw: twelve cards, each drawing the last 240 one-minute bars of its underlying with MA5,
 *   MA20 and three protective lines, handed a fresh bar table (as the monitor's 60 s bars read does)
 *   sixteen times; the median time from the hand-over to the end of render, commit, style and
 *   layout. The cards and their driver (client/pages/positions-mini/bench.ts) are built here into
 *   one script with their own React in production mode and run in the page.
 * - idle: processor time of the whole process tree over the idle window with the main window alone
 *   on Today, then with the monitor's window open beside it (shell only: the page opens it through
 *   the shell's bridge, as the desk does); the figure is the difference.
 */
import { driverBundle } from './bundle.ts';
import { scenario } from './scenarios.ts';
import { round } from './procs.ts';
import type { Bar, Meta, Position } from '../../client/core/records.ts';
import type { MiniBenchResult } from '../../client/pages/positions-mini/bench.ts';

const RUNS = 16;

const buildBundle = () => driverBundle('client/pages/positions-mini/bench.ts', 'QsMiniBench', 'positions-mini: the cards', { cssCodeSplit: false });

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

/** Twelve option positions on twelve underlyings, with a stop, an entry and a target around the last close. */
function positionsFor(uids: string[], bars: Record<string, Bar[]>): Position[] {
  return uids.map((uid, i) => {
    const last = bars[uid].at(-1)?.close ?? 100;
    return {
      instrument: 'option', code: `BENCH${i}C`, symbol: `BENCH${i}C`, underlying: uid, is_call: i % 2 === 0, qty: 6,
      avg_price: 50, last_price: 52, unrealized_pnl: 120 * (i % 3 - 1), unrealized_pct: 4 * (i % 3 - 1), expiry: '2099-01-01',
      entry_underlying: last * 0.998, mark_underlying: last, stop: last * (i % 2 ? 1.011 : 0.985), targets: [{ price: last * (i % 2 ? 0.97 : 1.05), ratio: 0.5, armed: i % 3 !== 0 }],
    };
  });
}

scenario({
  name: 'positions-mini',
  description: 'the pop-out monitor: 12 cards × 240 bars redrawn, and idle CPU with its window open beside the main one',
  figures: {
    miniRedraw: { label: 'monitor: 12 cards × 240 bars redrawn', unit: 'ms', decimals: 1, goal: { max: 25 } },
    miniRender: { label: '  render and commit', unit: 'ms', decimals: 1 },
    cpuMonitor: { label: 'idle CPU added by the monitor window', unit: '%', decimals: 2, goal: { max: 0.3 } },
    cpuMainAlone: { label: '  main window alone on Today', unit: '%', decimals: 2 },
    cpuWithMonitor: { label: '  with the monitor open', unit: '%', decimals: 2 },
  },
  async run(t) {
    const js = await buildBundle();
    const get = async <T>(path: string): Promise<T> => (await fetch(new URL(path, t.sim.url))).json() as Promise<T>;
    const meta = await get<Meta>('/api/meta');
    const uids = (meta.symbols ?? []).map((s) => s.uid).filter((u): u is string => typeof u === 'string').slice(0, 12);
    const bars: Record<string, Bar[]> = {};
    for (const uid of uids) bars[uid] = (await get<{ bars?: Bar[] }>(`/api/bars?symbol=${encodeURIComponent(uid)}&timeframe=1m&limit=240`)).bars ?? [];
    const short = uids.filter((u) => bars[u].length < 240);
    if (uids.length < 12 || short.length) t.note(`positions-mini: ${uids.length} symbols, fewer than 240 bars for ${short.join(', ') || 'none'}`);
    const r = await t.eval<MiniBenchResult>(
      `${js}
      return await QsMiniBench.runMiniBench(${JSON.stringify(positionsFor(uids, bars))}, ${JSON.stringify(bars)}, ${RUNS});`,
      300_000,
    );
    t.detail('positionsMini', r);
    if (r.drawnCandles !== 12 * 240) t.note(`positions-mini: ${r.drawnCandles} candles drawn, not ${12 * 240}`);

    let cpuMainAlone: number | null = null;
    let cpuWithMonitor: number | null = null;
    if (t.target === 'shell') {
      await t.navigate('/');
      await t.sleep(t.options.settleSeconds * 1000);
      const alone = await t.session.cpu(t.options.idleSeconds);
      await t.eval(
        `await window.__QINGSUN_BRIDGE__.invoke('webview.create', { label: 'positions-mini', url: 'index.html#/positions-mini',
           title: '持仓监控', width: 1040, height: 660, alwaysOnTop: true });
         return null;`,
      );
      // its first reads and drawing, then the quiet between its timers
      await t.sleep((t.options.settleSeconds + 5) * 1000);
      const both = await t.session.cpu(t.options.idleSeconds);
      await t.eval(`await window.__QINGSUN_BRIDGE__.invoke('window.close', { label: 'positions-mini' }); return null;`);
      t.detail('cpuMonitorByProcess', { alone: alone.byKind, both: both.byKind });
      cpuMainAlone = round(alone.percentOfCore, 3);
      cpuWithMonitor = round(both.percentOfCore, 3);
    }
    return {
      miniRedraw: round(median(r.redraw), 1),
      miniRender: round(median(r.render), 1),
      cpuMonitor: cpuMainAlone === null || cpuWithMonitor === null ? null : round(cpuWithMonitor - cpuMainAlone, 3),
      cpuMainAlone,
      cpuWithMonitor,
    };
  },
});
