import { describe, expect, it } from 'vitest';
import type { Bar } from '../../../core/records';
import { AXIS_ORIGIN, buildAxisMap } from './axis';

/** Unix seconds of a Beijing wall-clock time. */
const bj = (d: string, hm: string) => Date.parse(`${d}T${hm}:00+08:00`) / 1000;
const bar = (close: number): Bar => ({ open_ts: close - 60, close_ts: close, open: 1, high: 2, low: 0.5, close: 1.5, volume: 10 });

// A commodity's 1m bars around a lunch break, the close, the night session and the next morning.
const CN_CLOSES = [
  bj('2026-12-09', '11:29'), bj('2026-12-09', '11:30'), // morning ends
  bj('2026-12-09', '13:31'), // after lunch
  bj('2026-12-09', '15:00'), // day close
  bj('2026-12-09', '21:01'), bj('2026-12-09', '23:59'), // night session of the next trading day
  bj('2026-12-10', '00:01'), // past midnight: a new Beijing date
  bj('2026-12-10', '09:01'),
];

describe('axis map', () => {
  const axis = buildAxisMap(CN_CLOSES.map(bar), 'CN.SHFE.au888', '1m');

  it('puts the bars side by side one minute apart, gaps and all', () => {
    expect(CN_CLOSES.map((t) => axis.toAxis(t))).toEqual(CN_CLOSES.map((_, i) => AXIS_ORIGIN + 60 * i));
    expect(AXIS_ORIGIN).toBe(1599999960);
  });

  it.each([
    ['before the first bar', bj('2026-12-09', '09:00'), 0],
    ['on a close', bj('2026-12-09', '13:31'), 2],
    ['inside the lunch break', bj('2026-12-09', '12:10'), 1],
    ['inside the night gap', bj('2026-12-09', '18:00'), 3],
    ['after the last bar', bj('2026-12-11', '09:00'), 7],
  ])('maps an engine time %s to the last bar closed by then', (_what, ts, index) => {
    expect(axis.indexOf(ts)).toBe(index);
  });

  it.each([
    [AXIS_ORIGIN + 60 * 3, 3],
    [AXIS_ORIGIN + 60 * 3 + 25, 3],
    [AXIS_ORIGIN + 60 * 3 + 35, 4],
    [AXIS_ORIGIN - 60, null],
    [AXIS_ORIGIN + 60 * 8, null],
  ])('reads axis time %d as bar %s', (t, index) => {
    expect(axis.barAt(t)).toBe(index);
  });

  it('breaks the day at the first bar of each new Beijing date only', () => {
    expect(axis.dayBreaks).toEqual([{ index: 6, label: '12-10' }]);
  });

  it('labels ticks with the clock, and day starts with MM-DD; crosshair with both', () => {
    const at = (i: number) => AXIS_ORIGIN + 60 * i;
    expect([0, 1, 2, 5, 6, 7].map((i) => axis.tickLabel(at(i)))).toEqual(['12-09', '11:30', '13:31', '23:59', '12-10', '09:01']);
    expect(axis.crosshairLabel(at(4))).toBe('12-09 21:01');
    expect(axis.tickLabel(at(99))).toBe(' ');
    expect(axis.crosshairLabel(at(99))).toBe('');
  });

  it('reads crypto and US bars on the UTC calendar', () => {
    // 23:30 and 00:30 Beijing are 15:30 and 16:30 UTC: one UTC date, two Beijing dates
    const closes = [bj('2026-12-09', '23:30'), bj('2026-12-10', '00:30'), bj('2026-12-10', '08:30')];
    for (const [uid, breaks] of [
      ['CRYPTO.OKX.BTC-USDT-SWAP', ['12-10']],
      ['US.NASDAQ.NVDA', ['12-10']],
      ['CN.INE.sc888', ['12-10']],
    ] as const) {
      const m = buildAxisMap(closes.map(bar), uid, '1h');
      expect(m.dayBreaks.map((b) => b.index), uid).toEqual(uid.startsWith('CN') ? [1] : [2]);
      expect(m.dayBreaks.map((b) => b.label), uid).toEqual(breaks);
    }
    const crypto = buildAxisMap(closes.map(bar), 'CRYPTO.OKX.BTC-USDT-SWAP', '1h');
    expect(crypto.crosshairLabel(AXIS_ORIGIN)).toBe('12-09 15:30');
  });

  it('has no day breaks and only dates on daily timeframes', () => {
    for (const tf of ['1d', '1w', '1M']) {
      const m = buildAxisMap(CN_CLOSES.map(bar), 'CN.SHFE.au888', tf);
      expect(m.dayBreaks, tf).toEqual([]);
      expect(m.tickLabel(AXIS_ORIGIN + 60), tf).toBe('12-09');
      expect(m.crosshairLabel(AXIS_ORIGIN + 60 * 6), tf).toBe('12-10');
    }
  });

  it('maps everything to the origin without bars, with empty labels', () => {
    const m = buildAxisMap([], 'CN.SHFE.au888', '1m');
    expect([m.toAxis(0), m.toAxis(bj('2026-12-09', '10:00'))]).toEqual([AXIS_ORIGIN, AXIS_ORIGIN]);
    expect([m.barAt(AXIS_ORIGIN), m.tickLabel(AXIS_ORIGIN), m.crosshairLabel(AXIS_ORIGIN), m.dayBreaks]).toEqual([null, ' ', '', []]);
  });

  it('survives bars with missing or wrong close times', () => {
    const bars = [bar(bj('2026-12-09', '10:00')), { close_ts: null } as unknown as Bar, { close_ts: 'x' } as unknown as Bar, bar(bj('2026-12-10', '10:00'))];
    const m = buildAxisMap(bars, 'CN.SHFE.au888', '1m');
    expect(m.indexOf(bj('2026-12-09', '12:00'))).toBe(2);
    expect(m.dayBreaks).toEqual([{ index: 3, label: '12-10' }]);
    expect(m.tickLabel(AXIS_ORIGIN + 60)).toBe('10:00');
  });
});
