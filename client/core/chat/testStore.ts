/** Helpers for tests that follow a store through its snapshots. */
import type { ChatSnapshot } from './types';

export interface Observed<S> {
  snapshot(): S;
  subscribe(listener: () => void): () => void;
}

/** Resolves with the first truthy value of `test` over the store's snapshots (now, then after each change). */
export function until<S, T>(store: Observed<S>, test: (s: S) => T | undefined | null | false): Promise<T> {
  return new Promise((resolve) => {
    const first = test(store.snapshot());
    if (first) return resolve(first);
    const off = store.subscribe(() => {
      const v = test(store.snapshot());
      if (v) {
        off();
        resolve(v);
      }
    });
  });
}

/** Holds once no question waits and no turn runs, with at least `n` finished answers. */
export const answered = (n: number) => (s: ChatSnapshot) =>
  !s.turnActive && !s.asking && s.state.messages.filter((m) => m.role === 'assistant' && !m.streaming).length >= n && s;
