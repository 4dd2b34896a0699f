import { useCallback, useRef } from 'react';
import { Link, useNavigate } from 'react-router-dom';
import { nowSec } from '../../core/format';
import { Page, PageLoading, StatusChip } from '../../core/frame';
import { usePageModel } from '../../core/frame/usePageModel';
import { colors, layout } from '../../core/frame/tokens';
import type { ScreenRow } from '../../core/records';
import { FullListDialog, deepDiveRoute } from '../../core/widgets';
import { FocusCard } from './FocusCard';
import { MorningDigestCard } from './MorningDigestCard';
import { TodayModel, type TodayState } from './model';
import { ChainHealthCard, NewsGlance } from './Rail';
import { SelfCheckPanel, SilentRulesStrip } from './SelfCheckPanel';
import { filterName, filterTexts, headerSubtitle } from './today';
import './today.css';

/** One model per visit: started when the page shows, stopped (answers dropped) when it is left. */
export function useTodayModel(create: () => TodayModel = () => new TodayModel()): [TodayModel, TodayState] {
  return usePageModel<TodayModel, TodayState>(create);
}

export interface TodayPageProps {
  /** Builds the page's model (tests give their own timings). */
  createModel?: () => TodayModel;
}

/** Route "/": the daily overview. */
export function TodayPage({ createModel }: TodayPageProps = {}) {
  const [model, s] = useTodayModel(createModel);
  const navigate = useNavigate();
  const go = useCallback((path: string) => void navigate(path), [navigate]);
  const deepDive = useCallback((row: ScreenRow) => void navigate(deepDiveRoute(row)), [navigate]);
  const mainRef = useRef<HTMLElement>(null);
  // The status chip's "点击查看详情": the self-check panel sits at the top of the main column.
  const showSelfCheck = useCallback(() => mainRef.current?.scrollTo?.({ top: 0, behavior: 'smooth' }), []);

  if (s.health === null) {
    return (
      <Page title="今日" subtitle="正在加载…">
        <PageLoading />
      </Page>
    );
  }

  const health = s.health;
  const now = nowSec();
  const silent = s.engineBeat?.silent_rules ?? [];
  const texts = filterTexts(s.activeFilterId);

  return (
    <Page
      title="今日"
      subtitle={headerSubtitle(health, Date.now())}
      right={<StatusChip healthy={health.live === true ? health.healthy : undefined} onClick={showSelfCheck} />}
      scroll={false}
      bodyStyle={{ display: 'flex' }}
    >
      <main
        ref={mainRef}
        data-testid="today-main"
        style={{ flex: 1, minWidth: 0, overflowY: 'auto', padding: '16px 20px 20px 16px' }}
      >
        <div style={{ maxWidth: 1080, display: 'flex', flexDirection: 'column', gap: 12 }}>
          <SelfCheckPanel health={health} beat={s.engineBeat} chains={s.chains} now={now} />
          {silent.length > 0 && <SilentRulesStrip rules={silent} now={now} />}
          {s.morning && <MorningDigestCard morning={s.morning} greeting={s.greeting} navigate={go} refresh={model.refresh} />}
          <FocusCard
            filters={s.filters}
            activeFilterId={s.activeFilterId}
            screen={s.screen}
            loading={s.screenLoading}
            onSelect={(id) => model.selectFilter(id)}
            onNewFilter={() => go('/trade?panel=screener')}
            onShowAll={() => model.openFullList()}
            onDeepDive={deepDive}
          />
          {s.fullList && (
            <FullListDialog
              title={filterName(s.filters, s.activeFilterId)}
              hint={texts.special ? texts.hint : null}
              rows={s.fullList.rows}
              note={s.fullList.note}
              loading={s.fullList.loading}
              filterId={s.activeFilterId}
              onClose={() => model.closeFullList()}
              onDeepDive={deepDive}
            />
          )}
          <div style={{ display: 'flex', alignItems: 'center', gap: 10, fontSize: 11.5, color: colors.text5, padding: '4px 2px' }}>
            <span>今日扫描 · 交易 / 研究 / 内容 全域时序</span>
            <Link to="/research" style={{ color: colors.primarySoft, fontSize: 11.5 }}>
              查看全部 →
            </Link>
          </div>
        </div>
      </main>
      <aside
        data-testid="today-rail"
        style={{
          width: layout.railW,
          flex: 'none',
          borderLeft: `1px solid ${colors.line}`,
          padding: 16,
          display: 'flex',
          flexDirection: 'column',
          gap: 12,
          overflowY: 'auto',
        }}
      >
        <NewsGlance digest={s.newsDigest} onOpenNews={() => go('/news')} />
        <ChainHealthCard health={health} chains={s.chains} />
      </aside>
    </Page>
  );
}
