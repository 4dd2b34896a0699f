import { afterEach, vi } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// A loaded machine can take seconds to import a lazily loaded view for the first time: waits for
// what a test asserts get a generous bound instead of Testing Library's one second.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  if (typeof document !== 'undefined') cleanup();
  if (typeof localStorage !== 'undefined') localStorage.clear();
});

// The charting kit needs a canvas, which jsdom has not: page tests see a stand-in that shows what
// the chart was given (the chart itself is tested in a real browser, tests/e2e/chart.test.ts).
vi.mock('./pages/trade/chart/lazy', async () => {
  const { createElement } = await import('react');
  return {
    LazyPriceChart: (p: { symbol?: string; timeframe?: string; bars?: unknown[]; markers?: unknown[]; selected?: string | null; loading?: boolean; positionLines?: unknown[]; note?: string | null }) => {
      // The gestures a test plays as the chart would report them.
      (globalThis as { lastChartProps?: unknown }).lastChartProps = p;
      return createElement('div', {
        'data-testid': 'price-chart-stand-in',
        'data-symbol': p.symbol,
        'data-timeframe': p.timeframe,
        'data-bars': Array.isArray(p.bars) ? p.bars.length : -1,
        'data-markers': Array.isArray(p.markers) ? p.markers.length : -1,
        'data-selected': p.selected ?? '',
        'data-loading': p.loading ? 'true' : 'false',
        'data-lines': Array.isArray(p.positionLines) ? p.positionLines.length : -1,
        'data-note': p.note ?? '',
      });
    },
  };
});

// The nine-grid's mini charts likewise (tests/e2e/nine-grid.test.ts draws the real ones).
vi.mock('./pages/trade/grid/lazyMini', async () => {
  const { createElement } = await import('react');
  return {
    LazyMiniChart: (p: { symbol?: string; share?: boolean; bars?: unknown[]; points?: unknown[] }) =>
      createElement('div', {
        'data-testid': 'mini-chart-stand-in',
        'data-symbol': p.symbol,
        'data-share': p.share ? 'true' : 'false',
        'data-bars': Array.isArray(p.bars) ? p.bars.length : -1,
        'data-points': Array.isArray(p.points) ? p.points.length : -1,
      }),
  };
});
