import { describe, expect, it } from 'vitest';
import { colors } from '../../core/frame/tokens';
import type { Position, TradeSnapshot } from '../../core/records';
import { plainText } from '../../core/ui/Bidi';
import {
  capText,
  dayResultCell,
  fmtMoney,
  levelBadge,
  nextSort,
  openOrdersText,
  overviewCells,
  pendingText,
  premiumShareText,
  riskColor,
  rowFocusesChart,
  sortPositions,
  targetLabel,
  underlyingShortName,
  type SortState,
} from './desk';

const option = (over: TradeSnapshot = {}): TradeSnapshot => ({ instrument: 'option', equity: 1_000_000, cash: 800_000, ...over });
const futures = (over: TradeSnapshot = {}): TradeSnapshot => ({ instrument: 'futures', equity: 79_612.8, cash: 78_240.5, ...over });
const cell = (snap: TradeSnapshot, label: string) => {
  const c = overviewCells(snap, null).find((x) => x.label === label);
  if (!c) throw new Error(`no cell ${label}`);
  return c;
};

describe('account overview: option book', () => {
  it.each<[string, TradeSnapshot, string, string, string | null]>([
    ['room left, cap known', option({ premium_room: 120_000, premium_cap_pct: 0.3, premium_cap: 300_000, premium_used: 180_000 }), '¥120,000.00', '上限 30% · ¥300,000.00', null],
    ['room left, cap amount missing', option({ premium_room: 5, premium_cap_pct: 0.25 }), '¥5.00', '上限 25%', null],
    ['room left, cap percent missing', option({ premium_room: 5, premium_cap: 300_000 }), '¥5.00', '上限 口径未取到', null],
    ['room 0 and the used amount above the cap', option({ premium_room: 0, premium_cap: 300_000, premium_used: 315_800 }), '¥0.00', '现金够，但额度已超 ¥1.6 万', colors.warn],
    ['a small overshoot in whole yuan', option({ premium_room: 0, premium_cap: 300_000, premium_used: 308_120.4 }), '¥0.00', '现金够，但额度已超 ¥8120', colors.warn],
    ['room 0 without overshoot', option({ premium_room: 0, premium_cap: 300_000, premium_used: 300_000 }), '¥0.00', '已满，新信号会被拒', colors.warn],
    ['room 0 and no cap (unlimited): no overshoot', option({ premium_room: 0, premium_used: 900_000 }), '¥0.00', '已满，新信号会被拒', colors.warn],
    ['room missing counts as 0', option({}), '¥0.00', '已满，新信号会被拒', colors.warn],
    ['room below 0', option({ premium_room: -10 }), '¥-10.00', '已满，新信号会被拒', colors.warn],
  ])('可开新仓 — %s', (_what, snap, value, sub, color) => {
    const c = cell(snap, '可开新仓');
    expect(c.value).toBe(value);
    expect(c.sub).toBe(sub);
    expect(c.color).toBe(color);
  });

  it.each<[string, TradeSnapshot, string]>([
    ['used missing', option({ equity: 1000 }), '买权最大亏损 = 权利金'],
    ['equity 0', option({ equity: 0, premium_used: 10 }), '买权最大亏损 = 权利金'],
    ['equity missing', option({ equity: null, premium_used: 10 }), '买权最大亏损 = 权利金'],
    ['a share up to 100 %', option({ equity: 200_000, premium_used: 50_000 }), '占权益 25.0%'],
    ['exactly 100 %', option({ equity: 200_000, premium_used: 200_000 }), '占权益 100.0%'],
    ['120 % with a floating loss of 30000', option({ equity: 250_000, premium_used: 300_000, unrealized_pnl: -30_000 }), '占权益 120.0% · 浮亏 ¥3.0 万所致'],
    ['above 100 % with a small loss', option({ equity: 1000, premium_used: 1500, unrealized_pnl: -812.4 }), '占权益 150.0% · 浮亏 ¥812所致'],
    ['above 100 % without a loss', option({ equity: 1000, premium_used: 1500, unrealized_pnl: 20 }), '占权益 150.0% · 浮亏所致'],
  ])('premium share — %s', (_what, snap, text) => {
    expect(premiumShareText(snap)).toBe(text);
  });

  it('cells in order, cash from available else cash, missing figures as "--" or the named fallback', () => {
    const cells = overviewCells(option({ available: null, cash: 800_000, premium_used: undefined }), { initial_cash: 2_000_000 });
    expect(cells.map((c) => c.label)).toEqual(['账户权益', '盈亏（开仓至今）', '账户现金', '可开新仓', '已投权利金']);
    expect(cells[0]).toMatchObject({ value: '¥1,000,000.00', sub: '初始 ¥2,000,000.00' });
    expect(cells[2]).toMatchObject({ value: '¥800,000.00', sub: '买权全额付权利金，无保证金占用' });
    expect(cells[4].value).toBe('¥0.00');
    const bare = overviewCells({ instrument: 'option' }, null);
    expect(bare.map((c) => c.value)).toEqual(['--', '--', '--', '¥0.00', '¥0.00']);
    expect(bare[0].sub).toBe('初始 ¥0.00');
  });

  it.each<[string, TradeSnapshot, string]>([
    ['no cap percent', {}, '口径未取到'],
    ['percent only', { premium_cap_pct: 0.3 }, '30%'],
    ['percent and amount', { premium_cap_pct: 0.333, premium_cap: 1234.5 }, '33% · ¥1,234.50'],
  ])('cap text — %s', (_what, snap, text) => {
    expect(capText(snap)).toBe(text);
  });
});

describe('account overview: futures book', () => {
  it.each<[unknown, string, string | null]>([
    [0.0852, '8.5%', colors.ok],
    [0.3, '30.0%', colors.ok],
    [0.30001, '30.0%', colors.warn],
    [0.6, '60.0%', colors.warn],
    [0.61, '61.0%', colors.up],
    [null, '--', null],
    ['0.5', '--', null],
  ])('risk degree %s → %s', (risk, text, color) => {
    const c = cell(futures({ risk_degree: risk as number }), '风险度（保证金/权益）');
    expect(c.value).toBe(text);
    expect(c.sub).toBe('≤30% 安全 · ≤60% 关注');
    expect(c.color).toBe(color);
    expect(riskColor(risk)).toBe(color);
  });

  it('available, margin (else the position value) and the notional exposure', () => {
    const cells = overviewCells(futures({ available: 71_460.5, margin_used: null, position_value: 1372.3 }), null);
    expect(cells.map((c) => c.label)).toEqual(['账户权益', '盈亏（开仓至今）', '可用资金', '占用保证金', '风险度（保证金/权益）']);
    expect(cells[2]).toMatchObject({ value: '¥71,460.50', sub: '现金 ¥78,240.50' });
    expect(cells[3]).toMatchObject({ value: '¥1,372.30', sub: '名义敞口 ¥1,372.30' });
    expect(cells[4].value).toBe('--');
  });

  it('a book of no known mode takes the futures form', () => {
    expect(overviewCells({}, null)[2].label).toBe('可用资金');
  });
});

describe('day result', () => {
  it.each<[string, TradeSnapshot, string, string, string]>([
    [
      'equity basis',
      { today: { basis: 'equity', pnl: 1171.8, realized: -188.2, unrealized: 1360, prev_day: '2026-10-14' } },
      '今日盈亏（含浮动）',
      '+¥1,171.80',
      '已实现 -¥188.20 · 浮动变化 +¥1,360.00 · 对 2026-10-14 收盘',
    ],
    [
      'equity basis without the unrealized change and the day',
      { today: { basis: 'equity', pnl: -50, realized: 0 } },
      '今日盈亏（含浮动）',
      '-¥50.00',
      '已实现 ¥0.00 · 浮动变化 ¥0.00 · 对 上个交易日 收盘',
    ],
    [
      'no today: realized plus unrealized',
      { realized_pnl_today: -188.2, unrealized_pnl: 1400 },
      '盈亏（开仓至今）',
      '+¥1,211.80',
      '已实现 -¥188.20 · 浮动 +¥1,400.00 · 无上一交易日快照，算不出"仅今日"',
    ],
    [
      'another basis with a pnl: the pnl is the value',
      { today: { basis: 'open', pnl: 12 }, realized_pnl_today: 1, unrealized_pnl: 2 },
      '盈亏（开仓至今）',
      '+¥12.00',
      '已实现 +¥1.00 · 浮动 +¥2.00 · 无上一交易日快照，算不出"仅今日"',
    ],
    ['equity basis without pnl falls back', { today: { basis: 'equity' }, unrealized_pnl: -3 }, '盈亏（开仓至今）', '-¥3.00', '已实现 -- · 浮动 -¥3.00 · 无上一交易日快照，算不出"仅今日"'],
    ['nothing at all', {}, '盈亏（开仓至今）', '--', '已实现 -- · 浮动 -- · 无上一交易日快照，算不出"仅今日"'],
  ])('%s', (_what, snap, label, value, sub) => {
    expect(dayResultCell(snap)).toMatchObject({ label, value, sub });
  });

  it('is coloured by its sign', () => {
    expect(dayResultCell({ realized_pnl_today: 5 }).color).toBe(colors.up);
    expect(dayResultCell({ realized_pnl_today: -5 }).color).toBe(colors.down);
    expect(dayResultCell({}).color).toBe(colors.text3);
  });
});

describe('order notice', () => {
  const order = (i: number) => ({ rule_id: `r${i}`, symbol: `CN.SHFE.rb270${i}`, limit_price: 3200 + i });
  it.each<[string, unknown[], string | null]>([
    ['none', [], null],
    ['one', [order(1)], '挂单 1 笔等成交：r1 rb2701 限价 3201.00'],
    ['three', [order(1), order(2), order(3)], '挂单 3 笔等成交：r1 rb2701 限价 3201.00 · r2 rb2702 限价 3202.00 · r3 rb2703 限价 3203.00'],
    ['five: the first three and " …"', [order(1), order(2), order(3), order(4), order(5)], '挂单 5 笔等成交：r1 rb2701 限价 3201.00 · r2 rb2702 限价 3202.00 · r3 rb2703 限价 3203.00 …'],
    ['missing price and an undotted symbol', [{ rule_id: 'x', symbol: 'AU' }], '挂单 1 笔等成交：x AU 限价 0.00'],
  ])('%s', (_what, orders, text) => {
    const got = openOrdersText(orders as never);
    expect(got === null ? null : plainText(got)).toBe(text);
  });
});

describe('positions sort', () => {
  const p = (name: string, pnl: number | null | undefined, pct: number | null | undefined, notional: number | null | undefined): Position => ({
    name,
    unrealized_pnl: pnl,
    unrealized_pct: pct,
    notional,
  });
  const list = [p('a', 100, 1, 5000), p('b', null, null, null), p('c', -20, 3, 8000), p('d', 100, undefined, 0), p('e', undefined, -2, undefined)];
  const names = (s: SortState) => sortPositions(list, s).map((x) => x.name).join('');

  it.each<[SortState, string]>([
    [{ key: 'pnl', dir: -1 }, 'adcbe'],
    [{ key: 'pnl', dir: 1 }, 'becad'],
    [{ key: 'pct', dir: -1 }, 'caebd'],
    [{ key: 'pct', dir: 1 }, 'bdeac'],
    [{ key: 'notional', dir: -1 }, 'cabde'],
    [{ key: 'notional', dir: 1 }, 'bdeac'],
  ])('%o → %s (missing 浮盈/幅度 as minus infinity, missing 市值 as 0, ties in snapshot order)', (sort, order) => {
    expect(names(sort)).toBe(order);
  });

  it('leaves the snapshot list as it was', () => {
    sortPositions(list, { key: 'pct', dir: 1 });
    expect(list.map((x) => x.name).join('')).toBe('abcde');
  });

  it.each<[SortState, 'pnl' | 'pct' | 'notional', SortState]>([
    [{ key: 'pnl', dir: -1 }, 'pnl', { key: 'pnl', dir: 1 }],
    [{ key: 'pnl', dir: 1 }, 'pnl', { key: 'pnl', dir: -1 }],
    [{ key: 'pnl', dir: 1 }, 'pct', { key: 'pct', dir: -1 }],
    [{ key: 'pct', dir: -1 }, 'notional', { key: 'notional', dir: -1 }],
  ])('%o, picking %s → %o', (from, picked, to) => {
    expect(nextSort(from, picked)).toEqual(to);
  });
});

describe('positions table cells', () => {
  const pos: Position = { entry_underlying: 500, mark_underlying: 520 };
  it.each<[string, Position, unknown, unknown, Partial<ReturnType<typeof levelBadge>>]>([
    ['no price', pos, null, true, { unset: true, price: '未设' }],
    ['above the entry', pos, 510, true, { price: '510.00', fromEntry: '+2.00%', title: '线 510.00 · 距成交 2.00% · 距现价 -1.92%' }],
    ['at the entry', pos, 500, true, { fromEntry: '+0.00%' }],
    ['below, not armed', pos, 490, false, { fromEntry: '-2.00%', armed: false, title: '线 490.00 · 距成交 -2.00% · 距现价 -5.77% · 价格已在线外侧，等回到内侧再穿越才触发' }],
    ['no entry: the mark is the reference', { mark_underlying: 400 }, 404, true, { fromEntry: '+1.00%', title: '线 404.00 · 距成交 1.00% · 距现价 1.00%' }],
    ['no reference at all', {}, 404, true, { fromEntry: '', title: '线 404.00 · 距成交 —' }],
    ['an entry of 0 is no reference', { entry_underlying: 0 }, 404, undefined, { fromEntry: '', armed: true }],
  ])('level badge: %s', (_what, p, price, armed, expected) => {
    expect(levelBadge(p, price, armed)).toMatchObject(expected);
  });

  it.each<[unknown, string]>([
    [0.5, '平1/2'],
    [0.4, '平40%'],
    [1, '全平'],
    [1 / 3, '平1/3'],
    [undefined, '全平'],
  ])('target ratio %s → %s', (ratio, label) => {
    expect(targetLabel({ ratio: ratio as number })).toBe(label);
  });

  it.each<[unknown, string]>([
    ['CN.INE.sc2612', 'sc2612'],
    ['CN.INE.sc2612.x', 'sc2612'],
    ['INE.sc2612', 'INE.sc2612'],
    ['', '--'],
    [undefined, '--'],
    [42, '--'],
  ])('underlying short name %s → %s', (uid, name) => {
    expect(underlyingShortName(uid)).toBe(name);
  });

  it.each<[string, Position, string | null]>([
    ['pull-back by code', { code: 'rb2701', symbol: 'RB' }, '等回踩 3,280.00'],
    ['confirming by symbol when there is no code', { symbol: 'm2701' }, '确认中 1/2'],
    ['the code wins over the symbol', { code: 'other', symbol: 'm2701' }, null],
    ['no entry', { code: 'zz' }, null],
  ])('pending line: %s', (_what, p, text) => {
    const pending = [
      { code: 'rb2701', state: 'pullback', line: 3280 },
      { code: 'm2701', state: 'confirm', span: 1, need: 2 },
    ];
    expect(pendingText(p, pending)).toBe(text);
  });

  it('a row click focuses the chart only for an option with an underlying', () => {
    expect(rowFocusesChart({ instrument: 'option', underlying: 'CN.INE.sc2612' }, false)).toBe(true);
    expect(rowFocusesChart({ underlying: 'CN.INE.sc2612' }, true)).toBe(true);
    expect(rowFocusesChart({ instrument: 'option' }, true)).toBe(false);
    expect(rowFocusesChart({ instrument: 'futures', underlying: 'CN.INE.sc2612' }, true)).toBe(false);
  });

  it('money: "¥" with two decimals, "--" when missing', () => {
    expect([fmtMoney(1400), fmtMoney(-188.2), fmtMoney(null), fmtMoney('1')]).toEqual(['¥1,400.00', '¥-188.20', '--', '--']);
  });
});
