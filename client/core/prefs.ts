/**
 * The trader's preferences as the engine stores them for every device of the user (the phone reads
 * the same copy): which alerts count as unread, the badge, quiet hours and the trading amounts.
 *
 * One store for the application. The first subscriber starts a read and installs, once for the
 * application's life, a listener that reads again whenever the window becomes visible. A read
 * started while one runs is not sent: it shares the running one. A failed read changes nothing.
 */
import { useSyncExternalStore } from 'react';
import { api } from './api';

export type AlertScope = 'all' | 'watched';
export type AlertLevel = 'high' | 'normal' | 'low';
export type QuietAllow = 'none' | 'high' | 'all';
export type BadgeMode = 'unread' | 'dot' | 'off';

export interface QuietHours {
  enabled: boolean;
  /** "HH:MM". */
  start: string;
  end: string;
}

export interface Preferences {
  alert_scope: AlertScope;
  /** Never empty, no repeats, in the order chosen. */
  alert_levels: AlertLevel[];
  quiet_hours: QuietHours;
  quiet_allow: QuietAllow;
  badge_mode: BadgeMode;
  /** Whole yuan; null follows the engine's configuration. */
  order_amount: number | null;
  /** A fraction of equity; null follows the engine's configuration. */
  max_total_premium_pct: number | null;
}

export const ALERT_LEVELS: readonly AlertLevel[] = ['high', 'normal', 'low'];

export function defaultPreferences(): Preferences {
  return {
    alert_scope: 'all',
    alert_levels: ['high', 'normal', 'low'],
    quiet_hours: { enabled: false, start: '23:00', end: '07:30' },
    quiet_allow: 'high',
    badge_mode: 'unread',
    order_amount: null,
    max_total_premium_pct: null,
  };
}

const HHMM = /^([01]\d|2[0-3]):[0-5]\d$/;

function oneOf<T extends string>(v: unknown, allowed: readonly T[], fallback: T): T {
  return typeof v === 'string' && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

function record(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/**
 * The preferences of an engine answer, every field checked on its own: a field that is missing or
 * of the wrong kind takes its default. The result always has the same fields in the same order, so
 * two readings compare equal as JSON text exactly when their values are equal.
 */
export function readPreferences(raw: unknown): Preferences {
  const d = defaultPreferences();
  const r = record(raw);
  if (!r) return d;
  const levels: AlertLevel[] = [];
  if (Array.isArray(r.alert_levels)) {
    for (const l of r.alert_levels) {
      if ((ALERT_LEVELS as readonly unknown[]).includes(l) && !levels.includes(l as AlertLevel)) levels.push(l as AlertLevel);
    }
  }
  const q = record(r.quiet_hours);
  const amount = r.order_amount;
  const pct = r.max_total_premium_pct;
  return {
    alert_scope: oneOf(r.alert_scope, ['all', 'watched'], d.alert_scope),
    alert_levels: levels.length > 0 ? levels : d.alert_levels,
    quiet_hours: {
      enabled: typeof q?.enabled === 'boolean' ? q.enabled : d.quiet_hours.enabled,
      start: typeof q?.start === 'string' && HHMM.test(q.start) ? q.start : d.quiet_hours.start,
      end: typeof q?.end === 'string' && HHMM.test(q.end) ? q.end : d.quiet_hours.end,
    },
    quiet_allow: oneOf(r.quiet_allow, ['none', 'high', 'all'], d.quiet_allow),
    badge_mode: oneOf(r.badge_mode, ['unread', 'dot', 'off'], d.badge_mode),
    order_amount: typeof amount === 'number' && Number.isSafeInteger(amount) && amount > 0 ? amount : null,
    max_total_premium_pct: typeof pct === 'number' && Number.isFinite(pct) && pct > 0 && pct <= 1 ? pct : null,
  };
}

/** Whether two preference sets hold the same values (compared as JSON text). */
export function samePreferences(a: Preferences, b: Preferences): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export interface PreferenceState {
  /** The defaults until the engine answered. */
  readonly prefs: Preferences;
  /** Whether the engine holds a saved copy (false: its defaults). */
  readonly stored: boolean;
  /** Whether the engine answered at least once. */
  readonly known: boolean;
  readonly saving: boolean;
  /** The last read got no answer. */
  readonly failed: boolean;
  /** A read is running. */
  readonly loading: boolean;
}

export interface PreferenceApi {
  prefs(): Promise<unknown>;
  savePrefs(prefs: Preferences): Promise<unknown>;
}

export interface PreferenceStoreOptions {
  api?: PreferenceApi;
  /** The document whose visibility makes the store read again; none in tests that do not want it. */
  doc?: Document | null;
}

const engineApi: PreferenceApi = {
  prefs: () => api.prefs(),
  savePrefs: (prefs) => api.savePrefs({ ...prefs }),
};

export class PreferenceStore {
  private state: PreferenceState = {
    prefs: defaultPreferences(),
    stored: false,
    known: false,
    saving: false,
    failed: false,
    loading: false,
  };
  private readonly listeners = new Set<() => void>();
  private inflight: Promise<boolean> | null = null;
  private visibilityInstalled = false;
  private readonly api: PreferenceApi;
  private readonly doc: Document | null;

  constructor(options: PreferenceStoreOptions = {}) {
    this.api = options.api ?? engineApi;
    this.doc = options.doc === undefined ? (typeof document === 'undefined' ? null : document) : options.doc;
  }

  get = (): PreferenceState => this.state;

  /** Calls the listener on every change; the first subscriber starts a read and the visibility listener. */
  subscribe = (listener: () => void): (() => void) => {
    const first = this.listeners.size === 0 && !this.visibilityInstalled;
    this.listeners.add(listener);
    if (first) {
      this.installVisibility();
      void this.load();
    }
    return () => {
      this.listeners.delete(listener);
    };
  };

  private installVisibility(): void {
    if (this.visibilityInstalled) return;
    this.visibilityInstalled = true;
    const doc = this.doc;
    if (!doc) return;
    doc.addEventListener('visibilitychange', () => {
      if (doc.visibilityState === 'visible') void this.load();
    });
  }

  private set(patch: Partial<PreferenceState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of Array.from(this.listeners)) {
      try {
        l();
      } catch (err) {
        console.error('[prefs] listener failed', err);
      }
    }
  }

  /** Reads the engine's preferences; answers whether it answered. Shares a read that runs. */
  load(): Promise<boolean> {
    if (this.inflight) return this.inflight;
    const run = (async () => {
      this.set({ loading: true });
      let answer: unknown = null;
      try {
        answer = await this.api.prefs();
      } catch (err) {
        console.error('[prefs] read failed', err);
      }
      this.inflight = null;
      const r = record(answer);
      if (!r) {
        this.set({ loading: false, failed: true });
        return false;
      }
      this.take(r);
      return true;
    })();
    this.inflight = run;
    return run;
  }

  private take(r: Record<string, unknown>): void {
    const prefs = readPreferences(r.prefs);
    this.set({
      // The same values keep the same object, so watchers comparing by identity see no change.
      prefs: samePreferences(prefs, this.state.prefs) ? this.state.prefs : prefs,
      stored: r.stored === true,
      known: true,
      failed: false,
      loading: false,
    });
  }

  /** Sends the preferences; on an answer takes the engine's copy. Answers whether it was saved. */
  async save(prefs: Preferences): Promise<boolean> {
    this.set({ saving: true });
    let answer: unknown = null;
    try {
      answer = await this.api.savePrefs(prefs);
    } catch (err) {
      console.error('[prefs] save failed', err);
    }
    const r = record(answer);
    if (!r || r.ok === false) {
      this.set({ saving: false });
      return false;
    }
    // An answer without the preferences still saved what was sent.
    this.take({ ...r, prefs: record(r.prefs) ? r.prefs : prefs, stored: true });
    this.set({ saving: false });
    return true;
  }
}

let theStore: PreferenceStore | null = null;

/** The application's preference store, made on first use. */
export function getPreferenceStore(): PreferenceStore {
  theStore ??= new PreferenceStore();
  return theStore;
}

/** Replaces the application's store (tests); null makes the next use make a fresh one. */
export function setPreferenceStoreForTests(store: PreferenceStore | null): void {
  theStore = store;
}

export function usePreferences(store: PreferenceStore = getPreferenceStore()): PreferenceState {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
