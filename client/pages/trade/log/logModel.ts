/**
 * The action log tab's state and reads. The model lives as long as the desk page (`start`/`stop`
 * through `usePageModel`); it reads only while the tab is active: at once when it becomes active or
 * when a filter changes (loading is set first), then every 15 s. Leaving the tab or the page stops
 * the timer. The symbol text settles 300 ms after the last keystroke, trimmed; only a settled text
 * that differs from the last one reads again. Each answer replaces the last one; an answer to a
 * read that a later read overtook, or that arrives after the page was left, is dropped.
 *
 * A read that answered the connection layer's fallback keeps the failure recorded for its path
 * (status and message), so the tab can word it by the failure instead of blaming the mode.
 */
import { api as defaultApi, paths, type ApiClient } from '../../../core/api';
import { failures as defaultFailures, refusals as defaultRefusals, type FailureRegistry } from '../../../core/failures';
import { PageStore } from '../../../core/frame/pageStore';
import { isFallback } from '../../../core/http';
import { readTradeLog } from '../../../core/read';
import type { TradeLog, TradeLogRow } from '../../../core/records';
import { logQuery, type Days, type LogFilters, type ResultFilter } from './logView';

export const LOG_REFRESH_MS = 15_000;
export const SYMBOL_SETTLE_MS = 300;

export interface LogFailure {
  /** The HTTP status of the failed read; null without an HTTP answer (network, unreadable body). */
  status: number | null;
  /** "{status} {status text}", or the error text. */
  message: string;
}

export interface LogState {
  days: Days;
  result: ResultFilter;
  reason: string;
  /** The symbol text as typed. */
  symbolText: string;
  /** The settled symbol text (trimmed) that the reads send. */
  symbol: string;
  /** The last answer; null before the first. */
  answer: TradeLog | null;
  /** The last answer is the fallback of a failed read: its failure; else null. */
  failure: LogFailure | null;
  loading: boolean;
  /** The row the drawer shows; null when closed. */
  selected: TradeLogRow | null;
}

/** The timers the model uses (tests give their own clock). */
export interface LogTimers {
  every(ms: number, fn: () => void): () => void;
  after(ms: number, fn: () => void): () => void;
}

export const realTimers: LogTimers = {
  every(ms, fn) {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
  after(ms, fn) {
    const id = setTimeout(fn, ms);
    return () => clearTimeout(id);
  },
};

export interface LogModelOptions {
  api?: ApiClient;
  refreshMs?: number;
  settleMs?: number;
  registries?: FailureRegistry[];
  timers?: LogTimers;
}

export class TradeLogModel extends PageStore<LogState> {
  private readonly api: ApiClient;
  private readonly refreshMs: number;
  private readonly settleMs: number;
  private readonly registries: FailureRegistry[];
  private running = false;
  private active = false;
  private generation = 0;
  private seq = 0;
  private readonly timers: LogTimers;
  private timer: (() => void) | null = null;
  private settleTimer: (() => void) | null = null;

  constructor(opts: LogModelOptions = {}) {
    super({ days: 1, result: '', reason: '', symbolText: '', symbol: '', answer: null, failure: null, loading: true, selected: null });
    this.api = opts.api ?? defaultApi;
    this.refreshMs = opts.refreshMs ?? LOG_REFRESH_MS;
    this.settleMs = opts.settleMs ?? SYMBOL_SETTLE_MS;
    this.registries = opts.registries ?? [defaultRefusals, defaultFailures];
    this.timers = opts.timers ?? realTimers;
  }

  /* ---------------- visit */

  start(): void {
    if (this.running) return;
    this.running = true;
    this.generation++;
    if (this.active) this.activate();
  }

  stop(): void {
    this.running = false;
    this.generation++;
    this.stopTimer();
    this.stopSettle();
  }

  private stopSettle(): void {
    this.settleTimer?.();
    this.settleTimer = null;
  }

  /** The tab is displayed (true) or not: reads at once and every 15 s while true. */
  setActive(active: boolean): void {
    if (active === this.active) return;
    this.active = active;
    if (!this.running) return;
    if (active) this.activate();
    else this.stopTimer();
  }

  private activate(): void {
    this.read(true);
    this.stopTimer();
    this.timer = this.timers.every(this.refreshMs, () => this.read(false));
  }

  private stopTimer(): void {
    this.timer?.();
    this.timer = null;
  }

  /* ---------------- filters */

  filters(): LogFilters {
    const { days, result, reason, symbol } = this.state;
    return { days, result, reason, symbol };
  }

  setDays(days: Days): void {
    if (days === this.state.days) return;
    this.set({ days });
    this.changed();
  }

  setResult(result: ResultFilter): void {
    if (result === this.state.result) return;
    this.set({ result });
    this.changed();
  }

  setReason(reason: string): void {
    if (reason === this.state.reason) return;
    this.set({ reason });
    this.changed();
  }

  /** The symbol field's text; it settles (trimmed) after the settle time without another keystroke. */
  typeSymbol(text: string): void {
    this.set({ symbolText: text });
    this.stopSettle();
    this.settleTimer = this.timers.after(this.settleMs, () => {
      this.settleTimer = null;
      this.settle(text.trim());
    });
  }

  private settle(symbol: string): void {
    if (symbol === this.state.symbol) return;
    this.set({ symbol });
    this.changed();
  }

  /** Whether "清空筛选" is offered: a result, a reason or a typed symbol is set. */
  hasFilters(): boolean {
    const s = this.state;
    return s.result !== '' || s.reason !== '' || s.symbolText !== '';
  }

  /** Clears the result, the reason and the symbol (typed and settled); the days stay. */
  clearFilters(): void {
    this.stopSettle();
    const s = this.state;
    const reads = s.result !== '' || s.reason !== '' || s.symbol !== '';
    this.set({ result: '', reason: '', symbolText: '', symbol: '' });
    if (reads) this.changed();
  }

  private changed(): void {
    if (this.running && this.active) this.read(true);
  }

  /* ---------------- the drawer */

  select(row: TradeLogRow | null): void {
    this.set({ selected: row });
  }

  /* ---------------- reading */

  private read(showLoading: boolean): void {
    const gen = this.generation;
    const seq = ++this.seq;
    const q = logQuery(this.filters());
    const path = paths.tradeLog(q);
    if (showLoading) this.set({ loading: true });
    void this.api.tradeLog(q).then((raw) => {
      if (!this.running || gen !== this.generation || seq !== this.seq) return;
      let failure: LogFailure | null = null;
      if (isFallback(raw)) {
        const entry = this.registries.map((r) => r.get(path)).find((e) => e !== undefined);
        failure = { status: entry?.status ?? null, message: entry?.message ?? '' };
      }
      const answer = readTradeLog(raw);
      // An answer that is no log at all (not an object) is a failure without an HTTP status.
      if (answer === null && failure === null) failure = { status: null, message: '' };
      this.set({ answer: answer ?? { ok: false, rows: [], stats: null, detail: '' }, failure, loading: false });
    });
  }
}
