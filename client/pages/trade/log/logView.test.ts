import { describe, expect, it } from 'vitest';
import { colors } from '../../../core/frame/tokens';
import type { TradeLog, TradeLogRow } from '../../../core/records';
import {
  countTag,
  diagnosis,
  emptyText,
  fmtLogDateTime,
  fmtLogMoney,
  fmtLogNumber,
  headerNote,
  logQuery,
  mergedLine,
  metricCells,
  numbersText,
  reasonOptions,
  summaryCards,
  type LogFilters,
} from './logView';

// 2026-10-16 09:05:07 in exchange time (UTC+8).
const TS = Date.UTC(2026, 9, 16, 1, 5, 7) / 1000;
const bad = (v: unknown) => v as never;

describe('the request of the filters', () => {
  const base: LogFilters = { days: 1, result: '', reason: '', symbol: '' };
  it.each<[string, Partial<LogFilters>, Record<string, unknown>]>([
    ['no filter: the days and the limit only', {}, { days: 1, limit: 300 }],
    ['seven days with a result', { days: 7, result: 'reject' }, { days: 7, result: 'reject', limit: 300 }],
    ['a reason code', { days: 30, reason: 'premium_cap' }, { days: 30, reason: 'premium_cap', limit: 300 }],
    ['the symbol trimmed', { symbol: '  SC 原油 ' }, { days: 1, symbol: 'SC 原油', limit: 300 }],
    ['a symbol of blanks is no symbol', { symbol: '   ' }, { days: 1, limit: 300 }],
    ['everything', { days: 7, result: 'fill', reason: 'entry', symbol: 'cu' }, { days: 7, result: 'fill', reason: 'entry', symbol: 'cu', limit: 300 }],
  ])('%s', (_, over, want) => {
    expect(logQuery({ ...base, ...over })).toEqual(want);
  });
});

describe('number forms', () => {
  it.each<[unknown, string]>([
    [12345.6, '¥12,346'],
    [0.4, '¥0'],
    [-0.4, '¥0'],
    [-4000.4, '¥-4,000'],
    [594000, '¥594,000'],
    [null, '—'],
    ['12', '—'],
    [Number.NaN, '—'],
  ])('money %s → %s', (v, want) => expect(fmtLogMoney(v)).toBe(want));

  it.each<[unknown, string]>([
    [512.3, '512.3'],
    [1234.5678, '1,234.568'],
    [2, '2'],
    [0.0001, '0'],
    [undefined, '—'],
  ])('number %s → %s', (v, want) => expect(fmtLogNumber(v)).toBe(want));

  it('the full date and time in exchange time whatever the machine zone', () => {
    expect(fmtLogDateTime(TS)).toBe('2026/10/16 09:05:07');
    expect(fmtLogDateTime('x')).toBe('—');
  });
});

describe('merged rows', () => {
  it.each<[unknown, string | null]>([
    [undefined, null],
    [1, null],
    [2, '×2'],
    [99, '×99'],
    [100, '×99+'],
    [150, '×99+'],
    ['150', null],
  ])('count %s → tag %s', (count, want) => expect(countTag(count)).toBe(want));

  it('a row of 150 records names its range and count; a single record has no range line', () => {
    expect(mergedLine({ count: 150, first_ts: TS - 3600, ts: TS })).toBe('08:05:07 → 09:05:07 之间同样的记录共 150 条（已合并显示）');
    expect(mergedLine({ count: 1, first_ts: TS, ts: TS })).toBeNull();
    expect(mergedLine({ count: 3, ts: TS })).toBe('— → 09:05:07 之间同样的记录共 3 条（已合并显示）');
  });

  it.each<[string, TradeLog | null, boolean, string]>([
    ['loading', { total: 10, rows: [{}] }, true, '加载中…'],
    ['merged', { total: 150, rows: [{}, {}] }, false, '共 150 条 · 合并为 2 行'],
    ['nothing merged', { total: 2, rows: [{}, {}] }, false, '共 2 条'],
    ['no rows', { total: 5, rows: [] }, false, '共 5 条'],
    ['total missing', { rows: [{}] }, false, '共 0 条'],
    ['wrong types', bad({ total: '9', rows: 'x' }), false, '共 0 条'],
  ])('header note: %s', (_, answer, loading, want) => expect(headerNote(answer, loading)).toBe(want));

  it('empty texts by loading and days', () => {
    expect(emptyText(true, 1)).toBe('读取中…');
    expect(emptyText(false, 1)).toBe('今天还没有动作记录 —— 有信号被拒、手动操作失败或成交，都会出现在这里');
    expect(emptyText(false, 7)).toBe('这个区间没有记录');
  });
});

describe('the numbers text of a row', () => {
  it.each<[string, TradeLogRow, string]>([
    ['a fill with quantity and price', { result: 'fill', metrics: { qty: 2, price: 1312.5 } }, '2 手 @ 1,312.5'],
    ['a fill without price', { result: 'fill', metrics: { qty: 2 } }, '已成交'],
    ['a fill without metrics', { result: 'fill' }, '已成交'],
    ['room and cap', { result: 'reject', metrics: { premium_room: -4000.4, premium_cap: 594000, notional: 1 } }, '余量 ¥-4,000 / 上限 ¥594,000'],
    ['notional', { result: 'fail', metrics: { premium_room: 10, notional: 12345.6 } }, '名义 ¥12,346'],
    ['reference price', { result: 'skip', metrics: { ref_price: 5876.5 } }, '参考价 5,876.5'],
    ['nothing', { result: 'skip', metrics: {} }, '—'],
    ['metrics of the wrong type', bad({ result: 'reject', metrics: 'x' }), '—'],
  ])('%s', (_, row, want) => expect(numbersText(row)).toBe(want));
});

describe('summary cards', () => {
  const values = (stats: unknown) => summaryCards(stats).map((c) => [c.value, c.sub]);

  it('without stats every value is a dash and the last sub-line reads 读取中…', () => {
    for (const stats of [null, undefined, 'x', []]) {
      const cards = summaryCards(stats);
      expect(cards.map((c) => c.value)).toEqual(['—', '—', '—', '—']);
      expect(cards[3].sub).toBe('读取中…');
    }
  });

  it('with signals, a top reason and a large total', () => {
    expect(values({ rejected_today: 152, filled_today: 2, signals_today: 12, keep_days: 30, log_total: 12345, top_reason: { label: '权利金总额到顶', count: 150, share: 0.6048 } })).toEqual([
      ['152 条', '被风控或额度拦下的，不含「跳过」'],
      ['2 / 12', '信号 12 条，成交率 17%'],
      ['权利金总额到顶', '150 条 · 占 60%'],
      ['30 天', '共 12,345 条 · 落盘 SQLite'],
    ]);
    const cards = summaryCards({ rejected_today: 152, top_reason: { label: 'x', count: 1, share: 1 } });
    expect(cards[0].color).toBe(colors.up);
    expect(cards[2].color).toBe(colors.warn);
  });

  it('a quiet day: no signals, no top reason, nothing rejected', () => {
    const cards = summaryCards({ rejected_today: 0, filled_today: 0, signals_today: 0, keep_days: 7, log_total: 0, top_reason: null });
    expect(cards.map((c) => [c.value, c.sub])).toEqual([
      ['0 条', '被风控或额度拦下的，不含「跳过」'],
      ['0 笔', '今天还没有信号'],
      ['—', '这个区间没有失败记录'],
      ['7 天', '共 0 条 · 落盘 SQLite'],
    ]);
    expect(cards[0].color).toBeNull();
    expect(cards[2].color).toBe(colors.text2);
  });

  it('reasons of the drop-down, wrong entries skipped', () => {
    expect(reasonOptions({ reasons: [{ reason: 'premium_cap', label: '权利金总额到顶', count: 150 }, { label: '无码' }, null, { reason: 'liquidity', count: 2 }, { reason: 'premium_cap', label: 'again', count: 1 }] })).toEqual([
      { value: '', label: '全部原因' },
      { value: 'premium_cap', label: '权利金总额到顶（150）' },
      { value: 'liquidity', label: 'liquidity（2）' },
    ]);
    expect(reasonOptions(null)).toEqual([{ value: '', label: '全部原因' }]);
  });
});

describe('the drawer', () => {
  const reject: TradeLogRow = {
    ts: TS,
    count: 150,
    result: 'reject',
    result_label: '拒绝',
    kind_label: '开仓请求',
    symbol: 'SC 原油主连',
    code: 'sc2702-C-520',
    reason: 'premium_cap',
    reason_label: '权利金总额到顶',
    detail: '已投权利金达到权益的 30%',
    metrics: { equity: 1980000, premium_cap: 594000, premium_used: 598000.4, premium_room: -4000.4, cash: null, ref_price: 512.3, qty: bad('2') },
  };

  it('the present metrics in table order; room at or below 0 in alarm', () => {
    expect(metricCells(reject).map((m) => [m.label, m.value, m.alarm])).toEqual([
      ['权益', '¥1,980,000', false],
      ['权利金上限', '¥594,000', false],
      ['已投权利金', '¥598,000', false],
      ['可开新仓', '¥-4,000', true],
      ['信号参考价', '512.3', false],
    ]);
    expect(metricCells({ metrics: { premium_room: 0 } })[0].alarm).toBe(true);
    expect(metricCells({ metrics: { premium_room: 1 } })[0].alarm).toBe(false);
  });

  it.each<[string, TradeLogRow, string]>([
    [
      'a full record: money in money form, other metrics raw',
      reject,
      [
        '拒绝 · 开仓请求 · SC 原油主连 sc2702-C-520',
        '时间 2026/10/16 09:05:07',
        '原因 权利金总额到顶（premium_cap）',
        '说明 已投权利金达到权益的 30%',
        '权益 ¥1,980,000',
        '权利金上限 ¥594,000',
        '已投权利金 ¥598,000',
        '可开新仓 ¥-4,000',
        '信号参考价 512.3',
      ].join('\n'),
    ],
    [
      'no code, no reason code, no detail, a detail of line breaks only',
      { ts: TS, result_label: '失败', kind_label: '平仓', symbol: 'AU', reason_label: '下单失败', detail: '\n\n', metrics: { qty: 1234.5678 } },
      ['失败 · 平仓 · AU', '时间 2026/10/16 09:05:07', '原因 下单失败', '这一单手数 1234.5678'].join('\n'),
    ],
    [
      'a detail over several lines stays on one line',
      { ts: TS, result_label: '失败', kind_label: '平仓', symbol: 'AU', code: 'au2702', reason: 'x', detail: '交易所拒单\n\n请稍后再试' },
      ['失败 · 平仓 · AU au2702', '时间 2026/10/16 09:05:07', '原因 （x）', '说明 交易所拒单 请稍后再试'].join('\n'),
    ],
    ['nothing at all', bad({ ts: 'x', metrics: null }), ['— · — · —', '时间 —'].join('\n')],
  ])('diagnosis: %s', (_, row, want) => {
    const got = diagnosis(row);
    expect(got).toBe(want);
    expect(got.split('\n').every((l) => l.trim() !== '')).toBe(true);
  });
});
