import type { ReactNode } from 'react';
import { colors } from './tokens';

/** The look shared by the session chip and the status chip. */
export function Chip({ title, children, testId, onClick }: { title?: string; children: ReactNode; testId?: string; onClick?: () => void }) {
  return (
    <div
      title={title}
      data-testid={testId}
      onClick={onClick}
      style={{
        height: 26,
        padding: '0 10px',
        display: 'inline-flex',
        alignItems: 'center',
        gap: 6,
        background: colors.card,
        border: `1px solid ${colors.line}`,
        borderRadius: 13,
        fontSize: 11.5,
        color: colors.text2,
        whiteSpace: 'nowrap',
        flex: 'none',
        cursor: onClick ? 'pointer' : 'default',
      }}
    >
      {children}
    </div>
  );
}
