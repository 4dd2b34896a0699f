/**
 * The conversation list: one for the whole application, made when the AI page first opens and kept
 * from then on. It merges the engine's list (`chatSessions`) with the conversations saved on this
 * computer, registers the current conversation with the engine after each turn, and deletes
 * conversations.
 *
 * The engine keeps only the list; the texts stay on the computer that held them. Registration
 * starts once the list has been read (that is, after the AI page was first opened in this run) and
 * goes on after the page is left, so questions asked from other pages are registered too.
 */
import { useSyncExternalStore } from 'react';
import { api } from '../../core/api';
import { bytesUsed, savedIds, summary, title as titleOf } from '../../core/chat/persist';
import { getChatStore } from '../../core/chat/store';
import type { ChatStore } from '../../core/chat/types';
import { compareRows, mergeRows, totalOf, type LocalSummary, type SessionRow } from './model';

export const DELETE_FAILED = '删除没成功（服务端没响应），这条还在';

export interface SessionListSnapshot {
  /** newest first */
  rows: readonly SessionRow[];
  /** a refresh is running */
  loading: boolean;
  /** the last refresh got no answer from the engine */
  offline: boolean;
  /** the engine's `count`, else the number of rows */
  total: number;
  /** bytes the saved conversations take on this computer */
  bytes: number;
  /** a refresh has completed at least once */
  synced: boolean;
  /** ids whose deletion is running */
  deleting: ReadonlySet<string>;
  /**
   * A conversation that only this computer holds, whose deletion the engine refused: the list offers
   * to delete the copy on this computer (a second confirmation).
   */
  refused: string | null;
  /** the message at the bottom of the list */
  notice: string | null;
}

/** What the list needs of the engine. */
export interface SessionApi {
  chatSessions(): Promise<unknown>;
  saveChatSession(session: { id: string; title: string; msg_count: number; device: string }): Promise<unknown>;
  deleteChatSession(id: string): Promise<boolean>;
}

/** What the list needs of this computer's saved conversations. */
export interface SessionStorage {
  savedIds(): string[];
  summary(id: string): LocalSummary | null;
  bytesUsed(): number;
}

export interface SessionListDeps {
  api?: SessionApi;
  storage?: SessionStorage;
  chat?: ChatStore;
}

const engineApi: SessionApi = {
  chatSessions: () => api.chatSessions(),
  saveChatSession: (session) => api.saveChatSession({ ...session }),
  deleteChatSession: (id) => api.deleteChatSession(id),
};

const defaultStorage: SessionStorage = {
  savedIds: () => savedIds(),
  summary: (id) => summary(id),
  bytesUsed: () => bytesUsed(),
};

export class SessionListStore {
  private snap: SessionListSnapshot = {
    rows: [],
    loading: false,
    offline: false,
    total: 0,
    bytes: 0,
    synced: false,
    deleting: new Set(),
    refused: null,
    notice: null,
  };
  private listeners = new Set<() => void>();
  /** registrations being sent, keyed "{id}|{msg_count}|{title}" */
  private readonly inflight = new Set<string>();
  /** the registration being sent for each id, which a deletion of that id waits for */
  private readonly sending = new Map<string, Promise<void>>();
  /** registrations already sent (answered or failed): not sent again until the conversation changes */
  private readonly sent = new Set<string>();
  private seq = 0;
  private readonly api: SessionApi;
  private readonly storage: SessionStorage;
  private readonly chat: ChatStore;
  private readonly unwatch: () => void;

  constructor(deps: SessionListDeps = {}) {
    this.api = deps.api ?? engineApi;
    this.storage = deps.storage ?? defaultStorage;
    this.chat = deps.chat ?? getChatStore();
    this.unwatch = this.chat.subscribe(() => this.watchSoon());
  }

  snapshot = (): SessionListSnapshot => this.snap;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Stops watching the conversation store (tests; the application's list lives as long as the window). */
  dispose(): void {
    this.unwatch();
    this.listeners.clear();
  }

  private set(patch: Partial<SessionListSnapshot>): void {
    this.snap = { ...this.snap, ...patch };
    for (const l of [...this.listeners]) l();
  }

  /** The page opened: a fresh read of the list, and the last page's message goes. */
  open(): Promise<void> {
    if (this.snap.notice !== null || this.snap.refused !== null) this.set({ notice: null, refused: null });
    return this.refresh();
  }

  /** Reads the engine's list and merges it with the conversations saved here. */
  async refresh(): Promise<void> {
    const seq = ++this.seq;
    this.set({ loading: true });
    let answer: unknown = null;
    try {
      answer = await this.api.chatSessions();
    } catch {
      answer = null;
    }
    if (seq !== this.seq) return;
    const offline = answer === null || answer === undefined;
    const rows = mergeRows(offline ? null : answer, this.storage.savedIds(), (id) => this.storage.summary(id)).filter(
      (r) => !this.snap.deleting.has(r.id),
    );
    this.set({
      rows,
      offline,
      total: offline ? rows.length : totalOf(answer, rows),
      bytes: this.storage.bytesUsed(),
      loading: false,
      synced: true,
    });
    this.watch();
  }

  private watchQueued = false;

  /**
   * Looks at the conversation once the change in hand is complete: asking a question records the
   * question first and marks it as on its way right after, in the same task.
   */
  private watchSoon(): void {
    if (this.watchQueued) return;
    this.watchQueued = true;
    queueMicrotask(() => {
      this.watchQueued = false;
      this.watch();
    });
  }

  /**
   * After every change that leaves no turn active (nor a question on its way): registers the
   * current conversation when it has a saved copy.
   */
  private watch(): void {
    const s = this.chat.snapshot();
    if (s.turnActive || s.asking || this.snap.deleting.has(s.sessionId)) return;
    const saved = this.storage.summary(s.sessionId);
    if (!saved) return;
    void this.register(s.sessionId, saved.title || titleOf(s.state.messages), saved.msg_count);
  }

  /** Tells the engine's list about a conversation; refreshes the list when the engine answers. */
  async register(id: string, title: string, msgCount: number): Promise<void> {
    if (!this.snap.synced || id === '' || title === '' || msgCount === 0) return;
    const row = this.snap.rows.find((r) => r.id === id);
    if (row && row.onServer && row.msg_count === msgCount && row.title === title) return;
    const key = `${id}|${msgCount}|${title}`;
    if (this.inflight.has(key) || this.sent.has(key)) return;
    this.inflight.add(key);
    const before = this.sending.get(id);
    const send = (async () => {
      await before;
      let answer: unknown = null;
      try {
        answer = await this.api.saveChatSession({ id, title, msg_count: msgCount, device: 'pc' });
      } catch {
        answer = null;
      }
      this.inflight.delete(key);
      this.sent.add(key);
      return answer !== null && answer !== undefined;
    })();
    const settled = send.then(() => undefined);
    this.sending.set(id, settled);
    const ok = await send;
    if (this.sending.get(id) === settled) this.sending.delete(id);
    if (ok) await this.refresh();
  }

  /**
   * Deletes a conversation: its row goes at once; when the engine confirms, its saved text goes too
   * (a fresh conversation starts if it was the current one). When the engine refuses, the row comes
   * back with a message, and a conversation that only this computer holds is offered for deletion
   * here alone.
   */
  async remove(id: string): Promise<boolean> {
    const row = this.snap.rows.find((r) => r.id === id);
    if (!row || this.snap.deleting.has(id)) return false;
    const deleting = new Set(this.snap.deleting).add(id);
    this.set({ rows: this.snap.rows.filter((r) => r.id !== id), deleting, notice: null, refused: this.snap.refused === id ? null : this.snap.refused });
    let ok = false;
    try {
      // a registration on its way would bring the engine's row back after the deletion
      await this.sending.get(id);
      ok = await this.api.deleteChatSession(id);
    } catch {
      ok = false;
    }
    const left = new Set(this.snap.deleting);
    left.delete(id);
    if (ok) {
      this.chat.forget(id);
      this.set({ deleting: left, bytes: this.storage.bytesUsed() });
      return true;
    }
    const rows = this.snap.rows.some((r) => r.id === id) ? this.snap.rows : [...this.snap.rows, row].sort(compareRows);
    this.set({ rows, deleting: left, notice: DELETE_FAILED, refused: row.local && !row.onServer ? id : this.snap.refused });
    return false;
  }

  /** The second confirmation after a refused deletion: deletes the copy on this computer alone. */
  removeLocal(id: string): void {
    if (this.snap.refused !== id) return;
    this.chat.forget(id);
    this.set({ rows: this.snap.rows.filter((r) => r.id !== id), refused: null, notice: null, bytes: this.storage.bytesUsed() });
  }

  /** Drops the offer of a local deletion. */
  keepLocal(): void {
    if (this.snap.refused !== null) this.set({ refused: null });
  }

  /** Shows a message at the bottom of the list (null clears it). */
  say(notice: string | null): void {
    if (this.snap.notice !== notice) this.set({ notice });
  }
}

/* ------------------------------------------------------------------ the application's list */

let theList: SessionListStore | null = null;

/** The application's conversation list, made on first use. */
export function getSessionList(): SessionListStore {
  theList ??= new SessionListStore();
  return theList;
}

/** Replaces the application's list (tests); null makes the next `getSessionList` make a fresh one. */
export function setSessionListForTests(list: SessionListStore | null): void {
  theList?.dispose();
  theList = list;
}

export function useSessionList(list: SessionListStore = getSessionList()): SessionListSnapshot {
  return useSyncExternalStore(list.subscribe, list.snapshot, list.snapshot);
}
