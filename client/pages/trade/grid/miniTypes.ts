import type { Bar, IndicatorLine, IntradayPoint } from '../../../core/records';
import type { PositionMark } from '../live/positionLines';

export interface MiniChartProps {
  symbol: string;
  /** Time-share ("分时"): the area of the intraday points instead of candles. */
  share: boolean;
  bars: Bar[];
  points: IntradayPoint[];
  ma: IndicatorLine[];
  vma: IndicatorLine[];
  refMa: IndicatorLine[];
  marks: PositionMark | null;
}
