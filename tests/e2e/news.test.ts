/**
 * The news hub ("#/news") of the built interface in Chromium against the simulated engine: paging a
 * cluster (overlapping pages kept, a failed page retried), the subscription check boxes and their
 * roll-back, mark-all-read and its failure, an item handed to the assistant with the exact route
 * (also for a title full of URL-special characters), the source health band, subtitle and empty
 * texts of every source situation, the calendar and the hot words, and hostile engine text shown as
 * text. Every test has an engine of its own (a toggle or mark-all-read changes its world); a request
 * whose in-between state a test looks at is held in the browser and then sent on to the engine as it
 * was. Saves a screenshot of each state under /tmp/qingsun-shots/news-*.png.
 */
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page, Request } from 'playwright-core';
import {
  buildInterface, expectText, expectValue, logFetches, openBrowser, PATIENCE, textOf, waitFor, type BrowserSession, type FetchLog,
} from './harness.ts';
import { logRequests, type RequestLog, type Sent } from './requestLog.ts';
import { startSim, NEWS_HOSTILE_TEXTS, type NewsScene, type SimHandle } from '../../tools/engine-sim/index.ts';
import { CALENDAR_NOTE } from '../../tools/engine-sim/state/newsScene.ts';
import { newsDiscussionPrompt, newsDiscussionRoute } from '../../client/core/newsRoute.ts';

const SHOTS = '/tmp/qingsun-shots';
const NEWS = '/api/vuruzavav/news';
/** 2026-12-09 10:30 in Shanghai: the engine's clock stands there, its report time reads 10:30. */
const START = Math.floor(Date.UTC(2026, 11, 9, 2, 30) / 1000);
const LINE_FEED_TITLE = 'A&B #1 ? 50% off\n第二行';

interface Item {
  id: string;
  title: string;
}
interface Cluster {
  category: string;
  label: string;
  unread: number;
  total?: number;
  items: Item[];
}
interface Digest {
  clusters: Cluster[];
}

let build: string;
let session: BrowserSession;
const pageErrors: string[] = [];
const dialogs: string[] = [];
/** What the running test opened, closed in reverse order after it. */
const opened: (() => Promise<unknown>)[] = [];

before(async () => {
  build = await buildInterface();
  session = await openBrowser({ width: 1440, height: 900 });
  mkdirSync(SHOTS, { recursive: true });
});

afterEach(async () => {
  while (opened.length) await opened.pop()!().catch(() => {});
});

after(async () => {
  await session?.close();
  if (build) rmSync(build, { recursive: true, force: true });
  assert.deepEqual(pageErrors, [], 'no page errors');
  assert.deepEqual(dialogs, [], 'no dialogs');
});

/** A still engine of its own for a test, serving the build, with the scene and faults set before the page opens. */
async function engine(scene?: NewsScene, faults?: string): Promise<SimHandle> {
  const sim = await startSim({
    port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: build, startAt: START, freezeClock: true,
  });
  opened.push(() => sim.close());
  if (scene) sim.control.setNews(scene);
  if (faults) sim.control.setFaults(faults);
  return sim;
}

async function engineJson<T>(sim: SimHandle, path: string): Promise<T> {
  const res = await fetch(`${sim.url}${path}`);
  assert.equal(res.status, 200, path);
  return (await res.json()) as T;
}

interface Visit {
  page: Page;
  fetches: FetchLog;
  requests: RequestLog;
}

/** A fresh page on "#/news", its requests logged; answers once the three opening reads are stored. */
async function openNews(sim: SimHandle): Promise<Visit> {
  const page = await session.context.newPage();
  opened.push(() => page.close());
  page.setDefaultTimeout(PATIENCE);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  await page.addInitScript(() => {
    // an alert run by injected markup would leave this mark (dialogs are recorded too)
    window.alert = () => {
      (window as unknown as { __qsAlerted?: boolean }).__qsAlerted = true;
    };
  });
  const fetches = await logFetches(page);
  const requests = await logRequests(page, sim.url);
  await page.goto(`${sim.url}/#/news`);
  await page.getByTestId('news-grid').waitFor();
  // the calendar is the last of the three reads
  await waitFor(async () => !(await textOf(page.getByTestId('calendar-card'))).includes('加载中…'), PATIENCE, 'the calendar read');
  return { page, fetches, requests };
}

/**
 * Holds the page's next request whose address matches `url` in the browser: the page shows its
 * outstanding state as long as the test likes; `release` sends it on to the engine as it was. Later
 * requests pass. (The route stays for the page's life: a route that expires while another request is
 * held would end the browser's interception and let that one go too.)
 */
async function hold(page: Page, url: RegExp): Promise<{ sent: Promise<Request>; release: () => void }> {
  let release!: () => void;
  const gate = new Promise<void>((ok) => (release = ok));
  let seen!: (r: Request) => void;
  const sent = new Promise<Request>((ok) => (seen = ok));
  let taken = false;
  await page.route(url, async (route) => {
    if (taken) return route.fallback();
    taken = true;
    seen(route.request());
    await gate;
    await route.fallback();
  });
  return { sent, release };
}

const cluster = (page: Page, category: string) => page.locator(`[data-testid="news-cluster"][data-category="${category}"]`);
const rows = (card: Locator) => card.getByTestId('news-item');
const moreButton = (card: Locator) => card.locator('button.lp-news-more');
const rowTitles = (card: Locator) => card.locator('.lp-news-title').evaluateAll((els) => els.map((e) => e.textContent ?? ''));
const subscription = (page: Page, id: string) => page.locator(`[data-testid="subscription"][data-id="${id}"]`);
const checkbox = (page: Page, id: string) => subscription(page, id).getByRole('checkbox');
const checked = (page: Page, id: string) => checkbox(page, id).getAttribute('aria-checked');
const markAll = (page: Page) => page.getByRole('toolbar', { name: '类别' }).getByRole('button', { name: /全部标记已读|标记中…/ });
const subtitle = (page: Page) => page.getByTestId('page-subtitle');
const hashOf = (page: Page) => page.evaluate(() => location.hash);
const reads = (sent: Sent[]) => sent.map((s) => `${s.method} ${s.url}`);
/** The news requests the page sent after `mark` (the frame's own reads left out). */
const newsFetches = async (fetches: FetchLog, mark: number, sim: SimHandle) => (await fetches.since(mark, sim.url)).filter((p) => p.startsWith(`${NEWS}/`));
const newsRequests = async (requests: RequestLog, mark: number) => (await requests.since(mark)).filter((s) => s.path.startsWith(`${NEWS}/`));

describe('the news hub in Chromium against the simulated engine', () => {
  describe('paging a cluster', () => {
    test('the more button appends pages of 40 at the shown count until the category is complete', async () => {
      const sim = await engine({ itemsPerCategory: 45 });
      const all = (await engineJson<{ items: Item[] }>(sim, `${NEWS}/cluster?category=energy&offset=0&limit=45`)).items.map((i) => i.title);
      assert.equal(all.length, 45);
      const { page, fetches } = await openNews(sim);
      const card = cluster(page, 'energy');
      await expectText(card.getByTestId('cluster-count'), '3 / 45 条');
      await expectText(moreButton(card), '展开更多（还有 42 条）');
      assert.deepEqual(await rowTitles(card), all.slice(0, 3));

      const held = await hold(page, /\/news\/cluster\?/);
      let mark = await fetches.mark();
      await moreButton(card).click();
      await held.sent;
      await expectText(moreButton(card), '加载中…');
      assert.equal(await moreButton(card).isDisabled(), true, 'the loading button is disabled');
      held.release();
      await expectText(card.getByTestId('cluster-count'), '43 / 45 条');
      assert.deepEqual(await newsFetches(fetches, mark, sim), [`${NEWS}/cluster?category=energy&offset=3&limit=40`]);
      assert.equal(await rows(card).count(), 43);
      assert.deepEqual(await rowTitles(card), all.slice(0, 43));
      await expectText(moreButton(card), '展开更多（还有 2 条）');
      // the other clusters are untouched
      await expectText(cluster(page, 'metals').getByTestId('cluster-count'), '3 / 45 条');
      await page.screenshot({ path: join(SHOTS, 'news-paging.png') });

      mark = await fetches.mark();
      await moreButton(card).click();
      await expectText(card.getByTestId('cluster-count'), '45 条');
      assert.deepEqual(await newsFetches(fetches, mark, sim), [`${NEWS}/cluster?category=energy&offset=43&limit=40`]);
      assert.deepEqual(await rowTitles(card), all);
      assert.equal(await moreButton(card).count(), 0, 'no more button once complete');
    });

    test('overlapping pages are appended as received: the repeated item shows twice', async () => {
      const sim = await engine({ itemsPerCategory: 45, clusterDuplicates: true });
      const all = (await engineJson<{ items: Item[] }>(sim, `${NEWS}/cluster?category=metals&offset=0&limit=45`)).items.map((i) => i.title);
      const { page, fetches } = await openNews(sim);
      const card = cluster(page, 'metals');
      await expectText(moreButton(card), '展开更多（还有 42 条）');
      const mark = await fetches.mark();
      await moreButton(card).click();
      await expectText(card.getByTestId('cluster-count'), '43 / 45 条');
      assert.deepEqual(await newsFetches(fetches, mark, sim), [`${NEWS}/cluster?category=metals&offset=3&limit=40`]);
      // the page began one item early: the third item twice, none dropped
      assert.deepEqual(await rowTitles(card), [...all.slice(0, 3), ...all.slice(2, 42)]);
      await expectValue(() => rows(card).filter({ hasText: all[2] }).count(), 2, 'the repeated item as two rows');
      await expectText(moreButton(card), '展开更多（还有 2 条）');
      await page.screenshot({ path: join(SHOTS, 'news-paging-duplicates.png') });
    });

    test('one loading marker: a second card’s more button takes it, each page lands in its own card', async () => {
      const sim = await engine({ itemsPerCategory: 45 });
      const { page } = await openNews(sim);
      const energy = cluster(page, 'energy');
      const metals = cluster(page, 'metals');
      await expectText(moreButton(metals), '展开更多（还有 42 条）');
      const heldEnergy = await hold(page, /\/news\/cluster\?category=energy&/);
      const heldMetals = await hold(page, /\/news\/cluster\?category=metals&/);
      await moreButton(energy).click();
      await heldEnergy.sent;
      await expectText(moreButton(energy), '加载中…');
      await moreButton(metals).click();
      await heldMetals.sent;
      await expectText(moreButton(metals), '加载中…');
      await expectText(moreButton(energy), '展开更多（还有 42 条）');
      heldEnergy.release();
      await expectText(energy.getByTestId('cluster-count'), '43 / 45 条');
      await expectText(moreButton(metals), '加载中…');
      assert.equal(await rows(metals).count(), 3);
      heldMetals.release();
      await expectText(metals.getByTestId('cluster-count'), '43 / 45 条');
      assert.equal(await rows(energy).count(), 43);
      assert.equal(await rows(metals).count(), 43);
    });

    test('a failed page appends nothing and leaves the button for a retry', async () => {
      const sim = await engine({ itemsPerCategory: 45 }, `500@GET:${NEWS}/cluster`);
      const { page, fetches } = await openNews(sim);
      const card = cluster(page, 'energy');
      await expectText(moreButton(card), '展开更多（还有 42 条）');
      const held = await hold(page, /\/news\/cluster\?/);
      const mark = await fetches.mark();
      await moreButton(card).click();
      await held.sent;
      await expectText(moreButton(card), '加载中…');
      held.release();
      await expectText(moreButton(card), '展开更多（还有 42 条）');
      assert.equal(await moreButton(card).isEnabled(), true);
      assert.equal(await rows(card).count(), 3, 'nothing appended');
      await expectText(card.getByTestId('cluster-count'), '3 / 45 条');
      await page.screenshot({ path: join(SHOTS, 'news-page-failed.png') });

      sim.control.clearFaults();
      await moreButton(card).click();
      await expectText(card.getByTestId('cluster-count'), '43 / 45 条');
      assert.equal(await rows(card).count(), 43);
      const page3 = `${NEWS}/cluster?category=energy&offset=3&limit=40`;
      assert.deepEqual(await newsFetches(fetches, mark, sim), [page3, page3], 'the retry asks for the same page');
    });
  });

  describe('subscriptions', () => {
    test('a check box flips at once, sends the new state and reads the digest again', async () => {
      const sim = await engine();
      const { page, requests } = await openNews(sim);
      await expectValue(() => page.getByTestId('subscription').count(), 11, 'eleven subscriptions');
      assert.equal(await checked(page, 'category:energy'), 'true');
      await cluster(page, 'energy').waitFor();

      const held = await hold(page, /\/news\/subscriptions\/toggle$/);
      const mark = await requests.mark();
      await checkbox(page, 'category:energy').click();
      await held.sent;
      await expectValue(() => checked(page, 'category:energy'), 'false', 'the box flipped before the answer');
      // one toggle at a time: a click on another box meanwhile is ignored
      await checkbox(page, 'channel:jin10').click();
      assert.equal(await checked(page, 'channel:jin10'), 'true');
      await page.screenshot({ path: join(SHOTS, 'news-toggle-held.png') });
      held.release();

      // the digest read again without the disabled category
      await cluster(page, 'energy').waitFor({ state: 'detached' });
      const sent = await newsRequests(requests, mark);
      assert.deepEqual(reads(sent), [`POST ${NEWS}/subscriptions/toggle`, `GET ${NEWS}/digest`]);
      assert.deepEqual(JSON.parse(sent[0].body), { id: 'category:energy', enabled: false });
      assert.equal(await checked(page, 'category:energy'), 'false');
      assert.equal(await checked(page, 'channel:jin10'), 'true');
      const subs = await engineJson<{ id: string; enabled: boolean }[]>(sim, `${NEWS}/subscriptions`);
      assert.deepEqual(subs.filter((s) => !s.enabled).map((s) => s.id), ['category:energy']);
      await page.screenshot({ path: join(SHOTS, 'news-toggle.png') });
    });

    test('a chosen category whose cluster goes away with its subscription: the category text, and 全部 brings the others back', async () => {
      const sim = await engine();
      const { page } = await openNews(sim);
      await subscription(page, 'category:energy').waitFor();
      const toolbar = page.getByRole('toolbar', { name: '类别' });
      const clusters = () => page.getByTestId('news-cluster').evaluateAll((els) => els.map((e) => e.getAttribute('data-category')));
      await toolbar.getByRole('button', { name: /^能源化工/ }).click();
      await expectValue(clusters, ['energy'], 'only the energy cluster');
      assert.equal(await toolbar.getByRole('button', { name: /^能源化工/ }).getAttribute('aria-pressed'), 'true');
      await checkbox(page, 'category:energy').click();
      await expectText(page.getByTestId('news-empty'), '该类别下本轮没有条目，切到「全部」看其他类别');
      assert.equal(await toolbar.getByRole('button', { name: /^能源化工/ }).count(), 0, 'no chip for the category any more');
      await page.screenshot({ path: join(SHOTS, 'news-filter-gone.png') });
      await toolbar.getByRole('button', { name: '全部', exact: true }).click();
      const others = (await engineJson<Digest>(sim, `${NEWS}/digest`)).clusters.map((c) => c.category);
      assert.equal(others.length, 5);
      assert.ok(!others.includes('energy'));
      await expectValue(clusters, others, 'the other clusters in the engine’s order');
    });

    const rollbacks: { name: string; scene: NewsScene; faults?: string }[] = [
      { name: 'an answer of null', scene: { toggleAnswer: 'null' } },
      { name: 'an empty list', scene: { toggleAnswer: 'empty' } },
      { name: 'a 500 answer', scene: {}, faults: `500@POST:${NEWS}/subscriptions/toggle` },
    ];
    for (const c of rollbacks) {
      test(`${c.name} flips the box back and reads nothing again`, async () => {
        const sim = await engine({ ...c.scene, itemsPerCategory: 45 }, c.faults);
        const { page, requests } = await openNews(sim);
        await subscription(page, 'channel:sina').waitFor();
        const held = await hold(page, /\/news\/subscriptions\/toggle$/);
        const mark = await requests.mark();
        await checkbox(page, 'channel:sina').click();
        await held.sent;
        await expectValue(() => checked(page, 'channel:sina'), 'false', 'the box flipped before the answer');
        held.release();
        await expectValue(() => checked(page, 'channel:sina'), 'true', 'the box flipped back');

        // A digest read after the answer would have been sent before this page read.
        const card = cluster(page, 'energy');
        await moreButton(card).click();
        await expectText(card.getByTestId('cluster-count'), '43 / 45 条');
        const sent = await newsRequests(requests, mark);
        assert.deepEqual(reads(sent), [`POST ${NEWS}/subscriptions/toggle`, `GET ${NEWS}/cluster?category=energy&offset=3&limit=40`]);
        assert.deepEqual(JSON.parse(sent[0].body), { id: 'channel:sina', enabled: false });
        // the box can be used again
        assert.equal(await checkbox(page, 'channel:sina').isEnabled(), true);
      });
    }
  });

  describe('mark all read', () => {
    test('sends {all: true}, reads digest and subscriptions again; every unread count goes to 0', async () => {
      const sim = await engine();
      const { page, requests } = await openNews(sim);
      await expectValue(() => page.getByTestId('subscription').count(), 11, 'eleven subscriptions');
      assert.ok((await page.getByTestId('subscription-unread').count()) > 0, 'unread badges before');
      await expectText(subtitle(page), /^按类别归类 · 未读 [1-9]\d* · /);
      assert.equal(await markAll(page).getAttribute('title'), '历史所有未读一次标记为已读（不限时间窗）');
      assert.equal(await markAll(page).isEnabled(), true);

      const held = await hold(page, /\/news\/read$/);
      const mark = await requests.mark();
      await markAll(page).click();
      await held.sent;
      await expectText(markAll(page), '标记中…');
      assert.equal(await markAll(page).isDisabled(), true);
      held.release();

      await page.getByTestId('subscription-unread').first().waitFor({ state: 'detached' });
      await expectText(subtitle(page), /^按类别归类 · 未读 0 · /);
      await expectText(markAll(page), '全部标记已读');
      assert.equal(await markAll(page).isDisabled(), true, 'nothing left to mark');
      await expectText(page.getByRole('radio', { name: /^未读/ }), '未读 0');
      const chips = await page.getByRole('toolbar', { name: '类别' }).getByRole('button').allInnerTexts();
      for (const chip of chips.slice(1, -1)) assert.match(chip.replace(/\s+/g, ''), /\D0$/, `chip ${chip} at 0`);
      assert.equal(await page.getByTestId('news-cluster').getByText(/未读$/).count(), 0, 'no unread tags on the cards');

      const sent = await newsRequests(requests, mark);
      assert.equal(sent[0].method + ' ' + sent[0].url, `POST ${NEWS}/read`);
      assert.deepEqual(JSON.parse(sent[0].body), { all: true });
      assert.deepEqual(reads(sent.slice(1)).sort(), [`GET ${NEWS}/digest`, `GET ${NEWS}/subscriptions`]);
      await page.screenshot({ path: join(SHOTS, 'news-mark-all.png') });
    });

    test('a failed mark-all-read changes nothing and leaves the button usable', async () => {
      const sim = await engine({}, `500@POST:${NEWS}/read`);
      const { page, requests } = await openNews(sim);
      await expectValue(() => page.getByTestId('subscription').count(), 11, 'eleven subscriptions');
      const badges = await page.getByTestId('subscription-unread').allInnerTexts();
      const before = await textOf(subtitle(page));
      const held = await hold(page, /\/news\/read$/);
      const mark = await requests.mark();
      await markAll(page).click();
      await held.sent;
      await expectText(markAll(page), '标记中…');
      held.release();
      await expectText(markAll(page), '全部标记已读');
      assert.equal(await markAll(page).isEnabled(), true);
      assert.deepEqual(await page.getByTestId('subscription-unread').allInnerTexts(), badges);
      assert.equal(await textOf(subtitle(page)), before);
      await page.screenshot({ path: join(SHOTS, 'news-mark-all-failed.png') });

      // Again with the engine well: had the failure read anything again, it would stand before this write.
      sim.control.clearFaults();
      await markAll(page).click();
      await page.getByTestId('subscription-unread').first().waitFor({ state: 'detached' });
      const sent = await newsRequests(requests, mark);
      assert.deepEqual(reads(sent.slice(0, 2)), [`POST ${NEWS}/read`, `POST ${NEWS}/read`]);
      assert.deepEqual(reads(sent.slice(2)).sort(), [`GET ${NEWS}/digest`, `GET ${NEWS}/subscriptions`]);
    });
  });

  describe('handing an item to the assistant', () => {
    test('an item row and a cluster foot open the discussion route of their item; the AI page asks it', async () => {
      const sim = await engine();
      const digest = await engineJson<Digest>(sim, `${NEWS}/digest`);
      const { page } = await openNews(sim);
      const first = digest.clusters[0];
      const item = first.items[1];
      await rows(cluster(page, first.category)).nth(1).click();
      await waitFor(async () => (await hashOf(page)) === `#${newsDiscussionRoute(item)}`, PATIENCE, 'the route of the second item');
      await page.locator('header h1', { hasText: 'AI 对话' }).waitFor();
      await waitFor(
        () => sim.control.server.chat.received.some((r) => r.frame.type === 'chat' && String(r.frame.text).includes(`资讯 id：${item.id}\n`)),
        PATIENCE,
        'the prompt asked on the AI page',
      );

      await page.goBack();
      await page.getByTestId('news-grid').waitFor();
      const second = digest.clusters[1];
      const foot = cluster(page, second.category).getByRole('button', { name: '就这条聊 →', exact: true });
      assert.equal(await foot.getAttribute('title'), '以这簇头条发起对话');
      await foot.click();
      await waitFor(async () => (await hashOf(page)) === `#${newsDiscussionRoute(second.items[0])}`, PATIENCE, 'the route of the cluster’s first item');
    });

    test('a title with "&", "#", "?" and a line feed stays inside q; ref is exactly news:{id}', async () => {
      const sim = await engine({ hostile: true, itemsPerCategory: 45 });
      const digest = await engineJson<Digest>(sim, `${NEWS}/digest`);
      const energy = digest.clusters.find((c) => c.category === 'energy');
      const item = energy?.items[0];
      assert.ok(item && item.title === LINE_FEED_TITLE, 'the energy cluster opens with the line-feed title');
      const { page } = await openNews(sim);
      await cluster(page, 'energy').getByRole('button', { name: '就这条聊 →', exact: true }).click();
      await waitFor(async () => (await hashOf(page)) === `#${newsDiscussionRoute(item)}`, PATIENCE, 'the exact route');
      const hash = await hashOf(page);
      assert.ok(hash.startsWith('#/ai?'));
      const params = new URLSearchParams(hash.slice(hash.indexOf('?') + 1));
      assert.deepEqual([...params.keys()], ['q', 'scope', 'auto', 'ref']);
      assert.deepEqual(params.getAll('q'), [newsDiscussionPrompt(item)]);
      assert.ok(params.get('q')!.includes(`标题：${LINE_FEED_TITLE}\n`));
      assert.deepEqual(params.getAll('ref'), [`news:${item.id}`]);
      assert.deepEqual(params.getAll('scope'), ['cross']);
      assert.deepEqual(params.getAll('auto'), ['1']);
      await page.locator('header h1', { hasText: 'AI 对话' }).waitFor();
      await page.screenshot({ path: join(SHOTS, 'news-ai-hostile.png') });
    });
  });

  describe('the panels in each source situation', () => {
    const PROBLEMS_CLASSES = [
      '失败 新浪财经 连续 3 轮 HTTP 502 Bad Gateway',
      '未回源 财联社 本进程还没抓过它，且没有上次成功记录',
      '未回源 华尔街见闻 源是通的，但这些数字来自上次运行 —— 本进程还没抓过它',
    ];
    const NO_HEALTH = '这一版后端没有返回源健康 —— 本轮抓取是否完整无从判断。 重启后端（scripts/serve 或 watch --web）后这里会给出逐源状态。';
    const ALL_FAILED = '所有源本轮都抓取失败 —— 下面是之前留下的内容，不是当下';
    const NOTE = '资讯库迁移中，今晚恢复';
    type Band = { tone: string; summary: string; status: string; has: string[]; lacks: string[]; problems: string[] | null; dots?: string[] };
    const cases: {
      name: string;
      scene: NewsScene;
      /** `{unread}` stands for the sum of the digest's unread counts */
      subtitle: string;
      band: Band | 'warning' | null;
      banner: boolean;
      empty?: string;
    }[] = [
      {
        name: 'classes',
        scene: { sources: 'classes' },
        subtitle: '按类别归类 · 未读 {unread} · 4/6 源正常 · 本轮 67 条',
        band: {
          tone: 'up', summary: '3/6 正常 · 本轮抓取 67 条 · 新增 10', status: '1 个源失败', has: ['耗时 320ms–5.0s', '报告生成于 10:30'], lacks: [],
          problems: PROBLEMS_CLASSES, dots: ['ok', 'ok', 'ok', 'up', 'warn', 'up'],
        },
        banner: true,
      },
      { name: 'absent', scene: { sources: 'absent' }, subtitle: '资讯源状态未知 —— 这一版后端没返回源健康', band: 'warning', banner: true },
      { name: 'absent-no-clusters', scene: { sources: 'absent', noClusters: true }, subtitle: '资讯源状态未知 —— 这一版后端没返回源健康', band: 'warning', banner: false, empty: '暂无可展示的条目' },
      { name: 'empty', scene: { sources: 'empty' }, subtitle: '资讯域未接入', band: null, banner: true },
      { name: 'empty-note', scene: { sources: 'empty', note: NOTE }, subtitle: NOTE, band: null, banner: true },
      { name: 'empty-no-clusters', scene: { sources: 'empty', noClusters: true }, subtitle: '资讯域未接入', band: null, banner: false, empty: '资讯域未接入 —— 去 check 一下 news.yaml 与数据库路径' },
      { name: 'empty-note-no-clusters', scene: { sources: 'empty', note: NOTE, noClusters: true }, subtitle: NOTE, band: null, banner: false, empty: NOTE },
      {
        name: 'all-failed',
        scene: { sources: 'allFailed' },
        subtitle: ALL_FAILED,
        band: {
          tone: 'up', summary: '0/5 正常 · 本轮抓取 0 条 · 无新增', status: '5 个源失败', has: ['报告生成于 10:30'], lacks: ['耗时'],
          problems: [
            '失败 金十数据 连续 1 轮 connect ETIMEDOUT',
            '失败 东方财富 连续 2 轮 HTTP 503 Service Unavailable',
            '失败 36氪 连续 1 轮 HTTP 429 Too Many Requests',
            '失败 新浪财经 连续 4 轮 HTTP 502 Bad Gateway',
            '失败 华尔街见闻 连续 1 轮 getaddrinfo ENOTFOUND',
          ],
          dots: ['up', 'up', 'up', 'up', 'up'],
        },
        banner: true,
      },
      {
        name: 'all-failed-no-clusters',
        scene: { sources: 'allFailed', noClusters: true },
        subtitle: ALL_FAILED,
        band: { tone: 'up', summary: '0/5 正常 · 本轮抓取 0 条 · 无新增', status: '5 个源失败', has: [], lacks: [], problems: null },
        banner: true,
        empty: '所有源本轮都没抓到，库里也没有可展示的内容 —— 看上面的源健康带',
      },
      {
        name: 'fine',
        scene: { sources: 'fine' },
        subtitle: '按类别归类 · 未读 {unread} · 5/5 源正常 · 本轮 87 条',
        band: { tone: 'ok', summary: '5/5 正常 · 本轮抓取 87 条 · 新增 11', status: '全部正常', has: ['报告生成于 10:30'], lacks: ['耗时'], problems: [], dots: ['ok', 'ok', 'ok', 'ok', 'ok'] },
        banner: true,
      },
      {
        name: 'fine-no-report-time',
        scene: { sources: 'fine', noGeneratedAt: true },
        subtitle: '按类别归类 · 未读 {unread} · 5/5 源正常 · 本轮 87 条',
        band: { tone: 'ok', summary: '5/5 正常 · 本轮抓取 87 条 · 新增 11', status: '全部正常', has: [], lacks: ['耗时', '报告生成于'], problems: [] },
        banner: true,
      },
      {
        name: 'fine-no-clusters',
        scene: { sources: 'fine', noClusters: true },
        subtitle: '按类别归类 · 未读 0 · 5/5 源正常 · 本轮 87 条',
        band: { tone: 'ok', summary: '5/5 正常 · 本轮抓取 87 条 · 新增 11', status: '全部正常', has: [], lacks: [], problems: [] },
        banner: true,
        empty: '本轮所有源都通了，但一条都没返回 —— 看上面的源健康带',
      },
    ];

    for (const c of cases) {
      test(`sources ${c.name}`, async () => {
        const sim = await engine(c.scene);
        const digest = await engineJson<Digest>(sim, `${NEWS}/digest`);
        const unread = digest.clusters.reduce((s, x) => s + x.unread, 0);
        const { page } = await openNews(sim);
        await expectText(subtitle(page), c.subtitle.replace('{unread}', String(unread)));
        const band = page.getByTestId('source-band');
        if (c.band === null) {
          assert.equal(await band.count(), 0, 'no band');
        } else if (c.band === 'warning') {
          assert.equal(await band.getAttribute('data-tone'), 'warn');
          await expectText(band, NO_HEALTH);
          assert.equal(await band.getByTestId('source-summary').count(), 0);
        } else {
          const b = c.band;
          assert.equal(await band.getAttribute('data-tone'), b.tone);
          await expectText(band.getByTestId('source-summary'), b.summary);
          await expectText(band.getByTestId('source-status'), b.status);
          const head = await textOf(band.locator(':scope > div').first());
          for (const part of b.has) assert.ok(head.includes(part), `"${part}" in the head: ${head}`);
          for (const part of b.lacks) assert.ok(!head.includes(part), `no "${part}" in the head: ${head}`);
          if (b.problems) {
            const lines = await band.getByTestId('source-problem').evaluateAll((els) => els.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));
            assert.deepEqual(lines, b.problems);
            assert.equal(await band.getByTestId('source-problems').count(), b.problems.length ? 1 : 0);
          }
          if (b.dots) {
            const dots = await band.getByTestId('source-chip').evaluateAll((els) => els.map((e) => e.querySelector('[data-dot]')?.getAttribute('data-dot')));
            assert.deepEqual(dots, b.dots);
          }
        }
        const banner = page.getByTestId('news-centre').getByText('按「与你持仓和关注品种的相关性」排序', { exact: false });
        assert.equal(await banner.count(), c.banner ? 1 : 0, 'the explanation banner');
        if (c.empty !== undefined) {
          await expectText(page.getByTestId('news-empty'), c.empty);
          assert.equal(await page.getByTestId('news-cluster').count(), 0);
        } else {
          await expectValue(() => page.getByTestId('news-cluster').count(), digest.clusters.length, 'every cluster listed');
          assert.ok(digest.clusters.length > 0);
          assert.equal(await page.getByTestId('news-empty').count(), 0);
        }
        await page.screenshot({ path: join(SHOTS, `news-sources-${c.name}.png`) });
      });
    }

  });

  describe('the calendar and the hot words', () => {
    test('a mixed calendar: three published events, a divider, six coming ones', async () => {
      const sim = await engine({ calendar: 'mixed' });
      const { page } = await openNews(sim);
      const card = page.getByTestId('calendar-card');
      const shape = await card.locator('[data-testid="calendar-event"], [data-testid="calendar-divider"]').evaluateAll((els) =>
        els.map((e) => (e.getAttribute('data-testid') === 'calendar-divider' ? '—' : `${e.getAttribute('data-passed') === 'true' ? '已' : '未'} ${e.querySelector('span[title]')?.getAttribute('title')}`)),
      );
      assert.deepEqual(shape, [
        '已 中国 11 月 CPI、PPI',
        '已 EIA 原油库存',
        '已 美联储利率决议',
        '—',
        '未 美国 11 月非农就业',
        '未 LPR 报价',
        '未 API 原油库存',
        '未 欧洲央行利率决议',
        '未 欧元区 12 月 PMI 初值',
        '未 上期所铜库存周报',
      ]);
      const events = card.getByTestId('calendar-event');
      await expectText(events.nth(0).getByTestId('calendar-actual'), '◦ CPI 同比 0.2%，好于预期 · 统计局');
      await expectText(events.nth(2).getByTestId('calendar-actual'), '— 维持利率不变，点阵图待解读');
      assert.match(await textOf(events.nth(0)), /已公布/);
      // the first coming event: its products and note, no published mark
      assert.match(await textOf(events.nth(3)), /au · ag —— 前值 22\.7 万/);
      assert.doesNotMatch(await textOf(events.nth(3)), /已公布/);
      await page.screenshot({ path: join(SHOTS, 'news-calendar-mixed.png') });
    });

    const calendars: { name: string; scene: NewsScene; text: string }[] = [
      { name: 'note', scene: { calendar: 'note' }, text: `财经日历 ${CALENDAR_NOTE}` },
      { name: 'empty', scene: { calendar: 'empty' }, text: '财经日历 日历上还没有事件。事件表在 config/calendars/events.yaml 手工维护 —— 宁缺勿编。' },
    ];
    for (const c of calendars) {
      test(`a calendar with ${c.name === 'note' ? 'a note shows only the note' : 'no events points at the event file'}`, async () => {
        const sim = await engine(c.scene);
        const { page } = await openNews(sim);
        await expectText(page.getByTestId('calendar-card'), c.text);
        assert.equal(await page.getByTestId('calendar-event').count(), 0);
        await page.screenshot({ path: join(SHOTS, `news-calendar-${c.name}.png`) });
      });
    }

    test('hotspots without heat draw empty bars; with heat the largest fills its bar', async () => {
      const widths = async (sim: SimHandle) => {
        const { page } = await openNews(sim);
        await page.getByTestId('heat-bar').first().waitFor({ state: 'attached' });
        return { page, widths: await page.getByTestId('heat-bar').evaluateAll((els) => els.map((e) => (e as HTMLElement).style.width)) };
      };
      const zero = await widths(await engine({ heatZero: true }));
      assert.ok(zero.widths.length > 0);
      assert.deepEqual(zero.widths, zero.widths.map(() => '0%'));
      await zero.page.screenshot({ path: join(SHOTS, 'news-heat-zero.png') });
      const hot = await widths(await engine());
      assert.equal(hot.widths[0], '100%');
      assert.ok(hot.widths.every((w) => parseFloat(w) > 0 && parseFloat(w) <= 100), hot.widths.join(' '));
    });
  });

  test('hostile engine text is shown as text: nothing injected, nothing run', async () => {
    const sim = await engine({ hostile: true, itemsPerCategory: 45, sources: 'classes', calendar: 'mixed' });
    const { page } = await openNews(sim);
    const errorsBefore = pageErrors.length;
    await expectValue(() => page.getByTestId('subscription').count(), 11, 'eleven subscriptions');
    const energy = cluster(page, 'energy');
    // the line feed is kept in the text, the markup is text
    await expectValue(() => energy.locator('.lp-news-title').first().evaluate((e) => e.textContent), LINE_FEED_TITLE, 'the line-feed title');
    const centre = page.getByTestId('news-centre');
    for (const text of ['<img src=x onerror=alert(1)>', '<script>alert(1)</script>', '**bold** & #hash']) {
      assert.ok((await centre.getByText(text, { exact: true }).count()) > 0, `${text} shown literally`);
    }
    // the other panels take hostile text as well
    await page.getByRole('tab', { name: '关注词' }).click();
    await page.getByTestId('keyword-hit').first().waitFor();
    const texts = await page.evaluate(() => document.body.textContent ?? '');
    for (const t of NEWS_HOSTILE_TEXTS) assert.ok(texts.includes(t), `${JSON.stringify(t.slice(0, 20))} somewhere on the page`);
    const injected = await page.evaluate(() => ({
      imgs: document.querySelectorAll('img[src="x"]').length,
      handlers: document.querySelectorAll('[onerror], [onload]').length,
      scripts: Array.from(document.scripts).filter((s) => (s.textContent ?? '').includes('alert')).length,
      bold: document.querySelectorAll('[data-testid="news-centre"] strong, [data-testid="news-centre"] b').length,
      alerted: (window as unknown as { __qsAlerted?: boolean }).__qsAlerted ?? false,
    }));
    assert.deepEqual(injected, { imgs: 0, handlers: 0, scripts: 0, bold: 0, alerted: false });
    assert.deepEqual(pageErrors.slice(errorsBefore), []);
    await page.getByRole('tab', { name: '今日提及' }).click();
    await page.getByTestId('hotspot').first().waitFor();
    // the tab clicks scrolled the right column; the picture shows it from its top
    await page.getByTestId('news-right').evaluate((e) => e.scrollTo(0, 0));
    await page.screenshot({ path: join(SHOTS, 'news-hostile.png') });
  });
});
