/**
 * The command palette of the built interface in Chromium against the simulated engine: opening
 * (Ctrl+K anywhere, the header's key-cap), closing (Escape, the backdrop), finding the engine's own
 * instruments by code, pinyin initials and Chinese name, the routes it navigates to (exact fragment,
 * percent-encoding included), recent symbols, the hand-over to the AI page and the partial-data note.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import type { Page, Route } from 'playwright-core';
import { buildInterface, expectValue, openBrowser, PATIENCE, waitFor, type BrowserSession } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

interface Instrument {
  uid: string;
  code: string;
  name: string;
  py: string;
  exchange: string;
  is_continuous: boolean;
}

const SEARCH = '搜标的、信号、资讯、页面…';
const hashOf = (page: Page) => page.evaluate(() => location.hash);

describe('command palette in Chromium against the simulated engine', () => {
  let build: string;
  let sim: SimHandle;
  let session: BrowserSession;
  let page: Page;
  let instruments: Instrument[];
  const dialogs: string[] = [];

  const field = () => page.getByPlaceholder(SEARCH);
  const group = (heading: string) => page.getByRole('group', { name: heading, exact: true }).getByRole('option');
  const options = () => page.getByRole('listbox').getByRole('option');

  /**
   * Starts a fresh record of the routes the interface pushes onto the history: what the palette
   * navigates to. The desk then drops "sym" from its address by replacing the entry, so the address
   * itself shows the palette's route only for a moment.
   */
  const recordRoutes = () =>
    page.evaluate(() => {
      const w = window as unknown as { pushedRoutes?: string[] };
      if (w.pushedRoutes === undefined) {
        const push = history.pushState.bind(history);
        history.pushState = (...args: Parameters<History['pushState']>) => {
          push(...args);
          w.pushedRoutes?.push(location.hash);
        };
      }
      w.pushedRoutes = [];
    });
  const routesPushed = () => page.evaluate(() => (window as unknown as { pushedRoutes?: string[] }).pushedRoutes ?? []);

  /**
   * Ctrl+K, on its two preconditions: the palette is closed (on an open one the key changes nothing,
   * and nothing is read anew), and a page header is shown (the key listens only while one is; a page
   * visited for the first time shows its loading block, without a header, until its chunk arrives).
   */
  async function openPalette(): Promise<void> {
    await field().waitFor({ state: 'detached' });
    await page.locator('header h1').waitFor();
    await recordRoutes();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Control+k');
    await field().waitFor();
    await waitFor(() => field().evaluate((el) => el === document.activeElement), PATIENCE, 'focus in the search field');
  }

  /** Types the query and waits until the reads of the opening are in (the AI item shows when they are). */
  async function search(q: string): Promise<void> {
    await field().fill(q);
    await page.getByRole('group', { name: '没找到？交给 AI' }).waitFor();
  }

  /** The palette closed on a choice that went to `route` (the fragment), and that page's header shows. */
  async function expectClosedOn(route: string, title: string): Promise<void> {
    await field().waitFor({ state: 'detached', timeout: PATIENCE });
    assert.deepEqual(await routesPushed(), [route]);
    await waitFor(async () => (await page.locator('header h1').innerText()) === title, PATIENCE, `header ${title}`);
  }

  /** Whether `q` (lower-case) finds the instrument by any of its keys. */
  function finds(i: Instrument, q: string): boolean {
    return [i.code, i.uid, i.py].some((k) => k.toLowerCase().includes(q)) || i.name.toLowerCase().includes(q);
  }
  /** The first instrument that `key(i)` alone finds among all instruments. */
  function uniqueBy(key: (i: Instrument) => string, accept: (i: Instrument) => boolean = () => true): Instrument {
    const hit = instruments.find((i) => accept(i) && instruments.filter((o) => finds(o, key(i).toLowerCase())).length === 1);
    assert.ok(hit, 'an instrument found by that key alone');
    return hit;
  }

  before(async () => {
    build = await buildInterface();
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, staticDir: build });
    const meta = (await (await fetch(`${sim.url}/api/meta`)).json()) as { symbols: Instrument[] };
    instruments = meta.symbols;
    session = await openBrowser();
    page = session.page;
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await page.goto(`${sim.url}/#/news`);
    await page.locator('header h1', { hasText: '资讯中枢' }).waitFor();
  });

  after(async () => {
    await session?.close();
    await sim?.close();
    if (build) rmSync(build, { recursive: true, force: true });
  });

  test('Ctrl+K opens it from the page and from inside the ask-AI box; the key-cap too; Escape and the backdrop close it', async () => {
    await openPalette();
    assert.equal(await field().inputValue(), '');
    await page.keyboard.press('Escape');
    await field().waitFor({ state: 'detached' });

    const ask = page.getByPlaceholder('问 AI —— 回车带着这句话去对话页');
    await ask.fill('半句话');
    await ask.press('Control+k');
    await field().waitFor();
    await waitFor(() => field().evaluate((el) => el === document.activeElement), PATIENCE, 'focus in the search field');
    await field().fill('中途的查询');
    await field().press('Escape');
    await field().waitFor({ state: 'detached' });
    assert.equal(await ask.inputValue(), '半句话', 'the ask box keeps its text');
    assert.equal(await ask.evaluate((el) => el === document.activeElement), true, 'the focus goes back to the box');
    await ask.press('Escape');

    await page.getByRole('button', { name: '全局搜索（Ctrl K）' }).click();
    await field().waitFor();
    assert.equal(await field().inputValue(), '', 'each opening starts with an empty query');
    // A click inside the panel keeps it open; one on the dimmed backdrop closes it.
    await page.getByRole('dialog', { name: '全局搜索' }).locator('.lp-pal-footer').click();
    assert.equal(await field().count(), 1);
    await page.getByTestId('palette-backdrop').click({ position: { x: 20, y: 850 } });
    await field().waitFor({ state: 'detached' });
    assert.equal(await hashOf(page), '#/news');
  });

  test('finds the engine instruments by code, pinyin initials and Chinese name; Enter opens the desk on it', async () => {
    const byCode = instruments.find((i) => !i.is_continuous && instruments.filter((o) => o.code.toLowerCase().startsWith(i.code.toLowerCase())).length === 1);
    assert.ok(byCode);
    const cases: { what: string; query: string; want: Instrument }[] = [
      { what: 'code', query: byCode.code.toUpperCase(), want: byCode },
      { what: 'pinyin initials', query: '', want: uniqueBy((i) => i.py) },
      { what: 'Chinese name', query: '', want: uniqueBy((i) => i.name, (i) => !i.is_continuous && /^[\u4e00-\u9fff]+$/.test(i.name)) },
    ];
    cases[1].query = cases[1].want.py;
    cases[2].query = cases[2].want.name;

    for (const c of cases) {
      await openPalette();
      await search(c.query);
      const first = group('标的').first();
      const title = `${c.want.name}\u3000${c.want.code}`;
      assert.equal(await first.locator('.lp-pal-title-text').innerText(), title, c.what);
      assert.equal(
        await first.locator('.lp-pal-item-detail').innerText(),
        c.want.is_continuous ? '主连 · 仅供看图' : `${c.want.exchange} · 打开 K 线`,
        c.what,
      );
      assert.equal(await first.getAttribute('aria-selected'), 'true', `${c.what}: the first item is selected`);
      await field().press('Enter');
      await expectClosedOn(`#/trade?sym=${encodeURIComponent(c.want.uid)}`, '交易台');
    }
  });

  test('keys: up from the first item wraps to the AI item; a signal clicked opens the desk on its key', async () => {
    const code = instruments.find((i) => !i.is_continuous)!.code;
    await openPalette();
    await search(code);
    await field().press('ArrowUp');
    const last = options().last();
    assert.equal(await last.getAttribute('aria-selected'), 'true');
    assert.equal(await last.locator('.lp-pal-title-text').innerText(), `把「${code}」拿去问 AI →`);
    await field().press('Enter');
    await expectClosedOn(`#/ai?q=${encodeURIComponent(code)}`, 'AI 对话');

    const answer = (await (await fetch(`${sim.url}/api/signals?limit=80`)).json()) as { signals: { dedup_key: string; symbol: string; rule_id: string }[] };
    const newest = answer.signals[0];
    await openPalette();
    const signal = group('信号').first();
    await signal.waitFor();
    assert.equal(await signal.locator('.lp-pal-title-text').innerText(), `${newest.symbol} · ${newest.rule_id}`);
    await signal.click();
    await expectClosedOn(`#/trade?focus=${encodeURIComponent(newest.dedup_key)}`, '交易台');
  });

  test('a headline found by its words opens the AI page with the reading prompt for that item', async () => {
    const digest = (await (await fetch(`${sim.url}/api/vuruzavav/news/digest`)).json()) as { clusters: { items: { id: string; title: string }[] }[] };
    const all = digest.clusters.flatMap((c) => c.items);
    const item = all.find((n) => all.filter((o) => o.title.includes(n.title)).length === 1);
    assert.ok(item, 'a headline of its own');
    await openPalette();
    await search(item.title);
    const news = group('资讯');
    assert.equal(await news.count(), 1);
    assert.equal(await news.locator('.lp-pal-title-text').innerText(), item.title);
    assert.equal(await news.locator('.lp-pal-item-detail').innerText(), '就这条去问 AI');
    await news.click();
    await field().waitFor({ state: 'detached' });
    const routes = await routesPushed();
    assert.equal(routes.length, 1, routes.join(' '));
    const hash = routes[0];
    assert.ok(hash.startsWith('#/ai?'), hash);
    const params = new URLSearchParams(hash.slice('#/ai?'.length));
    assert.equal(params.get('scope'), 'cross');
    assert.equal(params.get('auto'), '1');
    assert.equal(params.get('ref'), `news:${item.id}`);
    const prompt = params.get('q') ?? '';
    assert.ok(prompt.includes(`资讯 id：${item.id}\n标题：${item.title}\n`), prompt);
  });

  test('instruments read at start are found while the opening reads are still under way', async () => {
    const code = instruments.find((i) => !i.is_continuous)!.code;
    // A fresh start: the window reads the instrument list once; the palette's own read of it is then
    // held back, so it stays under way for as long as the test looks.
    const isMeta = (u: URL) => u.pathname === '/api/meta';
    const preload = page.waitForEvent('requestfinished', (r) => isMeta(new URL(r.url())));
    await page.reload();
    await preload;
    const held: Route[] = [];
    const hold = (route: Route) => void held.push(route);
    await page.route(isMeta, hold);
    try {
      await openPalette();
      await field().fill(code);
      await group('标的').first().waitFor();
      await waitFor(() => held.length > 0, PATIENCE, 'the palette\'s read of the instrument list');
      assert.equal(await page.getByRole('group', { name: '没找到？交给 AI' }).count(), 0, 'still loading');
      await page.keyboard.press('Escape');
      await field().waitFor({ state: 'detached' });
    } finally {
      for (const r of held.splice(0)) await r.continue().catch(() => undefined);
      await page.unroute(isMeta, hold);
    }
  });

  test('with an empty query the recent symbols come first, in recent order, with all six pages', async () => {
    const recent = instruments.filter((i) => !i.is_continuous).slice(3, 6);
    await page.evaluate((uids) => localStorage.setItem('lumen.recentSymbols', JSON.stringify(uids)), recent.map((i) => i.uid).reverse());
    try {
      await openPalette();
      await waitFor(async () => (await group('页面').count()) === 6, PATIENCE, 'the pages');
      await waitFor(async () => (await group('规则链路').count()) > 0, PATIENCE, 'the chains');
      await expectValue(() => group('标的').locator('.lp-pal-title-text').allInnerTexts(), recent.map((i) => `${i.name}\u3000${i.code}`).reverse(), 'the recent symbols');
      // The engine has signals: once they are in, they fill what the three instruments leave of five.
      await waitFor(async () => (await group('信号').count()) > 0, PATIENCE, 'the signals');
      assert.ok((await group('信号').count()) <= 2, 'instruments and signals stop at five');
      assert.equal(await group('资讯').count(), 0, 'no news without a query');
      assert.deepEqual(await group('页面').locator('.lp-pal-title-text').allInnerTexts(), ['今日总览', 'AI 对话', '交易台', '资讯中枢', '研究台', '设置']);
      await page.keyboard.press('Escape');
      await field().waitFor({ state: 'detached' });
    } finally {
      await page.evaluate(() => localStorage.removeItem('lumen.recentSymbols'));
    }
  });

  test('a query that matches nothing lists only the AI item; Enter takes the query to the AI page', async () => {
    const query = '无此物 zqxj & a=b #1 100%';
    await openPalette();
    await search(`  ${query} `);
    await waitFor(async () => (await options().count()) === 1, PATIENCE, 'one item');
    assert.equal(await options().first().locator('.lp-pal-title-text').innerText(), `把「${query}」拿去问 AI →`);
    await field().press('Enter');
    await expectClosedOn(`#/ai?q=${encodeURIComponent(query)}`, 'AI 对话');
    const [route] = await routesPushed();
    assert.equal(new URLSearchParams(route.split('?')[1]).get('q'), query);
  });

  test('markup in the engine uids and names stays text, and the uid is percent-encoded in the route', async () => {
    sim.control.setFaults({ hostile: true });
    try {
      const meta = (await (await fetch(`${sim.url}/api/meta`)).json()) as { symbols: Instrument[] };
      const at = meta.symbols.findIndex((i) => /[<>"]/.test(i.uid) && !i.is_continuous);
      assert.ok(at >= 0, 'a uid with markup');
      const hostile = meta.symbols[at];
      await openPalette();
      await search(instruments[at].code);
      const first = group('标的').first();
      assert.equal(await first.locator('.lp-pal-title-text').innerText(), `${hostile.name}\u3000${hostile.code}`);
      const panel = page.getByRole('dialog', { name: '全局搜索' });
      assert.equal(await panel.locator('img, script, svg:not([aria-hidden]), a').count(), 0, 'no markup from the engine');
      await field().press('Enter');
      await expectClosedOn(`#/trade?sym=${encodeURIComponent(hostile.uid)}`, '交易台');
      assert.deepEqual(dialogs, []);
    } finally {
      sim.control.clearFaults();
    }
  });

  test('a failed source shows the partial-data note; reopening retries and the note goes', async () => {
    const NOTE = '部分数据没拉到（信号/链路/资讯/标的其中之一），所以这里可能少几组结果。 多半是引擎刚起或令牌失效，重开一次搜索会重试。';
    sim.control.setFaults('502@/api/chains');
    try {
      await openPalette();
      await page.getByRole('note').waitFor();
      assert.equal(await page.getByRole('note').innerText(), NOTE);
      // The fallback chains keep the group filled.
      assert.ok((await group('规则链路').count()) > 0);
      await page.keyboard.press('Escape');
      await field().waitFor({ state: 'detached' });
    } finally {
      sim.control.clearFaults();
    }
    await openPalette();
    await waitFor(async () => (await page.getByRole('note').count()) === 0 && (await group('规则链路').count()) > 0, PATIENCE, 'the note to go');
    await page.keyboard.press('Escape');
    await field().waitFor({ state: 'detached' });
    assert.deepEqual(session.errors, []);
  });
});
