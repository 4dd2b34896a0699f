// @vitest-environment node
/**
 * The conversation reducer as a table: a sequence of engine frames (read through the same lenient
 * reader the socket uses) and local actions, and the state it leaves, written compactly:
 * messages as "role[domain]* content" (* while streaming) with their calls as
 * "id name status" (+approved, ~confirming), the active message's index, and the tokens.
 */
import { describe, expect, it } from 'vitest';
import { emptyState, LOCAL_REJECT_REASON, QUESTION_LOST_TEXT, reduce, type ReduceEnv } from './reducer';
import type { ChatEvent, ConversationState, LocalAction, ToolCall } from './types';
import { readEvent } from './wire';

type Step = Record<string, unknown> | LocalAction;
const LOCAL = new Set(['user_said', 'local_reject', 'clear', 'confirm_sent', 'question_lost', 'resent']);

function testEnv(): ReduceEnv {
  let n = 0;
  return { now: 1_700_000_000_000, newId: (p) => `${p}_t_${++n}` };
}

function run(steps: Step[], from: ConversationState = emptyState(), env = testEnv()): ConversationState {
  let s = from;
  for (const step of steps) {
    const ev = LOCAL.has(String(step.type)) ? (step as ChatEvent) : readEvent(step as Record<string, unknown>);
    if (ev) s = reduce(s, ev, env);
  }
  return s;
}

const callText = (c: ToolCall) => `${c.id} ${c.name} ${c.status}${c.approved ? ' +' : ''}${c.confirming ? ' ~' : ''}`;

function view(s: ConversationState) {
  return {
    msgs: s.messages.map((m) => {
      const head = `${m.role}${m.domain ? `[${m.domain}]` : ''}${m.streaming ? '*' : ''} ${m.content}`;
      return m.tool_calls.length ? [head, ...m.tool_calls.map(callText)] : head;
    }),
    active: s.activeId === null ? null : s.messages.findIndex((m) => m.id === s.activeId),
    tokens: s.tokens,
  };
}

const ask = (text: string): LocalAction => ({ type: 'user_said', text });
const call = (id: string, name: string, risk?: unknown, args?: unknown) => ({ type: 'tool_call', id, name, risk, args });
const result = (id: string, ok: boolean, refused = false, extra: Record<string, unknown> = {}) => ({ type: 'tool_result', id, ok, refused, ...extra });
const tok = (text: string) => ({ type: 'token', text });
const conf = (id: string, token: string) => ({ type: 'confirmation', id, token });
const done = (answer: string, invocations: unknown[] = [], pending?: unknown) => ({ type: 'done', answer, invocations, pending });
const inv = (tool: string, ok = true, extra: Record<string, unknown> = {}) => ({ tool, ok, ...extra });

type Case = [name: string, steps: Step[], expected: ReturnType<typeof view>];

const cases: Case[] = [
  /* ---------------- messages and streaming */
  ['a token with no active turn starts a streaming assistant message without domain', [ask('早'), tok('你'), tok('好')], { msgs: ['user 早', 'assistant* 你好'], active: 1, tokens: {} }],
  ['routed starts a message with its domain; a routed mid-turn starts another, the first stops streaming', [ask('q'), { type: 'routed', domain: 'trade' }, tok('甲'), { type: 'routed', domain: 'research' }, tok('乙')], { msgs: ['user q', 'assistant[trade] 甲', 'assistant[research]* 乙'], active: 2, tokens: {} }],
  ['a token after routed without domain starts nothing new', [{ type: 'routed' }, tok('x')], { msgs: ['assistant* x'], active: 0, tokens: {} }],
  ['user_said mid-turn appends the question and leaves the turn active', [tok('a'), ask('再问')], { msgs: ['assistant* a', 'user 再问'], active: 0, tokens: {} }],
  ['done with a longer answer replaces the streamed text and ends the turn', [tok('半'), done('完整回答')], { msgs: ['assistant 完整回答'], active: null, tokens: {} }],
  ['done with a shorter answer keeps the streamed text', [tok('流式的长文本'), done('短')], { msgs: ['assistant 流式的长文本'], active: null, tokens: {} }],
  ['done without an answer keeps the streamed text', [tok('流'), { type: 'done' }], { msgs: ['assistant 流'], active: null, tokens: {} }],
  ['done with no active turn changes no message', [ask('q'), done('迟到的回答')], { msgs: ['user q'], active: null, tokens: {} }],

  /* ---------------- tool calls */
  ['a tool_call with no active turn starts a message; risks: read and write run, external waits, unknown and missing are read', [call('1', 'r', 'read'), call('2', 'w', 'write'), call('3', 'x', 'external'), call('4', 'u', 'delete'), call('5', 'm')], { msgs: [['assistant* ', '1 r running', '2 w running', '3 x pending', '4 u running', '5 m running']], active: 0, tokens: {} }],
  ['tool_result: ok is done, refused is rejected, otherwise failed', [call('1', 'a'), call('2', 'b'), call('3', 'c'), result('1', true), result('2', false, true), result('3', false)], { msgs: [['assistant* ', '1 a done', '2 b rejected', '3 c failed']], active: 0, tokens: {} }],
  ['blocked rejects the call', [call('1', 'trading.close_all', 'write'), { type: 'blocked', id: '1', reason: '风控拦截' }], { msgs: [['assistant* ', '1 trading.close_all rejected']], active: 0, tokens: {} }],
  ['the confirmation round-trip: pending, token, re-announced running and approved, result drops the token', [call('1', 'push', 'external'), conf('1', 'T1'), call('1', 'push', 'external'), result('1', true)], { msgs: [['assistant* ', '1 push done +']], active: 0, tokens: {} }],
  ['a token held before the announcement makes an external call run, approved', [conf('9', 'T9'), call('9', 'push', 'external')], { msgs: [['assistant* ', '9 push running +']], active: 0, tokens: { '9': 'T9' } }],
  ['re-announcing a known call keeps approved once the token is gone', [call('1', 'push', 'external'), conf('1', 'T'), call('1', 'push', 'external'), { type: 'tool_result', id: '1', ok: false }, call('1', 'push', 'external')], { msgs: [['assistant* ', '1 push pending +']], active: 0, tokens: {} }],
  ['a duplicate call id in one turn updates the first call instead of adding another', [call('1', 'a', 'read'), call('1', 'a', 'read'), result('1', true)], { msgs: [['assistant* ', '1 a done']], active: 0, tokens: {} }],
  ['events for an unknown call change nothing; a confirmation still stores its token', [tok('x'), result('zz', true), { type: 'blocked', id: 'zz' }, conf('zz', 'TZ')], { msgs: ['assistant* x'], active: 0, tokens: { zz: 'TZ' } }],
  ['a call id like "__proto__" is an ordinary key', [call('__proto__', 'p', 'external'), conf('__proto__', 'TP')], { msgs: [['assistant* ', '__proto__ p pending']], active: 0, tokens: { ['__proto__']: 'TP' } }],

  /* ---------------- done pairs calls and invocations */
  ['done pairs by name in order: the first call takes the first invocation, the second the second, a third is cancelled', [call('1', 'q'), call('2', 'q'), call('3', 'q'), call('4', 'other'), done('ok', [inv('q'), inv('other', false, { refused: true }), inv('q', false)])], { msgs: [['assistant ok', '1 q done', '2 q failed', '3 q cancelled', '4 other rejected']], active: null, tokens: {} }],
  ['done leaves finished calls alone: they take no invocation', [call('1', 'q'), result('1', false), call('2', 'q'), done('', [inv('q')])], { msgs: [['assistant ', '1 q failed', '2 q done']], active: null, tokens: {} }],
  ['done with pending stores the token on the first call of that name, which stays confirmable', [call('1', 'push', 'external'), done('等你确认', [], { tool: 'push', token: 'TP' })], { msgs: [['assistant 等你确认', '1 push pending']], active: null, tokens: { '1': 'TP' } }],
  ['done after a confirmation: the call holding the token is pending, not cancelled', [call('1', 'push', 'external'), conf('1', 'T'), done('等你确认', [], { tool: 'push', token: 'T' })], { msgs: [['assistant 等你确认', '1 push pending']], active: null, tokens: { '1': 'T' } }],
  ['done with pending for a tool no call has stores nothing', [call('1', 'a'), done('', [inv('a')], { tool: 'b', token: 'TB' })], { msgs: [['assistant ', '1 a done']], active: null, tokens: {} }],

  /* ---------------- ending a turn */
  ['cancelled: running and token-less pending calls are cancelled, a call holding a token stays pending', [call('1', 'r'), call('2', 'x', 'external'), call('3', 'y', 'external'), conf('3', 'T3'), { type: 'cancelled' }], { msgs: [['assistant ', '1 r cancelled', '2 x cancelled', '3 y pending']], active: null, tokens: { '3': 'T3' } }],
  ['error ends the turn as cancelled does and adds the message as an error notice', [ask('q'), tok('先'), call('1', 'r'), { type: 'error', message: '模型服务暂时不可用' }], { msgs: ['user q', ['assistant 先', '1 r cancelled'], 'system 模型服务暂时不可用'], active: null, tokens: {} }],
  ['an error with no active turn only adds the notice', [{ type: 'error', message: '上一轮还没答完' }], { msgs: ['system 上一轮还没答完'], active: null, tokens: {} }],

  /* ---------------- ready */
  ['ready with reset empties the state', [ask('q'), tok('a'), conf('1', 'T'), { type: 'ready', reset: true, history: 4 }], { msgs: [], active: null, tokens: {} }],
  ['ready with history 0 stops every stream, cancels running and pending calls and forgets all tokens', [ask('q'), call('1', 'x', 'external'), conf('1', 'T'), call('2', 'r'), { type: 'ready', history: 0 }], { msgs: ['user q', ['assistant ', '1 x cancelled', '2 r cancelled']], active: null, tokens: {} }],
  ['ready without history behaves as history 0', [tok('a'), call('1', 'r'), { type: 'ready' }], { msgs: [['assistant a', '1 r cancelled']], active: null, tokens: {} }],
  ['ready with history 2 mid-turn ends the turn but leaves messages and tokens', [ask('q'), tok('a'), call('1', 'x', 'external'), conf('1', 'T'), { type: 'ready', history: 2 }], { msgs: ['user q', ['assistant* a', '1 x pending']], active: null, tokens: { '1': 'T' } }],
  ['after a reconnect a re-announced call is found in the message that shows it', [call('1', 'x', 'external'), conf('1', 'T'), { type: 'ready', history: 2 }, call('1', 'x', 'external'), tok('已执行'), result('1', true), done('已执行')], { msgs: [['assistant* ', '1 x done +'], 'assistant 已执行'], active: null, tokens: {} }],

  /* ---------------- local actions */
  ['local_reject refuses the call and drops its token', [call('1', 'x', 'external'), conf('1', 'T'), { type: 'local_reject', id: '1' }], { msgs: [['assistant* ', '1 x rejected']], active: 0, tokens: {} }],
  ['clear empties the state', [ask('q'), tok('a'), { type: 'clear' }], { msgs: [], active: null, tokens: {} }],
  ['confirm_sent marks the call until it is announced again', [call('1', 'x', 'external'), conf('1', 'T'), done('等'), { type: 'confirm_sent', id: '1' }], { msgs: [['assistant 等', '1 x pending ~']], active: null, tokens: { '1': 'T' } }],
  ['the re-announcement clears the mark', [call('1', 'x', 'external'), conf('1', 'T'), done('等'), { type: 'confirm_sent', id: '1' }, call('1', 'x', 'external')], { msgs: [['assistant 等', '1 x running +'], 'assistant* '], active: 1, tokens: { '1': 'T' } }],
  ['an error clears the mark: the token is still good and may be sent again', [call('1', 'x', 'external'), conf('1', 'T'), { type: 'confirm_sent', id: '1' }, { type: 'error', message: '上一轮还没答完，等它结束再确认' }], { msgs: [['assistant ', '1 x pending'], 'system 上一轮还没答完，等它结束再确认'], active: null, tokens: { '1': 'T' } }],
  ['a new confirmation for the call clears the mark', [call('1', 'x', 'external'), conf('1', 'T'), { type: 'confirm_sent', id: '1' }, conf('1', 'T2')], { msgs: [['assistant* ', '1 x pending']], active: 0, tokens: { '1': 'T2' } }],
  ['a question that got no answer gets the notice with its offer', [ask('q'), { type: 'question_lost', offer: { text: 'q', refs: [], sent: 'q' } }], { msgs: ['user q', `system ${QUESTION_LOST_TEXT}`], active: null, tokens: {} }],
];

describe('conversation reducer', () => {
  it.each(cases)('%s', (_name, steps, expected) => {
    expect(view(run(steps))).toEqual(expected);
  });

  it('never changes the state it is given', () => {
    const before = run([ask('q'), call('1', 'x', 'external'), conf('1', 'T')]);
    const copy = structuredClone(before);
    run([call('1', 'x', 'external'), result('1', true), done('a'), { type: 'ready', history: 0 }, { type: 'error', message: 'e' }, { type: 'local_reject', id: '1' }], before);
    expect(before).toEqual(copy);
  });

  it('copies a result, its error and duration onto the call; a call keeps its name, risk and arguments', () => {
    const s = run([call('1', 'research.macro', 'read', { force: true }), result('1', false, false, { data: { x: 1 }, error: '超时', duration_ms: 8000 })]);
    expect(s.messages[0].tool_calls[0]).toMatchObject({ name: 'research.macro', risk: 'read', args: { force: true }, status: 'failed', result: { x: 1 }, error: '超时', duration_ms: 8000 });
    const pairs = run([call('2', 'q', 'write', 'not an object'), done('', [inv('q', true, { data: [1], duration_ms: 5 })])]);
    expect(pairs.messages[0].tool_calls[0]).toMatchObject({ risk: 'write', args: {}, status: 'done', result: [1], duration_ms: 5 });
  });

  it('marks a call whose risk the engine did not classify', () => {
    const s = run([call('1', 'a', 'external'), call('2', 'b', 'delete'), call('3', 'c', null)]);
    expect(s.messages[0].tool_calls.map((c) => [c.risk, !!c.unclassified])).toEqual([['external', false], ['read', true], ['read', true]]);
  });

  it('records each call of the connection under its message, and error notices get tone "error"', () => {
    const s = run([ask('q'), { type: 'routed', domain: 'trade' }, call('1', 'a'), { type: 'routed' }, call('2', 'b'), { type: 'error', message: 'x' }]);
    expect(s.callOwner).toEqual({ '1': s.messages[1].id, '2': s.messages[2].id });
    expect(s.messages[3]).toMatchObject({ role: 'system', tone: 'error', id: expect.stringMatching(/^e_/) });
  });

  it('local_reject gives the refusal reason and turns approval off', () => {
    const s = run([conf('1', 'T'), call('1', 'x', 'external'), { type: 'local_reject', id: '1' }]);
    expect(s.messages[0].tool_calls[0]).toMatchObject({ status: 'rejected', approved: false, error: LOCAL_REJECT_REASON });
  });

  it('stamps new messages with ids by prefix and the clock in seconds', () => {
    const s = run([ask('q'), tok('a'), { type: 'error', message: 'e' }]);
    expect(s.messages.map((m) => [m.id.slice(0, 2), m.created_at])).toEqual([['u_', 1_700_000_000], ['a_', 1_700_000_000], ['e_', 1_700_000_000]]);
    expect(new Set(s.messages.map((m) => m.id)).size).toBe(3);
  });

  it('a notice taken up loses its offer, or goes when taken up in place', () => {
    const offer = { text: 'q', refs: [], sent: 'q' };
    const s = run([ask('q'), { type: 'question_lost', offer }]);
    expect(s.messages[1].resend).toEqual(offer);
    expect(run([{ type: 'resent', id: s.messages[1].id }], s).messages.map((m) => m.resend)).toEqual([undefined, undefined]);
    expect(run([{ type: 'resent', id: s.messages[1].id, remove: true }], s).messages.map((m) => m.content)).toEqual(['q']);
  });
});
