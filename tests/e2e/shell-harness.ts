/**
 * Pieces for driving the real desktop shell (build/qingsun) under an X display: a throw-away
 * profile, a stand-in engine listener on 127.0.0.1:8000, window lookup through xwininfo/xprop.
 * QINGSUN_BUILD_DIR names another build folder (relative to the repository or absolute).
 */
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = resolve(fileURLToPath(new URL('../..', import.meta.url)));
/** The shell build the tests run: build/, unless QINGSUN_BUILD_DIR names another folder. */
export const BUILD_DIR = resolve(REPO, process.env.QINGSUN_BUILD_DIR || 'build');
export const SHELL = join(BUILD_DIR, 'qingsun');
/** The same program plus one test hook (QINGSUN_TEST_SCRIPT); built beside it, never shipped. */
export const SHELL_TEST_HOOKS = join(BUILD_DIR, 'qingsun-testhooks');
export const TITLE = '青隼工作台';
/**
 * How long the shell tests wait for what they wait for before giving up. Generous: on a loaded
 * machine a start of the shell alone may take half a minute, and the bound only ends a failing test.
 */
export const PATIENCE_MS = 120000;

export interface Profile {
  dir: string;
  env: NodeJS.ProcessEnv;
  remove(): void;
}

/** HOME and the XDG folders in a fresh temporary folder. */
export function makeProfile(): Profile {
  const dir = mkdtempSync(join(tmpdir(), 'qingsun-shell-'));
  const folders = { HOME: 'home', XDG_DATA_HOME: 'data', XDG_CACHE_HOME: 'cache', XDG_CONFIG_HOME: 'config', XDG_RUNTIME_DIR: 'run' };
  const env: NodeJS.ProcessEnv = { ...process.env };
  for (const [name, sub] of Object.entries(folders)) {
    const path = join(dir, sub);
    mkdirSync(path, { recursive: true, mode: 0o700 });
    env[name] = path;
  }
  delete env.WAYLAND_DISPLAY;
  delete env.QINGSUN_TEST_SCRIPT;
  return { dir, env, remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 }) };
}

export interface SeenRequest {
  method: string;
  url: string;
  origin: string | undefined;
  at: number;
}

export interface EngineListener {
  requests: SeenRequest[];
  /** Resolves with the first request that arrives after `since` (ms since the epoch). */
  nextRequest(since: number, timeoutMs: number): Promise<SeenRequest>;
  close(): Promise<void>;
}

/** A permissive stand-in for the engine: answers every request with {} and CORS headers. */
export async function startEngineListener(port = 8000): Promise<EngineListener> {
  const requests: SeenRequest[] = [];
  const waiters: Array<{ since: number; resolve: (r: SeenRequest) => void }> = [];
  const server: Server = createServer((req: IncomingMessage, res) => {
    const seen = { method: req.method ?? '', url: req.url ?? '', origin: req.headers.origin, at: Date.now() };
    requests.push(seen);
    for (const w of waiters.splice(0)) {
      if (seen.at >= w.since) w.resolve(seen);
      else waiters.push(w);
    }
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
    res.setHeader('Access-Control-Allow-Headers', req.headers['access-control-request-headers'] ?? '*');
    res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS');
    if (req.method === 'OPTIONS') {
      res.writeHead(204).end();
      return;
    }
    if ((req.url ?? '').startsWith('/api/events')) {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      return; // kept open, no events
    }
    res.writeHead(200, { 'Content-Type': 'application/json' }).end('{}');
  });
  await retryWhileBusy(port, () =>
    new Promise<void>((ok, fail) => {
      server.once('error', fail);
      server.listen(port, '127.0.0.1', () => {
        server.off('error', fail);
        ok();
      });
    }),
  );
  return {
    requests,
    nextRequest(since, timeoutMs) {
      const already = requests.find((r) => r.at >= since);
      if (already) return Promise.resolve(already);
      return new Promise((ok, fail) => {
        const timer = setTimeout(() => fail(new Error(`no request to 127.0.0.1:${port} within ${timeoutMs} ms`)), timeoutMs);
        waiters.push({ since, resolve: (r) => { clearTimeout(timer); ok(r); } });
      });
    },
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

/**
 * The interface inside the shell talks to 127.0.0.1:8000; on a shared machine another engine may
 * hold the port for a while. Retries `bind` until it stops failing with EADDRINUSE.
 */
export async function retryWhileBusy<T>(port: number, bind: () => Promise<T>, timeoutMs = 120000): Promise<T> {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await bind();
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== 'EADDRINUSE' || Date.now() > until) {
        throw new Error(`127.0.0.1:${port} is not available: ${(e as Error).message}`);
      }
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

export interface RunningShell {
  proc: ChildProcess;
  startedAt: number;
  stdout: string[];
  stderr: string[];
  /** Resolves with the first stdout line starting with `prefix` (without the prefix). */
  line(prefix: string, timeoutMs: number): Promise<string>;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  stop(): Promise<void>;
}

export interface ShellOptions {
  /** Hands the shell one more open descriptor (3, the end of a pipe), as a parent program may. */
  extraDescriptor?: boolean;
}

export function startShell(executable: string, env: NodeJS.ProcessEnv, script?: string, options: ShellOptions = {}): RunningShell {
  const startedAt = Date.now();
  const proc = spawn(executable, [], {
    env: script === undefined ? env : { ...env, QINGSUN_TEST_SCRIPT: script },
    stdio: options.extraDescriptor ? ['ignore', 'pipe', 'pipe', 'pipe'] : ['ignore', 'pipe', 'pipe'],
  });
  const stdout: string[] = [];
  const stderr: string[] = [];
  const lineWaiters: Array<() => void> = [];
  let buffer = '';
  proc.stdout!.setEncoding('utf8').on('data', (chunk: string) => {
    buffer += chunk;
    const lines = buffer.split('\n');
    buffer = lines.pop() ?? '';
    stdout.push(...lines);
    for (const w of lineWaiters.splice(0)) w();
  });
  proc.stderr!.setEncoding('utf8').on('data', (chunk: string) => stderr.push(chunk));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((ok) =>
    proc.once('exit', (code, signal) => {
      for (const w of lineWaiters.splice(0)) w();
      ok({ code, signal });
    }),
  );
  return {
    proc,
    startedAt,
    stdout,
    stderr,
    exited,
    line(prefix, timeoutMs) {
      return new Promise((ok, fail) => {
        const timer = setTimeout(() => fail(new Error(`no "${prefix}" line within ${timeoutMs} ms; stderr: ${stderr.join('')}`)), timeoutMs);
        const check = () => {
          const found = stdout.find((l) => l.startsWith(prefix));
          if (found !== undefined) {
            clearTimeout(timer);
            ok(found.slice(prefix.length));
          } else if (proc.exitCode !== null || proc.signalCode !== null) {
            clearTimeout(timer);
            fail(new Error(`shell ended before a "${prefix}" line; stdout: ${stdout.join('\n')} stderr: ${stderr.join('')}`));
          } else {
            lineWaiters.push(check);
          }
        };
        check();
      });
    },
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
    },
  };
}

/** Runs a test-hook script in the main window and answers its JSON result. */
export async function runHook<T>(env: NodeJS.ProcessEnv, script: string, timeoutMs = PATIENCE_MS): Promise<{ result: T; shell: RunningShell }> {
  const shell = startShell(SHELL_TEST_HOOKS, env, script);
  try {
    const raw = await Promise.race([
      shell.line('QINGSUN_TEST_RESULT ', timeoutMs),
      shell.line('QINGSUN_TEST_ERROR ', timeoutMs).then((e) => Promise.reject(new Error(`script failed: ${e}`))),
    ]);
    return { result: JSON.parse(raw) as T, shell };
  } catch (e) {
    await shell.stop();
    throw e;
  }
}

export interface XWindow {
  id: string;
  title: string;
  width: number;
  height: number;
  x: number;
  y: number;
}

/** Top-level windows of a process, from xwininfo (mapped ones of a real size only). */
export function windowsOf(pid: number): XWindow[] {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  const out: XWindow[] = [];
  for (const line of tree.split('\n')) {
    const m = line.match(/^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
    if (!m) continue;
    const [, id, title, w, h, x, y] = m;
    // A window may go away between the listing and these questions.
    let owner = '';
    let state = '';
    try {
      owner = execFileSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      if (!owner.includes(`= ${pid}`)) continue;
      state = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      continue;
    }
    if (!/Map State: IsViewable/.test(state)) continue;
    // Geometry from the same look as the map state: the listing may predate the window's placement.
    const at = (name: string, listed: string) => Number(state.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1] ?? listed);
    out.push({
      id,
      title,
      width: at('Width', w),
      height: at('Height', h),
      x: at('Absolute upper-left X', x),
      y: at('Absolute upper-left Y', y),
    });
  }
  return out;
}

export async function waitFor<T>(what: string, probe: () => T | undefined | null | false, timeoutMs: number): Promise<T> {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Mapped top-level windows of the display, titled or not, with their width. */
export function viewableWindows(): Array<{ id: string; title: string; width: number }> {
  const out: Array<{ id: string; title: string; width: number }> = [];
  for (const line of execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).split('\n')) {
    const m = line.match(/^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*\)\s+(\d+)x(\d+)/);
    if (!m) continue;
    try {
      const state = execFileSync('xwininfo', ['-id', m[1]], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      if (/Map State: IsViewable/.test(state)) out.push({ id: m[1], title: m[2] ?? '', width: Number(m[3]) });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** The _NET_WM_PID line of a window ("" when it has none or is gone). */
export function windowPid(id: string): string {
  try {
    return execFileSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

/**
 * The shell's save dialog titled `title` (the shell says "保存" when the page gives none) once it
 * is on the screen; `except` skips a dialog seen before.
 */
export function waitForSaveDialog(title: string, except?: string, timeoutMs = PATIENCE_MS): Promise<string> {
  return waitFor(`the save dialog "${title}"`, () => viewableWindows().find((w) => w.title === title && w.width >= 100 && w.id !== except)?.id, timeoutMs);
}

/** Whether the dialog `id` is still on the screen. */
export function dialogShown(id: string): boolean {
  return viewableWindows().some((w) => w.id === id);
}

/**
 * The question a dialog asks on top of itself (the overwrite question of a save dialog): another
 * window of the same program, neither the main window nor a sliver.
 */
export function waitForQuestion(dialog: string, timeoutMs = PATIENCE_MS): Promise<string> {
  const owner = windowPid(dialog);
  return waitFor('the question over the dialog', () => {
    return viewableWindows().find((w) => w.id !== dialog && w.title !== TITLE && w.width > 50 && windowPid(w.id) === owner)?.id;
  }, timeoutMs);
}

/**
 * Keys to a window: it gets the keyboard first (xdotool waits until the X server says it has it;
 * GTK handles the focus change before the keys that follow it), then each xdotool command runs.
 */
export function keysTo(id: string, ...commands: string[][]): void {
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  for (const c of commands) execFileSync('xdotool', c);
}

export function screenSize(): { width: number; height: number } {
  const info = execFileSync('xwininfo', ['-root'], { encoding: 'utf8' });
  return { width: Number(info.match(/Width: (\d+)/)?.[1]), height: Number(info.match(/Height: (\d+)/)?.[1]) };
}

export function minimumSize(id: string): { width: number; height: number } | null {
  const hints = execFileSync('xprop', ['-id', id, 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
  const m = hints.match(/minimum size: (\d+) by (\d+)/);
  return m ? { width: Number(m[1]), height: Number(m[2]) } : null;
}

export interface ReportServer {
  /** POST the report's JSON here from the page (any origin may). */
  url: string;
  close(): void;
}

/**
 * A loopback server a page in the shell reports to, so that the test can act at an exact point of
 * the page's script: `answer` gets each report (and its number, from 0), may wait for a condition,
 * and its value goes back to the page as JSON.
 */
export async function startReportServer(answer: (report: unknown, index: number) => unknown): Promise<ReportServer> {
  let count = 0;
  const server = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8').on('data', (c: string) => (body += c)).on('end', async () => {
      const headers = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };
      try {
        const value = await answer(body ? JSON.parse(body) : null, count++);
        res.writeHead(200, headers).end(JSON.stringify(value ?? null));
      } catch (e) {
        res.writeHead(500, headers).end(JSON.stringify(String(e)));
      }
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', () => ok()));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/report`,
    close() {
      server.closeAllConnections();
      server.close();
    },
  };
}

/** The open descriptors of a process: number -> what it names ("socket:[123]", "/dev/null", …). */
export function descriptorsOf(pid: number): Map<number, string> {
  const out = new Map<number, string>();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      out.set(Number(fd), readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      // closed meanwhile
    }
  }
  return out;
}

/** Whether some file of the web view's data folder in `profile` holds `value` (as UTF-8 or UTF-16). */
export function storedOnDisk(profile: Profile, value: string): boolean {
  const folder = join(profile.env.XDG_DATA_HOME!, 'com.qingsun.vuruzavav');
  const wanted = [Buffer.from(value, 'utf8'), Buffer.from(value, 'utf16le')];
  let entries;
  try {
    entries = readdirSync(folder, { recursive: true, withFileTypes: true });
  } catch {
    return false;
  }
  for (const entry of entries) {
    if (!entry.isFile()) continue;
    try {
      const bytes = readFileSync(join(entry.parentPath ?? entry.path, entry.name));
      if (wanted.some((w) => bytes.includes(w))) return true;
    } catch {
      // replaced meanwhile
    }
  }
  return false;
}
