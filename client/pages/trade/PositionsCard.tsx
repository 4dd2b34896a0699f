import { useState, type CSSProperties, type KeyboardEvent } from 'react';
import { DASH, finite, fmtNum } from '../../core/format';
import { colors } from '../../core/frame/tokens';
import type { Position, TradeSnapshot } from '../../core/records';
import { Button } from '../../core/ui/Button';
import { Card } from '../../core/ui/Card';
import { EmptyState } from '../../core/ui/EmptyState';
import { SectionTitle } from '../../core/ui/SectionTitle';
import { Segmented } from '../../core/ui/Segmented';
import { Tag } from '../../core/ui/Tag';
import { EngineText, engine, isolated, iso, plainText } from '../../core/ui/Bidi';
import { CloseAllButton, CloseAllConfirm, CloseAllResultBar, useCloseAll } from './actions/CloseAll';
import { PositionDetails } from './actions/PositionDetails';
import type { ActionResult, PositionActions } from './actions/positionActions';
import { fmtDaysToExpiry } from '../../core/widgets/expiry';
import {
  fmtSignedFixed,
  isOptionRow,
  levelBadge,
  pendingText,
  pnlColor,
  rowFocusesChart,
  sortPositions,
  targetLabel,
  underlyingShortName,
  type SortKey,
  type SortState,
} from './desk';

export type { ActionResult, PositionActions };

export interface PositionsCardProps {
  trade: TradeSnapshot;
  /** The snapshot is the built-in sample: write controls are disabled. */
  sample: boolean;
  sort: SortState;
  onSort: (key: SortKey) => void;
  /** Shows the underlying's chart on the live watch tab. */
  onFocusChart: (underlying: string) => void;
  /** Opens the pop-out monitor; answers the text to show next to the button (empty on success). */
  onOpenMonitor: () => Promise<string>;
  actions?: PositionActions;
  /** Milliseconds since the epoch, for the days to expiry (tests pin it). */
  now?: number;
}

const COLUMNS = '18px minmax(150px, 1.5fr) 62px 56px 128px 116px minmax(158px, 1.15fr) 92px';

const SORTS: { value: SortKey; label: string }[] = [
  { value: 'pnl', label: '浮盈' },
  { value: 'pct', label: '幅度' },
  { value: 'notional', label: '市值' },
];

export const OPTION_EMPTY_HINT =
  '期权模式：预警触发后，引擎按「临期 + 成交额」挑一档买权自动开仓。开出来之后点这一行可以按金额加仓、设止损止盈（线画在标的期货价上）、手了结。';
export const FUTURES_EMPTY_HINT = '期货模式：开仓与出场都由规则引擎决定，本页不提供手工开仓。';

/** "持仓（n 笔在仓）": the open positions of the book shown, sortable, one row expandable. */
export function PositionsCard({ trade, sample, sort, onSort, onFocusChart, onOpenMonitor, actions, now }: PositionsCardProps) {
  const optionBook = trade.instrument === 'option';
  const positions = trade.positions ?? [];
  const rows = sortPositions(positions, sort);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [monitorText, setMonitorText] = useState('');
  const [opening, setOpening] = useState(false);
  const nowMs = now ?? Date.now();
  const closeAllShown = optionBook && positions.length > 0;
  const closeAllUsable = closeAllShown && !sample && actions?.closeAll !== undefined;
  const running = actions?.closingAll === true;
  const flow = useCloseAll(closeAllUsable ? actions?.closeAll : undefined, closeAllUsable);

  const openMonitor = () => {
    if (opening) return;
    setOpening(true);
    void onOpenMonitor().then(
      (text) => {
        setMonitorText(text);
        setOpening(false);
      },
      () => setOpening(false),
    );
  };

  return (
    <Card data-testid="positions-card">
      <SectionTitle
        extra={
          <>
            <span style={{ fontSize: 11.5, color: colors.text4, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis', minWidth: 0 }}>
              {optionBook ? '点某一行看它的 K 线 · 线上的品种按 1m 收盘价判，插针不动' : '程序化出场：止损/止盈按规则自动执行'}
            </span>
            {monitorText !== '' && (
              <span data-testid="monitor-text" style={{ fontSize: 11.5, color: colors.warn }}>
                {monitorText}
              </span>
            )}
            <Button style={{ height: 26, padding: '0 10px', fontSize: 12 }} disabled={opening} onClick={openMonitor}>
              ⧉ 监控窗
            </Button>
            {closeAllShown && <CloseAllButton running={running} disabled={!closeAllUsable || running || actions?.busy === true} onClick={flow.ask} />}
            <SortSwitch sort={sort} onSort={onSort} />
          </>
        }
      >
        {`持仓（${positions.length} 笔在仓）`}
        {sample && (
          <Tag tone="warn" size="sm" style={{ marginLeft: 8 }}>
            样例
          </Tag>
        )}
      </SectionTitle>
      {flow.confirming && closeAllUsable && <CloseAllConfirm count={positions.length} onCancel={flow.cancel} onConfirm={flow.confirm} />}
      {flow.result !== null && <CloseAllResultBar result={flow.result} onDismiss={flow.dismiss} />}
      {rows.length === 0 ? (
        <EmptyState hint={optionBook ? OPTION_EMPTY_HINT : FUTURES_EMPTY_HINT}>当前无持仓</EmptyState>
      ) : (
        <div role="table" aria-label="持仓" data-testid="positions-table" style={{ overflowX: 'auto' }}>
          <div role="row" style={{ ...gridStyle, fontSize: 10.5, color: colors.text5, padding: '0 10px 6px' }}>
            <span role="columnheader" />
            <span role="columnheader">合约</span>
            <span role="columnheader">{optionBook ? '类型' : '方向'}</span>
            <span role="columnheader" style={right}>
              手数
            </span>
            <span role="columnheader" style={right}>
              {optionBook ? '成本 / 最新' : '开仓 / 最新'}
            </span>
            <span role="columnheader" style={right}>
              浮动盈亏
            </span>
            <span role="columnheader" style={right} title="百分比相对**成交价**（开仓时的标的价），不是现价">
              止损 / 止盈 · 距成交
            </span>
            <span role="columnheader" style={right}>
              详情
            </span>
          </div>
          {rows.map((p, i) => {
            const key = `${p.code ?? p.symbol ?? ''}#${positions.indexOf(p)}`;
            return (
              <PositionRow
                key={key}
                pos={p}
                trade={trade}
                optionBook={optionBook}
                sample={sample}
                expanded={expanded === key}
                onToggle={() => setExpanded((e) => (e === key ? null : key))}
                onFocusChart={onFocusChart}
                actions={actions}
                nowMs={nowMs}
                last={i === rows.length - 1}
              />
            );
          })}
        </div>
      )}
    </Card>
  );
}

/**
 * The plain segmented switch "浮盈" / "幅度" / "市值". The shared switch reports picks of another
 * option only; a click on the active one is caught here and flips the direction.
 */
function SortSwitch({ sort, onSort }: { sort: SortState; onSort: (key: SortKey) => void }) {
  const options = SORTS.map((o) => ({
    value: o.value,
    label: o.value === sort.key ? `${o.label} ${sort.dir === -1 ? '↓' : '↑'}` : o.label,
    title: o.value === sort.key ? (sort.dir === -1 ? '从大到小，再点一下反过来' : '从小到大，再点一下反过来') : undefined,
  }));
  return (
    <span
      data-testid="sort-switch"
      data-dir={sort.dir}
      onClickCapture={(e) => {
        const picked = (e.target as HTMLElement).closest('button[role="radio"]');
        if (picked?.getAttribute('aria-checked') === 'true') onSort(sort.key);
      }}
    >
      <Segmented variant="plain" ariaLabel="持仓排序" options={options} value={sort.key} onChange={onSort} />
    </span>
  );
}

interface PositionRowProps {
  pos: Position;
  trade: TradeSnapshot;
  optionBook: boolean;
  sample: boolean;
  expanded: boolean;
  onToggle: () => void;
  onFocusChart: (underlying: string) => void;
  actions?: PositionActions;
  nowMs: number;
  last: boolean;
}

function PositionRow({ pos, trade, optionBook, sample, expanded, onToggle, onFocusChart, actions, nowMs, last }: PositionRowProps) {
  const option = isOptionRow(pos, optionBook);
  const focuses = rowFocusesChart(pos, optionBook);
  const activate = () => {
    if (focuses && pos.underlying) onFocusChart(pos.underlying);
    else onToggle();
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      activate();
    }
  };
  const pnl = finite(pos.unrealized_pnl);
  const pct = finite(pos.unrealized_pct);
  const avg = finite(pos.avg_price);
  const lastPrice = finite(pos.last_price);
  const targets = pos.targets ?? [];
  const hasStop = finite(pos.stop) !== null;
  const pending = pendingText(pos, trade.pending);
  const title = focuses ? plainText(`点击查看 ${iso(underlyingShortName(pos.underlying))} 的 K 线（在图上可以直接拖止损止盈）`) : undefined;

  return (
    <div style={{ borderBottom: last ? 'none' : `1px solid ${colors.line}` }}>
      <div
        role="row"
        tabIndex={0}
        data-testid="position-row"
        data-expanded={expanded ? 'true' : 'false'}
        aria-expanded={expanded}
        title={title}
        onClick={activate}
        onKeyDown={onKey}
        style={{
          ...gridStyle,
          alignItems: 'center',
          padding: '9px 10px 9px 8px',
          cursor: 'pointer',
          background: expanded ? colors.hover : 'transparent',
          borderLeft: `2px solid ${expanded ? colors.primary : 'transparent'}`,
          fontSize: 12.5,
        }}
      >
        <span
          role="cell"
          aria-hidden
          style={{ color: expanded ? colors.primary : colors.text4, transform: expanded ? 'rotate(90deg)' : 'none', transition: 'transform 120ms', fontSize: 10, display: 'inline-block', width: 10 }}
        >
          ▶
        </span>
        <div role="cell" style={{ minWidth: 0 }}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
            <span
              {...isolated()}
              data-testid="position-name"
              style={{ color: colors.text1, fontWeight: 600, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
            >
              {engine(option ? (pos.code ?? pos.symbol) : pos.name, DASH)}
            </span>
            {option && <LockToggle pos={pos} sample={sample} toggle={actions?.toggleLock} />}
          </div>
          <div style={{ fontSize: 10, color: colors.text5, marginTop: 2, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
            {option ? (
              `行权 ${finite(pos.strike) === null ? DASH : fmtNum(pos.strike, 0)} · 剩 ${fmtDaysToExpiry(pos.expiry, nowMs)} 天`
            ) : (
              <EngineText>{pos.symbol ?? DASH}</EngineText>
            )}
          </div>
        </div>
        <span role="cell">
          {option ? (
            pos.is_call === true ? <Tag tone="up" size="sm">认购</Tag> : pos.is_call === false ? <Tag tone="down" size="sm">认沽</Tag> : <span style={{ color: colors.text5 }}>{DASH}</span>
          ) : pos.direction === 'long' ? (
            <Tag tone="up" size="sm">多</Tag>
          ) : (
            <Tag tone="down" size="sm">空</Tag>
          )}
        </span>
        <span role="cell" className="mono" style={right}>
          {fmtNum(pos.qty, 0)}
        </span>
        <span role="cell" className="mono" data-testid="position-prices" style={{ ...right, display: 'flex', flexWrap: 'wrap', justifyContent: 'flex-end', columnGap: 3, fontSize: 11.5, minWidth: 0 }}>
          {/* a long price pair breaks before the latest price rather than running into the next column */}
          <span style={{ whiteSpace: 'nowrap' }}>
            <span style={{ color: colors.text3 }}>{avg !== null && avg > 0 ? fmtNum(avg, 2) : DASH}</span>
            <span style={{ color: colors.text5, marginLeft: 3 }}>→</span>
          </span>
          {lastPrice === null ? <span style={{ color: colors.text5, whiteSpace: 'nowrap' }}>待行情</span> : <b style={{ color: colors.text1, whiteSpace: 'nowrap' }}>{fmtNum(lastPrice, 2)}</b>}
        </span>
        <span role="cell" className="mono" style={right} data-testid="position-pnl">
          {pnl === null ? (
            <span style={{ color: colors.text5 }}>{DASH}</span>
          ) : (
            <span style={{ color: pnlColor(pnl), fontWeight: 600 }}>{fmtSignedFixed(pnl)}</span>
          )}
          <div style={{ fontSize: 10.5, color: pnlColor(pct), minHeight: 14 }}>{fmtSignedFixed(pct, '%')}</div>
        </span>
        <div role="cell" style={{ ...right, display: 'flex', flexDirection: 'column', alignItems: 'flex-end', gap: 3 }} data-testid="position-levels">
          {!hasStop && targets.length === 0 ? (
            <span style={{ color: colors.text5, fontSize: 11.5 }}>未设线</span>
          ) : (
            <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, justifyContent: 'flex-end' }}>
              <LevelBadge pos={pos} price={pos.stop} color={colors.up} />
              {targets.length === 0 ? (
                <LevelBadge pos={pos} price={null} color={colors.ok} />
              ) : (
                targets.map((t, i) => <LevelBadge key={i} pos={pos} price={t.price} armed={t.armed} color={colors.ok} suffix={targetLabel(t)} />)
              )}
            </div>
          )}
          {pending !== null && (
            <span data-testid="pending-line" style={{ fontSize: 9.5, color: colors.warn }}>
              {pending}
            </span>
          )}
        </div>
        <span role="cell" style={right}>
          <button
            type="button"
            data-testid="details-toggle"
            onClick={(e) => {
              e.stopPropagation();
              onToggle();
            }}
            onKeyDown={(e) => e.stopPropagation()}
            style={{ fontSize: 11.5, color: expanded ? colors.primarySoft : colors.text3, fontFamily: 'inherit', padding: '2px 4px' }}
          >
            {expanded ? '收起 ▴' : '详情 ▾'}
          </button>
        </span>
      </div>
      {expanded && <PositionDetails pos={pos} trade={trade} option={option} sample={sample} actions={actions} nowMs={nowMs} />}
    </div>
  );
}

function LevelBadge({ pos, price, armed, color, suffix }: { pos: Position; price: unknown; armed?: boolean; color: string; suffix?: string }) {
  const b = levelBadge(pos, price, armed);
  if (b.unset) {
    return (
      <span data-testid="level-badge" style={{ fontSize: 11, color: colors.text5 }}>
        未设
      </span>
    );
  }
  return (
    <span data-testid="level-badge" title={b.title} style={{ display: 'inline-flex', flexDirection: 'column', alignItems: 'flex-end', lineHeight: 1.35 }}>
      <span style={{ display: 'inline-flex', alignItems: 'center', gap: 4 }}>
        <span style={{ width: 10, height: 2, background: color, display: 'inline-block' }} />
        <span className="mono" style={{ color, fontSize: 11.5, fontWeight: 600 }}>
          {b.price}
        </span>
        {suffix !== undefined && <span style={{ fontSize: 9, color }}>{suffix}</span>}
      </span>
      <span className="mono" style={{ fontSize: 10, color: colors.text5 }}>
        {b.fromEntry}
        {!b.armed && <span style={{ color: colors.warn, marginLeft: 4 }}>待回踩</span>}
      </span>
    </span>
  );
}

/**
 * The lock toggle of an option row: a locked position is skipped by close-all (every other close
 * still works). Disabled on a sample row and while its request runs; a refusal shows nothing.
 */
function LockToggle({ pos, sample, toggle }: { pos: Position; sample: boolean; toggle?: PositionActions['toggleLock'] }) {
  const [busy, setBusy] = useState(false);
  const locked = pos.locked === true;
  const disabled = sample || busy || toggle === undefined;
  return (
    <button
      type="button"
      data-testid="lock-toggle"
      data-locked={locked ? 'true' : 'false'}
      aria-pressed={locked}
      title={locked ? '已锁定：一键全平会跳过它。点击解锁' : '点击锁定：一键全平时跳过这一笔（逐笔平仓不受影响）'}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        if (disabled) return;
        setBusy(true);
        void toggle(pos, !locked).finally(() => setBusy(false));
      }}
      onKeyDown={(e) => e.stopPropagation()}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        gap: 3,
        flex: 'none',
        height: 17,
        padding: '0 5px',
        borderRadius: 4,
        fontSize: 10,
        fontFamily: 'inherit',
        color: locked ? colors.warn : colors.text5,
        border: `1px solid ${locked ? colors.warn : colors.line}`,
        opacity: disabled ? 0.5 : 1,
        cursor: disabled ? 'not-allowed' : 'pointer',
      }}
    >
      {locked && <LockIcon locked />}
      {locked ? '已锁' : '锁'}
    </button>
  );
}

/** A padlock, shut when the position is locked. */
function LockIcon({ locked }: { locked: boolean }) {
  return (
    <svg width="11" height="12" viewBox="0 0 11 12" fill="none" stroke="currentColor" strokeWidth="1.4" aria-hidden>
      <rect x="1.2" y="5.2" width="8.6" height="6" rx="1.3" fill={locked ? 'currentColor' : 'none'} />
      <path d={locked ? 'M3.2 5.2V3.6a2.3 2.3 0 0 1 4.6 0v1.6' : 'M3.2 5.2V3.6a2.3 2.3 0 0 1 4.5-.6'} strokeLinecap="round" />
    </svg>
  );
}

const right: CSSProperties = { textAlign: 'right', justifySelf: 'end' };

const gridStyle: CSSProperties = {
  display: 'grid',
  gridTemplateColumns: COLUMNS,
  columnGap: 10,
};
