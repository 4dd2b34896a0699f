import { describe, expect, it } from 'vitest';
import type { PaperReport } from '../../../core/records';
import { buildCurve, curveChange, curveGeometry, dayLabel } from './curve';

const TODAY = '2026-11-26';

describe('the equity curve’s points', () => {
  const shape = (r: PaperReport | null) => {
    const c = buildCurve(r, TODAY);
    return c && { note: c.note, points: c.points.map((p) => `${p.label}=${p.value}`), initial: c.initialAdded, empty: c.empty };
  };

  it.each([
    ['no report', null, null],
    [
      'two days and an initial cash away from the first: three points, the first "初始"',
      { initial_cash: 100000, equity_daily: [{ day: '2026-11-25', equity: 101000 }, { day: '2026-11-26', equity: 102000 }] },
      { note: '每日权益 · 现金 + 持仓市值（含浮动）', points: ['初始=100000', '11-25=101000', '11-26=102000'], initial: true, empty: null },
    ],
    [
      'a first day within 0.02 % of the initial cash: no "初始"',
      { initial_cash: 100000, equity_daily: [{ day: '2026-11-25', equity: 100019 }, { day: '2026-11-26', equity: 102000 }] },
      { note: '每日权益 · 现金 + 持仓市值（含浮动）', points: ['11-25=100019', '11-26=102000'], initial: false, empty: null },
    ],
    [
      'one daily point equal to the initial cash: the empty state',
      { initial_cash: 100000, equity_daily: [{ day: '2026-11-26', equity: 100000 }], equity_curve: [{ ts: 1, equity: 5 }, { ts: 2, equity: 6 }] },
      { note: '今日权益 · 现金 + 持仓市值（含浮动）', points: ['11-26=100000'], initial: false, empty: '还需要一个交易日的快照才能连线' },
    ],
    [
      'one daily point away from the initial cash: a two-point line',
      { initial_cash: 100000, equity_daily: [{ day: '2026-11-26', equity: 103000 }] },
      { note: '今日权益 · 现金 + 持仓市值（含浮动）', points: ['初始=100000', '11-26=103000'], initial: true, empty: null },
    ],
    [
      'a day after the local date is the night session',
      { initial_cash: 0, equity_daily: [{ day: '2026-11-26', equity: 1 }, { day: '2026-11-27', equity: 2 }] },
      { note: '每日权益 · 现金 + 持仓市值（含浮动）', points: ['11-26=1', '11-27 夜盘=2'], initial: false, empty: null },
    ],
    [
      'no daily points: the realized points with a ts, an initial point in front',
      {
        initial_cash: 100000,
        equity_daily: [],
        equity_curve: [{ ts: new Date(2026, 10, 20, 10).getTime() / 1000, equity: 100500 }, { equity: 1 }, { ts: new Date(2026, 10, 21, 23, 30).getTime() / 1000, equity: 99000 }],
      },
      { note: '已实现口径 · 平仓时点', points: ['初始=100000', '11-20=100500', '11-21=99000'], initial: true, empty: null },
    ],
    [
      'nothing at all',
      { initial_cash: 100000 },
      { note: '已实现口径 · 平仓时点', points: [], initial: false, empty: '净值按日记录，从引擎下一次落盘开始积累（之前只有平仓时点的已实现曲线）' },
    ],
    [
      'points without a usable value are left out; fields of the wrong type are nothing',
      { initial_cash: 'x', equity_daily: [{ day: '2026-11-25', equity: null }, null, { day: 7, equity: 3 }, { day: '2026-11-26', equity: 4 }], equity_curve: 'x' },
      { note: '每日权益 · 现金 + 持仓市值（含浮动）', points: ['--=3', '11-26=4'], initial: false, empty: null },
    ],
  ])('%s', (_name, report, want) => {
    expect(shape(report as PaperReport | null)).toEqual(want);
  });

  it.each([
    ['2026-11-26', '11-26'],
    ['2026-11-27', '11-27 夜盘'],
    ['2027-01-02', '01-02 夜盘'],
    ['2025-12-31', '12-31'],
    ['soon', 'soon'],
    [null, '--'],
  ])('day %s is labelled %s', (day, want) => expect(dayLabel(day, TODAY)).toBe(want));
});

describe('the equity curve’s drawing', () => {
  it('spans the values and the initial cash, 10 px kept at the top and 18 px at the bottom', () => {
    const g = curveGeometry(
      [
        { label: '初始', value: 100 },
        { label: 'a', value: 150 },
        { label: 'b', value: 120 },
      ],
      100,
    );
    expect([g.low, g.high, g.rising, g.baseline]).toEqual([100, 150, true, 74]);
    expect(g.xy).toEqual([
      [4, 74],
      [500, 10],
      [996, 48.4],
    ]);
    expect(g.labels).toEqual([
      { text: '初始', x: 24, anchor: 'start' },
      { text: 'a', x: 500, anchor: 'middle' },
      { text: 'b', x: 976, anchor: 'end' },
    ]);
  });

  it('a flat line gets a span of its own and falls are drawn in the falling colour', () => {
    const flat = curveGeometry([{ label: 'a', value: 5000 }, { label: 'b', value: 5000 }], 0);
    expect([flat.low, flat.high, flat.baseline, flat.xy.map(([, y]) => y)]).toEqual([5000, 5000, null, [74, 74]]);
    const fall = curveGeometry([{ label: 'a', value: 10 }, { label: 'b', value: 9 }, { label: 'c', value: 8 }, { label: 'd', value: 9.5 }], 0);
    expect([fall.rising, fall.labels.map((l) => l.text)]).toEqual([false, ['a', 'b', 'd']]);
  });

  it.each([
    [[100, 101.5], '+1.50%'],
    [[100, 100], '+0.00%'],
    [[200000, 198765.4], '-0.62%'],
    [[0, 5], null],
    [[-5, 5], null],
  ])('the change of %j is %s', (values, want) => {
    expect(curveChange(values.map((value) => ({ label: '', value })))).toBe(want);
  });
});
