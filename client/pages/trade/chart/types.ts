/** What the live watch tab hands the price chart, and the gestures the chart reports back. */
import type { Bar, FillMarker, IndicatorLine, IntradayPoint, MacdLines, MetaSymbol, SignalMarker, TradeMark } from '../../../core/records';

export type LineKind = 'entry' | 'stop' | 'target';

/** A protective line of an option position, built by the live watch tab from the trade snapshot. */
export interface PositionLine {
  /** The position's `symbol`, or "{symbol}#t{i}" for its i-th target. */
  id: string;
  kind: LineKind;
  price: number | null | undefined;
  label: string;
  /** A target that is live (false: it waits for the price to come back). */
  armed?: boolean;
  /** The share of the position a target closes. */
  ratio?: number | null;
}

export interface PriceChartProps {
  symbol: string;
  timeframe: string;
  bars: Bar[];
  markers?: SignalMarker[];
  fills?: FillMarker[];
  trades?: TradeMark[];
  dropped?: unknown[];
  /** Bars in the engine's store. */
  total?: number | null;
  symbolRecord?: MetaSymbol | null;
  /** Dedup key of the selected signal. */
  selected?: string | null;
  loading?: boolean;
  /** Replaces the empty-chart hint. */
  note?: string | null;
  ma?: IndicatorLine[];
  vma?: IndicatorLine[];
  refMa?: IndicatorLine[];
  macd?: MacdLines | null;
  timeShare?: boolean;
  intraday?: IntradayPoint[];
  positionLines?: PositionLine[];
  drawMode?: boolean;
  onMoveLine?: (id: string, kind: LineKind, price: number) => void;
  onDeleteLine?: (id: string, kind: LineKind) => void;
  onSetRatio?: (id: string, ratio: number) => void;
  onCreateLine?: (price: number) => void;
  onPickMarker?: (dedupKey: string) => void;
}
