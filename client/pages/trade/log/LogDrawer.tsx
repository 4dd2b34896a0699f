/**
 * The record drawer of the action log: a dimming layer over the page and a panel on the right
 * with the full record of the row it was opened with (a refresh underneath does not change it), the
 * figures of the moment and a copyable diagnosis. The layer, "✕" and Escape close it.
 */
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { useEscape } from '../../../core/frame/escape';
import { colors, monoFamily } from '../../../core/frame/tokens';
import type { TradeLogRow } from '../../../core/records';
import { Button } from '../../../core/ui/Button';
import { Card } from '../../../core/ui/Card';
import { EngineText, MixedText, iso } from '../../../core/ui/Bidi';
import { Tag } from '../../../core/ui/Tag';
import {
  EM_DASH,
  diagnosis,
  fmtLogClock,
  fmtLogDateTime,
  mergedLine,
  metricCells,
  metricsTitle,
  resultTagTone,
  text,
  toneColor,
} from './logView';

/** Above the page and its menus, below the login overlay (1000). */
export const DRAWER_Z_INDEX = 900;
export const COPIED_MS = 1600;

export interface LogDrawerProps {
  row: TradeLogRow;
  onClose: () => void;
  onSettings: () => void;
  /** Puts a text on the clipboard (tests give their own). */
  copy?: (text: string) => Promise<void>;
}

function clipboardCopy(value: string): Promise<void> {
  const clip = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (!clip || typeof clip.writeText !== 'function') return Promise.reject(new Error('no clipboard'));
  return clip.writeText(value);
}

export function LogDrawer({ row, onClose, onSettings, copy = clipboardCopy }: LogDrawerProps) {
  useEscape(true, () => {
    onClose();
    return true;
  });
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const onCopy = () => {
    copy(diagnosis(row)).then(
      () => {
        setCopied(true);
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {
        // A refused clipboard leaves the label as it was.
      },
    );
  };

  const tone = toneColor(row.tone);
  const kind = text(row.kind_label);
  const merged = mergedLine(row);
  const metrics = metricCells(row);

  return createPortal(
    <div data-testid="log-drawer-layer" onClick={onClose} style={{ position: 'fixed', inset: 0, zIndex: DRAWER_Z_INDEX, background: 'rgba(0,0,0,0.45)' }}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={`${kind ?? ''}记录`}
        data-testid="log-drawer"
        onClick={(e) => e.stopPropagation()}
        style={{
          position: 'absolute',
          top: 0,
          right: 0,
          bottom: 0,
          width: 520,
          maxWidth: '92%',
          overflowY: 'auto',
          background: colors.surface,
          borderLeft: `1px solid ${colors.lineStrong}`,
          boxShadow: '-12px 0 32px rgba(0,0,0,0.45)',
          padding: '16px 18px 20px',
          display: 'flex',
          flexDirection: 'column',
          gap: 14,
        }}
      >
        <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
          <h3 style={{ fontSize: 15, fontWeight: 600, color: colors.text1, minWidth: 0, flex: '0 1 auto', whiteSpace: 'nowrap', overflow: 'hidden' }}>
            {/* a long kind is cut, "记录" stays (a fixed bound: a share of the heading's own width would depend on the cut) */}
            <EngineText style={{ display: 'inline-block', maxWidth: 240, overflow: 'hidden', textOverflow: 'ellipsis', verticalAlign: 'bottom' }}>{kind}</EngineText>
            记录
          </h3>
          <Tag tone={resultTagTone(row.result)} style={{ display: 'inline-block', lineHeight: '20px', minWidth: 0, maxWidth: '50%', flex: '0 1 auto', overflow: 'hidden', textOverflow: 'ellipsis' }}>
            {/* one inline run: a flex item would drop the blanks around the isolated label */}
            <span>
              <MixedText>{`${iso(text(row.result_label), EM_DASH)} · ${fmtLogClock(row.ts)}`}</MixedText>
            </span>
          </Tag>
          <button type="button" title="关闭" aria-label="关闭" onClick={onClose} style={{ marginLeft: 'auto', flex: 'none', width: 28, height: 28, borderRadius: 7, color: colors.text3, fontSize: 14 }} className="lp-icon-btn">
            ✕
          </button>
        </div>
        <div>
          <div data-testid="log-drawer-reason" style={{ fontSize: 19, fontWeight: 700, color: tone, lineHeight: 1.4, overflowWrap: 'anywhere' }}>
            <EngineText fallback={EM_DASH}>{text(row.reason_label)}</EngineText>
          </div>
          {text(row.detail) !== null && (
            <div style={{ fontSize: 12.5, color: colors.text2, marginTop: 6, lineHeight: 1.7, whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }}>
              <EngineText>{text(row.detail)}</EngineText>
            </div>
          )}
          {merged && (
            <div data-testid="log-drawer-merged" style={{ fontSize: 11.5, color: colors.text4, marginTop: 6 }}>
              {merged}
            </div>
          )}
        </div>
        {metrics.length > 0 && (
          <Card padding="12px 14px" data-testid="log-drawer-metrics" style={{ background: colors.card }}>
            <div style={sectionTitle}>{metricsTitle(row)}</div>
            <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, minmax(0, 1fr))', gap: '12px 14px' }}>
              {metrics.map((m) => (
                <div key={m.key} data-testid="log-metric">
                  <div style={{ fontSize: 11, color: colors.text4 }}>{m.label}</div>
                  <div style={{ fontSize: 13.5, fontFamily: monoFamily, fontWeight: 600, color: m.alarm ? colors.up : colors.text1, marginTop: 3 }}>{m.value}</div>
                </div>
              ))}
            </div>
          </Card>
        )}
        <Card padding="12px 14px" data-testid="log-drawer-record">
          <div style={sectionTitle}>这条记录</div>
          <dl style={{ display: 'grid', gridTemplateColumns: '64px minmax(0, 1fr)', gap: '8px 10px', fontSize: 12 }}>
            {(
              [
                ['标的', text(row.symbol), EM_DASH],
                ['合约', text(row.code), EM_DASH],
                ['来源', text(row.source), '手动操作'],
                ['时间', fmtLogDateTime(row.ts), EM_DASH],
                ['原因码', text(row.reason), EM_DASH],
              ] as const
            ).map(([label, value, fallback]) => (
              <div key={label} style={{ display: 'contents' }}>
                <dt style={{ color: colors.text4 }}>{label}</dt>
                <dd style={{ fontFamily: monoFamily, color: colors.text2, overflowWrap: 'anywhere' }}>
                  <EngineText fallback={fallback}>{value}</EngineText>
                </dd>
              </div>
            ))}
          </dl>
        </Card>
        <div style={{ display: 'flex', gap: 10 }}>
          <Button tone="primary" onClick={onSettings}>
            去调上限 / 设置
          </Button>
          <Button onClick={onCopy}>{copied ? '已复制' : '复制诊断信息'}</Button>
        </div>
        <div style={{ fontSize: 11, color: colors.text5, lineHeight: 1.7 }}>这条只记录动作，没有改动账户 —— 被拒不计入胜率与净值。</div>
      </div>
    </div>,
    document.body,
  );
}

const sectionTitle: CSSProperties = { fontSize: 12.5, fontWeight: 600, color: colors.text2, marginBottom: 10 };
