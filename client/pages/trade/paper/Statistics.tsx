import { Fragment } from 'react';
import { finite, signColor } from '../../../core/format';
import { colors } from '../../../core/frame/tokens';
import type { PaperReport, TradeSnapshot } from '../../../core/records';
import { Card } from '../../../core/ui/Card';
import { EmptyState } from '../../../core/ui/EmptyState';
import { SectionTitle } from '../../../core/ui/SectionTitle';
import { Tag } from '../../../core/ui/Tag';
import { EngineText } from '../../../core/ui/Bidi';
import { fmtSignedMoney } from '../../../core/widgets/money';
import { INCOMPLETE_HINT, NO_PREMIUM_NOTE, avgCell, closedText, exitMixParts, fmtRate, isOptionStats, statCells } from './stats';

const noteStyle = { fontSize: 11.5, color: colors.text4, fontWeight: 400 } as const;

export interface StatisticsCardProps {
  report: PaperReport | null;
  trade: TradeSnapshot | null;
}

/** "交易统计": the closed round trips of the paper report in twelve figures. */
export function StatisticsCard({ report, trade }: StatisticsCardProps) {
  const stats = report?.stats ?? null;
  const option = stats ? isOptionStats(stats) : trade?.instrument === 'option';
  const incomplete = finite(stats?.incomplete_trades) ?? 0;
  const closed = finite(stats?.closed_trades) ?? 0;
  const openCount = Array.isArray(trade?.positions) ? trade.positions.length : 0;
  const unrealized = finite(report?.summary?.unrealized_pnl) ?? 0;
  const mix = stats ? exitMixParts(stats) : [];
  return (
    <Card data-testid="paper-stats">
      <SectionTitle
        extra={
          <span data-testid="paper-stats-note" style={noteStyle}>
            {option ? '期权' : '期货'} · {closedText(stats)}
            {incomplete > 0 && (
              <span title={INCOMPLETE_HINT} style={{ color: colors.text5 }}>
                {` +${incomplete} 笔不完整`}
              </span>
            )}
            {' · 不含浮动'}
          </span>
        }
      >
        交易统计
      </SectionTitle>
      {!stats ? (
        <EmptyState>{option ? '还没有平仓的期权回合。开仓后在标的图上画线，平掉一笔这里就有数' : '还没有平仓的回合'}</EmptyState>
      ) : (
        <Fragment>
          <div style={{ display: 'grid', gridTemplateColumns: 'repeat(4, minmax(0, 1fr))', gap: '14px 12px' }}>
            {statCells(stats).map((c) => (
              <div key={c.label} data-testid="stat-cell" style={{ minWidth: 0 }}>
                <div style={{ fontSize: 11, color: colors.text4 }}>{c.label}</div>
                <div
                  className="mono"
                  data-testid="stat-value"
                  style={{ fontSize: 19, fontWeight: 600, color: c.color ?? colors.text1, marginTop: 4, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}
                >
                  {c.value}
                </div>
                <div data-testid="stat-sub" style={{ fontSize: 10.5, color: colors.text5, marginTop: 3, lineHeight: 1.5 }}>
                  {c.label === '夏普' && finite(stats.sharpe) === null ? <EngineText>{c.sub}</EngineText> : c.sub}
                </div>
              </div>
            ))}
          </div>
          {option && finite(stats.total_premium) === null && closed > 0 && (
            <div data-testid="premium-note" style={{ marginTop: 12, fontSize: 11.5, lineHeight: 1.6, color: colors.warn }}>
              {NO_PREMIUM_NOTE}
            </div>
          )}
          {mix.length > 0 && (
            <div data-testid="exit-mix" style={{ marginTop: 12, fontSize: 12, color: colors.text3, display: 'flex', flexWrap: 'wrap', gap: '4px 14px' }}>
              <span style={{ color: colors.text5 }}>出场构成</span>
              {mix.map((m) => (
                <span key={m.label}>
                  {m.label} <b style={{ color: colors.text1 }}>{m.count}</b> {`${m.pct}%`}
                </span>
              ))}
            </div>
          )}
        </Fragment>
      )}
      <div data-testid="paper-stats-footer" style={{ marginTop: 12, fontSize: 11, color: colors.text5, lineHeight: 1.6 }}>
        只统计已平仓回合
        {openCount > 0 && (
          <Fragment>
            {`；在仓 ${openCount} 笔浮动 `}
            <b style={{ color: signColor(Math.round(unrealized * 100)) }}>{fmtSignedMoney(unrealized)}</b>
            {' 不计入本卡 —— 含浮动的账户口径看上面的「账户概览」'}
          </Fragment>
        )}
      </div>
    </Card>
  );
}

export interface RuleCardProps {
  report: PaperReport | null;
}

const th = { fontSize: 11, color: colors.text5, fontWeight: 500, padding: '6px 8px', textAlign: 'right' as const, whiteSpace: 'nowrap' as const };
const td = { padding: '7px 8px', textAlign: 'right' as const, whiteSpace: 'nowrap' as const, borderTop: `1px solid ${colors.line}` };

/** "按信号规则统计": the closed round trips per rule, in the report's order. */
export function RuleCard({ report }: RuleCardProps) {
  const rows = Array.isArray(report?.by_rule) ? report.by_rule : [];
  const option = isOptionStats(report?.stats);
  return (
    <Card data-testid="paper-rules">
      <SectionTitle extra={<span style={noteStyle}>按回合净额（已扣双边手续费）聚合</span>}>按信号规则统计</SectionTitle>
      {rows.length === 0 ? (
        <EmptyState>有平仓记录后按规则聚合</EmptyState>
      ) : (
        <table style={{ width: '100%', borderCollapse: 'collapse', fontSize: 12 }}>
          <thead>
            <tr>
              <th style={{ ...th, textAlign: 'left' }}>规则</th>
              <th style={th}>笔数</th>
              <th style={th}>胜率</th>
              <th style={th}>{option ? '平均回报' : '平均 R'}</th>
              <th style={th}>累计盈亏</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => {
              const avg = avgCell(r);
              return (
                <tr key={i} data-testid="rule-row">
                  <td style={{ ...td, textAlign: 'left' }}>
                    <EngineText className="mono" fallback="--">
                      {r.rule_id}
                    </EngineText>
                    {r.thin === true && (
                      <Tag tone="warn" size="sm" style={{ marginLeft: 6 }}>
                        样本不足
                      </Tag>
                    )}
                  </td>
                  <td style={td} className="mono">
                    {finite(r.closed_trades) ?? '--'}
                  </td>
                  <td style={td} className="mono">
                    {fmtRate(r.win_rate)}
                  </td>
                  <td style={{ ...td, color: avg.color }} className="mono">
                    {avg.text}
                  </td>
                  <td style={{ ...td, color: signColor(finite(r.net_pnl) === null ? null : Math.round(r.net_pnl! * 100)) }} className="mono">
                    {fmtSignedMoney(r.net_pnl)}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </Card>
  );
}
