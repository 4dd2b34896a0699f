/**
 * Latency of the simulator's heavier answers: `npx tsx tools/engine-sim/bench.ts`.
 * Prints the first (cold) and the median of ten warm requests per path.
 */
import { startSim } from './index.ts';

const PATHS = [
  '/api/health',
  '/api/meta',
  '/api/bars?symbol=SC+原油主连&timeframe=1m&limit=1500&vma=20',
  '/api/bars?symbol=SC+原油主连&timeframe=5m&limit=1500&ma=5,20,60&vma=20&ref_ma=1h:wma20,1d:wma20&macd=12,26,9',
  '/api/bars?symbol=SC+原油主连&timeframe=1d&limit=1500&ma=5,20,60&vma=20&macd=12,26,9',
  '/api/markers?symbol=SC+原油主连&timeframe=1m',
  '/api/intraday?symbol=SC+原油主连',
  '/api/vuruzavav/trade',
  '/api/trade?limit=1000',
  '/api/vuruzavav/news/digest',
  '/api/vuruzavav/macro',
  '/api/vuruzavav/sectors',
  '/api/vuruzavav/spreads',
  '/api/vuruzavav/term-spreads',
  '/api/vuruzavav/ashare/sectors?kind=industry',
];

const sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0 });
const time = async (p: string) => {
  const t0 = performance.now();
  const r = await fetch(sim.url + p);
  const body = await r.text();
  return { ms: performance.now() - t0, bytes: body.length, status: r.status };
};
console.log('path'.padEnd(70), 'cold ms', 'warm ms', 'bytes');
for (const p of PATHS) {
  const cold = await time(p);
  const warm: number[] = [];
  for (let i = 0; i < 10; i++) {
    await new Promise((r) => setTimeout(r, 110)); // past the one-second bar cache now and then
    warm.push((await time(p)).ms);
  }
  warm.sort((a, b) => a - b);
  console.log(p.slice(0, 70).padEnd(70), cold.ms.toFixed(0).padStart(7), warm[5].toFixed(1).padStart(7), String(cold.bytes).padStart(8), cold.status === 200 ? '' : cold.status);
}
await sim.close();
