import type { ReactNode } from 'react';
import { colors } from '../../core/frame/tokens';
import type { TradeSnapshot } from '../../core/records';
import { BookCards } from '../../core/widgets/BookCards';
import { RuleChainsCard } from '../../core/widgets/RuleChainsCard';
import { AccountOverview } from './AccountOverview';
import type { SortKey } from './desk';
import type { TradeState } from './model';
import { PositionsCard, type PositionActions } from './PositionsCard';

export interface PaperTabProps {
  state: TradeState;
  trade: TradeSnapshot;
  onPickBook: (book: string) => void;
  onSetCapital: (book: string, amount: number) => void;
  onSort: (key: SortKey) => void;
  onFocusChart: (symbol: string) => void;
  onOpenMonitor: () => Promise<string>;
  actions?: PositionActions;
  /** The statistics, trade list and equity curve cards, placed between the positions as the tab lays them out. */
  equityCurve?: ReactNode;
  statistics?: ReactNode;
  tradeList?: ReactNode;
  now?: number;
}

/** The paper account tab: books, the account overview, the positions and what the paper report adds. */
export function PaperTab({ state, trade, onPickBook, onSetCapital, onSort, onFocusChart, onOpenMonitor, actions, equityCurve, statistics, tradeList, now }: PaperTabProps) {
  return (
    <div data-testid="paper-tab" style={{ maxWidth: 1280, display: 'flex', flexDirection: 'column', gap: 12 }}>
      {state.booksSample && state.books.length > 0 && (
        <div data-testid="books-sample-note" style={{ fontSize: 11.5, color: colors.warn }}>
          账本列表是内置样例（引擎没有回包）：改本金不会发送。
        </div>
      )}
      <BookCards books={state.books} active={state.activeBook} onPick={onPickBook} onSetCapital={onSetCapital} />
      <AccountOverview trade={trade} sample={state.tradeSample} report={state.report} />
      {equityCurve}
      <PositionsCard
        trade={trade}
        sample={state.tradeSample}
        sort={state.sort}
        onSort={onSort}
        onFocusChart={onFocusChart}
        onOpenMonitor={onOpenMonitor}
        actions={state.tradeSample ? undefined : actions}
        now={now}
      />
      {statistics}
      {tradeList}
      {state.chains.length > 0 && <RuleChainsCard chains={state.chains} onFocus={onFocusChart} />}
    </div>
  );
}
