/**
 * The AI page against the simulated engine over real HTTP and chat sockets: the route parameters,
 * the question modes, auto-ask (once per key, only for the application's own navigations, only
 * with the socket open and no turn running), the memoised messages, the conversation list's
 * switching and deleting, the banners and the composer without a model.
 */
import { act, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from 'react-router-dom';
import { startSim, type SimHandle } from '../../../tools/engine-sim/index.ts';
import type { ChatHub } from '../../../tools/engine-sim/chat.ts';
import { logKey, saveConversation } from '../../core/chat/persist';
import { ConversationStore } from '../../core/chat/store';
import type { ChatMessage, ChatSnapshot } from '../../core/chat/types';
import { setBase } from '../../core/server';
import { deadBase } from '../../core/testServer';
import { AiPage } from './AiPage';
import { messageRenders } from './MessageView';
import { MODES } from './model';
import { DELETE_FAILED, SessionListStore } from './sessions';
import { until, answered } from '../../core/chat/testStore';

// Socket events arrive outside React's act(): the page renders them as the browser would.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
// A bound for faults only: the whole page renders in jsdom for every streamed token, which takes
// many seconds on a loaded machine.
vi.setConfig({ testTimeout: 90_000 });
// Waits end as soon as their condition holds; the bound is for a fault only.
configure({ asyncUtilTimeout: 30_000 });

let sim: SimHandle;
let hub: ChatHub;
const disposers: (() => void)[] = [];

beforeAll(async () => {
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, chatTokenMs: 1, confirmWaitMs: 120_000 });
  hub = sim.control.server.chat;
});
afterAll(() => sim.close());
beforeEach(() => {
  setBase(sim.url);
  sim.control.clearFaults();
});
afterEach(() => {
  for (const d of disposers.splice(0)) d();
});

let navigate: NavigateFunction;
function Navigator() {
  navigate = useNavigate();
  return null;
}

/** The page in a router whose first location is `at` (as the browser loads it: a "POP"). */
function open(at: string, deps: { chat?: ConversationStore } = {}) {
  const chat = deps.chat ?? new ConversationStore();
  const sessions = new SessionListStore({ chat });
  disposers.push(() => sessions.dispose(), () => chat.dispose());
  render(
    <MemoryRouter initialEntries={[at]}>
      <Navigator />
      <Routes>
        <Route path="/ai" element={<AiPage chat={chat} sessions={sessions} />} />
        <Route path="*" element={<div data-testid="elsewhere" />} />
      </Routes>
    </MemoryRouter>,
  );
  return { chat, sessions };
}

/** An in-application navigation (a "PUSH"), as the Today page, the palette and the news hub make. */
const go = (to: string) => act(() => void navigate(to));


const frames = (session: string) => hub.received.filter((r) => r.session === session).map((r) => r.frame);
// Queries by text and label: role queries walk the whole page's accessibility tree, seconds in jsdom.
const composer = () => screen.getByLabelText<HTMLTextAreaElement>('提问');
/** Types `text` into the composer and presses Enter. */
function typeAndSend(text: string): void {
  fireEvent.change(composer(), { target: { value: text } });
  fireEvent.keyDown(composer(), { key: 'Enter' });
}
/** The button whose whole text is `label`. */
const button = (label: string, inside: HTMLElement = document.body) => within(inside).getByText<HTMLButtonElement>(label, { selector: 'button' });
const composerChips = () => (screen.queryByTestId('composer-chips') ? within(screen.getByTestId('composer-chips')).getAllByTestId('context-chip').map((c) => c.textContent) : []);
/** The socket is open and the page has rendered it (the connection banner is gone), effects included. */
async function socketShown(chat: ConversationStore): Promise<void> {
  await until(chat, (s) => s.conn === 'open' && s.llm !== null);
  await waitFor(() => expect(screen.queryByTestId('conn-banner')).toBeNull());
  await act(async () => undefined);
}

describe('route parameters', () => {
  it('fill the composer and its chips at opening and again when they change; the mode is read only at opening', async () => {
    open('/ai?q=X&ref=position:RB&research=deep');
    expect(composer().value).toBe('X');
    expect(composerChips()).toEqual(['持仓RB 持仓×']);
    expect(screen.getByText('这一轮会按这个模式取证，只作用于本次提问')).toBeTruthy();
    expect(screen.getByTitle('去掉这个模式，按普通提问发送')).toBeTruthy();

    await go('/ai?q=Y&news=17&sym=Z&research=report');
    expect(composer().value).toBe('Y');
    expect(composerChips()).toEqual(['资讯原文资讯原文×']);
    expect(screen.getAllByTestId('context-chip')[0].textContent).toBe('研究深度研究×');

    // without q and chips the composer keeps what it holds
    await go('/ai?scope=cross');
    expect(composer().value).toBe('Y');
    expect(composerChips()).toEqual(['资讯原文资讯原文×']);
    await go('/ai?sym=W');
    expect(composerChips()).toEqual(['行情W×']);

    fireEvent.click(screen.getByText('清空'));
    expect(composerChips()).toEqual([]);
    fireEvent.click(screen.getByTitle('去掉这个模式，按普通提问发送'));
    expect(screen.queryByText('这一轮会按这个模式取证，只作用于本次提问')).toBeNull();
  });

  it('a question in the mode "deep" shows the words and a research chip; the instruction goes in front of the text sent', async () => {
    // "拦截" keeps the engine's answers short
    const { chat } = open(`/ai?q=${encodeURIComponent('原油拦截怎么看')}&research=deep&scope=cross&sym=SC`);
    await socketShown(chat);
    fireEvent.click(button('发送'));
    await until(chat, answered(1));
    const [question] = chat.state.messages;
    expect(question).toMatchObject({ role: 'user', content: '原油拦截怎么看' });
    const shown = screen.getAllByTestId('message')[0];
    expect(within(shown).getAllByTestId('context-chip').map((c) => c.textContent)).toEqual(['行情SC', '研究深度研究']);
    expect(frames(chat.sessionId)).toEqual([{ type: 'chat', text: `${MODES.deep.prefix}原油拦截怎么看`, research: 'deep' }]);
    expect(composer().value).toBe('');
    expect(composerChips()).toEqual([]);
    expect(screen.queryByTitle('去掉这个模式，按普通提问发送')).toBeNull();

    // the next question, without a mode, carries the page's scope
    typeAndSend('再拦截一次');
    await until(chat, answered(2));
    expect(frames(chat.sessionId)[1]).toMatchObject({ type: 'chat', text: '再拦截一次', research: 'cross' });
  });
});

describe('auto-ask', () => {
  it('asks once per key for the application\'s navigations, once the socket is open and no turn runs', async () => {
    const { chat } = open('/start');
    // opened while the socket is still connecting: asked when it opens
    // ("拦截" and "下单" keep the engine's answers short)
    await go(`/ai?q=${encodeURIComponent('拦截一下')}&scope=cross&auto=1`);
    await until(chat, answered(1));
    // the same parameters again, while the page stays open: not asked again
    await go(`/ai?q=${encodeURIComponent('拦截一下')}&scope=cross&auto=1`);
    await act(async () => undefined);
    // a turn that waits for a confirmation holds the next automatic question back
    await go(`/ai?q=${encodeURIComponent('帮我下单买原油')}&auto=1`);
    await until(chat, (s) => s.state.messages.some((m) => m.tool_calls.some((c) => c.status === 'pending')));
    await go(`/ai?q=${encodeURIComponent('再拦截一次')}&auto=1`);
    await waitFor(() => expect(composer().value).toBe('再拦截一次'));
    expect(button('停止')).toBeTruthy();
    fireEvent.click(button('停止'));
    await until(chat, (s) => !s.turnActive && s.state.messages.filter((m) => m.role === 'user').length === 3 && s);
    await until(chat, answered(3));
    expect(frames(chat.sessionId).map((f) => (f.type === 'chat' ? f.text : f.type))).toEqual(['拦截一下', '帮我下单买原油', 'cancel', '再拦截一次']);
    expect(composer().value).toBe('');
  });

  it('a location the browser loaded fills the composer and waits for Enter', async () => {
    const { chat } = open(`/ai?q=${encodeURIComponent('外面来的拦截链接')}&ref=market:SC&auto=1`);
    await socketShown(chat);
    expect(composer().value).toBe('外面来的拦截链接');
    expect(chat.asking).toBe(false);
    expect(chat.state.messages).toEqual([]);
    fireEvent.keyDown(composer(), { key: 'Enter' });
    await until(chat, answered(1));
    expect(frames(chat.sessionId)).toEqual([{ type: 'chat', text: '外面来的拦截链接' }]);
  });
});

describe('rendering', () => {
  it('while an answer streams only its own message renders again', async () => {
    const { chat } = open('/ai');
    await socketShown(chat);
    typeAndSend('拦截一下');
    await until(chat, answered(1));
    const earlier = chat.state.messages.map((m) => m.id);
    const before = earlier.map((id) => messageRenders.get(id));

    typeAndSend('格式演示');
    await until(chat, answered(2));
    const streamed = chat.state.messages[chat.state.messages.length - 1];
    expect(streamed.content).toMatch(/^# 一级标题/);
    // tokens render at most once a frame (frameView.test.tsx): here at least the start and the end
    expect(messageRenders.get(streamed.id)).toBeGreaterThanOrEqual(2);
    expect(earlier.map((id) => messageRenders.get(id))).toEqual(before);
    expect(screen.queryByTestId('caret')).toBeNull();
  });
});

/** Saves a conversation on this computer without telling the engine. */
function saveHere(id: string, question: string, at: number): void {
  const m = (role: ChatMessage['role'], content: string): ChatMessage => ({ id: `${role[0]}_${id}`, role, content, refs: [], tool_calls: [], created_at: at, streaming: false });
  saveConversation(localStorage, id, { messages: [m('user', question), m('assistant', '答')], activeId: null, callOwner: {}, tokens: {} }, at * 1000);
}

const row = (id: string) => screen.getAllByTestId('session-row').find((r) => r.dataset.id === id);

describe('the conversation list', () => {
  it('switches to a conversation saved here; a row whose text is on a phone only says so', async () => {
    saveHere('web-earlier', '之前问过的', 1_790_000_000);
    const { chat } = open('/ai?q=typed');
    await waitFor(() => expect(row('web-earlier')).toBeTruthy());
    await waitFor(() => expect(row('mobile-7k2p9x-seed')).toBeTruthy());
    expect(screen.getByTestId('session-count').textContent).toMatch(/^\d+ 条$/);

    fireEvent.click(row('mobile-7k2p9x-seed')!);
    expect(screen.getByTestId('session-notice').textContent).toBe('这条的正文在手机上，这台电脑没有同步过来');
    expect(row('mobile-7k2p9x-seed')!.title).toBe('正文在手机上，这台电脑只有清单');
    expect(chat.sessionId).not.toBe('mobile-7k2p9x-seed');

    fireEvent.click(row('web-earlier')!);
    expect(chat.sessionId).toBe('web-earlier');
    expect(composer().value).toBe('');
    expect(screen.queryByTestId('session-notice')).toBeNull();
    expect(screen.getAllByTestId('message').map((m) => m.dataset.role)).toEqual(['user', 'assistant']);
    expect(row('web-earlier')!.dataset.current).toBe('true');
  });

  it('deleting: a confirmation, the row back with a message when the engine refuses, and the copy here alone after a second confirmation', async () => {
    saveHere('web-local-only', '只在这台电脑上', 1_790_000_100);
    sim.control.setFaults('502@POST:/api/vuruzavav/chat/sessions,404@DELETE:~/chat/sessions/web-local-only$');
    open('/ai');
    await waitFor(() => expect(row('web-local-only')).toBeTruthy());

    fireEvent.click(within(row('web-local-only')!).getByTitle('删除这条会话'));
    expect(row('web-local-only')!.textContent).toBe('删掉？这台电脑上的正文一起没取消删除');
    // moving onto another row cancels it
    fireEvent.mouseEnter(row('mobile-7k2p9x-seed')!);
    expect(row('web-local-only')!.dataset.confirm).toBeUndefined();

    fireEvent.click(within(row('web-local-only')!).getByTitle('删除这条会话'));
    fireEvent.click(button('删除', row('web-local-only')!));
    expect(row('web-local-only')).toBeUndefined();
    await waitFor(() => expect(screen.getByTestId('session-notice').textContent).toBe(DELETE_FAILED));
    expect(row('web-local-only')!.dataset.confirm).toBe('local');
    expect(localStorage.getItem(logKey('web-local-only'))).not.toBeNull();

    fireEvent.click(button('只删本机', row('web-local-only')!));
    expect(row('web-local-only')).toBeUndefined();
    expect(localStorage.getItem(logKey('web-local-only'))).toBeNull();

    // a conversation on another device: refused, it comes back without the offer
    sim.control.setFaults('404@DELETE:~/chat/sessions/mobile-7k2p9x-seed$');
    fireEvent.click(within(row('mobile-7k2p9x-seed')!).getByTitle('删除这条会话'));
    expect(row('mobile-7k2p9x-seed')!.textContent).toBe('删掉？另一台设备上那份也再找不到了取消删除');
    fireEvent.click(button('删除', row('mobile-7k2p9x-seed')!));
    await waitFor(() => expect(row('mobile-7k2p9x-seed')).toBeTruthy());
    expect(row('mobile-7k2p9x-seed')!.dataset.confirm).toBeUndefined();
    expect(screen.getByTestId('session-notice').textContent).toBe(DELETE_FAILED);
  });

  it('offline: the conversations saved here, marked and explained', async () => {
    saveHere('web-offline', '离线时也在', 1_790_000_200);
    sim.control.setFaults('502@GET:/api/vuruzavav/chat/sessions');
    open('/ai');
    await waitFor(() => expect(screen.getByTestId('session-count').textContent).toBe('离线'));
    expect(screen.getByTestId('session-offline').textContent).toBe('清单没拉到，下面是这台电脑上的对话');
    expect(screen.getAllByTestId('session-row').map((r) => r.dataset.id)).toEqual(['web-offline']);
    expect(within(row('web-offline')!).getByTestId('session-meta').textContent).toMatch(/ · 2 条 · 本机$/);
    expect(Number.parseFloat(screen.getByTestId('storage-fill').style.width)).toBe(2);
  });
});

describe('banners and the composer', () => {
  it('say when the socket is connecting and when it is lost', async () => {
    const dead = (await deadBase()).replace(/^http/, 'ws');
    const chat = new ConversationStore({ url: () => `${dead}/ws/vuruzavav/chat` });
    open('/ai', { chat });
    expect(screen.getByTestId('conn-banner').textContent).toBe('正在连接对话通道…');
    await waitFor(() => expect(screen.getByTestId('conn-banner').textContent).toBe('对话通道已断开，正在重连…'));
  });

  it('without a model: the banner, a composer that cannot be used, and a note over the suggestions', async () => {
    const bare = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, llm: false });
    disposers.push(() => void bare.close());
    setBase(bare.url);
    const { chat } = open('/ai?q=X&auto=1');
    await until(chat, (s) => s.llm !== null);
    await waitFor(() => expect(screen.getByTestId('model-banner').textContent).toBe('未配置模型（缺 LLM_API_KEY）。在 .env 里填写后重启后端即可。'));
    expect(composer().disabled).toBe(true);
    expect(button('发送').disabled).toBe(true);
    // the picker is part of the composer: no chips for a question that cannot be sent
    expect(button('＋ 引用持仓 / 资讯 / 行情').disabled).toBe(true);
    expect(screen.getByText('当前后端不可用，下面的问题点不动。')).toBeTruthy();
    expect(screen.getAllByTestId('suggestion').every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(chat.state.messages).toEqual([]);
  });

  it('"新对话" is refused while the conversation is empty and while a turn runs', async () => {
    const { chat } = open('/ai');
    const fresh = button('新对话');
    expect(fresh.disabled).toBe(true);
    await socketShown(chat);
    fireEvent.click(screen.getAllByTestId('suggestion')[3]);
    expect(button('新对话').title).toBe('这一轮还没跑完');
    expect(button('新对话').disabled).toBe(true);
    fireEvent.click(button('停止'));
    await until(chat, (s) => !s.turnActive && !s.asking);
    expect(chat.state.messages[0].content).toBe('今天整体怎么样？');
    const fresh2 = button('新对话');
    expect([fresh2.disabled, fresh2.title]).toEqual([false, '清空当前对话，重新开始']);
    const id = chat.sessionId;
    fireEvent.click(fresh2);
    expect(chat.sessionId).not.toBe(id);
    expect(screen.getByTestId('empty-conversation')).toBeTruthy();
  });
});
