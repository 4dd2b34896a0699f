/**
 * The trading session shown by every page header's session chip. One shared copy: the first chip
 * to appear fetches `session`, then every 30 s and whenever the page becomes visible again; the
 * polling stops when no chip is shown. Chips compute the time left from the moment of the answer.
 */
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { api } from '../api';
import type { TradingSession } from '../records';
import { finite } from '../format';

export const SESSION_POLL_MS = 30_000;
export const SESSION_REDRAW_MS = 15_000;

export interface SessionSnapshot {
  /** The last answer, null before the first. */
  readonly data: TradingSession | null;
  /** When the last answer arrived (ms since the epoch). */
  readonly at: number;
}

export class SessionStore {
  private snap: SessionSnapshot = { data: null, at: 0 };
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private seq = 0;
  private readonly onVisible = () => {
    if (typeof document !== 'undefined' && document.visibilityState === 'visible') void this.refresh();
  };

  constructor(
    private readonly fetchSession: () => Promise<TradingSession> = () => api.session(),
    private readonly now: () => number = () => Date.now(),
  ) {}

  get(): SessionSnapshot {
    return this.snap;
  }

  /** Asks the engine once; a late answer to an older request is dropped. */
  async refresh(): Promise<void> {
    const mine = ++this.seq;
    let data: TradingSession;
    try {
      data = await this.fetchSession();
    } catch {
      return;
    }
    if (mine !== this.seq) return;
    this.snap = { data: data && typeof data === 'object' ? data : {}, at: this.now() };
    for (const l of Array.from(this.listeners)) l();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    if (this.listeners.size === 1) this.start();
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) this.stop();
    };
  }

  /** Seconds left until the next change, counted down from the answer; null when unknown. */
  remaining(at: number = this.now()): number | null {
    const left = finite(this.snap.data?.next_change_in_s);
    if (left === null) return null;
    return Math.max(0, left - (at - this.snap.at) / 1000);
  }

  private start(): void {
    if (this.timer !== null) return;
    // A chip that comes back (another page's header) reuses a fresh answer instead of asking again.
    if (this.snap.data === null || this.now() - this.snap.at >= SESSION_POLL_MS) void this.refresh();
    this.timer = setInterval(() => void this.refresh(), SESSION_POLL_MS);
    if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this.onVisible);
  }

  private stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', this.onVisible);
  }
}

export const sessionStore = new SessionStore();

/** The shared session answer, plus a redraw every 15 s so countdowns move. */
export function useSession(store: SessionStore = sessionStore): { snap: SessionSnapshot; remaining: number | null } {
  // A stable subscribe function: a new one on every redraw would stop and restart the polling.
  const subscribe = useCallback((cb: () => void) => store.subscribe(cb), [store]);
  const getSnapshot = useCallback(() => store.get(), [store]);
  const snap = useSyncExternalStore(subscribe, getSnapshot, getSnapshot);
  const [, setTick] = useState(0);
  useEffect(() => {
    const t = setInterval(() => setTick((n) => n + 1), SESSION_REDRAW_MS);
    return () => clearInterval(t);
  }, []);
  return { snap, remaining: store.remaining() };
}
