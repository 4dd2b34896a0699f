/**
 * The price chart as a chunk of its own: the charting kit loads with the first view that draws a
 * chart, never with the page around it.
 */
import { createElement } from 'react';
import { lazyChunk } from '../../../core/frame/lazyChunk';
import { SpinnerBlock } from '../../../core/ui';
import type { PriceChartProps } from './types';

export const LazyPriceChart = lazyChunk<PriceChartProps>(() => import('./PriceChart').then((m) => m.PriceChart), {
  loading: createElement(SpinnerBlock, { padding: 40 }),
});
export type { PriceChartProps, PositionLine, LineKind } from './types';
