/**
 * The conversation as a view shows it: at most one render per animation frame while an answer
 * streams. The engine may send several tokens within one frame; rendering each would lay the page
 * out several times for one picture on the screen. So a change that only lengthens the streaming
 * message's text waits for the next frame, and all the tokens that arrived meanwhile are shown at
 * once. Every other change (a question, a tool call, the end of the turn, the connection, a switch
 * of conversation) is shown at once, and takes along any text still waiting.
 */
import { useMemo, useSyncExternalStore } from 'react';
import { appendedSince } from '../appended';
import type { ChatListener, ChatSnapshot, ChatStore } from './types';

/** When the next frame is drawn. */
export interface FrameClock {
  /** calls `run` once before the next frame; answers a function that cancels it */
  next(run: () => void): () => void;
}

/**
 * The browser's frames. A hidden window draws no frames, so a timer stands in after 100 ms:
 * the conversation is up to date when the window shows again.
 */
export const browserFrames: FrameClock = {
  next(run) {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      if (frame !== null) cancelAnimationFrame(frame);
      clearTimeout(timer);
      run();
    };
    const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(once) : null;
    const timer = setTimeout(once, frame === null ? 16 : 100);
    return () => {
      done = true;
      if (frame !== null) cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  },
};

function sameExcept<T extends object>(a: T, b: T, key: keyof T): boolean {
  for (const k of Object.keys(a) as Array<keyof T>) if (k !== key && a[k] !== b[k]) return false;
  return Object.keys(a).length === Object.keys(b).length;
}

/**
 * True when `next` differs from `shown` only by more text at the end of the streaming message (a
 * "token"): same conversation, connection and turn, the same messages but that one, and that one
 * the same but for its longer content.
 */
export function onlyStreamedText(shown: ChatSnapshot, next: ChatSnapshot): boolean {
  const a = shown.state;
  const b = next.state;
  if (a.activeId === null || a.activeId !== b.activeId) return false;
  if (!sameExcept(shown, next, 'state') || !sameExcept(a, b, 'messages')) return false;
  if (a.messages.length !== b.messages.length) return false;
  for (let i = 0; i < a.messages.length; i++) {
    const m = a.messages[i];
    const n = b.messages[i];
    if (m === n) continue;
    if (m.id !== a.activeId || n.id !== m.id || !sameExcept(m, n, 'content')) return false;
    if (typeof m.content !== 'string' || typeof n.content !== 'string') return false;
    // The reducer records what a token appended; comparing the texts would make the web view's
    // engine copy the whole answer on every token.
    const added = appendedSince(m, n);
    if (added !== null ? n.content.length !== m.content.length + added.length : !n.content.startsWith(m.content)) return false;
  }
  return true;
}

/** The store's snapshots as a view takes them: streamed text at most once a frame, the rest at once. */
export interface FramedSnapshots {
  subscribe(listener: ChatListener): () => void;
  /** the snapshot to show (the same object until the view is told of a change) */
  snapshot(): ChatSnapshot;
}

export function framedSnapshots(store: ChatStore, clock: FrameClock = browserFrames): FramedSnapshots {
  let shown = store.snapshot();
  let cancel: (() => void) | null = null;
  const listeners = new Set<ChatListener>();
  const show = () => {
    cancel = null;
    shown = store.snapshot();
    for (const l of [...listeners]) l();
  };
  const changed = () => {
    const next = store.snapshot();
    if (next === shown) return;
    if (onlyStreamedText(shown, next)) {
      cancel ??= clock.next(show);
      return;
    }
    cancel?.();
    show();
  };
  let off: (() => void) | null = null;
  return {
    subscribe(listener) {
      listeners.add(listener);
      if (!off) {
        off = store.subscribe(changed);
        shown = store.snapshot(); // what changed while nobody watched
      }
      return () => {
        listeners.delete(listener);
        if (listeners.size > 0 || !off) return;
        off();
        off = null;
        cancel?.();
        cancel = null;
      };
    },
    snapshot: () => shown,
  };
}

/** The store's snapshot for a view that shows the streaming answer: see `framedSnapshots`. */
export function useChatStoreByFrame(store: ChatStore, clock?: FrameClock): ChatSnapshot {
  const view = useMemo(() => framedSnapshots(store, clock), [store, clock]);
  return useSyncExternalStore(view.subscribe, view.snapshot, view.snapshot);
}
