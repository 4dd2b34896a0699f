import { describe, expect, it } from 'vitest';
import type { Position } from '../../core/records';
import {
  MINUS,
  cardNearStop,
  chartSymbol,
  closeKey,
  daysLeft,
  drawable,
  gaugeOf,
  gridFor,
  lastCrossing,
  legendOf,
  legendTag,
  listedNearStop,
  nearStop,
  scaleOf,
  signedFigure,
  signedPercent,
  volatilityPercentile,
  type DrawBar,
} from './cards';
import { chartShapes } from './chart';

const put = (over: Partial<Position> = {}): Position => ({
  instrument: 'option', code: 'rb2605P3000', symbol: 'RB2605-P-3000', underlying: 'CN.SHFE.rb2605', is_call: false,
  stop: 3050, mark_underlying: 3020, last_price: 41.5, entry_underlying: 3000, avg_price: 52, ...over,
});
const futures = (over: Partial<Position> = {}): Position => ({
  instrument: 'futures', symbol: 'BTC-USDT-SWAP', code: 'BTC', direction: 'long', stop: 97_000, last_price: 98_000, avg_price: 99_000, ...over,
});
const bar = (close: number, open = close): DrawBar => ({ open, close, high: Math.max(open, close), low: Math.min(open, close) });

describe('the cards of the pop-out monitor', () => {
  it('charts the underlying of an option and the symbol otherwise; closes by code, else symbol', () => {
    expect([chartSymbol(put()), closeKey(put())]).toEqual(['CN.SHFE.rb2605', 'rb2605P3000']);
    expect([chartSymbol(futures()), closeKey(futures({ code: '' }))]).toEqual(['BTC-USDT-SWAP', 'BTC-USDT-SWAP']);
    expect([chartSymbol({}), closeKey({ code: 12 as unknown as string })]).toEqual([null, null]);
  });

  it.each([
    ['a put 0.99 % from its stop', 3020, 3050, true],
    ['exactly 1.2 % away', 1000, 1012, false],
    ['just inside 1.2 %', 1000, 1011.9, true],
    ['no stop', 3020, null, false],
    ['a stop of 0', 3020, 0, false],
    ['no reference', null, 3050, false],
    ['a reference given as text', '3020', 3050, false],
  ])('near stop: %s', (_, ref, stop, near) => {
    expect(nearStop(ref, stop)).toBe(near);
  });

  it('warns on the card by the reference of its kind; counts by the underlying mark only', () => {
    expect([cardNearStop(put()), listedNearStop(put())]).toEqual([true, true]);
    // a futures card measures against its last price; the header's count against mark_underlying
    const f = futures({ last_price: 97_500, mark_underlying: null });
    expect([cardNearStop(f), listedNearStop(f)]).toEqual([true, false]);
  });

  it.each([
    [1234.5, 2, '+1,234.50'],
    [0, 2, '+0.00'],
    [-38430, 2, `${MINUS}38,430.00`],
    [-0.004, 2, '+0.00'],
    [-720.4, 0, `${MINUS}720`],
    [null, 2, '--'],
    ['12', 2, '--'],
  ])('signed money %j with %d decimals: %s', (v, d, text) => {
    expect(signedFigure(v, d)).toBe(text);
  });

  it.each([
    [4.56, '+4.6%'],
    [-32.46, `${MINUS}32.5%`],
    [0, '+0.0%'],
    [undefined, '--'],
  ])('signed percent %j: %s', (v, text) => {
    expect(signedPercent(v)).toBe(text);
  });

  it.each([
    [0, '3 × 2', 1],
    [1, '1 × 1', 1],
    [3, '3 × 1', 1],
    [4, '3 × 2', 1],
    [7, '3 × 3', 1],
    [12, '4 × 3', 1],
    [13, '4 × 3', 2],
    [25, '4 × 3', 3],
  ])('%d positions lay out as %s on %d page(s)', (n, layout, pages) => {
    const g = gridFor(n);
    expect([`${g.cols} × ${g.rows}`, g.pages]).toEqual([layout, pages]);
  });

  it('days to expiry follow the desk: local midnight, rounded up; the engine\'s count only without a date', () => {
    const now = new Date(2026, 11, 14, 10, 0).getTime();
    expect(daysLeft(put({ expiry: '2027-01-05', days_left: 99 }), now)).toBe(22);
    expect(daysLeft(put({ expiry: '2026-12-01' }), now)).toBe(0);
    expect(daysLeft(put({ expiry: undefined, days_left: 7 }), now)).toBe(7);
    expect(daysLeft(futures(), now)).toBeNull();
  });

  it.each([
    ['no lines', { stop: null, target: null, targets: [] }, '未设线'],
    ['a stop without an entry to end at', { stop: 3050, entry_underlying: null }, '缺成交价'],
    ['stop and entry equal', { stop: 3000, entry_underlying: 3000 }, '缺成交价'],
  ])('gauge: %s', (_, over, text) => {
    const g = gaugeOf(put(over));
    expect(g.kind === 'none' ? '未设线' : g.kind === 'noEntry' ? '缺成交价' : 'gauge').toBe(text);
  });

  it('places entry and price between stop and first target, with the distances and the waiting target', () => {
    const g = gaugeOf(put({ stop: 3050, entry_underlying: 3000, mark_underlying: 3020, targets: [{ price: 2950, ratio: 0.5, armed: false }, { price: 2900, ratio: 0.5 }] }));
    if (g.kind !== 'gauge') throw new Error(g.kind);
    expect(g.entryPct).toBeCloseTo(50);
    expect(g.refPct).toBeCloseTo(30);
    expect(g.toStopPct).toBeCloseTo(0.993, 3);
    expect(g.toTargetPct).toBeCloseTo(2.318, 3);
    expect([g.target, g.moreTargets]).toEqual([{ price: 2950, armed: false }, 1]);
    // beyond the ends the marks stay on the bar; the older single target and its flag count too
    const out = gaugeOf(put({ stop: 3050, target: 2990, target_armed: true, targets: undefined, mark_underlying: 3100 }));
    expect(out.kind === 'gauge' && [out.refPct, out.target]).toEqual([0, { price: 2990, armed: true }]);
  });

  it('crossings: golden and dead, counted in bars since, missing steps skipped', () => {
    expect(lastCrossing([1, 2, 3, 3], [2, 2, 2, 2])).toEqual({ kind: '金叉', ago: 1 });
    expect(lastCrossing([3, 3, 1, null, 0], [2, 2, 2, 2, 2])).toEqual({ kind: '死叉', ago: 0 });
    expect(lastCrossing([3, 3, 3], [2, 2, 2])).toBeNull();
    const rising = Array.from({ length: 30 }, (_, i) => bar(100 + i));
    expect(legendTag(legendOf(rising))).toEqual({ text: '多', rising: true });
    expect(legendOf(rising.slice(0, 19))).toEqual({ ma5: null, ma20: null, crossing: null });
  });

  it('scales the drawn bars with 6 % room, or a little room when flat', () => {
    expect(scaleOf([bar(100, 90), bar(110, 100)])).toEqual({ low: 88.8, high: 111.2 });
    expect(scaleOf([bar(5000)])).toEqual({ low: 4995, high: 5005 });
    expect(scaleOf([bar(2)])).toEqual({ low: 1.99, high: 2.01 });
    expect(scaleOf([])).toEqual({ low: 0, high: 1 });
  });

  it('draws a line above the scale as a band at the top with "↑"', () => {
    const held = Array.from({ length: 300 }, (_, i) => bar(3000 + (i % 10), 3000 + ((i + 3) % 10)));
    const s = chartShapes(held, 120, 262, 100, [
      { key: 'target', price: 3200, color: 'g', dash: null },
      { key: 'entry', price: 3005, color: 'b', dash: '3 3' },
      { key: 'stop', price: 2900, color: 'r', dash: null },
    ]);
    expect(s.lines.map((l) => [l.key, l.place, l.label])).toEqual([
      ['target', 'above', '↑ 3200'],
      ['entry', 'in', '3005'],
      ['stop', 'below', '↓ 2900'],
    ]);
    // 120 bars drawn, the last at the centre of the last of 120 slots; the averages cut to them
    expect([s.candles.length, s.ma5.length, s.ma20.length]).toEqual([120, 120, 120]);
    expect(s.candles[119].x).toBeCloseTo((119.5 / 120) * 262);
    expect(s.bodyWidth).toBeCloseTo(Math.max(1.2, 0.64 * 2.5) * (262 / 300));
  });

  it('reads volatility bars by their short keys and ranks the last close', () => {
    const bars = drawable([{ o: 20, h: 22, l: 19, c: 21, close: 21 }, { close: 18 }, { close: 'x' }, null, { c: 19.5 }]);
    expect(bars).toEqual([{ open: 20, high: 22, low: 19, close: 21 }, { open: 18, high: 18, low: 18, close: 18 }, { open: 19.5, high: 19.5, low: 19.5, close: 19.5 }]);
    expect(volatilityPercentile(bars)).toBe(67);
    expect(volatilityPercentile([])).toBeNull();
  });
});
