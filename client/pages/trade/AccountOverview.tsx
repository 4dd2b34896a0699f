import { Fragment } from 'react';
import { colors } from '../../core/frame/tokens';
import type { PaperReport, TradeSnapshot } from '../../core/records';
import { Card } from '../../core/ui/Card';
import { SectionTitle } from '../../core/ui/SectionTitle';
import { Tag } from '../../core/ui/Tag';
import { MixedText } from '../../core/ui/Bidi';
import { openOrdersText, overviewCells } from './desk';
import { SampleNotice } from './SampleNotice';
import { LedgerNotice } from './paper/EquityCurve';

export interface AccountOverviewProps {
  trade: TradeSnapshot;
  /** The snapshot is the built-in sample: marked, and no write is sent from it. */
  sample: boolean;
  report: PaperReport | null;
}

/** "账户概览": the figures of the book shown, in its option or futures form. */
export function AccountOverview({ trade, sample, report }: AccountOverviewProps) {
  const live = trade.live === true;
  const open = trade.open_orders ?? [];
  const missed = trade.missed_orders ?? [];
  const openText = openOrdersText(open);
  const cells = overviewCells(trade, report);
  return (
    <Card data-testid="account-overview">
      <SectionTitle
        extra={
          <span style={{ display: 'inline-flex', gap: 6 }}>
            {sample && <Tag tone="warn">样例数据</Tag>}
            {live ? <Tag tone="primary">实时</Tag> : <Tag tone="warn">纸上 · 快照</Tag>}
          </span>
        }
      >
        账户概览
      </SectionTitle>
      {sample && <SampleNotice />}
      {!live && (
        <div data-testid="snapshot-notice" style={{ ...noticeStyle, color: colors.warn, background: 'rgba(245,165,36,0.08)' }}>
          未接入实时交易台（config/trading.yaml 里 enabled: false）。 下方数字取自<b>最后一次运行</b>的落盘快照，不是当下持仓。
        </div>
      )}
      {(open.length > 0 || missed.length > 0) && (
        <div data-testid="orders-notice" style={{ ...noticeStyle, color: colors.cyan, background: 'rgba(53,214,200,0.07)' }}>
          {openText !== null && <MixedText>{openText}</MixedText>}
          {missed.length > 0 && (
            <Fragment>
              {openText !== null && ' ｜ '}
              {`已撤 ${missed.length} 笔`}
              <span style={{ color: colors.text5 }}>（挂价没等到 —— 这些信号没做到，不是亏损）</span>
            </Fragment>
          )}
        </div>
      )}
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(5, minmax(0, 1fr))', gap: 12, marginTop: 12 }}>
        {cells.map((c) => (
          <div key={c.label} data-testid="overview-cell" style={{ minWidth: 0 }}>
            <div style={{ fontSize: 11, color: colors.text4 }}>{c.label}</div>
            <div
              className="mono"
              data-testid="overview-value"
              style={{ fontSize: 19, fontWeight: 600, color: c.color ?? colors.text1, marginTop: 4, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}
            >
              {c.value}
            </div>
            <div data-testid="overview-sub" style={{ fontSize: 10.5, color: colors.text5, marginTop: 3, lineHeight: 1.5 }}>
              {c.sub}
            </div>
          </div>
        ))}
      </div>
      <LedgerNotice ledger={report?.ledger} />
    </Card>
  );
}

const noticeStyle = {
  marginTop: 10,
  padding: '7px 10px',
  borderRadius: 8,
  fontSize: 12,
  lineHeight: 1.6,
} as const;
