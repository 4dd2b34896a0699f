import type { CSSProperties } from 'react';

/** The 14 px loading ring. */
export function Spinner({ style, label = '加载中' }: { style?: CSSProperties; label?: string }) {
  return <span className="spinner" role="status" aria-label={label} style={style} />;
}

/** A spinner centred in a block of its own, standing in for content that is loading. */
export function SpinnerBlock({ padding }: { padding: number }) {
  return (
    <div style={{ display: 'flex', justifyContent: 'center', padding: `${padding}px 0` }}>
      <Spinner />
    </div>
  );
}
