import { memo, useMemo, useState, type CSSProperties, type ReactNode } from 'react';
import { DASH, finite, fmtNum, signColor } from '../../../core/format';
import { colors } from '../../../core/frame/tokens';
import type { Fill, PaperReport, SymbolBreakdown } from '../../../core/records';
import { Button } from '../../../core/ui/Button';
import { Card } from '../../../core/ui/Card';
import { Dropdown } from '../../../core/ui/Dropdown';
import { EmptyState } from '../../../core/ui/EmptyState';
import { EngineText, engine } from '../../../core/ui/Bidi';
import { SectionTitle } from '../../../core/ui/SectionTitle';
import { Segmented } from '../../../core/ui/Segmented';
import { fmtSignedMoney } from '../../../core/widgets/money';
import type { PaperFilter } from '../model';
import { defaultCsvEnv, exportFills, type CsvExportEnv } from './csv';
import { avgCell, fillAction, fillSource, fmtFillTime, fmtRate, fmtYuan, isEntry, isOptionFill, isOptionStats, sortFills } from './stats';

export type TradeListView = 'fills' | 'symbols';

export interface TradeListCardProps {
  report: PaperReport | null;
  /** The report's fills as the engine sent them (what the export writes). */
  rawFills: readonly unknown[];
  loading: boolean;
  filter: PaperFilter;
  onFilter: (patch: Partial<PaperFilter>) => void;
  exportEnv?: CsvExportEnv;
}

const DAYS = [
  { value: '0', label: '全部时间' },
  { value: '1', label: '今日' },
  { value: '7', label: '近 7 日' },
  { value: '30', label: '近 30 日' },
] as const;

const textOf = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** The drop-down's options: "all", each value of the report once, and the chosen one when the report no longer lists it. */
function choices(all: string, values: (string | null)[], chosen: string) {
  const seen = new Set<string>();
  const list: { value: string; label: ReactNode }[] = [{ value: '', label: all }];
  for (const v of [...values, chosen || null]) {
    if (v === null || seen.has(v)) continue;
    seen.add(v);
    list.push({ value: v, label: <EngineText>{v}</EngineText> });
  }
  return list;
}

/** "交易明细（成交流水）": the fills or the per-symbol summary, their filters and the CSV export. */
export function TradeListCard({ report, rawFills, loading, filter, onFilter, exportEnv = defaultCsvEnv }: TradeListCardProps) {
  const [view, setView] = useState<TradeListView>('fills');
  const [status, setStatus] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const fills = useMemo(() => sortFills(Array.isArray(report?.fills) ? report.fills : []), [report]);
  const symbols = Array.isArray(report?.by_symbol) ? report.by_symbol : [];
  const rules = Array.isArray(report?.by_rule) ? report.by_rule : [];
  const symbolOptions = useMemo(() => choices('全部合约', symbols.map((r) => textOf(r?.symbol)), filter.symbol), [symbols, filter.symbol]);
  const ruleOptions = useMemo(() => choices('全部规则', rules.map((r) => textOf(r?.rule_id)), filter.rule), [rules, filter.rule]);
  const canExport = report !== null && rawFills.length > 0 && !exporting;
  const doExport = () => {
    if (!canExport) return;
    setExporting(true);
    setStatus(null);
    void exportFills(rawFills, exportEnv).then((msg) => {
      setExporting(false);
      setStatus(msg);
    });
  };
  return (
    <Card data-testid="trade-list">
      <SectionTitle
        extra={
          <span style={{ display: 'inline-flex', alignItems: 'center', gap: 10 }}>
            {loading && (
              <span data-testid="trade-list-loading" style={{ fontSize: 11.5, color: colors.text4 }}>
                加载中…
              </span>
            )}
            <Segmented
              variant="plain"
              ariaLabel="明细视图"
              value={view}
              onChange={setView}
              options={[
                { value: 'fills', label: '流水明细' },
                { value: 'symbols', label: '按品种汇总' },
              ]}
            />
          </span>
        }
      >
        交易明细（成交流水）
      </SectionTitle>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, flexWrap: 'wrap', marginBottom: 10 }}>
        <Segmented variant="plain" ariaLabel="时间" value={String(filter.days)} onChange={(v) => onFilter({ days: Number(v) })} options={DAYS} />
        <Dropdown ariaLabel="合约" width={150} value={filter.symbol} options={symbolOptions} onChange={(v) => onFilter({ symbol: v })} />
        <Dropdown ariaLabel="规则" width={150} value={filter.rule} options={ruleOptions} onChange={(v) => onFilter({ rule: v })} />
        <Segmented
          variant="plain"
          ariaLabel="平仓"
          value={filter.closedOnly ? 'closed' : 'all'}
          onChange={(v) => onFilter({ closedOnly: v === 'closed' })}
          options={[
            { value: 'all', label: '全部' },
            { value: 'closed', label: '仅平仓' },
          ]}
        />
        <span style={{ marginLeft: 'auto', display: 'inline-flex', alignItems: 'center', gap: 8 }}>
          {status !== null && (
            <span data-testid="export-status" style={{ fontSize: 11.5, color: status.startsWith('导出失败') ? colors.up : colors.text4 }}>
              {status}
            </span>
          )}
          <Button tone="primary" data-testid="export-csv" disabled={!canExport} onClick={doExport}>
            导出 CSV
          </Button>
        </span>
      </div>
      {view === 'fills' ? (
        fills.length === 0 ? (
          <EmptyState>暂无成交记录</EmptyState>
        ) : (
          <FillsTable fills={fills} />
        )
      ) : symbols.length === 0 ? (
        <EmptyState>有平仓记录后按品种汇总</EmptyState>
      ) : (
        <SymbolsTable rows={symbols} option={isOptionStats(report?.stats)} />
      )}
    </Card>
  );
}

const box: CSSProperties = { maxHeight: 420, overflowY: 'auto', overflowX: 'auto', contain: 'content' };
const table: CSSProperties = { width: '100%', borderCollapse: 'separate', borderSpacing: 0, fontSize: 12 };
const th: CSSProperties = {
  position: 'sticky',
  top: 0,
  zIndex: 1,
  background: colors.card,
  fontSize: 11,
  color: colors.text5,
  fontWeight: 500,
  padding: '6px 8px',
  textAlign: 'right',
  whiteSpace: 'nowrap',
  borderBottom: `1px solid ${colors.line}`,
};
const td: CSSProperties = { padding: '6px 8px', textAlign: 'right', whiteSpace: 'nowrap', borderBottom: `1px solid ${colors.line}` };
const left: CSSProperties = { ...td, textAlign: 'left' };
/** A cell of a fill row: one line, cut with an ellipsis. */
const cut: CSSProperties = { ...td, overflow: 'hidden', textOverflow: 'ellipsis', paddingTop: 0, paddingBottom: 0 };
const cutLeft: CSSProperties = { ...cut, textAlign: 'left' };
const small: CSSProperties = { fontSize: 10, color: colors.text5 };

/** Height of one fill row (px): rows are one line high, so the list can draw only what shows. */
export const FILL_ROW_H = 30;
const BOX_H = 420;
const OVERSCAN = 8;

/** The rows to draw of `count` when the box is scrolled to `scrollTop`: [from, to). */
export function fillWindow(count: number, scrollTop: number): [number, number] {
  const first = Math.floor(Math.max(0, scrollTop) / FILL_ROW_H);
  const from = Math.max(0, Math.min(first, count) - OVERSCAN);
  const to = Math.min(count, first + Math.ceil(BOX_H / FILL_ROW_H) + OVERSCAN);
  return [from, Math.max(from, to)];
}

const COLS = [96, 132, 150, 66, 150, 84, 110, undefined];

/**
 * The fills, newest first, in a box at most 420 px high with a sticky header. A list of up to a
 * thousand fills draws only the rows in view (and a few around them); spacers keep the scroll height.
 */
export function FillsTable({ fills }: { fills: readonly Fill[] }) {
  const [scrollTop, setScrollTop] = useState(0);
  const [from, to] = fillWindow(fills.length, scrollTop);
  return (
    <div
      data-testid="fills-box"
      style={box}
      onScroll={(e) => {
        const top = e.currentTarget.scrollTop;
        setScrollTop((old) => (Math.floor(old / FILL_ROW_H) === Math.floor(top / FILL_ROW_H) ? old : top));
      }}
    >
      <table style={{ ...table, tableLayout: 'fixed', minWidth: 1000 }} data-testid="fills-table" data-rows={fills.length}>
        <colgroup>
          {COLS.map((w, i) => (
            <col key={i} style={w === undefined ? undefined : { width: w }} />
          ))}
        </colgroup>
        <thead>
          <tr>
            <th style={{ ...th, textAlign: 'left' }}>时间</th>
            <th style={th}>合约</th>
            <th style={th}>方向 / 开平</th>
            <th style={th}>手数</th>
            <th style={th}>成交价</th>
            <th style={th}>手续费</th>
            <th style={th}>平仓盈亏</th>
            <th style={{ ...th, textAlign: 'left' }}>来源信号</th>
          </tr>
        </thead>
        <tbody>
          {from > 0 && <tr aria-hidden style={{ height: from * FILL_ROW_H }} />}
          {fills.slice(from, to).map((f, i) => (
            <FillRow key={from + i} fill={f} />
          ))}
          {to < fills.length && <tr aria-hidden style={{ height: (fills.length - to) * FILL_ROW_H }} />}
        </tbody>
      </table>
    </div>
  );
}

const FillRow = memo(function FillRow({ fill: f }: { fill: Fill }) {
  const option = isOptionFill(f);
  const entry = isEntry(f);
  const realized = finite(f.realized);
  const qty = finite(f.qty);
  return (
    <tr data-testid="fill-row" style={{ height: FILL_ROW_H }}>
      <td style={cutLeft} className="mono">
        {fmtFillTime(f.ts)}
      </td>
      <td style={cut}>
        <EngineText className="mono" fallback={DASH}>
          {f.symbol}
        </EngineText>
      </td>
      <td style={{ ...cut, color: f.side === 'buy' ? colors.up : colors.down }}>
        <EngineText>{fillAction(f)}</EngineText>
      </td>
      <td style={cut} className="mono">
        {qty === null ? DASH : fmtNum(qty, 0)}
        {option && <span style={small}> 张</span>}
      </td>
      <td style={cut} className="mono">
        {option && <span style={{ color: colors.text5 }}>权利金 </span>}
        {fmtNum(f.price, 2)}
        {f.price_basis === 'prev_settle' && (
          <span title="这一档当日无成交，成交价按昨结算价估（滑点按两倍扣）" style={{ color: colors.warn, marginLeft: 3 }}>
            估
          </span>
        )}
      </td>
      <td style={cut} className="mono">
        {fmtYuan(f.fee, 2)}
      </td>
      <td style={{ ...cut, color: entry ? colors.text4 : signColor(realized === null ? null : Math.round(realized * 100)) }} className="mono">
        {entry ? DASH : fmtSignedMoney(realized)}
      </td>
      <td style={cutLeft} title={engine(fillSource(f))}>
        <EngineText>{fillSource(f)}</EngineText>
      </td>
    </tr>
  );
}, sameFill);

/** A reload brings the same fills as fresh objects: a row whose fields did not change is not drawn again. */
function sameFill(a: { fill: Fill }, b: { fill: Fill }): boolean {
  if (a.fill === b.fill) return true;
  const x = a.fill as Record<string, unknown>;
  const y = b.fill as Record<string, unknown>;
  const kx = Object.keys(x);
  if (kx.length !== Object.keys(y).length) return false;
  return kx.every((k) => Object.is(x[k], y[k]));
}

/** The per-symbol summary, in the report's order. */
export function SymbolsTable({ rows, option }: { rows: readonly SymbolBreakdown[]; option: boolean }) {
  return (
    <div data-testid="symbols-box" style={box}>
      <table style={table} data-testid="symbols-table">
        <thead>
          <tr>
            <th style={{ ...th, textAlign: 'left' }}>品种</th>
            <th style={th}>平仓笔数</th>
            <th style={th}>胜 / 负</th>
            <th style={th}>胜率</th>
            <th style={th}>手续费</th>
            <th style={th}>累计盈亏 ↓</th>
            <th style={th}>{option ? '平均回报' : '平均 R'}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => {
            const avg = avgCell(r ?? {});
            const net = finite(r?.net_pnl);
            const n = (v: unknown) => (finite(v) === null ? DASH : String(v));
            return (
              <tr key={i} data-testid="symbol-row">
                <td style={left}>
                  <EngineText className="mono" fallback={DASH}>
                    {r?.symbol}
                  </EngineText>
                </td>
                <td style={td} className="mono">
                  {n(r?.closed_trades)}
                </td>
                <td style={td} className="mono">{`${n(r?.wins)} / ${n(r?.losses)}`}</td>
                <td style={td} className="mono">
                  {fmtRate(r?.win_rate)}
                </td>
                <td style={td} className="mono">
                  {fmtYuan(r?.total_fees, 2)}
                </td>
                <td style={{ ...td, fontWeight: 600, color: signColor(net === null ? null : Math.round(net * 100)) }} className="mono">
                  {fmtSignedMoney(net)}
                </td>
                <td style={{ ...td, color: avg.color }} className="mono">
                  {avg.text}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
