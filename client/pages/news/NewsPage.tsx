import { memo, useMemo } from 'react';
import { useNavigate } from 'react-router-dom';
import { Page, PageLoading } from '../../core/frame';
import { usePageModel } from '../../core/frame/usePageModel';
import { colors, toneSoft } from '../../core/frame/tokens';
import { newsDiscussionRoute } from '../../core/newsRoute';
import type { NewsCluster, NewsDigest, NewsItem } from '../../core/records';
import { Card, EmptyState } from '../../core/ui';
import { MixedText, engine, isolated } from '../../core/ui/Bidi';
import { ClusterCard, RowList } from './ClusterCard';
import { NewsModel, type NewsState } from './model';
import { MARK_ALL_TITLE, categoryLook, digestFigures, newsEmptyText, newsSubtitle, shownItems, timelineItems, visibleClusters } from './news';
import { SourceHealthBand } from './SourceBand';
import { CalendarCard, HotWordsCard } from './SidePanels';
import { ModeSelector, SubscriptionCards } from './Subscriptions';
import './news.css';

const EMPTY: readonly never[] = [];

interface ChipRowProps {
  clusters: readonly NewsCluster[];
  categoryFilter: string;
  onCategory: (category: string) => void;
  markingAll: boolean;
  /** The mark-all button can be used (unread items, a digest from the engine). */
  canMark: boolean;
  onMarkAll: () => void;
}

/** "全部", one chip per cluster with its unread count, and the mark-all button. */
const ChipRow = memo(function ChipRow({ clusters, categoryFilter, onCategory, markingAll, canMark, onMarkAll }: ChipRowProps) {
  const usable = canMark && !markingAll;
  const chip = (key: string, value: string, label: React.ReactNode, on: boolean) => (
    <button key={key} type="button" className="lp-news-chip" aria-pressed={on} data-on={on} onClick={() => onCategory(value)}>
      {label}
    </button>
  );
  return (
    <div role="toolbar" aria-label="类别" style={{ display: 'flex', alignItems: 'center', gap: 6, flexWrap: 'wrap' }}>
      {chip('all', 'all', '全部', categoryFilter === 'all')}
      {clusters.map((c, i) => {
        const category = typeof c.category === 'string' ? c.category : '';
        const unread = typeof c.unread === 'number' && Number.isFinite(c.unread) ? c.unread : 0;
        return chip(
          `${category}#${i}`,
          category,
          <>
            <span {...isolated()}>{engine(c.label, engine(c.category, '--'))}</span>
            <span style={{ marginLeft: 4, opacity: 0.6 }}>{unread}</span>
          </>,
          categoryFilter === category,
        );
      })}
      <button
        type="button"
        title={MARK_ALL_TITLE}
        disabled={!usable}
        onClick={onMarkAll}
        style={{
          marginLeft: 'auto',
          height: 26,
          padding: '0 10px',
          borderRadius: 13,
          fontSize: 12,
          cursor: usable ? 'pointer' : 'not-allowed',
          color: usable ? colors.primarySoft : colors.text5,
          background: usable ? 'rgba(76,125,255,0.10)' : 'transparent',
        }}
      >
        {markingAll ? '标记中…' : '全部标记已读'}
      </button>
    </div>
  );
});

function Banner({ llm }: { llm: boolean }) {
  return (
    <div style={{ display: 'flex', gap: 8, alignItems: 'flex-start', padding: '8px 12px', borderRadius: 10, background: 'rgba(76,125,255,0.08)', fontSize: 12, lineHeight: 1.6, color: colors.text3 }}>
      <span style={{ flex: 'none', fontSize: 10.5, fontWeight: 600, padding: '1px 6px', borderRadius: 6, color: colors.primarySoft, background: toneSoft.primary }}>归类推送</span>
      <span>
        按「与你持仓和关注品种的相关性」排序，不按时间倒序。
        {llm
          ? '每簇那句相关性说明由模型生成 —— 是推断不是事实，请对照原文核对。'
          : '每簇那句相关性说明由分类规则（在跟品种 + 关注词命中）拼出，没有模型读过全文：它只回答「提到了什么」，不构成判断。'}
      </span>
    </div>
  );
}

export interface NewsPageProps {
  /** The model of a visit (tests hand in one with an observed connection). */
  createModel?: () => NewsModel;
}

/** Route "/news": the engine's grouped news round, its sources, the subscriptions and the calendar. */
export function NewsPage({ createModel }: NewsPageProps = {}) {
  const [model, s] = usePageModel<NewsModel, NewsState>(createModel ?? (() => new NewsModel()));
  const navigate = useNavigate();
  const actions = useMemo(
    () => ({
      open: (item: NewsItem) => navigate(newsDiscussionRoute(item)),
      more: (category: string) => void model.loadMore(category),
      toggle: (id: string) => void model.toggle(id),
      markAll: () => void model.markAllRead(),
      category: (c: string) => model.setCategory(c),
      mode: (m: Parameters<NewsModel['setMode']>[0]) => model.setMode(m),
    }),
    [model, navigate],
  );

  const digest = s.digest;
  return (
    <Page title="资讯中枢" subtitle={<MixedText>{newsSubtitle(digest)}</MixedText>} scroll={false}>
      {digest === null ? (
        <PageLoading />
      ) : (
        <div className="lp-news-grid" data-testid="news-grid">
          <div className="lp-news-col" data-testid="news-left">
            <ModeSelector mode={s.mode} subscriptions={s.subscriptions} onMode={actions.mode} />
            <SubscriptionCards subscriptions={s.subscriptions} sample={s.subscriptionsSample} togglingId={s.togglingId} onToggle={actions.toggle} />
          </div>
          <Centre
            digest={digest}
            sample={s.digestSample}
            categoryFilter={s.categoryFilter}
            expanded={s.expanded}
            loadingMoreCategory={s.loadingMoreCategory}
            markingAll={s.markingAll}
            timeline={s.mode === 'timeline'}
            onCategory={actions.category}
            onMarkAll={actions.markAll}
            onMore={actions.more}
            onOpen={actions.open}
          />
          <div className="lp-news-col" data-testid="news-right">
            <CalendarCard events={s.events} note={s.eventsNote} />
            <HotWordsCard hotspots={digest.hotspots ?? EMPTY} keywordHits={digest.keyword_hits ?? EMPTY} readLater={digest.read_later ?? EMPTY} />
          </div>
        </div>
      )}
    </Page>
  );
}

interface CentreProps {
  digest: NewsDigest;
  sample: boolean;
  categoryFilter: string;
  expanded: ReadonlyMap<string, readonly NewsItem[]>;
  loadingMoreCategory: string | null;
  markingAll: boolean;
  /** The timeline view: the items in one list, newest first, instead of the cluster cards. */
  timeline: boolean;
  onCategory: (category: string) => void;
  onMarkAll: () => void;
  onMore: (category: string) => void;
  onOpen: (item: NewsItem) => void;
}

const timelineAccent = (item: NewsItem) => categoryLook(item.category).accent;

function Timeline({ clusters, expanded, onOpen }: { clusters: readonly NewsCluster[]; expanded: ReadonlyMap<string, readonly NewsItem[]>; onOpen: (item: NewsItem) => void }) {
  const items = useMemo(() => timelineItems(clusters, expanded), [clusters, expanded]);
  return (
    <Card padding={10} data-testid="news-timeline">
      <RowList items={items} accent={timelineAccent} onOpen={onOpen} />
    </Card>
  );
}

/** The centre column: the source band, the explanation, the chips and the cluster cards. */
const Centre = memo(function Centre(p: CentreProps) {
  const { digest } = p;
  const f = digestFigures(digest);
  const clusters = digest.clusters ?? EMPTY;
  const visible = visibleClusters(digest, p.categoryFilter);
  return (
    <div className="lp-news-col" data-testid="news-centre">
      <SourceHealthBand sources={digest.sources} generatedAt={digest.generated_at} />
      {(f.hasSources || clusters.length > 0) && <Banner llm={f.llmRelevance} />}
      <ChipRow
        clusters={clusters}
        categoryFilter={p.categoryFilter}
        onCategory={p.onCategory}
        markingAll={p.markingAll}
        canMark={f.totalUnread > 0 && !p.sample}
        onMarkAll={p.onMarkAll}
      />
      {p.timeline && visible.length > 0 && <Timeline clusters={visible} expanded={p.expanded} onOpen={p.onOpen} />}
      {!p.timeline &&
        visible.map((c, i) => (
          <ClusterCard
            key={`${typeof c.category === 'string' ? c.category : ''}#${i}`}
            cluster={c}
            items={shownItems(c, p.expanded)}
            loading={p.loadingMoreCategory !== null && p.loadingMoreCategory === c.category}
            onMore={p.onMore}
            onOpen={p.onOpen}
          />
        ))}
      {visible.length === 0 && (
        <EmptyState>
          <span data-testid="news-empty">
            <MixedText>{newsEmptyText(digest, p.categoryFilter)}</MixedText>
          </span>
        </EmptyState>
      )}
    </div>
  );
});
