import type { CSSProperties, ReactNode } from 'react';
import { radius, toneBg, toneText, type Tone } from '../frame/tokens';

export interface TagProps {
  tone?: Tone;
  size?: 'sm' | 'md';
  title?: string;
  style?: CSSProperties;
  children?: ReactNode;
}

/** An inline label in one of the tones. */
export function Tag({ tone = 'default', size = 'md', title, style, children }: TagProps) {
  const sm = size === 'sm';
  return (
    <span
      title={title}
      data-tone={tone}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        height: sm ? 18 : 20,
        padding: sm ? '0 6px' : '0 7px',
        fontSize: sm ? 10 : 11,
        fontWeight: 600,
        lineHeight: 1,
        borderRadius: radius.tag,
        background: toneBg(tone),
        color: toneText(tone),
        whiteSpace: 'nowrap',
        flex: 'none',
        ...style,
      }}
    >
      {children}
    </span>
  );
}
