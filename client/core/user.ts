/**
 * The logged-in user as the engine server reports it (`me`), loaded once on the first watch and
 * kept for the life of the page; reloaded only when a view asks.
 */
import { useSyncExternalStore } from 'react';
import { api } from './api';
import type { PermName, User } from './records';

function isAdminFlag(user: User): boolean {
  const flag: unknown = user.is_admin;
  return flag === true || (typeof flag === 'number' && flag !== 0 && !Number.isNaN(flag));
}

export type UserListener = (user: User) => void;

export class CurrentUser {
  private user: User | null = null;
  private inflight: Promise<User> | null = null;
  private readonly listeners = new Set<UserListener>();

  constructor(private readonly fetchMe: () => Promise<User>) {}

  /** The known user, or null while none is known. */
  get(): User | null {
    return this.user;
  }

  /**
   * One `me` request; while one is in flight, further loads share it. The answer (the server's or
   * the fallback) becomes the current user and every watcher is called with it.
   */
  load(): Promise<User> {
    if (this.inflight) return this.inflight;
    const p = (async () => {
      let user: User;
      try {
        user = await this.fetchMe();
      } finally {
        this.inflight = null;
      }
      this.set(user);
      return user;
    })();
    this.inflight = p;
    return p;
  }

  /** Asks the engine again, e.g. after the user changed their own capital. */
  reload(): Promise<User> {
    return this.load();
  }

  /**
   * Calls the listener with every newly loaded user; answers the unsubscribe. The first watcher
   * starts a load when no user is known yet.
   */
  watch(listener: UserListener): () => void {
    this.listeners.add(listener);
    if (this.user === null && !this.inflight) void this.load();
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** False while no user is known; else true for an administrator or a non-zero perms[name]. */
  hasPerm(name: PermName | string): boolean {
    const user = this.user;
    if (!user || typeof user !== 'object') return false;
    if (isAdminFlag(user)) return true;
    const perms = user.perms;
    if (!perms || typeof perms !== 'object') return false;
    if (!Object.prototype.hasOwnProperty.call(perms, name)) return false;
    const value: unknown = (perms as Record<string, unknown>)[name];
    if (typeof value === 'number') return value !== 0 && !Number.isNaN(value);
    return value === true;
  }

  /** is_admin of the known user; false while none is known. */
  isAdmin(): boolean {
    const user = this.user;
    return !!user && typeof user === 'object' && isAdminFlag(user);
  }

  /** Replaces the known user (also used by tests and after a login in the same page). */
  set(user: User): void {
    // A server answering something other than an object is treated as the unknown local user.
    this.user = user && typeof user === 'object' && !Array.isArray(user) ? user : {};
    for (const l of Array.from(this.listeners)) {
      try {
        l(this.user);
      } catch (err) {
        console.error('[user] watcher failed', err);
      }
    }
  }
}

/** The page's one current-user store. */
export const currentUser = new CurrentUser(() => api.me());

/** The current user (null until known); starts the first load. */
export function useCurrentUser(store: CurrentUser = currentUser): User | null {
  return useSyncExternalStore(
    (onChange) => store.watch(() => onChange()),
    () => store.get(),
    () => store.get(),
  );
}
