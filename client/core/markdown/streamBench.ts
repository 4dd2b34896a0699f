/**
 * Streaming cost of the Markdown view, measured where it runs: an answer is fed token by token to
 * a mounted view and every step (reading the tail, rendering, committing to the page, and, when
 * asked, the layout that follows) is timed. A step is one token, or, with the engine's pace given,
 * one frame with every token that arrived by then, as the AI page shows a streamed answer. Runs in a browser page (the in-web-view benchmark) and
 * under Node with a DOM (client/core/markdown/bench.ts). Not part of the interface's bundle.
 */
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { recordAppend } from '../appended';
import { MarkdownView, markdownWork } from './MarkdownView';
import { parseInline, parseMarkdown } from './parse';
import { sampleAnswer, tokenize } from './sampleAnswer';

const median = (xs: readonly number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export interface StreamRun {
  chars: number;
  tokens: number;
  /** time of each step (a token, or a frame's tokens), ms */
  steps: number[];
  /** all steps, read as one interval */
  total: number;
  worst: number;
  /** per token: the steps holding the last LAST_TOKENS tokens, read as one interval (the same closing text at every length) */
  last: number;
  /** steps taken: frames drawn, or tokens when each token is a frame of its own */
  frames: number;
  blockRenders: number;
  scanned: number;
}

/**
 * The last-token cost is the mean of this many final steps, timed as one interval: WebKit gives
 * pages a clock of about a millisecond, too coarse for one step.
 */
export const LAST_TOKENS = 100;

/** A frame of a 60 Hz display, ms. */
export const FRAME_MS = 1000 / 60;

/**
 * The pace of the simulated engine's long answer: a token every 7.5 ms (133 a second, about two
 * a frame), the whole 1,900-token answer in 14 s.
 */
export const ENGINE_TOKEN_MS = 7.5;

export interface StreamOptions {
  /** read the container's height after every step, so the browser lays the page out each time */
  layout?: boolean;
  /**
   * The engine's pace: token i arrives i × tokenMs after the first, and the view renders once a
   * frame (FRAME_MS) with every token that arrived in it, as the AI page does. The times are
   * reckoned, not waited for: the frames are rendered one after the other. Without it every token
   * is rendered (and laid out) on its own.
   */
  tokenMs?: number;
  now?: () => number;
}

/** The steps of a stream: the index of the first token of each, and the token count at the end. */
export function framesOf(tokens: number, tokenMs?: number): number[] {
  const starts: number[] = [];
  let frame = -1;
  for (let i = 0; i < tokens; i++) {
    const f = tokenMs === undefined || tokenMs <= 0 ? i : Math.floor((i * tokenMs) / FRAME_MS);
    if (f !== frame) starts.push(i);
    frame = f;
  }
  return starts;
}

export function streamOnce(container: HTMLElement, tokens: readonly string[], options: StreamOptions = {}): StreamRun {
  const now = options.now ?? (() => performance.now());
  const root = createRoot(container);
  let text = '';
  flushSync(() => root.render(createElement(MarkdownView, { text })));
  const renders0 = markdownWork.blockRenders;
  const scanned0 = markdownWork.scanned;
  let sink = 0;
  const n = tokens.length;
  const starts = framesOf(n, options.tokenMs);
  const frames = starts.length;
  // The text at the end of each step, made before anything is timed, and the object that holds it:
  // as in the conversation, a message per token, each recorded as the one before with its token.
  const texts: string[] = [];
  const holders: object[] = [];
  let holder: object = {};
  for (let f = 0; f < frames; f++) {
    const end = f + 1 < frames ? starts[f + 1] : n;
    for (let i = starts[f]; i < end; i++) {
      text += tokens[i];
      const next = {};
      recordAppend(next, holder, tokens[i]);
      holder = next;
    }
    texts.push(text);
    holders.push(holder);
  }
  // stamps[f] is the time after step f (stamps[0] before the first): a step costs the difference.
  const stamps = new Float64Array(frames + 1);
  stamps[0] = now();
  for (let f = 0; f < frames; f++) {
    const shown = texts[f];
    const source = holders[f];
    flushSync(() => root.render(createElement(MarkdownView, { text: shown, source })));
    if (options.layout) sink += container.offsetHeight;
    stamps[f + 1] = now();
  }
  const steps = Array.from({ length: frames }, (_, f) => stamps[f + 1] - stamps[f]);
  // The last LAST_TOKENS tokens, from the start of the step that holds the first of them.
  let from = frames - 1;
  while (from > 0 && starts[from] > n - Math.min(LAST_TOKENS, n)) from--;
  const run: StreamRun = {
    chars: text.length,
    tokens: n,
    steps,
    frames,
    total: stamps[frames] - stamps[0],
    worst: Math.max(...steps),
    last: (stamps[frames] - stamps[from]) / (n - starts[from]),
    blockRenders: markdownWork.blockRenders - renders0,
    scanned: markdownWork.scanned - scanned0 + (sink < 0 ? 1 : 0),
  };
  root.unmount();
  return run;
}

export interface StreamReport {
  /** the long answer: characters, UTF-8 bytes, tokens */
  chars: number;
  bytes: number;
  tokens: number;
  runs: number;
  /**
   * Total and last-token cost are the least of the runs: a busy machine only ever adds to a time
   * (a run that waited for a core), so the least disturbed run is the closest to the work itself.
   */
  total: number;
  totalMedian: number;
  /** steps of a run of the long answer: frames, or tokens */
  frames: number;
  /** the largest step of a run: median over the runs, and the largest in any run */
  worst: number;
  worstEver: number;
  /** last-token cost (see LAST_TOKENS) of the long answer and of a 1,000-character one (3 × as many runs) */
  lastLong: number;
  lastShort: number;
  ratio: number;
  blockRenders: number;
  scanned: number;
}

/**
 * Streams the 7,600-character sample answer (1,900 tokens) `runs` times, and a 1,000-character
 * answer of the same make (250 tokens) as many times, into a fresh view inside `host` each time.
 */
export function streamBench(host: HTMLElement, runs = 5, options: StreamOptions = {}): StreamReport {
  const long = sampleAnswer(7_600);
  const short = sampleAnswer(1_000);
  const longTokens = tokenize(long, 1_900);
  const shortTokens = tokenize(short, 250);
  const doc = host.ownerDocument;
  const fresh = () => {
    const el = doc.createElement('div');
    host.appendChild(el);
    return el;
  };
  // One warm-up of each, so the engine has compiled the code before anything is measured.
  for (const t of [longTokens, shortTokens]) {
    const el = fresh();
    streamOnce(el, t, options);
    el.remove();
  }
  const longRuns: StreamRun[] = [];
  const shortRuns: StreamRun[] = [];
  for (let r = 0; r < runs; r++) {
    for (const [tokens, into, times] of [[longTokens, longRuns, 1], [shortTokens, shortRuns, 3]] as const) {
      for (let i = 0; i < times; i++) {
        const el = fresh();
        into.push(streamOnce(el, tokens, options));
        el.remove();
      }
    }
  }
  const least = (xs: number[]) => Math.min(...xs);
  const lastLong = least(longRuns.map((r) => r.last));
  const lastShort = least(shortRuns.map((r) => r.last));
  return {
    chars: long.length,
    bytes: new TextEncoder().encode(long).length,
    tokens: longTokens.length,
    runs,
    frames: longRuns[0].frames,
    total: least(longRuns.map((r) => r.total)),
    totalMedian: median(longRuns.map((r) => r.total)),
    worst: median(longRuns.map((r) => r.worst)),
    worstEver: Math.max(...longRuns.map((r) => r.worst)),
    lastLong,
    lastShort,
    ratio: lastShort > 0 ? lastLong / lastShort : 0,
    blockRenders: longRuns[0].blockRenders,
    scanned: longRuns[0].scanned,
  };
}

/**
 * Streams the 7,600-character answer `runs` times into fresh views inside `host` (after one
 * uncounted run) and answers the wall time of each: for readings of processor time around it.
 */
export function streamLong(host: HTMLElement, runs: number, options: StreamOptions = {}): number[] {
  const tokens = tokenize(sampleAnswer(7_600), 1_900);
  const totals: number[] = [];
  for (let r = 0; r <= runs; r++) {
    const el = host.ownerDocument.createElement('div');
    host.appendChild(el);
    const run = streamOnce(el, tokens, options);
    el.remove();
    if (r > 0) totals.push(run.total);
  }
  return totals;
}

/** The report in a few lines, with the budgets. */
export function formatStreamReport(r: StreamReport, where: string): string {
  const ms = (v: number) => (v < 1 ? `${(v * 1000).toFixed(0)} µs` : `${v.toFixed(v < 10 ? 2 : 1)} ms`);
  const verdict = (ok: boolean) => (ok ? 'ok' : 'OVER BUDGET');
  return [
    `streamed answer (${where}): ${r.chars} characters (${(r.bytes / 1024).toFixed(1)} KiB UTF-8), ${r.tokens} tokens in ${r.frames} steps, ${r.runs} runs`,
    `  total render work ${ms(r.total)} in the least disturbed run, median ${ms(r.totalMedian)} (budget 300 ms: ${verdict(r.total <= 300)})`,
    `  worst step ${ms(r.worst)}, worst in any run ${ms(r.worstEver)} (budget 16 ms: ${verdict(r.worstEver <= 16)})`,
    `  last tokens at ${r.chars} characters ${ms(r.lastLong)} a token vs at 1,000 characters ${ms(r.lastShort)}: ${r.ratio.toFixed(2)}× (budget 1.5×: ${verdict(r.ratio <= 1.5)})`,
    `  blocks rendered ${r.blockRenders}, characters read ${r.scanned} (${(r.scanned / r.chars).toFixed(1)}× the answer)`,
  ].join('\n');
}

/**
 * For comparison, what this view avoids: reading the whole answer (blocks and inline spans) again
 * on every token of the 1,900-token answer, without any rendering. Answers a checksum.
 */
export function rereadEveryToken(): number {
  const tokens = tokenize(sampleAnswer(7_600), 1_900);
  let text = '';
  let sink = 0;
  for (const t of tokens) {
    text += t;
    for (const b of parseMarkdown(text)) {
      const parts = b.kind === 'ul' || b.kind === 'ol' ? b.items : b.kind === 'table' ? [...b.head, ...b.rows.flat()] : 'text' in b ? [b.text] : [];
      for (const part of parts) sink += parseInline(part).length;
    }
  }
  return sink;
}
