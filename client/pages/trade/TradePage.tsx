import { useCallback, useEffect, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { Page, PageLoading, StatusChip } from '../../core/frame';
import { colors } from '../../core/frame/tokens';
import { useSignalStream } from '../../core/stream';
import { currentUser, useCurrentUser, type CurrentUser } from '../../core/user';
import { LiveTab } from './LiveTab';
import { TradeModel, type TabKey, type TradeState } from './model';
import { openMonitor as defaultOpenMonitor } from './monitor';
import { PaperTab } from './PaperTab';
import type { PositionActions } from './PositionsCard';

/** One model per visit: started when the page shows, stopped (answers dropped) when it is left. */
export function useTradeModel(create: () => TradeModel = () => new TradeModel()): [TradeModel, TradeState] {
  const [model] = useState(create);
  useEffect(() => {
    model.start();
    return () => model.stop();
  }, [model]);
  const state = useSyncExternalStore(model.subscribe, model.getState, model.getState);
  return [model, state];
}

export interface TradePageProps {
  /** Builds the page's model (tests give their own timings). */
  createModel?: () => TradeModel;
  /** The signed-in user's store (tests give their own). */
  user?: CurrentUser;
  openMonitor?: () => Promise<string>;
  actions?: PositionActions;
  /** Milliseconds since the epoch for the days to expiry (tests pin it). */
  now?: number;
}

const TABS: { key: TabKey; label: string; paper: boolean }[] = [
  { key: 'live', label: '盯盘', paper: false },
  { key: 'paper', label: '纸上账户', paper: true },
  { key: 'log', label: '日志', paper: true },
];

/** Route "/trade": the trading desk. */
export function TradePage({ createModel, user = currentUser, openMonitor = defaultOpenMonitor, actions, now }: TradePageProps = {}) {
  const [model, s] = useTradeModel(createModel);
  useCurrentUser(user);
  const paperAllowed = user.hasPerm('paper');
  const tab: TabKey = paperAllowed ? s.tab : 'live';
  useEffect(() => {
    if (!paperAllowed && s.tab !== 'live') model.setTab('live');
  }, [paperAllowed, s.tab, model]);
  useSignalStream(model.onSignal);
  const pickBook = useCallback((book: string) => model.pickBook(book), [model]);
  const setCapital = useCallback((book: string, amount: number) => void model.setBookCapital(book, amount), [model]);
  const focusChart = useCallback((symbol: string) => model.focusChart(symbol), [model]);

  if (s.trade === null || s.signals === null) {
    return (
      <Page title="交易台" subtitle="正在加载…">
        <PageLoading />
      </Page>
    );
  }
  const health = s.health;
  return (
    <Page
      title="交易台"
      subtitle="盯盘 · 预警 · 纸上账户"
      right={<StatusChip healthy={health?.live === true ? health.healthy : undefined} />}
      scroll={false}
      bodyStyle={{ display: 'flex', flexDirection: 'column' }}
    >
      <div role="tablist" aria-label="交易台" style={{ display: 'flex', gap: 22, padding: '0 20px', borderBottom: `1px solid ${colors.line}`, flex: 'none' }}>
        {TABS.filter((t) => !t.paper || paperAllowed).map((t) => {
          const on = t.key === tab;
          return (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={on}
              onClick={() => model.setTab(t.key)}
              style={{
                height: 40,
                fontSize: 13,
                fontFamily: 'inherit',
                fontWeight: on ? 600 : 500,
                color: on ? colors.text1 : colors.text5,
                borderBottom: `2px solid ${on ? colors.primary : 'transparent'}`,
                marginBottom: -1,
              }}
            >
              {t.label}
            </button>
          );
        })}
      </div>
      <div data-testid="trade-body" style={{ flex: 1, minHeight: 0, overflowY: 'auto', padding: 16 }}>
        <div role="tabpanel" aria-label="盯盘" style={shown(tab === 'live')}>
          <LiveTab state={s} />
        </div>
        {paperAllowed && (
          <div role="tabpanel" aria-label="纸上账户" style={shown(tab === 'paper')}>
            <PaperTab
              state={s}
              trade={s.trade}
              onPickBook={pickBook}
              onSetCapital={setCapital}
              onSort={(key) => model.pickSort(key)}
              onFocusChart={focusChart}
              onOpenMonitor={openMonitor}
              actions={actions}
              now={now}
            />
          </div>
        )}
        {paperAllowed && (
          <div role="tabpanel" aria-label="日志" data-active={tab === 'log'} style={shown(tab === 'log')}>
            <div data-testid="log-slot" style={{ maxWidth: 1280 }} />
          </div>
        )}
      </div>
    </Page>
  );
}

function shown(on: boolean): CSSProperties {
  return on ? {} : { display: 'none' };
}
