/**
 * The conversation list against the simulated engine over real HTTP and chat sockets, with the
 * page's real local storage: merging the engine's list with this computer's conversations,
 * registering the current conversation after its turns, and deleting with its restore on failure.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startSim, type SimHandle } from '../../../tools/engine-sim/index.ts';
import { api } from '../../core/api';
import { logKey, saveConversation } from '../../core/chat/persist';
import { ConversationStore } from '../../core/chat/store';
import type { ChatMessage, ChatSnapshot } from '../../core/chat/types';
import { setBase } from '../../core/server';
import { DELETE_FAILED, SessionListStore, type SessionApi, type SessionListSnapshot } from './sessions';
import { until, answered } from '../../core/chat/testStore';

// A bound for faults only: each test runs several turns against the simulator.
vi.setConfig({ testTimeout: 60_000 });

let sim: SimHandle;
const disposers: (() => void)[] = [];

beforeAll(async () => {
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, chatTokenMs: 1 });
});
afterAll(() => sim.close());
beforeEach(() => {
  setBase(sim.url);
  sim.control.clearFaults();
});
afterEach(() => {
  for (const d of disposers.splice(0)) d();
});

/** The engine's operations, each registration recorded as it is sent. */
function recordingApi(): SessionApi & { saves: { id: string; title: string; msg_count: number; device: string }[] } {
  const saves: { id: string; title: string; msg_count: number; device: string }[] = [];
  return {
    saves,
    chatSessions: () => api.chatSessions(),
    saveChatSession: (s) => {
      saves.push(s);
      return api.saveChatSession({ ...s });
    },
    deleteChatSession: (id) => api.deleteChatSession(id),
  };
}

function setup() {
  const chat = new ConversationStore();
  const engine = recordingApi();
  const list = new SessionListStore({ chat, api: engine });
  disposers.push(() => list.dispose(), () => chat.dispose());
  return { chat, list, engine };
}


const rowOf = (id: string) => (s: SessionListSnapshot) => s.rows.find((r) => r.id === id);
const engineRows = async () => ((await api.chatSessions()) as { sessions: { id: string; title: string; msg_count: number; device: string }[] }).sessions;

function message(role: ChatMessage['role'], content: string): ChatMessage {
  return { id: `${role[0]}_${content}`, role, content, refs: [], tool_calls: [], created_at: 1_790_000_000, streaming: false };
}

/** Saves a conversation on this computer without telling the engine. */
function saveHere(id: string, messages: ChatMessage[], at: number): void {
  saveConversation(localStorage, id, { messages, activeId: null, callOwner: {}, tokens: {} }, at * 1000);
}

/** Asks and waits for the answer ("拦截" keeps the engine's answers short). */
async function ask(chat: ConversationStore, text: string, n: number): Promise<void> {
  chat.ensureConnected();
  expect(chat.askQuestion({ text })).toBe(true);
  await until(chat, answered(n));
}

describe('reading the list', () => {
  it('merges the engine\'s list with the conversations saved here; offline it shows only these', async () => {
    const { list } = setup();
    saveHere('web-here-1', [message('user', '本机问过的问题'), message('assistant', '答')], 1_790_000_100);
    saveHere('web-here-empty', [], 1_790_000_200);
    await list.refresh();
    let s = list.snapshot();
    expect(s).toMatchObject({ loading: false, offline: false, synced: true });
    expect(rowOf('mobile-7k2p9x-seed')(s)).toMatchObject({ title: '原油夜盘放量怎么看', msg_count: 6, device: 'mobile', local: false, onServer: true });
    expect(rowOf('web-here-1')(s)).toEqual({
      id: 'web-here-1',
      title: '本机问过的问题',
      updated_at: 1_790_000_100,
      msg_count: 2,
      device: 'pc',
      local: true,
      onServer: false,
    });
    expect(rowOf('web-here-empty')(s)).toBeUndefined();
    expect(s.total).toBe((await engineRows()).length);
    expect(s.bytes).toBeGreaterThan(0);

    sim.control.setFaults('502@GET:/api/vuruzavav/chat/sessions');
    const running = list.refresh();
    expect(list.snapshot().loading).toBe(true);
    await running;
    s = list.snapshot();
    expect(s).toMatchObject({ offline: true, loading: false, total: 1 });
    expect(s.rows.map((r) => r.id)).toEqual(['web-here-1']);
  });
});

describe('registering the current conversation', () => {
  it('after each turn, once per change; nothing before the list was read; a failure waits for the next change', async () => {
    const { chat, list, engine } = setup();
    await ask(chat, '拦截：看看我的持仓', 1);
    expect(engine.saves).toEqual([]);

    // the first reading of the list registers the conversation asked before it
    await list.refresh();
    await until(list, (s) => rowOf(chat.sessionId)(s)?.onServer);
    expect(engine.saves).toEqual([{ id: chat.sessionId, title: '拦截：看看我的持仓', msg_count: 2, device: 'pc' }]);

    await ask(chat, '再拦截一次', 2);
    await until(list, (s) => rowOf(chat.sessionId)(s)?.msg_count === 4);
    expect(engine.saves.map((x) => x.msg_count)).toEqual([2, 4]);
    expect((await engineRows()).find((r) => r.id === chat.sessionId)).toMatchObject({ title: '拦截：看看我的持仓', msg_count: 4, device: 'pc' });

    sim.control.setFaults('502@POST:/api/vuruzavav/chat/sessions');
    await ask(chat, '拦截第三次', 3);
    await until(list, () => engine.saves.length === 3);
    expect(engine.saves[2].msg_count).toBe(6);
    // changes that leave the conversation as it is, and a fresh reading of the list, do not try again
    chat.reject('no-such-call');
    await list.refresh();
    expect(engine.saves).toHaveLength(3);

    sim.control.clearFaults();
    await ask(chat, '拦截第四次', 4);
    await until(list, (s) => rowOf(chat.sessionId)(s)?.msg_count === 8);
    expect(engine.saves.map((x) => x.msg_count)).toEqual([2, 4, 6, 8]);
  });
});

describe('deleting', () => {
  it('removes the row at once, then the text here; the current conversation starts afresh', async () => {
    const { chat, list, engine } = setup();
    await list.refresh();
    await ask(chat, '拦截后删掉这条', 1);
    const id = chat.sessionId;
    await until(list, (s) => rowOf(id)(s)?.msg_count === 2);
    const bytes = list.snapshot().bytes;
    // deleted while the registration of the next turn is on its way: the engine's row must not come back
    await ask(chat, '再拦截一句', 2);
    expect(engine.saves.at(-1)).toMatchObject({ id, msg_count: 4 });
    expect(rowOf(id)(list.snapshot())?.msg_count).toBe(2);

    const done = list.remove(id);
    expect(rowOf(id)(list.snapshot())).toBeUndefined();
    expect(await done).toBe(true);
    expect(localStorage.getItem(logKey(id))).toBeNull();
    expect(chat.sessionId).not.toBe(id);
    expect(chat.state.messages).toEqual([]);
    expect(list.snapshot().bytes).toBeLessThan(bytes);
    expect((await engineRows()).some((r) => r.id === id)).toBe(false);
  });

  it('a refusal puts the row back with a message and keeps the text', async () => {
    const { chat, list } = setup();
    await list.refresh();
    await ask(chat, '拦截后服务端拒绝删除', 1);
    const id = chat.sessionId;
    const row = await until(list, (s) => rowOf(id)(s)?.msg_count === 2 && rowOf(id)(s));
    const rows = list.snapshot().rows;

    sim.control.setFaults(`404@DELETE:~/chat/sessions/${id}$`);
    expect(await list.remove(id)).toBe(false);
    const s = list.snapshot();
    expect(s.rows).toEqual(rows);
    expect(s.notice).toBe(DELETE_FAILED);
    expect(s.refused).toBeNull();
    expect(rowOf(id)(s)).toEqual(row);
    expect(localStorage.getItem(logKey(id))).not.toBeNull();
    expect(chat.sessionId).toBe(id);
  });

  it('a conversation only this computer holds, refused by the engine, can be deleted here after a second confirmation', async () => {
    const { chat, list } = setup();
    saveHere('web-only-here', [message('user', '只在本机'), message('assistant', '答')], 1_790_000_300);
    sim.control.setFaults('502@POST:/api/vuruzavav/chat/sessions,404@DELETE:~/chat/sessions/web-only-here$');
    await list.refresh();
    expect(rowOf('web-only-here')(list.snapshot())).toMatchObject({ local: true, onServer: false });

    expect(await list.remove('web-only-here')).toBe(false);
    expect(list.snapshot()).toMatchObject({ notice: DELETE_FAILED, refused: 'web-only-here' });
    expect(localStorage.getItem(logKey('web-only-here'))).not.toBeNull();

    // declining keeps everything; a new refusal offers it again
    list.keepLocal();
    expect(list.snapshot().refused).toBeNull();
    list.removeLocal('web-only-here');
    expect(localStorage.getItem(logKey('web-only-here'))).not.toBeNull();
    expect(await list.remove('web-only-here')).toBe(false);

    list.removeLocal('web-only-here');
    const s = list.snapshot();
    expect(s).toMatchObject({ refused: null, notice: null });
    expect(rowOf('web-only-here')(s)).toBeUndefined();
    expect(localStorage.getItem(logKey('web-only-here'))).toBeNull();
    expect(chat.sessionId).not.toBe('web-only-here');
  });
});
