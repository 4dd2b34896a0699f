/**
 * Scenario "stream-answer": the assistant's answer streamed token by token into the Markdown view
 * inside the page, in the shell's web view and in Chromium alike.
 *
 * The page is the running interface (the Today page); the view and its benchmark driver
 * (client/core/markdown/streamBench.ts) are built here into one script with their own copy of
 * React in production mode and run in the page with the view's style sheet, in a 780 px column
 * shown over the page. A 7,600-character answer with every block kind, inline spans and hostile
 * text is streamed in 1,900 tokens, five times, and a 1,000-character answer with the same closing
 * paragraph in 250 tokens three times as often.
 *
 * The tokens come at the simulated engine's pace for its long answer (one every 7.5 ms, about two a
 * 60 Hz frame) and the view shows them as the AI page does: once a frame, with every token that
 * arrived in it. The frames are reckoned from that pace, not waited for. Each frame's step is
 * rendered, committed and laid out (the container's height is read after it); painting is not
 * included. The same answer with every token rendered and laid out on its own (an engine slower
 * than a token a frame, or the view without the page's frame batching) is measured beside it.
 *
 * Page clocks on a busy machine count the time the page waited for a core. Beside them the
 * processor time of the program's whole process tree while the long answer streams six more times
 * is reported per stream: it does not count waiting, but it counts every thread and process of the
 * program (the engine's compiler and collector threads, compositing, the job's own script), so it
 * reads higher than the render work itself and has no goal.
 */
import { fileURLToPath } from 'node:url';
import { CLOCK_TICKS, processTree, ticksOf } from './procs.ts';
import { scenario } from './scenarios.ts';

const REPO = fileURLToPath(new URL('../..', import.meta.url));
const RUNS = 5;

interface Bundle {
  js: string;
  css: string;
}

let bundle: Promise<Bundle> | null = null;

/** The driver and the view as one classic script defining `QsStreamBench`, and the view's CSS. */
function buildBundle(): Promise<Bundle> {
  bundle ??= (async () => {
    const { build } = await import('vite');
    const out = await build({
      configFile: false,
      logLevel: 'silent',
      mode: 'production',
      define: { 'process.env.NODE_ENV': JSON.stringify('production') },
      build: {
        write: false,
        minify: true,
        target: 'es2022',
        cssCodeSplit: false,
        lib: { entry: `${REPO}client/core/markdown/streamBench.ts`, formats: ['iife'], name: 'QsStreamBench' },
      },
    });
    const outputs = (Array.isArray(out) ? out : [out]).flatMap((o) => ('output' in o ? o.output : []));
    const js = outputs.find((o) => o.type === 'chunk');
    const css = outputs.find((o) => o.type === 'asset' && o.fileName.endsWith('.css'));
    if (!js || js.type !== 'chunk') throw new Error('stream-answer: the view did not build');
    return { js: js.code, css: css && css.type === 'asset' ? String(css.source) : '' };
  })();
  return bundle;
}

interface InPage {
  chars: number;
  tokens: number;
  frames: number;
  total: number;
  worst: number;
  worstEver: number;
  lastLong: number;
  lastShort: number;
  ratio: number;
  reread: number;
  perToken: { total: number; worstEver: number; ratio: number };
}

scenario({
  name: 'stream-answer',
  description: 'a 7,600-character answer streamed in 1,900 tokens into the Markdown view at the engine\'s pace, each frame rendered and laid out',
  figures: {
    streamTotal: { label: 'streamed answer: render work (page clock)', unit: 'ms', goal: { max: 300 } },
    streamFrames: { label: '  frames drawn', unit: 'count' },
    streamCpu: { label: '  processor time of the whole program, a stream', unit: 'ms' },
    streamWorst: { label: 'streamed answer: worst frame', unit: 'ms', decimals: 1, goal: { max: 16 } },
    streamLast: { label: '  last tokens at 7.6 K characters, a token', unit: 'ms', decimals: 3 },
    streamRatio: { label: '  last tokens 7.6 K / 1 K characters', unit: 'count', decimals: 2, goal: { max: 1.5 } },
    streamPerToken: { label: '  every token on its own instead', unit: 'ms' },
    streamPerTokenWorst: { label: '    its worst token step', unit: 'ms', decimals: 1 },
    streamPerTokenRatio: { label: '    its last token 7.6 K / 1 K', unit: 'count', decimals: 2 },
    streamReread: { label: '  re-reading the whole answer per token instead', unit: 'ms' },
  },
  async run(t) {
    const { js, css } = await buildBundle();
    /** A job that defines the driver, shows a column over the page with the view's styles, and runs `call`. */
    const job = (call: string) =>
      `${js}
      const style = document.createElement('style');
      style.textContent = ${JSON.stringify(css)};
      document.head.appendChild(style);
      const host = document.createElement('div');
      host.style.cssText = 'position:fixed;inset:0 auto 0 0;width:828px;padding:20px 24px;overflow:auto;z-index:2147483647;background:var(--canvas)';
      document.body.appendChild(host);
      try {
        ${call}
      } finally {
        host.remove();
        style.remove();
      }`;
    await t.navigate('/');
    const r = await t.eval<InPage>(
      job(`const r = QsStreamBench.streamBench(host, ${RUNS}, { layout: true, tokenMs: QsStreamBench.ENGINE_TOKEN_MS });
        const p = QsStreamBench.streamBench(host, ${RUNS}, { layout: true });
        const t0 = performance.now();
        QsStreamBench.rereadEveryToken();
        return { ...r, reread: performance.now() - t0, perToken: { total: p.total, worstEver: p.worstEver, ratio: p.ratio } };`),
      600_000,
    );
    t.detail('streamAnswer', r);
    if (r.tokens !== 1900) t.note(`${t.target}: the streamed answer had ${r.tokens} tokens`);

    // Processor time of the whole tree while the long answer streams RUNS + 1 more times (one uncounted warm-up inside).
    const ticks = () => processTree(t.session.pid).reduce((sum, p) => sum + (ticksOf(p.pid) ?? 0), 0);
    const before = ticks();
    await t.eval(job(`return QsStreamBench.streamLong(host, ${RUNS}, { layout: true, tokenMs: QsStreamBench.ENGINE_TOKEN_MS });`), 600_000);
    const cpuMs = ((ticks() - before) / CLOCK_TICKS) * 1000;

    return {
      streamTotal: Math.round(r.total),
      streamFrames: r.frames,
      streamCpu: Math.round(cpuMs / (RUNS + 1)),
      streamWorst: Math.round(r.worstEver * 10) / 10,
      streamLast: Math.round(r.lastLong * 1000) / 1000,
      streamRatio: Math.round(r.ratio * 100) / 100,
      streamPerToken: Math.round(r.perToken.total),
      streamPerTokenWorst: Math.round(r.perToken.worstEver * 10) / 10,
      streamPerTokenRatio: Math.round(r.perToken.ratio * 100) / 100,
      streamReread: Math.round(r.reread),
    };
  },
});
