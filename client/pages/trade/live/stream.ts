/**
 * The signal stream of the live watch tab: the held signal page, its filters, paging into older
 * signals, read marks and the refresh of the first page.
 *
 * One model lives as long as one visit of the desk. `start` starts the 30 s refresh; `stop` ends
 * the visit: the timer goes and every answer that arrives later is dropped (each read remembers
 * the visit's generation).
 *
 * Held order: the engine answers each page newest first; the model holds the signals in ascending
 * time (each page is turned round as it arrives, older pages go in front), so the list the view
 * shows, the held list reversed, has the newest signal on top across pages.
 *
 * Reads: a replace read (a filter change, the refresh, after "全部标为已读") makes its answer the
 * held page; only the latest replace read's answer lands. An older read merges its answer into the
 * held list as it stands when the answer arrives, dropping the signals already held; it is dropped
 * itself when the filters changed meanwhile. The refresh (timer, live event) runs only while the
 * held page is the first one (`offset` 0) and coalesces: while a replace read runs, one more is
 * queued.
 *
 * A page that is the connection layer's fallback (the engine did not answer) is held with `sample`
 * set, and no read mark is ever sent from it.
 */
import { PageStore } from '../../../core/frame/pageStore';
import { api as defaultApi, type ApiClient, type SignalsQuery } from '../../../core/api';
import { isFallback } from '../../../core/http';
import { arr, field, num, readSignalPage, str } from '../../../core/read';
import type { Signal, SignalPage } from '../../../core/records';

/** Signals per page of the stream. */
export const STREAM_PAGE = 200;
/** How many signals the search for a focused signal reads when it is not held. */
export const FOCUS_READ_LIMIT = 2000;
export const STREAM_REFRESH_MS = 30_000;

const HOUR = 3600;
const DAY = 86_400;
/** Beijing time is UTC+8. */
const UTC8 = 8 * HOUR;

export type RangeKey = '0' | '1' | '3' | '7' | '30' | 'custom';

/** The range drop-down, in its order, with its labels. */
export const RANGE_OPTIONS: readonly { value: RangeKey; label: string }[] = [
  { value: '0', label: '全部时间' },
  { value: '1', label: '今天' },
  { value: '3', label: '近 3 天' },
  { value: '7', label: '近 7 天' },
  { value: '30', label: '近 30 天' },
  { value: 'custom', label: '指定日期…' },
];

export interface StreamFilters {
  /** Rule id; "" for all rules. */
  rule: string;
  /** Symbol uid; "" for all symbols. */
  symbol: string;
  range: RangeKey;
  /** "YYYY-MM-DD" or "" (range "custom" only). */
  from: string;
  to: string;
}

export const INITIAL_FILTERS: StreamFilters = { rule: '', symbol: '', range: '1', from: '', to: '' };

/**
 * Start of the desk day, in Unix seconds: 20:00 Beijing time of the calendar day before today
 * (night trading opens the trading day), and `days - 1` days earlier for a span of several days.
 */
export function deskDayStart(nowSec: number, days = 1): number {
  const midnight = Math.floor((nowSec + UTC8) / DAY) * DAY - UTC8;
  return midnight - 4 * HOUR - (Math.max(1, Math.floor(days)) - 1) * DAY;
}

/** Midnight (Beijing time) that opens a "YYYY-MM-DD" day, in Unix seconds; null for anything else. */
function dayStart(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const ms = Date.UTC(y, mo - 1, d);
  const back = new Date(ms);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return null;
  return ms / 1000 - UTC8;
}

export interface Bounds {
  since: number | null;
  until: number | null;
}

/**
 * The time bounds of a range: the desk-day spans start at the desk day's start and are open at
 * the end; "custom" runs from the from-date's 00:00:00 to the to-date's 23:59:59 (Beijing time),
 * each side absent when its date is empty; "0" (and anything unknown) has no bounds.
 */
export function rangeBounds(range: string, from: string, to: string, nowSec: number): Bounds {
  switch (range) {
    case '1':
    case '3':
    case '7':
    case '30':
      return { since: deskDayStart(nowSec, Number(range)), until: null };
    case 'custom': {
      const start = dayStart(from);
      const end = dayStart(to);
      return { since: start, until: end === null ? null : end + DAY - 1 };
    }
    default:
      return { since: null, until: null };
  }
}

/** The `signals` request of a page of the stream under the given filters. */
export function streamQuery(filters: StreamFilters, offset: number, nowSec: number, limit = STREAM_PAGE): SignalsQuery {
  const { since, until } = rangeBounds(filters.range, filters.from, filters.to, nowSec);
  const q: SignalsQuery = { limit };
  if (filters.rule !== '') q.rule_id = filters.rule;
  if (filters.symbol !== '') q.symbol = filters.symbol;
  if (since !== null) q.since = since;
  if (until !== null) q.until = until;
  if (offset > 0) q.offset = offset;
  return q;
}

/** The desk's opening read of the stream: the first page of today's desk day. */
export function openingStreamQuery(nowSec: number): SignalsQuery {
  return streamQuery(INITIAL_FILTERS, 0, nowSec);
}

/**
 * The rule drop-down's rules: the distinct rule ids of the held signals, sorted; the chosen rule
 * is kept in the list even when no held signal carries it, so the drop-down still names it.
 */
export function ruleOptions(signals: readonly unknown[] | null | undefined, chosen = ''): string[] {
  const rules = new Set<string>();
  for (const s of arr(signals)) {
    const r = str(field(s, 'rule_id'));
    if (r !== null && r !== '') rules.add(r);
  }
  if (chosen !== '') rules.add(chosen);
  return [...rules].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** The signal's dedup key, or null when it has none. */
export function keyOf(s: unknown): string | null {
  const k = str(field(s, 'dedup_key'));
  return k !== null && k !== '' ? k : null;
}

/**
 * A page's signals in ascending time, each dedup key once (its first occurrence in the engine's
 * order). The engine sends them newest first; a page already in ascending time stays so.
 */
function ascending(signals: readonly Signal[]): Signal[] {
  const seen = new Set<string>();
  const unique = signals.filter((s) => {
    const k = keyOf(s);
    if (k === null) return true;
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
  // Stable: signals without a time keep their place among those of equal (absent) time.
  const at = (s: Signal) => num(s.fired_at) ?? -Infinity;
  return unique
    .map((s, i) => ({ s, i }))
    .sort((a, b) => at(a.s) - at(b.s) || b.i - a.i)
    .map((x) => x.s);
}

/** An answer of `signals` read leniently: the page fields and its signals in held order. */
function pageOf(raw: unknown): SignalPage {
  const page = readSignalPage(raw) ?? {};
  return { ...page, signals: ascending(page.signals ?? []) };
}

export interface SignalStreamState {
  /** The held page: page fields of the last answer and the held signals (ascending time); null before the first. */
  page: SignalPage | null;
  /** The held page is the built-in sample (the engine did not answer): no read mark is sent from it. */
  sample: boolean;
  filters: StreamFilters;
  /** A replace read runs. */
  replacing: boolean;
  /** An older read runs. */
  loadingOlder: boolean;
  /** "全部标为已读" was sent and has not answered yet. */
  markingAll: boolean;
}

export interface SignalStreamModelOptions {
  api?: ApiClient;
  refreshMs?: number;
  /** Now in Unix seconds (tests pin it). */
  now?: () => number;
}

export class SignalStreamModel extends PageStore<SignalStreamState> {
  private readonly api: ApiClient;
  private readonly refreshMs: number;
  private readonly now: () => number;
  private running = false;
  private generation = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  /** Number of the latest replace read; only its answer lands. */
  private replaceSeq = 0;
  private refreshQueued = false;
  /** Counts the changes of the list an older read extends (filters, adopted pages), so an older read made for another list is dropped. */
  private listEpoch = 0;

  constructor(opts: SignalStreamModelOptions = {}) {
    super({ page: null, sample: false, filters: INITIAL_FILTERS, replacing: false, loadingOlder: false, markingAll: false });
    this.api = opts.api ?? defaultApi;
    this.refreshMs = opts.refreshMs ?? STREAM_REFRESH_MS;
    this.now = opts.now ?? (() => Math.floor(Date.now() / 1000));
  }

  private live(gen: number): boolean {
    return this.running && gen === this.generation;
  }

  /* ---------------- visit */

  /** Starts the 30 s refresh of the first page (it reads only while the document is visible). */
  start(): void {
    if (this.running) return;
    this.running = true;
    this.generation++;
    this.timer = setInterval(() => {
      if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
      this.refresh();
    }, this.refreshMs);
  }

  /** Ends the visit: the timer stops and answers still on their way are dropped. */
  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation++;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.refreshQueued = false;
    this.set({ replacing: false, loadingOlder: false, markingAll: false });
  }

  /* ---------------- reading */

  /**
   * Holds an answer of `signals` as the stream's page: the desk's opening read (made with
   * `openingStreamQuery`). Give the answer as the api answered it, so that its sample is known.
   * Replace and older reads still running are outrun by it.
   */
  adopt(raw: unknown): void {
    this.replaceSeq++;
    this.listEpoch++;
    this.refreshQueued = false;
    this.set({ page: pageOf(raw), sample: isFallback(raw), replacing: false, loadingOlder: false });
  }

  /** Makes the first page under the current filters the held page. */
  reload(): void {
    if (!this.running) return;
    const gen = this.generation;
    const seq = ++this.replaceSeq;
    this.set({ replacing: true });
    void this.api.signals(streamQuery(this.state.filters, 0, this.now())).then((raw) => {
      if (!this.live(gen) || seq !== this.replaceSeq) return;
      this.set({ page: pageOf(raw), sample: isFallback(raw), replacing: false });
      if (this.refreshQueued) {
        this.refreshQueued = false;
        this.refresh();
      }
    });
  }

  /**
   * The timer's and a live event's refresh: the first page again, only while the held page is the
   * first one (nothing paged into older signals). Queued behind a replace read that runs.
   */
  refresh(): void {
    if (!this.running || !this.atFirstPage()) return;
    if (this.state.replacing) {
      this.refreshQueued = true;
      return;
    }
    this.reload();
  }

  /** A live signal event arrived. */
  onLiveSignal = (): void => {
    this.refresh();
  };

  private atFirstPage(): boolean {
    const page = this.state.page;
    return page === null || (num(page.offset) ?? 0) === 0;
  }

  /** Changes filters and reads the first page under them. */
  setFilters(patch: Partial<StreamFilters>): void {
    const next = { ...this.state.filters, ...patch };
    const f = this.state.filters;
    if (next.rule === f.rule && next.symbol === f.symbol && next.range === f.range && next.from === f.from && next.to === f.to) return;
    this.listEpoch++;
    this.refreshQueued = false;
    this.set({ filters: next, loadingOlder: false });
    this.reload();
  }

  /** Reads the next older page (at an offset of the number of signals held) and puts it in front. */
  loadOlder(): void {
    const page = this.state.page;
    if (!this.running || this.state.loadingOlder || page === null || page.has_older !== true) return;
    const gen = this.generation;
    const epoch = this.listEpoch;
    const offset = page.signals?.length ?? 0;
    this.set({ loadingOlder: true });
    void this.api.signals(streamQuery(this.state.filters, offset, this.now())).then((raw) => {
      if (!this.live(gen) || epoch !== this.listEpoch) return;
      const answer = pageOf(raw);
      const held = this.state.page?.signals ?? [];
      const keys = new Set(held.map(keyOf).filter((k): k is string => k !== null));
      const fresh = (answer.signals ?? []).filter((s) => {
        const k = keyOf(s);
        return k === null || !keys.has(k);
      });
      this.set({
        page: { ...answer, signals: [...fresh, ...held] },
        sample: this.state.sample || isFallback(raw),
        loadingOlder: false,
      });
    });
  }

  /* ---------------- read marks */

  /**
   * A card was picked: an unread signal is marked read in the held page at once (`unread` one
   * less, never below 0) and `markSignalsRead` is sent, unless the page is the sample. The
   * engine's answer is not awaited and its failure changes nothing.
   */
  markRead(key: string): void {
    const page = this.state.page;
    if (page === null || key === '') return;
    const held = page.signals ?? [];
    const at = held.findIndex((s) => keyOf(s) === key);
    if (at < 0 || held[at].read === true) return;
    const signals = held.slice();
    signals[at] = { ...held[at], read: true };
    const unread = num(page.unread);
    this.set({ page: { ...page, signals, ...(unread === null ? {} : { unread: Math.max(0, unread - 1) }) } });
    if (!this.state.sample && this.running) void this.api.markSignalsRead([key]);
  }

  /**
   * "全部标为已读": sends `markAllSignalsRead` once (not again while it runs, never from the
   * sample) and, when it has answered, whatever the answer, reads the first page again.
   */
  async markAllRead(): Promise<void> {
    if (!this.running || this.state.sample || this.state.markingAll) return;
    const gen = this.generation;
    this.set({ markingAll: true });
    await this.api.markAllSignalsRead();
    if (!this.live(gen)) return;
    this.set({ markingAll: false });
    this.reload();
  }

  /* ---------------- focus */

  /**
   * The signal with the dedup key, for the "focus" request: looked for among the held signals,
   * else in one read of the latest 2000 signals without filters, whose answer becomes the held
   * page when it holds the key. Answers null when it is found nowhere (or the visit ended).
   */
  async findFocus(key: string): Promise<Signal | null> {
    if (key === '') return null;
    const held = (this.state.page?.signals ?? []).find((s) => keyOf(s) === key);
    if (held) return held;
    if (!this.running) return null;
    const gen = this.generation;
    const raw = await this.api.signals({ limit: FOCUS_READ_LIMIT });
    if (!this.live(gen)) return null;
    const page = pageOf(raw);
    const found = (page.signals ?? []).find((s) => keyOf(s) === key) ?? null;
    if (found !== null) {
      this.replaceSeq++;
      this.listEpoch++;
      this.refreshQueued = false;
      this.set({ page, sample: isFallback(raw), replacing: false, loadingOlder: false });
    }
    return found;
  }
}
