import { describe, expect, it, vi } from 'vitest';
import { SAMPLE_LOAD_TIME, samples, termSeries } from './samples';

const T = SAMPLE_LOAD_TIME;
const s = samples;
const chain = (sym: string) => s.chains.find((c) => c.symbol === sym)!;
const sub = (id: string) => s.subscriptions.find((x) => x.id === id)!;
const pair = (p: string) => s.termSpreads.pairs!.find((x) => x.product === p)!;
const source = (k: string) => s.digest.sources!.find((x) => x.source === k)!;
const cluster = (c: string) => s.digest.clusters!.find((x) => x.category === c)!;
const book = (b: string) => s.books.books!.find((x) => x.book === b)!;
const pos = (sym: string) => s.trade.positions!.find((p) => p.symbol === sym)!;

describe('sample data', () => {
  it('is built when the module loads, times relative to that moment', async () => {
    vi.resetModules();
    const before = Date.now() / 1000;
    const fresh = await import('./samples');
    const after = Date.now() / 1000;
    const load = fresh.SAMPLE_LOAD_TIME;
    expect(Number.isInteger(load)).toBe(true);
    expect(load).toBeGreaterThanOrEqual(Math.floor(before));
    expect(load).toBeLessThanOrEqual(after);
    expect(Math.abs(fresh.samples.signals[0].fired_at! - (after - 180))).toBeLessThan(1 + (after - before));
    expect(load - fresh.samples.engine.last_beat!).toBe(22);
  });

  it.each<[string, unknown, unknown]>([
    // engine health and heartbeat
    ['health live / healthy', [s.health.live, s.health.healthy], [true, false]],
    ['started 5 h 12 min before load', T - s.health.started_at!, 18720],
    ['uptime_s', s.health.uptime_s, 18720],
    ['problems', s.health.problems, ['CN.SHFE.au2610']],
    ['signals fired, gaps, subscribers', [s.health.signals_fired, s.health.bar_errors, s.health.total_gaps, s.health.sse_subscribers, s.health.sse_dropped], [1284, 0, 2, 1, 0]],
    ['feeds', s.health.feeds!.map((f) => f.name), ['OKX 合约', '国内期货', '资讯抓取']],
    ['domestic feed counters', (({ reconnects, gaps, backfills }) => [reconnects, gaps, backfills])(s.health.feeds![1]), [1, 2, 2]],
    ['symbols', s.health.symbols!.length, 4],
    ['SC lag, bars, session', (({ lag_s, bars_seen, in_session }) => [lag_s, bars_seen, in_session])(s.health.symbols!.find((x) => x.symbol === 'SC 原油主连')!), [32, 18320, true]],
    ['MA out of session, lag 18 h', (({ lag_s, in_session }) => [lag_s, in_session])(s.health.symbols!.find((x) => x.symbol === 'MA 甲醇 2601')!), [18 * 3600, false]],
    ['MA gap', s.health.symbols!.find((x) => x.symbol === 'MA 甲醇 2601')!.gaps, [{ from: T - 20 * 3600, to: T - 18 * 3600 }]],
    ['heartbeat', [s.engine.alive, T - s.engine.last_beat!, s.engine.enabled_rules], [true, 22, 12]],
    ['silent rule', s.engine.silent_rules, [{ rule_id: 'ma-breakout', symbol: 'MA 甲醇 2601', last_fired_at: T - 18 * 3600, quiet_h: 18, note: '该品种近 18h 无形态触发' }]],
    // chains
    ['chains', s.chains.map((c) => [c.symbol, c.rule_id, c.phase, c.stage]), [
      ['SC 原油主连', 'trend-pullback-m15', 'armed', 2],
      ['TA PTA 主连', 'range-break-1m', 'fired', 3],
      ['FU 燃料油主连', 'trend-pullback-m15', 'cooldown', 3],
      ['MA 甲醇 2601', 'ma-breakout', 'idle', 0],
    ]],
    ['chain constants', [...new Set(s.chains.map((c) => `${c.chain_len}/${c.ttl_bars}/${c.cooldown_s}`))], ['3/12/1800']],
    ['SC ttl left', chain('SC 原油主连').ttl_left, 6],
    ['cooldowns until load +240 s, +1180 s', [chain('TA PTA 主连').cooldown_until! - T, chain('FU 燃料油主连').cooldown_until! - T], [240, 1180]],
    ['SC steps', chain('SC 原油主连').steps, [
      { role: 'trend', timeframe: '15m', mode: 'close', within: 3, when: 'close', done: true, satisfied: true, last_ts: T - 900 },
      { role: 'pullback', timeframe: '15m', mode: 'close', within: 3, when: 'close', done: true, satisfied: true, last_ts: T - 1800 },
      { role: 'confirm', timeframe: '15m', mode: 'close', within: 3, when: 'close', done: false, satisfied: null, last_ts: null },
    ]],
    ['MA steps satisfied', chain('MA 甲醇 2601').steps!.map((x) => x.satisfied), [null, false, false]],
    // filters and screens
    ['filters', s.filters.map((f) => [f.id, f.name, f.builtin, f.enabled, f.conditions!.length]), [
      ['focussed', '重点品种', true, true, 0],
      ['momentum', '多空动量', true, true, 2],
      ['spread', '产业价差', true, true, 1],
      ['near-expiry', '临期期权', true, true, 1],
    ]],
    ['pushes', s.filters.map((f) => f.push), [['inapp'], ['inapp'], ['inapp', 'bark'], ['inapp']]],
    ['momentum conditions', s.filters[1].conditions, [
      { indicator: '20bar 动量', op: 'gt', threshold: 2, timeframe: '1h' },
      { indicator: '量比', op: 'gt', threshold: 1.5, timeframe: '1h' },
    ]],
    ['near-expiry condition', s.filters[3].conditions, [{ indicator: '剩余自然日', op: 'lt', threshold: 20, timeframe: '1d' }]],
    ['screen row counts', Object.fromEntries(Object.entries(s.screenRows).map(([k, v]) => [k, v.length])), { focussed: 6, momentum: 3, spread: 3, 'near-expiry': 2 }],
    ['focussed rows monitored on 2026-10-16', [...new Set(s.screenRows.focussed.map((r) => `${r.kind} ${r.trading_day}`))], ['monitored 2026-10-16']],
    ['first focussed row', s.screenRows.focussed[0], {
      symbol: 'CN.INE.sc2612', name: '原油 sc2612', direction: 'long', metric: '+1.85%', metric_pct: 1.85,
      reason: '监测中 · 日线 +1.85% · 1 条规则待命，未触发', filter_id: 'focussed', trading_day: '2026-10-16', kind: 'monitored',
    }],
    // signals
    ['signals', s.signals.map((x) => [x.rule_id, x.symbol, x.direction, x.trigger_price, T - x.fired_at!, x.trading_day]), [
      ['trend-pullback-m15', 'SC 原油主连', 'long', 578.4, 180, '2026-10-15'],
      ['range-break-1m', 'TA PTA 主连', 'short', 4896, 26 * 60, '2026-10-15'],
      ['volume-spike', 'FU 燃料油主连', 'neutral', 3108, 48 * 60, '2026-10-15'],
    ]],
    ['first signal', (({ dedup_key, timeframe, priority, context }) => ({ dedup_key, timeframe, priority, context }))(s.signals[0]), {
      dedup_key: 'SC:trend-pullback:20261015-0730', timeframe: '15m', priority: 'high', context: { ema20: 574.2, rsi14: 58.3, atr14: 6.4, vol_ratio: 1.9 },
    }],
    ['unique dedup keys', new Set(s.signals.map((x) => x.dedup_key)).size, 3],
    // books
    ['books', [s.books.ok, s.books.note, s.books.books!.map((b) => [b.book, b.label, b.live])], [true, '每本账独立本金与权益。', [['option', '期权', true], ['crypto', '加密', true], ['us', '美股', false]]]],
    ['option book', (({ instrument, initial_cash, equity, return_pct, realized, unrealized, fees, positions, trading_day }) =>
      [instrument, initial_cash, equity, return_pct, realized, unrealized, fees, positions, trading_day])(book('option')),
      ['option', 2000000, 1578174, -0.2109, -380000, -41826, 12400, 52, '2026-11-27']],
    ['option equity adds up', book('option').initial_cash! + book('option').realized! + book('option').unrealized!, 1578174],
    ['crypto book untouched, funding', (({ instrument, initial_cash, equity, funding }) => [instrument, equity === initial_cash, funding])(book('crypto')), ['futures', true, -12.4]],
    ['us book', (({ initial_cash, positions }) => [initial_cash, positions])(book('us')), [2000000, 0]],
    // trade snapshot
    ['trade account', (({ cash, equity, position_value, unrealized_pnl, realized_pnl_today }) => [cash, equity, position_value, unrealized_pnl, realized_pnl_today])(s.trade), [78240.5, 79612.8, 1372.3, 1360, -188.2]],
    ['trade leaves live and total to the fallback wrapper', ['live' in s.trade, 'realized_pnl_total' in s.trade], [false, false]],
    ['positions', s.trade.positions!.map((p) => [p.symbol, p.name, p.direction, p.qty, p.avg_price, p.last_price]), [
      ['SC 原油主连', '原油 2612', 'long', 2, 573, 580],
      ['TA PTA 主连', 'TA 701', 'short', 1, 4912, 4896],
      ['FU 燃料油主连', 'FU 2701', 'long', 3, 2810, null],
    ]],
    ['SC profit', [pos('SC 原油主连').unrealized_pnl, pos('SC 原油主连').unrealized_pct], [1400, 1.22]],
    ['TA profit', pos('TA PTA 主连').unrealized_pnl, 160],
    // morning digest
    ['morning', [s.morning.greeting, T - s.morning.generated_at!, s.morning.items!.map((i) => [i.domain, i.href ?? null, i.urgent])], [
      '早上好。今天有 3 件事需要你决策。', 7200, [['trade', '/trade', true], ['research', '/research', false], ['content', null, false]],
    ]],
    ['morning trade title', s.morning.items![0].title, '原油主力夜盘收涨 4.2%，触发「放量突破」告警'],
    // news digest
    ['news items n_1..n_9', [...new Set([...s.digest.clusters!.flatMap((c) => c.items!), ...s.digest.read_later!].map((n) => n.id))].sort(), ['n_1', 'n_2', 'n_3', 'n_4', 'n_5', 'n_6', 'n_7', 'n_8', 'n_9']],
    ['sources', s.digest.sources!.map((x) => x.source), ['jin10', 'eastmoney', 'kr36', 'sina', 'wscn']],
    ['sina fails', (({ label, ok, error, fail_streak }) => [label, ok, error, fail_streak])(source('sina')), ['新浪财经', false, 'HTTP 502 Bad Gateway', 3]],
    ['other sources fine', s.digest.sources!.filter((x) => x.ok).length, 4],
    ['clusters', s.digest.clusters!.map((c) => [c.category, c.label, c.unread]), [
      ['energy', '能源化工', 3], ['tech', '科技', 4], ['finance', '金融', 1], ['macro', '宏观', 2], ['general', '综合', 1],
    ]],
    ['energy cluster items', cluster('energy').items!.length, 2],
    ['n_1 is the engine’s own and in no cluster', [s.digest.read_later![0].source, s.digest.read_later![0].channel, s.digest.clusters!.some((c) => c.items!.some((n) => n.id === 'n_1'))], ['watch', '自研信号', false]],
    ['hotspots, keyword hits, read later', [s.digest.hotspots!.length, s.digest.keyword_hits!.length, s.digest.read_later!.length], [5, 5, 2]],
    ['first hotspot and keyword', [s.digest.hotspots![0], s.digest.keyword_hits![0]], [{ title: '原油', heat: 14, source: '金十数据' }, { keyword: '原油', count: 12 }]],
    // subscriptions
    ['subscriptions', [s.subscriptions.length, s.subscriptions.every((x) => x.enabled), s.subscriptions.filter((x) => x.kind === 'category').length], [11, true, 6]],
    ['subscription ids match kinds', s.subscriptions.every((x) => x.id!.startsWith(`${x.kind}:`)), true],
    ['energy subscription', [sub('category:energy').label, sub('category:energy').unread, sub('category:metals').label], ['能源化工', 3, '金属']],
    ['channel unread', ['jin10', 'eastmoney', 'kr36', 'sina', 'wscn'].map((k) => sub(`channel:${k}`).unread), [6, 14, 9, 0, 11]],
    ['jin10 label', sub('channel:jin10').label, '金十数据'],
    // calendar spreads
    ['term spreads', [s.termSpreads.ok, s.termSpreads.pairs!.length, s.termSpreads.alerts], [true, 7, []]],
    ['pair names', s.termSpreads.pairs!.map((p) => p.name), ['沪铅', '沪铝', '沪铜', '淀粉', '苯乙烯', '螺纹', '纸浆']],
    ['skipped', s.termSpreads.skipped, [{ product: 'fu', why: '持仓不足（12,400 < 20,000）' }, { product: 'T', why: '有数据的月份不足两个' }]],
    ['note', s.termSpreads.note, '价差 = 远月 − 近月（负 = 近月贵）。「异常」= 分位极端且 3 日变化 ≥ 2σ；「极端」= 只到极值、还没动。到极值不等于该做。'],
    ['pb pair', (({ name, near, far, spread, direction, chg_3d, pct_rank, z_3d, sigma, level, alert }) =>
      [name, near, far, spread, direction, chg_3d, pct_rank, z_3d, sigma, level, alert])(pair('pb')),
      ['沪铅', 'pb2701', 'pb2702', -210, '近月比远月贵 210', -95, 0, -2.28, 24, 'both', true]],
    ['every pair has 60 points from day 20000', s.termSpreads.pairs!.map((p) => [p.series!.length, p.series![0].d, p.series![59].d]), Array(7).fill([60, 20000, 20059])],
    ['pb series follows −180, −0.6, 9', pair('pb').series, termSeries(-180, -0.6, 9)],
    ['pb point 10', pair('pb').series![10].v, Math.round((-180 - 6 + 9 * Math.sin(2.5)) * 10) / 10],
    // empty paper report
    ['paper empty', (({ live, fills, total_fills, trades, initial_cash, equity_curve, by_rule }) => [live, fills, total_fills, trades, initial_cash, equity_curve, by_rule])(s.paperEmpty), [true, [], 0, [], 0, [], []]],
    ['paper empty stats', (({ closed_trades, trading_days, net_pnl, gross_pnl, total_fees, sharpe_note, drawdown_basis, exit_mix, win_rate, sharpe, max_drawdown }) =>
      [closed_trades, trading_days, net_pnl, gross_pnl, total_fees, sharpe_note, drawdown_basis, exit_mix, win_rate, sharpe, max_drawdown])(s.paperEmpty.stats!),
      [0, 0, 0, 0, 0, '', 'closed', {}, null, null, null]],
    ['paper empty breakdowns and curves', (({ by_instrument, by_rule, by_symbol, equity_curve, equity_daily }) => [by_instrument, by_rule, by_symbol, equity_curve, equity_daily])(s.paperEmpty), [[], [], [], [], []]],
    ['paper empty: every other statistic null', Object.entries(s.paperEmpty.stats!).filter(([k]) =>
      !['closed_trades', 'trading_days', 'net_pnl', 'gross_pnl', 'total_fees', 'sharpe_note', 'drawdown_basis', 'exit_mix'].includes(k)).every(([, v]) => v === null), true],
    ['paper empty stats cover the statistics', Object.keys(s.paperEmpty.stats!).length, 37],
    ['chain steps of every chain follow its stage', s.chains.map((c) => c.steps!.map((x, i) => [x.done, x.satisfied, x.last_ts === null ? null : T - x.last_ts!, i])),
      s.chains.map((c) => [0, 1, 2].map((i) => [i < c.stage!, i < c.stage! ? true : i === c.stage ? null : false, i < c.stage! ? 900 * (i + 1) : null, i]))],
  ])('%s', (_name, got, want) => {
    expect(got).toEqual(want);
  });

  it('the helper keys are exactly the fallback sets', () => {
    expect(Object.keys(s).sort()).toEqual(
      ['books', 'chains', 'digest', 'engine', 'filters', 'health', 'morning', 'paperEmpty', 'screenRows', 'signals', 'subscriptions', 'termSpreads', 'trade'].sort(),
    );
  });

  it('every sample is plain JSON (survives a round trip)', () => {
    expect(JSON.parse(JSON.stringify(s))).toEqual(s);
  });
});
