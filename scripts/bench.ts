/**
 * `npm run bench`: the desktop shell and Debian's Chromium side by side, on the same built
 * interface and the same simulated engine, under a virtual display of their own. See
 * docs/performance.md for what each figure means and how it is taken.
 *
 *   npm run bench -- [--runs N] [--idle-seconds S] [--settle-seconds S] [--scenarios a,b]
 *                    [--targets shell,chromium] [--out DIR] [--shell PATH] [--chromium PATH]
 *
 * The engine listens on 127.0.0.1:8000, where the shell looks for it: run the benchmark in a
 * network namespace of its own when anything else may use that port:
 *
 *   unshare -n -- bash -c 'ip link set lo up && npm run bench'
 */
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { cpus, loadavg, release, tmpdir, totalmem } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { parseArgs } from 'node:util';

import { startSim, type SimHandle } from '../tools/engine-sim/index.ts';
import { ControlServer } from './bench/agent.ts';
import { summarise, table, type RunRecord } from './bench/report.ts';
import { SCENARIOS, memoryDetail, mb, type AssetInfo, type BenchOptions, type Scenario, type ScenarioRun } from './bench/scenarios.ts';
// Scenarios kept in files of their own register themselves after the ones of scenarios.ts.
import './bench/streamAnswer.ts';
import './bench/priceChart.ts';
import './bench/nineGrid.ts';
import './bench/paperFills.ts';
import './bench/positionsMini.ts';
import './bench/newsHub.ts';
import { launch, type Session, type TargetName } from './bench/targets.ts';

const REPO = join(import.meta.dirname, '..');
const ENGINE_PORT = 8000;
const APP_URL = `http://127.0.0.1:${ENGINE_PORT}/`;

const { values: args } = parseArgs({
  options: {
    runs: { type: 'string', default: '3' },
    'idle-seconds': { type: 'string', default: '30' },
    'settle-seconds': { type: 'string', default: '5' },
    scenarios: { type: 'string' },
    targets: { type: 'string', default: 'shell,chromium' },
    out: { type: 'string', default: join(REPO, 'bench-results') },
    shell: { type: 'string', default: join(REPO, 'build', 'qingsun-testhooks') },
    chromium: { type: 'string', default: process.env.QINGSUN_CHROMIUM ?? '/usr/bin/chromium' },
    help: { type: 'boolean', short: 'h' },
  },
});

if (args.help) {
  console.log(readFileSync(new URL(import.meta.url), 'utf8').match(/\/\*\*([\s\S]*?)\*\//)![1].replace(/^ \* ?/gm, ''));
  process.exit(0);
}

const positive = (name: string, text: string) => {
  const n = Number(text);
  if (!Number.isInteger(n) || n < 1) fail(`--${name} wants a whole number of at least 1, not "${text}"`);
  return n;
};
const options: BenchOptions = {
  runs: positive('runs', args.runs!),
  idleSeconds: positive('idle-seconds', args['idle-seconds']!),
  settleSeconds: positive('settle-seconds', args['settle-seconds']!),
};
const targets = args.targets!.split(',').map((t) => t.trim()) as TargetName[];
for (const t of targets) if (t !== 'shell' && t !== 'chromium') fail(`unknown target "${t}" (shell, chromium)`);
const scenarios: Scenario[] = args.scenarios
  ? args.scenarios.split(',').map((name) => SCENARIOS.find((s) => s.name === name.trim()) ?? fail(`unknown scenario "${name}" (${SCENARIOS.map((s) => s.name).join(', ')})`))
  : SCENARIOS;

function fail(message: string): never {
  console.error(`bench: ${message}`);
  process.exit(2);
}

// ------------------------------------------------------------------------------ clean-up on exit
const cleanups: Array<() => Promise<void> | void> = [];
const live = new Set<Session>();
let cleaning = false;
async function cleanUp() {
  if (cleaning) return;
  cleaning = true;
  for (const s of live) await s.stop().catch(() => {});
  for (const c of cleanups.reverse()) await Promise.resolve(c()).catch(() => {});
}
for (const sig of ['SIGINT', 'SIGTERM'] as const) {
  process.once(sig, () => {
    console.error(`\nbench: ${sig}, stopping`);
    void cleanUp().then(() => process.exit(130));
  });
}

// ------------------------------------------------------------------------------ preconditions
async function checkEnginePort() {
  const srv = createServer();
  try {
    await new Promise<void>((ok, no) => {
      srv.once('error', no);
      srv.listen(ENGINE_PORT, '127.0.0.1', () => ok());
    });
  } catch (e) {
    const code = (e as NodeJS.ErrnoException).code;
    fail(
      code === 'EADDRINUSE'
        ? `127.0.0.1:${ENGINE_PORT} is taken by another program; the shell looks for its engine there. ` +
            `Run the benchmark in its own network namespace: unshare -n -- bash -c 'ip link set lo up && npm run bench'`
        : `cannot listen on 127.0.0.1:${ENGINE_PORT} (${code ?? e}); in a new network namespace, bring the loopback up first: ip link set lo up`,
    );
  }
  // A new network namespace starts with its loopback down: listening works, connecting does not.
  const reached = await new Promise<boolean>((ok) => {
    const sock = connect(ENGINE_PORT, '127.0.0.1', () => {
      sock.destroy();
      ok(true);
    });
    sock.setTimeout(3000, () => {
      sock.destroy();
      ok(false);
    });
    sock.once('error', () => ok(false));
  });
  await new Promise<void>((ok) => srv.close(() => ok()));
  if (!reached) fail(`cannot connect to 127.0.0.1:${ENGINE_PORT}: is the loopback down? In a new network namespace: ip link set lo up`);
}

/**
 * A virtual display of the benchmark's own, at a random number from 200 up without a lock file. Not
 * the first free one (`-displayfd` alone): a display server in another process namespace takes our
 * lock file for a stale one and the display number with it, and the programs then meet a stranger.
 */
async function startDisplay(): Promise<{ display: string; proc: ChildProcess }> {
  let number = 200 + Math.floor(Math.random() * 700);
  while (existsSync(`/tmp/.X${number}-lock`) || existsSync(`/tmp/.X11-unix/X${number}`)) number += 1;
  const proc = spawn('Xvfb', [`:${number}`, '-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const errors: string[] = [];
  proc.stderr!.setEncoding('utf8').on('data', (c: string) => errors.push(c));
  const ready = await new Promise<string>((ok, no) => {
    let text = '';
    const timer = setTimeout(() => no(new Error(`Xvfb did not start within 20 s: ${errors.join('')}`)), 20_000);
    (proc.stdio[3] as NodeJS.ReadableStream).setEncoding('utf8');
    (proc.stdio[3] as NodeJS.ReadableStream).on('data', (c: string) => {
      text += c;
      if (text.includes('\n')) {
        clearTimeout(timer);
        ok(text.trim());
      }
    });
    proc.once('error', (e) => no(new Error(`cannot start Xvfb (${e.message}); install the xvfb package`)));
    proc.once('exit', () => no(new Error(`Xvfb ended: ${errors.join('')}`)));
  });
  return { display: `:${ready}`, proc };
}

function command(file: string, argv: string[]): string {
  try {
    return execFileSync(file, argv, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

function machine() {
  const meminfo = readFileSync('/proc/meminfo', 'utf8');
  const cpuinfo = readFileSync('/proc/cpuinfo', 'utf8');
  return {
    nproc: Number(command('nproc', [])) || cpus().length,
    cpu: cpuinfo.match(/^model name\s*:\s*(.*)$/m)?.[1] ?? cpus()[0]?.model ?? '?',
    memoryGB: Math.round((Number(meminfo.match(/MemTotal:\s+(\d+)/)?.[1] ?? 0) * 1024) / 1e8) / 10 || Math.round(totalmem() / 1e8) / 10,
    kernel: release(),
    webkitgtk: command('dpkg-query', ['-W', '-f', '${Version}', 'libwebkit2gtk-4.1-0']) || '?',
    chromium: command('dpkg-query', ['-W', '-f', '${Version}', 'chromium']) || '?',
  };
}

// ------------------------------------------------------------------------------ the interface
/**
 * The interface exactly as the shell embeds it: every file of the shell's embedded set, fetched
 * through its own scheme, written to `dir` for the engine to serve to Chromium. Without the list
 * of that set (another build layout), the built dist/ is used as it is.
 */
async function extractInterface(session: Session, dir: string): Promise<AssetInfo> {
  const list = join(dirname(args.shell!), 'embedded_assets.list');
  if (!existsSync(list)) {
    console.log(`  (no ${list}: Chromium gets dist/ as it is)`);
    cpSync(join(REPO, 'dist'), dir, { recursive: true });
    return { files: listFiles(dir) };
  }
  const files = readFileSync(list, 'utf8').split('\n').filter(Boolean);
  const index = files.find((f) => f.endsWith('/index.html'));
  if (!index) throw new Error(`${list} names no index.html`);
  const root = dirname(index);
  for (const file of files) {
    const rel = relative(root, file);
    const b64 = await session.eval<string>(
      `const r = await fetch(${JSON.stringify('./' + rel)}, { cache: 'no-store' });
       if (!r.ok) throw new Error('status ' + r.status);
       const b = new Uint8Array(await r.arrayBuffer());
       let s = '';
       for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000));
       return btoa(s);`,
    );
    mkdirSync(dirname(join(dir, rel)), { recursive: true });
    writeFileSync(join(dir, rel), Buffer.from(b64, 'base64'));
  }
  return { files: listFiles(dir) };
}

function listFiles(dir: string, base = dir): AssetInfo['files'] {
  const out: AssetInfo['files'] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...listFiles(path, base));
    else out.push({ path: relative(base, path), bytes: statSync(path).size });
  }
  return out.sort((a, b) => a.path.localeCompare(b.path));
}

// ------------------------------------------------------------------------------ one program, one run
interface Context {
  control: ControlServer;
  sim: SimHandle;
  display: string;
  xServerPid: number | null;
  assets: AssetInfo;
}

async function start(target: TargetName, ctx: Context): Promise<Session> {
  const session = await launch(target, {
    control: ctx.control,
    early: scenarios.map((s) => s.early).filter((e): e is string => !!e),
    display: ctx.display,
    appUrl: APP_URL,
    shellExecutable: args.shell!,
    chromiumExecutable: args.chromium!,
  });
  live.add(session);
  return session;
}

async function stop(session: Session) {
  await session.stop();
  live.delete(session);
}

async function runTarget(target: TargetName, run: number, first: boolean, ctx: Context): Promise<RunRecord> {
  const record: RunRecord = { run, target, first, figures: {}, details: {}, errors: [] };
  let session: Session | null = null;
  let used = false;
  try {
    for (const sc of scenarios) {
      if (session && sc.fresh && used) {
        await stop(session);
        session = null;
      }
      if (!session) {
        session = await start(target, ctx);
        used = false;
      }
      used = true;
      const s = session;
      const t: ScenarioRun = {
        target,
        session: s,
        sim: ctx.sim,
        options,
        assets: ctx.assets,
        xServerPid: ctx.xServerPid,
        eval: (body, timeoutMs) => s.eval(body, timeoutMs),
        navigate: (route) => s.eval(`return B.navigate(${JSON.stringify(route)}, 800, 15000);`, 30_000),
        sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
        pssMB: (label) => t.memoryMB(label).pss,
        memoryMB: (label) => {
          const m = s.memory();
          record.details[`pss.${label}`] = memoryDetail(m);
          if (m.outsiders) t.note(`${target}: PSS read while other processes of the same programs ran on the machine (counted in the JSON report); the pages they share are split with them, so PSS reads lower`);
          return { pss: mb(m.pssKiB), unique: m.uniqueKiB === null ? null : mb(m.uniqueKiB) };
        },
        note: (text) => {
          const notes = (record.details.notes ??= []) as string[];
          if (!notes.includes(text)) notes.push(text);
        },
        detail: (key, value) => (record.details[`${sc.name}.${key}`] = value),
      };
      try {
        Object.assign(record.figures, await sc.run(t));
      } catch (e) {
        record.errors.push(`${sc.name}: ${(e as Error).message}`);
        // The window may be in any state now: the next scenario gets a fresh one.
        await stop(s);
        session = null;
      }
    }
  } catch (e) {
    record.errors.push((e as Error).message);
  } finally {
    if (session) await stop(session);
  }
  return record;
}

function brief(r: RunRecord): string {
  const f = r.figures;
  const part = (k: string, unit: string) => (typeof f[k] === 'number' ? `${k} ${f[k]}${unit}` : null);
  return [part('firstPaint', ' ms'), part('todayLive', ' ms'), part('pssToday', ' MB'), part('pssAfterPages', ' MB'), part('cpuIdle', ' %')]
    .filter(Boolean)
    .join(', ') + (r.errors.length ? `; errors: ${r.errors.join('; ')}` : '');
}

// ------------------------------------------------------------------------------ main
async function main() {
  if (!existsSync(args.shell!)) fail(`no shell at ${args.shell} (build it first: ./run or scripts/build.sh)`);
  if (targets.includes('chromium') && !existsSync(args.chromium!)) fail(`no Chromium at ${args.chromium}`);
  await checkEnginePort();

  const startedAt = new Date();
  const box = machine();
  const loadBefore = loadavg();
  console.log(`bench: ${options.runs} run(s) of ${scenarios.map((s) => s.name).join(', ')} in ${targets.join(' and ')}; ` +
    `${box.nproc} cores (${box.cpu}), ${box.memoryGB} GB, load ${loadBefore.map((l) => l.toFixed(2)).join(' ')}`);

  const { display, proc: xvfb } = await startDisplay();
  cleanups.push(() => void xvfb.kill('SIGTERM'));
  const siteDir = mkdtempSync(join(tmpdir(), 'qingsun-bench-site-'));
  cleanups.push(() => rmSync(siteDir, { recursive: true, force: true }));
  // A lively engine whatever the hour: every instrument trades, signals and news arrive.
  const sim = await startSim({ port: ENGINE_PORT, quiet: true, alwaysOpen: true, staticDir: siteDir });
  cleanups.push(() => sim.close());
  const control = await ControlServer.start();
  cleanups.push(() => control.close());
  const ctx: Context = { control, sim, display, xServerPid: xvfb.pid ?? null, assets: { files: [] } };

  // Warm-up starts, not counted: disk caches for both programs; the shell's embedded interface is
  // copied out for Chromium on the way.
  console.log('warm-up: the shell (and the interface it embeds, copied out for Chromium)');
  const warm = await start('shell', ctx);
  try {
    ctx.assets = await extractInterface(warm, siteDir);
    await warm.eval('await B.startup?.todayLive; return null;', 40_000);
  } finally {
    await stop(warm);
  }
  console.log(`  interface: ${ctx.assets.files.map((f) => `${f.path} ${f.bytes} B`).join(', ')}`);
  if (targets.includes('chromium')) {
    console.log('warm-up: Chromium');
    const w = await start('chromium', ctx);
    try {
      await w.eval('await B.startup?.todayLive; return null;', 40_000);
    } finally {
      await stop(w);
    }
  }

  const records: RunRecord[] = [];
  for (let run = 1; run <= options.runs; run++) {
    // The two programs take turns going first.
    const order = run % 2 === 1 ? targets : [...targets].reverse();
    for (const [i, target] of order.entries()) {
      const r = await runTarget(target, run, i === 0, ctx);
      records.push(r);
      console.log(`run ${run}/${options.runs} ${target}: ${brief(r)}`);
    }
  }

  const loadAfter = loadavg();
  const rows = summarise(scenarios, records);
  console.log('');
  console.log(`Qingsun (${relative(REPO, args.shell!)}) and Chromium ${box.chromium} (--app, fresh profile), ${options.runs} run(s), ` +
    `${startedAt.toISOString().slice(0, 16).replace('T', ' ')} UTC`);
  console.log(table(rows));
  const notes = [...new Set(records.flatMap((r) => (r.details.notes as string[] | undefined) ?? []))];
  for (const n of notes) console.log(`note: ${n}`);
  console.log(`load average before ${loadBefore.map((l) => l.toFixed(2)).join(' ')}, after ${loadAfter.map((l) => l.toFixed(2)).join(' ')}`);

  const shellSize = statSync(args.shell!).size;
  const benchAssets = join(dirname(args.shell!), 'qingsun-bench-assets');
  const serving = existsSync(benchAssets) ? command(benchAssets, ['300']) : '';
  if (serving) console.log(`in-process asset serving (${relative(REPO, benchAssets)}):\n  ${serving.split('\n').join('\n  ')}`);

  mkdirSync(args.out!, { recursive: true });
  const report = {
    startedAt: startedAt.toISOString(),
    finishedAt: new Date().toISOString(),
    machine: { ...box, loadBefore, loadAfter },
    options,
    programs: { shell: args.shell, shellBytes: shellSize, chromium: args.chromium, appUrl: APP_URL },
    interface: ctx.assets,
    figures: rows.map((r) => ({
      scenario: r.scenario,
      figure: r.key,
      label: r.def.label.trim(),
      unit: r.def.unit,
      shell: r.shell,
      chromium: r.chromium,
      ratio: r.ratio === null ? null : Math.round(r.ratio * 1000) / 1000,
      goals: r.goals,
    })),
    notes,
    inProcessServing: serving || null,
    runs: records,
  };
  const stamp = startedAt.toISOString().replace(/[:.]/g, '-').slice(0, 19);
  const file = join(args.out!, `bench-${stamp}.json`);
  writeFileSync(file, JSON.stringify(report, null, 2) + '\n');
  writeFileSync(join(args.out!, 'latest.json'), JSON.stringify(report, null, 2) + '\n');
  console.log(`figures: ${relative(process.cwd(), file)}`);
  const errors = records.flatMap((r) => r.errors.map((e) => `run ${r.run} ${r.target}: ${e}`));
  if (errors.length) {
    console.error(`bench: ${errors.length} error(s):\n  ${errors.join('\n  ')}`);
    process.exitCode = 1;
  }
}

main()
  .catch((e) => {
    console.error(`bench: ${(e as Error).stack ?? e}`);
    process.exitCode = 1;
  })
  .finally(() => cleanUp());
