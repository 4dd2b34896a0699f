import type { ButtonHTMLAttributes, CSSProperties, ReactNode } from 'react';
import { colors, radius, toneBg, toneText, type Tone } from '../frame/tokens';

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'style'> {
  tone?: Tone;
  icon?: ReactNode;
  style?: CSSProperties;
}

/** The shared button: 32 px high; primary is filled, other tones use their tag colours. */
export function Button({ tone = 'default', icon, style, children, disabled, type = 'button', className, ...rest }: ButtonProps) {
  const primary = tone === 'primary';
  return (
    <button
      type={type}
      disabled={disabled}
      className={className ? `lp-btn ${className}` : 'lp-btn'}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 6,
        height: 32,
        padding: '0 14px',
        borderRadius: radius.btn,
        fontSize: 13,
        fontWeight: 500,
        whiteSpace: 'nowrap',
        flex: 'none',
        background: primary ? colors.primary : toneBg(tone),
        color: primary ? '#fff' : toneText(tone),
        border: tone === 'default' ? `1px solid ${colors.line}` : 'none',
        opacity: disabled ? 0.45 : 1,
        cursor: disabled ? 'not-allowed' : 'pointer',
        ...style,
      }}
      {...rest}
    >
      {icon}
      {children}
    </button>
  );
}
