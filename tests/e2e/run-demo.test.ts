/**
 * `./run --demo --no-build` under X: the simulated engine starts on 127.0.0.1:8000 beside the real
 * shell, the window's page talks to it, and it stops with the window (the window's process ending,
 * or Ctrl+C in the terminal). A taken port and a missing display are said plainly, and nothing opens.
 */
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';

import { BUILD_DIR, REPO, SHELL, TITLE, makeProfile, PATIENCE_MS, retryWhileBusy, waitFor, windowsOf, type Profile } from './shell-harness';

const PORT = 8000;
const ready = Boolean(process.env.DISPLAY) && existsSync(SHELL);
// Under ./test nothing may be skipped quietly: a missing display or build is a failure there.
if (!ready && process.env.QINGSUN_E2E_STRICT) throw new Error('the demo test needs an X display and the shell build');

interface Run {
  proc: ChildProcess;
  out: string[];
  exited: Promise<number | null>;
}

/** Starts ./run in a process group of its own, as a terminal would start a command. */
function startRun(args: string[], env: NodeJS.ProcessEnv): Run {
  const proc = spawn(join(REPO, 'run'), args, { cwd: REPO, env: { ...env, BUILD_DIR }, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const out: string[] = [];
  proc.stdout!.setEncoding('utf8').on('data', (c: string) => out.push(c));
  proc.stderr!.setEncoding('utf8').on('data', (c: string) => out.push(c));
  const exited = new Promise<number | null>((ok) => proc.once('exit', (code, signal) => ok(code ?? (signal ? 128 : null))));
  return { proc, out, exited };
}

/** Direct children of a process with their command names. */
function children(pid: number): { pid: number; comm: string }[] {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8')
      .split(' ')
      .filter(Boolean)
      .map(Number)
      .map((p) => ({ pid: p, comm: readFileSync(`/proc/${p}/comm`, 'utf8').trim() }));
  } catch {
    return [];
  }
}

/** Whether the process runs (a zombie has ended). */
function alive(pid: number): boolean {
  try {
    return !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
}

/** Whether anything accepts a connection on 127.0.0.1:PORT. */
function answers(): Promise<boolean> {
  return new Promise((ok) => {
    const s = connect(PORT, '127.0.0.1');
    s.once('connect', () => (s.destroy(), ok(true)));
    s.once('error', () => ok(false));
  });
}

/** Waits until nothing holds 127.0.0.1:PORT (the shell tests use it too). */
async function portFree(): Promise<void> {
  await retryWhileBusy(PORT, () => new Promise<void>((ok, fail) => {
    const probe = createServer();
    probe.once('error', fail);
    probe.listen(PORT, '127.0.0.1', () => probe.close(() => ok()));
  }));
}

/** Established connections to 127.0.0.1:PORT, with the names of the processes holding them. */
function connectionsToPort(): string {
  return execFileSync('ss', ['-tnp', 'state', 'established', `( dport = :${PORT} )`], { encoding: 'utf8' });
}

async function within<T>(p: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  try {
    return await Promise.race([p, new Promise<never>((_, fail) => (timer = setTimeout(() => fail(new Error(`timed out waiting for ${what}`)), ms)))]);
  } finally {
    clearTimeout(timer);
  }
}

describe('./run --demo', { skip: ready ? false : 'needs an X display and build/qingsun' }, () => {
  let profile: Profile;
  const started: Run[] = [];

  before(() => {
    profile = makeProfile();
  });
  after(async () => {
    // Whatever a failed case left behind: its whole process group.
    for (const r of started) {
      if (r.proc.exitCode === null && r.proc.signalCode === null) {
        try {
          process.kill(-r.proc.pid!, 'SIGKILL');
        } catch {
          // already gone
        }
      }
    }
    profile?.remove();
  });

  const endings: { how: string; end(run: Run, shell: number): void; code: number }[] = [
    // As when the window is closed: its process ends (here by SIGTERM), and ./run answers its status.
    { how: 'the window\'s process ends', end: (_run, shell) => process.kill(shell, 'SIGTERM'), code: 143 },
    // Ctrl+C in the terminal: SIGINT to the whole foreground group.
    { how: 'Ctrl+C', end: (run) => process.kill(-run.proc.pid!, 'SIGINT'), code: 130 },
  ];

  for (const { how, end, code } of endings) {
    it(`opens the window beside the simulated engine, which stops when ${how}`, async () => {
      await portFree();
      const run = startRun(['--demo', '--no-build'], profile.env);
      started.push(run);
      const runPid = run.proc.pid!;
      const kids = () => children(runPid);
      const sim = await waitFor('the simulated engine', () => kids().find((c) => c.comm === 'node'), PATIENCE_MS);
      // The window opens once the simulator is ready (seconds; a minute on a loaded machine).
      const shell = await waitFor('the shell', () => kids().find((c) => c.comm === 'qingsun'), 240_000).catch((e: Error) => {
        throw new Error(`${e.message}; ./run said: ${run.out.join('')}`);
      });

      const health = (await (await fetch(`http://127.0.0.1:${PORT}/api/health`)).json()) as { live?: unknown };
      assert.equal(health.live, true, 'the simulator answers');
      const [win] = await waitFor('the main window', () => {
        const found = windowsOf(shell.pid).filter((w) => w.title === TITLE);
        return found.length ? found : undefined;
      }, PATIENCE_MS);
      assert.equal(win.width, 1440);
      // The page in the window reads from the simulator: its web engine holds connections to the port.
      await waitFor('the window\'s connections to the simulator', () => /WebKitNetwork/.test(connectionsToPort()), PATIENCE_MS);
      assert.match(run.out.join(''), /simulated engine on http:\/\/127\.0\.0\.1:8000; it stops when the window closes/);

      end(run, shell.pid);
      assert.equal(await within(run.exited, PATIENCE_MS, './run to end'), code, run.out.join(''));
      assert.equal(alive(sim.pid), false, 'the simulator is gone');
      assert.equal(alive(shell.pid), false, 'the shell is gone');
      assert.equal(await answers(), false, 'nothing answers on the port');
    });
  }

  it('says that port 8000 is taken and opens nothing', async () => {
    await portFree();
    const taken: Server = createServer((_req, res) => res.end('{}'));
    await new Promise<void>((ok) => taken.listen(PORT, '127.0.0.1', () => ok()));
    try {
      const run = startRun(['--demo', '--no-build'], profile.env);
      started.push(run);
      const status = await within(run.exited, PATIENCE_MS, './run to end');
      const out = run.out.join('');
      assert.equal(status, 1, out);
      assert.match(out, /127\.0\.0\.1:8000 is taken/);
      assert.doesNotMatch(out, /simulated engine on/);
    } finally {
      await new Promise<void>((ok) => {
        taken.closeAllConnections();
        taken.close(() => ok());
      });
    }
  });

  it('without a display says how to run it under a virtual one', async () => {
    const env = { ...profile.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = startRun(['--demo', '--no-build'], env);
    started.push(run);
    const status = await within(run.exited, PATIENCE_MS, './run to end');
    const out = run.out.join('');
    assert.equal(status, 1, out);
    assert.match(out, /no display/);
    assert.match(out, /xvfb-run -a \.\/run/);
  });
});
