/**
 * The frames the socket writes and reads, the request history, and conversations saved in the
 * page's real local storage (jsdom's, with its real quota).
 */
import { describe, expect, it } from 'vitest';
import {
  bytesUsed,
  clearAll,
  freshSessionId,
  history,
  loadConversation,
  LOG_PREFIX,
  logKey,
  RESTORE_NOTICE,
  saveConversation,
  savedIds,
  SESSION_KEY,
  startSessionId,
  summary,
  title,
} from './persist';
import { emptyState } from './reducer';
import type { ChatMessage, ConversationState, ToolCall } from './types';
import { chatFrame, chatPath, readEvent } from './wire';

const msg = (role: ChatMessage['role'], content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id: `${role[0]}_x_${Math.random().toString(36).slice(2)}`,
  role,
  content,
  refs: [],
  tool_calls: [],
  created_at: 1,
  streaming: false,
  ...extra,
});
const tool = (id: string, status: ToolCall['status'], extra: Partial<ToolCall> = {}): ToolCall => ({ id, name: 'n', risk: 'external', args: {}, status, approved: false, ...extra });
const state = (messages: ChatMessage[], tokens: Record<string, string> = {}): ConversationState => ({ messages, activeId: null, callOwner: {}, tokens });

describe('frames to the engine', () => {
  it.each([
    ['a plain question', chatFrame('原油怎么看'), { type: 'chat', text: '原油怎么看' }],
    ['with history and research', chatFrame('q', { history: [{ role: 'user', content: '早' }], research: 'cross' }), { type: 'chat', text: 'q', history: [{ role: 'user', content: '早' }], research: 'cross' }],
    ['an empty history is not sent', chatFrame('q', { history: [] }), { type: 'chat', text: 'q' }],
    ['a confirmation: empty text and the token', chatFrame('', { confirmToken: 'T' }), { type: 'chat', text: '', confirm_token: 'T' }],
  ])('%s', (_n, frame, wire) => {
    expect(JSON.parse(JSON.stringify(frame))).toEqual(wire);
  });

  it('puts the session id into the socket path encoded', () => {
    expect(chatPath('web a/b?c')).toBe('/ws/vuruzavav/chat?session=web%20a%2Fb%3Fc');
  });
});

describe('events from the engine, read leniently', () => {
  it.each([
    ['ready with a model status', { type: 'ready', reset: false, history: 3, llm: { configured: false, missing_env: ['LLM_API_KEY', 7] } }, { type: 'ready', reset: false, history: 3, llm: { configured: false, missing_env: ['LLM_API_KEY'] } }],
    ['ready without llm, reset as text, history as text', { type: 'ready', reset: 'yes', history: '2' }, { type: 'ready', reset: false, history: null, llm: null }],
    ['a token whose text is not text', { type: 'token', text: 5 }, { type: 'token', text: '' }],
    ['a tool call with a numeric id, no name, arguments not an object', { type: 'tool_call', id: 7, risk: 'external', args: [1] }, { type: 'tool_call', id: '7', name: '', risk: 'external', unclassified: false, args: {} }],
    ['a tool result with wrong types', { type: 'tool_result', id: 'a', ok: 'true', error: 3, duration_ms: 'slow', data: { x: 1 } }, { type: 'tool_result', id: 'a', ok: false, refused: false, data: { x: 1 }, error: null, duration_ms: null }],
    ['done with bad invocations and a pending without token', { type: 'done', answer: null, invocations: [null, { tool: 'a', ok: true, duration_ms: 4 }, 'x'], pending: { tool: 'a' } }, { type: 'done', answer: '', invocations: [{ tool: 'a', ok: true, refused: false, duration_ms: 4 }], pending: null }],
    ['an error without message', { type: 'error' }, { type: 'error', message: '' }],
  ])('%s', (_n, frame, event) => {
    expect(readEvent(frame)).toEqual(event);
  });

  it.each([
    ['an unknown type', { type: 'progress' }],
    ['a call without id', { type: 'tool_call', name: 'x' }],
    ['a result with an object id', { type: 'tool_result', id: {}, ok: true }],
    ['a confirmation without token', { type: 'confirmation', id: 'a' }],
    ['a confirmation with an empty token', { type: 'confirmation', id: 'a', token: '' }],
  ])('drops %s', (_n, frame) => {
    expect(readEvent(frame)).toBeNull();
  });
});

describe('history and titles', () => {
  it('leaves out system and blank messages, keeps the last 24, cuts each to 2,000 UTF-16 code units', () => {
    const long = `${'長'.repeat(1999)}😀尾`;
    const msgs = [msg('system', '通知'), msg('user', '   '), msg('assistant', ''), ...Array.from({ length: 30 }, (_, i) => msg(i % 2 ? 'assistant' : 'user', `m${i}`)), msg('user', long)];
    const h = history(msgs);
    expect(h).toHaveLength(24);
    expect(h[0]).toEqual({ role: 'assistant', content: 'm7' });
    expect(h[23].content).toHaveLength(2000);
    expect(h[23].content.endsWith('\ud83d')).toBe(true);
    expect(h.every((e) => e.role === 'user' || e.role === 'assistant')).toBe(true);
    expect(history([])).toEqual([]);
  });

  it.each([
    ['the first user message with text, blanks collapsed, 20 code units', [msg('system', 'x'), msg('user', ' \n '), msg('assistant', 'a'), msg('user', '  原油\t\n  现在   什么情况？后面还有很长很长的一段话')], '原油 现在 什么情况？后面还有很长很长的'],
    ['none', [msg('assistant', 'a')], ''],
  ])('title: %s', (_n, msgs, expected) => {
    expect(title(msgs)).toBe(expected);
  });
});

describe('saved conversations', () => {
  it('a fresh session id is "web-", random base-36 and the clock in base 36; it is stored at start', () => {
    expect(freshSessionId(1_700_000_000_000, () => 0.123456789)).toMatch(/^web-[0-9a-z]{1,8}-loyw3v28$/);
    const id = startSessionId(localStorage);
    expect(id).toMatch(/^web-[0-9a-z]{1,8}-[0-9a-z]+$/);
    expect(localStorage.getItem(SESSION_KEY)).toBe(id);
    expect(startSessionId(localStorage)).toBe(id);
    expect(startSessionId(null)).not.toBe(id);
  });

  it('saves the last 40 messages and the tokens, and loads them back', () => {
    const msgs = Array.from({ length: 46 }, (_, i) => msg(i % 2 ? 'assistant' : 'user', `m${i}`));
    saveConversation(localStorage, 's1', state(msgs, { c1: 'T' }), 1_700_000_000_900);
    const raw = JSON.parse(localStorage.getItem(logKey('s1'))!);
    expect(raw).toMatchObject({ v: 1, tokens: { c1: 'T' }, updated_at: 1_700_000_000 });
    expect(raw.messages).toHaveLength(40);
    expect(raw.messages[0].content).toBe('m6');
    const loaded = loadConversation(localStorage, 's1')!;
    expect(loaded.messages.map((m) => m.content)).toEqual(msgs.slice(6).map((m) => m.content));
    expect(loaded).toMatchObject({ activeId: null, callOwner: {}, tokens: { c1: 'T' } });
  });

  it('when local storage is full, saves without the tool results; when even that fails, keeps the old copy', () => {
    const big = 'x'.repeat(6_000_000);
    const calls = [tool('c1', 'done', { result: { big } })];
    saveConversation(localStorage, 's2', state([msg('user', 'q'), msg('assistant', 'a', { tool_calls: calls })]));
    const saved = JSON.parse(localStorage.getItem(logKey('s2'))!);
    expect(saved.messages[1].tool_calls[0]).not.toHaveProperty('result');
    expect(saved.messages[1].tool_calls[0]).toMatchObject({ id: 'c1', status: 'done' });
    const before = localStorage.getItem(logKey('s2'));
    saveConversation(localStorage, 's2', state([msg('user', big)]));
    expect(localStorage.getItem(logKey('s2'))).toBe(before);
  });

  it.each([
    ['missing', null],
    ['not JSON', '{"v":1,'],
    ['another version', JSON.stringify({ v: 2, messages: [] })],
    ['no message list', JSON.stringify({ v: 1, messages: {} })],
    ['no messages left', JSON.stringify({ v: 1, messages: [{ role: 'user', content: 5 }] })],
  ])('loads nothing when the saved copy is %s', (_n, raw) => {
    if (raw !== null) localStorage.setItem(logKey('bad'), raw);
    expect(loadConversation(localStorage, 'bad')).toBeNull();
  });

  type LoadCase = [name: string, saved: ChatMessage[], tokens: Record<string, string>, contents: string[], calls: string[], offer: boolean];
  const loadCases: LoadCase[] = [
    ['a finished conversation loads as it was', [msg('user', 'q'), msg('assistant', 'a')], {}, ['q', 'a'], [], false],
    ['a message still streaming is dropped and the notice added', [msg('user', 'q'), msg('assistant', '半截', { streaming: true })], {}, ['q', RESTORE_NOTICE], [], false],
    ['a question with no answer gets the notice with the offer to send it again', [msg('user', 'q0'), msg('assistant', 'a0'), msg('user', 'q')], {}, ['q0', 'a0', 'q', RESTORE_NOTICE], [], true],
    ['a message whose content is not text is dropped without notice', [msg('user', 'q'), { ...msg('assistant', ''), content: null as unknown as string }], {}, ['q'], [], false],
    ['running calls and pending calls without token are cancelled; a pending call with its token stays confirmable; finished calls stay', [msg('user', 'q'), msg('assistant', 'a', { tool_calls: [tool('r', 'running'), tool('p', 'pending'), tool('k', 'pending', { confirming: true }), tool('d', 'done')] })], { k: 'TK' }, ['q', 'a'], ['r cancelled', 'p cancelled', 'k pending', 'd done'], false],
    ['a running call that holds a token stays confirmable', [msg('user', 'q'), msg('assistant', 'a', { tool_calls: [tool('r', 'running', { approved: true })] })], { r: 'TR' }, ['q', 'a'], ['r pending'], false],
  ];
  it.each(loadCases)('loading: %s', (_n, saved, tokens, contents, calls, offer) => {
    localStorage.setItem(logKey('L'), JSON.stringify({ v: 1, messages: saved, tokens, updated_at: 5 }));
    const s = loadConversation(localStorage, 'L', 1_700_000_000_000)!;
    expect(s.messages.map((m) => m.content)).toEqual(contents);
    expect(s.messages.flatMap((m) => m.tool_calls.map((c) => `${c.id} ${c.status}`))).toEqual(calls);
    expect(s.messages.some((m) => m.streaming || m.tool_calls.some((c) => c.confirming))).toBe(false);
    const last = s.messages[s.messages.length - 1];
    if (last.content === RESTORE_NOTICE) expect(last).toMatchObject({ id: 'e_restore_loyw3v28', role: 'system', tone: 'cancelled' });
    expect(last.resend !== undefined).toBe(offer);
    if (offer) expect(last.resend).toEqual({ text: 'q', refs: [], sent: 'q' });
  });

  it('the offer of a restored question carries what was sent and its mode', () => {
    const q = msg('user', '原油', { sent: '【深度研究】…问题：原油', research: 'deep', refs: [{ type: 'research', mode: 'deep', label: '深度研究' }] });
    localStorage.setItem(logKey('M'), JSON.stringify({ v: 1, messages: [q], tokens: {} }));
    const notice = loadConversation(localStorage, 'M')!.messages[1];
    expect(notice.resend).toEqual({ text: '原油', refs: q.refs, sent: '【深度研究】…问题：原油', research: 'deep' });
  });

  it('lists, summarises, measures and clears the saved conversations only', () => {
    localStorage.setItem('lumen.token', 'keep');
    saveConversation(localStorage, 'a', state([msg('user', '  原油\n怎么看 '), msg('assistant', '答'), msg('system', '通知')]), 1_700_000_123_456);
    saveConversation(localStorage, 'b', emptyState());
    localStorage.setItem(logKey('c'), JSON.stringify({ v: 1, messages: [msg('user', 'x')] }));
    localStorage.setItem(logKey('d'), 'garbage');
    expect(savedIds(localStorage).sort()).toEqual(['a', 'b', 'c', 'd']);
    expect(summary('a', localStorage)).toEqual({ title: '原油 怎么看', msg_count: 2, updated_at: 1_700_000_123 });
    expect(summary('b', localStorage)).toBeNull();
    expect(summary('c', localStorage)).toEqual({ title: 'x', msg_count: 1, updated_at: 0 });
    expect(summary('d', localStorage)).toBeNull();
    expect(summary('zz', localStorage)).toBeNull();
    const expected = ['a', 'b', 'c', 'd'].reduce((n, id) => n + (LOG_PREFIX.length + id.length + localStorage.getItem(logKey(id))!.length) * 2, 0);
    expect(bytesUsed(localStorage)).toBe(expected);
    expect(clearAll(localStorage)).toBe(4);
    expect(savedIds(localStorage)).toEqual([]);
    expect(bytesUsed(localStorage)).toBe(0);
    expect(localStorage.getItem('lumen.token')).toBe('keep');
  });
});
