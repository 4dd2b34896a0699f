import { useId, useMemo } from 'react';
import { colors } from '../../../core/frame/tokens';
import type { LedgerCheck, PaperReport } from '../../../core/records';
import { Card } from '../../../core/ui/Card';
import { EmptyState } from '../../../core/ui/EmptyState';
import { EngineText } from '../../../core/ui/Bidi';
import { SectionTitle } from '../../../core/ui/SectionTitle';
import { CURVE_LOADING, VIEW_H, VIEW_W, buildCurve, curveChange, curveGeometry, localDay, type Curve } from './curve';
import { fmtYuan, ledgerNotice, missingCloses } from './stats';

export interface EquityCurveCardProps {
  report: PaperReport | null;
  /** The machine's local date (YYYY-MM-DD); today unless given. */
  today?: string;
}

/** "净值曲线": the account's equity per trading day, or the realized equity at closing times. */
export function EquityCurveCard({ report, today }: EquityCurveCardProps) {
  const day = today ?? localDay();
  const curve = useMemo(() => buildCurve(report, day), [report, day]);
  const missing = missingCloses(report?.ledger);
  return (
    <Card data-testid="equity-curve">
      <SectionTitle extra={<span data-testid="equity-note" style={{ fontSize: 11.5, color: colors.text4 }}>{curve ? curve.note : CURVE_LOADING}</span>}>
        净值曲线
      </SectionTitle>
      {curve && (curve.empty !== null ? <EmptyState>{curve.empty}</EmptyState> : <CurveDrawing curve={curve} />)}
      {curve && <CurveNotes curve={curve} />}
      {missing > 0 && (
        <div data-testid="equity-ledger-note" style={{ marginTop: 8, fontSize: 11.5, lineHeight: 1.6, color: colors.warn }}>
          {`这条线是账户自己的权益（现金 + 持仓市值），不受流水缺口影响。 但流水里缺了 ${missing} 笔平仓， 下面「交易统计」「按品种汇总」会少算这几笔。`}
        </div>
      )}
    </Card>
  );
}

function CurveDrawing({ curve }: { curve: Curve }) {
  const gradient = useId();
  const g = curveGeometry(curve.points, curve.initialCash);
  const color = g.rising ? colors.up : colors.down;
  const first = curve.points[0];
  const last = curve.points[curve.points.length - 1];
  const change = curveChange(curve.points);
  return (
    <div>
      <div style={{ position: 'relative', height: VIEW_H }}>
        <svg data-testid="equity-svg" viewBox={`0 0 ${VIEW_W} ${VIEW_H}`} preserveAspectRatio="none" width="100%" height={VIEW_H} style={{ display: 'block' }}>
          <defs>
            <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0%" stopColor={color} stopOpacity={0.22} />
              <stop offset="100%" stopColor={color} stopOpacity={0} />
            </linearGradient>
          </defs>
          {g.baseline !== null && (
            <line
              data-testid="equity-baseline"
              x1={0}
              x2={VIEW_W}
              y1={g.baseline}
              y2={g.baseline}
              stroke={colors.line}
              strokeDasharray="4 4"
              vectorEffect="non-scaling-stroke"
            />
          )}
          <path d={g.area} fill={`url(#${gradient})`} stroke="none" />
          <path
            data-testid="equity-line"
            data-points={curve.points.length}
            d={g.line}
            fill="none"
            stroke={color}
            strokeWidth={1.8}
            strokeLinejoin="round"
            strokeLinecap="round"
            vectorEffect="non-scaling-stroke"
          />
        </svg>
        {g.labels.map((l, i) => (
          <span
            key={i}
            data-testid="equity-x-label"
            style={{
              position: 'absolute',
              top: 90 - 10,
              left: `${(l.x / VIEW_W) * 100}%`,
              transform: l.anchor === 'start' ? 'none' : l.anchor === 'middle' ? 'translateX(-50%)' : 'translateX(-100%)',
              fontSize: 10,
              lineHeight: '12px',
              color: colors.text5,
              whiteSpace: 'nowrap',
              pointerEvents: 'none',
            }}
          >
            {l.text}
          </span>
        ))}
      </div>
      <div data-testid="equity-footer" style={{ display: 'flex', alignItems: 'center', gap: 12, marginTop: 8, fontSize: 10.5, color: colors.text5 }}>
        <span>{first.label}</span>
        <span style={{ marginLeft: 'auto' }}>{`起点 ${fmtYuan(first.value, 0)} → 现在 ${fmtYuan(last.value, 0)}`}</span>
        <span>{`区间 ${fmtYuan(g.low, 0)} ~ ${fmtYuan(g.high, 0)}`}</span>
        {change !== null && (
          <b data-testid="equity-change" style={{ color }}>
            {change}
          </b>
        )}
        <span>{last.label}</span>
      </div>
    </div>
  );
}

function CurveNotes({ curve }: { curve: Curve }) {
  const cash = fmtYuan(curve.initialCash, 0);
  const notes: string[] = [];
  if (curve.initialAdded && curve.daily >= 2)
    notes.push(`左端从初始资金 ${cash} 起算 —— 那个点之前没有逐日快照，是两点直连；之后每个交易日收一个点。`);
  if (curve.initialAdded && curve.daily === 1)
    notes.push(`只有今天一个快照：这条线是「初始资金 ${cash} → 现在」直连，中间的路径没有记录。明天起按日连成真实曲线。`);
  if (curve.daily === 0) notes.push('这是「平仓时点已实现」口径，不含持仓浮动 —— 日权益快照从引擎下次落盘开始积累。');
  if (notes.length === 0) return null;
  return (
    <div style={{ marginTop: 6 }}>
      {notes.map((n) => (
        <div key={n} data-testid="equity-curve-note" style={{ fontSize: 11, lineHeight: 1.6, color: colors.text4 }}>
          {n}
        </div>
      ))}
    </div>
  );
}

/** The ledger notice under the account overview's cells (only when the engine's check finds the books and the fill log apart). */
export function LedgerNotice({ ledger }: { ledger: LedgerCheck | null | undefined }) {
  const parts = ledgerNotice(ledger);
  if (!parts) return null;
  return (
    <div
      data-testid="ledger-notice"
      style={{ marginTop: 10, padding: '7px 10px', borderRadius: 8, fontSize: 12, lineHeight: 1.6, color: colors.warn, background: 'rgba(245,165,36,0.08)' }}
    >
      {parts.map((p, i) => {
        const text = p.engine ? <EngineText>{p.text}</EngineText> : p.text;
        return p.bold ? <b key={i}>{text}</b> : <span key={i}>{text}</span>;
      })}
    </div>
  );
}
