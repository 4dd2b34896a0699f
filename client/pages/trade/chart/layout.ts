/** The chart's first visible range, the heights of its panes and the room its legend takes. */

/** Height of the legend over the top of the price pane (px): prices and fill labels stay below it. */
export const LEGEND_HEIGHT = 78;

/** Pixels a bar takes in the first view of a timeframe. */
export function barSpacing(timeframe: string): number {
  switch (timeframe) {
    case '1h':
      return 7;
    case '1d':
      return 9;
    case '1w':
      return 11;
    case '1M':
      return 12;
    default:
      return 5.5;
  }
}

/**
 * The logical range shown first for n bars in a container `width` px wide (null: not measurable,
 * taken as 950): the last bars that fit at the timeframe's spacing, at least 40; all when fewer.
 */
export function firstRange(n: number, width: number | null, timeframe: string): { from: number; to: number } {
  const w = Math.max(240, (width && width > 0 ? width : 950) - 72);
  const count = Math.max(40, Math.round(w / barSpacing(timeframe)));
  return { from: n <= count ? -0.5 : n - count, to: n - 1 };
}

/** Stretch factors of the panes: the main pane 1; a second 0.22; with more, 0.18 and 0.34 for the last two. */
export function paneStretch(panes: number): number[] {
  const out = Array.from({ length: Math.max(1, panes) }, () => 1);
  if (panes === 2) out[1] = 0.22;
  if (panes >= 3) {
    out[panes - 2] = 0.18;
    out[panes - 1] = 0.34;
  }
  return out;
}
