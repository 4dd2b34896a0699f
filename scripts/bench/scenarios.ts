/**
 * The benchmark's scenarios. Each one runs in the shell and in Chromium, in the same window one
 * after the other (in the order of this list), and answers named figures; the report puts the two
 * programs side by side with the ratio ours / Chromium and the goals.
 *
 * Adding a scenario is a call to `scenario` below, for example:
 *
 *   scenario({
 *     name: 'news-list',
 *     description: 'the news hub with a long list',
 *     figures: { newsShown: { label: 'news hub → list drawn', unit: 'ms' } },
 *     async run(t) {
 *       const { ms } = await t.navigate('/news');
 *       return { newsShown: ms };
 *     },
 *   });
 *
 * `t.eval(body)` runs a function body in the page; `B` there holds the helpers of agent.ts
 * (`B.settle`, `B.navigate`, `B.nextFrame`, `B.sleep`, `B.epoch`).
 */
import type { SimHandle } from '../../tools/engine-sim/index.ts';
import { round, type TreeMemory } from './procs.ts';
import type { Session, TargetName } from './targets.ts';

export interface FigureDef {
  label: string;
  unit: 'ms' | 'MB' | '%' | 'count';
  /** Digits after the point in the table. */
  decimals?: number;
  /** Goals of our figure: an upper bound, and an upper bound of ours / Chromium. */
  goal?: { max?: number; ratio?: number };
}

export interface BenchOptions {
  runs: number;
  idleSeconds: number;
  settleSeconds: number;
}

export interface AssetInfo {
  /** Paths relative to the interface's root ("assets/index-….js"), with their sizes in bytes. */
  files: Array<{ path: string; bytes: number }>;
}

export interface ScenarioRun {
  target: TargetName;
  session: Session;
  sim: SimHandle;
  options: BenchOptions;
  assets: AssetInfo;
  /** The virtual display's server, whose processor time is reported beside the program's. */
  xServerPid: number | null;
  eval<T = unknown>(body: string, timeoutMs?: number): Promise<T>;
  /** Shows a route of the main window ("/trade") and waits until it settles. */
  navigate(route: string): Promise<{ ms: number; settled: boolean }>;
  sleep(ms: number): Promise<void>;
  /** PSS of the whole process tree in MB (10^6 bytes); the breakdown goes to the JSON report. */
  pssMB(label: string): number;
  /** The same reading with the tree's resident memory counting every page once (null: unreadable). */
  memoryMB(label: string): { pss: number; unique: number | null };
  /** A remark on this run (printed under the table once per distinct text). */
  note(text: string): void;
  /** Anything else worth keeping in the JSON report. */
  detail(key: string, value: unknown): void;
}

export interface Scenario {
  name: string;
  description: string;
  /** Needs a window started for it (the start-up figures); otherwise it continues in the last one. */
  fresh?: boolean;
  /** Page code the agent runs as soon as it starts, before its first job (observers, probes). */
  early?: string;
  figures: Record<string, FigureDef>;
  run(t: ScenarioRun): Promise<Record<string, number | null>>;
}

export const SCENARIOS: Scenario[] = [];

export function scenario(s: Scenario): Scenario {
  if (SCENARIOS.some((x) => x.name === s.name)) throw new Error(`two scenarios named ${s.name}`);
  SCENARIOS.push(s);
  return s;
}

export const mb = (kib: number) => round((kib * 1024) / 1e6, 1);

export function memoryDetail(m: TreeMemory) {
  return {
    pssMB: mb(m.pssKiB),
    rssMB: mb(m.rssKiB),
    privateMB: mb(m.privateKiB),
    uniqueMB: m.uniqueKiB === null ? null : mb(m.uniqueKiB),
    outsiders: m.outsiders,
    processes: m.processes.map((p) => ({ pid: p.pid, kind: p.kind, pssMB: mb(p.pssKiB), rssMB: mb(p.rssKiB), privateMB: mb(p.privateKiB) })),
  };
}

// ---------------------------------------------------------------------------------------------
// Start-up: launch → first paint, launch → the Today page showing the engine's data.

/**
 * The Today page shows live engine data when its status chip reports a live health record, the
 * self-check has its summary, the focus card lists the engine's screen rows and the news glance has
 * its count, and no lost-server banner says that any of it came from the built-in samples.
 */
const START_PROBE = String.raw`
const q = (s) => document.querySelector(s);
const live = () => {
  const chip = q('[data-testid=status-chip]')?.textContent ?? '';
  return (chip.includes('双引擎在线') || chip.includes('有异常')) &&
    !!q('[data-testid=selfcheck-summary]') &&
    document.querySelectorAll('[data-testid=hit-line]').length > 0 &&
    /全部 \d+ 条/.test(q('[data-testid=news-glance]')?.textContent ?? '') &&
    !q('[data-testid=lost-server-banner]');
};
const within = (p, ms) => Promise.race([p, B.sleep(ms).then(() => null)]);
B.startup = {
  pageStart: performance.timeOrigin,
  probeStart: B.epoch(performance.now()),
  firstPaint: within(new Promise((ok) => {
    new PerformanceObserver((list, obs) => {
      const e = list.getEntries().find((x) => x.name === 'first-contentful-paint');
      if (e) { obs.disconnect(); ok(B.epoch(e.startTime)); }
    }).observe({ type: 'paint', buffered: true });
  }), 30000),
  todayLive: within(new Promise((ok) => {
    if (live()) return ok({ at: B.epoch(performance.now()), already: true });
    const mo = new MutationObserver(() => {
      if (!live()) return;
      mo.disconnect();
      B.afterNextPaint().then((t) => ok({ at: B.epoch(t), already: false }));
    });
    mo.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  }), 30000),
};
`;

scenario({
  name: 'start',
  description: 'a cold start with a fresh profile until the Today page shows the engine\'s data',
  fresh: true,
  early: START_PROBE,
  figures: {
    pageStart: { label: 'launch → page load starts', unit: 'ms' },
    firstPaint: { label: 'launch → first paint', unit: 'ms', goal: { max: 1000, ratio: 0.65 } },
    todayLive: { label: 'launch → Today with live data', unit: 'ms', goal: { max: 1500 } },
  },
  async run(t) {
    const r = await t.eval<{ pageStart: number; probeStart: number; firstPaint: number | null; todayLive: { at: number; already: boolean } | null }>(
      `const s = B.startup;
       return { pageStart: s.pageStart, probeStart: s.probeStart, firstPaint: await s.firstPaint, todayLive: await s.todayLive };`,
      40_000,
    );
    const since = (at: number) => Math.round(at - t.session.launchedAt);
    t.detail('probeStartMs', since(r.probeStart));
    if (r.firstPaint === null) t.note(`${t.target}: no first-contentful-paint entry within 30 s`);
    if (r.todayLive === null) t.note(`${t.target}: the Today page did not show live engine data within 30 s`);
    if (r.todayLive?.already) t.note(`${t.target}: the Today page already showed live data when the probe started; that run counts the probe's start (an upper bound)`);
    return {
      pageStart: since(r.pageStart),
      firstPaint: r.firstPaint === null ? null : since(r.firstPaint),
      todayLive: r.todayLive === null ? null : since(r.todayLive.at),
    };
  },
});

// ---------------------------------------------------------------------------------------------
// Memory: idle on the Today page, then after every page has been shown once.

/** Every route of the main window but "/", in the order of the sidebar. */
export const ROUTES = ['/ai', '/trade', '/news', '/research', '/settings'];

scenario({
  name: 'memory',
  description: 'PSS of the whole process tree idle on Today, and back on Today after showing every page once',
  figures: {
    pssToday: { label: 'PSS idle on Today', unit: 'MB', decimals: 1, goal: { max: 380, ratio: 0.7 } },
    pssAfterPages: { label: 'PSS after every page once', unit: 'MB', decimals: 1, goal: { max: 380, ratio: 0.7 } },
    uniqueToday: { label: '  resident, each page once: Today', unit: 'MB', decimals: 1 },
    uniqueAfterPages: { label: '  resident, each page once: after pages', unit: 'MB', decimals: 1 },
  },
  async run(t) {
    const settle = t.options.settleSeconds * 1000;
    await t.navigate('/');
    await t.sleep(settle);
    const today = t.memoryMB('today');
    const shown: Record<string, number> = {};
    for (const route of ROUTES) {
      const r = await t.navigate(route);
      shown[route] = r.ms;
      if (!r.settled) t.note(`${t.target}: ${route} had not settled after 15 s`);
      await t.sleep(1000);
    }
    t.detail('routeSettleMs', shown);
    await t.navigate('/');
    await t.sleep(settle);
    const after = t.memoryMB('afterPages');
    return { pssToday: today.pss, pssAfterPages: after.pss, uniqueToday: today.unique, uniqueAfterPages: after.unique };
  },
});

// ---------------------------------------------------------------------------------------------
// Idle processor time with every channel open.

/** Lets the page's animations that end (a live dot pulses a few times when it is drawn) end, for at most 15 s. */
const endingAnimations = (t: ScenarioRun) =>
  t.eval(
    `const end = performance.now() + 15000;
     while (performance.now() < end && document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)) await B.sleep(100);
     return null;`,
  );

scenario({
  name: 'idle',
  description: 'processor time of the whole tree over the idle window on the trading desk, every channel open',
  figures: {
    cpuIdle: { label: 'idle CPU, every channel open', unit: '%', decimals: 2, goal: { max: 0.5 } },
    xServer: { label: '  X server meanwhile (not counted)', unit: '%', decimals: 2 },
    streams: { label: '  signal streams open', unit: 'count' },
    chatSockets: { label: '  chat sockets open', unit: 'count' },
    animations: { label: '  running CSS animations', unit: 'count' },
    cpuStill: { label: '  idle CPU, CSS animations paused', unit: '%', decimals: 2 },
    cpuToday: { label: 'idle CPU on Today, chat socket open', unit: '%', decimals: 2, goal: { max: 0.5 } },
  },
  async run(t) {
    // The conversation store opens the chat socket when the AI page first uses it and keeps it for
    // the window's life; the signal stream is open while the trading desk is shown.
    await t.navigate('/ai');
    await t.sleep(1000);
    await t.navigate('/trade');
    await t.sleep(3000);
    // Animations that end (a live dot pulses a few times when it is drawn) are let end, for at most 15 s.
    await endingAnimations(t);
    // What keeps drawing while nothing happens: running CSS animations (a pulsing dot, a spinner).
    const animations = await t.eval<string[]>(
      `return document.getAnimations().filter((a) => a.playState === 'running').map((a) => {
         const el = a.effect && a.effect.target;
         const where = el ? el.tagName.toLowerCase() + (el.classList.length ? '.' + [...el.classList].join('.') : '') : '?';
         return (a.animationName || a.constructor.name) + ' on ' + where;
       });`,
    );
    t.detail('animations', animations);
    if (animations.length) t.note(`${t.target}: running animations during the idle window on /trade: ${[...new Set(animations)].join(', ')}`);
    const before = t.sim.control.state();
    const use = await t.session.cpu(t.options.idleSeconds, t.xServerPid ? [t.xServerPid] : []);
    const after = t.sim.control.state();
    t.detail('cpuByProcess', use.byKind);
    // What is left once nothing animates, over a third of the window.
    await t.eval(`document.getAnimations().forEach((a) => a.pause()); return null;`);
    const still = await t.session.cpu(Math.max(1, Math.round(t.options.idleSeconds / 3)));
    await t.eval(`document.getAnimations().forEach((a) => a.play()); return null;`);
    t.detail('cpuStillByProcess', still.byKind);
    // Back on Today (the signal stream closes with the desk, the chat socket stays), over half the window.
    await t.navigate('/');
    await endingAnimations(t);
    const today = await t.session.cpu(Math.max(1, Math.round(t.options.idleSeconds / 2)));
    t.detail('cpuTodayByProcess', today.byKind);
    const streams = Math.min(before.sse_clients, after.sse_clients);
    const chatSockets = Math.min(before.chat_sockets, after.chat_sockets);
    if (streams === 0) t.note('no signal stream was open: the trading desk does not open it yet');
    if (chatSockets === 0) t.note('no chat socket was open: the conversation store does not exist yet');
    return {
      cpuIdle: round(use.percentOfCore, 3),
      xServer: round(use.extraPercent, 3),
      streams,
      chatSockets,
      animations: animations.length,
      cpuStill: round(still.percentOfCore, 3),
      cpuToday: round(today.percentOfCore, 3),
    };
  },
});

// ---------------------------------------------------------------------------------------------
// Serving: the largest module of the interface fetched by the page.

scenario({
  name: 'module-fetch',
  description: 'the largest and the smallest module fetched by the page 40 times each, in turns (no cache): the shell answers through its scheme, Chromium over loopback HTTP',
  figures: {
    moduleFetch: { label: 'largest module fetched by the page', unit: 'ms', decimals: 2, goal: { max: 5 } },
    moduleFetchBest: { label: '  the same, fastest of the 30', unit: 'ms', decimals: 2 },
    moduleSmall: { label: '  smallest module fetched the same way', unit: 'ms', decimals: 2 },
  },
  async run(t) {
    const js = t.assets.files.filter((f) => f.path.endsWith('.js')).sort((a, b) => a.bytes - b.bytes);
    if (js.length === 0) return { moduleFetch: null, moduleFetchBest: null, moduleSmall: null };
    const largest = js[js.length - 1];
    const smallest = js[0];
    // The smallest module is what a request costs whatever its size; the rest of the largest one's
    // time grows with its size. (WebKit records no resource timing for the shell's scheme, so the
    // wait for the head and the reading of the body cannot be told apart in the page.)
    const r = await t.eval<{ large: number[]; small: number[] }>(
      `const large = [], small = [];
       for (let i = 0; i < 40; i++) {
         for (const [path, into] of [[${JSON.stringify('./' + largest.path)}, large], [${JSON.stringify('./' + smallest.path)}, small]]) {
           const t0 = performance.now();
           await (await fetch(path, { cache: 'no-store' })).arrayBuffer();
           into.push(performance.now() - t0);
         }
       }
       return { large: large.slice(10), small: small.slice(10) };`,
      120_000,
    );
    const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
    const median = (xs: number[]) => round(sorted(xs)[Math.floor(xs.length / 2)], 2);
    t.detail('module', largest);
    t.detail('smallestModule', smallest);
    t.detail('fetchMs', r.large.map((x) => round(x, 2)));
    return { moduleFetch: median(r.large), moduleFetchBest: round(sorted(r.large)[0], 2), moduleSmall: median(r.small) };
  },
});
