import { memo, useEffect, useRef, useState } from 'react';
import { colors } from '../../core/frame/tokens';
import type { NewsCluster, NewsItem } from '../../core/records';
import { Button, Card, Tag } from '../../core/ui';
import { EngineText, MixedText, isolated, engine } from '../../core/ui/Bidi';
import { categoryLook, clusterCount, itemMeta, remainingItems, rowKeys } from './news';

const ellipsis = { overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' } as const;

export interface ItemRowProps {
  item: NewsItem;
  /** The item dot's colour; null: no visible dot. */
  accent: string | null;
  onOpen: (item: NewsItem) => void;
  now?: number;
}

/** One news item: the whole row hands it to the assistant. */
export const ItemRow = memo(function ItemRow({ item, accent, onOpen, now }: ItemRowProps) {
  const symbols = (item.symbols ?? []).filter((s) => typeof s === 'string' && s !== '');
  const alsoOn = item.also_on ?? [];
  return (
    <button type="button" className="lp-news-item" data-testid="news-item" onClick={() => onOpen(item)}>
      <span aria-hidden className="lp-news-dot" style={{ background: accent ?? 'transparent' }} />
      <span style={{ flex: 1, minWidth: 0 }}>
        <span {...isolated('lp-news-title')}>{engine(item.title, '--')}</span>
        <span className="lp-news-meta">
          <MixedText>{itemMeta(item, now)}</MixedText>
          {symbols.length > 0 && (
            <span style={{ color: colors.cyan }}>
              {' · '}
              <EngineText>{symbols.join(' ')}</EngineText>
            </span>
          )}
          {alsoOn.length > 0 && ` · 另有 ${alsoOn.length} 源同报`}
        </span>
      </span>
      <span className="lp-news-talk">就这条聊 →</span>
    </button>
  );
});

/** Lists up to this long are mounted whole; longer ones mount their rows block by block as they near the view. */
export const EAGER_ROWS = 60;
/** Rows per block of a long list; the first block is mounted at once. */
export const BLOCK_ROWS = 20;
/** Height kept for a row not mounted yet (a title line and a meta line). */
const ROW_ESTIMATE = 50;
/** How far beyond the column's visible part a block is mounted ahead. */
const AHEAD = '900px 0px';

interface BlockProps {
  items: readonly NewsItem[];
  keys: readonly string[];
  start: number;
  end: number;
  accent: Accent;
  onOpen: (item: NewsItem) => void;
  eager: boolean;
}

/** The dot colour of every row, or a rule per row (the timeline mixes categories). */
export type Accent = string | null | ((item: NewsItem) => string | null);

const accentOf = (accent: Accent, item: NewsItem) => (typeof accent === 'function' ? accent(item) : accent);

/**
 * Rows start..end of a list. A lazy block holds their room until it comes within reach of the
 * scrolling column, then mounts its rows and keeps them.
 */
const RowBlock = memo(function RowBlock({ items, keys, start, end, accent, onOpen, eager }: BlockProps) {
  const [mounted, setMounted] = useState(eager || typeof IntersectionObserver === 'undefined');
  const holder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = holder.current;
    if (mounted || !el) return;
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          io.disconnect();
          setMounted(true);
        }
      },
      { root: el.closest('.lp-news-col'), rootMargin: AHEAD },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [mounted]);
  if (!mounted) return <div ref={holder} aria-hidden data-testid="news-rows-pending" data-rows={end - start} style={{ height: (end - start) * ROW_ESTIMATE }} />;
  const rows = [];
  for (let i = start; i < end; i++) rows.push(<ItemRow key={keys[i]} item={items[i]} accent={accentOf(accent, items[i])} onOpen={onOpen} />);
  return <>{rows}</>;
});

export interface RowListProps {
  items: readonly NewsItem[];
  accent: Accent;
  onOpen: (item: NewsItem) => void;
}

/**
 * The item rows of a card. An expanded cluster may hold hundreds: past the first block, rows are
 * mounted only as the column scrolls near them, so a page with every cluster expanded draws what
 * is in view and not a thousand rows at once.
 */
export const RowList = memo(function RowList({ items, accent, onOpen }: RowListProps) {
  // Rows appended after the list was first drawn come from its more button, which the user sees:
  // they are mounted at once where the button stood.
  const [firstLength] = useState(items.length);
  const keys = rowKeys(items);
  const blocks = [];
  const short = items.length <= EAGER_ROWS;
  for (let start = 0; start < items.length; start += BLOCK_ROWS) {
    const end = Math.min(items.length, start + BLOCK_ROWS);
    const eager = short || start === 0 || end > firstLength;
    // A block's key is its first row's: the blocks already mounted stay mounted when a page is appended.
    blocks.push(<RowBlock key={keys[start]} items={items} keys={keys} start={start} end={end} accent={accent} onOpen={onOpen} eager={eager} />);
  }
  return <div style={{ display: 'flex', flexDirection: 'column' }}>{blocks}</div>;
});

export interface ClusterCardProps {
  cluster: NewsCluster;
  items: readonly NewsItem[];
  loading: boolean;
  onMore: (category: string) => void;
  onOpen: (item: NewsItem) => void;
}

/** One category of the round: why it concerns the user, its items and the way to more of them. */
export const ClusterCard = memo(function ClusterCard({ cluster, items, loading, onMore, onOpen }: ClusterCardProps) {
  const look = categoryLook(cluster.category);
  const unread = typeof cluster.unread === 'number' && Number.isFinite(cluster.unread) ? cluster.unread : 0;
  const remaining = remainingItems(cluster, items.length);
  const llm = cluster.relevance_kind === 'llm';
  const category = typeof cluster.category === 'string' ? cluster.category : '';
  return (
    <Card
      padding={14}
      data-testid="news-cluster"
      data-category={category}
      style={{ borderLeft: `2px solid ${look.accent ?? colors.line}`, display: 'flex', flexDirection: 'column', gap: 10 }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 }}>
        <Tag tone={look.tone} size="sm" style={{ maxWidth: 220 }}>
          <span {...isolated()} style={ellipsis}>
            {engine(cluster.label, engine(cluster.category, '--'))}
          </span>
        </Tag>
        <span data-testid="cluster-count" style={{ fontSize: 11.5, color: colors.text4 }}>
          {clusterCount(cluster, items.length)}
        </span>
        {unread > 0 && (
          <Tag tone="up" size="sm" style={{ marginLeft: 'auto' }}>
            {unread} 未读
          </Tag>
        )}
      </div>
      <div style={{ background: colors.block, borderRadius: 8, padding: '8px 10px' }}>
        <div style={{ fontSize: 11, color: colors.text4, marginBottom: 4 }}>
          {llm ? 'AI 摘要 · 为什么和你有关' : '规则判断 · 为什么和你有关'}
          {!llm && <span style={{ marginLeft: 6, color: colors.text5 }}>非模型生成</span>}
        </div>
        <div {...isolated()} style={{ fontSize: 12.5, lineHeight: 1.6, color: colors.text2, overflowWrap: 'anywhere' }}>
          {engine(cluster.relevance, '--')}
        </div>
      </div>
      {items.length > 0 && <RowList items={items} accent={look.accent} onOpen={onOpen} />}
      {remaining > 0 && (
        <button type="button" className="lp-news-more" disabled={loading} onClick={() => onMore(category)}>
          {loading ? '加载中…' : `展开更多（还有 ${remaining} 条）`}
        </button>
      )}
      <div style={{ display: 'flex', justifyContent: 'flex-end' }}>
        <Button tone="primary" title="以这簇头条发起对话" disabled={items.length === 0} onClick={() => items[0] && onOpen(items[0])} style={{ height: 28, fontSize: 12 }}>
          就这条聊 →
        </Button>
      </div>
    </Card>
  );
});
