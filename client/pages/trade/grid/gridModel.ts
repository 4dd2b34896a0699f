/**
 * What the nine-grid decides: the alert group it shows (kept when a read fails or answers empty,
 * then marked stale), the chosen market and timeframe, the reload tick that makes every cell read
 * its bars again, the poke count of each symbol (a live event reloads that cell only), the seen set
 * and the pin requests.
 *
 * The group is read when the grid is shown and then every 30 s while the document is visible; each
 * periodic read raises the reload tick, and so does a read whose membership differs from the last.
 */
import { PageStore } from '../../../core/frame/pageStore';
import { api as defaultApi, type ApiClient } from '../../../core/api';
import { isFallback } from '../../../core/http';
import { field } from '../../../core/read';
import { iso } from '../../../core/ui/Bidi';
import {
  EMPTY_GROUP, GRID_REFRESH_MS, GROUP_UNAVAILABLE, PIN_FAILED, addSeen, loadSeen, membershipSignature, pinWarning, readGroup, saveSeen,
  type GridGroup,
} from './group';

export interface GridState {
  group: GridGroup;
  /** The group was read at least once with markets. */
  loaded: boolean;
  /** The last read failed or answered empty: the group shown is the one read before. */
  stale: boolean;
  /** Unix seconds of the read the shown group came from (0 before the first). */
  readAt: number;
  market: string;
  timeframe: string;
  /** Symbol whose pin request runs. */
  pinning: string | null;
  error: string | null;
  /** The message of the last pin request (its failure, or the warning of a pin no rule watches). */
  notice: { text: string; failed: boolean } | null;
  reloadTick: number;
  pokes: Record<string, number>;
  seen: string[];
  /** Symbols pinned with the answer `watched: false`, while they stand pinned in the group. */
  unwatchedPins: string[];
}

export interface GridModelOptions {
  api?: ApiClient;
  refreshMs?: number;
  storage?: Storage | null;
}

export class GridModel extends PageStore<GridState> {
  private readonly api: ApiClient;
  private readonly refreshMs: number;
  private readonly storage: Storage | null | undefined;
  private running = false;
  private generation = 0;
  private readSeq = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private signature: string | null = null;
  private lastTick = 0;
  private seenSet = new Set<string>();

  constructor(opts: GridModelOptions = {}) {
    super({
      group: EMPTY_GROUP,
      loaded: false,
      stale: false,
      readAt: 0,
      market: 'CN',
      timeframe: '5m',
      pinning: null,
      error: null,
      notice: null,
      reloadTick: 0,
      pokes: {},
      seen: [],
      unwatchedPins: [],
    });
    this.api = opts.api ?? defaultApi;
    this.refreshMs = opts.refreshMs ?? GRID_REFRESH_MS;
    this.storage = opts.storage;
  }

  seenKeys(): ReadonlySet<string> {
    return this.seenSet;
  }

  /** The grid shows: the seen set is loaded, the group read at once and then every 30 s. */
  start(liveCount = 0): void {
    if (this.running) return;
    this.running = true;
    this.generation++;
    this.lastTick = liveCount;
    const seen = this.storage === undefined ? loadSeen() : loadSeen(this.storage);
    this.seenSet = new Set(seen);
    this.set({ seen });
    this.timer = setInterval(() => {
      if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
      this.set({ reloadTick: this.state.reloadTick + 1 });
      void this.read();
    }, this.refreshMs);
    void this.read();
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation++;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  pickMarket(key: string): void {
    if (key !== this.state.market) this.set({ market: key });
  }

  pickTimeframe(tf: string): void {
    if (tf !== this.state.timeframe) this.set({ timeframe: tf });
  }

  /** The live tick of the desk: a new non-zero count pokes that symbol's cell and reads the group. */
  onLiveTick(symbol: string, count: number): void {
    if (!this.running || count === this.lastTick) return;
    this.lastTick = count;
    if (count === 0) return;
    if (symbol !== '') this.set({ pokes: { ...this.state.pokes, [symbol]: (this.state.pokes[symbol] ?? 0) + 1 } });
    void this.read();
  }

  /** Reads the group; an empty or failed answer keeps the previous group, marked stale. */
  async read(): Promise<void> {
    if (!this.running) return;
    const seq = ++this.readSeq;
    const gen = this.generation;
    const answer = await this.api.watchlist().catch(() => null);
    if (gen !== this.generation || seq !== this.readSeq) return;
    const group = isFallback(answer) ? EMPTY_GROUP : readGroup(answer);
    if (group.markets.length === 0) {
      this.set({ error: GROUP_UNAVAILABLE, stale: this.state.loaded });
      return;
    }
    const sig = membershipSignature(group);
    const changed = sig !== this.signature;
    this.signature = sig;
    // A pin answered "not watched" is noted on its cell while the group holds it pinned and unwatched.
    const pinnedUnwatched = new Set(
      group.markets.flatMap((m) => m.entries.filter((e) => e.pinned === true && e.watched !== true).map((e) => e.symbol)),
    );
    const unwatchedPins = this.state.unwatchedPins.filter((s) => pinnedUnwatched.has(s));
    this.set({
      group,
      loaded: true,
      stale: false,
      error: null,
      readAt: Date.now() / 1000,
      unwatchedPins: unwatchedPins.length === this.state.unwatchedPins.length ? this.state.unwatchedPins : unwatchedPins,
      ...(changed ? { reloadTick: this.state.reloadTick + 1 } : {}),
    });
  }

  /** Opening an entry marks its signal seen (kept on this computer, the last 500). */
  markSeen(key: unknown): void {
    if (typeof key !== 'string' || key === '' || this.seenSet.has(key)) return;
    const seen = addSeen(this.state.seen, key);
    this.seenSet = new Set(seen);
    if (this.storage === undefined) saveSeen(seen);
    else saveSeen(seen, this.storage);
    this.set({ seen });
  }

  /** Pins or unpins; ignored while another pin request runs; the group is read again in every case. */
  async togglePin(symbol: string, pinned: boolean): Promise<void> {
    if (!this.running || this.state.pinning !== null || symbol === '') return;
    const gen = this.generation;
    this.set({ pinning: symbol, notice: null });
    const answer = await (pinned ? this.api.unpin(symbol) : this.api.pin(symbol)).catch(() => null);
    if (gen !== this.generation) return;
    const patch: Partial<GridState> = { pinning: null };
    if (answer === null || typeof answer !== 'object' || field(answer, 'ok') === false) {
      patch.notice = { text: PIN_FAILED, failed: true };
    } else if (!pinned && !('removed' in answer) && field(answer, 'watched') === false) {
      patch.notice = { text: pinWarning(symbol, (t) => iso(t)), failed: false };
      if (!this.state.unwatchedPins.includes(symbol)) patch.unwatchedPins = [...this.state.unwatchedPins, symbol];
    } else if (pinned) {
      patch.unwatchedPins = this.state.unwatchedPins.filter((s) => s !== symbol);
    }
    this.set(patch);
    await this.read();
  }
}
