/**
 * The trading desk's data: the trade snapshot, the books, the paper report of the active book and
 * the reads the tabs share (chains, health, meta, the first signal page), and when each is read.
 *
 * One model lives as long as one visit of the page. `start` makes the opening reads and starts the
 * 15 s snapshot refresh with its focus and visibility listeners; `stop` ends the visit: timers and
 * listeners go and every answer that arrives later is dropped (each read remembers the visit's
 * generation).
 *
 * Every snapshot read, the first one included, asks for the book that is shown: the engine's
 * default book may be another, and a refresh must never swap the shown book's positions for
 * another book's. Snapshot refreshes are coalesced: while one read runs, further requests (a burst
 * of live events) queue one more read, which starts when the running one has answered. An answer
 * for a book that is no longer shown, or older than one already applied, is dropped.
 *
 * A snapshot that is the connection layer's fallback (the engine did not answer) is kept with
 * `tradeSample` set: the page marks it and sends no write from it. Likewise for the book list.
 */
import { PageStore } from '../../core/frame/pageStore';
import { api as defaultApi, type ApiClient } from '../../core/api';
import { isFallback } from '../../core/http';
import { arr, field, readBookList, readChains, readHealth, readMeta, readPaper, readSignalPage, readTrade } from '../../core/read';
import type { ChainState, EngineHealth, Meta, PaperReport, SignalPage, TradeSnapshot } from '../../core/records';
import { INITIAL_SORT, nextSort, type SortKey, type SortState } from './desk';
import { openingStreamQuery } from './live/stream';

export const REFRESH_MS = 15_000;
export const DEFAULT_BOOK = 'option';

export type TabKey = 'live' | 'paper' | 'log';

/** The filters of the paper report's request (the trade list card sets them). */
export interface PaperFilter {
  /** 0 (all time), 1, 7 or 30 days. */
  days: number;
  /** A contract, or '' for all. */
  symbol: string;
  /** A rule id, or '' for all. */
  rule: string;
  closedOnly: boolean;
}

export const INITIAL_PAPER_FILTER: PaperFilter = { days: 0, symbol: '', rule: '', closedOnly: false };

export interface TradeState {
  tab: TabKey;
  /** The snapshot shown; null until the first answer. */
  trade: TradeSnapshot | null;
  /** The snapshot shown is the built-in sample (the `trade` read failed). */
  tradeSample: boolean;
  /** The books as the engine sent them (`books`), read leniently by the book cards. */
  books: unknown[];
  booksSample: boolean;
  activeBook: string;
  /** The paper report of the active book; null while none is held. */
  report: PaperReport | null;
  /** The report's `fills` exactly as the engine sent them (the CSV export writes these). */
  reportFills: unknown[];
  /** A read of the paper report is running. */
  reportLoading: boolean;
  paperFilter: PaperFilter;
  /** Bumped to read the books and the paper report again. */
  paperReload: number;
  sort: SortState;
  chains: ChainState[];
  health: EngineHealth | null;
  meta: Meta | null;
  /** The first page of the signal stream (today's desk day); null until it answered. */
  signals: SignalPage | null;
  /** That page as the connection layer answered it (the sample fallback stays recognisable). */
  signalsAnswer: unknown;
  /** The symbol the chart was asked to show (a positions row, a rule chain); null when none. */
  chartSymbol: string | null;
  /** Counts the requests to focus the chart, so the same symbol asked twice is seen twice. */
  chartFocusSeq: number;
}

export interface TradeModelOptions {
  api?: ApiClient;
  refreshMs?: number;
}


/** An answer that holds something: an object with at least one field. */
function nonEmpty(raw: unknown): boolean {
  return raw !== null && typeof raw === 'object' && !Array.isArray(raw) && Object.keys(raw).length > 0;
}

export class TradeModel extends PageStore<TradeState> {
  private readonly api: ApiClient;
  private readonly refreshMs: number;
  private running = false;
  private generation = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private detach: (() => void) | null = null;
  /** Sequence of snapshot reads; the number of the last applied answer. */
  private tradeSeq = 0;
  private tradeApplied = 0;
  private refreshing = false;
  private refreshQueued = false;
  private booksSeq = 0;
  private reportSeq = 0;
  /** The instrument the last report request carried; undefined before the first. */
  private reportInstrument: string | null | undefined = undefined;

  constructor(opts: TradeModelOptions = {}) {
    super({
      tab: 'live',
      trade: null,
      tradeSample: false,
      books: [],
      booksSample: false,
      activeBook: DEFAULT_BOOK,
      report: null,
      reportFills: [],
      reportLoading: false,
      paperFilter: INITIAL_PAPER_FILTER,
      paperReload: 0,
      sort: INITIAL_SORT,
      chains: [],
      health: null,
      meta: null,
      signals: null,
      signalsAnswer: null,
      chartSymbol: null,
      chartFocusSeq: 0,
    });
    this.api = opts.api ?? defaultApi;
    this.refreshMs = opts.refreshMs ?? REFRESH_MS;
  }

  private live(gen: number): boolean {
    return this.running && gen === this.generation;
  }

  /* ---------------- visit */

  start(): void {
    if (this.running) return;
    this.running = true;
    const gen = ++this.generation;
    const book = this.state.activeBook;
    const seq = ++this.tradeSeq;
    void Promise.all([
      this.api.trade(book),
      this.api.chains(),
      this.api.health(),
      this.api.meta(),
      this.api.signals(openingStreamQuery(Math.floor(Date.now() / 1000))),
    ]).then(([trade, chains, health, meta, signals]) => {
      if (!this.live(gen)) return;
      this.applyTrade(seq, book, trade);
      this.set({
        chains: (readChains(chains)?.chains ?? []) as ChainState[],
        health: readHealth(health) ?? {},
        meta: readMeta(meta) ?? {},
        signals: readSignalPage(signals) ?? { signals: [] },
        signalsAnswer: signals,
      });
    });
    this.readBooks();
    this.timer = setInterval(() => this.tick(), this.refreshMs);
    const onVisible = () => {
      if (typeof document === 'undefined' || document.visibilityState !== 'hidden') this.tick();
    };
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('focus', onVisible);
    this.detach = () => {
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('focus', onVisible);
    };
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation++;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.detach?.();
    this.detach = null;
    this.refreshing = false;
    this.refreshQueued = false;
  }

  /** The periodic, focus and visibility refresh: only while the document is visible. */
  private tick(): void {
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
    this.refresh();
    if (this.state.tab === 'paper') this.bumpPaper();
  }

  /** A live signal event: the snapshot again and, on the paper tab, the books and report. */
  onSignal = (): void => {
    if (!this.running) return;
    this.refresh();
    if (this.state.tab === 'paper') this.bumpPaper();
  };

  /* ---------------- trade snapshot */

  /**
   * Reads the snapshot of the book shown again (after an action, on the timer, on a live event).
   * While a read runs, one more is queued, so a burst of requests costs at most two reads.
   */
  refresh(): void {
    if (!this.running) return;
    if (this.refreshing) {
      this.refreshQueued = true;
      return;
    }
    this.refreshing = true;
    const gen = this.generation;
    const book = this.state.activeBook;
    const seq = ++this.tradeSeq;
    void this.api.trade(book).then((raw) => {
      if (!this.live(gen)) return;
      this.applyTrade(seq, book, raw);
      this.refreshing = false;
      if (this.refreshQueued) {
        this.refreshQueued = false;
        this.refresh();
      }
    });
  }

  /** A snapshot an action's answer carried (lock, close-all): shown as the newest one. */
  adopt(raw: unknown): void {
    if (!this.running || !nonEmpty(raw)) return;
    const trade = readTrade(raw);
    if (!trade) return;
    this.tradeApplied = ++this.tradeSeq;
    this.set({ trade, tradeSample: false });
  }

  private applyTrade(seq: number, book: string, raw: unknown): void {
    if (seq < this.tradeApplied || book !== this.state.activeBook || !nonEmpty(raw)) return;
    const trade = readTrade(raw);
    if (!trade) return;
    this.tradeApplied = seq;
    this.set({ trade, tradeSample: isFallback(raw) });
  }

  /* ---------------- books and the paper report */

  private readBooks(): void {
    const gen = this.generation;
    const seq = ++this.booksSeq;
    void this.api.books().then((raw) => {
      if (!this.live(gen) || seq !== this.booksSeq) return;
      const list = readBookList(raw);
      if (list?.ok !== true) return;
      this.set({ books: arr(field(raw, 'books')), booksSample: isFallback(raw) });
      // The report is asked in the active book's instrument: a change of it asks again.
      if (this.reportInstrument !== undefined && this.activeInstrument() !== this.reportInstrument) this.readReport();
    });
  }

  private bumpPaper(): void {
    this.set({ paperReload: this.state.paperReload + 1 });
    this.readBooks();
    this.readReport();
  }

  /** The active book's `instrument` from the book list, when it is "option" or "futures". */
  private activeInstrument(): string | null {
    for (const b of this.state.books) {
      if (field(b, 'book') === this.state.activeBook) {
        const i = field(b, 'instrument');
        return i === 'option' || i === 'futures' ? i : null;
      }
    }
    return null;
  }

  /** Reads the paper report of the active book; only while the paper tab is shown. */
  private readReport(): void {
    if (!this.running || this.state.tab !== 'paper') return;
    const gen = this.generation;
    const seq = ++this.reportSeq;
    const book = this.state.activeBook;
    const f = this.state.paperFilter;
    const instrument = this.activeInstrument();
    this.reportInstrument = instrument;
    this.set({ reportLoading: true });
    void this.api
      .paper({
        days: f.days > 0 ? f.days : null,
        symbol: f.symbol || null,
        rule_id: f.rule || null,
        closed_only: f.closedOnly,
        instrument,
        book,
        limit: 1000,
      })
      .then((raw) => {
        if (!this.live(gen) || seq !== this.reportSeq || book !== this.state.activeBook) return;
        const fills = field(raw, 'fills');
        this.set({ report: readPaper(raw) ?? null, reportFills: Array.isArray(fills) ? fills : [], reportLoading: false });
      });
  }

  /** Changes the report's filters; the report is read again with them. */
  setPaperFilter(patch: Partial<PaperFilter>): void {
    const next = { ...this.state.paperFilter, ...patch };
    const f = this.state.paperFilter;
    if (next.days === f.days && next.symbol === f.symbol && next.rule === f.rule && next.closedOnly === f.closedOnly) return;
    this.set({ paperFilter: next });
    this.readReport();
  }

  /** Makes the picked book the shown one: its snapshot is read at once and its report again. */
  pickBook(book: string): void {
    if (!this.running || book === '' || book === this.state.activeBook) return;
    this.reportSeq++;
    this.set({ activeBook: book, report: null, reportFills: [], reportLoading: false });
    const gen = this.generation;
    const seq = ++this.tradeSeq;
    void this.api.trade(book).then((raw) => {
      if (this.live(gen)) this.applyTrade(seq, book, raw);
    });
    this.readReport();
  }

  /**
   * A new start capital typed on a book card: sent unless the book list is the sample; when the
   * engine answers `ok` the books are read again. Answers whether the engine took it.
   */
  async setBookCapital(book: string, amount: number): Promise<boolean> {
    if (!this.running || this.state.booksSample) return false;
    const gen = this.generation;
    const answer = await this.api.setBookCapital(book, amount);
    if (!this.live(gen) || field(answer, 'ok') !== true) return false;
    this.readBooks();
    return true;
  }

  /* ---------------- view state */

  setTab(tab: TabKey): void {
    if (tab === this.state.tab) return;
    this.set({ tab });
    if (tab === 'paper') this.readReport();
  }

  pickSort(key: SortKey): void {
    this.set({ sort: nextSort(this.state.sort, key) });
  }

  /** Shows the symbol on the live watch tab's chart. */
  focusChart(symbol: string): void {
    if (symbol === '') return;
    this.set({ chartSymbol: symbol, chartFocusSeq: this.state.chartFocusSeq + 1, tab: 'live' });
  }
}
