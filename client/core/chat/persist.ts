/**
 * Conversations kept on this computer, in local storage: the current conversation's id under
 * "yunxiu.chat.session" and each conversation under "yunxiu.chat.log.{id}". Also the request
 * history sent with a question, and the titles and summaries the conversation list shows.
 *
 * Local storage may be missing, refuse reads or refuse writes: every function here then answers
 * as if nothing were saved, and writes are given up silently.
 */
import { arr, bool, num, obj, str } from '../read';
import type {
  ChatMessage,
  ContextRef,
  ContextRefType,
  ConversationState,
  HistoryEntry,
  ResearchMode,
  ResendOffer,
  SavedConversation,
  SavedSummary,
  ToolCall,
  ToolRisk,
  ToolStatus,
} from './types';

import { chatStorage, LOG_PREFIX, logKey, SESSION_KEY } from './current';

export { chatStorage, LOG_PREFIX, logKey, SESSION_KEY } from './current';
/** Messages kept in a saved conversation. */
export const SAVED_MESSAGES = 40;
/** Messages sent as history with a question, and the length each is cut to (UTF-16 code units). */
export const HISTORY_MESSAGES = 24;
export const HISTORY_CHARS = 2000;
/** The notice that ends a conversation whose last turn was cut off by leaving or reloading the page. */
export const RESTORE_NOTICE = '上一轮回答被中断了（页面切走或刷新），没有保留完整内容。';

/** "web-{up to 8 random base-36 characters}-{ms in base 36}". */
export function freshSessionId(now = Date.now(), random: () => number = Math.random): string {
  return `web-${random().toString(36).slice(2, 10)}-${now.toString(36)}`;
}

/**
 * The current conversation's id: the stored one, else a fresh one (stored). Where local storage
 * cannot be used, a fresh id that is not stored.
 */
export function startSessionId(storage: Storage | null, now = Date.now()): string {
  try {
    const stored = storage?.getItem(SESSION_KEY);
    if (stored) return stored;
  } catch {
    return freshSessionId(now);
  }
  const id = freshSessionId(now);
  storeSessionId(storage, id);
  return id;
}

export function storeSessionId(storage: Storage | null, id: string): void {
  try {
    storage?.setItem(SESSION_KEY, id);
  } catch {
    // not kept: the next start begins a fresh conversation
  }
}

/* ------------------------------------------------------------------ history and titles */

const blank = (s: string) => s.trim() === '';

/** The request history: no system or blank messages, the last 24, each cut to 2,000 UTF-16 code units. */
export function history(messages: readonly ChatMessage[]): HistoryEntry[] {
  return messages
    .filter((m) => (m.role === 'user' || m.role === 'assistant') && typeof m.content === 'string' && !blank(m.content))
    .slice(-HISTORY_MESSAGES)
    .map((m) => ({ role: m.role as 'user' | 'assistant', content: m.content.slice(0, HISTORY_CHARS) }));
}

/** The first user message with text, white space runs made one blank, trimmed, its first 20 UTF-16 code units. */
export function title(messages: readonly ChatMessage[]): string {
  const first = messages.find((m) => m.role === 'user' && typeof m.content === 'string' && !blank(m.content));
  return first ? first.content.replace(/\s+/g, ' ').trim().slice(0, 20) : '';
}

/* ------------------------------------------------------------------ reading saved messages */

const ROLES: ReadonlySet<string> = new Set(['user', 'assistant', 'system']);
const REF_TYPES: ReadonlySet<string> = new Set(['news', 'position', 'market', 'signal', 'research']);
const RISKS: ReadonlySet<string> = new Set(['read', 'write', 'external']);
const STATUSES: ReadonlySet<string> = new Set(['pending', 'running', 'done', 'rejected', 'failed', 'cancelled']);
const MODES: ReadonlySet<string> = new Set(['deep', 'report', 'cross']);

function readRef(x: unknown): ContextRef | null {
  const o = obj(x);
  const type = str(o?.type);
  if (!o || type === null || !REF_TYPES.has(type)) return null;
  const ref: ContextRef = { type: type as ContextRefType, label: str(o.label) ?? '' };
  for (const k of ['id', 'symbol', 'dedup_key', 'mode'] as const) {
    const v = str(o[k]);
    if (v !== null) ref[k] = v;
  }
  return ref;
}

function readRefs(x: unknown): ContextRef[] {
  return arr(x)
    .map(readRef)
    .filter((r): r is ContextRef => r !== null);
}

function readCall(x: unknown): ToolCall | null {
  const o = obj(x);
  const id = str(o?.id);
  if (!o || id === null) return null;
  const risk = str(o.risk);
  const status = str(o.status);
  const call: ToolCall = {
    id,
    name: str(o.name) ?? '',
    risk: risk !== null && RISKS.has(risk) ? (risk as ToolRisk) : 'read',
    args: obj(o.args) ?? {},
    status: status !== null && STATUSES.has(status) ? (status as ToolStatus) : 'cancelled',
    approved: bool(o.approved) ?? false,
  };
  if (o.unclassified === true || risk === null || !RISKS.has(risk)) call.unclassified = true;
  if (o.result !== undefined) call.result = o.result;
  const error = str(o.error);
  if (error !== null) call.error = error;
  const ms = num(o.duration_ms);
  if (ms !== null) call.duration_ms = ms;
  return call;
}

function readOffer(x: unknown): ResendOffer | null {
  const o = obj(x);
  const text = str(o?.text);
  const sent = str(o?.sent);
  if (!o || text === null || sent === null) return null;
  const offer: ResendOffer = { text, refs: readRefs(o.refs), sent };
  const research = str(o.research);
  if (research !== null && MODES.has(research)) offer.research = research as ResearchMode;
  return offer;
}

/** A saved message whose content is text, else null. */
function readMessage(x: unknown): ChatMessage | null {
  const o = obj(x);
  if (!o || typeof o.content !== 'string') return null;
  const role = str(o.role);
  const m: ChatMessage = {
    id: str(o.id) ?? '',
    role: role !== null && ROLES.has(role) ? (role as ChatMessage['role']) : 'system',
    content: o.content,
    refs: readRefs(o.refs),
    tool_calls: arr(o.tool_calls)
      .map(readCall)
      .filter((c): c is ToolCall => c !== null),
    created_at: num(o.created_at) ?? 0,
    streaming: o.streaming === true,
  };
  const domain = str(o.domain);
  if (domain !== null) m.domain = domain;
  if (o.tone === 'error' || o.tone === 'cancelled') m.tone = o.tone;
  const sent = str(o.sent);
  if (sent !== null) m.sent = sent;
  const research = str(o.research);
  if (research !== null && MODES.has(research)) m.research = research as ResearchMode;
  const offer = readOffer(o.resend);
  if (offer) m.resend = offer;
  return m;
}

function readTokens(x: unknown): Record<string, string> {
  const o = obj(x);
  if (!o) return {};
  return Object.fromEntries(Object.entries(o).filter((e): e is [string, string] => typeof e[1] === 'string' && e[1] !== ''));
}

/** The parsed value under the key, or null when it is missing, unreadable, not version 1 or without a message list. */
function readSaved(storage: Storage | null, id: string): { messages: unknown[]; tokens: Record<string, string>; updated_at: number | null } | null {
  try {
    const raw = storage?.getItem(logKey(id));
    if (raw == null) return null;
    const o = obj(JSON.parse(raw));
    if (!o || o.v !== 1 || !Array.isArray(o.messages)) return null;
    return { messages: o.messages, tokens: readTokens(o.tokens), updated_at: num(o.updated_at) };
  } catch {
    return null;
  }
}

/** The offer to ask a user question again. */
export function offerFor(m: ChatMessage): ResendOffer {
  const offer: ResendOffer = { text: m.content, refs: m.refs, sent: m.sent ?? m.content };
  if (m.research) offer.research = m.research;
  return offer;
}

/**
 * The saved conversation of id as a state, or null (the empty state is used). Messages still
 * streaming are dropped; running calls and pending calls without a stored token become
 * "cancelled". A conversation cut off in a turn ends with the "e_restore_…" notice; when its last
 * message was a question that got no answer, the notice offers to send it again.
 */
export function loadConversation(storage: Storage | null, id: string, now = Date.now()): ConversationState | null {
  const saved = readSaved(storage, id);
  if (!saved) return null;
  const tokens = saved.tokens;
  let droppedStreaming = false;
  let dropped = false;
  const messages: ChatMessage[] = [];
  for (const x of saved.messages) {
    const m = readMessage(x);
    if (!m) {
      dropped = true;
      continue;
    }
    if (m.streaming) {
      dropped = true;
      droppedStreaming = true;
      continue;
    }
    m.tool_calls = m.tool_calls.map((c) => {
      const held = Object.hasOwn(tokens, c.id);
      // a call that holds a token stays confirmable
      const status: ToolStatus = c.status === 'running' || c.status === 'pending' ? (held ? 'pending' : 'cancelled') : c.status;
      const call: ToolCall = { ...c, status };
      delete call.confirming;
      return call;
    });
    messages.push(m);
  }
  const last = messages[messages.length - 1];
  const unanswered = !dropped && last !== undefined && last.role === 'user';
  if (droppedStreaming || unanswered) {
    const notice: ChatMessage = {
      id: `e_restore_${now.toString(36)}`,
      role: 'system',
      content: RESTORE_NOTICE,
      refs: [],
      tool_calls: [],
      created_at: now / 1000,
      streaming: false,
      tone: 'cancelled',
    };
    if (unanswered) notice.resend = offerFor(last);
    messages.push(notice);
  }
  if (messages.length === 0) return null;
  return { messages, activeId: null, callOwner: {}, tokens };
}

/* ------------------------------------------------------------------ saving */

function forSaving(messages: readonly ChatMessage[], keepResults: boolean): ChatMessage[] {
  return messages.map((m) => {
    if (m.tool_calls.length === 0) return m;
    return {
      ...m,
      tool_calls: m.tool_calls.map((c) => {
        const call = { ...c };
        delete call.confirming;
        if (!keepResults) delete call.result;
        return call;
      }),
    };
  });
}

/**
 * Writes the last 40 messages and the tokens under "yunxiu.chat.log.{id}". When local storage
 * refuses, writes again without the tool results; when that fails too, gives up silently.
 */
export function saveConversation(storage: Storage | null, id: string, state: ConversationState, now = Date.now()): void {
  if (!storage) return;
  const last = state.messages.slice(-SAVED_MESSAGES);
  const value = (keepResults: boolean): string => {
    const saved: SavedConversation = { v: 1, messages: forSaving(last, keepResults), tokens: state.tokens, updated_at: Math.floor(now / 1000) };
    return JSON.stringify(saved);
  };
  try {
    storage.setItem(logKey(id), value(true));
  } catch {
    try {
      storage.setItem(logKey(id), value(false));
    } catch {
      // nothing is kept of this turn
    }
  }
}

/* ------------------------------------------------------------------ the list of saved conversations */

/** Ids of all saved conversations. */
export function savedIds(storage: Storage | null = chatStorage()): string[] {
  const ids: string[] = [];
  try {
    if (!storage) return ids;
    for (let i = 0; i < storage.length; i++) {
      const k = storage.key(i);
      if (k !== null && k.startsWith(LOG_PREFIX)) ids.push(k.slice(LOG_PREFIX.length));
    }
  } catch {
    return [];
  }
  return ids;
}

/** What the list shows of a saved conversation; null when it is missing, unreadable or has no message with text. */
export function summary(id: string, storage: Storage | null = chatStorage()): SavedSummary | null {
  const saved = readSaved(storage, id);
  if (!saved) return null;
  const messages = saved.messages.map(readMessage).filter((m): m is ChatMessage => m !== null);
  if (!messages.some((m) => !blank(m.content))) return null;
  return {
    title: title(messages),
    msg_count: messages.filter((m) => m.role !== 'system').length,
    updated_at: saved.updated_at ?? 0,
  };
}

/** Bytes the saved conversations take: (key length + value length) × 2 over their keys. */
export function bytesUsed(storage: Storage | null = chatStorage()): number {
  let total = 0;
  try {
    if (!storage) return 0;
    for (const id of savedIds(storage)) {
      const key = logKey(id);
      total += (key.length + (storage.getItem(key) ?? '').length) * 2;
    }
  } catch {
    return total;
  }
  return total;
}

/** Removes the saved copy of one conversation. */
export function removeSaved(id: string, storage: Storage | null = chatStorage()): void {
  try {
    storage?.removeItem(logKey(id));
  } catch {
    // nothing to do
  }
}

/** Removes every saved conversation; answers how many. */
export function clearAll(storage: Storage | null = chatStorage()): number {
  const ids = savedIds(storage);
  for (const id of ids) removeSaved(id, storage);
  return ids.length;
}
