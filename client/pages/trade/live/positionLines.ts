/**
 * The option positions drawn on the live watch tab: protective lines on the chart of their
 * underlying and, for the nine-grid, one set of marks per underlying.
 */
import { arr, field, num } from '../../../core/read';
import type { Position, TargetLine, TradeSnapshot } from '../../../core/records';
import type { PositionLine } from '../chart/types';
import { isOptionBook, isOptionRow, targetLabel } from '../desk';

/** The snapshot's option positions, in snapshot order. */
export function optionPositions(trade: TradeSnapshot | null | undefined): Position[] {
  const optionBook = isOptionBook(trade);
  return arr(trade?.positions).filter(
    (p): p is Position => p !== null && typeof p === 'object' && isOptionRow(p as Position, optionBook),
  );
}

/** Entry, stop and target lines of each option position whose underlying is `symbol`. */
export function positionLinesFor(trade: TradeSnapshot | null | undefined, symbol: string): PositionLine[] {
  const out: PositionLine[] = [];
  if (symbol === '') return out;
  for (const p of optionPositions(trade)) {
    if (p.underlying !== symbol || typeof p.symbol !== 'string' || p.symbol === '') continue;
    const id = p.symbol;
    const entry = num(p.entry_underlying);
    if (entry !== null && entry > 0) out.push({ id, kind: 'entry', price: entry, label: `成交 ${id}` });
    const stop = num(p.stop);
    if (stop !== null) out.push({ id, kind: 'stop', price: stop, label: `止损 ${id}` });
    arr(p.targets).forEach((t, i) => {
      if (t === null || typeof t !== 'object') return;
      const line = t as TargetLine;
      out.push({
        id: `${id}#t${i}`,
        kind: 'target',
        price: num(line.price),
        label: `止盈 ${targetLabel(line)} ${id}`,
        armed: field(line, 'armed') !== false,
        ratio: num(line.ratio),
      });
    });
  }
  return out;
}

export interface PositionMark {
  entry: number | null;
  stop: number | null;
  target: number | null;
}

/** Per underlying, the first option position on it gives the nine-grid's marks. */
export function positionMarks(trade: TradeSnapshot | null | undefined): Map<string, PositionMark> {
  const marks = new Map<string, PositionMark>();
  for (const p of optionPositions(trade)) {
    const u = p.underlying;
    if (typeof u !== 'string' || u === '' || marks.has(u)) continue;
    marks.set(u, { entry: num(p.entry_underlying), stop: num(p.stop), target: num(p.target) });
  }
  return marks;
}

/** Whether the snapshot holds any option position (the draw-line button and the hints). */
export function hasOptionPosition(trade: TradeSnapshot | null | undefined): boolean {
  return optionPositions(trade).length > 0;
}
