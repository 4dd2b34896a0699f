import type { CSSProperties } from 'react';

/**
 * The full-window layer behind a modal dialog: it dims and blurs the page and centres its child.
 * Each modal picks its own layer, tint and blur.
 */
export function backdropStyle(zIndex: number, background: string, blurPx: number): CSSProperties {
  const blur = `blur(${blurPx}px)`;
  return {
    position: 'fixed',
    inset: 0,
    zIndex,
    background,
    backdropFilter: blur,
    WebkitBackdropFilter: blur,
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
  };
}
