/**
 * The AI page of the built interface in Chromium against the simulated engine: a question streamed
 * and stopped, an outward action confirmed (its token sent once however often the button is
 * pressed) and one refused, a reload in mid-answer restored with its notice and asked again,
 * switching and deleting conversations, the Today page's "深聊" and the palette's automatic
 * question, a link loaded from outside that waits for Enter, the banners, and the page without a
 * model. Saves a screenshot of each state under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { browserSuite, PATIENCE as HARNESS_PATIENCE, waitFor } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';
/** A bound for a fault only: every wait ends as soon as its condition holds. */
const PATIENCE = HARNESS_PATIENCE;
const RESTORE_NOTICE = '上一轮回答被中断了（页面切走或刷新），没有保留完整内容。';

const suite = browserSuite(SHOTS);

/** The rendered text of an element, line breaks and runs of blanks folded to one blank. */
const text = async (page: Page, testId: string) => (await page.getByTestId(testId).first().innerText()).replace(/\s+/g, ' ').trim();

describe('AI page against the simulated engine', () => {
  let sim: SimHandle;
  let page: Page;

  const composer = () => page.getByRole('textbox', { name: '提问' });
  const messages = () => page.getByTestId('message');
  const rowOf = (id: string) => page.locator(`[data-testid="session-row"][data-id="${id}"]`);
  const sessionId = () => page.evaluate(() => localStorage.getItem('yunxiu.chat.session') ?? '');
  /** What the page sent on the socket of a conversation. */
  const framesOf = (id: string) => sim.control.server.chat.received.filter((r) => r.session === id).map((r) => r.frame);
  const chatTexts = (id: string) => framesOf(id).filter((f) => f.type === 'chat' && f.text !== '').map((f) => f.text);

  /** The socket is open: the connection banner is gone. */
  const socketOpen = () => page.getByTestId('conn-banner').waitFor({ state: 'detached' });

  /** The turn is over: `n` assistant messages, none streaming, and "发送" back in the composer. */
  async function turnDone(n: number): Promise<void> {
    await waitFor(
      async () =>
        (await page.locator('[data-testid="message"][data-role="assistant"]').count()) >= n &&
        (await page.locator('[data-testid="message"][data-streaming]').count()) === 0 &&
        (await page.getByRole('button', { name: '发送' }).count()) === 1,
      PATIENCE,
      `${n} answers, the turn over`,
    );
  }

  async function ask(question: string): Promise<void> {
    await composer().fill(question);
    await composer().press('Enter');
  }

  /** Lets the page run what it queued behind the current task (React's effects of a render). */
  const settle = () =>
    page.evaluate(
      () =>
        new Promise<void>((done) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done();
          channel.port2.postMessage(null);
        }),
    );

  before(async () => {
    // Tokens 10 ms apart: the slow answer ("慢") streams for about twelve seconds, long enough to be
    // stopped or reloaded in mid-answer on a loaded machine.
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, chatTokenMs: 10, staticDir: suite.build });
    page = suite.session.page;
    await page.goto(`${sim.url}/#/ai`);
    await page.getByTestId('session-list').waitFor();
  });

  after(async () => {
    await sim?.close();
  });

  test('an empty conversation: the welcome, four suggestions, the list with the phone\'s conversation, the layout', async () => {
    await socketOpen();
    await page.getByTestId('empty-conversation').waitFor();
    assert.equal(
      await text(page, 'empty-conversation'),
      '有什么需要我做的？ 我能查你的持仓、跑筛选、看预警引擎的状态。 涉及对外的动作（发通知、下单、调外部服务）会先让你确认 —— 我不会自己替你做决定。 ' +
        'SC 原油现在什么情况？ 今天哪些品种触发了预警？ 有哪些筛选器？ 今天整体怎么样？',
    );
    await rowOf('mobile-7k2p9x-seed').waitFor();
    assert.match(await text(page, 'session-count'), /^\d+ 条$/);
    assert.match((await rowOf('mobile-7k2p9x-seed').innerText()).replace(/\s+/g, ' '), /^原油夜盘放量怎么看 1 小时前 · 6 条 · 正文在手机$/);
    assert.equal(await page.getByRole('button', { name: '新对话' }).isDisabled(), true);
    assert.equal(await composer().getAttribute('placeholder'), '问 AI、查行情、筛品种、找研报…   Enter 发送 · Shift+Enter 换行');

    const m = await page.evaluate(() => {
      const list = document.querySelector('[data-testid="session-list"]')!.getBoundingClientRect();
      const composer = document.querySelector('[data-testid="composer"]')!.getBoundingClientRect();
      const column = document.querySelector('[data-testid="message-column"]') as HTMLElement;
      const inner = (column.firstElementChild as HTMLElement).getBoundingClientRect();
      const c = column.getBoundingClientRect();
      const cs = getComputedStyle(column);
      return {
        listW: list.width,
        padding: [cs.paddingTop, cs.paddingRight, cs.paddingBottom, cs.paddingLeft],
        innerW: inner.width,
        centred: Math.abs(inner.left - c.left - (c.right - inner.right)),
        composerW: composer.width,
      };
    });
    assert.equal(m.listW, 228, 'the list is 228 px wide');
    assert.deepEqual(m.padding, ['20px', '24px', '8px', '24px']);
    assert.equal(m.innerW, 780, 'the conversation at most 780 px wide');
    assert.ok(m.centred <= 9, `centred (off by ${m.centred}, the scroll bar's width at most)`);
    assert.equal(m.composerW, 780);
    await page.screenshot({ path: join(SHOTS, 'ai-empty.png') });
  });

  test('a question streams its answer with a caret, is stopped with "停止", and the next one is answered in full', async () => {
    await ask('慢慢讲一篇长文');
    const caret = page.getByTestId('caret');
    await caret.waitFor();
    await page.waitForFunction(() => (document.querySelector('[data-streaming] [data-testid="markdown"]')?.textContent ?? '').length > 200);
    await page.screenshot({ path: join(SHOTS, 'ai-streaming.png') });
    // the caret follows the answer's last words, at the end of its last block
    const caretAtEnd = await page.evaluate(() => {
      const c = document.querySelector('[data-testid="caret"]');
      const box = c?.parentElement;
      return !!box && box.matches('[data-streaming] [data-testid="markdown"] > .md-chunk:last-child > p:last-child') && box.lastChild === c;
    });
    assert.equal(caretAtEnd, true);
    assert.equal(await page.getByRole('button', { name: '新对话' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: '新对话' }).getAttribute('title'), '这一轮还没跑完');
    await page.getByRole('button', { name: '停止' }).click();
    await turnDone(1);
    await caret.waitFor({ state: 'detached' });
    const id = await sessionId();
    assert.deepEqual(framesOf(id).map((f) => f.type), ['chat', 'cancel']);

    await ask('看看我的持仓');
    await turnDone(2);
    const answer = messages().last();
    assert.equal(await answer.getAttribute('data-role'), 'assistant');
    assert.match((await answer.innerText()).replace(/\s+/g, ' '), /^✦ 云岫 交易 \d\d:\d\d 结论 关于「看看我的持仓」：引擎运行正常，下面是持仓概况。（参考了前面 2 条对话）/);
    assert.match(await answer.getByTestId('tool-calls').innerText(), /2 个工具调用[\s\S]*完成/);
    // the question carried the history of the stopped turn
    assert.deepEqual(chatTexts(id), ['慢慢讲一篇长文', '看看我的持仓']);
    // registered with the engine once the turn was over
    await rowOf(id).waitFor();
    assert.match(await rowOf(id).innerText(), /慢慢讲一篇长文[\s\S]*刚刚 · 4 条 · 本机/);
  });

  test('an outward action: "确认执行" sends its token once, however often it is pressed; a refusal sends nothing', async () => {
    const id = await sessionId();
    await ask('帮我下单买一手原油');
    const bar = page.getByRole('button', { name: '确认执行' });
    await bar.waitFor();
    assert.match(await page.getByTestId('tool-calls').last().innerText(), /外发[\s\S]*trading\.place_order[\s\S]*待确认[\s\S]*这是一次对外动作，可能不可撤销/);
    await page.screenshot({ path: join(SHOTS, 'ai-toolcard.png') });
    await bar.dblclick();
    await turnDone(3);
    assert.equal(framesOf(id).filter((f) => typeof f.confirm_token === 'string').length, 1, 'one confirmation frame');
    assert.match(await page.getByTestId('tool-calls').last().innerText(), /完成/);

    await ask('稍后确认推送一条提醒');
    await page.getByRole('button', { name: '拒绝' }).waitFor();
    await turnDone(4);
    await page.getByRole('button', { name: '拒绝' }).click();
    const calls = page.getByTestId('tool-calls').last();
    await waitFor(async () => /未执行/.test(await calls.innerText()), PATIENCE, 'the call not executed');
    assert.equal(await page.getByRole('button', { name: '确认执行' }).count(), 0);
    assert.equal(framesOf(id).filter((f) => typeof f.confirm_token === 'string').length, 1, 'no frame for the refusal');
  });

  test('a reload in mid-answer restores the conversation with the notice, and the question is asked again in one action', async () => {
    const id = await sessionId();
    const before = await messages().count();
    await ask('慢慢讲：重新加载前的问题');
    await page.getByTestId('caret').waitFor();
    await page.reload();
    await page.getByTestId('session-list').waitFor();
    const notice = page.locator('[data-testid="message"][data-role="system"]').last();
    await notice.waitFor();
    assert.equal(await sessionId(), id);
    assert.equal(await messages().count(), before + 2);
    assert.equal((await messages().nth(before).innerText()).includes('慢慢讲：重新加载前的问题'), true);
    assert.equal((await notice.innerText()).replace(/\s+/g, ' '), `${RESTORE_NOTICE} 重新发送`);
    await page.screenshot({ path: join(SHOTS, 'ai-restored.png') });

    await socketOpen();
    await notice.getByRole('button', { name: '重新发送' }).click();
    await page.getByTestId('caret').waitFor();
    assert.equal(await messages().count(), before + 2, 'the question asked again in place of the notice');
    await page.getByRole('button', { name: '停止' }).click();
    await turnDone(5);
    assert.deepEqual(chatTexts(id).slice(-2), ['慢慢讲：重新加载前的问题', '慢慢讲：重新加载前的问题']);
  });

  test('switching and deleting conversations; a refused deletion comes back with its message', async () => {
    const first = await sessionId();
    await page.getByRole('button', { name: '新对话' }).click();
    await page.getByTestId('empty-conversation').waitFor();
    const second = await sessionId();
    assert.notEqual(second, first);
    await socketOpen();
    await page.getByTestId('suggestion').nth(2).click();
    await turnDone(1);
    await rowOf(second).waitFor();
    assert.equal(await rowOf(second).getAttribute('data-current'), 'true');
    await page.screenshot({ path: join(SHOTS, 'ai-list.png') });

    await rowOf(first).click();
    await waitFor(async () => (await sessionId()) === first, PATIENCE, 'the first conversation current');
    await waitFor(async () => (await rowOf(first).getAttribute('data-current')) === 'true', PATIENCE, 'its row marked');
    assert.equal((await messages().first().innerText()).includes('慢慢讲一篇长文'), true);

    await rowOf(second).hover();
    await rowOf(second).getByTitle('删除这条会话').click();
    assert.equal((await rowOf(second).innerText()).replace(/\s+/g, ''), '删掉？这台电脑上的正文一起没取消删除');
    await rowOf(second).getByRole('button', { name: '删除' }).click();
    await rowOf(second).waitFor({ state: 'detached' });
    const listed = async () => ((await (await fetch(`${sim.url}/api/vuruzavav/chat/sessions`)).json()) as { sessions: { id: string }[] }).sessions.map((s) => s.id);
    await waitFor(async () => !(await listed()).includes(second), PATIENCE, 'the engine forgot it');
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), `yunxiu.chat.log.${second}`), null);

    sim.control.setFaults(`404@DELETE:~/chat/sessions/${first}$`);
    try {
      await rowOf(first).hover();
      await rowOf(first).getByTitle('删除这条会话').click();
      await rowOf(first).getByRole('button', { name: '删除' }).click();
      await page.getByTestId('session-notice').waitFor();
      assert.equal(await text(page, 'session-notice'), '删除没成功（服务端没响应），这条还在');
      await rowOf(first).waitFor();
      assert.equal(await rowOf(first).getAttribute('data-current'), 'true');
      assert.ok((await listed()).includes(first));
    } finally {
      sim.control.clearFaults();
    }
    await rowOf('mobile-7k2p9x-seed').click();
    assert.equal(await text(page, 'session-notice'), '这条的正文在手机上，这台电脑没有同步过来');
    assert.equal(await sessionId(), first);
  });

  test('"深聊" on the Today page fills the composer and its chip; the palette\'s news item is asked at once, once', async () => {
    await page.getByRole('button', { name: '新对话' }).click();
    await page.goto(`${sim.url}/#/`);
    const line = page.getByTestId('focus-card').getByTestId('hit-line').first();
    await line.waitFor();
    const [symbol, reason] = await line.evaluate((e) => [e.children[1]?.children[0]?.textContent ?? '', e.children[3]?.getAttribute('title') ?? '']);
    await line.getByRole('button', { name: '深聊' }).click();
    await page.locator('header h1', { hasText: 'AI 对话' }).waitFor();
    await socketOpen();
    await settle();
    const id = await sessionId();
    assert.equal(await composer().inputValue(), `${symbol} ${reason}`);
    const chipTexts = await page.getByTestId('composer-chips').getByTestId('context-chip').allInnerTexts();
    assert.deepEqual(chipTexts.map((c) => c.replace(/\s+/g, '')), [`行情${symbol}×`]);
    assert.deepEqual(chatTexts(id), [], 'the deep dive waits for the user');
    await composer().press('Enter');
    await turnDone(1);
    assert.deepEqual(
      framesOf(id).map((f) => [f.text, f.research]),
      [[`${symbol} ${reason}`, 'cross']],
    );
    const chips = await messages().first().getByTestId('context-chip').allInnerTexts();
    assert.deepEqual(chips.map((c) => c.replace(/\s+/g, '')), [`行情${symbol}`]);

    // the palette's news item navigates with auto=1: asked as soon as the page has it
    const digest = (await (await fetch(`${sim.url}/api/vuruzavav/news/digest`)).json()) as { clusters: { items: { id: string; title: string }[] }[] };
    const all = digest.clusters.flatMap((c) => c.items);
    const item = all.find((n) => all.filter((o) => o.title.includes(n.title)).length === 1)!;
    await page.keyboard.press('Control+k');
    const field = page.getByPlaceholder('搜标的、信号、资讯、页面…');
    await field.fill(item.title);
    await page.getByRole('group', { name: '资讯', exact: true }).getByRole('option').first().click();
    await turnDone(2);
    const asked = chatTexts(id).slice(1);
    assert.equal(asked.length, 1, 'asked once');
    assert.ok(String(asked[0]).includes(`资讯 id：${item.id}\n标题：${item.title}\n`), String(asked[0]));
    assert.deepEqual((await messages().nth(2).getByTestId('context-chip').allInnerTexts()).map((c) => c.replace(/\s+/g, '')), ['资讯原文资讯原文']);
    assert.equal(await composer().inputValue(), '');
  });

  test('a link loaded from outside with auto=1 fills the composer and waits for Enter', async () => {
    await page.getByRole('button', { name: '新对话' }).click();
    const id = await sessionId();
    await page.goto('about:blank');
    await page.goto(`${sim.url}/#/ai?q=${encodeURIComponent('外面带进来的问题')}&scope=cross&auto=1`);
    await page.getByTestId('session-list').waitFor();
    await socketOpen();
    await settle();
    assert.equal(await composer().inputValue(), '外面带进来的问题');
    assert.equal(await messages().count(), 0);
    assert.deepEqual(chatTexts(id), []);
    await composer().press('Enter');
    await turnDone(1);
    assert.deepEqual(chatTexts(id), ['外面带进来的问题']);
  });

  test('the chip picker adds a position once; a question in the mode "deep" carries its instruction', async () => {
    const trade = (await (await fetch(`${sim.url}/api/vuruzavav/trade`)).json()) as { positions: { symbol: string; name: string }[] };
    assert.ok(trade.positions.length > 0, 'the engine holds positions');
    // the mode is read when the page opens
    await page.goto(`${sim.url}/#/`);
    await page.getByTestId('focus-card').waitFor();
    await page.goto(`${sim.url}/#/ai?q=${encodeURIComponent('铜的库存怎么看')}&research=deep`);
    await page.getByText('这一轮会按这个模式取证，只作用于本次提问').waitFor();

    const picker = page.getByTestId('chip-picker');
    await page.getByRole('button', { name: '＋ 引用持仓 / 资讯 / 行情' }).click();
    await picker.getByTestId('picker-positions').waitFor();
    const labels = await picker.getByTestId('picker-positions').getByRole('button').allInnerTexts();
    assert.deepEqual(labels, trade.positions.map((p) => `${p.name} 持仓`));
    assert.ok((await picker.getByTestId('picker-news').getByRole('button').count()) <= 8);
    const first = picker.getByTestId('picker-positions').getByRole('button').first();
    await first.click();
    assert.equal(await first.isDisabled(), true);
    assert.equal((await first.innerText()).replace(/\s+/g, ' '), `${trade.positions[0].name} 持仓 已加`);
    await page.screenshot({ path: join(SHOTS, 'ai-picker.png') });
    await page.mouse.click(900, 300);
    await picker.waitFor({ state: 'detached' });

    const id = await sessionId();
    const before = await messages().count();
    const answers = await page.locator('[data-testid="message"][data-role="assistant"]').count();
    await composer().press('Enter');
    await waitFor(async () => (await messages().count()) > before, PATIENCE, 'the question shown');
    const question = messages().nth(before);
    assert.deepEqual((await question.getByTestId('context-chip').allInnerTexts()).map((c) => c.replace(/\s+/g, '')), [
      `持仓${trade.positions[0].name}持仓`.replace(/\s+/g, ''),
      '研究深度研究',
    ]);
    assert.match(await question.innerText(), /铜的库存怎么看/);
    assert.equal(await page.getByText('这一轮会按这个模式取证，只作用于本次提问').count(), 0);
    await turnDone(answers + 1);
    const sent = framesOf(id).filter((f) => f.type === 'chat').at(-1)!;
    assert.equal(sent.research, 'deep');
    assert.match(String(sent.text), /^【深度研究】先拆出这个问题需要哪几类数据[\s\S]*问题：铜的库存怎么看$/);
  });

  test('a result over 64 KB: the card shows its beginning and says it was cut; the saved conversation keeps it whole', async () => {
    await socketOpen();
    const answers = await page.locator('[data-testid="message"][data-role="assistant"]').count();
    await ask('来个大结果');
    await turnDone(answers + 1);
    const calls = page.getByTestId('tool-calls').last();
    await calls.getByTitle('展开工具调用明细').click();
    await calls.getByTestId('tool-call').getByRole('button').first().click();
    const note = calls.getByTestId('result-cut');
    await note.waitFor();
    assert.match(await note.innerText(), /^结果太长（共 \d+ KB），这里只显示前 64 KB$/);
    const shown = await calls.getByTestId('call-result').evaluate((el) => (el.textContent ?? '').length);
    assert.ok(shown <= 64 * 1024 && shown > 63 * 1024, `about 64 KB shown (${shown})`);
    const id = await sessionId();
    const saved = await page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? 'null'), `yunxiu.chat.log.${id}`);
    const call = saved.messages.at(-1).tool_calls[0];
    assert.equal(call.name, 'trading.list_signals');
    assert.equal(call.result.signals.length, 2000, 'the whole result is kept');
  });

  test('a hostile engine: its text stays text and the page keeps its shape', async () => {
    sim.control.setFaults('hostile');
    try {
      await page.goto(`${sim.url}/#/`);
      await page.getByTestId('focus-card').waitFor();
      await page.goto(`${sim.url}/#/ai`);
      await waitFor(async () => (await text(page, 'session-count')) !== '同步中', PATIENCE, 'the list read again');
      await socketOpen();
      const answers = await page.locator('[data-testid="message"][data-role="assistant"]').count();
      await ask('看看我的持仓');
      await turnDone(answers + 1);
      const shape = await page.evaluate(() => ({
        // no element of the engine's markup, and no element with a handler attribute (the page's own icons are SVG)
        injected: Array.from(document.querySelectorAll(':is([data-testid="message-column"], [data-testid="session-list"]) *')).filter(
          (e) => ['IMG', 'SCRIPT', 'IFRAME', 'A', 'OBJECT', 'EMBED'].includes(e.tagName) || e.getAttributeNames().some((n) => n.startsWith('on')),
        ).length,
        list: document.querySelector('[data-testid="session-list"]')!.getBoundingClientRect().width,
        column: (document.querySelector('[data-testid="message-column"]')!.firstElementChild as HTMLElement).getBoundingClientRect().width,
        wide: document.documentElement.scrollWidth,
      }));
      assert.deepEqual(shape, { injected: 0, list: 228, column: 780, wide: 1440 });
      const answer = await messages().last().innerText();
      assert.ok(answer.includes('<img src=x onerror=alert(1)>') || answer.includes('<script>alert(1)</script>') || answer.includes('"><svg onload=alert(1)>'), 'the markup shown as text');
      await page.screenshot({ path: join(SHOTS, 'ai-hostile.png') });
      assert.deepEqual(suite.dialogs, []);
    } finally {
      sim.control.clearFaults();
    }
  });

  test('the banner while the engine is away, gone when it is back', async () => {
    await sim.control.stopListening();
    try {
      await page.getByTestId('conn-banner').waitFor();
      await waitFor(async () => (await text(page, 'conn-banner')) === '对话通道已断开，正在重连…', PATIENCE, 'the closed banner');
      await page.screenshot({ path: join(SHOTS, 'ai-disconnected.png') });
    } finally {
      await sim.control.startListening();
    }
    await socketOpen();
    assert.deepEqual(suite.session.errors, []);
    assert.deepEqual(suite.dialogs, []);
  });
});

describe('AI page of an engine without a model', () => {
  let sim: SimHandle;

  before(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, llm: false, staticDir: suite.build });
  });
  after(async () => {
    await sim?.close();
  });

  test('the banner names what is missing; nothing can be typed, sent or picked', async () => {
    const page = suite.session.page;
    await page.goto(`${sim.url}/#/ai?q=${encodeURIComponent('不会被发出去')}`);
    await page.getByTestId('model-banner').waitFor();
    assert.equal(await text(page, 'model-banner'), '未配置模型（缺 LLM_API_KEY）。在 .env 里填写后重启后端即可。');
    assert.equal(await page.getByRole('textbox', { name: '提问' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: '发送' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: '＋ 引用持仓 / 资讯 / 行情' }).isDisabled(), true);
    assert.match(await text(page, 'empty-conversation'), /当前后端不可用，下面的问题点不动。/);
    for (const s of await page.getByTestId('suggestion').all()) assert.equal(await s.isDisabled(), true);
    await page.screenshot({ path: join(SHOTS, 'ai-no-model.png') });
    assert.deepEqual(sim.control.server.chat.received.filter((r) => r.frame.type === 'chat'), []);
  });
});
