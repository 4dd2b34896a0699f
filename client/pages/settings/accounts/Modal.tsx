import type { CSSProperties, ReactNode } from 'react';
import { useEscape } from '../../../core/frame/escape';
import { colors } from '../../../core/frame/tokens';

export interface ModalProps {
  label: string;
  /** Tint of the dimmed window behind. */
  dim: string;
  zIndex: number;
  /** While true, neither a click outside nor Escape closes it. */
  busy: boolean;
  onDismiss: () => void;
  /** "center": a box of `width`; "right": a full-height panel at the right edge. */
  place?: 'center' | 'right';
  width: number;
  testId?: string;
  children: ReactNode;
}

/** A dialog over a dimmed window: a click on the dimmed part or Escape dismisses it unless it is busy. */
export function Modal({ label, dim, zIndex, busy, onDismiss, place = 'center', width, testId, children }: ModalProps) {
  // Escape is consumed even while busy, so it never reaches a dialog below.
  useEscape(true, () => {
    if (!busy) onDismiss();
    return true;
  });
  const right = place === 'right';
  const layer: CSSProperties = {
    position: 'fixed',
    inset: 0,
    zIndex,
    background: dim,
    display: 'flex',
    alignItems: right ? 'stretch' : 'center',
    justifyContent: right ? 'flex-end' : 'center',
  };
  const panel: CSSProperties = right
    ? { width, maxWidth: '100vw', height: '100%', background: colors.surface, borderLeft: `1px solid ${colors.lineStrong}`, display: 'flex', flexDirection: 'column' }
    : {
        width,
        maxWidth: 'calc(100vw - 32px)',
        maxHeight: 'calc(100vh - 48px)',
        overflowY: 'auto',
        background: colors.card,
        border: `1px solid ${colors.lineStrong}`,
        borderRadius: 14,
        padding: 20,
        boxShadow: '0 24px 60px rgba(0,0,0,.5)',
      };
  return (
    <div
      style={layer}
      data-testid={testId ? `${testId}-layer` : undefined}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !busy) onDismiss();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-busy={busy}
        data-testid={testId}
        style={panel}
        onKeyDown={(e) => {
          // The keyboard layer leaves Escape typed in a field alone; a dialog takes it there too.
          if (e.key !== 'Escape' || e.nativeEvent.isComposing) return;
          e.preventDefault();
          e.stopPropagation();
          if (!busy) onDismiss();
        }}
      >
        {children}
      </div>
    </div>
  );
}

export interface SwitchRowProps {
  label: string;
  hint: string;
  on: boolean;
  danger?: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}

/** A card row with a label, a hint and a 34 × 19 switch (`primary` when on, `up` for a danger switch). */
export function SwitchRow({ label, hint, on, danger = false, disabled = false, onChange }: SwitchRowProps) {
  const tint = danger ? colors.up : colors.primary;
  return (
    <div
      data-testid="switch-row"
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        padding: '10px 12px',
        borderRadius: 10,
        background: colors.card,
        border: `1px solid ${danger && on ? 'rgba(245,71,92,.45)' : colors.line}`,
      }}
    >
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontSize: 12.5, color: colors.text1 }}>{label}</div>
        <div style={{ fontSize: 11, color: colors.text5, marginTop: 3, lineHeight: 1.45 }}>{hint}</div>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={on}
        aria-label={label}
        disabled={disabled}
        onClick={() => onChange(!on)}
        style={{
          position: 'relative',
          width: 34,
          height: 19,
          flex: 'none',
          borderRadius: 10,
          background: on ? tint : 'rgba(255,255,255,.14)',
          cursor: disabled ? 'not-allowed' : 'pointer',
          opacity: disabled ? 0.6 : 1,
          transition: 'background .15s',
        }}
      >
        <span
          aria-hidden
          style={{
            position: 'absolute',
            top: 3,
            left: on ? 18 : 3,
            width: 13,
            height: 13,
            borderRadius: '50%',
            background: '#fff',
            transition: 'left .15s',
          }}
        />
      </button>
    </div>
  );
}
