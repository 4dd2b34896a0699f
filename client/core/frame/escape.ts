/**
 * The Escape stack: views that want the Escape key (menus, dialogs, the palette) register a
 * handler; Escape goes to the most recent registration first and stops at the first handler that
 * answers true (it consumed the key).
 */
import { useEffect, useRef } from 'react';

export type EscapeHandler = () => boolean;

const stack: EscapeHandler[] = [];

/** Registers a handler on top of the stack; the answer removes the most recent registration of it. */
export function pushEscape(handler: EscapeHandler): () => void {
  stack.push(handler);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    const i = stack.lastIndexOf(handler);
    if (i >= 0) stack.splice(i, 1);
  };
}

/** Offers Escape to the handlers, most recent first; answers whether one consumed it. */
export function runEscape(): boolean {
  for (const h of stack.slice().reverse()) {
    try {
      if (h()) return true;
    } catch (err) {
      console.error('[escape] handler failed', err);
    }
  }
  return false;
}

/** How many handlers are registered (for tests and diagnostics). */
export function escapeDepth(): number {
  return stack.length;
}

/**
 * Keeps `handler` registered while `active` is true. The latest handler is always called, so it
 * may close over fresh state without re-registering (which would change its place in the stack).
 */
export function useEscape(active: boolean, handler: EscapeHandler): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    if (!active) return undefined;
    return pushEscape(() => ref.current());
  }, [active]);
}
