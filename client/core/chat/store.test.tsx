/**
 * The conversation store against the simulated engine over real sockets (the page's WebSocket),
 * with the page's real local storage: asking and streaming, the confirmation sent once, a dropped
 * question offered again, a reload that restores, switching conversations, and the back-off.
 */
import { act, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startSim, type SimHandle } from '../../../tools/engine-sim/index.ts';
import type { ChatHub } from '../../../tools/engine-sim/chat.ts';
import { setBase } from '../server';
import { deadBase } from '../testServer';
import { history, logKey, RESTORE_NOTICE, SESSION_KEY } from './persist';
import { QUESTION_LOST_TEXT } from './reducer';
import { ChatSocket, reconnectDelay, type WebSocketLike } from './socket';
import { ConversationStore, getChatStore, NO_TOKEN_NOTE, setChatStoreForTests, useChatStore } from './store';
import type { ChatMessage, ChatSnapshot, ToolCall } from './types';
import { until, answered } from './testStore';

let sim: SimHandle;
let hub: ChatHub;
const stores: ConversationStore[] = [];

beforeAll(async () => {
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, chatTokenMs: 1, confirmWaitMs: 60_000 });
  hub = sim.control.server.chat;
});
afterAll(() => sim.close());
beforeEach(() => {
  setBase(sim.url);
  sim.control.clearFaults();
});
afterEach(() => {
  for (const s of stores.splice(0)) s.dispose();
  vi.restoreAllMocks();
});

function newStore(deps: ConstructorParameters<typeof ConversationStore>[0] = {}): ConversationStore {
  const s = new ConversationStore(deps);
  stores.push(s);
  return s;
}


const open = (store: ConversationStore) => until(store, (s) => s.conn === 'open' && s.llm !== null && s);
const calls = (s: ChatSnapshot): ToolCall[] => s.state.messages.flatMap((m) => m.tool_calls);
const lastAssistant = (s: ChatSnapshot): ChatMessage | undefined => [...s.state.messages].reverse().find((m) => m.role === 'assistant');
/** The turn is over and produced an assistant message that no longer streams. */
const framesOf = (session: string) => hub.received.filter((r) => r.session === session).map((r) => r.frame);

describe('asking', () => {
  it('streams the answer, sends the wire shapes, and saves the conversation between turns', async () => {
    const store = newStore();
    expect(store.conn).toBe('connecting');
    store.ensureConnected();
    const ready = await open(store);
    expect(ready.llm).toEqual({ configured: true, missing_env: [] });

    const seen = new Set<string>();
    store.subscribe(() => {
      const a = lastAssistant(store.snapshot());
      if (a?.streaming) seen.add(a.content);
    });
    expect(store.askQuestion({ text: '看看我的持仓', research: 'cross' })).toBe(true);
    // until the engine answers, a second question is refused
    expect(store.snapshot().asking).toBe(true);
    expect(store.askQuestion({ text: '再问一个' })).toBe(false);
    const s = await until(store, answered(1));
    expect(s.asking).toBe(false);
    expect(framesOf(store.sessionId)).toEqual([{ type: 'chat', text: '看看我的持仓', research: 'cross' }]);
    const first = s.state.messages[1];
    expect(first.domain).toBe('trading');
    expect(first.content).toMatch(/^## 结论（跨市场）/);
    expect(first.tool_calls.map((c) => [c.name, c.status])).toEqual([
      ['trading.engine_status', 'done'],
      ['trading.positions', 'done'],
    ]);
    expect(seen.size).toBeGreaterThan(10);

    const saved = JSON.parse(localStorage.getItem(logKey(store.sessionId))!);
    expect(saved.messages.map((m: ChatMessage) => m.id)).toEqual(store.state.messages.map((m) => m.id));
    expect(localStorage.getItem(SESSION_KEY)).toBe(store.sessionId);

    // the next question carries the history of the conversation so far
    const before = history(store.state.messages);
    store.askQuestion({ text: '格式演示', sent: '【模式】格式演示' });
    await until(store, (x) => !x.turnActive && lastAssistant(x)?.content.startsWith('# 一级标题') && x);
    const frames = framesOf(store.sessionId);
    expect(frames[frames.length - 1]).toEqual({ type: 'chat', text: '【模式】格式演示', history: before });
    expect(store.state.messages.find((m) => m.content === '格式演示')?.sent).toBe('【模式】格式演示');
  });

  it('drops malformed frames with a note and keeps the conversation going', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const store = newStore();
    store.ensureConnected();
    await open(store);
    store.askQuestion({ text: '坏帧测试' });
    const s = await until(store, answered(1));
    expect(lastAssistant(s)!.content).toBe('下面夹着几帧坏数据，它们都该被丢掉，这句话照常显示。');
    const notes = warn.mock.calls.map((c) => String(c[0]));
    expect(notes.filter((n) => n === '[chat] 收到无法解析的消息：')).toHaveLength(1);
    expect(notes.filter((n) => n === '[chat] 收到没有 type 的消息：')).toHaveLength(5);
    expect(s.conn).toBe('open');
  });

  it('shows every event of a turn: risks, statuses, duplicate ids, pairing by name, a pending confirmation', async () => {
    const store = newStore();
    store.ensureConnected();
    await open(store);
    store.askQuestion({ text: '全部事件' });
    const s = await until(store, answered(2));
    const [a, b] = s.state.messages.filter((m) => m.role === 'assistant');
    expect([a.domain, b.domain, a.streaming, b.streaming]).toEqual(['trading', 'research', false, false]);
    const view = (m: ChatMessage) => m.tool_calls.map((c) => `${c.name} ${c.risk}${c.unclassified ? '?' : ''} ${c.status}`);
    expect(view(a)).toEqual([
      'trading.engine_status read done',
      'trading.set_lines write rejected',
      'research.macro read failed',
      'trading.close_all write rejected',
      'storage.purge read? done',
    ]);
    expect(view(b)).toEqual([
      'news.digest read? done',
      'quote.get read done',
      'quote.get read failed',
      'quote.get read cancelled',
      'notify.push external pending',
    ]);
    expect(b.tool_calls[1].result).toEqual({ symbol: 'SC 原油主连', last: 612.4 });
    expect(store.tokenFor(b.tool_calls[4].id)).toBeTruthy();
  });
});

describe('confirming an outward action', () => {
  it('sends the held token once; the buttons stay disabled until the call is announced again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const store = newStore();
    store.ensureConnected();
    await open(store);
    store.askQuestion({ text: '帮我下单买原油' });
    const call = await until(store, (s) => calls(s).find((c) => c.risk === 'external' && c.status === 'pending' && store.tokenFor(c.id)));
    expect(store.confirm(call.id)).toBe(true);
    expect(calls(store.snapshot())[0].confirming).toBe(true);
    expect(store.confirm(call.id)).toBe(false);
    const s = await until(store, (x) => !x.turnActive && calls(x)[0]?.status === 'done' && x);
    expect(calls(s)[0]).toMatchObject({ id: call.id, approved: true, confirming: false });
    expect(store.tokenFor(call.id)).toBeNull();
    expect(framesOf(store.sessionId).filter((f) => f.confirm_token)).toEqual([{ type: 'chat', text: '', confirm_token: expect.any(String) }]);
    // with no token held nothing is sent
    expect(store.confirm(call.id)).toBe(false);
    expect(warn).toHaveBeenCalledWith(NO_TOKEN_NOTE);
    expect(framesOf(store.sessionId).filter((f) => f.confirm_token)).toHaveLength(1);
  });

  it('a refusal stays on this computer', async () => {
    const store = newStore();
    store.ensureConnected();
    await open(store);
    store.askQuestion({ text: '稍后确认这条推送' });
    const s = await until(store, answered(1));
    const call = calls(s)[0];
    expect(call).toMatchObject({ status: 'pending', risk: 'external' });
    store.reject(call.id);
    expect(calls(store.snapshot())[0]).toMatchObject({ status: 'rejected', error: '你选择了不执行这次对外动作。' });
    expect(store.tokenFor(call.id)).toBeNull();
    expect(framesOf(store.sessionId).map((f) => f.text)).toEqual(['稍后确认这条推送']);
  });
});

describe('losing the connection', () => {
  it('a question the engine never answered is announced and sent again in one action', async () => {
    const store = newStore();
    store.ensureConnected();
    await open(store);
    store.askQuestion({ text: '断线测试：原油怎么看', refs: [{ type: 'market', symbol: 'SC', label: 'SC' }] });
    const notice = await until(store, (s) => s.state.messages.find((m) => m.resend));
    expect(notice).toMatchObject({ role: 'system', content: QUESTION_LOST_TEXT, resend: { text: '断线测试：原油怎么看', sent: '断线测试：原油怎么看' } });
    await open(store);
    expect(store.resend(notice.id)).toBe(true);
    expect(store.resend(notice.id)).toBe(false);
    const s = await until(store, answered(1));
    expect(s.state.messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(s.state.messages[0].refs).toEqual([{ type: 'market', symbol: 'SC', label: 'SC' }]);
    expect(framesOf(store.sessionId).map((f) => f.text)).toEqual(['断线测试：原油怎么看', '断线测试：原油怎么看']);
  });

  it('a drop mid-turn ends the turn at the next "ready" without a lost-question notice', async () => {
    const store = newStore();
    store.ensureConnected();
    await open(store);
    store.askQuestion({ text: '中途断线' });
    await until(store, (s) => s.conn === 'closed');
    const s = await until(store, (x) => x.conn === 'open' && !x.turnActive && x);
    expect(s.state.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', '中途断线'],
      ['assistant', '先看一下引擎状态，然后'],
    ]);
    expect(s.state.messages.some((m) => m.resend)).toBe(false);
  });

  it('refused upgrades are retried; a question lost on a socket closed right after opening is offered again', async () => {
    sim.control.setFaults('502@/ws/vuruzavav/chat');
    const store = newStore({ socket: { random: () => 0 } });
    const states: string[] = [];
    store.subscribe(() => {
      if (states[states.length - 1] !== store.conn) states.push(store.conn);
    });
    store.ensureConnected();
    store.askQuestion({ text: '排队中的问题' });
    await until(store, (s) => s.conn === 'closed');
    hub.dropAfterOpen(store.sessionId, 1);
    sim.control.clearFaults();
    // the queued question went out when the socket opened, and the socket closed at once
    const notice = await until(store, (s) => s.state.messages.find((m) => m.resend));
    await open(store);
    expect(states).toEqual(['connecting', 'closed', 'connecting', 'open', 'closed', 'connecting', 'open']);
    store.resend(notice.id);
    const s = await until(store, answered(1));
    expect(s.state.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', '排队中的问题'],
      ['assistant', expect.stringMatching(/^## 结论/)],
    ]);
    expect(framesOf(store.sessionId)).toEqual([{ type: 'chat', text: '排队中的问题' }]);
  });

  it('ignores the late reports of a socket that was replaced', async () => {
    const gates: { release: () => void; delivered: Promise<void> }[] = [];
    /** The page's WebSocket, whose close report waits for the test. */
    const factory = (url: string): WebSocketLike => {
      const ws = new WebSocket(url);
      let release!: () => void;
      let delivered!: () => void;
      const gate = new Promise<void>((r) => (release = r));
      gates.push({ release, delivered: new Promise<void>((r) => (delivered = r)) });
      const proxy = {
        get readyState() {
          return ws.readyState;
        },
        set onopen(f: WebSocketLike['onopen']) {
          ws.onopen = f;
        },
        set onmessage(f: WebSocketLike['onmessage']) {
          ws.onmessage = f;
        },
        set onerror(f: WebSocketLike['onerror']) {
          ws.onerror = f;
        },
        set onclose(f: WebSocketLike['onclose']) {
          ws.onclose = (ev) => void gate.then(() => {
            f?.(ev);
            delivered();
          });
        },
        send: (d: string) => ws.send(d),
        close: () => ws.close(),
      };
      return proxy as unknown as WebSocketLike;
    };
    const store = newStore({ socket: { factory } });
    store.ensureConnected();
    await open(store);
    expect(store.switchTo('web-other-1')).toBe(true);
    expect(store.conn).toBe('connecting');
    await until(store, (s) => s.conn === 'open');
    gates[0].release();
    await gates[0].delivered;
    expect(store.conn).toBe('open');
    expect(store.sessionId).toBe('web-other-1');
    for (const g of gates) g.release();
  });
});

describe('reloading', () => {
  it('a reload during a turn restores the question with the interruption notice and its offer', async () => {
    const first = newStore();
    first.ensureConnected();
    await open(first);
    first.askQuestion({ text: '帮我下单买原油' });
    await until(first, (s) => s.turnActive && calls(s).length > 0);
    first.dispose();

    const second = newStore();
    expect(second.sessionId).toBe(first.sessionId);
    const msgs = second.state.messages;
    expect(msgs.map((m) => [m.role, m.content])).toEqual([
      ['user', '帮我下单买原油'],
      ['system', RESTORE_NOTICE],
    ]);
    expect(msgs[1]).toMatchObject({ id: expect.stringMatching(/^e_restore_[0-9a-z]+$/), tone: 'cancelled', resend: { text: '帮我下单买原油' } });
    expect(second.conn).toBe('connecting');
  });

  it('a saved pending action reloads confirmable, and its token still works after the reload', async () => {
    const first = newStore();
    first.ensureConnected();
    await open(first);
    first.askQuestion({ text: '稍后确认推送' });
    const call = calls(await until(first, answered(1)))[0];
    first.dispose();

    const second = newStore();
    expect(calls(second.snapshot())[0]).toMatchObject({ id: call.id, status: 'pending' });
    expect(second.state.messages.some((m) => m.content === RESTORE_NOTICE)).toBe(false);
    second.ensureConnected();
    await open(second);
    expect(second.confirm(call.id)).toBe(true);
    const s = await until(second, (x) => !x.turnActive && calls(x)[0].status === 'done' && x);
    // the confirmed call is the card that was already shown; the answer follows in a new message
    expect(calls(s)).toHaveLength(1);
    expect(calls(s)[0]).toMatchObject({ approved: true, result: { delivered: true, channel: 'bark' } });
    expect(lastAssistant(s)!.content).toBe('已推送到手机。');
  });
});

describe('switching conversations', () => {
  it('is refused for an empty or the current id and while a turn runs; otherwise loads the saved copy', async () => {
    const store = newStore();
    store.ensureConnected();
    await open(store);
    const home = store.sessionId;
    store.askQuestion({ text: '写一篇长文' });
    await until(store, (s) => s.turnActive);
    expect([store.switchTo(''), store.switchTo(home), store.switchTo('web-x-1'), store.newChat()]).toEqual([false, false, false, false]);
    store.cancel();
    await until(store, (s) => !s.turnActive);
    expect(framesOf(home).map((f) => f.type)).toEqual(['chat', 'cancel']);

    const other = { v: 1, messages: [{ id: 'u_1', role: 'user', content: '另一段对话', refs: [], tool_calls: [], created_at: 1, streaming: false }, { id: 'a_1', role: 'assistant', content: '好的', refs: [], tool_calls: [], created_at: 2, streaming: false }], tokens: {}, updated_at: 2 };
    localStorage.setItem(logKey('web-saved-1'), JSON.stringify(other));
    expect(store.switchTo('web-saved-1')).toBe(true);
    expect(store.snapshot()).toMatchObject({ sessionId: 'web-saved-1', conn: 'connecting', turnActive: false });
    expect(store.state.messages.map((m) => m.content)).toEqual(['另一段对话', '好的']);
    expect(localStorage.getItem(SESSION_KEY)).toBe('web-saved-1');
    await open(store);
    // the conversation left behind was saved when its turn ended
    expect(JSON.parse(localStorage.getItem(logKey(home))!).messages[0].content).toBe('写一篇长文');

    expect(store.newChat()).toBe(true);
    expect(store.sessionId).toMatch(/^web-[0-9a-z]{1,8}-[0-9a-z]+$/);
    expect(store.state.messages).toEqual([]);
    store.forget('web-saved-1');
    expect(localStorage.getItem(logKey('web-saved-1'))).toBeNull();
    const fresh = store.sessionId;
    store.forget(fresh);
    expect(store.sessionId).not.toBe(fresh);
    expect(store.conn).toBe('connecting');
    await open(store);
  });
});

describe('reconnect back-off', () => {
  it.each([
    [0, 400, 800],
    [1, 800, 1600],
    [2, 1600, 3200],
    [3, 3200, 6400],
    [4, 6400, 12800],
    [5, 7500, 15000],
    [9, 7500, 15000],
  ])('attempt %i waits %i to %i ms', (attempt, low, high) => {
    expect(reconnectDelay(attempt, () => 0)).toBe(low);
    expect(reconnectDelay(attempt, () => 0.5)).toBe((low + high) / 2);
    expect(reconnectDelay(attempt, () => 0.999999)).toBeLessThan(high);
    expect(reconnectDelay(attempt, () => 0.999999)).toBeGreaterThan(high - 1);
  });

  it('grows with every failed opening against an address where nothing listens, and stops when closed', async () => {
    const base = await deadBase();
    const delays: number[] = [];
    const states: string[] = [];
    let done!: () => void;
    const finished = new Promise<void>((r) => (done = r));
    const socket = new ChatSocket(
      () => `${base.replace('http', 'ws')}/ws/vuruzavav/chat?session=x`,
      { onFrame: () => undefined, onState: (c) => states.push(c) },
      {
        random: () => 0,
        setTimer: (fn, ms) => {
          delays.push(ms);
          if (delays.length < 7) setTimeout(fn, 0);
          else done();
          return delays.length;
        },
        clearTimer: () => undefined,
      },
    );
    socket.send({ type: 'chat', text: '排队' });
    await finished;
    expect(delays).toEqual([400, 800, 1600, 3200, 6400, 7500, 7500]);
    expect(states.slice(0, 4)).toEqual(['connecting', 'closed', 'connecting', 'closed']);
    expect(socket.queued).toEqual([{ type: 'chat', text: '排队' }]);
    socket.close();
    expect(socket.queued).toEqual([]);
  });
});

describe('the application\'s store', () => {
  it('is created on first use, once, and views follow it through the hook', () => {
    setChatStoreForTests(null);
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
    const store = getChatStore();
    stores.push(store);
    expect(getChatStore()).toBe(store);
    expect(localStorage.getItem(SESSION_KEY)).toBe(store.sessionId);
    function Last() {
      const snap = useChatStore();
      const last = snap.state.messages[snap.state.messages.length - 1];
      return <p>{last ? last.content : '空'}</p>;
    }
    render(<Last />);
    expect(screen.getByText('空')).toBeTruthy();
    act(() => store.dispatch({ type: 'user_said', text: '<b>原油</b>' }));
    expect(screen.getByText('<b>原油</b>')).toBeTruthy();
    // nothing was opened: no page asked for the socket
    expect(store.conn).toBe('connecting');
    expect(hub.received.filter((r) => r.session === store.sessionId)).toEqual([]);
    setChatStoreForTests(null);
  });
});
