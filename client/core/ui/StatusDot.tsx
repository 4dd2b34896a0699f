import type { CSSProperties } from 'react';
import { toneColor, type Tone } from '../frame/tokens';

export interface StatusDotProps {
  tone?: Tone;
  /** A raw colour instead of a tone. */
  color?: string;
  live?: boolean;
  size?: number;
  title?: string;
  style?: CSSProperties;
}

/** A small round mark in a tone colour; a live one pulses three times when it is drawn or becomes live (styles.css, `.dot-live`). */
export function StatusDot({ tone = 'default', color, live = false, size = 7, title, style }: StatusDotProps) {
  return (
    <span
      title={title}
      className={live ? 'dot-live' : undefined}
      data-live={live ? 'true' : undefined}
      style={{
        display: 'inline-block',
        width: size,
        height: size,
        borderRadius: '50%',
        background: color ?? toneColor(tone),
        flex: 'none',
        ...style,
      }}
    />
  );
}
