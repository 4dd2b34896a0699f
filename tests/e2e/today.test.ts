/**
 * The Today page of the built interface in Chromium: against the simulated engine (the engine's own
 * figures in the self-check and the rail, switching screens, the full list dialog, the deep dive to
 * the AI page, a hostile engine), and with no engine at all (the built-in sample data and the
 * lost-server banner). Saves a screenshot of each state under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Locator, Page, Route } from 'playwright-core';
import {
  browserSuite, deadPort, expectText, expectValue, logFetches, PATIENCE, serveDir, settle, textOf, waitFor,
  type StaticServer,
} from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import { HOSTILE_PAYLOADS } from '../../tools/engine-sim/faults.ts';

const SHOTS = '/tmp/qingsun-shots';

const hashOf = (page: Page) => page.evaluate(() => location.hash);

interface Feed {
  name: string;
  connected: boolean;
}
interface Health {
  live: boolean;
  healthy: boolean;
  feeds: Feed[];
  symbols: { symbol: string }[];
}
interface Beat {
  enabled_rules: number;
  silent_rules: { rule_id: string; symbol: string; quiet_h: number; note: string }[];
}
interface Row {
  symbol: string;
  name: string;
}

const suite = browserSuite(SHOTS);

/**
 * The two columns at 1440×900: the rail 320 px wide at the window's right edge with its left border,
 * the main column filling the rest, its cards 16 px from its left edge and 12 px apart.
 */
async function checkColumns(page: Page): Promise<void> {
  const m = await page.evaluate(() => {
    const main = document.querySelector('[data-testid="today-main"]') as HTMLElement;
    const rail = document.querySelector('[data-testid="today-rail"]') as HTMLElement;
    const stack = main.firstElementChild as HTMLElement;
    const cards = Array.from(stack.children).map((c) => c.getBoundingClientRect());
    const mb = main.getBoundingClientRect();
    const rb = rail.getBoundingClientRect();
    return {
      railW: rb.width,
      railRight: rb.right,
      railBorder: getComputedStyle(rail).borderLeftWidth,
      mainRight: mb.right,
      railLeft: rb.left,
      cardLeft: cards.map((c) => c.left - mb.left),
      gaps: cards.slice(1).map((c, i) => Math.round(c.top - cards[i].bottom)),
      stackW: stack.getBoundingClientRect().width,
    };
  });
  assert.equal(m.railW, 320, 'rail width');
  assert.equal(m.railRight, 1440, 'the rail at the right edge');
  assert.equal(m.railBorder, '1px', 'the rail\'s left border');
  assert.equal(m.mainRight, m.railLeft, 'the main column runs up to the rail');
  assert.ok(m.cardLeft.every((x) => x === 16), `cards 16 px in: ${m.cardLeft}`);
  assert.ok(m.gaps.every((g) => g === 12), `cards 12 px apart: ${m.gaps}`);
  assert.ok(m.stackW <= 1080, `the stack at most 1080 px wide: ${m.stackW}`);
}

/** Waits until the page shows its columns (the health record is in). */
async function waitForColumns(page: Page): Promise<void> {
  await page.getByTestId('today-main').waitFor();
  await page.getByTestId('today-rail').waitFor();
  await page.getByTestId('focus-card').waitFor();
}

describe('Today page against the simulated engine', () => {
  let sim: SimHandle;
  let page: Page;
  const get = async <T,>(path: string): Promise<T> => (await (await fetch(`${sim.url}${path}`)).json()) as T;

  const focus = () => page.getByTestId('focus-card');
  // By title: the active chip's accessible name carries its count as well.
  const chip = (name: string) => focus().getByRole('group', { name: '筛选器' }).locator(`button[title="${name}"]`);

  before(async () => {
    // Every instrument trading: a lively engine whatever the hour of the run.
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: suite.build });
    page = suite.session.page;
    await page.goto(`${sim.url}/#/`);
    await waitForColumns(page);
  });

  after(async () => {
    await sim?.close();
  });

  test('the self-check, the silent-rules strip, the rail and the focus card show the engine\'s figures', async () => {
    const [health, beat, digest, screen] = await Promise.all([
      get<Health>('/api/health'),
      get<Beat>('/api/vuruzavav/engine'),
      get<{ clusters: { unread: number }[] }>('/api/vuruzavav/news/digest'),
      get<{ rows: Row[]; basis?: string }>('/api/vuruzavav/screen?filter=focussed'),
    ]);
    assert.equal(health.live, true);
    // The sample engine is not healthy and has one silent rule on "MA 甲醇 2601"; the simulator differs.
    assert.equal(health.healthy, true, 'the simulator reports a healthy engine');
    assert.ok(beat.silent_rules.length > 0, 'the simulator reports a silent rule');

    const ok = health.feeds.filter((f) => f.connected).length;
    const silent = beat.silent_rules;
    await waitFor(
      async () => (await textOf(page.getByTestId('selfcheck-summary'))) === `数据链路 ${ok}/${health.feeds.length} 正常 · 预警引擎心跳正常 · ${silent.length} 条规则疑似静默`,
      PATIENCE,
      'the summary from the engine',
    );
    assert.deepEqual(
      await page.getByTestId('feed-line').evaluateAll((els) => els.map((e) => e.textContent?.split(' · ')[0])),
      health.feeds.map((f) => f.name),
    );
    const alerts = await textOf(page.getByTestId('selfcheck-alerts'));
    // Silent rules put the line to "待查" even with a live heartbeat.
    assert.match(alerts, new RegExp(`^预警链路 ${silent.length ? '待查' : '正常'} watch · \\d+ 秒前 · 启用规则 ${beat.enabled_rules} 条 · 已布防 \\d+ 链路`), alerts);
    for (const r of silent) assert.ok(alerts.includes(`· ◆ 疑似静默 · ${r.symbol} ${r.quiet_h}h 未触发`), alerts);
    // A healthy engine with every instrument trading has nothing lagging.
    assert.equal(await page.locator('[data-testid^="notice-"]').count(), 0, 'no notice boxes');

    const strip = await textOf(page.getByTestId('silent-strip'));
    for (const r of silent) {
      assert.ok(strip.includes(`静默 ${r.rule_id} · ${r.symbol} 上次触发`), strip);
      assert.ok(strip.includes(r.note), strip);
    }

    // Chain health: the feeds as "… 合约", news, the alert engine and the first two symbols.
    const rows = await page.getByTestId('check-row').evaluateAll((els) => els.map((e) => e.children[1]?.textContent));
    assert.deepEqual(rows, [
      // A feed already named "… 合约" is not called "… 合约 合约".
      ...health.feeds.map((f) => (f.name.endsWith('合约') ? f.name : `${f.name} 合约`)),
      '资讯抓取',
      '预警引擎',
      ...health.symbols.slice(0, 2).map((s) => s.symbol),
    ]);
    const unread = digest.clusters.reduce((n, c) => n + c.unread, 0);
    await expectText(page.getByTestId('news-glance').getByRole('button', { name: /^进入资讯中枢/ }), `进入资讯中枢 · 全部 ${unread} 条 →`);

    // The focus card opens on "重点品种" with the engine's rows.
    assert.equal(await chip('重点品种').getAttribute('aria-pressed'), 'true');
    await waitFor(async () => (await focus().getByTestId('hit-line').count()) === screen.rows.length, PATIENCE, 'the engine\'s hits');
    assert.equal(await textOf(chip('重点品种').getByTestId('chip-count')), String(screen.rows.length));
    const symbols = await focus().getByTestId('hit-line').evaluateAll((els) => els.map((e) => e.children[1]?.children[0]?.textContent));
    assert.deepEqual(symbols, screen.rows.map((r) => r.symbol));
    if (screen.basis === 'monitored') assert.ok((await textOf(focus())).includes('监测清单'), 'the monitored-list line');

    assert.equal(await page.getByTestId('lost-server-banner').count(), 0, 'no banner with the engine up');
  });

  test('switching a chip shows the spinner while its screen loads, then its table, title and count', async () => {
    // Per filter: chip, title, table, the rows it shows and a text each of them carries.
    const cases: { id: string; name: string; title: string; table: string; rows: (a: Answer) => Row[]; key: (r: Row) => string; showAll: boolean }[] = [
      { id: 'momentum', name: '多空动量', title: '期货多空动量榜', table: 'momentum-table', rows: (a) => a.rows, key: (r) => r.name, showAll: true },
      { id: 'spread', name: '产业价差', title: '产业价差与跨品种比价', table: 'spread-table', rows: (a) => a.rows, key: (r) => r.symbol, showAll: true },
      // Near expiry counts and shows the option products, not the rows.
      { id: 'near-expiry', name: '临期期权', title: '期权临期品种', table: 'expiry-table', rows: (a) => a.products ?? [], key: (r) => r.name, showAll: false },
      { id: 'focussed', name: '重点品种', title: '今日重点品种', table: 'screen-hit-list', rows: (a) => a.rows, key: (r) => r.symbol, showAll: true },
    ];
    type Answer = { rows: Row[]; products?: Row[] };
    // Each screen read is held until the loading state has been seen, then gets the engine's own
    // answer, which is what the table must show (prices move while the test runs).
    const held: Route[] = [];
    const isScreen = (u: URL) => u.pathname === '/api/vuruzavav/screen';
    const hold = (route: Route) => void held.push(route);
    await page.route(isScreen, hold);
    try {
      const spinner = focus().getByRole('status');
      for (const c of cases) {
        await chip(c.name).click();
        const route = (await waitFor(() => held.shift(), PATIENCE, `${c.id}: the screen read`)) as Route;
        const asked = new URL(route.request().url()).searchParams;
        assert.deepEqual([asked.get('filter'), asked.get('full')], [c.id, null], `${c.id}: the read`);
        await spinner.waitFor();
        assert.equal(await chip(c.name).getAttribute('aria-pressed'), 'true', c.id);
        assert.equal(await focus().locator('h2').innerText(), c.title, c.id);
        assert.equal(await focus().getByTestId('chip-count').count(), 0, `${c.id}: no count while loading`);
        const answer = await route.fetch();
        const expected = c.rows((await answer.json()) as Answer);
        assert.ok(expected.length > 0, `${c.id}: the engine has rows`);
        await route.fulfill({ response: answer });
        await focus().getByTestId(c.table).waitFor();
        assert.equal(await spinner.count(), 0, `${c.id}: the spinner is gone`);
        assert.equal(await textOf(chip(c.name).getByTestId('chip-count')), String(expected.length), `${c.id}: count`);
        const lines = focus().getByTestId(c.table).locator(c.table === 'screen-hit-list' ? '[data-testid="hit-line"]' : 'tbody tr:not([data-caption])');
        const texts = await lines.allInnerTexts();
        assert.equal(texts.length, expected.length, `${c.id}: one line per row`);
        expected.forEach((r, i) => assert.ok(texts[i].includes(c.key(r)), `${c.id} line ${i}: ${c.key(r)} in ${texts[i]}`));
        assert.equal(await focus().getByRole('button', { name: '全部 →' }).count(), c.showAll ? 1 : 0, `${c.id}: "全部 →"`);
        if (c.id === 'momentum') {
          // The long board, then "── 空头榜 ──" and only falling rows after it.
          const board = await focus().locator('tbody tr').evaluateAll((trs) =>
            trs.map((tr) => (tr.hasAttribute('data-caption') ? 'caption' : (tr.children[3]?.textContent ?? '').startsWith('-') ? 'down' : 'up')).join(' '),
          );
          assert.match(board, /^(up ?)*(caption( down)+)?$/, `momentum board order: ${board}`);
          // So does the engine's full list, each board ranked from 1.
          const full = (await get<{ rows: { metric_pct: number; rank: number }[] }>('/api/vuruzavav/screen?filter=momentum&full=1')).rows;
          const firstDown = full.findIndex((r) => r.metric_pct < 0);
          const ups = firstDown < 0 ? full : full.slice(0, firstDown);
          const downs = firstDown < 0 ? [] : full.slice(firstDown);
          assert.ok(downs.every((r) => r.metric_pct < 0), `no rise after the first fall: ${full.map((r) => r.metric_pct)}`);
          assert.deepEqual([...ups.map((r) => r.rank), ...downs.map((r) => r.rank)], [...ups.map((_, i) => i + 1), ...downs.map((_, i) => i + 1)]);
        }
      }
    } finally {
      for (const r of held.splice(0)) await r.continue().catch(() => undefined);
      await page.unroute(isScreen, hold);
    }
  });

  test('the page\'s links: new filter, the footer\'s "查看全部 →" and the news button', async () => {
    const cases: { what: string; target: () => Locator; hash: string; title: string }[] = [
      { what: '＋ 新建筛选', target: () => focus().getByRole('button', { name: '＋ 新建筛选' }), hash: '#/trade?panel=screener', title: '交易台' },
      { what: '查看全部 →', target: () => page.getByTestId('today-main').getByRole('link', { name: '查看全部 →' }), hash: '#/research', title: '研究台' },
      { what: 'news', target: () => page.getByTestId('news-glance').getByRole('button', { name: /^进入资讯中枢 · 全部 \d+ 条 →$/ }), hash: '#/news', title: '资讯中枢' },
    ];
    for (const c of cases) {
      await page.evaluate(() => (location.hash = '#/'));
      await waitForColumns(page);
      await c.target().click();
      await waitFor(async () => (await hashOf(page)) === c.hash, PATIENCE, `${c.what}: hash ${c.hash} (now ${await hashOf(page)})`);
      await page.locator('header h1', { hasText: c.title }).waitFor();
    }
    await page.evaluate(() => (location.hash = '#/'));
    await waitForColumns(page);
  });

  test('"全部 →" opens the full list; Escape closes it, and so does a press on the backdrop', async () => {
    const full = await get<{ rows: Row[] }>('/api/vuruzavav/screen?filter=focussed&full=1');
    const dialog = page.getByRole('dialog', { name: '重点品种' });
    for (const closeBy of ['Escape', 'backdrop'] as const) {
      await focus().getByRole('button', { name: '全部 →' }).click();
      await dialog.waitFor();
      await waitFor(async () => (await dialog.getByTestId('hit-line').count()) === full.rows.length, PATIENCE, 'every row');
      assert.equal(await textOf(dialog.getByTestId('full-list-count')), `共 ${full.rows.length} 行`);
      const search = dialog.getByPlaceholder('搜索品种 / 合约代码');
      assert.equal(await search.evaluate((el) => el === document.activeElement), true, 'the search box has the focus');
      if (closeBy === 'Escape') {
        // The search narrows the rows first; Escape in the box closes the whole dialog.
        await search.fill(full.rows[0].symbol);
        await waitFor(async () => (await textOf(dialog.getByTestId('full-list-count'))).includes(' · 筛选后 '), PATIENCE, 'filtered count');
        await page.keyboard.press('Escape');
      } else {
        // Top-left corner: outside the panel.
        await page.mouse.click(8, 8);
      }
      await dialog.waitFor({ state: 'detached', timeout: PATIENCE });
      assert.equal(await page.getByTestId('full-list-backdrop').count(), 0, `${closeBy}: the layer is gone`);
      assert.equal(await hashOf(page), '#/', `${closeBy}: still on the page`);
    }
  });

  test('"深聊" on a row opens the AI page with the row\'s symbol and reason, percent-encoded', async () => {
    const line = focus().getByTestId('hit-line').first();
    // The line: tag, symbol over name, metric, reason (full text as its tooltip), "深聊", trading day.
    const [symbol, reason] = await line.evaluate((e) => [e.children[1]?.children[0]?.textContent ?? '', e.children[3]?.getAttribute('title') ?? '']);
    assert.ok(symbol && reason.startsWith('监测中'), `a row with a symbol and a reason (${symbol} / ${reason})`);
    await line.getByRole('button', { name: '深聊' }).click();
    const expected = `#/ai?q=${encodeURIComponent(`${symbol} ${reason}`)}&scope=cross&ref=${encodeURIComponent(`market:${symbol}`)}&sym=${encodeURIComponent(symbol)}`;
    await waitFor(async () => (await hashOf(page)) === expected, PATIENCE, `hash ${expected} (now ${await hashOf(page)})`);
    await page.locator('header h1', { hasText: 'AI 对话' }).waitFor();
    const q = await page.evaluate(() => new URLSearchParams(location.hash.split('?')[1]).get('q'));
    assert.equal(q, `${symbol} ${reason}`);
  });

  test('every 15 s the page re-reads health and engine only, and stops when it is left', async () => {
    const probe = await suite.session.context.newPage();
    const errors: string[] = [];
    probe.on('pageerror', (e) => errors.push(e.message));
    const log = await logFetches(probe);
    const reads = async (mark: number) => (await log.since(mark, sim.url)).filter((p) => p.startsWith('/api/')).map((p) => p.split('?')[0]);
    try {
      await probe.clock.install();
      await probe.goto(`${sim.url}/#/`);
      // The visit has started: its opening reads are all sent (together, from one effect).
      await waitForColumns(probe);
      const opened = await log.mark();
      const opening = new Set(await reads(0));
      for (const p of ['/api/health', '/api/vuruzavav/engine', '/api/chains', '/api/vuruzavav/digest', '/api/vuruzavav/news/digest']) {
        assert.ok(opening.has(p), `the opening reads ${p} (read: ${[...opening].join(' ')})`);
      }
      // The jump returns after the timers it fired have sent their requests.
      await probe.clock.fastForward(15_000);
      // A read of the frame that the opening had not sent yet is no re-read; the session has its own period.
      const again = (await reads(opened)).filter((p) => opening.has(p) && p !== '/api/vuruzavav/session');
      assert.deepEqual(again.sort(), ['/api/health', '/api/vuruzavav/engine'], 'health and engine once each, nothing else');

      await probe.evaluate(() => (location.hash = '#/research'));
      await probe.locator('header h1', { hasText: '研究台' }).waitFor();
      // The page's clean-up runs from the render's effects.
      await settle(probe);
      const left = await log.mark();
      await probe.clock.fastForward(31_000);
      const after = (await reads(left)).filter((p) => p === '/api/health' || p === '/api/vuruzavav/engine');
      assert.deepEqual(after, [], 'no health or engine read after leaving the page');
      assert.deepEqual(errors, []);
    } finally {
      await probe.close();
    }
  });

  test('screenshot of the live page; no page errors', async () => {
    await page.goto(`${sim.url}/#/`);
    await waitForColumns(page);
    await focus().getByTestId('hit-line').first().waitFor();
    await page.getByTestId('morning-card').waitFor();
    await checkColumns(page);
    await page.screenshot({ path: join(SHOTS, 'today-live.png') });
    assert.deepEqual(suite.session.errors, []);
    assert.deepEqual(suite.dialogs, []);
  });

  test('a hostile engine: its markup stays text, nothing is injected, the page renders within the window', async () => {
    sim.control.setFaults({ hostile: true });
    try {
      await page.reload();
      await waitForColumns(page);
      await page.getByTestId('selfcheck').waitFor();
      await page.getByTestId('chain-health').getByTestId('check-row').first().waitFor();
      await page.getByTestId('news-glance').getByTestId('cluster-line').first().waitFor();
      await focus().getByTestId('hit-line').first().waitFor();
      await page.getByTestId('silent-strip').waitFor();
      await page.getByTestId('news-glance').getByRole('tab', { name: '热点榜' }).click();
      await page.getByTestId('news-glance').getByTestId('hot-line').first().waitFor();
      await focus().getByRole('button', { name: '全部 →' }).click();
      await page.getByRole('dialog').getByTestId('hit-line').first().waitFor();

      const injected = await page.evaluate(() => {
        const found: string[] = [];
        for (const el of Array.from(document.body.querySelectorAll('*'))) {
          if (el.tagName === 'SCRIPT' || (el.tagName === 'IMG' && el.getAttribute('src') === 'x')) found.push(el.outerHTML.slice(0, 80));
          for (const a of Array.from(el.attributes)) if (/^on/i.test(a.name)) found.push(`${el.tagName} ${a.name}`);
          if (el instanceof HTMLAnchorElement && /^\s*javascript:/i.test(el.getAttribute('href') ?? '')) found.push(`a ${el.getAttribute('href')}`);
        }
        return found;
      });
      assert.deepEqual(injected, [], 'no injected element, handler or script link');
      const text = await page.evaluate(() => document.body.innerText);
      assert.ok(
        HOSTILE_PAYLOADS.filter((p) => p.startsWith('<')).some((p) => text.includes(p)),
        'the payloads show as plain text',
      );
      // Long engine texts neither widen the page nor push the rail out of the window.
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `the document is ${overflow}px wider than the window`);
      const rail = (await page.getByTestId('today-rail').boundingBox())!;
      assert.ok(rail.x + rail.width <= 1440 && rail.width >= 300, `the rail at x ${rail.x} w ${rail.width}`);
      // Every hit keeps its "深聊" within reach: no line of the card or the dialog is pushed wider than its box.
      const pushed = await page.evaluate(() =>
        Array.from(document.querySelectorAll('[data-testid="screen-hit-list"]')).flatMap((list) => {
          const box = list.getBoundingClientRect();
          return Array.from(list.querySelectorAll('[data-testid="hit-line"]')).flatMap((line, i) => {
            const deep = Array.from(line.querySelectorAll('button')).find((b) => b.textContent === '深聊');
            const r = deep?.getBoundingClientRect();
            return r && r.right <= box.right + 0.5 && line.scrollWidth <= line.clientWidth + 1 ? [] : [`line ${i}: 深聊 at ${r?.right} of ${box.right}`];
          });
        }),
      );
      assert.deepEqual(pushed, []);
      await page.screenshot({ path: join(SHOTS, 'today-hostile.png') });
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      assert.deepEqual(suite.session.errors, []);
      assert.deepEqual(suite.dialogs, [], 'no alert');
    } finally {
      sim.control.clearFaults();
    }
  });
});

describe('Today page with no engine from the start', () => {
  let site: StaticServer;
  let page: Page;
  let base: string;
  /** Paths of the requests to the dead engine that failed. */
  const failedPaths = new Set<string>();

  before(async () => {
    base = `http://127.0.0.1:${await deadPort()}`;
    site = await serveDir(suite.build);
    page = suite.session.page;
    page.on('requestfailed', (r) => {
      const u = new URL(r.url());
      if (u.origin === base) failedPaths.add(u.pathname + u.search);
    });
    await page.goto(`${site.url}/#/`);
    await page.evaluate((b) => localStorage.setItem('lumen.apiBase', b), base);
    suite.session.errors.length = 0;
    failedPaths.clear();
    await page.reload();
    // The first connection failure offers the login overlay; the user puts it off.
    const login = page.getByRole('dialog', { name: '登录工作台' });
    await login.waitFor();
    await login.getByRole('button', { name: '稍后' }).click();
    await login.waitFor({ state: 'detached' });
    await waitForColumns(page);
  });

  after(async () => {
    await site?.close();
  });

  test('the sample health, chains, filters, morning digest and news digest appear', async () => {
    // Each read fails on its own and its card then shows its sample: every check waits for its text.
    // Live but not healthy; three feeds, four symbols, one of them lagging nine minutes.
    await expectText(page.getByTestId('selfcheck-summary'), '数据链路 3/3 正常 · 预警引擎心跳正常 · 1 条规则疑似静默');
    await expectText(page.getByTestId('notice-lagging'), '数据滞后：CN.SHFE.au2610（滞后 9 分） 这些品种本来有成交，现在没有新行情 —— 值得查一下。');
    await expectText(page.getByTestId('selfcheck-feeds'), /^数据链路 待查 OKX 合约 · 32s 国内期货 · 32s 资讯抓取 · 32s$/);
    await expectText(page.getByTestId('selfcheck-alerts'), /启用规则 12 条 · 已布防 2 链路 · ◆ 疑似静默 · MA 甲醇 2601 18h 未触发$/);
    await expectText(page.getByTestId('silent-strip'), /^静默 ma-breakout · MA 甲醇 2601 上次触发 .+ 该品种近 18h 无形态触发$/);

    const health = page.getByTestId('chain-health');
    await expectText(health.locator('h2 + div'), '7/7 项');
    await expectValue(
      () => health.getByTestId('check-row').evaluateAll((els) => els.map((e) => e.children[1]?.textContent)),
      ['OKX 合约', '国内期货 合约', '资讯抓取 合约', '资讯抓取', '预警引擎', 'SC 原油主连', 'TA PTA 主连'],
      'the check rows',
    );
    await expectValue(
      () => health.getByTestId('chain-line').evaluateAll((els) => els.map((e) => e.children[2]?.textContent + ' ' + e.children[1]?.textContent)),
      ['SC 原油主连 已布防', 'TA PTA 主连 已触发', 'FU 燃料油主连 冷却中', 'MA 甲醇 2601 待命'],
      'the chain lines',
    );

    const focus = page.getByTestId('focus-card');
    await expectValue(
      () => focus.getByRole('group', { name: '筛选器' }).getByRole('button').evaluateAll((els) => els.map((e) => e.getAttribute('title'))),
      ['重点品种', '多空动量', '产业价差', '临期期权'],
      'the filter chips',
    );
    await waitFor(async () => (await focus.getByTestId('hit-line').count()) === 6, PATIENCE, 'the six sample hits');
    await expectText(focus.getByTestId('hit-line').first(), /^监测 CN\.INE\.sc2612 原油 sc2612 \+1\.85% 监测中 · 日线 \+1\.85% · 1 条规则待命，未触发 深聊 2026-10-16$/);

    const morning = page.getByTestId('morning-card');
    await expectText(morning, /原油主力夜盘收涨 4\.2%，触发「放量突破」告警.*沪铅近远月价差到 60 日极值，3 日变化超过 2σ/, 'the sample morning digest');

    const glance = page.getByTestId('news-glance');
    await expectText(glance.locator('h2 + div'), '未读 11');
    await expectValue(
      () => glance.getByTestId('cluster-line').evaluateAll((els) => els.map((e) => e.firstElementChild?.textContent)),
      ['能源化工', '科技', '金融', '宏观', '综合'],
      'the cluster lines',
    );
    await expectValue(
      () => glance.getByTestId('hot-mention').evaluateAll((els) => els.map((e) => e.textContent)),
      ['金十数据原油14', '华尔街见闻美联储降息9', '36氪AI 算力8'],
      'the hot mentions',
    );
    await expectText(glance.getByTestId('source-line'), '新浪财经 未抓到（连续 3 轮） · 其余 4 个源正常');
    assert.equal(await glance.getByTestId('source-line').getAttribute('data-tone'), 'up');
  });

  test('the banner lists the failed paths of the page\'s reads', async () => {
    const banner = page.getByTestId('lost-server-banner');
    await banner.waitFor();
    const reads = [
      '/api/health',
      '/api/vuruzavav/engine',
      '/api/chains',
      '/api/vuruzavav/filters',
      '/api/vuruzavav/digest',
      '/api/vuruzavav/news/digest',
      '/api/vuruzavav/screen?filter=focussed',
    ];
    try {
      await waitFor(() => reads.every((p) => failedPaths.has(p)), PATIENCE, 'the page\'s reads to fail');
    } catch {
      assert.deepEqual(reads.filter((p) => !failedPaths.has(p)), [], `reads that did not fail (failed: ${[...failedPaths].join(' ')})`);
    }
    const line = () => banner.locator('span').first().innerText();
    await waitFor(async () => /等 (\d+) 项/.exec(await line())?.[1] === String(failedPaths.size), PATIENCE, `one entry per failed path (${[...failedPaths].join(' ')})`);
    const m = /^取数失败：(.*?) 等 (\d+) 项$/.exec(await line());
    assert.ok(m);
    const listed = m[1].split('、');
    assert.equal(listed.length, 3, m[0]);
    for (const p of listed) assert.ok(failedPaths.has(p), `${p} is a failed request`);
    assert.match(await textOf(banner), /^后端未连接 · 当前显示的是本地样本数据 取数失败：/);
  });

  test('"全部 →" without an engine says the full read got no answer instead of showing sample rows', async () => {
    await page.getByTestId('focus-card').getByRole('button', { name: '全部 →' }).click();
    const dialog = page.getByRole('dialog', { name: '重点品种' });
    await dialog.waitFor();
    await dialog.getByText('取全部失败：引擎没有回包', { exact: true }).waitFor();
    assert.equal(await textOf(dialog.getByTestId('full-list-body')), '没有命中');
    assert.equal(await textOf(dialog.getByTestId('full-list-count')), '共 0 行');
    await waitFor(() => failedPaths.has('/api/vuruzavav/screen?filter=focussed&full=1'), PATIENCE, 'the full read to fail');
    await page.getByRole('button', { name: '关闭' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  test('screenshot of the sample page; no page errors', async () => {
    await page.getByTestId('morning-card').waitFor();
    await checkColumns(page);
    await page.screenshot({ path: join(SHOTS, 'today-sample.png') });
    assert.deepEqual(suite.session.errors, []);
    assert.deepEqual(suite.dialogs, []);
  });
});
