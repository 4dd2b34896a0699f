import type { CSSProperties, HTMLAttributes, ReactNode } from 'react';
import { colors, radius } from '../frame/tokens';

export interface CardProps extends Omit<HTMLAttributes<HTMLDivElement>, 'style'> {
  padding?: number | string;
  style?: CSSProperties;
  children?: ReactNode;
}

/** A card: `card` background, `line` border, large radius, 16 px padding unless given. */
export function Card({ padding = 16, style, children, ...rest }: CardProps) {
  return (
    <div
      style={{
        background: colors.card,
        border: `1px solid ${colors.line}`,
        borderRadius: radius.cardLg,
        padding,
        minWidth: 0,
        ...style,
      }}
      {...rest}
    >
      {children}
    </div>
  );
}
