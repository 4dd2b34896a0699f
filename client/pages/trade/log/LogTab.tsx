/**
 * The desk's log tab ("日志"): why the paper account did or did not trade. Four summary cards, the
 * action log card with its filters and its table of the engine's (merged) rows, and the record
 * drawer of a clicked row. Reads only while `active` (see logModel.ts).
 */
import { useEffect, useMemo, type CSSProperties } from 'react';
import { useNavigate } from 'react-router-dom';
import { usePageModel } from '../../../core/frame/usePageModel';
import { colors, monoFamily } from '../../../core/frame/tokens';
import type { TradeLogRow } from '../../../core/records';
import { Card } from '../../../core/ui/Card';
import { Dropdown } from '../../../core/ui/Dropdown';
import { EmptyState } from '../../../core/ui/EmptyState';
import { EngineText, engine } from '../../../core/ui/Bidi';
import { Segmented } from '../../../core/ui/Segmented';
import { LogDrawer } from './LogDrawer';
import { TradeLogModel, type LogFailure, type LogState } from './logModel';
import {
  DAY_OPTIONS,
  EM_DASH,
  MODE_TEXT,
  RESULT_OPTIONS,
  countTag,
  emptyText,
  fmtLogClock,
  headerNote,
  numbersText,
  reasonOptions,
  rowsOf,
  summaryCards,
  text,
  toneColor,
  type Days,
  type ResultFilter,
} from './logView';

export interface LogTabProps {
  /** The log tab is displayed. */
  active: boolean;
  /** The engine runs on live data: a failed read is then worded by its failure, not as the mode. */
  engineLive: boolean;
  createModel?: () => TradeLogModel;
}

const FOOTNOTE =
  '只记交易动作。行情链路的问题（数据滞后 / 无人成交）在「今日 · 运行自检」—— 两边分开，才不会互相掩护。同标的同原因 5 分钟内合并成一行，点开看全部。';

export function LogTab({ active, engineLive, createModel = () => new TradeLogModel() }: LogTabProps) {
  const [model, s] = usePageModel<TradeLogModel, LogState>(createModel);
  useEffect(() => {
    model.setActive(active);
    // The drawer belongs to the tab: another tab (chosen from elsewhere, e.g. the pop-out monitor) closes it.
    if (!active) model.select(null);
  }, [model, active]);
  const navigate = useNavigate();
  const stats = s.answer?.stats;
  const cards = useMemo(() => summaryCards(stats), [stats]);
  const reasons = useMemo(() => reasonOptions(stats), [stats]);
  // A chosen reason the current stats no longer list stays choosable, so the drop-down names it.
  const reasonList = reasons.some((o) => o.value === s.reason) ? reasons : [...reasons, { value: s.reason, label: s.reason }];

  return (
    <div data-testid="log-tab" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(4, minmax(0, 1fr))', gap: 12 }}>
        {cards.map((c) => (
          <Card key={c.label} data-testid="log-summary" padding="12px 14px">
            <div style={{ fontSize: 11, color: colors.text4 }}>{c.label}</div>
            <div
              data-testid="log-summary-value"
              {...(c.small ? { dir: 'auto', className: 'bidi' } : {})}
              style={{
                fontSize: c.small ? 15 : 21,
                fontWeight: 700,
                color: c.color ?? colors.text1,
                marginTop: 6,
                lineHeight: c.small ? '26px' : '26px',
                whiteSpace: 'nowrap',
                overflow: 'hidden',
                textOverflow: 'ellipsis',
              }}
              title={c.small ? c.value : undefined}
            >
              {c.small ? engine(c.value) : c.value}
            </div>
            <div style={{ fontSize: 10.5, color: colors.text5, marginTop: 4, minHeight: 15, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{c.sub}</div>
          </Card>
        ))}
      </div>
      <Card data-testid="log-card">
        <div style={{ display: 'flex', alignItems: 'baseline', gap: 10, marginBottom: 12 }}>
          <h3 style={{ fontSize: 14, fontWeight: 600, color: colors.text1 }}>交易动作日志</h3>
          <span data-testid="log-note" style={{ fontSize: 11.5, color: colors.text4 }}>
            {headerNote(s.answer, s.loading)}
          </span>
        </div>
        <div style={{ display: 'flex', alignItems: 'center', gap: 10, flexWrap: 'wrap', marginBottom: 10 }}>
          <Segmented<string>
            variant="plain"
            ariaLabel="区间"
            options={DAY_OPTIONS.map((o) => ({ value: String(o.value), label: o.label }))}
            value={String(s.days)}
            onChange={(v) => model.setDays(Number(v) as Days)}
          />
          <Segmented<ResultFilter | 'all'>
            variant="plain"
            ariaLabel="结果"
            options={RESULT_OPTIONS.map((o) => ({ value: o.value === '' ? 'all' : o.value, label: o.label }))}
            value={s.result === '' ? 'all' : s.result}
            onChange={(v) => model.setResult(v === 'all' ? '' : v)}
          />
          <Dropdown<string>
            ariaLabel="原因"
            width={190}
            options={reasonList.map((o) => ({ value: o.value === '' ? '*' : o.value, label: <EngineText>{o.label}</EngineText> }))}
            value={s.reason === '' ? '*' : s.reason}
            onChange={(v) => model.setReason(v === '*' ? '' : v)}
          />
          <input
            className="input"
            aria-label="标的 / 合约代码"
            placeholder="标的 / 合约代码"
            value={s.symbolText}
            onChange={(e) => model.typeSymbol(e.target.value)}
            style={{ width: 170, height: 30, fontFamily: monoFamily, fontSize: 12 }}
          />
          {model.hasFilters() && (
            <button type="button" onClick={() => model.clearFilters()} style={{ marginLeft: 'auto', fontSize: 12, color: colors.primarySoft, padding: '0 4px', height: 30 }}>
              清空筛选
            </button>
          )}
        </div>
        <LogBody state={s} engineLive={engineLive} onPick={(row) => model.select(row)} />
        <div style={{ fontSize: 10.5, color: colors.text5, marginTop: 10, lineHeight: 1.7 }}>{FOOTNOTE}</div>
      </Card>
      {s.selected && <LogDrawer row={s.selected} onClose={() => model.select(null)} onSettings={() => navigate('/settings')} />}
    </div>
  );
}

/** The words of a read that failed while the engine is live: the failure recorded for the request. */
export function failureText(f: LogFailure): string {
  if (f.status !== null) return `动作日志读取失败：引擎回了 ${f.message || String(f.status)}`;
  return '动作日志读取失败：引擎没有应答，或应答无法读取';
}

function LogBody({ state: s, engineLive, onPick }: { state: LogState; engineLive: boolean; onPick: (row: TradeLogRow) => void }) {
  const a = s.answer;
  if (a && s.failure && engineLive) {
    return (
      <EmptyState hint={<>{s.failure.status === null && s.failure.message ? <><EngineText>{s.failure.message}</EngineText> · </> : null}每 15 秒会再读一次</>}>
        <span data-testid="log-failure" style={{ color: colors.warn }}>{failureText(s.failure)}</span>
      </EmptyState>
    );
  }
  if (a && a.ok === false) {
    return (
      <EmptyState>
        <span data-testid="log-empty">{s.failure ? MODE_TEXT : <EngineText fallback={MODE_TEXT}>{text(a.detail)}</EngineText>}</span>
      </EmptyState>
    );
  }
  const rows = rowsOf(a);
  if (rows.length === 0) {
    return (
      <EmptyState>
        <span data-testid="log-empty">{emptyText(s.loading || a === null, s.days)}</span>
      </EmptyState>
    );
  }
  return (
    <table data-testid="log-table" className="lp-rows" style={{ width: '100%', tableLayout: 'fixed', borderCollapse: 'collapse', fontSize: 12 }}>
      <colgroup>
        <col style={{ width: 80 }} />
        <col style={{ width: 52 }} />
        <col style={{ width: 48 }} />
        <col style={{ width: 205 }} />
        <col style={{ width: 98 }} />
        <col />
        <col style={{ width: 200 }} />
        <col style={{ width: 16 }} />
      </colgroup>
      <thead>
        <tr>
          {['时间', '结果', '类型', '标的 / 合约', '来源', '原因', '当时的数字', ''].map((h, i) => (
            <th key={i} style={{ ...cell, fontSize: 11, fontWeight: 500, color: colors.text4, textAlign: 'left', borderBottom: `1px solid ${colors.line}` }}>
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row, i) => (
          <LogRowView key={`${typeof row.id === 'string' || typeof row.id === 'number' ? row.id : ''}#${i}`} row={row} onPick={onPick} />
        ))}
      </tbody>
    </table>
  );
}

const cell: CSSProperties = { padding: '7px 6px', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' };

function LogRowView({ row, onPick }: { row: TradeLogRow; onPick: (row: TradeLogRow) => void }) {
  const tone = toneColor(row.tone);
  const symbol = text(row.symbol);
  const code = text(row.code);
  const tag = countTag(row.count);
  const numbers = numbersText(row);
  return (
    <tr
      data-testid="log-row"
      tabIndex={0}
      onClick={() => onPick(row)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          onPick(row);
        }
      }}
      style={{ cursor: 'pointer', borderBottom: `1px solid ${colors.line}` }}
    >
      <td style={{ ...cell, fontFamily: monoFamily, color: colors.text3 }}>{fmtLogClock(row.ts)}</td>
      <td style={{ ...cell, fontSize: 11, fontWeight: 700, color: tone }}>
        <EngineText fallback={EM_DASH}>{text(row.result_label)}</EngineText>
      </td>
      <td style={{ ...cell, color: colors.text3 }}>
        <EngineText fallback={EM_DASH}>{text(row.kind_label)}</EngineText>
      </td>
      <td style={{ ...cell, fontFamily: monoFamily }} title={[symbol, code].filter(Boolean).map((t) => engine(t)).join(' ') || undefined}>
        <EngineText style={{ color: colors.text1 }}>{symbol ?? code ?? EM_DASH}</EngineText>
        {symbol !== null && code !== null && (
          <>
            {' '}
            <EngineText style={{ color: colors.text4 }}>{code}</EngineText>
          </>
        )}
      </td>
      <td style={{ ...cell, fontFamily: monoFamily, color: colors.text3 }}>
        <EngineText fallback="手动">{text(row.source)}</EngineText>
      </td>
      <td style={{ ...cell, color: tone }} title={engine(text(row.reason_label))}>
        <EngineText fallback={EM_DASH}>{text(row.reason_label)}</EngineText>
        {tag && (
          <span data-testid="log-count" style={{ marginLeft: 6, fontSize: 10, fontWeight: 600, padding: '1px 5px', borderRadius: 5, background: colors.hover, color: colors.text3 }}>
            {tag}
          </span>
        )}
      </td>
      <td style={{ ...cell, fontFamily: monoFamily, color: colors.text3 }} title={numbers}>
        {numbers}
      </td>
      <td style={{ ...cell, padding: '7px 0', color: colors.text5, textAlign: 'center' }} aria-hidden>
        ›
      </td>
    </tr>
  );
}
