/**
 * What the live watch tab decides: which symbol and timeframe the chart shows, whether the
 * nine-grid replaces it, which signal is selected, and the bars, markers and indicator series of the
 * current choice, read at once on a forced load and again every 15 s (and on a live signal for the
 * chart's symbol).
 *
 * Every load takes a sequence number; an answer lands only when it is the latest load's and the
 * symbol and timeframe are still those it was made for. A refresh whose bars have the same signature
 * as the kept ones keeps the kept bars (the same array), so the chart redraws nothing.
 */
import { PageStore } from '../../../core/frame/pageStore';
import { api as defaultApi, type ApiClient } from '../../../core/api';
import { arr, field, num, obj, str } from '../../../core/read';
import type { Bar, ChainState, IndicatorLine, IntradayPoint, MacdLines, Meta, MetaSymbol, Signal, SignalPage } from '../../../core/records';
import { pushRecentSymbol } from '../../../core/palette/recentSymbols';

export const TIMESHARE = '分时';
export const BAR_TIMEFRAMES = ['1m', '5m', '15m', '1h', '1d', '1w'] as const;
export const BARS_REFRESH_MS = 15_000;
export const BARS_LIMIT = 1500;

/** The timeframe switch: "分时" first, then the bar timeframes the engine offers (all when it names none of them). */
export function timeframeList(meta: Meta | null | undefined): string[] {
  const offered = arr(meta?.timeframes).filter((t): t is string => typeof t === 'string');
  const known = BAR_TIMEFRAMES.filter((t) => offered.includes(t));
  return [TIMESHARE, ...(known.length > 0 ? known : BAR_TIMEFRAMES)];
}

/** The meta record's symbols that carry a uid. */
export function metaSymbols(meta: Meta | null | undefined): MetaSymbol[] {
  return arr(meta?.symbols).filter((s): s is MetaSymbol => typeof field(s, 'uid') === 'string' && field(s, 'uid') !== '');
}

export interface SymbolEntry {
  uid: string;
  label: string;
  hint: string;
}

/**
 * The symbol drop-down: symbols some chain watches first, then ordinary contracts, then continuous
 * ones; by uid within a group. The hint says "主连" and, when there are chains at all, "未订阅" for a
 * symbol no chain watches.
 */
export function symbolEntries(meta: Meta | null | undefined, chains: readonly ChainState[] | null | undefined): SymbolEntry[] {
  const list = arr(chains);
  const watched = new Set(list.map((c) => field(c, 'symbol')).filter((s): s is string => typeof s === 'string'));
  const group = (s: MetaSymbol) => (watched.has(s.uid as string) ? 0 : s.is_continuous === true ? 2 : 1);
  const seen = new Set<string>();
  const symbols = metaSymbols(meta).filter((s) => (seen.has(s.uid as string) ? false : (seen.add(s.uid as string), true)));
  symbols.sort((a, b) => group(a) - group(b) || ((a.uid as string) < (b.uid as string) ? -1 : (a.uid as string) > (b.uid as string) ? 1 : 0));
  return symbols.map((s) => {
    const uid = s.uid as string;
    const hint = [s.is_continuous === true ? '主连' : '', list.length > 0 && !watched.has(uid) ? '未订阅' : ''].filter(Boolean).join(' · ');
    return { uid, label: `${str(s.code) ?? uid} · ${str(s.exchange) ?? '--'}`, hint };
  });
}

/**
 * The symbol the tab opens with: the newest signal's symbol when the engine lists it, else the
 * first ordinary contract, else the first symbol; empty without symbols.
 */
export function initialSymbol(meta: Meta | null | undefined, page: SignalPage | null | undefined): string {
  const symbols = metaSymbols(meta);
  let newest: unknown = null;
  let newestAt = -Infinity;
  for (const s of arr(page?.signals)) {
    const at = num(field(s, 'fired_at'));
    if (at !== null && at > newestAt) {
      newestAt = at;
      newest = s;
    }
  }
  const sym = field(newest, 'symbol');
  if (typeof sym === 'string' && symbols.some((s) => s.uid === sym)) return sym;
  const ordinary = symbols.find((s) => s.is_continuous === false);
  return (ordinary ?? symbols[0])?.uid ?? '';
}

/** "{symbol}|{timeframe}|{count}|{last close_ts}|{last close}|{last volume}", 0 for what is missing. */
export function barsSignature(symbol: string, timeframe: string, bars: readonly unknown[]): string {
  const last = bars.length > 0 ? bars[bars.length - 1] : null;
  const n = (k: string) => num(field(last, k)) ?? 0;
  return `${symbol}|${timeframe}|${bars.length}|${n('close_ts')}|${n('close')}|${n('volume')}`;
}

/** Time-share: with more than one point, only the bars closing between the first and the last point. */
export function clipToSession(bars: unknown[], points: readonly unknown[]): unknown[] {
  if (points.length < 2) return bars;
  const from = num(field(points[0], 'ts'));
  const to = num(field(points[points.length - 1], 'ts'));
  if (from === null || to === null) return bars;
  return bars.filter((b) => {
    const t = num(field(b, 'close_ts'));
    return t !== null && t >= from && t <= to;
  });
}

export interface LiveState {
  symbol: string;
  timeframe: string;
  grid: boolean;
  /** Dedup key of the selected signal. */
  selected: string | null;
  bars: Bar[];
  /** "{symbol}|{timeframe}" the kept bars belong to. */
  barsKey: string;
  barsTotal: number;
  quality: string | null;
  ma: IndicatorLine[];
  vma: IndicatorLine[];
  refMa: IndicatorLine[];
  macd: MacdLines | null;
  intraday: IntradayPoint[];
  markers: unknown[];
  fills: unknown[];
  trades: unknown[];
  dropped: unknown[];
  loading: boolean;
  /** Symbol of the last live signal event and how many arrived since the page opened. */
  liveTick: { symbol: string; count: number };
}

export interface LiveModelOptions {
  api?: ApiClient;
  refreshMs?: number;
}


function lines(x: unknown): IndicatorLine[] {
  return arr(x).filter((l) => obj(l) !== null) as IndicatorLine[];
}

export class LiveModel extends PageStore<LiveState> {
  private readonly api: ApiClient;
  private readonly refreshMs: number;
  private running = false;
  private generation = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private loadSeq = 0;
  private signatureKept: string | null = null;
  /** Loads on their way, and whether a refresh waits for them (a burst of signals costs two reads). */
  private inFlight = 0;
  private refreshQueued = false;

  constructor(opts: LiveModelOptions = {}) {
    super({
      symbol: '',
      timeframe: '1m',
      grid: false,
      selected: null,
      bars: [],
      barsKey: '',
      barsTotal: 0,
      quality: null,
      ma: [],
      vma: [],
      refMa: [],
      macd: null,
      intraday: [],
      markers: [],
      fills: [],
      trades: [],
      dropped: [],
      loading: true,
      liveTick: { symbol: '', count: 0 },
    });
    this.api = opts.api ?? defaultApi;
    this.refreshMs = opts.refreshMs ?? BARS_REFRESH_MS;
  }

  /* ---------------- visit */

  start(): void {
    if (this.running) return;
    this.running = true;
    this.generation++;
    this.timer = setInterval(() => {
      if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
      this.load(false);
    }, this.refreshMs);
    if (this.state.symbol !== '') this.load(true);
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation++;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.inFlight = 0;
    this.refreshQueued = false;
  }

  /* ---------------- choices */

  /** The chart's symbol becomes `uid`: the selected signal is cleared, grid mode left, the bars loaded anew. */
  showSymbol(uid: string, opts: { keepSelected?: boolean; leaveGrid?: boolean } = {}): void {
    if (typeof uid !== 'string' || uid === '') return;
    const { keepSelected = false, leaveGrid = true } = opts;
    const changed = uid !== this.state.symbol;
    const leaving = leaveGrid && this.state.grid;
    this.set({
      symbol: uid,
      selected: keepSelected ? this.state.selected : null,
      grid: leaveGrid ? false : this.state.grid,
    });
    if (changed) pushRecentSymbol(uid);
    if (changed || leaving) this.load(true);
  }

  /** Picks the symbol from the drop-down or the arrow keys: the grid stays as it is (hidden then). */
  pickSymbol(uid: string): void {
    this.showSymbol(uid, { leaveGrid: false });
  }

  /** Sets the opening symbol without touching the selection (after the desk's first reads). */
  openWith(uid: string): void {
    if (this.state.symbol !== '' || uid === '') return;
    this.showSymbol(uid, { leaveGrid: false });
  }

  pickTimeframe(tf: string): void {
    if (tf === this.state.timeframe) return;
    this.set({ timeframe: tf });
    this.load(true);
  }

  setGrid(on: boolean): void {
    if (on === this.state.grid) return;
    this.set({ grid: on });
    if (!on) this.load(true);
  }

  /** A signal card or a chart marker was picked: its symbol and the signal are selected, the grid left. */
  selectSignal(signal: Signal): void {
    const key = typeof signal.dedup_key === 'string' && signal.dedup_key !== '' ? signal.dedup_key : null;
    const sym = typeof signal.symbol === 'string' ? signal.symbol : '';
    if (sym !== '' && sym !== this.state.symbol) this.showSymbol(sym);
    else if (this.state.grid) this.setGrid(false);
    this.set({ selected: key });
  }

  /** A marker of the chart was clicked: the signal with that dedup key is selected. */
  selectKey(key: string): void {
    this.set({ selected: key === '' ? null : key });
  }

  /** A live signal event: counted, and the chart's bars refreshed when it is for the chart's symbol. */
  onSignal(symbol: unknown): void {
    const sym = typeof symbol === 'string' ? symbol : '';
    this.set({ liveTick: { symbol: sym, count: this.state.liveTick.count + 1 } });
    if (this.running && !this.state.grid && sym !== '' && sym === this.state.symbol) this.load(false);
  }

  /* ---------------- bars */

  /**
   * Reads bars and markers of the current choice; a forced load starts from an empty chart. A
   * refresh asked while a load is on its way waits for it, and all such requests make one refresh.
   */
  load(forced: boolean): void {
    if (!this.running || this.state.grid || this.state.symbol === '') return;
    if (!forced && this.inFlight > 0) {
      this.refreshQueued = true;
      return;
    }
    const { symbol, timeframe } = this.state;
    const seq = ++this.loadSeq;
    const gen = this.generation;
    if (forced) {
      this.signatureKept = null;
      this.set({ loading: true, bars: [] });
    }
    const share = timeframe === TIMESHARE;
    const tf = share ? '1m' : timeframe;
    const reads = share
      ? [this.api.bars(symbol, '1m', { limit: BARS_LIMIT, vma: '20' }), this.api.markers(symbol, '1m'), this.api.intraday(symbol)]
      : [
          this.api.bars(symbol, tf, {
            limit: BARS_LIMIT,
            ma: '5,20,60',
            vma: '20',
            ref_ma: timeframe === '5m' ? '1h:wma20,1d:wma20' : null,
            macd: '12,26,9',
          }),
          this.api.markers(symbol, tf),
        ];
    this.inFlight++;
    void Promise.all(reads.map((p) => p.catch(() => null))).then(([barsAnswer, marks, intraday]) => {
      if (gen !== this.generation) return;
      this.inFlight--;
      if (seq === this.loadSeq && symbol === this.state.symbol && timeframe === this.state.timeframe) {
        this.apply(forced, symbol, timeframe, barsAnswer, marks, share ? intraday : null);
      }
      if (this.inFlight === 0 && this.refreshQueued) {
        this.refreshQueued = false;
        this.load(false);
      }
    });
  }

  private apply(forced: boolean, symbol: string, timeframe: string, answer: unknown, marks: unknown, intraday: unknown): void {
    const share = timeframe === TIMESHARE;
    const points = share ? arr(field(intraday, 'points')).filter((p) => obj(p) !== null) : [];
    let bars = arr(field(answer, 'bars'));
    if (share) bars = clipToSession(bars, points);
    const sig = barsSignature(symbol, timeframe, bars);
    const patch: Partial<LiveState> = {};
    if (forced || sig !== this.signatureKept) {
      this.signatureKept = sig;
      patch.bars = bars as Bar[];
      const macd = field(answer, 'macd');
      patch.macd = share || obj(macd) === null ? null : (macd as MacdLines);
    }
    const quality = field(answer, 'quality');
    const bad = obj(quality) !== null && field(quality, 'ok') === false;
    const reason = str(field(quality, 'reason'));
    Object.assign(patch, {
      barsKey: `${symbol}|${timeframe}`,
      barsTotal: num(field(answer, 'total')) ?? 0,
      quality: bad ? (reason !== null && reason !== '' ? reason : '数据不可信') : null,
      ma: share ? [] : lines(field(answer, 'ma')),
      vma: lines(field(answer, 'vma')),
      refMa: share ? [] : lines(field(answer, 'ref_ma')),
      intraday: points as IntradayPoint[],
      markers: arr(field(marks, 'markers')),
      fills: arr(field(marks, 'fills')),
      trades: arr(field(marks, 'trades')),
      dropped: arr(field(marks, 'dropped')),
      loading: false,
    });
    this.set(patch);
  }
}
