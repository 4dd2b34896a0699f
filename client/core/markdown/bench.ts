/**
 * Benchmark of streaming an answer into the Markdown view under Node, with jsdom as the page:
 *
 *   npx tsx client/core/markdown/bench.ts [runs]
 *
 * Streams a 7,600-character answer with every block kind in 1,900 tokens, and a 1,000-character one,
 * into a mounted view and prints the total render work, the worst token step and the last-token
 * cost at the two lengths, every token rendered on its own and, last, at the engine's pace with a
 * frame's tokens rendered at once. For comparison it also times reading the whole text again on
 * every token, the cost this view avoids. jsdom does no layout; the in-web-view benchmark measures that too.
 */
import { register } from 'node:module';
import { performance } from 'node:perf_hooks';

// The view imports its style sheet; Node has nothing to do with it.
const cssLoader = `export async function load(url, context, next) {
  return url.endsWith('.css') ? { format: 'module', source: '', shortCircuit: true } : next(url, context);
}`;
register(`data:text/javascript,${encodeURIComponent(cssLoader)}`);

// jsdom ships without type declarations.
const { JSDOM } = (await import('jsdom' as string)) as { JSDOM: new (html: string, options?: object) => { window: Window & typeof globalThis } };
const dom = new JSDOM('<!doctype html><html><body><div id="host"></div></body></html>', { pretendToBeVisual: true });
const g = globalThis as Record<string, unknown>;
for (const key of ['window', 'document', 'navigator', 'HTMLElement', 'Node', 'Element', 'Text', 'MutationObserver', 'getComputedStyle']) {
  if (!(key in g) || key === 'window' || key === 'document') {
    try {
      g[key] = key === 'window' ? dom.window : (dom.window as unknown as Record<string, unknown>)[key];
    } catch {
      // read-only global under this Node (navigator): the Node one is enough for React
    }
  }
}
g.IS_REACT_ACT_ENVIRONMENT = false;

const { streamBench, formatStreamReport, rereadEveryToken, ENGINE_TOKEN_MS } = await import('./streamBench');

const runs = Number(process.argv[2] ?? 5);
if (process.env.NODE_ENV !== 'production') console.log('note: NODE_ENV is not "production": React runs its development build, several times slower');
const host = dom.window.document.getElementById('host') as unknown as HTMLElement;
// Two clocks: the wall clock, and this process's processor time, which other programs on a busy
// machine do not inflate (it counts the garbage collector's threads too).
const cpu = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};
console.log(formatStreamReport(streamBench(host, runs, { now: () => performance.now() }), 'Node + jsdom, no layout, wall clock'));
console.log(formatStreamReport(streamBench(host, runs, { now: cpu }), 'Node + jsdom, no layout, processor time'));
console.log(formatStreamReport(streamBench(host, runs, { now: cpu, tokenMs: ENGINE_TOKEN_MS }), `Node + jsdom, no layout, processor time, a token every ${ENGINE_TOKEN_MS} ms shown once a frame`));

// For comparison: reading the whole answer again on every token.
const t0 = performance.now();
rereadEveryToken();
console.log(`  reading the whole answer again on every token (parse only, no rendering): ${(performance.now() - t0).toFixed(0)} ms`);
