/**
 * The requests whose last attempt failed, oldest first, keyed by the request path exactly as
 * requested (query included, base excluded). Held in memory for the life of the page; the frame
 * shows the lost-server banner while any entry exists.
 */
import { useSyncExternalStore } from 'react';

export interface FailureEntry {
  /** The request path exactly as requested, query string included, without the base. */
  readonly path: string;
  /** The error text, e.g. "502 Bad Gateway" for an HTTP error status. */
  readonly message: string;
  /** Milliseconds since the epoch when this path first failed in the current run of failures. */
  readonly since: number;
  /** The HTTP status when the failure was an error status; null for network and parse failures. */
  readonly status: number | null;
}

export type FailureListener = (entries: readonly FailureEntry[]) => void;

export class FailureRegistry {
  private entries: readonly FailureEntry[] = [];
  private readonly listeners = new Set<FailureListener>();

  constructor(private readonly now: () => number = () => Date.now()) {}

  /** The current entries, oldest failure first. The array is replaced on each change, never mutated. */
  list(): readonly FailureEntry[] {
    return this.entries;
  }

  get(path: string): FailureEntry | undefined {
    return this.entries.find((e) => e.path === path);
  }

  /**
   * Records a failure of the path. The same message again changes nothing; another message
   * replaces the message only (the first `since` stays); a new path is appended.
   */
  record(path: string, message: string, status: number | null = null): void {
    const i = this.entries.findIndex((e) => e.path === path);
    if (i >= 0) {
      const old = this.entries[i];
      if (old.message === message && old.status === status) return;
      const next = this.entries.slice();
      next[i] = Object.freeze({ path, message, since: old.since, status });
      this.entries = Object.freeze(next);
    } else {
      const entry: FailureEntry = Object.freeze({ path, message, since: this.now(), status });
      this.entries = Object.freeze([...this.entries, entry]);
    }
    this.emit();
  }

  /** Removes the path's entry, notifying only when there was one. */
  clear(path: string): void {
    if (!this.entries.some((e) => e.path === path)) return;
    this.entries = Object.freeze(this.entries.filter((e) => e.path !== path));
    this.emit();
  }

  /** Calls the listener on every change; answers the unsubscribe. */
  subscribe(listener: FailureListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private emit(): void {
    const snapshot = this.entries;
    for (const l of Array.from(this.listeners)) {
      try {
        l(snapshot);
      } catch (err) {
        console.error('[failures] listener failed', err);
      }
    }
  }
}

/** The one registry of the page: the failures that mean the server is lost (the banner shows them). */
export const failures = new FailureRegistry();

/**
 * The failures that do not mean the server is lost, kept apart so the banner never shows them:
 * writes the engine refused with a 4xx status other than 401 (a wrong password, a duplicate user,
 * a refused capital: the engine answered), and requests the interface would not send as asked (a
 * path segment "." or ".."). A path is in at most one of the two registries: the last answer
 * decides which.
 */
export const refusals = new FailureRegistry();

/**
 * The HTTP status of the recorded failure of a path ("{status} {status text}"), or null when the
 * path has no entry or failed without an HTTP answer (network failure, unparseable body). Looks in
 * the given registries, by default the refusals and then the failures.
 */
export function failureStatus(path: string, ...registries: FailureRegistry[]): number | null {
  const where = registries.length > 0 ? registries : [refusals, failures];
  for (const registry of where) {
    const entry = registry.get(path);
    if (entry) return entry.status;
  }
  return null;
}

/** The current failure entries, redrawn on every change. */
export function useFailures(registry: FailureRegistry = failures): readonly FailureEntry[] {
  return useSyncExternalStore(
    (onChange) => registry.subscribe(() => onChange()),
    () => registry.list(),
    () => registry.list(),
  );
}
