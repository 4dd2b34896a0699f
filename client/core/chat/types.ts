/**
 * Types of the assistant conversation: what the chat socket carries, the messages and tool calls
 * the conversation store keeps, and the store's public surface.
 *
 * Field names that travel on the wire or into local storage are lower snake case as the engine
 * sends them (`tool_calls`, `created_at`, `duration_ms`); the rest is lower camel case.
 */

/* ------------------------------------------------------------------ messages and tool calls */

export type ChatRole = 'user' | 'assistant' | 'system';

/** "read" calls only look; "write" calls change the engine's state; "external" calls act outside it. */
export type ToolRisk = 'read' | 'write' | 'external';

export type ToolStatus = 'pending' | 'running' | 'done' | 'rejected' | 'failed' | 'cancelled';

/** The question modes the engine knows; "cross" is the cross-domain scope. */
export type ResearchMode = 'deep' | 'report' | 'cross';

export type ContextRefType = 'news' | 'position' | 'market' | 'signal' | 'research';

/** A context chip attached to a question (display only, never sent to the engine). */
export interface ContextRef {
  type: ContextRefType;
  label: string;
  /** news */
  id?: string;
  /** position, market */
  symbol?: string;
  /** signal */
  dedup_key?: string;
  /** research */
  mode?: string;
}

export interface ToolCall {
  /** the engine's call id */
  id: string;
  /** tool name, e.g. "trading.engine_status" */
  name: string;
  /** any other or missing value from the engine is kept as "read"; see `unclassified` */
  risk: ToolRisk;
  /**
   * The engine did not classify the call (its risk was missing or unknown). The store keeps `risk`
   * "read" for the bookkeeping, but a view must not promise that such a call is read-only: it
   * shows it as a write.
   */
  unclassified?: boolean;
  /** the call's arguments; an empty object when absent */
  args: Record<string, unknown>;
  status: ToolStatus;
  /** a confirmation token was held when the call was (re)announced */
  approved: boolean;
  /** the tool's data, kept whole (a view may show it cut) */
  result?: unknown;
  /** the failure or refusal reason */
  error?: string;
  duration_ms?: number;
  /**
   * The confirmation token held for this call has been sent and the engine has not announced the
   * call again yet: the confirm and refuse buttons stay disabled. Never saved.
   */
  confirming?: boolean;
}

/** What to send again when a question got no answer (see `ChatStore.resend`). */
export interface ResendOffer {
  /** the question as shown to the user */
  text: string;
  refs: ContextRef[];
  /** the text that was sent (it may carry a mode prefix that the shown text does not) */
  sent: string;
  research?: ResearchMode;
}

export interface ChatMessage {
  /** "{prefix}_{ms in base 36}_{counter in base 36}"; prefix "u" user, "a" assistant, "e" notice */
  id: string;
  role: ChatRole;
  /** the question, the (streamed) answer, or the notice */
  content: string;
  /** context chips of a user question (never sent) */
  refs: ContextRef[];
  /** calls made while producing an assistant message */
  tool_calls: ToolCall[];
  /** Unix seconds with fraction, local clock */
  created_at: number;
  /** true while an assistant message receives tokens */
  streaming: boolean;
  /** the route the engine chose for the turn ("routed") */
  domain?: string;
  /** system messages: "error" for engine errors, "cancelled" for interruption notices */
  tone?: 'error' | 'cancelled';
  /** user questions: the text that was sent, when it differs from `content` (a mode prefix) */
  sent?: string;
  /** user questions: the research mode the question was sent with */
  research?: ResearchMode;
  /**
   * On a notice about a question that got no answer: what one action sends again. Removed once
   * it was sent again.
   */
  resend?: ResendOffer;
}

/** One entry of a "done" event's `invocations`. */
export interface Invocation {
  tool: string;
  ok: boolean;
  refused: boolean;
  data?: unknown;
  error?: string;
  duration_ms?: number;
}

/* ------------------------------------------------------------------ conversation state */

export interface ConversationState {
  /** in order of arrival */
  messages: ChatMessage[];
  /** the assistant message of the turn in progress; null between turns */
  activeId: string | null;
  /** tool-call id → id of the message it belongs to (calls of the current connection) */
  callOwner: Record<string, string>;
  /** tool-call id → confirmation token: the calls that may be confirmed */
  tokens: Record<string, string>;
}

export type ConnState = 'connecting' | 'open' | 'closed';

/** The `llm` object of the last "ready" event. */
export interface LlmStatus {
  configured: boolean;
  /** names of the missing environment variables */
  missing_env: string[];
}

/* ------------------------------------------------------------------ events and actions */

/** Events from the engine, as read (leniently) from the socket's frames. */
export type ServerEvent =
  | { type: 'ready'; reset: boolean; history: number | null; llm: LlmStatus | null }
  | { type: 'routed'; domain: string | null }
  | { type: 'token'; text: string }
  | { type: 'tool_call'; id: string; name: string; risk: ToolRisk; unclassified: boolean; args: Record<string, unknown> }
  | { type: 'tool_result'; id: string; ok: boolean; refused: boolean; data: unknown; error: string | null; duration_ms: number | null }
  | { type: 'blocked'; id: string; reason: string | null }
  | { type: 'confirmation'; id: string; token: string }
  | { type: 'done'; answer: string; invocations: Invocation[]; pending: { tool: string; token: string } | null }
  | { type: 'cancelled' }
  | { type: 'error'; message: string };

/** Local actions: pages and the store dispatch these; nothing is sent. */
export type LocalAction =
  | { type: 'user_said'; text: string; refs?: ContextRef[]; sent?: string; research?: ResearchMode }
  | { type: 'local_reject'; id: string }
  | { type: 'clear' }
  /** the held token of call `id` was sent: its buttons stay disabled until it is announced again */
  | { type: 'confirm_sent'; id: string }
  /** the socket closed after a question went out and before any answer: tell the user, offer to resend */
  | { type: 'question_lost'; offer: ResendOffer }
  /** the offer on notice `id` was taken: the notice loses its offer, or goes altogether when `remove` */
  | { type: 'resent'; id: string; remove?: boolean };

export type ChatEvent = ServerEvent | LocalAction;

/* ------------------------------------------------------------------ frames to the engine */

/** A "chat" frame. `history` only when not empty, `research` only when set, `confirm_token` only when confirming. */
export interface ChatFrame {
  type: 'chat';
  text: string;
  confirm_token?: string;
  history?: HistoryEntry[];
  research?: ResearchMode;
}

export interface CancelFrame {
  type: 'cancel';
}

export type ClientFrame = ChatFrame | CancelFrame;

export interface HistoryEntry {
  role: 'user' | 'assistant';
  content: string;
}

export interface AskOptions {
  confirmToken?: string;
  history?: HistoryEntry[];
  research?: ResearchMode;
}

/** A question as a page asks it (see `ChatStore.askQuestion`). */
export interface Question {
  /** what the conversation shows */
  text: string;
  refs?: ContextRef[];
  /** what is sent, when it differs from `text` (a mode prefix); defaults to `text` */
  sent?: string;
  research?: ResearchMode;
}

/* ------------------------------------------------------------------ saved conversations */

/** The value under "yunxiu.chat.log.{sessionId}". */
export interface SavedConversation {
  v: 1;
  /** the last 40 messages */
  messages: ChatMessage[];
  tokens: Record<string, string>;
  /** Unix seconds, floored */
  updated_at: number;
}

/** What the conversation list shows of a saved conversation. */
export interface SavedSummary {
  title: string;
  /** messages that are not system messages */
  msg_count: number;
  /** Unix seconds; 0 when absent */
  updated_at: number;
}

/* ------------------------------------------------------------------ the store */

/** One immutable view of the store; a new object after every change. */
export interface ChatSnapshot {
  sessionId: string;
  state: ConversationState;
  conn: ConnState;
  /** null while unknown */
  llm: LlmStatus | null;
  /** a turn is in progress (`state.activeId` is set) */
  turnActive: boolean;
  /**
   * A question went out (or waits in the queue) and the engine has not answered it in any way yet.
   * No turn is active in this gap, but a page should treat it as one: no second question (the
   * store refuses it), and "停止" instead of "发送".
   */
  asking: boolean;
}

export type ChatListener = () => void;

/**
 * The application's one conversation store: `getChatStore()` from "./store" (created on first use);
 * React views read it with `useChatStore()` from the same module, which answers the `ChatSnapshot`.
 */
export interface ChatStore {
  readonly sessionId: string;
  readonly state: ConversationState;
  readonly conn: ConnState;
  readonly llm: LlmStatus | null;
  readonly turnActive: boolean;
  /** see `ChatSnapshot.asking` */
  readonly asking: boolean;
  /** the current snapshot (the same object until something changes) */
  snapshot(): ChatSnapshot;
  /** adds a listener, called after every change; answers the function that removes it */
  subscribe(listener: ChatListener): () => void;
  /** opens the socket of the current conversation unless it exists */
  ensureConnected(): void;
  /** state = reducer(state, event); saves when no turn is active afterwards; notifies */
  dispatch(event: ChatEvent): void;
  /** sends a "chat" frame (queued while the socket is not open); nothing without a socket */
  ask(text: string, options?: AskOptions): void;
  /**
   * The whole question: history of the messages so far, `user_said`, then `ask`. Refused (false)
   * when the text is blank, a turn is active, or the last question has not been answered yet.
   */
  askQuestion(question: Question): boolean;
  /**
   * Sends the token held for call `id` once. False (nothing sent) when no token is held (logged),
   * when it was already sent and the call has not been announced again, or without a socket.
   */
  confirm(id: string): boolean;
  /** refuses call `id` locally (`local_reject`); nothing is sent */
  reject(id: string): void;
  /** the confirmation token held for call `id` */
  tokenFor(id: string): string | null;
  /** sends "cancel"; a question not answered yet is given up (no notice when its socket closes) */
  cancel(): void;
  /** asks again the question of notice `id` (its resend offer); false when it has none or a turn is active */
  resend(id: string): boolean;
  /** a fresh conversation, when no turn is active; answers whether it happened */
  newChat(): boolean;
  /** false when id is empty, the current one, or a turn is active; else switches and connects */
  switchTo(id: string): boolean;
  /** removes the saved copy of id; for the current conversation also starts a fresh one */
  forget(id: string): void;
}
