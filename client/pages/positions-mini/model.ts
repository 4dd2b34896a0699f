/**
 * The pop-out monitor's data: the trade snapshot (the engine's default book, never the built-in
 * sample), the bars of every chart symbol for the view's timeframe, the volatility series asked for,
 * the view and the always-on-top switch (both kept in local storage), the page and the one close
 * that may run at a time.
 *
 * `start` reads the snapshot at once and every 15 s and when the window gets the focus; the bars are
 * read for the distinct chart symbols at once and every 60 s, and anew at once whenever that set or
 * the timeframe changes. `stop` ends timers and listeners, and answers arriving later are dropped.
 */
import { api as defaultApi, type ApiClient } from '../../core/api';
import { PageStore } from '../../core/frame/pageStore';
import { isFallback } from '../../core/http';
import { arr, field, readBars, readTrade } from '../../core/read';
import type { Position, TradeSnapshot } from '../../core/records';
import { iso } from '../../core/ui/Bidi';
import { createPositionActions, type ActionApi } from '../trade/actions/positionActions';
import { chartSymbol, closeKey, drawable, type DrawBar } from './cards';
import { readOnTop, readView, stepZoom, writeOnTop, writeView, type Timeframe, type View } from './settings';

export const SNAPSHOT_MS = 15_000;
export const BARS_MS = 60_000;
export const BARS_LIMIT = 240;
export const VIX_LIMIT = 250;
export const NO_VIX_TEXT = '没有这个品种的隐波';
export const VIX_LOADING_TEXT = '取隐波…';

export interface VixState {
  /** Volatility mode is on for this chart symbol. */
  on: boolean;
  /** null until the read answered (or while it runs). */
  bars: DrawBar[] | null;
  /** Shown while there are no bars: the read running, or why there are none. */
  status: string;
}

export interface MonitorState {
  trade: TradeSnapshot | null;
  view: View;
  /** The bars per chart symbol and the timeframe they were read for. */
  bars: { tf: Timeframe; table: Record<string, DrawBar[]> } | null;
  page: number;
  /** A close request is running. */
  closing: boolean;
  vix: Record<string, VixState>;
  /** The window's message (the last close failure). */
  message: string;
  onTop: boolean;
  refreshing: boolean;
  refreshes: number;
  /** Milliseconds since the epoch of the last completed refresh. */
  refreshedAt: number | null;
}

export interface MonitorOptions {
  api?: ApiClient & ActionApi;
  snapshotMs?: number;
  barsMs?: number;
  now?: () => number;
  /** Told of each change of the always-on-top switch (the window follows it inside the shell). */
  onTopChanged?: (on: boolean) => void;
}

export function positionsOf(trade: TradeSnapshot | null): Position[] {
  return arr(trade?.positions).filter((p): p is Position => p !== null && typeof p === 'object' && !Array.isArray(p));
}

/** The distinct chart symbols of the positions, sorted. */
export function chartSymbols(trade: TradeSnapshot | null): string[] {
  const set = new Set<string>();
  for (const p of positionsOf(trade)) {
    const s = chartSymbol(p);
    if (s !== null) set.add(s);
  }
  return [...set].sort();
}

export class MonitorModel extends PageStore<MonitorState> {
  private readonly api: ApiClient & ActionApi;
  private readonly snapshotMs: number;
  private readonly barsMs: number;
  private readonly now: () => number;
  private readonly onTopChanged?: (on: boolean) => void;
  private live = false;
  private snapshotTimer: ReturnType<typeof setInterval> | null = null;
  private barsTimer: ReturnType<typeof setInterval> | null = null;
  /** The symbols and timeframe the bars timer reads for ("tf|a,b,c"). */
  private barsKey = '';
  private barsSeq = 0;
  private readonly closeCalls;

  constructor(opts: MonitorOptions = {}) {
    super({
      trade: null,
      view: readView(),
      bars: null,
      page: 0,
      closing: false,
      vix: {},
      message: '',
      onTop: readOnTop(),
      refreshing: false,
      refreshes: 0,
      refreshedAt: null,
    });
    this.api = opts.api ?? defaultApi;
    this.snapshotMs = opts.snapshotMs ?? SNAPSHOT_MS;
    this.barsMs = opts.barsMs ?? BARS_MS;
    this.now = opts.now ?? (() => Date.now());
    this.onTopChanged = opts.onTopChanged;
    this.closeCalls = createPositionActions({
      api: this.api,
      // The monitor never holds the sample: a snapshot it shows came from the engine.
      isSample: () => this.state.trade === null,
      refresh: () => void this.refresh(),
    });
  }

  start(): void {
    if (this.live) return;
    this.live = true;
    void this.refresh();
    this.snapshotTimer = setInterval(() => void this.refresh(), this.snapshotMs);
    if (typeof window !== 'undefined') window.addEventListener('focus', this.onFocus);
  }

  stop(): void {
    this.live = false;
    if (this.snapshotTimer !== null) clearInterval(this.snapshotTimer);
    if (this.barsTimer !== null) clearInterval(this.barsTimer);
    this.snapshotTimer = null;
    this.barsTimer = null;
    this.barsKey = '';
    this.barsSeq++;
    if (typeof window !== 'undefined') window.removeEventListener('focus', this.onFocus);
  }

  private onFocus = () => void this.refresh();

  /** Reads the snapshot; an answer from the engine replaces the held one, a failure keeps it. */
  async refresh(): Promise<void> {
    if (!this.live) return;
    this.set({ refreshing: true });
    const answer = await this.api.trade();
    if (!this.live) return;
    const trade = isFallback(answer) ? null : readTrade(answer);
    if (trade === null) {
      this.set({ refreshing: false });
      return;
    }
    this.set({ trade, refreshing: false, refreshes: this.state.refreshes + 1, refreshedAt: this.now() });
    this.syncBars();
  }

  /** Starts the bars reads over when the chart symbols or the timeframe changed. */
  private syncBars(): void {
    if (!this.live) return;
    const symbols = chartSymbols(this.state.trade);
    const key = `${this.state.view.tf}|${symbols.join(',')}`;
    if (key === this.barsKey) return;
    this.barsKey = key;
    if (this.barsTimer !== null) clearInterval(this.barsTimer);
    this.barsTimer = null;
    this.barsSeq++;
    if (symbols.length === 0) return;
    void this.readBars(symbols, this.state.view.tf);
    this.barsTimer = setInterval(() => void this.readBars(symbols, this.state.view.tf), this.barsMs);
  }

  private async readBars(symbols: string[], tf: Timeframe): Promise<void> {
    const seq = this.barsSeq;
    const answers = await Promise.all(
      symbols.map(async (s) => {
        const answer = await this.api.bars(s, tf, { limit: BARS_LIMIT });
        return [s, isFallback(answer) ? [] : drawable(readBars(answer)?.bars)] as const;
      }),
    );
    if (!this.live || seq !== this.barsSeq) return;
    const kept = answers.filter(([, bars]) => bars.length > 0);
    if (kept.length === 0) return;
    this.set({ bars: { tf, table: Object.fromEntries(kept) } });
  }

  setTimeframe(tf: Timeframe): void {
    if (tf === this.state.view.tf) return;
    const view = { ...this.state.view, tf };
    writeView(view);
    this.set({ view });
    this.syncBars();
  }

  /** −1: fewer bars, +1: more. */
  zoom(step: number): void {
    const zoom = stepZoom(this.state.view.zoom, step);
    if (zoom === this.state.view.zoom) return;
    const view = { ...this.state.view, zoom };
    writeView(view);
    this.set({ view });
  }

  setPage(page: number): void {
    if (page !== this.state.page) this.set({ page });
  }

  toggleOnTop(): void {
    const onTop = !this.state.onTop;
    writeOnTop(onTop);
    this.set({ onTop });
    this.onTopChanged?.(onTop);
  }

  /** Flips the volatility mode of a chart symbol; its series is read the first time it is switched on. */
  toggleVix(symbol: string): void {
    const old = this.state.vix[symbol];
    const on = !(old?.on ?? false);
    const next: VixState = old ? { ...old, on } : { on, bars: null, status: VIX_LOADING_TEXT };
    this.set({ vix: { ...this.state.vix, [symbol]: next } });
    if (on && !old) void this.readVix(symbol);
  }

  private async readVix(symbol: string): Promise<void> {
    const answer = await this.api.vix(symbol, VIX_LIMIT);
    if (!this.live) return;
    const bars = drawable(arr(field(answer, 'bars')));
    const error = field(answer, 'error');
    const status = bars.length > 0 ? '' : typeof error === 'string' && error.trim() !== '' ? iso(error) : NO_VIX_TEXT;
    const cur = this.state.vix[symbol];
    this.set({ vix: { ...this.state.vix, [symbol]: { on: cur?.on ?? true, bars: bars.length > 0 ? bars : [], status } } });
  }

  /**
   * Closes the share `ratio` of a position (all of it from 1 up), keyed by its code. Nothing is sent
   * while another close runs in this window; answers the error text, '' on success, or null when
   * nothing was sent.
   */
  async close(p: Position, ratio: number): Promise<string | null> {
    if (this.state.closing) return null;
    const key = closeKey(p);
    if (key === null) return null;
    this.set({ closing: true, message: '' });
    try {
      // The desk's close sends with the position's `symbol`; the monitor's key is the code.
      const r = await this.closeCalls.close({ ...p, symbol: key }, ratio);
      const error = r.ok ? '' : r.error ?? '平仓失败';
      if (this.live) this.set({ message: error });
      return error;
    } finally {
      if (this.live) this.set({ closing: false });
      else this.state = { ...this.state, closing: false };
    }
  }

  dismissMessage(): void {
    if (this.state.message !== '') this.set({ message: '' });
  }
}
