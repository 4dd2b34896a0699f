import { describe, expect, it } from 'vitest';
import { colors } from '../../../core/frame/tokens';
import type { FillMarker, SignalMarker, TradeMark } from '../../../core/records';
import { firstRange, paneStretch } from './layout';
import {
  fillLabel, footerText, hitLine, linePoints, markerGlyph, matchMarks, movedEnough, placeLabels, positionLineLooks, refColor, selectedLines, stepPoints,
  type FooterInput,
} from './marks';
import { precisionOf, roundToTick } from './precision';
import { signature } from './signature';

describe('price precision', () => {
  it.each([
    [0.2, 1, 0.2],
    [5, 0, 5],
    [0.0001, 4, 0.0001],
    [0.01, 2, 0.01],
    [0.005, 2, 0.005],
    [1e-9, 6, 1e-9],
    [0, 2, 1],
    [-1, 2, 1],
    [null, 2, 1],
    ['0.1', 2, 1],
  ])('tick %s gives %d decimals and a move of %s', (tick, decimals, minMove) => {
    expect(precisionOf({ price_tick: tick as number })).toEqual({ decimals, minMove });
  });

  it.each([
    [3912.5, 0.2, 3912.6],
    [3912.49, 0.2, 3912.4],
    [16852.4, 5, 16850],
    [1.08627, 0.0001, 1.0863],
    [576.34, 0.1, 576.3],
    [576.34, null, 576],
  ])('rounds %s to a multiple of tick %s: %s', (price, tick, want) => {
    expect(roundToTick(price, { price_tick: tick })).toBe(want);
  });
});

describe('first view and panes', () => {
  it.each([
    // n, width, timeframe → range
    [1500, 1200, '1m', { from: 1500 - 205, to: 1499 }],
    [1500, 1200, '1h', { from: 1500 - 161, to: 1499 }],
    [1500, 1200, '1d', { from: 1500 - 125, to: 1499 }],
    [1500, 1200, '1w', { from: 1500 - 103, to: 1499 }],
    [1500, 1200, '1M', { from: 1500 - 94, to: 1499 }],
    [1500, 1200, '分时', { from: 1500 - 205, to: 1499 }],
    [1500, null, '5m', { from: 1500 - 160, to: 1499 }],
    [1500, 100, '1w', { from: 1500 - 40, to: 1499 }],
    [100, 1200, '1m', { from: -0.5, to: 99 }],
  ])('%d bars in %s px at %s', (n, w, tf, want) => {
    expect(firstRange(n, w, tf)).toEqual(want);
  });

  it.each([
    [1, [1]],
    [2, [1, 0.22]],
    [3, [1, 0.18, 0.34]],
    [4, [1, 1, 0.18, 0.34]],
  ])('%d panes stretch as %j', (n, want) => {
    expect(paneStretch(n)).toEqual(want);
  });
});

const marker = (m: Partial<SignalMarker>): SignalMarker => ({ bucket_ts: 600, trigger_price: 10, direction: 'long', count: 1, dedup_key: 'k', members: [], box: null, ...m });

describe('markers and fills', () => {
  it('keeps only markers and fills that sit on a loaded bar close', () => {
    const closes = new Set([600, 660]);
    const m = matchMarks(closes, [marker({ bucket_ts: 600 }), marker({ bucket_ts: 630 }), marker({ bucket_ts: undefined })], [
      { kind: 'entry', bucket_ts: 660, price: 1 },
      { kind: 'stop', bucket_ts: 659, price: 1 },
      { kind: 'stop', bucket_ts: '660' as unknown as number, price: 1 },
    ]);
    expect([m.markers.length, m.fills.map((f) => f.bucket_ts)]).toEqual([1, [660]]);
    expect(matchMarks(closes, null, undefined)).toEqual({ markers: [], fills: [] });
  });

  it.each([
    [{ direction: 'short', count: 3 }, { text: 'S×3', pill: true, color: colors.down }],
    [{ direction: 'neutral', count: 3 }, { text: '·×3', pill: true, color: colors.text3 }],
    [{ direction: 'long', count: 1 }, { text: 'B', pill: false, radius: 9, color: colors.up }],
    [{ direction: 'neutral', count: undefined }, { text: '', pill: false, radius: 5 }],
    [{ direction: 'sideways', count: 2 }, { text: '·×2', pill: true, color: colors.text3 }],
  ])('marker %j draws %j', (m, want) => {
    expect(markerGlyph(marker(m as Partial<SignalMarker>))).toMatchObject(want);
  });

  const trade: TradeMark = { signal_key: 'sig', pnl_pct: 1.234 };
  it.each([
    ['an entry of another signal', { kind: 'entry', price: 576.3, signal_key: 'x' }, trade, '576.30'],
    ['an exit with a result', { kind: 'target', price: 580, signal_key: 'sig' }, trade, '+1.23%'],
    ['an exit without a result', { kind: 'stop', price: 570.456, signal_key: 'x' }, { signal_key: 'x', pnl_pct: null }, '570.46'],
    ['a loss', { kind: 'stop', price: 570, signal_key: 'x' }, { signal_key: 'x', pnl_pct: -0.5 }, '-0.50%'],
    ['the selected entry', { kind: 'entry', price: 576.3, signal_key: 'sel' }, { signal_key: 'sel', pnl_pct: 0 }, '开仓 576.30 +0.00%'],
    ['the selected exit', { kind: 'horizon', price: 579, signal_key: 'sel' }, undefined, '离场 579.00'],
    ['a fill without a price', { kind: 'entry', price: null, signal_key: 'x' }, undefined, '--'],
  ])('labels %s', (_what, fill, t, want) => {
    expect(fillLabel(fill as FillMarker, 'sel', t as TradeMark | undefined)).toBe(want);
  });
});

describe('fill label placement', () => {
  const req = (x: number, y: number, entry: boolean, textWidth = 36) => ({ x, y, entry, textWidth });

  it('puts an entry label 20 px below and an exit label 20 px above when free', () => {
    const [a, b] = placeLabels([req(100, 100, true), req(300, 100, false)], [], 800);
    expect(a?.box).toEqual({ x: 75, y: 111, w: 50, h: 18 });
    expect(b?.box).toEqual({ x: 275, y: 71, w: 50, h: 18 });
    expect([a?.leader, b?.leader]).toEqual([false, false]);
  });

  it('tries 20, 40, 60, then the other side at 20 and 40, and gives up after that', () => {
    const centres = (reserved: { x: number; y: number; w: number; h: number }[]) => {
      const p = placeLabels([req(100, 100, true)], reserved, 800)[0];
      return p ? p.box.y + 9 : null;
    };
    const band = (cy: number) => ({ x: 0, y: cy - 9, w: 800, h: 18 });
    expect(centres([band(120)])).toBe(140);
    expect(centres([band(120), band(140)])).toBe(160);
    expect(centres([band(120), band(140), band(160)])).toBe(80);
    expect(centres([band(120), band(140), band(160), band(80)])).toBe(60);
    expect(centres([band(120), band(140), band(160), band(80), band(60)])).toBeNull();
  });

  it('avoids a marker footprint and earlier labels, drawing a leader when placed far', () => {
    // the marker sits where the first choice would go; the second fill at the same spot must go further
    const marker = { x: 90, y: 109, w: 20, h: 22 };
    const [a, b] = placeLabels([req(100, 100, true), req(100, 100, true)], [marker], 800);
    expect(a?.box.y).toBe(131);
    expect(a?.leader).toBe(true);
    expect(b?.box.y).toBe(151);
  });

  it('keeps labels 2 px inside the canvas sideways', () => {
    const [l, r] = placeLabels([req(3, 100, true), req(798, 300, true)], [], 800);
    expect(l?.box.x).toBe(2);
    expect((r?.box.x ?? 0) + (r?.box.w ?? 0)).toBe(798);
  });
});

describe('lines', () => {
  it('gives the selected signal its trigger (a member’s own) and its fills', () => {
    const m = marker({ dedup_key: 'lead', direction: 'short', trigger_price: 12, members: [{ dedup_key: 'm1', trigger_price: 11.5 }, { dedup_key: 'lead', trigger_price: 12 }] });
    const fills: FillMarker[] = [
      { kind: 'entry', price: 11.4, signal_key: 'm1' },
      { kind: 'forced', price: 11, signal_key: 'm1' },
      { kind: 'oddball', price: 10.9, signal_key: 'm1' },
      { kind: 'stop', price: 13, signal_key: 'other' },
    ];
    expect(selectedLines('m1', [m], fills).map((l) => [l.title, l.price, l.style])).toEqual([
      ['触发', 11.5, 2],
      ['开仓', 11.4, 1],
      ['强平', 11, 1],
      ['oddball', 10.9, 1],
    ]);
    expect(selectedLines('m1', [m], fills)[0].color).toBe(colors.down);
    expect(selectedLines('nowhere', [m], fills)).toEqual([]);
    expect(selectedLines(null, [m], fills)).toEqual([]);
  });

  it('draws entry, stop and target lines in their styles, leaving out lines without a price', () => {
    const looks = positionLineLooks([
      { id: 'A', kind: 'entry', price: 100, label: '成交 A' },
      { id: 'A', kind: 'stop', price: 95, label: '止损 A' },
      { id: 'A#t0', kind: 'target', price: 110, label: '止盈 1/2 A', armed: true, ratio: 0.5 },
      { id: 'A#t1', kind: 'target', price: 120, label: '止盈 全平 A', armed: false },
      { id: 'B', kind: 'stop', price: 0, label: 'x' },
      { id: 'C', kind: 'stop', price: null, label: 'x' },
      { id: 'D', kind: 'stop', price: Number.NaN, label: 'x' },
    ]);
    expect(looks.map(({ look }) => [look.title, look.color, look.width, look.style])).toEqual([
      ['成交 A', colors.text4, 1, 2],
      ['止损 A', colors.up, 2, 0],
      ['止盈 1/2 A', colors.ok, 2, 0],
      ['止盈 全平 A · 待回踩', colors.ok, 2, 4],
    ]);
  });

  it.each([
    [[100, 200], 106, 0],
    [[100, 200], 107, 0],
    [[100, 200], 107.5, -1],
    [[100, 105], 104, 1],
    [[null, 300], 296, 1],
    [[], 10, -1],
  ])('lines at %j, pointer at %d: hit %d', (ys, y, want) => {
    expect(hitLine(ys, y)).toBe(want);
  });

  it.each([
    [0, 2, false],
    [2, 2, false],
    [0, 3, true],
    [-3, 0, true],
    [2.2, 2.2, true],
  ])('a move of (%d, %d) px is a drag: %s', (dx, dy, want) => {
    expect(movedEnough(dx, dy)).toBe(want);
  });

  it('reduces reference lines to steps, keeping the last point', () => {
    const pts = [1, 1, 2, 2, 2, 3, 3].map((value, i) => ({ time: i, value }));
    expect(stepPoints(pts).map((p) => p.time)).toEqual([0, 2, 5, 6]);
    expect(stepPoints([])).toEqual([]);
  });

  it.each<[string, unknown, number, boolean, number[], number[]]>([
    ['one point per bar with a number', [1, null, 2, 'x', NaN, 3], 6, false, [0, 2, 5], [1, 2, 3]],
    ['only over the bars there are', [1, 2, 3, 4], 2, false, [0, 1], [1, 2]],
    ['steps keep a change and the last point', [1, 1, 2, 2, 2, 3, 3], 7, true, [0, 2, 5, 6], [1, 2, 3, 3]],
    ['steps skip the missing values around a level', [null, 5, null, 5, 5, null], 6, true, [1, 4], [5, 5]],
    ['a single point stays once', [null, 7, null], 3, true, [1], [7]],
    ['nothing from a value that is not a list', { 0: 1 }, 5, false, [], []],
  ])('line points: %s', (_name, values, n, steps, index, value) => {
    const p = linePoints(values, n, steps);
    expect(Array.from(p.index)).toEqual(index);
    expect(Array.from(p.value)).toEqual(value);
  });

  it('line points reduce to steps as stepPoints does', () => {
    const values = [3, 3, null, 4, 4, 4, 2, null, 2, 5, 5, null];
    const pts = values.flatMap((v, i) => (v === null ? [] : [{ time: i, value: v }]));
    expect(Array.from(linePoints(values, values.length, true).index)).toEqual(stepPoints(pts).map((p) => p.time));
  });

  it.each([
    ['1d WMA20', '#E8C15A'],
    ['1d', '#E8C15A'],
    ['1h WMA20', '#9AA4B2'],
    ['1dx WMA20', '#9AA4B2'],
    [null, '#9AA4B2'],
  ])('reference line %s is %s', (label, color) => {
    expect(refColor(label)).toBe(color);
  });
});

describe('footer', () => {
  const base: FooterInput = { total: 6000, bars: 1500, markers: [], matchedMarkers: 0, inView: null, matchedFills: 0, trades: [], dropped: 0 };
  const ms = (counts: (number | undefined)[]) => counts.map((count) => marker({ count }));
  it.each([
    ['a short list', { total: 19, bars: 19 }, '仅 19 根，不足 20 根暂不画标注　·　选一条信号看它的触发价'],
    ['no range yet', { markers: ms([1, 1, 1]), matchedMarkers: 3 }, '库里共 6000 根　·　标注 图上 3 · 已加载 3 · 库里 3 条　·　选一条信号看它的触发价'],
    [
      'markers out of view and unloaded',
      { total: 1500, markers: ms([1, 3, undefined, 2]), matchedMarkers: 3, inView: 1 },
      '标注 图上 1 · 已加载 3 · 库里 4 条 其中 2 条在视野外 库里另 1 条在更早的未加载区间　·　3 条已折叠进 ×N 标记　·　选一条信号看它的触发价',
    ],
    [
      'trades, open ones and dropped signals',
      { total: null, matchedFills: 2, trades: [{ open: false }, { open: true }, {}], dropped: 4 },
      '标注 图上 0 · 已加载 0 · 库里 0 条　·　交易 3 笔（离场 2，持仓中 1）　·　⚠ 4 条落不到本周期序列　·　选一条信号看它的触发价',
    ],
    ['trades without matched fills are not counted', { total: 0, trades: [{ open: false }] }, '标注 图上 0 · 已加载 0 · 库里 0 条　·　选一条信号看它的触发价'],
    ['all closed', { total: 0, matchedFills: 1, trades: [{ open: false }] }, '标注 图上 0 · 已加载 0 · 库里 0 条　·　交易 1 笔（离场 1）　·　选一条信号看它的触发价'],
  ])('%s', (_what, patch, want) => {
    expect(footerText({ ...base, ...(patch as Partial<FooterInput>) })).toBe(want);
  });
});

describe('signature', () => {
  const bars = () => Array.from({ length: 1500 }, (_, i) => ({ close_ts: 1000 + 60 * i, open: i, high: i + 2, low: i - 1, close: i + 1, volume: 100 + i }));
  it('is equal for equal content in fresh arrays, and differs when any value changes', () => {
    const a = bars();
    const b = bars();
    expect(signature(a)).toBe(signature(b));
    const c = bars();
    c[700].high += 0.5;
    expect(signature(c)).not.toBe(signature(a));
    const d = bars();
    d.pop();
    expect(signature(d)).not.toBe(signature(a));
  });

  it.each([
    [[1, 2], [2, 1]],
    [[{ a: null }], [{ a: undefined }]],
    [['ab', 'c'], ['a', 'bc']],
    [[0], [-0]],
    [{ ma: [1] }, { vma: [1] }],
  ])('tells %j from %j', (x, y) => {
    expect(signature(x)).not.toBe(signature(y));
  });
});
