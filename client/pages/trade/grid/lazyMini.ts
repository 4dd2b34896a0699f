/**
 * The nine-grid's mini chart as a chunk of its own: the charting kit loads with the first cell that
 * draws, never with the desk around it.
 */
import { createElement } from 'react';
import { lazyChunk } from '../../../core/frame/lazyChunk';
import { SpinnerBlock } from '../../../core/ui';
import type { MiniChartProps } from './miniTypes';

export const LazyMiniChart = lazyChunk<MiniChartProps>(() => import('./MiniChart').then((m) => m.MiniChart), {
  loading: createElement(SpinnerBlock, { padding: 12 }),
});
export type { MiniChartProps } from './miniTypes';
