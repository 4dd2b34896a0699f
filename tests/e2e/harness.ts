/**
 * Shared pieces of the end-to-end suites: Debian's Chromium driven by playwright-core, a static file
 * server for built pages, and a build of the small fixture page that exposes the interface's core
 * modules to the test.
 */
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from 'playwright-core';
import { createServer, type Server } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { mkdirSync, mkdtempSync, readFileSync, statSync, existsSync, rmSync } from 'node:fs';
import { after, before } from 'node:test';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import assert from 'node:assert/strict';

export const REPO = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const DIST = join(REPO, 'dist');
export const CHROMIUM = process.env.QINGSUN_CHROMIUM ?? '/usr/bin/chromium';

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--lang=zh-CN',
];

export interface BrowserSession {
  browser: Browser;
  context: BrowserContext;
  page: Page;
  /** Console errors and uncaught page errors, for tests that assert a clean run. */
  errors: string[];
  close(): Promise<void>;
}

export async function openBrowser(viewport = { width: 1440, height: 900 }): Promise<BrowserSession> {
  const userDataDir = mkdtempSync(join(tmpdir(), 'qingsun-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    args: CHROMIUM_ARGS,
    headless: true,
    viewport,
    locale: 'zh-CN',
    timezoneId: 'Asia/Shanghai',
  });
  context.setDefaultTimeout(PATIENCE);
  const browser = context.browser() as Browser;
  const page = context.pages()[0] ?? (await context.newPage());
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(`pageerror: ${e.message}`));
  return {
    browser,
    context,
    page,
    errors,
    async close() {
      await context.close().catch(() => {});
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.map': 'application/json',
};

export interface StaticServer {
  url: string;
  port: number;
  close(): Promise<void>;
}

/** Serves a folder on 127.0.0.1; unknown paths answer the folder's index.html, like the shell does. */
export async function serveDir(dir: string, port = 0): Promise<StaticServer> {
  const root = resolve(dir);
  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    let path = normalize(join(root, decodeURIComponent(url.pathname)));
    if (!path.startsWith(root + sep) && path !== root) path = join(root, 'index.html');
    if (!existsSync(path) || statSync(path).isDirectory()) {
      const index = join(path, 'index.html');
      path = existsSync(index) ? index : join(root, 'index.html');
    }
    res.writeHead(200, { 'Content-Type': MIME[extname(path)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(readFileSync(path));
  });
  await new Promise<void>((ok) => server.listen(port, '127.0.0.1', ok));
  const addr = server.address();
  const actual = typeof addr === 'object' && addr ? addr.port : port;
  return {
    url: `http://127.0.0.1:${actual}`,
    port: actual,
    close: () => new Promise<void>((ok) => { server.closeAllConnections(); server.close(() => ok()); }),
  };
}

/**
 * Builds the interface into a fresh temporary folder of its own (not dist/, which others may rebuild
 * while a suite runs). The caller removes the folder when done.
 */
export async function buildInterface(): Promise<string> {
  const { build } = await import('vite');
  const outDir = mkdtempSync(join(tmpdir(), 'qingsun-ui-'));
  await build({ configFile: join(REPO, 'client/vite.config.ts'), logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  return outDir;
}

/** What a browser suite shares: the interface built for it, one browser, and every dialog the page opened. */
export interface BrowserSuite {
  build: string;
  session: BrowserSession;
  dialogs: string[];
}

/**
 * For a test file: builds the interface and opens one browser before its tests, closes and removes both
 * after them. Every alert, confirm or prompt the page opens is recorded and dismissed.
 */
export function browserSuite(shots?: string): BrowserSuite {
  const suite = { build: '', session: undefined, dialogs: [] } as unknown as BrowserSuite;
  before(async () => {
    suite.build = await buildInterface();
    suite.session = await openBrowser({ width: 1440, height: 900 });
    suite.session.page.setDefaultTimeout(PATIENCE);
    suite.session.page.on('dialog', (d) => {
      suite.dialogs.push(d.message());
      void d.dismiss();
    });
    if (shots) mkdirSync(shots, { recursive: true });
  });
  after(async () => {
    await suite.session?.close();
    if (suite.build) rmSync(suite.build, { recursive: true, force: true });
  });
  return suite;
}

/** A loopback port where nothing listens (taken and released at once). */
export async function deadPort(): Promise<number> {
  const srv = createNetServer();
  await new Promise<void>((ok) => srv.listen(0, '127.0.0.1', ok));
  const port = (srv.address() as { port: number }).port;
  await new Promise<void>((ok) => srv.close(() => ok()));
  return port;
}

let fixtureDir: string | null = null;

/**
 * Builds the fixture page (tests/e2e/fixture) once per process: a page that loads the interface's
 * core modules and hangs them on `window.qs` so a test can drive them in the real browser.
 */
export async function buildFixture(): Promise<string> {
  if (fixtureDir) return fixtureDir;
  const { build } = await import('vite');
  const outDir = mkdtempSync(join(tmpdir(), 'qingsun-fixture-'));
  await build({
    configFile: false,
    logLevel: 'warn',
    root: join(REPO, 'tests/e2e/fixture'),
    base: './',
    define: { __BUILD_API_BASE__: JSON.stringify('') },
    build: { outDir, emptyOutDir: true, target: 'es2022' },
  });
  fixtureDir = outDir;
  return outDir;
}

/**
 * How long a wait (and a browser action) may take before it fails. Only a bound for a fault: a wait
 * ends as soon as its condition holds, and on a loaded machine (a shared runner, several suites at
 * once) a login that takes milliseconds alone has been seen to take twenty seconds.
 */
export const PATIENCE = 60_000;

/** Polls until `probe` answers truthy, or fails after `ms`. */
export async function waitFor<T>(probe: () => Promise<T> | T, ms = PATIENCE, what = 'condition'): Promise<T> {
  const end = Date.now() + ms;
  let last: unknown;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
      last = v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** The visible text of an element with runs of blanks folded to one. */
export const textOf = async (l: Locator): Promise<string> => (await l.innerText()).replace(/\s+/g, ' ').trim();

/**
 * Waits until the element's text (blanks folded) is `want`, or matches it; answers the text. An
 * element shows what arrives when it arrives, so a text is never read just once.
 */
export async function expectText(l: Locator, want: string | RegExp, what = String(want), ms = PATIENCE): Promise<string> {
  let last = '';
  const ok = (t: string) => (typeof want === 'string' ? t === want : want.test(t));
  try {
    return await waitFor(async () => {
      last = await textOf(l);
      return ok(last) ? last : '';
    }, ms, what);
  } catch {
    throw new Error(`timed out waiting for ${what}: the text is ${JSON.stringify(last)}`);
  }
}

/**
 * Waits until `read` answers a value deeply equal to `want`; fails like assert.deepEqual with the
 * last value read.
 */
export async function expectValue<T>(read: () => Promise<T>, want: T, what: string, ms = PATIENCE): Promise<void> {
  let last: T | undefined;
  try {
    await waitFor(async () => isDeepStrictEqual((last = await read()), want), ms, what);
  } catch {
    assert.deepEqual(last, want, `timed out waiting for ${what}`);
  }
}

export interface FetchLog {
  /** How many requests the page has sent so far; pass it to `since`. */
  mark(): Promise<number>;
  /** Path and query of each request to `origin` sent after `mark` (in order); `withToken` keeps only those carrying a bearer token. */
  since(mark: number, origin: string, withToken?: boolean): Promise<string[]>;
}

/**
 * Logs every fetch of the page inside the page, at the moment it is called, before any answer.
 * A clock jump (page.clock.fastForward) returns only after the timers it fired have run, so the log
 * read after it holds every request they sent: nothing to wait for, and a request that is not in
 * the log was not sent. Install before the page is loaded.
 */
export async function logFetches(page: Page): Promise<FetchLog> {
  await page.addInitScript(() => {
    const log: { url: string; token: boolean }[] = [];
    const send = window.fetch.bind(window);
    Object.defineProperty(window, '__qsFetches', { value: log });
    window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      let token = false;
      try {
        const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
        token = /^Bearer ./.test(headers.get('authorization') ?? '');
      } catch {
        // headers the browser refuses: the request fails on its own below
      }
      try {
        log.push({ url: new URL(input instanceof Request ? input.url : String(input), location.href).href, token });
      } catch {
        log.push({ url: 'invalid:', token });
      }
      return send(input, init);
    };
  });
  const read = () => page.evaluate(() => ((window as unknown as { __qsFetches?: { url: string; token: boolean }[] }).__qsFetches ?? []).map((e) => ({ ...e })));
  return {
    mark: async () => (await read()).length,
    async since(mark, origin, withToken = false) {
      return (await read())
        .slice(mark)
        .filter((e) => (!withToken || e.token) && e.url.startsWith(`${origin}/`))
        .map((e) => {
          const u = new URL(e.url);
          return u.pathname + u.search;
        });
    },
  };
}

/**
 * Lets the page run the work it has queued behind the current task: React runs the effects of a
 * render (a page's clean-up when it is left, among them) from a message-channel task, and a message
 * posted now is delivered after it.
 */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(
    () =>
      new Promise<void>((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(null);
      }),
  );
}
