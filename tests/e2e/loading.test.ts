/**
 * Loading in pieces, in Chromium against the simulated engine and in the real shell: the first start
 * of "/" fetches the entry, its static imports and its style sheets (as the build's manifest and
 * scripts/sizes.ts read them) and nothing more, even once Today and its morning card are drawn (no
 * other page, overlay, Markdown view, charting kit or conversation store), within the first-start
 * budget; every other page, the pop-out window and the palette fetch their own chunk on first use; a
 * chunk that cannot be fetched shows a failure state whose "重试" brings the page. The shell serves
 * every chunk through its scheme: each page and the palette with its style sheet arrive in the real
 * web view. Saves screenshots under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page, Request } from 'playwright-core';
import type { Plugin } from 'vite';
import { openBrowser, PATIENCE, REPO, waitFor, type BrowserSession } from './harness.ts';
import { makeProfile, runHook, startEngineListener, type EngineListener, type Profile } from './shell-harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import { brotliSize, firstStartFiles, FIRST_START_BUDGET } from '../../scripts/sizes.ts';
import { CHART_KIT, MARKDOWN_VIEW } from '../../client/vite.config.ts';

const SHOTS = '/tmp/qingsun-shots';

interface ManifestChunk {
  file: string;
  src?: string;
  isEntry?: boolean;
  imports?: string[];
  dynamicImports?: string[];
  css?: string[];
}
type Manifest = Record<string, ManifestChunk>;

/** The files a chunk brings: its own, those of the chunks it imports statically, and their style sheets. */
function closure(manifest: Manifest, key: string, into = new Set<string>()): Set<string> {
  const chunk = manifest[key];
  if (!chunk || into.has(chunk.file)) return into;
  into.add(chunk.file);
  for (const css of chunk.css ?? []) into.add(css);
  for (const next of chunk.imports ?? []) closure(manifest, next, into);
  return into;
}

/** The routes of the main window other than Today: the page module and its heading. */
/**
 * The pages besides Today: the chunk of each, and the views a page draws at once on its first
 * visit, which arrive as chunks of their own (the desk's live tab shows the price chart, so the
 * charting kit comes with the desk), with what shows once they are drawn.
 */
const PAGES: { path: string; src: string; title: string; views?: string[]; drawn?: string }[] = [
  { path: '/ai', src: 'pages/ai/AiPage.tsx', title: 'AI 对话' },
  {
    path: '/trade',
    src: 'pages/trade/TradePage.tsx',
    title: '交易台',
    views: ['pages/trade/chart/PriceChart.tsx'],
    drawn: '[data-testid="chart-slot"] canvas',
  },
  { path: '/news', src: 'pages/news/NewsPage.tsx', title: '资讯中枢' },
  { path: '/research', src: 'pages/research/ResearchPage.tsx', title: '研究台' },
  { path: '/settings', src: 'pages/settings/SettingsPage.tsx', title: '设置' },
];
const LATE = [...PAGES.map((p) => p.src), 'pages/positions-mini/PositionsMini.tsx', 'core/palette/CommandPalette.tsx', 'core/update/UpdateToast.tsx'];

/** Modules that only a later moment may bring: other pages, the overlays shown on use, the heavy views. */
const NOT_AT_START: { what: string; test: RegExp }[] = [
  { what: 'a page other than Today', test: /[\\/]client[\\/]pages[\\/](?!today[\\/])[^\\/]+[\\/]/ },
  { what: 'the command palette', test: /[\\/]client[\\/]core[\\/]palette[\\/]CommandPalette\.tsx$/ },
  { what: 'the update toast', test: /[\\/]client[\\/]core[\\/]update[\\/]UpdateToast\.tsx$/ },
  { what: 'the Markdown view', test: MARKDOWN_VIEW },
  { what: 'the charting kit', test: CHART_KIT },
];

let build: string;
let manifest: Manifest;
/** The modules in each file of the build. */
const modulesOf = new Map<string, string[]>();
/** What the Today page may fetch on its own while it is shown (its dynamic imports and theirs). */
let todayMay: Set<string>;
let sim: SimHandle;
let session: BrowserSession;

before(async () => {
  const { build: viteBuild } = await import('vite');
  build = mkdtempSync(join(tmpdir(), 'qingsun-ui-'));
  const recordModules: Plugin = {
    name: 'record-modules',
    generateBundle(_options, bundle) {
      for (const c of Object.values(bundle)) if (c.type === 'chunk') modulesOf.set(c.fileName, c.moduleIds);
    },
  };
  await viteBuild({
    configFile: join(REPO, 'client/vite.config.ts'),
    logLevel: 'warn',
    plugins: [recordModules],
    build: { outDir: build, emptyOutDir: true, manifest: true },
  });
  manifest = JSON.parse(readFileSync(join(build, '.vite/manifest.json'), 'utf8')) as Manifest;
  const entry = Object.values(manifest).find((c) => c.isEntry) as ManifestChunk;
  todayMay = new Set((entry.dynamicImports ?? []).filter((k) => !LATE.includes(k)).flatMap((k) => [...closure(manifest, k)]));
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: build });
  session = await openBrowser({ width: 1440, height: 900 });
  session.page.setDefaultTimeout(PATIENCE);
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await session?.close();
  await sim?.close();
  if (build) rmSync(build, { recursive: true, force: true });
});

/** Every file of the build the page asks for from now on (paths relative to the build). */
function recordFetches(page: Page): { files: string[]; stop(): void } {
  const files: string[] = [];
  const origin = new URL(sim.url).origin;
  const onRequest = (r: Request) => {
    const url = new URL(r.url());
    if (url.origin === origin && url.pathname.startsWith('/assets/')) files.push(url.pathname.slice(1));
  };
  page.on('request', onRequest);
  return { files, stop: () => page.off('request', onRequest) };
}

const sorted = (files: Iterable<string>) => [...new Set(files)].sort();

/** What of NOT_AT_START (but `allowed`) the given files hold, as "what: module in file". */
function laterPieces(files: string[], allowed: RegExp[] = []): string[] {
  const found: string[] = [];
  for (const file of files) {
    for (const id of modulesOf.get(file) ?? []) {
      const rule = NOT_AT_START.find((r) => r.test.test(id) && !allowed.some((a) => a.test(id)));
      if (rule) found.push(`${rule.what}: ${id} in ${file}`);
    }
  }
  return found;
}

/** Brotli bytes of the JS and CSS files among `files`, as the shell embeds them. */
const brotliOf = (files: string[]) =>
  files.filter((f) => /\.(js|css)$/.test(f)).reduce((n, f) => n + brotliSize(readFileSync(join(build, f))), 0);
const heading = (page: Page, name: string) => page.getByRole('heading', { level: 1, name, exact: true });

/** A fresh start of the window at the given fragment, recording what it fetches. */
async function freshStart(page: Page, hash: string) {
  await page.goto('about:blank');
  const log = recordFetches(page);
  await page.goto(`${sim.url}/${hash}`);
  return log;
}

describe('loading in pieces (Chromium)', { timeout: 120_000 }, () => {
  test('the first start of "/" fetches the entry, its static imports and style sheets, no other page, overlay or heavy view, within budget', async (t) => {
    const fromHtml = firstStartFiles(build);
    const entry = Object.keys(manifest).find((k) => manifest[k].isEntry) as string;
    assert.deepEqual(fromHtml, sorted(closure(manifest, entry)), 'index.html and the manifest name the same first start');
    for (const key of LATE) {
      assert.ok(manifest[key], `${key} is a chunk of its own`);
      assert.ok(!fromHtml.includes(manifest[key].file), `${key} is not part of the first start`);
    }
    assert.deepEqual(laterPieces(fromHtml), []);

    const page = session.page;
    const log = await freshStart(page, '#/');
    await heading(page, '今日').waitFor();
    // The Today page has read the engine and drawn its cards: everything the start imports is in.
    await page.getByTestId('focus-card').waitFor();
    await page.getByTestId('selfcheck-summary').waitFor();
    // The morning card with nothing saved: its digest and its review button, without the conversation store.
    await page.getByTestId('morning-process').waitFor({ state: 'visible' });
    log.stop();
    const fetched = sorted(log.files);
    assert.deepEqual(fromHtml.filter((f) => !fetched.includes(f)), [], 'every file of the first start is fetched');
    assert.deepEqual(laterPieces(fetched), [], 'nothing of a later moment is fetched');
    assert.deepEqual(fetched.filter((f) => !fromHtml.includes(f)), [], 'nothing but the entry, its static imports and style sheets');
    const bytes = brotliOf(fetched);
    t.diagnostic(`first start: ${fetched.length} files, ${(bytes / 1000).toFixed(1)} KB brotli`);
    assert.ok(bytes <= FIRST_START_BUDGET, `the first start fetches ${bytes} bytes of brotli, above ${FIRST_START_BUDGET}`);
    await page.screenshot({ path: join(SHOTS, 'loading-first-start.png') });
  });

  test('each page fetches its own chunk on its first visit, and nothing on the next', async () => {
    const page = session.page;
    const log = await freshStart(page, '#/');
    await page.getByTestId('focus-card').waitFor();
    /** Files fetched since `from` that are neither the page's own nor what Today fetches on its own. */
    const strangers = (from: number, own: Set<string>) => log.files.slice(from).filter((f) => !own.has(f) && !todayMay.has(f));

    for (const { path, src, title, views = [], drawn } of PAGES) {
      const from = log.files.length;
      const own = closure(manifest, src);
      for (const v of views) closure(manifest, v, own);
      const fetchedBefore = new Set(log.files);
      await page.evaluate((p) => (location.hash = `#${p}`), path);
      await heading(page, title).waitFor();
      if (drawn) await page.locator(drawn).first().waitFor();
      const during = new Set(log.files.slice(from));
      assert.deepEqual([...own].filter((f) => !fetchedBefore.has(f) && !during.has(f)), [], `${path} fetches its chunk`);
      assert.ok(during.has(manifest[src].file), `${path}: its chunk comes on the first visit`);
      assert.deepEqual(strangers(from, own), [], `${path} fetches nothing else`);
    }

    // Every chunk is in: visiting each page again fetches none of them.
    const from = log.files.length;
    for (const { path, title } of [...PAGES, { path: '/', title: '今日' }]) {
      await page.evaluate((p) => (location.hash = `#${p}`), path);
      await heading(page, title).waitFor();
    }
    log.stop();
    assert.deepEqual(strangers(from, new Set()), []);
  });

  test('the pop-out window fetches the first start and its own chunk; the palette arrives on its first opening', async () => {
    const page = session.page;
    const first = firstStartFiles(build);
    const mini = await freshStart(page, '#/positions-mini');
    await page.getByTestId('positions-mini').waitFor();
    mini.stop();
    const own = closure(manifest, 'pages/positions-mini/PositionsMini.tsx');
    assert.deepEqual([...first, ...own].filter((f) => !mini.files.includes(f)), [], 'the first start and the pop-out chunk are fetched');
    // The monitor closes positions with the desk's own actions (and their helpers), not a copy of them;
    // the desk's page itself stays out.
    const deskActions = /[\\/]client[\\/]pages[\\/]trade[\\/](actions[\\/]|desk\.ts$|monitor\.ts$)/;
    assert.deepEqual(laterPieces(mini.files, [/[\\/]client[\\/]pages[\\/]positions-mini[\\/]/, CHART_KIT, deskActions]), []);

    const main = await freshStart(page, '#/');
    await page.getByTestId('focus-card').waitFor();
    const atStart = new Set(main.files);
    const palette = [...closure(manifest, 'core/palette/CommandPalette.tsx')].filter((f) => !atStart.has(f));
    assert.ok(palette.includes(manifest['core/palette/CommandPalette.tsx'].file), 'no palette at start');
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const opening = recordFetches(page);
    await page.keyboard.press('Control+k');
    const field = page.getByRole('combobox');
    await waitFor(() => field.evaluate((el) => el === document.activeElement), PATIENCE, 'focus in the search field');
    opening.stop();
    main.stop();
    assert.deepEqual(palette.filter((f) => !opening.files.includes(f)), [], 'the palette and its style sheet come at its opening');
    assert.deepEqual(opening.files.filter((f) => !palette.includes(f) && !todayMay.has(f)), [], 'and nothing else');
    await page.keyboard.press('Escape');
    await field.waitFor({ state: 'detached' });
  });

  test('a page chunk that cannot be fetched shows the loading block, then a failure state whose "重试" brings the page', async () => {
    const page = session.page;
    const chunk = manifest['pages/research/ResearchPage.tsx'].file;
    let release!: (how: 'abort' | 'continue') => void;
    const held = new Promise<'abort' | 'continue'>((ok) => (release = ok));
    let asked = 0;
    await page.route(`**/${chunk}`, async (route) => {
      asked += 1;
      if (asked === 1 && (await held) === 'abort') await route.abort('connectionreset');
      else await route.continue();
    });
    try {
      await freshStart(page, '#/');
      await page.getByTestId('focus-card').waitFor();
      await page.evaluate(() => (location.hash = '#/research'));

      // While the chunk is on its way: the frame stays, the page's place shows the loading block.
      await page.getByRole('main').getByRole('status', { name: '加载中' }).waitFor();
      assert.equal(await page.getByRole('navigation', { name: '主导航' }).isVisible(), true);
      await page.screenshot({ path: join(SHOTS, 'loading-chunk-arriving.png') });

      release('abort');
      const failure = page.getByRole('alert');
      await failure.waitFor();
      assert.match(await failure.innerText(), /页面加载失败/);
      await page.screenshot({ path: join(SHOTS, 'loading-chunk-failed.png') });

      await failure.getByRole('button', { name: '重试' }).click();
      await heading(page, '研究台').waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
      assert.equal(asked, 2, 'the retry fetched the chunk again');
    } finally {
      release('continue');
      await page.unrouteAll({ behavior: 'wait' });
    }
  });
});

describe('loading in pieces (the real shell)', { timeout: 300_000 }, () => {
  let engine: EngineListener;
  let profile: Profile;

  before(async () => {
    engine = await startEngineListener(8000);
    profile = makeProfile();
  });

  after(async () => {
    await engine?.close();
    profile?.remove();
  });

  test('every page and the palette arrive through the scheme, each from its chunk', async () => {
    const titles = ['今日', ...PAGES.map((p) => p.title), '今日'];
    const { result, shell } = await runHook<{ headings: string[]; failures: number; palette: string }>(
      profile.env,
      `const until = async (probe) => { for (;;) { const v = probe(); if (v) return v; await new Promise((r) => setTimeout(r, 50)); } };
       const h1 = () => document.querySelector('main h1')?.textContent ?? null;
       const headings = [await until(h1)];
       for (const path of ${JSON.stringify([...PAGES.map((p) => p.path), '/'])}) {
         const before = h1();
         location.hash = '#' + path;
         // A page's heading shows only once its chunk is in (the loading block has none); a page may then
         // still wait for its own data, which this engine of empty answers never gives.
         headings.push(await until(() => { const t = h1(); return t !== before ? t : null; }));
       }
       const failures = document.querySelectorAll('[role="alert"] button').length;
       document.activeElement?.blur();
       window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true }));
       const panel = await until(() => document.querySelector('[role="dialog"][aria-label="全局搜索"]'));
       // The palette's own style sheet came with its chunk.
       const palette = getComputedStyle(panel).position;
       setTimeout(() => window.__QINGSUN_BRIDGE__.invoke('window.close'), 300);
       return { headings, failures, palette };`,
    );
    try {
      assert.deepEqual(result.headings, titles);
      assert.equal(result.failures, 0);
      assert.equal(result.palette, 'absolute');
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
    } finally {
      await shell.stop();
    }
  });
});
