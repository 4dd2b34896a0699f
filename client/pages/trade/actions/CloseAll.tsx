/**
 * Close-all on the positions card: the button in the header, the confirmation bar that withdraws
 * itself after 6 s, and the result bar that stays until dismissed or replaced.
 */
import { useEffect, useState } from 'react';
import { colors } from '../../../core/frame/tokens';
import { Button } from '../../../core/ui/Button';
import { MixedText } from '../../../core/ui/Bidi';
import type { CloseAllResult, PositionActions } from './positionActions';

/** How long the confirmation bar waits for "确认全平". */
export const CONFIRM_MS = 6_000;

export interface CloseAllFlow {
  confirming: boolean;
  result: CloseAllResult | null;
  /** "全部平仓": asks for confirmation. */
  ask: () => void;
  cancel: () => void;
  /** "确认全平": hides the bar and sends. */
  confirm: () => void;
  dismiss: () => void;
}

/** The confirmation and result of close-all for one positions card. */
export function useCloseAll(closeAll: PositionActions['closeAll'], enabled: boolean): CloseAllFlow {
  const [confirming, setConfirming] = useState(false);
  const [result, setResult] = useState<CloseAllResult | null>(null);
  useEffect(() => {
    if (!confirming) return undefined;
    const t = setTimeout(() => setConfirming(false), CONFIRM_MS);
    return () => clearTimeout(t);
  }, [confirming]);
  return {
    confirming,
    result,
    ask: () => {
      if (enabled) setConfirming(true);
    },
    cancel: () => setConfirming(false),
    confirm: () => {
      setConfirming(false);
      if (!enabled || closeAll === undefined) return;
      void closeAll().then((r) => {
        if (r !== null) setResult(r);
      });
    },
    dismiss: () => setResult(null),
  };
}

export function CloseAllButton({ running, disabled, onClick }: { running: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <Button tone="up" data-testid="close-all" disabled={disabled} onClick={onClick} style={{ height: 26, padding: '0 10px', fontSize: 12 }}>
      {running ? '全平中…' : '全部平仓'}
    </Button>
  );
}

export function CloseAllConfirm({ count, onCancel, onConfirm }: { count: number; onCancel: () => void; onConfirm: () => void }) {
  return (
    <div
      data-testid="close-all-confirm"
      role="alertdialog"
      aria-label="确认全平"
      style={{ display: 'flex', alignItems: 'center', gap: 10, margin: '0 0 10px', padding: '8px 12px', borderRadius: 6, background: 'rgba(245,71,92,0.08)', border: `1px solid ${colors.up}`, fontSize: 12.5, color: colors.text2 }}
    >
      <span style={{ flex: 1 }}>
        {`确认平掉全部 ${count} 笔？按最新报价成交，`}
        <span style={{ color: colors.text4 }}>不在交易时段的会被拒</span>
      </span>
      <Button onClick={onCancel} style={{ height: 26, padding: '0 10px', fontSize: 12 }}>
        取消
      </Button>
      <Button tone="up" data-testid="close-all-confirm-button" onClick={onConfirm} style={{ height: 26, padding: '0 10px', fontSize: 12 }}>
        确认全平
      </Button>
    </div>
  );
}

export function CloseAllResultBar({ result, onDismiss }: { result: CloseAllResult; onDismiss: () => void }) {
  const hue = colors[result.tone];
  return (
    <div
      data-testid="close-all-result"
      data-tone={result.tone}
      role="status"
      style={{ display: 'flex', alignItems: 'flex-start', gap: 10, margin: '0 0 10px', padding: '8px 12px', borderRadius: 6, border: `1px solid ${hue}`, color: hue, fontSize: 12.5 }}
    >
      <span data-testid="close-all-text" style={{ flex: 1, minWidth: 0, overflowWrap: 'anywhere' }}>
        <MixedText>{result.text}</MixedText>
      </span>
      <button type="button" title="收起" aria-label="收起" onClick={onDismiss} style={{ color: hue, fontSize: 14, lineHeight: 1, fontFamily: 'inherit', cursor: 'pointer', padding: '0 2px' }}>
        ×
      </button>
    </div>
  );
}
