import type { CSSProperties, ReactNode } from 'react';
import { colors } from '../frame/tokens';

export interface SectionTitleProps {
  icon?: ReactNode;
  extra?: ReactNode;
  style?: CSSProperties;
  children?: ReactNode;
}

/** A card's heading: 14 px title, optional icon on the left, optional content on the right, 12 px below. */
export function SectionTitle({ icon, extra, style, children }: SectionTitleProps) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginBottom: 12, minHeight: 22, ...style }}>
      {icon != null && <span style={{ display: 'inline-flex', color: colors.text3, flex: 'none' }}>{icon}</span>}
      <h3 style={{ fontSize: 14, fontWeight: 600, color: colors.text1, lineHeight: 1.4, minWidth: 0 }}>{children}</h3>
      {extra != null && (
        <div style={{ marginLeft: 'auto', display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 }}>{extra}</div>
      )}
    </div>
  );
}
