import { describe, expect, it } from 'vitest';
import { colors } from '../frame/tokens';
import type { ScreenRow } from '../records';
import {
  expiryColor,
  expiryDateText,
  expiryDays,
  expiryLeftText,
  hitTag,
  listRows,
  momentumLines,
  searchRows,
  spreadLines,
  spreadStatus,
  type TableLine,
} from './screen';
import { iso } from '../ui/Bidi';

const show = (lines: TableLine[]) => lines.map((l) => (l.kind === 'caption' ? l.text : String(l.row.symbol)));

describe('momentum separator', () => {
  it.each<[string, ScreenRow[], string[]]>([
    [
      'before the first falling row, once',
      [{ symbol: 'a', metric_pct: 3 }, { symbol: 'b', metric_pct: -1 }, { symbol: 'c', metric_pct: 2 }, { symbol: 'd', metric_pct: -4 }],
      ['a', '── 空头榜 ──', 'b', 'c', 'd'],
    ],
    ['only rising rows: none', [{ symbol: 'a', metric_pct: 3 }, { symbol: 'b', metric_pct: 0 }], ['a', 'b']],
    [
      'a row without a metric never starts it',
      [{ symbol: 'a', metric_pct: 3 }, { symbol: 'b' }, { symbol: 'c', metric_pct: null }, { symbol: 'd', metric_pct: -0.5 }],
      ['a', 'b', 'c', '── 空头榜 ──', 'd'],
    ],
    ['first row falling', [{ symbol: 'a', metric_pct: -2 }], ['── 空头榜 ──', 'a']],
    ['no rows', [], []],
  ])('%s', (_, rows, expected) => {
    expect(show(momentumLines(rows))).toEqual(expected);
  });
});

describe('spread sector rows', () => {
  it.each<[string, ScreenRow[], string[]]>([
    [
      'A, A, (none), A shows the A header twice',
      [{ symbol: '1', sector: 'A' }, { symbol: '2', sector: 'A' }, { symbol: '3' }, { symbol: '4', sector: 'A' }],
      [`── ${iso('A')} ──`, '1', '2', '3', `── ${iso('A')} ──`, '4'],
    ],
    [
      'changes of sector',
      [{ symbol: '1', sector: '能化' }, { symbol: '2', sector: '黑色' }, { symbol: '3', sector: '能化' }],
      [`── ${iso('能化')} ──`, '1', `── ${iso('黑色')} ──`, '2', `── ${iso('能化')} ──`, '3'],
    ],
    ['empty sector: no header', [{ symbol: '1', sector: '' }, { symbol: '2', sector: '' }], ['1', '2']],
  ])('%s', (_, rows, expected) => {
    expect(show(spreadLines(rows))).toEqual(expected);
  });
});

describe('row looks', () => {
  it.each([
    ['watch', '⚠ 关注', '#F59E0B', 'rgba(245,158,11,0.16)'],
    ['normal', '正常', colors.down, 'rgba(34,197,94,0.14)'],
    ['other', '参考', colors.text4, 'rgba(148,163,184,0.14)'],
    [undefined, '参考', colors.text4, 'rgba(148,163,184,0.14)'],
  ])('spread status %s', (status, label, color, background) => {
    expect(spreadStatus(status)).toEqual({ label, color, background });
  });

  it.each<[ScreenRow, string, string]>([
    [{ kind: 'monitored', direction: 'long' }, '监测', '引擎正在监测，条件尚未成立'],
    [{ direction: 'long' }, '偏多', '规则引擎判定：偏多'],
    [{ direction: 'short' }, '偏空', '规则引擎判定：偏空'],
    [{ direction: 'neutral' }, '中性', '规则引擎判定：中性'],
    [{}, '中性', '规则引擎判定：中性'],
  ])('hit tag of %j', (row, label, title) => {
    expect(hitTag(row)).toMatchObject({ label, title });
  });

  it.each<[ScreenRow, string, string, string]>([
    [{ days: 1, expiry: '2026-10-17' }, '1 天', colors.up, iso('2026-10-17')],
    [{ days: 0 }, '0 天', colors.up, '—'],
    [{ days: 3, expiry: '2026-10-19' }, '3 天', colors.warn, iso('2026-10-19')],
    [{ days: 4, expiry: '2026-10-20' }, '4 天', colors.text2, iso('2026-10-20')],
    [{ days: 2, estimated: true, expiry: '2026-11-20' }, '约 2 天', colors.warn, `约 ${iso('2026-11-20')}`],
    [{ trading_day: '2026-10-16' }, '0 天', colors.up, iso('2026-10-16')],
  ])('expiry row %j', (row, left, color, date) => {
    expect(expiryLeftText(row)).toBe(left);
    expect(expiryColor(expiryDays(row))).toBe(color);
    expect(expiryDateText(row)).toBe(date);
  });
});

describe('full list search', () => {
  const rows = listRows([
    { symbol: 'CN.SHFE.ag2612', name: '沪银', product: 'AG' },
    { symbol: 'CN.DCE.jm2701', name: '焦煤' },
    { symbol: 'CN.GFEX.lc2701', name: '碳酸锂', product: 'LiCarb' },
    null,
    'garbage',
  ]);
  const find = (q: string) => searchRows(rows, q).map((r) => r.symbol);

  it.each([
    ['', ['CN.SHFE.ag2612', 'CN.DCE.jm2701', 'CN.GFEX.lc2701']],
    ['  JM2701 ', ['CN.DCE.jm2701']],
    ['沪银', ['CN.SHFE.ag2612']],
    ['licarb', ['CN.GFEX.lc2701']],
    ['ag lc', []],
    ['undefined', []],
  ])('%j', (q, expected) => {
    expect(find(q)).toEqual(expected);
  });

  it('leaves out rows that are not objects', () => {
    expect(rows).toHaveLength(3);
  });
});
