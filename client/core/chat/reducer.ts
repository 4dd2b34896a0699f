/**
 * The conversation reducer: the engine's events and the pages' local actions turn one
 * conversation state into the next. A pure function: ids and the clock come in through `env`.
 *
 * Beyond the event table, three rules keep the conversation sound:
 * - a call that holds a confirmation token is never made "cancelled" (it stays or becomes
 *   "pending", so it can still be confirmed);
 * - a call the current connection does not know (announced before a reconnect or a reload) is
 *   found in the latest message that shows it, so its card follows the call instead of a second
 *   card appearing;
 * - a message stops streaming when another message of the same turn becomes active.
 */
import { recordAppend } from '../appended';
import type {
  ChatEvent,
  ChatMessage,
  ConversationState,
  Invocation,
  ResendOffer,
  ToolCall,
  ToolStatus,
} from './types';

export interface ReduceEnv {
  /** milliseconds since 1970 */
  now: number;
  /** a fresh message id with this prefix ("u", "a", "e") */
  newId(prefix: 'u' | 'a' | 'e'): string;
}

/** The refusal reason of a call the user chose not to run. */
export const LOCAL_REJECT_REASON = '你选择了不执行这次对外动作。';
/** The notice after a question that went out and got no answer before the socket closed. */
export const QUESTION_LOST_TEXT = '问题发出后对话通道断开了，没有收到回答。可以重新发送。';
/** The label of the one action that sends such a question again. */
export const RESEND_LABEL = '重新发送';

export function emptyState(): ConversationState {
  return { messages: [], activeId: null, callOwner: {}, tokens: {} };
}

/* ------------------------------------------------------------------ small helpers */

/** An own entry of a map keyed by engine ids (an id like "__proto__" stays an ordinary key). */
export function entry(map: Record<string, string>, key: string): string | undefined {
  return Object.hasOwn(map, key) ? map[key] : undefined;
}

function withEntry(map: Record<string, string>, key: string, value: string): Record<string, string> {
  return { ...map, [key]: value };
}

function withoutEntry(map: Record<string, string>, key: string): Record<string, string> {
  if (!Object.hasOwn(map, key)) return map;
  return Object.fromEntries(Object.entries(map).filter(([k]) => k !== key));
}

const FINISHED: ReadonlySet<ToolStatus> = new Set(['done', 'failed', 'rejected']);

function statusOf(ok: boolean, refused: boolean): ToolStatus {
  return ok ? 'done' : refused ? 'rejected' : 'failed';
}

/** A call that stops with its turn: "cancelled", unless a token is held for it (then confirmable). */
function stopCall(call: ToolCall, tokens: Record<string, string>): ToolCall {
  if (call.status !== 'running' && call.status !== 'pending') return call.confirming ? { ...call, confirming: false } : call;
  const held = entry(tokens, call.id) !== undefined;
  return { ...call, status: held ? 'pending' : 'cancelled', confirming: false };
}

function indexOfMessage(s: ConversationState, id: string | null): number {
  if (id === null) return -1;
  return s.messages.findIndex((m) => m.id === id);
}

function replaceMessage(s: ConversationState, index: number, m: ChatMessage): ChatMessage[] {
  const messages = s.messages.slice();
  messages[index] = m;
  return messages;
}

/** Where call `id` is: through callOwner, else in the active message, else in the latest message holding it. */
function findCall(s: ConversationState, id: string): { mi: number; ci: number } | null {
  const tryIn = (mi: number) => {
    if (mi < 0) return null;
    const ci = s.messages[mi].tool_calls.findIndex((c) => c.id === id);
    return ci >= 0 ? { mi, ci } : null;
  };
  const owner = entry(s.callOwner, id);
  const hit = (owner !== undefined ? tryIn(indexOfMessage(s, owner)) : null) ?? tryIn(indexOfMessage(s, s.activeId));
  if (hit) return hit;
  for (let mi = s.messages.length - 1; mi >= 0; mi--) {
    const found = tryIn(mi);
    if (found) return found;
  }
  return null;
}

function updateCall(s: ConversationState, id: string, change: (c: ToolCall) => ToolCall): ConversationState {
  const at = findCall(s, id);
  if (!at) return s;
  const m = s.messages[at.mi];
  const tool_calls = m.tool_calls.slice();
  tool_calls[at.ci] = change(tool_calls[at.ci]);
  return { ...s, messages: replaceMessage(s, at.mi, { ...m, tool_calls }) };
}

function assistantMessage(env: ReduceEnv, domain?: string): ChatMessage {
  const m: ChatMessage = { id: env.newId('a'), role: 'assistant', content: '', refs: [], tool_calls: [], created_at: env.now / 1000, streaming: true };
  if (domain !== undefined) m.domain = domain;
  return m;
}

function systemMessage(env: ReduceEnv, content: string, tone: 'error' | 'cancelled', resend?: ResendOffer): ChatMessage {
  const m: ChatMessage = { id: env.newId('e'), role: 'system', content, refs: [], tool_calls: [], created_at: env.now / 1000, streaming: false, tone };
  if (resend) m.resend = resend;
  return m;
}

/** Appends a new active assistant message; the message that was active stops streaming. */
function startMessage(s: ConversationState, env: ReduceEnv, domain?: string): ConversationState {
  const prev = indexOfMessage(s, s.activeId);
  const messages = s.messages.slice();
  if (prev >= 0 && messages[prev].streaming) messages[prev] = { ...messages[prev], streaming: false };
  const m = assistantMessage(env, domain);
  messages.push(m);
  return { ...s, messages, activeId: m.id };
}

/** The state with an active message (a new one when none is active), and its index. */
function ensureActive(s: ConversationState, env: ReduceEnv): { s: ConversationState; index: number } {
  const index = indexOfMessage(s, s.activeId);
  if (index >= 0) return { s, index };
  const next = startMessage(s, env);
  return { s: next, index: next.messages.length - 1 };
}

/** Ends the turn: the active message stops streaming; its running and pending calls stop. */
function endTurn(s: ConversationState): ConversationState {
  const index = indexOfMessage(s, s.activeId);
  let messages = s.messages;
  if (index >= 0) {
    const m = s.messages[index];
    messages = replaceMessage(s, index, { ...m, streaming: false, tool_calls: m.tool_calls.map((c) => stopCall(c, s.tokens)) });
  }
  // the engine has answered: a confirmation sent in this turn may be tried again
  messages = messages.map((m) => (m.tool_calls.some((c) => c.confirming) ? { ...m, tool_calls: m.tool_calls.map((c) => (c.confirming ? { ...c, confirming: false } : c)) } : m));
  return { ...s, messages, activeId: null };
}

/* ------------------------------------------------------------------ the reducer */

export function reduce(s: ConversationState, ev: ChatEvent, env: ReduceEnv): ConversationState {
  switch (ev.type) {
    case 'ready': {
      if (ev.reset) return emptyState();
      if (!ev.history) {
        const messages = s.messages.map((m) => ({
          ...m,
          streaming: false,
          tool_calls: m.tool_calls.map((c): ToolCall => {
            const stopped = c.status === 'running' || c.status === 'pending' ? { ...c, status: 'cancelled' as const } : c;
            return stopped.confirming ? { ...stopped, confirming: false } : stopped;
          }),
        }));
        return { messages, activeId: null, callOwner: {}, tokens: {} };
      }
      return { ...s, activeId: null, callOwner: {} };
    }

    case 'routed':
      return startMessage(s, env, ev.domain ?? undefined);

    case 'token': {
      const { s: t, index } = ensureActive(s, env);
      const m = t.messages[index];
      if (ev.text === '') return t;
      const grown = { ...m, content: m.content + ev.text };
      recordAppend(grown, m, ev.text);
      return { ...t, messages: replaceMessage(t, index, grown) };
    }

    case 'tool_call': {
      const { s: t, index } = ensureActive(s, env);
      const held = entry(t.tokens, ev.id) !== undefined;
      const status: ToolStatus = held || ev.risk !== 'external' ? 'running' : 'pending';
      const known = findCall(t, ev.id);
      if (known) {
        const ownerId = t.messages[known.mi].id;
        const next = updateCall(t, ev.id, (c) => ({ ...c, status, approved: held || c.approved, confirming: false }));
        return { ...next, callOwner: withEntry(next.callOwner, ev.id, ownerId) };
      }
      const m = t.messages[index];
      const call: ToolCall = { id: ev.id, name: ev.name, risk: ev.risk, args: ev.args, status, approved: held };
      if (ev.unclassified) call.unclassified = true;
      return {
        ...t,
        messages: replaceMessage(t, index, { ...m, tool_calls: [...m.tool_calls, call] }),
        callOwner: withEntry(t.callOwner, ev.id, m.id),
      };
    }

    case 'tool_result': {
      const next = updateCall(s, ev.id, (c) => {
        const call: ToolCall = { ...c, status: statusOf(ev.ok, ev.refused), result: ev.data, confirming: false };
        if (ev.error !== null) call.error = ev.error;
        else delete call.error;
        if (ev.duration_ms !== null) call.duration_ms = ev.duration_ms;
        else delete call.duration_ms;
        return call;
      });
      return { ...next, tokens: withoutEntry(next.tokens, ev.id) };
    }

    case 'blocked':
      return updateCall(s, ev.id, (c) => {
        const call: ToolCall = { ...c, status: 'rejected', confirming: false };
        if (ev.reason !== null) call.error = ev.reason;
        return call;
      });

    case 'confirmation': {
      const next = updateCall(s, ev.id, (c) => ({ ...c, status: 'pending', confirming: false }));
      return { ...next, tokens: withEntry(next.tokens, ev.id, ev.token) };
    }

    case 'done': {
      const index = indexOfMessage(s, s.activeId);
      if (index < 0) return { ...s, activeId: null };
      const m = s.messages[index];
      const taken = new Set<number>();
      let tokens = s.tokens;
      let tool_calls = m.tool_calls.map((c): ToolCall => {
        if (FINISHED.has(c.status)) return c;
        const k = ev.invocations.findIndex((inv, i) => !taken.has(i) && inv.tool === c.name);
        if (k < 0) return { ...c, status: entry(tokens, c.id) !== undefined ? 'pending' : 'cancelled' };
        taken.add(k);
        return fromInvocation(c, ev.invocations[k]);
      });
      if (ev.pending) {
        const { tool, token } = ev.pending;
        const target = tool_calls.findIndex((c) => c.name === tool);
        if (target >= 0) {
          const c = tool_calls[target];
          tokens = withEntry(tokens, c.id, token);
          if (c.status === 'cancelled') {
            tool_calls = tool_calls.slice();
            tool_calls[target] = { ...c, status: 'pending' };
          }
        }
      }
      const content = ev.answer.length >= m.content.length ? ev.answer : m.content;
      return { ...s, messages: replaceMessage(s, index, { ...m, content, streaming: false, tool_calls }), activeId: null, tokens };
    }

    case 'cancelled':
      return endTurn(s);

    case 'error': {
      const ended = endTurn(s);
      return { ...ended, messages: [...ended.messages, systemMessage(env, ev.message, 'error')] };
    }

    case 'user_said': {
      const m: ChatMessage = { id: env.newId('u'), role: 'user', content: ev.text, refs: ev.refs ?? [], tool_calls: [], created_at: env.now / 1000, streaming: false };
      if (ev.sent !== undefined && ev.sent !== ev.text) m.sent = ev.sent;
      if (ev.research !== undefined) m.research = ev.research;
      return { ...s, messages: [...s.messages, m] };
    }

    case 'local_reject': {
      const next = updateCall(s, ev.id, (c) => ({ ...c, status: 'rejected', approved: false, error: LOCAL_REJECT_REASON, confirming: false }));
      return { ...next, tokens: withoutEntry(next.tokens, ev.id) };
    }

    case 'clear':
      return emptyState();

    case 'confirm_sent':
      return updateCall(s, ev.id, (c) => ({ ...c, confirming: true }));

    case 'question_lost':
      return { ...s, messages: [...s.messages, systemMessage(env, QUESTION_LOST_TEXT, 'cancelled', ev.offer)] };

    case 'resent': {
      const index = s.messages.findIndex((m) => m.id === ev.id);
      if (index < 0) return s;
      if (ev.remove) return { ...s, messages: s.messages.filter((_, i) => i !== index) };
      const m = { ...s.messages[index] };
      delete m.resend;
      return { ...s, messages: replaceMessage(s, index, m) };
    }

    default: {
      const never: never = ev;
      return never;
    }
  }
}

function fromInvocation(c: ToolCall, inv: Invocation): ToolCall {
  const call: ToolCall = { ...c, status: statusOf(inv.ok, inv.refused), result: inv.data, confirming: false };
  if (inv.error !== undefined) call.error = inv.error;
  if (inv.duration_ms !== undefined) call.duration_ms = inv.duration_ms;
  return call;
}
