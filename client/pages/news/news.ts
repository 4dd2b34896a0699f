/**
 * The news hub's derived values: the figures of a digest, the page header's subtitle, the centre
 * column's empty text, a cluster's paging figures and the look of a category. Pure functions over
 * answers already read leniently (`readDigest`): every field may be absent.
 */
import { fmtRelative } from '../../core/format';
import type { NewsCluster, NewsDigest, NewsItem } from '../../core/records';
import type { Tone } from '../../core/frame/tokens';
import { cssVar } from '../../core/frame/tokens';
import { iso } from '../../core/ui/Bidi';

export const LOADING_SUBTITLE = '正在加载…';
export const PAGE_SIZE = 40;
export const MARK_ALL_TITLE = '历史所有未读一次标记为已读（不限时间窗）';

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/** What a digest says about its round: the counts of the page's subtitle, banner and empty texts. */
export interface DigestFigures {
  /** The digest has a `sources` field (an empty list counts). */
  sourcesPresent: boolean;
  sourceCount: number;
  failedCount: number;
  fetchedSum: number;
  /** At least one source row. */
  hasSources: boolean;
  /** A `sources` field with no row: the news domain is not connected. */
  noSources: boolean;
  /** Source rows beside a non-empty `note`: every source failed in this round. */
  allFailed: boolean;
  /** Some cluster's relevance sentence comes from a language model. */
  llmRelevance: boolean;
  /** The sum of `unread` over every cluster (not only the visible ones). */
  totalUnread: number;
  note: string;
}

export function digestFigures(d: NewsDigest): DigestFigures {
  const sourcesPresent = Array.isArray(d.sources);
  const sources = d.sources ?? [];
  const note = typeof d.note === 'string' ? d.note : '';
  const clusters = d.clusters ?? [];
  const sourceCount = sources.length;
  return {
    sourcesPresent,
    sourceCount,
    failedCount: sources.filter((s) => s.ok === false).length,
    fetchedSum: sources.reduce((sum, s) => sum + count(s.fetched), 0),
    hasSources: sourceCount > 0,
    noSources: sourcesPresent && sourceCount === 0,
    allFailed: sourceCount > 0 && note !== '',
    llmRelevance: clusters.some((c) => c.relevance_kind === 'llm'),
    totalUnread: clusters.reduce((sum, c) => sum + count(c.unread), 0),
    note,
  };
}

/** The page header's subtitle: the first rule that holds. */
export function newsSubtitle(d: NewsDigest | null): string {
  if (!d) return LOADING_SUBTITLE;
  const f = digestFigures(d);
  if (f.allFailed) return '所有源本轮都抓取失败 —— 下面是之前留下的内容，不是当下';
  if (f.hasSources) {
    return `按类别归类 · 未读 ${f.totalUnread} · ${f.sourceCount - f.failedCount}/${f.sourceCount} 源正常 · 本轮 ${f.fetchedSum} 条`;
  }
  if (f.noSources) return f.note ? iso(f.note) : '资讯域未接入';
  return '资讯源状态未知 —— 这一版后端没返回源健康';
}

/** The centre column's text when no cluster is visible: the first rule that holds. */
export function newsEmptyText(d: NewsDigest, categoryFilter: string): string {
  const f = digestFigures(d);
  if (f.noSources) return f.note ? iso(f.note) : '资讯域未接入 —— 去 check 一下 news.yaml 与数据库路径';
  if (f.allFailed) return '所有源本轮都没抓到，库里也没有可展示的内容 —— 看上面的源健康带';
  if (f.sourcesPresent && categoryFilter === 'all') return '本轮所有源都通了，但一条都没返回 —— 看上面的源健康带';
  if (f.sourcesPresent) return '该类别下本轮没有条目，切到「全部」看其他类别';
  return '暂无可展示的条目';
}

/** The clusters the centre column shows: all of them, or those of the chosen category. */
export function visibleClusters(d: NewsDigest | null, categoryFilter: string): NewsCluster[] {
  const all = d?.clusters ?? [];
  return categoryFilter === 'all' ? all : all.filter((c) => c.category === categoryFilter);
}

const NO_ITEMS: readonly NewsItem[] = [];

/** The items a cluster shows: its expanded list when the more button was used, else its own. */
export function shownItems(c: NewsCluster, expanded: ReadonlyMap<string, readonly NewsItem[]>): readonly NewsItem[] {
  const key = typeof c.category === 'string' ? c.category : '';
  return expanded.get(key) ?? c.items ?? NO_ITEMS;
}

/** How many items the category holds in the round: `total`, else exactly what is shown. */
export function clusterTotal(c: NewsCluster, shown: number): number {
  return typeof c.total === 'number' && Number.isFinite(c.total) ? c.total : shown;
}

/** Items left to load, never below 0. */
export function remainingItems(c: NewsCluster, shown: number): number {
  return Math.max(0, clusterTotal(c, shown) - shown);
}

/** The count in a cluster's head: "{shown} / {total} 条" while items are left, else "{total} 条". */
export function clusterCount(c: NewsCluster, shown: number): string {
  const total = clusterTotal(c, shown);
  return shown < total ? `${shown} / ${total} 条` : `${total} 条`;
}

export interface CategoryLook {
  /** Colour of the card's left border and of the item dot; null: none. */
  accent: string | null;
  tone: Tone;
}

const LOOKS: Record<string, CategoryLook> = {
  macro: { accent: cssVar('warn'), tone: 'warn' },
  energy: { accent: cssVar('cyan'), tone: 'cyan' },
  metals: { accent: cssVar('purple'), tone: 'purple' },
  tech: { accent: cssVar('purple'), tone: 'purple' },
  finance: { accent: cssVar('primarySoft'), tone: 'primary' },
  general: { accent: cssVar('text4'), tone: 'default' },
};

const PLAIN_LOOK: CategoryLook = { accent: null, tone: 'default' };

export function categoryLook(category: unknown): CategoryLook {
  return typeof category === 'string' && Object.hasOwn(LOOKS, category) ? LOOKS[category] : PLAIN_LOOK;
}

/** Who carried an item: its channel, else its source key, else "来源未知" (engine text marked). */
export function itemSource(item: NewsItem): string {
  if (typeof item.channel === 'string' && item.channel !== '') return iso(item.channel);
  if (typeof item.source === 'string' && item.source !== '') return iso(item.source);
  return '来源未知';
}

/** The first part of an item's meta line: "{source} · {relative time}". */
export function itemMeta(item: NewsItem, now?: number): string {
  return `${itemSource(item)} · ${fmtRelative(item.published_at, now)}`;
}

/**
 * React keys for a list that may hold the same item twice (overlapping pages): the id and its
 * occurrence, so no row is dropped or doubled and appended rows keep the keys of those before them.
 */
export function rowKeys(items: readonly NewsItem[]): string[] {
  const seen = new Map<string, number>();
  return items.map((it, i) => {
    const id = typeof it.id === 'string' ? `id:${it.id}` : `at:${i}`;
    const n = seen.get(id) ?? 0;
    seen.set(id, n + 1);
    return `${id}#${n}`;
  });
}

/** Sum of `unread` over the subscriptions of kind "category" (the unread view's count). */
export function categoryUnread(subs: readonly { kind?: string; unread?: number }[]): number {
  return subs.reduce((sum, s) => sum + (s.kind === 'category' ? count(s.unread) : 0), 0);
}

/**
 * The timeline view: the items the page holds for the visible clusters (expanded lists included),
 * each once, newest first; items without a time last, in the order met.
 */
export function timelineItems(clusters: readonly NewsCluster[], expanded: ReadonlyMap<string, readonly NewsItem[]>): NewsItem[] {
  const seen = new Set<string>();
  const out: { item: NewsItem; at: number; order: number }[] = [];
  for (const c of clusters) {
    for (const item of shownItems(c, expanded)) {
      if (typeof item.id === 'string') {
        if (seen.has(item.id)) continue;
        seen.add(item.id);
      }
      const at = typeof item.published_at === 'number' && Number.isFinite(item.published_at) ? item.published_at : -Infinity;
      out.push({ item, at, order: out.length });
    }
  }
  out.sort((a, b) => (b.at === a.at ? a.order - b.order : b.at > a.at ? 1 : -1));
  return out.map((x) => x.item);
}
