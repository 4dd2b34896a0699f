/**
 * Whether the login overlay is on screen: one flag for the whole window. The overlay lies above
 * every other layer, so layers below it (the command palette) read this flag to keep their hands
 * off the keyboard focus while the overlay asks for an address, a password or a token.
 */

let shown = false;
const listeners = new Set<() => void>();

export function isLoginOverlayShown(): boolean {
  return shown;
}

/** Set by the login overlay when it opens and closes. */
export function setLoginOverlayShown(next: boolean): void {
  if (next === shown) return;
  shown = next;
  for (const l of Array.from(listeners)) l();
}

/** Calls the listener whenever the overlay opens or closes; answers the unsubscribe. */
export function subscribeLoginOverlay(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
