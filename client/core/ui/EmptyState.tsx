import type { CSSProperties, ReactNode } from 'react';
import { colors } from '../frame/tokens';

export interface EmptyStateProps {
  hint?: ReactNode;
  style?: CSSProperties;
  children?: ReactNode;
}

/** Centred quiet text for an empty list, with an optional hint below. */
export function EmptyState({ hint, style, children }: EmptyStateProps) {
  return (
    <div style={{ textAlign: 'center', padding: '28px 0', color: colors.text5, fontSize: 12, ...style }}>
      <div>{children}</div>
      {hint != null && <div style={{ marginTop: 4, color: colors.text4, fontSize: 11, lineHeight: 1.7 }}>{hint}</div>}
    </div>
  );
}
