/** The settings page's own controls: setting and label rows, the segmented control, the switch and the confirmation box. */
import type { CSSProperties, InputHTMLAttributes, ReactNode } from 'react';
import { Card } from '../../core/ui';
import { colors } from '../../core/frame/tokens';

export function SettingsCard({ title, children, testId, style }: { title?: string; children: ReactNode; testId?: string; style?: CSSProperties }) {
  return (
    <Card data-testid={testId} style={style}>
      {title && <div style={{ fontSize: 14, fontWeight: 600, color: colors.text1, marginBottom: 8 }}>{title}</div>}
      {children}
    </Card>
  );
}

export function Text({ children, style }: { children: ReactNode; style?: CSSProperties }) {
  return <div style={{ fontSize: 12.5, lineHeight: 1.75, color: colors.text3, ...style }}>{children}</div>;
}

export const B = ({ children }: { children: ReactNode }) => <b style={{ color: colors.text1, fontWeight: 600 }}>{children}</b>;

/** A setting: its title, an optional description and the control at the right. */
export function SettingRow({ title, desc, children, testId }: { title: string; desc?: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <div
      data-testid={testId}
      style={{ display: 'flex', alignItems: 'center', gap: 16, padding: '12px 0', borderTop: `1px solid ${colors.line}` }}
    >
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontSize: 13, color: colors.text1, fontWeight: 500 }}>{title}</div>
        {desc != null && desc !== '' && <div style={{ fontSize: 11.5, color: colors.text4, marginTop: 3, lineHeight: 1.6 }}>{desc}</div>}
      </div>
      <div style={{ flex: 'none', display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap', justifyContent: 'flex-end', maxWidth: '62%' }}>
        {children}
      </div>
    </div>
  );
}

/** A label of 110 px and its value. */
export function LabelRow({ label, children, color, testId }: { label: string; children: ReactNode; color?: string; testId?: string }) {
  return (
    <div data-testid={testId} style={{ display: 'flex', alignItems: 'baseline', gap: 8, padding: '6px 0', fontSize: 12.5 }}>
      <span style={{ width: 110, flex: 'none', color: colors.text4 }}>{label}</span>
      <span className="tnum" style={{ color: color ?? colors.text2, minWidth: 0 }}>
        {children}
      </span>
    </div>
  );
}

export interface SegOption<T extends string> {
  value: T;
  label: string;
}

/** A row of buttons on the canvas colour; the chosen one `primary` with white text. */
export function Seg<T extends string>({ options, value, onChange, label }: { options: readonly SegOption<T>[]; value: T; onChange: (v: T) => void; label: string }) {
  return (
    <div role="radiogroup" aria-label={label} style={{ display: 'inline-flex', gap: 2, padding: 3, background: colors.canvas, borderRadius: 9, border: `1px solid ${colors.line}` }}>
      {options.map((o) => {
        const on = o.value === value;
        return (
          <button
            key={o.value}
            type="button"
            role="radio"
            aria-checked={on}
            onClick={() => {
              if (!on) onChange(o.value);
            }}
            style={{
              height: 28,
              padding: '0 11px',
              borderRadius: 7,
              fontSize: 12.5,
              fontWeight: on ? 600 : 500,
              background: on ? colors.primary : 'transparent',
              color: on ? '#fff' : colors.text3,
              whiteSpace: 'nowrap',
            }}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}

/** A 40 × 23 px pill whose knob moves 17 px to the right when on. */
export function Switch({ on, onChange, label }: { on: boolean; onChange: (on: boolean) => void; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={() => onChange(!on)}
      style={{
        position: 'relative',
        width: 40,
        height: 23,
        borderRadius: 12,
        background: on ? colors.primary : colors.hover,
        border: `1px solid ${on ? colors.primary : colors.lineStrong}`,
        transition: 'background .15s',
        flex: 'none',
      }}
    >
      <span
        style={{
          position: 'absolute',
          top: 2,
          left: 2,
          width: 17,
          height: 17,
          borderRadius: '50%',
          background: '#fff',
          transform: on ? 'translateX(17px)' : 'none',
          transition: 'transform .15s',
        }}
      />
    </button>
  );
}

/** A small toggle button (the alert levels, the presets). */
export function Chip({ on, disabled, dashed, onClick, children, title }: { on?: boolean; disabled?: boolean; dashed?: boolean; onClick: () => void; children: ReactNode; title?: string }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      disabled={disabled}
      title={title}
      onClick={onClick}
      className="lp-btn"
      style={{
        height: 28,
        padding: '0 10px',
        borderRadius: 7,
        fontSize: 12.5,
        fontWeight: on ? 600 : 500,
        background: on ? 'rgba(76,125,255,0.16)' : 'transparent',
        color: on ? colors.primarySoft : colors.text3,
        border: `1px ${dashed ? 'dashed' : 'solid'} ${on ? colors.primary : colors.lineStrong}`,
        opacity: disabled ? 0.55 : 1,
        cursor: disabled ? 'not-allowed' : 'pointer',
        whiteSpace: 'nowrap',
      }}
    >
      {children}
    </button>
  );
}

export function Field(props: InputHTMLAttributes<HTMLInputElement> & { width?: number | string }) {
  const { width, style, ...rest } = props;
  return <input className="input" {...rest} style={{ height: 32, width: width ?? '100%', color: colors.text1, ...style }} />;
}

/** A red-tinted confirmation: its title, its text and two equal buttons. */
export function ConfirmBox({ title, text, confirmLabel, busy, onCancel, onConfirm, testId }: { title: string; text: string; confirmLabel: string; busy: boolean; onCancel: () => void; onConfirm: () => void; testId?: string }) {
  const button: CSSProperties = { flex: 1, height: 32, borderRadius: 9, fontSize: 13, fontWeight: 500, cursor: busy ? 'not-allowed' : 'pointer', opacity: busy ? 0.55 : 1 };
  return (
    <div data-testid={testId} role="alertdialog" aria-label={title} style={{ marginTop: 12, padding: 14, borderRadius: 10, background: 'rgba(245,71,92,0.08)', border: '1px solid rgba(245,71,92,0.35)' }}>
      <div style={{ fontSize: 13, fontWeight: 600, color: colors.up }}>{title}</div>
      <div style={{ fontSize: 12, color: colors.text3, lineHeight: 1.7, margin: '6px 0 12px' }}>{text}</div>
      <div style={{ display: 'flex', gap: 10 }}>
        <button type="button" className="lp-btn" disabled={busy} onClick={onCancel} style={{ ...button, background: colors.block, color: colors.text2, border: `1px solid ${colors.line}` }}>
          取消
        </button>
        <button type="button" className="lp-btn" disabled={busy} onClick={onConfirm} style={{ ...button, background: colors.up, color: '#fff', border: 'none' }}>
          {busy ? '正在清…' : confirmLabel}
        </button>
      </div>
    </div>
  );
}

export function Note({ tone, children, testId }: { tone: 'ok' | 'up' | 'warn'; children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} role={tone === 'up' ? 'alert' : 'status'} style={{ fontSize: 12.5, color: colors[tone], marginTop: 8, lineHeight: 1.6 }}>
      {children}
    </div>
  );
}
