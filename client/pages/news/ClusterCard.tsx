import { memo } from 'react';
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
  const keys = rowKeys(items);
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
      {items.length > 0 && (
        <div style={{ display: 'flex', flexDirection: 'column' }}>
          {items.map((it, i) => (
            <ItemRow key={keys[i]} item={it} accent={look.accent} onOpen={onOpen} />
          ))}
        </div>
      )}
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
