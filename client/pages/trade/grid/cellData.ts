/**
 * The reads of one nine-grid cell: at most 240 bars of the grid timeframe with MA 5/20 and VMA 20,
 * or for "分时" one-minute bars of the last trading day and the intraday points. A cell reads again
 * only on its own triggers (symbol, timeframe, reload tick, poke); an answer for an older trigger is
 * dropped. The data shown stay until the next answer replaces them.
 */
import { useEffect, useState } from 'react';
import type { ApiClient } from '../../../core/api';
import { arr, field, obj } from '../../../core/read';
import type { Bar, IndicatorLine, IntradayPoint } from '../../../core/records';
import { CELL_BARS, GRID_TIMESHARE, lastTradingDay } from './group';

export interface CellData {
  /** "{symbol}|{timeframe}" the data belong to ("" before the first answer). */
  key: string;
  bars: Bar[];
  points: IntradayPoint[];
  ma: IndicatorLine[];
  vma: IndicatorLine[];
  refMa: IndicatorLine[];
  failed: boolean;
}

export const NO_DATA: CellData = { key: '', bars: [], points: [], ma: [], vma: [], refMa: [], failed: false };

const lines = (x: unknown) => arr(x).filter((l) => obj(l) !== null) as IndicatorLine[];
const records = <T>(x: unknown) => arr(x).filter((b) => obj(b) !== null) as T[];

/** One read of a cell's data. */
export async function readCell(api: ApiClient, symbol: string, timeframe: string): Promise<CellData> {
  const key = `${symbol}|${timeframe}`;
  if (timeframe === GRID_TIMESHARE) {
    const [answer, intraday] = await Promise.all([
      api.bars(symbol, '1m', { limit: CELL_BARS }).catch(() => null),
      api.intraday(symbol).catch(() => null),
    ]);
    const bars = lastTradingDay(records<Bar>(field(answer, 'bars')));
    return { key, bars, points: records<IntradayPoint>(field(intraday, 'points')), ma: [], vma: [], refMa: [], failed: bars.length === 0 };
  }
  const answer = await api.bars(symbol, timeframe, { limit: CELL_BARS, ma: '5,20', vma: '20' }).catch(() => null);
  // Kept as sent (holes too), so the averages stay aligned with the bars.
  const bars = arr(field(answer, 'bars')) as Bar[];
  return {
    key,
    bars,
    points: [],
    ma: lines(field(answer, 'ma')),
    vma: lines(field(answer, 'vma')),
    refMa: lines(field(answer, 'ref_ma')),
    failed: bars.length === 0,
  };
}

/** The cell's data, read again whenever one of its triggers changes. */
export function useCellData(api: ApiClient, symbol: string, timeframe: string, reloadTick: number, poke: number): CellData {
  const [data, setData] = useState<CellData>(NO_DATA);
  useEffect(() => {
    let gone = false;
    void readCell(api, symbol, timeframe).then((d) => {
      if (!gone) setData(d);
    });
    return () => {
      gone = true;
    };
  }, [api, symbol, timeframe, reloadTick, poke]);
  return data;
}
