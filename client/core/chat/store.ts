/**
 * The application's one conversation store. It outlives every page: the AI page and the Today
 * page's morning card both talk through it, so a question asked on one shows up on the other.
 *
 * One socket per conversation, created on first need and replaced on every switch. Every report
 * of a socket that has been replaced is ignored, so a late "closed" of the old socket never marks
 * the new one down. The conversation is saved to local storage after every change that leaves no
 * turn active.
 *
 * A question never vanishes silently: when the socket closes after a question went out and before
 * the engine answered it in any way, the conversation gets a notice with an offer to send the
 * question again in one action (`resend`).
 */
import { useSyncExternalStore } from 'react';
import { socketUrl } from '../server';
import { noteStoreCreated } from './current';
import { chatStorage, freshSessionId, history, loadConversation, removeSaved, saveConversation, startSessionId, storeSessionId } from './persist';
import { emptyState, entry, reduce, type ReduceEnv } from './reducer';
import { ChatSocket, type ChatSocketOptions } from './socket';
import type {
  AskOptions,
  ChatEvent,
  ChatListener,
  ChatSnapshot,
  ChatStore,
  ClientFrame,
  ConnState,
  ConversationState,
  LlmStatus,
  Question,
  ResendOffer,
} from './types';
import { chatFrame, chatPath, readEvent } from './wire';

/** Logged when a confirmation is asked for a call that holds no token. */
export const NO_TOKEN_NOTE = '[chat] 这条确认单没有令牌，无法继续';

export interface ChatStoreDeps {
  /** local storage (default: the page's own, null where it cannot be used) */
  storage?: Storage | null;
  /** milliseconds since 1970 */
  now?: () => number;
  /** the socket address of a conversation (default: the engine's, with the token) */
  url?: (sessionId: string) => string;
  /** options of every socket (a WebSocket factory, the back-off's random source and timers) */
  socket?: ChatSocketOptions;
}

/** A question that went out and has not been answered yet. */
interface Awaiting {
  socket: ChatSocket;
  frame: ClientFrame;
  offer: ResendOffer;
  written: boolean;
}

export class ConversationStore implements ChatStore {
  private _sessionId: string;
  private _state: ConversationState;
  private _conn: ConnState = 'connecting';
  private _llm: LlmStatus | null = null;
  private socket: ChatSocket | null = null;
  private listeners = new Set<ChatListener>();
  private snap: ChatSnapshot;
  private counter = 0;
  private awaiting: Awaiting | null = null;
  private readonly storage: Storage | null;
  private readonly now: () => number;
  private readonly url: (sessionId: string) => string;
  private readonly socketOptions: ChatSocketOptions;

  constructor(deps: ChatStoreDeps = {}) {
    this.storage = deps.storage === undefined ? chatStorage() : deps.storage;
    this.now = deps.now ?? Date.now;
    this.url = deps.url ?? ((id) => socketUrl(chatPath(id)));
    this.socketOptions = deps.socket ?? {};
    this._sessionId = startSessionId(this.storage, this.now());
    this._state = loadConversation(this.storage, this._sessionId, this.now()) ?? emptyState();
    this.snap = this.makeSnapshot();
  }

  /* ---------------------------------------------------------------- reading */

  get sessionId(): string {
    return this._sessionId;
  }
  get state(): ConversationState {
    return this._state;
  }
  get conn(): ConnState {
    return this._conn;
  }
  get llm(): LlmStatus | null {
    return this._llm;
  }
  get turnActive(): boolean {
    return this._state.activeId !== null;
  }
  get asking(): boolean {
    return this.awaiting !== null;
  }

  snapshot = (): ChatSnapshot => this.snap;

  subscribe = (listener: ChatListener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  tokenFor(id: string): string | null {
    return entry(this._state.tokens, id) ?? null;
  }

  /* ---------------------------------------------------------------- changing */

  ensureConnected(): void {
    if (this.socket) return;
    this.openSocket();
  }

  dispatch(event: ChatEvent): void {
    this._state = reduce(this._state, event, this.env());
    if (this._state.activeId === null) saveConversation(this.storage, this._sessionId, this._state, this.now());
    this.notify();
  }

  ask(text: string, options: AskOptions = {}): void {
    const socket = this.socket;
    if (!socket) return;
    const frame = chatFrame(text, options);
    if (text !== '') {
      const last = this._state.messages[this._state.messages.length - 1];
      const offer: ResendOffer =
        last && last.role === 'user'
          ? { text: last.content, refs: last.refs, sent: text }
          : { text, refs: [], sent: text };
      if (frame.research) offer.research = frame.research;
      this.awaiting = { socket, frame, offer, written: false };
      this.notify();
    }
    socket.send(frame);
  }

  askQuestion(q: Question): boolean {
    if (q.text.trim() === '' || this.turnActive || this.asking) return false;
    this.ensureConnected();
    const h = history(this._state.messages);
    const sent = q.sent ?? q.text;
    this.dispatch({ type: 'user_said', text: q.text, refs: q.refs ?? [], sent, research: q.research });
    this.ask(sent, { history: h, research: q.research });
    return true;
  }

  confirm(id: string): boolean {
    const token = this.tokenFor(id);
    if (!token) {
      console.warn(NO_TOKEN_NOTE);
      return false;
    }
    const call = this._state.messages.flatMap((m) => m.tool_calls).find((c) => c.id === id);
    if (call?.confirming) return false;
    this.ensureConnected();
    this.dispatch({ type: 'confirm_sent', id });
    this.ask('', { confirmToken: token });
    return true;
  }

  reject(id: string): void {
    this.dispatch({ type: 'local_reject', id });
  }

  cancel(): void {
    this.socket?.send({ type: 'cancel' });
    if (this.awaiting) {
      this.awaiting = null;
      this.notify();
    }
  }

  resend(id: string): boolean {
    if (this.turnActive || this.asking) return false;
    const messages = this._state.messages;
    const index = messages.findIndex((m) => m.id === id);
    const offer = index >= 0 ? messages[index].resend : undefined;
    if (!offer) return false;
    // the notice right after its question goes, and the question is asked again in its place
    const inPlace = index === messages.length - 1 && index > 0 && messages[index - 1].role === 'user' && messages[index - 1].content === offer.text;
    this.dispatch({ type: 'resent', id, remove: inPlace });
    if (!inPlace) return this.askQuestion({ text: offer.text, refs: offer.refs, sent: offer.sent, research: offer.research });
    this.ensureConnected();
    const before = this._state.messages.slice(0, index - 1);
    this.ask(offer.sent, { history: history(before), research: offer.research });
    return true;
  }

  newChat(): boolean {
    if (this.turnActive) return false;
    this.replaceConversation(freshSessionId(this.now()), null);
    return true;
  }

  switchTo(id: string): boolean {
    if (!id || id === this._sessionId || this.turnActive) return false;
    this.replaceConversation(id, loadConversation(this.storage, id, this.now()));
    return true;
  }

  forget(id: string): void {
    removeSaved(id, this.storage);
    if (id !== this._sessionId) return;
    this.replaceConversation(freshSessionId(this.now()), null);
  }

  /** Closes the socket for good (tests; the application's store lives as long as the window). */
  dispose(): void {
    this.socket?.close();
    this.socket = null;
    this.listeners.clear();
  }

  /* ---------------------------------------------------------------- inside */

  private env(): ReduceEnv {
    const now = this.now();
    return {
      now,
      newId: (prefix) => `${prefix}_${now.toString(36)}_${(++this.counter).toString(36)}`,
    };
  }

  private makeSnapshot(): ChatSnapshot {
    return {
      sessionId: this._sessionId,
      state: this._state,
      conn: this._conn,
      llm: this._llm,
      turnActive: this._state.activeId !== null,
      asking: this.awaiting !== null,
    };
  }

  private notify(): void {
    this.snap = this.makeSnapshot();
    for (const l of [...this.listeners]) {
      try {
        l();
      } catch (err) {
        console.error('[chat] listener failed', err);
      }
    }
  }

  /** Drops the socket, makes id current with the given state, and connects. */
  private replaceConversation(id: string, state: ConversationState | null): void {
    this.socket?.close();
    this.socket = null;
    this.awaiting = null;
    this._sessionId = id;
    storeSessionId(this.storage, id);
    this._state = state ?? emptyState();
    this._conn = 'connecting';
    this.notify();
    this.openSocket();
  }

  private openSocket(): void {
    const id = this._sessionId;
    const socket: ChatSocket = new ChatSocket(
      () => this.url(id),
      {
        onFrame: (frame) => {
          if (this.socket !== socket) return;
          this.receive(socket, frame);
        },
        onState: (conn) => {
          if (this.socket !== socket) return;
          this.connState(socket, conn);
        },
        onWritten: (frame) => {
          if (this.awaiting && this.awaiting.socket === socket && this.awaiting.frame === frame) this.awaiting.written = true;
        },
      },
      this.socketOptions,
    );
    this.socket = socket;
    socket.connect();
  }

  private receive(socket: ChatSocket, frame: Record<string, unknown>): void {
    const event = readEvent(frame);
    if (!event) return;
    if (event.type === 'ready') this._llm = event.llm;
    // anything but "ready" answers the question that went out
    else if (this.awaiting?.socket === socket && this.awaiting.written) this.awaiting = null;
    this.dispatch(event);
  }

  private connState(socket: ChatSocket, conn: ConnState): void {
    const lost = conn === 'closed' && this.awaiting?.socket === socket && this.awaiting.written ? this.awaiting : null;
    this._conn = conn;
    if (lost) {
      this.awaiting = null;
      this.dispatch({ type: 'question_lost', offer: lost.offer });
    } else this.notify();
  }
}

/* ------------------------------------------------------------------ the application's store */

let theStore: ConversationStore | null = null;

/** The application's conversation store, created on first use. */
export function getChatStore(): ConversationStore {
  if (!theStore) {
    theStore = new ConversationStore();
    noteStoreCreated();
  }
  return theStore;
}

/** Replaces the application's store (tests); null makes the next `getChatStore` create a fresh one. */
export function setChatStoreForTests(store: ConversationStore | null): void {
  theStore = store;
}

/** The store's current snapshot; re-renders on every change. */
export function useChatStore(store: ChatStore = getChatStore()): ChatSnapshot {
  return useSyncExternalStore(store.subscribe, store.snapshot, store.snapshot);
}
