/** Price precision of a symbol: decimals and minimum move from its `price_tick`, and tick rounding. */
import type { MetaSymbol } from '../../../core/records';

function tickOf(record: MetaSymbol | null | undefined): number | null {
  const t = record?.price_tick;
  return typeof t === 'number' && Number.isFinite(t) && t > 0 ? t : null;
}

export interface Precision {
  decimals: number;
  minMove: number;
}

/** 0.2 → 1 decimal, 5 → none, 0.0001 → four; two decimals and a move of 1 without a tick. */
export function precisionOf(record: MetaSymbol | null | undefined): Precision {
  const tick = tickOf(record);
  if (tick === null) return { decimals: 2, minMove: 1 };
  return { decimals: Math.min(6, Math.max(0, Math.round(-Math.log10(tick)))), minMove: tick };
}

/** A price rounded to a multiple of the tick (of 1 without one). */
export function roundToTick(price: number, record: MetaSymbol | null | undefined): number {
  const tick = tickOf(record) ?? 1;
  return Number((Math.round(price / tick) * tick).toFixed(10));
}

/** A price in the symbol's precision, "--" when not a number. */
export function fmtPrice(v: unknown, decimals: number): string {
  return typeof v === 'number' && Number.isFinite(v) ? v.toFixed(decimals) : '--';
}
