/**
 * Scenes of the alert group ("watchlist") laid over the engine's own: a fixed group per market that
 * pins and unpins change, an empty answer, and pins the engine answers with `watched: false`. Set
 * through the control API ("/__sim/watchlist") or `sim.control.setWatch`.
 *
 * - `group: "mixed"`: CN with four entries (a pinned watched one, a watched one, a registered one
 *   that no rule watches, one that is not registered), CRYPTO without entries, US with two (a
 *   watched tokenised stock and a pinned one no rule watches); every signal entry has a dedup key.
 * - `group: "overflow"`: CN with nine pinned entries and `pinned_over_slots` 3, CRYPTO and US empty.
 * - `group: "empty"`: `{slots: 9, markets: []}` (the watcher process is not running).
 * - `group: "unlabelled"`: the mixed group without labels, `slots` 0 and a market without a key.
 * - `pinWatched: false`: every pin answers `watched: false` (over the engine's group too).
 */
import type * as R from '../../../client/core/records.ts';

export type WatchGroupName = 'mixed' | 'overflow' | 'empty' | 'unlabelled';

export type WatchScene = {
  group?: WatchGroupName;
  pinWatched?: boolean;
};

const GROUPS: readonly WatchGroupName[] = ['mixed', 'overflow', 'empty', 'unlabelled'];

/** Reads a scene from a control request body; unknown fields are ignored. */
export function parseWatchScene(body: unknown): WatchScene {
  const b = body !== null && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  const scene: WatchScene = {};
  if (typeof b.group === 'string' && (GROUPS as readonly string[]).includes(b.group)) scene.group = b.group as WatchGroupName;
  if (typeof b.pinWatched === 'boolean') scene.pinWatched = b.pinWatched;
  return scene;
}

type Entry = Required<Pick<R.WatchEntry, 'symbol' | 'known' | 'watched' | 'pinned'>> & R.WatchEntry;
type Market = { key?: string; label?: string; entries: Entry[] };

const OVERFLOW_SYMBOLS = [
  'CN.SHFE.au888', 'CN.INE.sc888', 'CN.SHFE.ag888', 'CN.SHFE.cu888', 'CN.SHFE.rb888', 'CN.DCE.i888', 'CN.DCE.m888', 'CN.DCE.p888', 'CN.CZCE.TA888',
  'CN.CZCE.MA888', 'CN.CZCE.SR888', 'CN.CFFEX.IF888',
];

function build(name: WatchGroupName, now: number): Market[] {
  if (name === 'empty') return [];
  if (name === 'overflow') {
    return [
      {
        key: 'CN',
        label: '国内期货',
        entries: OVERFLOW_SYMBOLS.map((symbol, i) => ({
          symbol, dedup_key: `grid:${symbol}:${i}`, direction: i % 2 ? 'short' : 'long', known: true, watched: true, pinned: true, rule_id: 'ma-breakout', fired_at: now - 600 * (i + 1),
        })),
      },
      { key: 'CRYPTO', label: '加密', entries: [] },
      { key: 'US', label: '美股', entries: [] },
    ];
  }
  const markets: Market[] = [
    {
      key: 'CN',
      label: '国内期货',
      entries: [
        { symbol: 'CN.SHFE.au888', dedup_key: 'grid:au:1', direction: 'long', known: true, watched: true, pinned: true, rule_id: 'ma-breakout', fired_at: now - 300 },
        { symbol: 'CN.INE.sc888', dedup_key: 'grid:sc:1', direction: 'short', known: true, watched: true, pinned: false, rule_id: 'vol-spike', fired_at: now - 90 },
        { symbol: 'CN.DCE.m888', direction: 'neutral', known: true, watched: false, pinned: false, fired_at: null },
        { symbol: 'CN.ZCE.zz999', direction: 'neutral', known: false, watched: false, pinned: false, fired_at: null },
      ],
    },
    { key: 'CRYPTO', label: '加密', entries: [] },
    {
      key: 'US',
      label: '美股',
      entries: [
        { symbol: 'US.NASDAQ.NVDA', dedup_key: 'grid:nvda:1', direction: 'long', known: true, watched: true, pinned: false, rule_id: 'gap-open', fired_at: now - 7200 },
        { symbol: 'US.NASDAQ.AAPL', direction: 'neutral', known: true, watched: false, pinned: true, fired_at: null },
      ],
    },
  ];
  if (name === 'unlabelled') {
    for (const m of markets) delete m.label;
    markets.push({ label: '无键', entries: [{ symbol: 'CN.SHFE.cu888', known: true, watched: true, pinned: false }] });
  }
  return markets;
}

export class WatchScenes {
  scene: WatchScene = {};
  private markets: Market[] | null = null;

  set(scene: WatchScene, now: number): void {
    this.scene = scene;
    this.markets = scene.group ? build(scene.group, now) : null;
  }

  clear(): void {
    this.scene = {};
    this.markets = null;
  }

  /** The scene's group, or null to answer the engine's own. */
  watchlist(): R.Watchlist | null {
    if (this.markets === null) return null;
    const slots = this.scene.group === 'unlabelled' ? 0 : 9;
    return {
      slots,
      markets: this.markets.map((m) => {
        // Pinned first, in the order they were pinned; the rest after them; nine at most.
        const pinned = m.entries.filter((e) => e.pinned);
        const rest = m.entries.filter((e) => !e.pinned);
        const shown = [...pinned, ...rest].slice(0, 9).map((e) => ({ ...e }));
        return { ...(m.key ? { key: m.key } : {}), ...(m.label ? { label: m.label } : {}), pinned_over_slots: Math.max(0, pinned.length - 9), entries: shown } as R.WatchMarket;
      }),
    };
  }

  /** A pin over the scene's group (null: the engine's own answers); `watched` from the entry, or false with `pinWatched: false`. */
  pin(symbol: unknown): { ok: boolean; watched: boolean; symbol?: string; error?: string } | null {
    if (this.markets === null) return null;
    if (typeof symbol !== 'string' || !symbol.trim()) return { ok: false, error: '缺少 symbol', watched: false };
    const market = this.marketOf(symbol);
    let entry = market.entries.find((e) => e.symbol === symbol);
    if (entry) {
      market.entries = market.entries.filter((e) => e !== entry);
      entry.pinned = true;
    } else {
      entry = { symbol, known: false, watched: false, pinned: true, direction: 'neutral', fired_at: null };
    }
    // The newest pin stands last among the pins.
    const pins = market.entries.filter((e) => e.pinned);
    market.entries = [...pins, entry, ...market.entries.filter((e) => !e.pinned)];
    return { ok: true, watched: this.scene.pinWatched === false ? false : entry.watched, symbol };
  }

  unpin(symbol: string | null): { ok: boolean; removed: boolean; error?: string } | null {
    if (this.markets === null) return null;
    if (!symbol) return { ok: false, error: '缺少 symbol', removed: false };
    let removed = false;
    for (const m of this.markets) {
      for (const e of m.entries) {
        if (e.symbol === symbol && e.pinned) {
          e.pinned = false;
          removed = true;
        }
      }
    }
    return { ok: true, removed };
  }

  private marketOf(symbol: string): Market {
    const key = symbol.split('.')[0];
    const list = this.markets!;
    const found = list.find((m) => m.key === key) ?? list.find((m) => m.key === 'CN');
    if (found) return found;
    const made: Market = { key: 'CN', label: '国内期货', entries: [] };
    list.push(made);
    return made;
  }
}
