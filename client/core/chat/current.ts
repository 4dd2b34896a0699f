/**
 * What a page may know of the conversations without fetching the conversation store: the local
 * storage keys, the current conversation as saved, and whether the store has been created in this
 * window. Kept small, as the first start imports it (the Today page's morning card asks it whether
 * it has a run to show before it fetches the store).
 */

export const SESSION_KEY = 'yunxiu.chat.session';
export const LOG_PREFIX = 'yunxiu.chat.log.';

export function logKey(id: string): string {
  return LOG_PREFIX + id;
}

/** The web view's local storage, or null where it cannot be used. */
export function chatStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The current conversation's saved value as stored (JSON text, unread), or null when there is none or storage refuses. */
export function savedCurrentText(storage: Storage | null = chatStorage()): string | null {
  try {
    const id = storage?.getItem(SESSION_KEY);
    if (!storage || !id) return null;
    return storage.getItem(logKey(id));
  } catch {
    return null;
  }
}

let created = false;
const listeners = new Set<() => void>();

/** Called by the store module when it creates the application's store. */
export function noteStoreCreated(): void {
  if (created) return;
  created = true;
  for (const l of [...listeners]) l();
}

/** Whether the application's conversation store exists in this window. */
export function storeCreated(): boolean {
  return created;
}

/** Calls `listener` once the application's store is created; answers the unsubscribe. */
export function onStoreCreated(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
