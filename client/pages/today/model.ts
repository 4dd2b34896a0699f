/**
 * The Today page's data: what it reads from the engine, when, and which answers it keeps.
 *
 * One model lives as long as one visit of the page. `start` makes the six opening reads and the
 * screen read of the active filter and starts the 15 s re-read of `health` and `engine`; `stop`
 * ends the visit: the interval stops, the page refresh is withdrawn and every answer that arrives
 * later is dropped (each read remembers the visit's generation). Screen reads and the full list
 * carry sequence numbers of their own, so only the latest request's answer is shown.
 */
import { api as defaultApi, paths, type ApiClient } from '../../core/api';
import { failures } from '../../core/failures';
import { arr, field, readChains, readDigest, readFilter, readHealth, readHeartbeat, readList, readMorning, str } from '../../core/read';
import type { ChainState, EngineHealth, EngineHeartbeat, Filter, MorningDigest, NewsDigest } from '../../core/records';
import { greetingFor, localHour } from './today';

export const POLL_MS = 15_000;
export const REFRESH_DELAY_MS = 800;
export const FULL_LIST_FAILED = '取全部失败：引擎没有回包';

/** One screen answer, kept as sent (the tables read rows leniently themselves). */
export interface ScreenState {
  filterId: string;
  rows: unknown[];
  note: string | null;
  basis: string | null;
  products: unknown[];
  productsNote: string | null;
}

export interface FullListState {
  rows: unknown[];
  note: string | null;
  loading: boolean;
}

export interface TodayState {
  health: EngineHealth | null;
  chains: ChainState[];
  filters: Filter[];
  activeFilterId: string;
  screen: ScreenState | null;
  screenLoading: boolean;
  morning: MorningDigest | null;
  newsDigest: NewsDigest | null;
  engineBeat: EngineHeartbeat | null;
  fullList: FullListState | null;
  greeting: string;
}

export interface TodayModelOptions {
  api?: ApiClient;
  /** Milliseconds since the epoch; the greeting is taken from it once, at construction. */
  now?: () => number;
  pollMs?: number;
  refreshDelayMs?: number;
}

type Listener = () => void;

export class TodayModel {
  private state: TodayState;
  private readonly listeners = new Set<Listener>();
  private readonly api: ApiClient;
  private readonly pollMs: number;
  private readonly refreshDelayMs: number;
  private running = false;
  /** Changes on every start and stop: answers of an earlier visit are recognised by it. */
  private generation = 0;
  private poll: ReturnType<typeof setInterval> | null = null;
  private readonly waits = new Set<{ timer: ReturnType<typeof setTimeout>; done: () => void }>();
  private screenSeq = 0;
  private fullListSeq = 0;

  constructor(opts: TodayModelOptions = {}) {
    this.api = opts.api ?? defaultApi;
    this.pollMs = opts.pollMs ?? POLL_MS;
    this.refreshDelayMs = opts.refreshDelayMs ?? REFRESH_DELAY_MS;
    const now = (opts.now ?? Date.now)();
    this.state = {
      health: null,
      chains: [],
      filters: [],
      activeFilterId: 'focussed',
      screen: null,
      screenLoading: false,
      morning: null,
      newsDigest: null,
      engineBeat: null,
      fullList: null,
      greeting: greetingFor(localHour(now)),
    };
  }

  /* ---------------- store plumbing */

  getState = (): TodayState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(patch: Partial<TodayState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of Array.from(this.listeners)) l();
  }

  /** Whether answers of the given generation may still be applied. */
  private live(gen: number): boolean {
    return this.running && gen === this.generation;
  }

  get isRunning(): boolean {
    return this.running;
  }

  /* ---------------- visit */

  /** Opens the visit: the six reads together, the active filter's screen, and the 15 s re-read. */
  start(): void {
    if (this.running) return;
    this.running = true;
    const gen = ++this.generation;
    void this.readHealth(gen);
    void this.readEngine(gen);
    void this.readChains(gen);
    void this.readMorning(gen);
    void this.api.filters().then((answer) => {
      // A filter without an id cannot be screened: it gets no chip.
      if (this.live(gen)) this.set({ filters: readList(answer, readFilter).filter((f) => typeof f.id === 'string' && f.id !== '') });
    });
    void this.api.digest().then((answer) => {
      if (this.live(gen)) this.set({ newsDigest: readDigest(answer) });
    });
    this.loadScreen(this.state.activeFilterId);
    this.poll = setInterval(() => {
      void this.readHealth(gen);
      void this.readEngine(gen);
    }, this.pollMs);
  }

  /** Leaves the visit: stops the re-read, withdraws the refresh and drops every later answer. */
  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.generation++;
    if (this.poll !== null) clearInterval(this.poll);
    this.poll = null;
    for (const w of Array.from(this.waits)) {
      clearTimeout(w.timer);
      w.done();
    }
    this.waits.clear();
  }

  /**
   * The page refresh asked by the morning digest card: after 800 ms re-reads `health`, `chains`,
   * `morning` and `engine` and settles when all four have answered. Rejects when any of them got
   * no answer from the engine. After the page was left it does nothing.
   */
  refresh = async (): Promise<void> => {
    if (!this.running) return;
    const gen = this.generation;
    const waited = await this.wait(this.refreshDelayMs);
    if (!waited || !this.live(gen)) return;
    const answered = await Promise.all([this.readHealth(gen), this.readChains(gen), this.readMorning(gen), this.readEngine(gen)]);
    if (answered.includes(false)) throw new Error('引擎没有响应');
  };

  private wait(ms: number): Promise<boolean> {
    return new Promise((resolve) => {
      const entry = {
        timer: setTimeout(() => {
          this.waits.delete(entry);
          resolve(true);
        }, ms),
        done: () => resolve(false),
      };
      this.waits.add(entry);
    });
  }

  /* ---------------- reads */

  /** Whether the last request to the path failed (the read answered its fallback). Reads answer their sample then, never an error. */
  private failed(path: string): boolean {
    return failures.get(path) !== undefined;
  }

  private async readHealth(gen: number): Promise<boolean> {
    const answer = await this.api.health();
    const failed = this.failed(paths.health());
    // An answer that is not a record still ends the loading state: the panel shows its empty form.
    if (this.live(gen)) this.set({ health: readHealth(answer) ?? {} });
    return !failed;
  }

  private async readEngine(gen: number): Promise<boolean> {
    const answer = await this.api.engine();
    const failed = this.failed(paths.engine());
    if (this.live(gen)) this.set({ engineBeat: readHeartbeat(answer) });
    return !failed;
  }

  private async readChains(gen: number): Promise<boolean> {
    const answer = await this.api.chains();
    const failed = this.failed(paths.chains());
    if (this.live(gen)) this.set({ chains: readChains(answer)?.chains ?? [] });
    return !failed;
  }

  private async readMorning(gen: number): Promise<boolean> {
    const answer = await this.api.morning();
    const failed = this.failed(paths.morning());
    if (this.live(gen)) {
      // A digest already on screen stays when a later read gets no answer from the engine.
      if (!(failed && this.state.morning)) this.set({ morning: readMorning(answer) });
    }
    return !failed;
  }

  /* ---------------- screens */

  /** Picks a chip: its screen is read (the spinner shows meanwhile); picking the active chip again does nothing. */
  selectFilter(id: string): void {
    if (id === this.state.activeFilterId) return;
    this.set({ activeFilterId: id });
    if (this.running) this.loadScreen(id);
  }

  /** Reads the screen of a filter; an answer for a chip the user has already left is dropped. */
  private loadScreen(id: string): void {
    const gen = this.generation;
    const seq = ++this.screenSeq;
    this.set({ screenLoading: true });
    void this.api.screen(id).then((answer) => {
      if (!this.live(gen) || seq !== this.screenSeq) return;
      this.set({ screen: screenState(id, answer), screenLoading: false });
    });
  }

  /** "全部 →": every row of the active filter's screen; only the latest request's answer is shown. */
  openFullList(): void {
    if (!this.running) return;
    const gen = this.generation;
    const seq = ++this.fullListSeq;
    const id = this.state.activeFilterId;
    this.set({ fullList: { rows: [], note: null, loading: true } });
    const path = paths.screen(id, true);
    const settle = (list: FullListState) => {
      if (this.live(gen) && seq === this.fullListSeq) this.set({ fullList: list });
    };
    this.api.screen(id, true).then(
      (answer) => {
        if (this.failed(path)) settle({ rows: [], note: FULL_LIST_FAILED, loading: false });
        else settle({ rows: arr(field(answer, 'rows')), note: str(field(answer, 'note')), loading: false });
      },
      () => settle({ rows: [], note: FULL_LIST_FAILED, loading: false }),
    );
  }

  /** Closes the full list; an answer still on its way is dropped with it. */
  closeFullList(): void {
    this.fullListSeq++;
    this.set({ fullList: null });
  }
}

/** A screen answer as the focus card keeps it. */
export function screenState(filterId: string, answer: unknown): ScreenState {
  return {
    filterId,
    rows: arr(field(answer, 'rows')),
    note: str(field(answer, 'note')),
    basis: str(field(answer, 'basis')),
    products: arr(field(answer, 'products')),
    productsNote: str(field(answer, 'products_note')),
  };
}
