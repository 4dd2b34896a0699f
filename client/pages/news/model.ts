/**
 * The news hub's data for one visit: the digest, the subscriptions, the calendar, the chosen
 * category, the expanded clusters and the outstanding actions.
 *
 * `start` reads digest, subscriptions and events strictly one after another; `stop` ends the visit
 * and every answer that arrives later (of the opening reads or of an action) is dropped. Nothing is
 * re-read periodically: the page changes through its actions or by being opened again.
 *
 * Answers that are the connection layer's sample fallback stay recognisable: no write is sent from
 * them (the check boxes and the mark-all button of a sample answer do nothing).
 */
import { api as defaultApi, type ApiClient } from '../../core/api';
import { isFallback } from '../../core/http';
import { readCalendar, readClusterPage, readDigest, readList, readSubscription } from '../../core/read';
import type { CalendarEvent, NewsDigest, NewsItem, Subscription } from '../../core/records';
import { PageStore } from '../../core/frame/pageStore';
import { digestFigures, PAGE_SIZE, shownItems, visibleClusters } from './news';

export type ViewMode = 'digest' | 'timeline' | 'unread';

export interface NewsState {
  digest: NewsDigest | null;
  /** The digest shown is the built-in sample (the engine did not answer). */
  digestSample: boolean;
  subscriptions: Subscription[];
  subscriptionsSample: boolean;
  /** null while the calendar is loading. */
  events: CalendarEvent[] | null;
  eventsNote: string | null;
  categoryFilter: string;
  /** Items shown per category once its more button was used. */
  expanded: ReadonlyMap<string, readonly NewsItem[]>;
  loadingMoreCategory: string | null;
  markingAll: boolean;
  togglingId: string | null;
  mode: ViewMode;
}

export function initialNewsState(): NewsState {
  return {
    digest: null,
    digestSample: false,
    subscriptions: [],
    subscriptionsSample: false,
    events: null,
    eventsNote: null,
    categoryFilter: 'all',
    expanded: new Map(),
    loadingMoreCategory: null,
    markingAll: false,
    togglingId: null,
    mode: 'digest',
  };
}

function subscriptionList(raw: unknown): Subscription[] {
  return readList(raw, readSubscription);
}

export class NewsModel extends PageStore<NewsState> {
  private readonly api: ApiClient;
  private running = false;
  /** Changes on every start and stop: answers of an earlier visit are recognised by it. */
  private generation = 0;
  /** Categories whose next page is being read (the loading marker shows only the latest). */
  private readonly loading = new Set<string>();

  constructor(opts: { api?: ApiClient } = {}) {
    super(initialNewsState());
    this.api = opts.api ?? defaultApi;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    const gen = ++this.generation;
    this.state = initialNewsState();
    void this.open(gen);
  }

  stop(): void {
    this.running = false;
    this.generation++;
    this.loading.clear();
  }

  private live(gen: number): boolean {
    return this.running && gen === this.generation;
  }

  private async open(gen: number): Promise<void> {
    const digest = await this.api.digest();
    if (!this.live(gen)) return;
    this.storeDigest(digest);
    const subs = await this.api.subscriptions();
    if (!this.live(gen)) return;
    this.set({ subscriptions: subscriptionList(subs), subscriptionsSample: isFallback(subs) });
    const cal = await this.api.events();
    if (!this.live(gen)) return;
    const answer = readCalendar(cal);
    this.set({ events: answer?.events ?? [], eventsNote: answer?.note ?? null });
  }

  private storeDigest(raw: unknown): void {
    this.set({ digest: readDigest(raw) ?? {}, digestSample: isFallback(raw) });
  }

  setCategory(category: string): void {
    this.set({ categoryFilter: category });
  }

  setMode(mode: ViewMode): void {
    this.set({ mode });
  }

  /** The next page of a cluster, appended to what it shows (duplicates kept); a failed read appends nothing. */
  async loadMore(category: string): Promise<void> {
    if (!this.running) return;
    const gen = this.generation;
    const cluster = visibleClusters(this.state.digest, 'all').find((c) => c.category === category);
    if (!cluster || this.loading.has(category)) return;
    const before = shownItems(cluster, this.state.expanded);
    this.loading.add(category);
    this.set({ loadingMoreCategory: category });
    let page: unknown = null;
    try {
      page = await this.api.clusterItems(category, before.length, PAGE_SIZE);
    } finally {
      if (this.live(gen)) {
        this.loading.delete(category);
        const got = isFallback(page) ? null : readClusterPage(page);
        const items = got?.items ?? [];
        const patch: Partial<NewsState> = {};
        if (items.length > 0) {
          // Appended to what the cluster shows now (the expanded list may have grown meanwhile).
          const current = shownItems(cluster, this.state.expanded);
          const expanded = new Map(this.state.expanded);
          expanded.set(category, [...current, ...items]);
          patch.expanded = expanded;
        }
        if (this.state.loadingMoreCategory === category) patch.loadingMoreCategory = null;
        this.set(patch);
      }
    }
  }

  /**
   * Flips a subscription at once and sends the new state; an answer that is not a non-empty list
   * (a failed request, null, an empty or malformed list) restores the list of before the click.
   */
  async toggle(id: string): Promise<void> {
    const s = this.state;
    if (!this.running || s.togglingId !== null || s.subscriptionsSample) return;
    const entry = s.subscriptions.find((x) => x.id === id);
    if (!entry) return;
    const gen = this.generation;
    const remembered = s.subscriptions;
    const enabled = entry.enabled !== true;
    this.set({
      togglingId: id,
      subscriptions: remembered.map((x) => (x === entry ? { ...x, enabled } : x)),
    });
    const answer = await this.api.toggleSubscription<unknown>(id, enabled);
    if (!this.live(gen)) return;
    const list = Array.isArray(answer) ? subscriptionList(answer) : [];
    if (list.length === 0) {
      this.set({ togglingId: null, subscriptions: remembered });
      return;
    }
    this.set({ togglingId: null, subscriptions: list, subscriptionsSample: false });
    const digest = await this.api.digest();
    if (this.live(gen)) this.storeDigest(digest);
  }

  /** Marks every unread item read; a failed write changes nothing. */
  async markAllRead(): Promise<void> {
    const s = this.state;
    if (!this.running || s.markingAll || s.digestSample || !s.digest || digestFigures(s.digest).totalUnread === 0) return;
    const gen = this.generation;
    this.set({ markingAll: true });
    try {
      const answer = await this.api.markAllNewsRead<unknown>();
      if (!this.live(gen) || answer === null) return;
      const [digest, subs] = await Promise.all([this.api.digest(), this.api.subscriptions()]);
      if (!this.live(gen)) return;
      this.storeDigest(digest);
      this.set({ subscriptions: subscriptionList(subs), subscriptionsSample: isFallback(subs) });
    } finally {
      if (this.live(gen)) this.set({ markingAll: false });
    }
  }
}
