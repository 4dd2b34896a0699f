import { describe, expect, it } from 'vitest';
import { colors } from '../../../core/frame/tokens';
import type { Fill, PaperStats } from '../../../core/records';
import { avgCell, exitMixParts, fillAction, fillSource, fixedDecimal, fmtRate, fmtRatio, isOptionFill, ledgerNotice, sortFills, statCells } from './stats';

describe('rounding on the decimal value', () => {
  it.each([
    // [value, digits, shift, shown] — plain toFixed gives the other answer on the first rows
    [0.5555, 1, 2, '55.6'],
    [0.0005, 1, 2, '0.1'],
    [1.005, 2, 0, '1.01'],
    [0.125, 2, 0, '0.13'],
    [1.255, 2, 0, '1.26'],
    [0.04295, 1, 2, '4.3'],
    [-0.5555, 1, 2, '-55.6'],
    [-0.0004, 1, 2, '0.0'],
    [0.3333, 0, 2, '33'],
    [0.335, 0, 2, '34'],
    [1e-7, 1, 2, '0.0'],
    [123456.785, 2, 0, '123456.79'],
  ])('%s with %i decimals (×10^%i) is %s', (v, d, shift, want) => {
    expect(fixedDecimal(v, d, shift)).toBe(want);
  });

  it.each([
    [0.5555, '55.6%'],
    [0, '0.0%'],
    [1, '100.0%'],
    [null, '--'],
    [undefined, '--'],
    ['0.5', '--'],
    [Number.NaN, '--'],
  ])('rate %s → %s', (v, want) => expect(fmtRate(v)).toBe(want));

  it.each([
    [1.875, '1.88'],
    [2.345, '2.35'],
    [null, '--'],
  ])('ratio %s → %s', (v, want) => expect(fmtRatio(v)).toBe(want));
});

const full: PaperStats = {
  closed_trades: 15,
  incomplete_trades: 2,
  incomplete_pnl: -86.5,
  instrument: 'option',
  win_rate: 0.5555,
  payoff: 1.875,
  profit_factor: 2.345,
  expectancy: 123.456,
  avg_win: 410.2,
  avg_loss: 220.75,
  largest_win: 980,
  largest_loss: 512.3,
  net_pnl: 1481.47,
  net_pnl_total: 1394.97,
  total_fees: 76.8,
  avg_r: 0.4149,
  avg_premium: 2875.5,
  total_premium: 34506,
  premium_return: 0.04295,
  std_pnl: 356.49,
  max_drawdown: 0.0345,
  drawdown_basis: 'equity',
  sharpe: -0.4567,
  sharpe_note: '',
  trading_days: 23,
  exit_mix: { target: 5, stop: 4, early: 2, forced: 1 },
  target_rate: 0.4167,
  stop_rate: 0.3333,
};

const missing: PaperStats = { closed_trades: 3, instrument: 'futures', sharpe: null, sharpe_note: '', drawdown_basis: 'closed' };

describe('the twelve statistics cells', () => {
  const cells = (s: PaperStats) => statCells(s).map((c) => [c.label, c.value, c.sub]);

  it.each([
    [
      'option statistics',
      full,
      [
        ['胜率', '55.6%', '已平仓回合'],
        ['盈亏比', '1.88', '平均盈利 / 平均亏损'],
        ['盈利因子', '2.35', '总盈利 / 总亏损'],
        ['平均每笔', '+¥123.46', '金额 · 含双边手续费'],
        ['平均盈利', '+¥410.20', '单笔最大 +¥980.00'],
        ['平均亏损', '-¥220.75', '单笔最大 -¥512.30'],
        ['累计净额', '+¥1,394.97', '含 2 笔不完整 -¥86.50'],
        ['平均权利金', '¥2,876', '单笔押注规模'],
        ['权利金回报', '+4.3%', '投入 ¥34,506'],
        ['最大回撤', '3.5%', '按每日权益（含浮动）'],
        ['夏普', '-0.46', '年化 · 23 个交易日'],
        ['止盈线命中', '41.7%', '止损 33%'],
      ],
    ],
    [
      'futures statistics',
      { ...full, instrument: 'futures', incomplete_trades: 0 },
      [
        ['胜率', '55.6%', '已平仓回合'],
        ['盈亏比', '1.88', '平均盈利 / 平均亏损'],
        ['盈利因子', '2.35', '总盈利 / 总亏损'],
        ['平均每笔', '+¥123.46', '金额 · 含双边手续费'],
        ['平均盈利', '+¥410.20', '单笔最大 +¥980.00'],
        ['平均亏损', '-¥220.75', '单笔最大 -¥512.30'],
        ['累计净额', '+¥1,394.97', '手续费 ¥76.80'],
        ['平均 R', '+0.41R', '价格盈亏 / 止损距离'],
        ['单笔波动', '¥356', '逐笔净额标准差'],
        ['最大回撤', '3.5%', '按每日权益（含浮动）'],
        ['夏普', '-0.46', '年化 · 23 个交易日'],
        ['止盈命中', '41.7%', '止损 33%'],
      ],
    ],
    [
      'every optional figure missing',
      missing,
      [
        ['胜率', '--', '已平仓回合'],
        ['盈亏比', '--', '平均盈利 / 平均亏损'],
        ['盈利因子', '--', '总盈利 / 总亏损'],
        ['平均每笔', '--', '金额 · 含双边手续费'],
        ['平均盈利', '--', '还没有盈利回合'],
        ['平均亏损', '--', '还没有亏损回合'],
        ['累计净额', '--', '手续费 --'],
        ['平均 R', '--', '价格盈亏 / 止损距离'],
        ['单笔波动', '--', '逐笔净额标准差'],
        ['最大回撤', '--', '按平仓时点（无日快照）'],
        ['夏普', '--', '样本不足'],
        ['止盈命中', '--', '出场构成看下面'],
      ],
    ],
    [
      'option statistics without premium figures, a sharpe note, net_pnl only',
      { ...missing, instrument: 'option', sharpe_note: '只有 3 个交易日', net_pnl: -50, incomplete_trades: 1 },
      [
        ['胜率', '--', '已平仓回合'],
        ['盈亏比', '--', '平均盈利 / 平均亏损'],
        ['盈利因子', '--', '总盈利 / 总亏损'],
        ['平均每笔', '--', '金额 · 含双边手续费'],
        ['平均盈利', '--', '还没有盈利回合'],
        ['平均亏损', '--', '还没有亏损回合'],
        ['累计净额', '-¥50.00', '含 1 笔不完整 ¥0.00'],
        ['平均权利金', '--', '单笔押注规模'],
        ['权利金回报', '--', '旧成交缺乘数，无法回溯'],
        ['最大回撤', '--', '按平仓时点（无日快照）'],
        ['夏普', '--', '只有 3 个交易日'],
        ['止盈线命中', '--', '出场构成看下面'],
      ],
    ],
  ])('%s', (_name, stats, want) => {
    expect(cells(stats)).toEqual(want);
  });

  it.each([
    ['平均每笔', { expectancy: 5 }, colors.up],
    ['平均每笔', { expectancy: -5 }, colors.down],
    ['平均每笔', { expectancy: 0.001 }, colors.text3],
    ['平均盈利', {}, colors.up],
    ['平均亏损', {}, colors.down],
    ['累计净额', { net_pnl: -3 }, colors.down],
    ['累计净额', { net_pnl_total: 4, net_pnl: -3 }, colors.up],
    ['夏普', { sharpe: -0.01 }, colors.warn],
    ['夏普', { sharpe: 0 }, null],
    ['胜率', { win_rate: 0.2 }, null],
  ] as [string, PaperStats, string | null][])('%s of %j is coloured %s', (label, stats, color) => {
    expect(statCells({ closed_trades: 1, ...stats }).find((c) => c.label === label)?.color).toBe(color);
  });

  it('the exit mix lists the labelled kinds in display order with whole-percent shares, nothing for zero counts', () => {
    expect(exitMixParts({ closed_trades: 12, exit_mix: { forced: 1, target: 5, stop: 4, early: 2, manual: 0 } })).toEqual([
      { label: '止损', count: 4, pct: 33 },
      { label: '止盈', count: 5, pct: 42 },
      { label: '提前离场', count: 2, pct: 17 },
      { label: '强平', count: 1, pct: 8 },
    ]);
    expect(exitMixParts({ closed_trades: 8, exit_mix: { target: 1 } })).toEqual([{ label: '止盈', count: 1, pct: 13 }]);
    expect(exitMixParts({ closed_trades: 0, exit_mix: { target: 1 } })).toEqual([]);
    expect(exitMixParts({ closed_trades: 3, exit_mix: 'x' as never })).toEqual([]);
  });
});

describe('per-rule and per-symbol averages', () => {
  it.each([
    [{ avg_r: 0.1234, r_kind: 'premium' }, '+12.3%', colors.up],
    [{ avg_r: -0.0555, r_kind: 'premium' }, '-5.6%', colors.down],
    [{ avg_r: 0, r_kind: 'premium' }, '+0.0%', colors.text3],
    [{ avg_r: 0.375, r_kind: 'r' }, '+0.38R', colors.up],
    [{ avg_r: -0.125 }, '-0.13R', colors.down],
    [{ avg_r: null, r_kind: 'premium' }, '--', colors.text3],
  ])('%j → %s', (row, text, color) => {
    expect(avgCell(row)).toEqual({ text, color });
  });
});

describe('fills', () => {
  it.each([
    ['option by instrument, entry', { instrument: 'option', symbol: 'x', kind: 'entry', side: 'buy' }, true, '买入开仓'],
    ['option by instrument, exit', { instrument: 'option', symbol: 'x', kind: 'target', side: 'sell' }, true, '卖出平仓 · 止盈'],
    ['option code without instrument', { symbol: 'SR2605C5600', kind: 'entry', side: 'buy' }, true, '买入开仓'],
    ['option code in lower case, put, decimal strike', { symbol: 'io2606p3850.5', kind: 'stop', side: 'sell' }, true, '卖出平仓 · 止损'],
    ['option code of one letter and three digits', { symbol: 'm605-C-3000', kind: 'expiry', side: 'sell' }, true, '卖出平仓 · 合约到期'],
    ['futures long entry', { instrument: 'futures', symbol: 'rb2605', kind: 'entry', side: 'buy' }, false, '开多'],
    ['futures short entry', { symbol: 'rb2605', kind: 'entry', side: 'sell' }, false, '开空'],
    ['futures long closed by a sell', { symbol: 'rb2605', kind: 'horizon', side: 'sell' }, false, '平多 · 持有期满'],
    ['futures short closed by a buy', { symbol: 'rb2605', kind: 'forced', side: 'buy' }, false, '平空 · 强平'],
    ['an unlabelled exit kind', { symbol: 'rb2605', kind: 'rollover', side: 'sell' }, false, '平多 · rollover'],
    ['a futures code that is no option', { symbol: 'SC2604', kind: 'entry', side: 'buy' }, false, '开多'],
    ['too many letters', { symbol: 'ABCD2605C100', kind: 'entry', side: 'buy' }, false, '开多'],
    ['no strike', { symbol: 'au2606C', kind: 'entry', side: 'buy' }, false, '开多'],
  ] as [string, Fill, boolean, string][])('%s', (_name, fill, option, action) => {
    expect([isOptionFill(fill), fillAction(fill)]).toEqual([option, action]);
  });

  it.each([
    [{ kind: 'entry', rule_id: 'trend' }, 'trend · 开仓'],
    [{ kind: 'manual', rule_id: 'trend' }, 'trend · 手动平仓'],
    [{ kind: 'early' }, '-- · 提前离场'],
    [{ kind: 'entry', rule_id: '' }, '-- · 开仓'],
  ] as [Fill, string][])('source of %j is %s', (fill, want) => expect(fillSource(fill)).toBe(want));

  it('sorts newest first, then by id descending, a missing id counting as 0', () => {
    const fills: Fill[] = [
      { id: 1, ts: 100 },
      { id: 5, ts: 300 },
      { ts: 200 },
      { id: 3, ts: 200 },
      { id: '10', ts: 200 },
      { id: -1, ts: 200 },
      { id: 2 },
    ];
    expect(sortFills(fills).map((f) => `${f.id ?? '-'}@${f.ts ?? '-'}`)).toEqual(['5@300', '10@200', '3@200', '-@200', '-1@200', '1@100', '2@-']);
  });
});

describe('the ledger notice', () => {
  const text = (l: Parameters<typeof ledgerNotice>[0]) => ledgerNotice(l)?.map((p) => (p.bold ? `**${p.text}**` : p.text)).join('') ?? null;

  it.each([
    ['not suspicious', { suspicious: false, missing_closes: [{ symbol: 'x' }] }, null],
    ['missing or odd check', undefined, null],
    [
      'missing closes',
      { suspicious: true, missing_closes: [{ symbol: 'au2606C560' }, { symbol: 'SR605P5600' }], account_realized: 1820.5, flow_realized: 1481.47, diff: 339.03 },
      '成交流水缺了 2 笔平仓：**au2606C560**** / ****SR605P5600**。账户里这几笔已经记了账、持仓也没有了，但流水里查不到 —— 账户的「已实现」+¥1,820.50 是准的， 按流水合计的 +¥1,481.47 少了这几笔。 所以下面的交易统计与「按品种汇总」会漏掉它们，复盘时按这个差额折算。',
    ],
    [
      'short positions',
      { suspicious: true, missing_closes: [], short_positions: [{ symbol: 'rb2605', missing_qty: 2, opened: 5, closed: 3, held: 0 }], account_realized: 1610, flow_realized: 1481.47, diff: 128.53 },
      '账本与流水差 +¥128.53：**rb2605**** 缺 2 手平仓（开 5 / 流水 3 / 在仓 0）**。这几笔账户里记了、流水里没落盘 —— 账户的「已实现」+¥1,610.00 是对的，按流水合计的少了它们， 所以下面的统计会漏算。',
    ],
    [
      'an unexplained difference',
      { suspicious: true, account_realized: 1500, flow_realized: 1481.47, diff: 18.53 },
      '账本与流水对不上：账户已实现 +¥1,500.00，按成交流水合计 +¥1,481.47（差 +¥18.53）。手数已核对一致， 差额定位不到具体哪一笔 —— 以账户口径为准。',
    ],
  ])('%s', (_name, ledger, want) => {
    expect(text(ledger as never)).toBe(want);
  });
});
