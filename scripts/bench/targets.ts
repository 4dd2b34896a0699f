/**
 * The two programs the benchmark compares, started the same way each time: the desktop shell
 * (its test-hook build, which is the product plus a script run once the page has loaded) and
 * Debian's Chromium as an app window. Both get a fresh profile (HOME and the XDG folders in a new
 * temporary folder) and the same X display; both run the page agent of agent.ts.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';

import { makeProfile, startShell } from '../../tests/e2e/shell-harness.ts';
import type { AgentHandle, ControlServer } from './agent.ts';
import { processTree, treeCpu, treeMemory, type CpuUse, type TreeMemory } from './procs.ts';

export type TargetName = 'shell' | 'chromium';

export interface LaunchOptions {
  control: ControlServer;
  /** Code the agent runs as soon as it starts (the scenarios' early probes). */
  early: string[];
  display: string;
  /** Where Chromium opens the interface (the engine serving the built interface on its origin). */
  appUrl: string;
  shellExecutable: string;
  chromiumExecutable: string;
}

export interface Session {
  target: TargetName;
  /** Milliseconds since the epoch just before the program was started. */
  launchedAt: number;
  pid: number;
  agent: AgentHandle;
  eval<T = unknown>(body: string, timeoutMs?: number): Promise<T>;
  memory(): TreeMemory;
  cpu(seconds: number, extraPids?: number[]): Promise<CpuUse & { extraPercent: number }>;
  /** Lines the program wrote to its error stream (for failure messages). */
  stderr(): string;
  stop(): Promise<void>;
}

/** Generous: on a loaded machine a start can take tens of seconds. */
const CONNECT_TIMEOUT_MS = 120_000;

export async function launch(target: TargetName, o: LaunchOptions): Promise<Session> {
  return target === 'shell' ? launchShell(o) : launchChromium(o);
}

async function launchShell(o: LaunchOptions): Promise<Session> {
  const profile = makeProfile();
  const agent = o.control.agent('shell', o.early);
  const shell = startShell(o.shellExecutable, { ...profile.env, DISPLAY: o.display }, agent.source);
  const pid = shell.proc.pid!;
  const session = makeSession('shell', shell.startedAt, pid, undefined, agent, () => shell.stderr.join(''), async () => {
    agent.quit();
    const tree = processTree(pid);
    await shell.stop();
    await endTree(tree);
    profile.remove();
  });
  await connectOrFail(session, agent, shell.exited);
  return session;
}

async function launchChromium(o: LaunchOptions): Promise<Session> {
  const profile = makeProfile();
  const dataDir = join(profile.dir, 'chromium');
  const agent = o.control.agent('chromium', o.early);
  const args = [
    `--app=${o.appUrl}`,
    `--user-data-dir=${dataDir}`,
    '--no-first-run',
    '--no-default-browser-check',
    // The benchmark runs as root on the test machines, where Chromium refuses its sandbox.
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    '--password-store=basic',
    '--window-size=1440,900',
    '--window-position=240,90',
    // Only to start the page agent once; the connection is closed before anything is measured.
    '--remote-debugging-port=0',
  ];
  const launchedAt = Date.now();
  const proc: ChildProcess = spawn(o.chromiumExecutable, args, {
    env: { ...profile.env, DISPLAY: o.display },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const stderr: string[] = [];
  proc.stderr!.setEncoding('utf8').on('data', (c: string) => stderr.length < 400 && stderr.push(c));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((ok) => proc.once('exit', (code, signal) => ok({ code, signal })));
  const pid = proc.pid!;
  const session = makeSession('chromium', launchedAt, pid, dataDir, agent, () => stderr.join(''), async () => {
    agent.quit();
    const tree = processTree(pid, dataDir);
    if (proc.exitCode === null && proc.signalCode === null) {
      proc.kill('SIGTERM');
      const timer = setTimeout(() => proc.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
    }
    await endTree(tree);
    profile.remove();
  });
  try {
    await startAgentOverDevTools(dataDir, o.appUrl, agent, exited);
  } catch (e) {
    const exit = proc.exitCode ?? proc.signalCode;
    await session.stop();
    throw new Error(`${(e as Error).message}${exit === null ? '' : ` (exit ${exit})`}; stderr:\n${session.stderr().slice(-2000)}`);
  }
  await connectOrFail(session, agent, exited);
  return session;
}

function makeSession(
  target: TargetName,
  launchedAt: number,
  pid: number,
  marker: string | undefined,
  agent: AgentHandle,
  stderr: () => string,
  stop: () => Promise<void>,
): Session {
  let stopped: Promise<void> | null = null;
  return {
    target,
    launchedAt,
    pid,
    agent,
    eval: (body, timeoutMs) => agent.eval(body, timeoutMs),
    memory: () => treeMemory(pid, marker),
    cpu: (seconds, extra) => treeCpu(pid, seconds, marker, extra),
    stderr,
    stop: () => (stopped ??= stop()),
  };
}

async function connectOrFail(session: Session, agent: AgentHandle, exited: Promise<unknown>): Promise<void> {
  let timer: NodeJS.Timeout | undefined;
  try {
    await Promise.race([
      agent.connected,
      exited.then(() => Promise.reject(new Error(`${session.target} ended before its page agent started; stderr:\n${session.stderr().slice(-2000)}`))),
      new Promise((_, fail) => {
        timer = setTimeout(() => fail(new Error(`${session.target}: the page agent did not start within ${CONNECT_TIMEOUT_MS} ms; stderr:\n${session.stderr().slice(-2000)}`)), CONNECT_TIMEOUT_MS);
      }),
    ]);
  } catch (e) {
    await session.stop();
    throw e;
  } finally {
    clearTimeout(timer);
  }
}

/** Waits for the processes of a tree to end; what is left after 10 s is killed by its id. */
async function endTree(tree: { pid: number }[]): Promise<void> {
  const alive = () => tree.filter((p) => existsSync(`/proc/${p.pid}`) && !isZombie(p.pid));
  const until = Date.now() + 10_000;
  while (alive().length && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  for (const p of alive()) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

function isZombie(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z';
  } catch {
    return true;
  }
}

/**
 * Starts the page agent in Chromium's app window: finds the page through the DevTools endpoint,
 * waits for its load event (as the shell's hook does) and starts the agent there, then closes the
 * DevTools connection so that nothing of it is attached while the figures are taken.
 */
async function startAgentOverDevTools(dataDir: string, appUrl: string, agent: AgentHandle, exited: Promise<unknown>): Promise<void> {
  let ended = false;
  void exited.then(() => (ended = true));
  const until = Date.now() + CONNECT_TIMEOUT_MS;
  const pause = () => new Promise((r) => setTimeout(r, 20));
  const check = () => {
    if (ended) throw new Error('chromium ended before its page could be reached');
    if (Date.now() > until) throw new Error(`chromium: no page at ${appUrl} within ${CONNECT_TIMEOUT_MS} ms`);
  };
  const portFile = join(dataDir, 'DevToolsActivePort');
  let port = 0;
  while (!port) {
    check();
    if (existsSync(portFile)) port = Number(readFileSync(portFile, 'utf8').split('\n')[0]) || 0;
    if (!port) await pause();
  }
  for (;;) {
    check();
    let wsUrl: string | undefined;
    try {
      const list = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as Array<{ type: string; url: string; webSocketDebuggerUrl?: string }>;
      wsUrl = list.find((t) => t.type === 'page' && t.url.startsWith(appUrl))?.webSocketDebuggerUrl;
    } catch {
      // the endpoint is not answering yet
    }
    if (wsUrl && (await evaluateOnce(wsUrl, appUrl, agent.source)) === 'started') return;
    await pause();
  }
}

function evaluateOnce(wsUrl: string, appUrl: string, source: string): Promise<string> {
  const expression = `(async () => {
    if (!location.href.startsWith(${JSON.stringify(appUrl)})) return 'not yet';
    if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r, { once: true }));
    void (async function () {\n${source}\n})().catch((e) => console.error('[bench] agent', e));
    return 'started';
  })()`;
  return new Promise((ok) => {
    const ws = new WebSocket(wsUrl);
    const done = (v: string) => {
      ws.removeAllListeners();
      ws.on('error', () => {});
      ws.close();
      ok(v);
    };
    ws.on('open', () => ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression, awaitPromise: true, returnByValue: true } })));
    ws.on('message', (data) => {
      const msg = JSON.parse(String(data)) as { id?: number; result?: { result?: { value?: unknown } } };
      if (msg.id === 1) done(String(msg.result?.result?.value ?? 'failed'));
    });
    ws.on('error', () => done('failed'));
    ws.on('close', () => done('failed'));
  });
}

