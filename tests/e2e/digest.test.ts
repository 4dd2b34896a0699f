/**
 * The morning digest card of the built interface in Chromium against the simulated engine: the
 * review run followed on the card (running from the first moment, the outward call confirmed once,
 * finished, the page read again), a reload in mid-run, "重新生成" with and without an engine, and
 * the export as a download. Saves a screenshot of each state under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { buildInterface, expectText, openBrowser, PATIENCE, textOf, waitFor, type BrowserSession } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import { utc8Parts } from '../../client/core/format.ts';
import { exportDigest, reviewPrompt, type LocalParts } from '../../client/pages/today/digest.ts';
import type { MorningDigest } from '../../client/core/records.ts';

const SHOTS = '/tmp/qingsun-shots';
const RESTORE_NOTICE = '上一轮回答被中断了（页面切走或刷新），没有保留完整内容。';

/** The browser runs in exchange time (Asia/Shanghai), whatever this machine's zone. */
const exchangeClock = (sec: unknown): LocalParts | null => {
  const p = utc8Parts(sec);
  const two = (n: number) => String(n).padStart(2, '0');
  return p && { date: `${p.y}-${two(p.mo)}-${two(p.d)}`, time: `${two(p.h)}:${two(p.mi)}:${two(p.s)}` };
};

let build: string;
let session: BrowserSession;
let sim: SimHandle;
let page: Page;
/** Paths of the engine requests the page sent, in order. */
const reads: string[] = [];

before(async () => {
  build = await buildInterface();
  // A still clock: the digest (its figures follow the market) reads the same all along.
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true, chatTokenMs: 6, confirmWaitMs: 120_000, staticDir: build });
  // The digest also names the open positions, which the engine opens and closes as it runs: this one
  // stays as it was at the start, so the page's copy and the test's are the same.
  const world = sim.control.server.world;
  const fixed = world.morning();
  world.morning = () => structuredClone(fixed);
  session = await openBrowser({ width: 1440, height: 900 });
  page = session.page;
  page.setDefaultTimeout(PATIENCE);
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) reads.push(u.pathname);
  });
  // Every title the run panel shows, in order, from the page's own first moment.
  // (a text: the test runner's compiler would add helpers to a function that the page does not have)
  await page.addInitScript(`
    const titles = [];
    Object.defineProperty(window, '__runTitles', { value: titles });
    new MutationObserver(() => {
      const el = document.querySelector('[data-testid="morning-run-title"]');
      const t = el ? el.textContent : null;
      if (t !== null && titles[titles.length - 1] !== t) titles.push(t);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  `);
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await session?.close();
  await sim?.close();
  if (build) rmSync(build, { recursive: true, force: true });
});

const card = () => page.getByTestId('morning-card');
const runTitle = () => card().getByTestId('morning-run-title');
const count = (path: string) => reads.filter((p) => p === path).length;
const titlesSeen = () => page.evaluate(() => [...(window as unknown as { __runTitles: string[] }).__runTitles]);
const chatFrames = () => sim.control.server.chat.received.map((r) => r.frame);
const digest = async (): Promise<MorningDigest> => (await (await fetch(`${sim.url}/api/vuruzavav/digest`)).json()) as MorningDigest;

/** A fresh start of the page on "/" (a reload, not a change of the fragment). */
async function openToday(): Promise<void> {
  await page.goto('about:blank');
  await page.goto(`${sim.url}/#/`);
  // the first start of a fresh browser on a busy machine takes its time
  await card().waitFor({ timeout: PATIENCE });
  await card().getByTestId('morning-process').waitFor({ state: 'visible' });
}

/** The whole card as it is at this moment (a streaming card never holds still), in a window tall enough to hold it. */
async function shot(name: string): Promise<void> {
  await page.setViewportSize({ width: 1440, height: 1800 });
  try {
    const box = await card().boundingBox();
    assert.ok(box, 'the card is shown');
    await page.screenshot({ path: join(SHOTS, `digest-${name}.png`), clip: box });
  } finally {
    await page.setViewportSize({ width: 1440, height: 900 });
  }
}

describe('the morning digest card against the simulated engine', () => {
  test('the review run followed on the card: running from the first moment, one confirmation, finished, the page read again', async () => {
    await openToday();
    const process = card().getByTestId('morning-process');
    await expectText(process, '让 AI 逐条处理');
    assert.equal(await process.getAttribute('title'), '在本页处理这批待决策事项，随时可以切到 AI 对话页看完整过程');
    await waitFor(() => count('/api/vuruzavav/digest') > 0 && count('/api/chains') > 0, PATIENCE, 'the opening reads');
    const digestReads = count('/api/vuruzavav/digest');
    const chainReads = count('/api/chains');
    await shot('idle');

    // The chat socket cannot open for now: the question waits in its queue, and the card already shows the run.
    sim.control.setFaults('drop@/ws/vuruzavav/chat');
    await process.click();
    await expectText(runTitle(), 'AI 正在逐条处理…');
    await expectText(process, '处理中…');
    assert.equal(await process.isDisabled(), true);
    assert.equal(await process.getAttribute('title'), 'AI 正在处理另一轮对话，等它结束再发');
    await shot('waiting');
    sim.control.clearFaults();

    await expectText(runTitle(), '有一个对外动作等你确认', 'the outward call waiting', PATIENCE);
    const confirm = card().getByRole('button', { name: '确认执行' });
    await shot('confirm');
    await confirm.dblclick();

    await expectText(runTitle(), '处理完成', 'the run to finish', PATIENCE);
    assert.deepEqual(await titlesSeen(), ['AI 正在逐条处理…', '有一个对外动作等你确认', 'AI 正在逐条处理…', '处理完成']);
    const frames = chatFrames();
    assert.equal(frames.filter((f) => f.confirm_token).length, 1, 'the token went out once');
    const items = (await digest()).items ?? [];
    assert.deepEqual(frames.filter((f) => f.type === 'chat' && f.text !== ''), [{ type: 'chat', text: reviewPrompt(items), research: 'cross' }]);

    const urgent = items.filter((i) => i.urgent === true).length;
    await expectText(card().getByTestId('morning-note'), `✓ 这一轮已处理 · 仍有 ${urgent} 项未消，说明条件还在（结论见下方面板）`);
    await expectText(card().getByTestId('morning-run-count'), /^已调用 3\/3 次工具$/);
    await expectText(process, '再处理一遍');
    assert.equal(await process.isDisabled(), false);
    await expectText(card().getByTestId('morning-answer'), /第 1 项：.*今天必须我亲自处理的/s);
    // the page reads the digest and the chains again after the run ended (nothing else reads them after the page opened)
    await waitFor(() => count('/api/vuruzavav/digest') === digestReads + 1, PATIENCE, 'the digest read again');
    await waitFor(() => count('/api/chains') === chainReads + 1, PATIENCE, 'the chains read again');
    await shot('done');

    await card().getByTestId('morning-run-toggle').click();
    await card().getByTestId('morning-answer').waitFor({ state: 'detached' });
    await expectText(card().getByTestId('morning-run-toggle'), '展开结论');
    await shot('folded');
    await card().getByTestId('morning-run-toggle').click();
    await card().getByTestId('morning-answer').waitFor();

    // the same run on the AI page
    await card().getByTestId('morning-run-open').click();
    await waitFor(async () => (await page.evaluate(() => location.hash)) === '#/ai', PATIENCE, 'the AI page');
    await page.getByText('晨报条目：', { exact: false }).first().waitFor();
    assert.deepEqual(session.errors, []);
  });

  test('a reload in mid-run shows the run interrupted, not finished', async () => {
    await openToday();
    const process = card().getByTestId('morning-process');
    await expectText(process, /^(让 AI 逐条处理|再处理一遍)$/);
    await process.click();
    await card().getByTestId('tool-calls').waitFor();
    await shot('running');
    await expectText(runTitle(), /^(AI 正在逐条处理…|有一个对外动作等你确认)$/);
    await page.reload();
    await card().waitFor();
    await expectText(runTitle(), '处理中断');
    await expectText(card().getByTestId('morning-error'), RESTORE_NOTICE);
    assert.deepEqual(await titlesSeen(), ['处理中断'], 'never "处理完成" after the reload');
    assert.equal(await card().getByTestId('morning-note').count(), 0);
    await expectText(card().getByTestId('morning-process'), '再处理一遍');
    await shot('interrupted');
    assert.deepEqual(session.errors, []);
  });

  test('"重新生成" says when it worked, and when the engine did not answer; the digest on screen stays', async () => {
    await openToday();
    const regenerate = card().getByTestId('morning-refresh');
    const items = await textOf(card().getByTestId('morning-item').first());

    // the digest's read is held until the busy state has been seen
    let release!: () => void;
    const released = new Promise<void>((ok) => (release = ok));
    await page.route('**/api/vuruzavav/digest', async (route) => {
      await released;
      await route.continue();
    });
    try {
      await regenerate.click();
      await expectText(regenerate, '生成中…');
      assert.equal(await card().getByTestId('morning-export').isDisabled(), true);
    } finally {
      release();
    }
    await expectText(card().getByTestId('morning-status'), /^已重新生成 · \d{2}:\d{2}:\d{2}$/);
    await expectText(regenerate, '重新生成');
    await page.unroute('**/api/vuruzavav/digest');

    // an engine that answers with a failure, then one that does not answer at all
    for (const fault of ['502@/api/vuruzavav/digest', 'drop@/api/vuruzavav/digest']) {
      sim.control.setFaults(fault);
      try {
        await regenerate.click();
        await expectText(card().getByTestId('morning-status'), '重新生成失败：引擎没有响应', fault);
        assert.equal(await textOf(card().getByTestId('morning-item').first()), items);
        if (fault.startsWith('502')) await shot('refresh-failed');
      } finally {
        sim.control.clearFaults();
      }
    }
    // an engine that does not answer also brings up the frame's login overlay
    await page.getByRole('button', { name: '稍后' }).click();
    assert.deepEqual(session.errors, []);
  });

  /** A conversation saved on this computer, as the store writes it, made current before the page starts. */
  async function seed(id: string, messages: unknown[]): Promise<void> {
    await page.goto(`${sim.url}/#/settings`);
    await page.evaluate(
      ([key, log, session]) => {
        localStorage.setItem('yunxiu.chat.session', session);
        localStorage.setItem(key, log);
      },
      [`yunxiu.chat.log.${id}`, JSON.stringify({ v: 1, messages, tokens: {}, updated_at: Math.floor(Date.now() / 1000) }), id],
    );
  }

  const message = (id: string, role: string, content: string, at: number, extra: Record<string, unknown> = {}) => ({
    id, role, content, refs: [], tool_calls: [], created_at: at, streaming: false, ...extra,
  });
  const doneCall = (id: string, name: string) => ({ id, name, risk: 'read', args: {}, status: 'done', approved: false, result: { ok: true }, duration_ms: 20 });

  test('a run of an earlier day shows one line, and says today has not run', async () => {
    const prompt = reviewPrompt((await digest()).items ?? []);
    const at = Date.now() / 1000 - 30 * 3600;
    await seed('web-older-e2e', [
      message('u_1', 'user', prompt, at),
      message('a_1', 'assistant', '### 第 1 项：昨天的结论', at + 20, { tool_calls: [doneCall('c1', 'trading.engine_status'), doneCall('c2', 'trading.quote')] }),
    ]);
    await openToday();
    await expectText(card().getByTestId('morning-older-run'), '上次处理 · 1 天前 · 当时调用 2 次工具 去 AI 对话查看 →');
    await expectText(card().getByTestId('morning-note'), '✓ 上次处理 · 1 天前（那是当时的结论，今天还没跑）');
    assert.equal(await card().getByTestId('morning-run').count(), 0);
    await expectText(card().getByTestId('morning-process'), '再处理一遍');
    await shot('older');
  });

  test('a run that ended with the engine\'s error shows it, interrupted', async () => {
    const prompt = reviewPrompt((await digest()).items ?? []);
    const at = Date.now() / 1000 - 60;
    await seed('web-error-e2e', [
      message('u_1', 'user', prompt, at),
      message('a_1', 'assistant', '先到引擎里取证。', at + 2, { tool_calls: [doneCall('c1', 'trading.engine_status'), { ...doneCall('c2', 'trading.list_signals'), status: 'cancelled' }] }),
      message('e_1', 'system', '模型服务暂时不可用（模拟错误），稍后再问一次', at + 3, { tone: 'error' }),
    ]);
    await openToday();
    await expectText(runTitle(), '处理中断');
    await expectText(card().getByTestId('morning-run-count'), '已调用 1/2 次工具');
    await expectText(card().getByTestId('morning-error'), '模型服务暂时不可用（模拟错误），稍后再问一次');
    assert.equal(await card().getByTestId('morning-run-toggle').count(), 0, 'no fold without a finished answer');
    assert.equal(await card().getByTestId('morning-note').count(), 0);
    await shot('error');
  });

  test('a digest with nothing urgent: the all-is-well greeting, no process button', async () => {
    await page.route('**/api/vuruzavav/digest', async (route) => {
      const answer = await route.fetch();
      const body = (await answer.json()) as MorningDigest;
      await route.fulfill({ response: answer, json: { ...body, items: (body.items ?? []).map((i) => ({ ...i, urgent: false })) } });
    });
    try {
      await page.goto(`${sim.url}/#/settings`);
      await page.evaluate(() => localStorage.clear());
      await page.goto('about:blank');
      await page.goto(`${sim.url}/#/`);
      await card().waitFor({ timeout: PATIENCE });
      assert.equal(await card().getByTestId('morning-run').count(), 0);
      await expectText(card().getByTestId('morning-greeting'), /^.+，青隼。一切正常，暂无需你决策的事项。$/);
      assert.equal(await card().getByTestId('morning-process').count(), 0);
      assert.equal(await card().getByText('待决策', { exact: true }).count(), 0);
      await shot('calm');
    } finally {
      await page.unroute('**/api/vuruzavav/digest');
    }
  });

  test('"导出为日报" in a browser downloads the digest as Markdown', async () => {
    await openToday();
    const exportButton = card().getByTestId('morning-export');
    assert.equal(await exportButton.getAttribute('title'), '下载一个 .md 文件');
    const [download] = await Promise.all([page.waitForEvent('download'), exportButton.click()]);
    const want = exportDigest(await digest(), exchangeClock);
    assert.equal(download.suggestedFilename(), want.fileName);
    assert.match(want.fileName, /^lumenpost-日报-\d{4}-\d{2}-\d{2}\.md$/);
    const bytes = readFileSync(await download.path());
    assert.equal(bytes.toString('utf8'), want.text);
    assert.notEqual(bytes[0], 0xef, 'no byte-order mark');
    await expectText(card().getByTestId('morning-status'), `已开始下载 ${want.fileName}`);
    await shot('exported');
    assert.deepEqual(session.errors, []);
  });
});
