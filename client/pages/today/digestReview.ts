/**
 * The morning card's link to the application's conversation store. Fetched by the card after its
 * first paint (a chunk of its own), so the store stays out of the first start.
 */
import { getChatStore } from '../../core/chat/store';
import type { ChatStore } from '../../core/chat/types';

export interface ReviewLink {
  store: ChatStore;
  /** prompts given up before anything answered them (see `RunSource.givenUp`) */
  givenUp: ReadonlySet<string>;
}

const watched = new WeakMap<ChatStore, Set<string>>();

/**
 * Watches a store for questions given up before anything answered them: the last message is a user
 * question that was waiting for its first answer, and it stopped waiting (it was cancelled) with
 * nothing after it and no turn in progress. Such a prompt no longer counts as running.
 */
function watch(store: ChatStore): Set<string> {
  const known = watched.get(store);
  if (known) return known;
  const givenUp = new Set<string>();
  watched.set(store, givenUp);
  let waiting: string | null = null;
  store.subscribe(() => {
    const snap = store.snapshot();
    const messages = snap.state.messages;
    const last = messages.length > 0 ? messages[messages.length - 1] : null;
    if (snap.asking) {
      if (last?.role === 'user') waiting = last.id;
      return;
    }
    if (waiting !== null && last?.id === waiting && !snap.turnActive) givenUp.add(waiting);
    waiting = null;
  });
  return givenUp;
}

/** The link to a store (the application's one unless given). */
export function reviewLink(store: ChatStore = getChatStore()): ReviewLink {
  return { store, givenUp: watch(store) };
}
