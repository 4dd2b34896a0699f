import type { CSSProperties } from 'react';

/** The 14 px loading ring. */
export function Spinner({ style, label = '加载中' }: { style?: CSSProperties; label?: string }) {
  return <span className="spinner" role="status" aria-label={label} style={style} />;
}
