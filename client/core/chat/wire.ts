/**
 * The chat socket's frames: reading the engine's events leniently (any field may be missing or of
 * the wrong type) and writing the client's "chat" and "cancel" frames.
 */
import { arr, bool, num, obj, str } from '../read';
import type { AskOptions, ChatFrame, Invocation, LlmStatus, ServerEvent, ToolRisk } from './types';

/** The socket path of a conversation. */
export const CHAT_PATH = '/ws/vuruzavav/chat';

export function chatPath(sessionId: string): string {
  return `${CHAT_PATH}?session=${encodeURIComponent(sessionId)}`;
}

const RISKS: ReadonlySet<string> = new Set(['read', 'write', 'external']);

/** A call id: text, or a finite number written as text; null for anything else. */
function idOf(x: unknown): string | null {
  const s = str(x);
  if (s !== null) return s;
  const n = num(x);
  return n === null ? null : String(n);
}

function textOr(x: unknown, fallback: string): string {
  return str(x) ?? fallback;
}

export function readLlm(x: unknown): LlmStatus | null {
  const o = obj(x);
  if (!o) return null;
  return {
    configured: bool(o.configured) ?? false,
    missing_env: arr(o.missing_env).filter((v): v is string => typeof v === 'string'),
  };
}

function readInvocation(x: unknown): Invocation | null {
  const o = obj(x);
  if (!o) return null;
  const inv: Invocation = { tool: textOr(o.tool, ''), ok: o.ok === true, refused: o.refused === true };
  if (o.data !== undefined) inv.data = o.data;
  const error = str(o.error);
  if (error !== null) inv.error = error;
  const ms = num(o.duration_ms);
  if (ms !== null) inv.duration_ms = ms;
  return inv;
}

/**
 * The event a parsed frame carries, or null when its type is unknown or it lacks what the event
 * needs (a call id, a token).
 */
export function readEvent(frame: Record<string, unknown>): ServerEvent | null {
  const f = frame;
  switch (f.type) {
    case 'ready':
      return { type: 'ready', reset: f.reset === true, history: num(f.history), llm: readLlm(f.llm) };
    case 'routed':
      return { type: 'routed', domain: str(f.domain) };
    case 'token':
      return { type: 'token', text: textOr(f.text, '') };
    case 'tool_call': {
      const id = idOf(f.id);
      if (id === null) return null;
      const risk = str(f.risk);
      const known = risk !== null && RISKS.has(risk);
      return {
        type: 'tool_call',
        id,
        name: textOr(f.name, ''),
        risk: known ? (risk as ToolRisk) : 'read',
        unclassified: !known,
        args: obj(f.args) ?? {},
      };
    }
    case 'tool_result': {
      const id = idOf(f.id);
      if (id === null) return null;
      return {
        type: 'tool_result',
        id,
        ok: f.ok === true,
        refused: f.refused === true,
        data: f.data,
        error: str(f.error),
        duration_ms: num(f.duration_ms),
      };
    }
    case 'blocked': {
      const id = idOf(f.id);
      if (id === null) return null;
      return { type: 'blocked', id, reason: str(f.reason) };
    }
    case 'confirmation': {
      const id = idOf(f.id);
      const token = str(f.token);
      if (id === null || token === null || token === '') return null;
      return { type: 'confirmation', id, token };
    }
    case 'done': {
      const p = obj(f.pending);
      const tool = p ? str(p.tool) : null;
      const token = p ? str(p.token) : null;
      return {
        type: 'done',
        answer: textOr(f.answer, ''),
        invocations: arr(f.invocations)
          .map(readInvocation)
          .filter((v): v is Invocation => v !== null),
        pending: tool !== null && token !== null && token !== '' ? { tool, token } : null,
      };
    }
    case 'cancelled':
      return { type: 'cancelled' };
    case 'error':
      return { type: 'error', message: textOr(f.message, '') };
    default:
      return null;
  }
}

/** The "chat" frame: `confirm_token` only when confirming, `history` only when not empty, `research` only when set. */
export function chatFrame(text: string, options: AskOptions = {}): ChatFrame {
  const frame: ChatFrame = { type: 'chat', text };
  if (options.confirmToken) frame.confirm_token = options.confirmToken;
  if (options.history && options.history.length > 0) frame.history = options.history;
  if (options.research) frame.research = options.research;
  return frame;
}
