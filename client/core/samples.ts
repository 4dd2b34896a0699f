/**
 * Built-in sample data: what the reads answer when the engine server cannot be reached, so the
 * workbench stays usable as a demonstration. Built once when this module loads; every time in it
 * is relative to that moment (`SAMPLE_LOAD_TIME`, Unix seconds), so the samples always look current.
 *
 * How `ApiClient` (api.ts) uses each key as the fallback of its operation:
 *
 *   health         -> `health`          answered as is
 *   engine         -> `engine`          answered as is
 *   chains         -> `chains`          wrapped: { live: true, chains: samples.chains }
 *   filters        -> `filters`         answered as is (the list of four built-in filters)
 *   screenRows     -> `screen(id, full)` wrapped: { filter_id: id, rows: samples.screenRows[id] ?? [],
 *                                         basis: "monitored" only when id is "focussed" (else absent) }
 *                                         (look the id up with Object.hasOwn: ids are user text)
 *   signals        -> `signals(...)`    wrapped: { total: 3, offset: 0, limit, has_older: false,
 *                                         signals: samples.signals, first_at: null, last_at: null }
 *   books          -> `books`           answered as is ({ ok, books, note })
 *   trade          -> `trade(book?)`    wrapped: { ...samples.trade, live: true,
 *                                         realized_pnl_total: samples.trade.realized_pnl_today }
 *   morning        -> `morning`         answered as is
 *   digest         -> `digest`          answered as is
 *   subscriptions  -> `subscriptions`   answered as is (the list of eleven)
 *   termSpreads    -> `termSpreads`     answered as is
 *   paperEmpty     -> `paper(...)`      answered as is (the empty paper report)
 *
 * The samples are shared objects: hand views a copy (structuredClone) so that a view sorting or
 * editing what it got cannot change the demonstration data for the next read.
 */
import type {
  BookList,
  ChainState,
  ChainStep,
  EngineHealth,
  EngineHeartbeat,
  Filter,
  MorningDigest,
  NewsCluster,
  NewsDigest,
  NewsItem,
  PaperReport,
  ScreenRow,
  Signal,
  Subscription,
  TermPoint,
  TermSpreadPair,
  TermSpreadsAnswer,
  TradeSnapshot,
} from './records';

/** When the samples were built, Unix seconds (whole). */
export const SAMPLE_LOAD_TIME: number = Math.floor(Date.now() / 1000);

const T = SAMPLE_LOAD_TIME;
const MIN = 60;
const HOUR = 3600;

/* ------------------------------------------------------------------------ engine health */

const health: EngineHealth = {
  live: true,
  healthy: false,
  note: '',
  now_ts: T,
  started_at: T - (5 * HOUR + 12 * MIN),
  uptime_s: 18720,
  problems: ['CN.SHFE.au2610'],
  signals_fired: 1284,
  bar_errors: 0,
  total_gaps: 2,
  sse_subscribers: 1,
  sse_dropped: 0,
  feeds: [
    { name: 'OKX 合约', connected: true, reconnects: 0, gaps: 0, backfills: 0, last_error: '' },
    { name: '国内期货', connected: true, reconnects: 1, gaps: 2, backfills: 2, last_error: '' },
    { name: '资讯抓取', connected: true, reconnects: 0, gaps: 0, backfills: 0, last_error: '' },
  ],
  symbols: [
    {
      symbol: 'SC 原油主连',
      last_close_ts: T - 32,
      lag_s: 32,
      bars_seen: 18320,
      in_session: true,
      stale: false,
      idle: false,
      recent_volume: 4862,
      gaps: [],
      expired: false,
      dormant: false,
      suspect: false,
      quality_note: '',
      quarantine_cut: 0,
    },
    {
      symbol: 'TA PTA 主连',
      last_close_ts: T - 41,
      lag_s: 41,
      bars_seen: 17960,
      in_session: true,
      stale: false,
      idle: false,
      recent_volume: 12650,
      gaps: [],
      expired: false,
      dormant: false,
      suspect: false,
      quality_note: '',
      quarantine_cut: 0,
    },
    {
      symbol: 'CN.SHFE.au2610',
      last_close_ts: T - 9 * MIN,
      lag_s: 9 * MIN,
      bars_seen: 16408,
      in_session: true,
      stale: true,
      idle: false,
      recent_volume: 0,
      gaps: [],
      expired: false,
      dormant: false,
      suspect: false,
      quality_note: '',
      quarantine_cut: 0,
    },
    {
      symbol: 'MA 甲醇 2601',
      last_close_ts: T - 18 * HOUR,
      lag_s: 18 * HOUR,
      bars_seen: 9214,
      in_session: false,
      stale: false,
      idle: false,
      recent_volume: 0,
      gaps: [{ from: T - 20 * HOUR, to: T - 18 * HOUR }],
      expired: false,
      dormant: false,
      suspect: false,
      quality_note: '',
      quarantine_cut: 0,
    },
  ],
  auth: { password: true, token: true },
};

/* --------------------------------------------------------------------- engine heartbeat */

const engine: EngineHeartbeat = {
  alive: true,
  last_beat: T - 22,
  enabled_rules: 12,
  silent_rules: [
    {
      rule_id: 'ma-breakout',
      symbol: 'MA 甲醇 2601',
      last_fired_at: T - 18 * HOUR,
      quiet_h: 18,
      note: '该品种近 18h 无形态触发',
    },
  ],
};

/* -------------------------------------------------------------------------- chains */

const CHAIN_ROLES = ['trend', 'pullback', 'confirm'] as const;

function chainSteps(stage: number): ChainStep[] {
  return CHAIN_ROLES.map((role, i) => ({
    role,
    timeframe: '15m',
    mode: 'close',
    within: 3,
    when: 'close',
    done: i < stage,
    satisfied: i < stage ? true : i === stage ? null : false,
    last_ts: i < stage ? T - 15 * MIN * (i + 1) : null,
  }));
}

function chain(
  symbol: string,
  rule_id: string,
  phase: string,
  stage: number,
  ttl_left: number,
  times: { armed_at?: number | null; cooldown_until?: number | null; last_fired_ts?: number | null },
): ChainState {
  return {
    symbol,
    rule_id,
    phase,
    stage,
    chain_len: 3,
    ttl_left,
    ttl_bars: 12,
    armed_at: times.armed_at ?? null,
    cooldown_until: times.cooldown_until ?? null,
    last_fired_ts: times.last_fired_ts ?? null,
    cooldown_s: 1800,
    steps: chainSteps(stage),
  };
}

const chains: ChainState[] = [
  chain('SC 原油主连', 'trend-pullback-m15', 'armed', 2, 6, { armed_at: T - 15 * MIN }),
  chain('TA PTA 主连', 'range-break-1m', 'fired', 3, 0, {
    armed_at: T - 1800 - 45 * MIN,
    cooldown_until: T + 240,
    last_fired_ts: T + 240 - 1800,
  }),
  chain('FU 燃料油主连', 'trend-pullback-m15', 'cooldown', 3, 0, {
    armed_at: T - 1800 - 30 * MIN,
    cooldown_until: T + 1180,
    last_fired_ts: T + 1180 - 1800,
  }),
  chain('MA 甲醇 2601', 'ma-breakout', 'idle', 0, 0, { last_fired_ts: T - 18 * HOUR }),
];

/* ------------------------------------------------------------------- filters and screens */

const filters: Filter[] = [
  { id: 'focussed', name: '重点品种', builtin: true, enabled: true, conditions: [], push: ['inapp'] },
  {
    id: 'momentum',
    name: '多空动量',
    builtin: true,
    enabled: true,
    conditions: [
      { indicator: '20bar 动量', op: 'gt', threshold: 2, timeframe: '1h' },
      { indicator: '量比', op: 'gt', threshold: 1.5, timeframe: '1h' },
    ],
    push: ['inapp'],
  },
  {
    id: 'spread',
    name: '产业价差',
    builtin: true,
    enabled: true,
    conditions: [{ indicator: '跨期价差变动', op: 'gt', threshold: 1.5, timeframe: '1d' }],
    push: ['inapp', 'bark'],
  },
  {
    id: 'near-expiry',
    name: '临期期权',
    builtin: true,
    enabled: true,
    conditions: [{ indicator: '剩余自然日', op: 'lt', threshold: 20, timeframe: '1d' }],
    push: ['inapp'],
  },
];

const SCREEN_DAY = '2026-10-16';

function monitored(
  symbol: string,
  name: string,
  direction: string,
  metric_pct: number,
  reason: string,
): ScreenRow {
  const metric = `${metric_pct >= 0 ? '+' : ''}${metric_pct.toFixed(2)}%`;
  return { symbol, name, direction, metric, metric_pct, reason, filter_id: 'focussed', trading_day: SCREEN_DAY, kind: 'monitored' };
}

const screenRows: Record<string, ScreenRow[]> = {
  focussed: [
    monitored('CN.INE.sc2612', '原油 sc2612', 'long', 1.85, '监测中 · 日线 +1.85% · 1 条规则待命，未触发'),
    monitored('CN.CZCE.TA701', 'PTA TA701', 'short', -0.62, '监测中 · 日线 -0.62% · 1 条规则冷却中'),
    monitored('CN.SHFE.fu2701', '燃料油 fu2701', 'long', 0.94, '监测中 · 日线 +0.94% · 1 条规则冷却中'),
    monitored('CN.CZCE.MA601', '甲醇 MA601', 'neutral', -0.18, '监测中 · 日线 -0.18% · 1 条规则待命，未触发'),
    monitored('CN.SHFE.au2612', '黄金 au2612', 'long', 0.71, '监测中 · 日线 +0.71% · 行情滞后，待核实'),
    monitored('CN.DCE.i2701', '铁矿石 i2701', 'short', -1.36, '监测中 · 日线 -1.36% · 1 条规则待命，未触发'),
  ],
  momentum: [
    { rank: 1, name: '沪银', symbol: 'CN.SHFE.ag2612', price: 7845, metric_pct: 9.42, dev20: 4.18, filter_id: 'momentum' },
    { rank: 2, name: '碳酸锂', symbol: 'CN.GFEX.lc2701', price: 78650, metric_pct: 6.27, dev20: 3.05, filter_id: 'momentum' },
    { rank: 1, name: '焦煤', symbol: 'CN.DCE.jm2701', price: 1132.5, metric_pct: -7.81, dev20: -3.52, filter_id: 'momentum' },
  ],
  spread: [
    {
      sector: '能化',
      symbol: 'PTA 加工费',
      formula: 'TA − 0.655 × PX',
      metric: '386 元/吨',
      note: '正常 300–600',
      status: 'normal',
      filter_id: 'spread',
      reason: 'PTA 加工费 386 元/吨，处在常态区间',
    },
    {
      sector: '能化',
      symbol: '燃料油/原油比价',
      formula: 'FU ÷ SC',
      metric: '5.42',
      note: '常态 4.6–5.2',
      status: 'watch',
      filter_id: 'spread',
      reason: '燃料油相对原油偏强，比价高于常态上沿',
    },
    {
      sector: '黑色',
      symbol: '螺纹盘面利润',
      formula: 'RB − 1.6 × I − 0.5 × J',
      metric: '142 元/吨',
      note: '参考 80–260',
      status: 'normal',
      filter_id: 'spread',
      reason: '螺纹盘面利润 142 元/吨，钢厂仍有利润',
    },
  ],
  'near-expiry': [
    {
      name: '沪铜期权',
      symbol: 'CN.SHFE.cu2611',
      sector: '有色',
      days: 10,
      estimated: false,
      expiry: '2026-10-26',
      trading_day: SCREEN_DAY,
      contracts: 42,
    },
    {
      name: 'PTA 期权',
      symbol: 'CN.CZCE.TA611',
      sector: '能化',
      days: 3,
      estimated: true,
      expiry: '2026-10-19',
      trading_day: SCREEN_DAY,
      contracts: 36,
    },
  ],
};

/* ------------------------------------------------------------------------ signals */

const SIGNAL_DAY = '2026-10-15';

const signals: Signal[] = [
  {
    dedup_key: 'SC:trend-pullback:20261015-0730',
    rule_id: 'trend-pullback-m15',
    symbol: 'SC 原油主连',
    direction: 'long',
    timeframe: '15m',
    fired_at: T - 3 * MIN,
    trigger_price: 578.4,
    trading_day: SIGNAL_DAY,
    read: false,
    tentative: false,
    priority: 'high',
    context: { ema20: 574.2, rsi14: 58.3, atr14: 6.4, vol_ratio: 1.9 },
    role_bars: { trend: T - 45 * MIN, pullback: T - 18 * MIN, confirm: T - 3 * MIN },
  },
  {
    dedup_key: 'TA:range-break:20261015-0707',
    rule_id: 'range-break-1m',
    symbol: 'TA PTA 主连',
    direction: 'short',
    timeframe: '1m',
    fired_at: T - 26 * MIN,
    trigger_price: 4896,
    trading_day: SIGNAL_DAY,
    read: false,
    tentative: false,
    priority: 'normal',
    context: { ema20: 4911.6, rsi14: 38.7, atr14: 14.2, vol_ratio: 2.3 },
    role_bars: { trend: T - 41 * MIN, pullback: T - 33 * MIN, confirm: T - 26 * MIN },
  },
  {
    dedup_key: 'FU:volume-spike:20261015-0645',
    rule_id: 'volume-spike',
    symbol: 'FU 燃料油主连',
    direction: 'neutral',
    timeframe: '15m',
    fired_at: T - 48 * MIN,
    trigger_price: 3108,
    trading_day: SIGNAL_DAY,
    read: true,
    tentative: false,
    priority: 'normal',
    context: { ema20: 3096.4, rsi14: 51.2, atr14: 22.8, vol_ratio: 3.4 },
    role_bars: { trend: T - 78 * MIN, pullback: T - 63 * MIN, confirm: T - 48 * MIN },
  },
];

/* -------------------------------------------------------------------------- books */

const books: BookList = {
  ok: true,
  note: '每本账独立本金与权益。',
  books: [
    {
      book: 'option',
      label: '期权',
      live: true,
      instrument: 'option',
      enabled: true,
      initial_cash: 2000000,
      cash: 1436420,
      equity: 1578174,
      return_pct: -0.2109,
      realized: -380000,
      unrealized: -41826,
      fees: 12400,
      funding: 0,
      positions: 52,
      trading_day: '2026-11-27',
    },
    {
      book: 'crypto',
      label: '加密',
      live: true,
      instrument: 'futures',
      enabled: true,
      initial_cash: 100000,
      cash: 100000,
      equity: 100000,
      return_pct: 0,
      realized: 0,
      unrealized: 0,
      fees: 0,
      funding: -12.4,
      positions: 0,
      trading_day: '2026-11-27',
    },
    {
      book: 'us',
      label: '美股',
      live: false,
      instrument: 'futures',
      enabled: false,
      initial_cash: 2000000,
      cash: 2000000,
      equity: 2000000,
      return_pct: 0,
      realized: 0,
      unrealized: 0,
      fees: 0,
      funding: 0,
      positions: 0,
      trading_day: '2026-11-27',
    },
  ],
};

/* ------------------------------------------------------------------- trade snapshot */

/** Without `live` and `realized_pnl_total`: the ApiClient fallback adds both (see the top). */
const trade: TradeSnapshot = {
  instrument: 'futures',
  cash: 78240.5,
  equity: 79612.8,
  available: 71460.5,
  position_value: 1372.3,
  margin_used: 6780,
  risk_degree: 0.0852,
  unrealized_pnl: 1360,
  realized_pnl_today: -188.2,
  today: { basis: 'equity', pnl: 1171.8, realized: -188.2, unrealized: 1360, prev_day: '2026-10-14' },
  open_orders: [],
  missed_orders: [],
  pending: [],
  line_guard: { confirm_bars: 1, buffer_pct: 0.0005 },
  positions: [
    {
      symbol: 'SC 原油主连',
      code: 'sc2612',
      name: '原油 2612',
      instrument: 'futures',
      direction: 'long',
      underlying: 'CN.INE.sc2612',
      qty: 2,
      avg_price: 573,
      last_price: 580,
      mark_stale: false,
      unrealized_pnl: 1400,
      unrealized_pct: 1.22,
      notional: 116000,
      multiplier: 100,
      stop: 566,
      targets: [
        { price: 592, ratio: 0.5, armed: true },
        { price: 605, ratio: 1, armed: true },
      ],
      locked: false,
      pick_note: '15 分钟趋势回调确认，放量 1.9 倍',
      rule_id: 'trend-pullback-m15',
      spikes_blocked: 0,
    },
    {
      symbol: 'TA PTA 主连',
      code: 'TA701',
      name: 'TA 701',
      instrument: 'futures',
      direction: 'short',
      underlying: 'CN.CZCE.TA701',
      qty: 1,
      avg_price: 4912,
      last_price: 4896,
      mark_stale: false,
      unrealized_pnl: 160,
      unrealized_pct: 0.33,
      notional: 48960,
      multiplier: 10,
      stop: 4958,
      targets: [{ price: 4840, ratio: 1, armed: true }],
      locked: false,
      pick_note: '1 分钟区间下破',
      rule_id: 'range-break-1m',
      spikes_blocked: 1,
    },
    {
      symbol: 'FU 燃料油主连',
      code: 'fu2701',
      name: 'FU 2701',
      instrument: 'futures',
      direction: 'long',
      underlying: 'CN.SHFE.fu2701',
      qty: 3,
      avg_price: 2810,
      last_price: null,
      mark_stale: false,
      unrealized_pnl: null,
      unrealized_pct: null,
      notional: null,
      multiplier: 10,
      stop: null,
      targets: [],
      locked: false,
      pick_note: '放量异动后试仓',
      rule_id: 'volume-spike',
      spikes_blocked: 0,
    },
  ],
};

/* ------------------------------------------------------------------- morning digest */

const morning: MorningDigest = {
  greeting: '早上好。今天有 3 件事需要你决策。',
  generated_at: T - 2 * HOUR,
  items: [
    {
      domain: 'trade',
      title: '原油主力夜盘收涨 4.2%，触发「放量突破」告警',
      detail: 'SC 原油主连夜盘放量 1.9 倍突破 20 日区间上沿，纸面账户已按规则开多 2 手，止损 566。要不要保留仓位、是否上调止盈？',
      href: '/trade',
      urgent: true,
      issues: [
        {
          code: 'signal_fired',
          text: 'SC 原油主连 15m 触发 trend-pullback-m15，触发价 578.4',
          symbol: 'SC 原油主连',
          rule_id: 'trend-pullback-m15',
        },
      ],
    },
    {
      domain: 'research',
      title: '沪铅近远月价差到 60 日极值，3 日变化超过 2σ',
      detail: 'pb2701/pb2702 价差 -210，处在近 60 日 0% 分位。建议复核库存与交割数据，再决定是否加入跨期观察。',
      href: '/research',
      urgent: false,
      issues: [],
    },
    {
      domain: 'content',
      title: '昨晚的能源化工资讯摘要待你过目',
      detail: 'AI 已把 3 条原油相关快讯整理成一段摘要，确认无误后可以存入资讯归档。',
      urgent: false,
      issues: [],
    },
  ],
};

/* ---------------------------------------------------------------------- news digest */

function news(
  id: string,
  source: string,
  channel: string,
  category: string,
  agoMin: number,
  title: string,
  body: string,
  symbols: string[],
  importance: number,
  also_on: string[] = [],
): NewsItem {
  return { id, title, source, channel, category, published_at: T - agoMin * MIN, body, symbols, also_on, importance };
}

const n1 = news('n_1', 'watch', '自研信号', 'energy', 3, 'SC 原油主连 15m 趋势回调确认，触发价 578.4',
  'trend-pullback-m15 在 15 分钟线上完成趋势、回调、扳机三段条件，偏多，高优先。', ['sc'], 0.9);
const n2 = news('n_2', 'jin10', '金十数据', 'energy', 12, 'EIA 原油库存降幅超预期，油价夜盘走高',
  '美国上周 EIA 原油库存减少 420 万桶，预期减少 150 万桶；WTI 夜盘涨超 2%。', ['sc', 'fu'], 0.86, ['华尔街见闻']);
const n3 = news('n_3', 'eastmoney', '东方财富', 'energy', 35, 'PTA 装置检修集中，加工费修复至 380 元/吨上方',
  '华东两套 PTA 装置本周进入检修，开工率降至 76%，现货加工费回升。', ['ta'], 0.62);
const n4 = news('n_4', 'kr36', '36氪', 'tech', 48, '国产 AI 算力集群再扩容，液冷服务器订单排至明年',
  '多家服务器厂商披露液冷订单饱满，铜与铝的终端需求预期随之上修。', ['cu', 'al'], 0.48);
const n5 = news('n_5', 'kr36', '36氪', 'tech', 70, '储能电池价格继续下探，碳酸锂期货承压',
  '磷酸铁锂储能电芯报价跌破 0.3 元/Wh，上游碳酸锂库存去化放缓。', ['lc'], 0.44);
const n6 = news('n_6', 'wscn', '华尔街见闻', 'finance', 95, '两市融资余额连续五日回升',
  '融资余额升至 1.92 万亿元，券商板块成交活跃。', [], 0.35);
const n7 = news('n_7', 'wscn', '华尔街见闻', 'macro', 130, '美联储官员：年内再降息一次的门槛不高',
  '美联储理事在讲话中表示通胀回落路径符合预期，市场押注 12 月降息概率升至 68%。', ['au', 'ag'], 0.74, ['金十数据']);
const n8 = news('n_8', 'jin10', '金十数据', 'macro', 160, '10 月官方制造业 PMI 回到荣枯线上方',
  '10 月制造业 PMI 为 50.3，新订单指数回升 0.6 个百分点。', ['rb', 'i'], 0.58);
const n9 = news('n_9', 'eastmoney', '东方财富', 'general', 210, '交易所调整部分品种交易保证金',
  '自下一交易日结算时起，沪银、碳酸锂期货保证金比例上调至 12%。', ['ag', 'lc'], 0.52);

function cluster(category: string, label: string, relevance: string, relevance_kind: string, unread: number, items: NewsItem[], total: number): NewsCluster {
  return { category, label, relevance, relevance_kind, unread, items, total };
}

const digest: NewsDigest = {
  clusters: [
    cluster('energy', '能源化工', '与持仓 SC、TA 和今日原油信号直接相关', 'rule', 3, [n2, n3], 3),
    cluster('tech', '科技', '算力与储能需求牵动铜、铝、碳酸锂', 'llm', 4, [n4, n5], 4),
    cluster('finance', '金融', '市场风险偏好回升', 'llm', 1, [n6], 1),
    cluster('macro', '宏观', '降息预期影响贵金属与黑色需求', 'rule', 2, [n7, n8], 2),
    cluster('general', '综合', '交易所规则变动', 'rule', 1, [n9], 1),
  ],
  hotspots: [
    { title: '原油', heat: 14, source: '金十数据' },
    { title: '美联储降息', heat: 9, source: '华尔街见闻' },
    { title: 'AI 算力', heat: 8, source: '36氪' },
    { title: '黄金', heat: 7, source: '东方财富' },
    { title: 'PTA 检修', heat: 5, source: '金十数据' },
  ],
  keyword_hits: [
    { keyword: '原油', count: 12 },
    { keyword: '降息', count: 6 },
    { keyword: '黄金', count: 5 },
    { keyword: 'PTA', count: 4 },
    { keyword: '铜', count: 3 },
  ],
  read_later: [n1, n7],
  sources: [
    { source: 'jin10', label: '金十数据', ok: true, fetched: 86, fresh: 12, duration_ms: 640, error: null, fail_streak: 0, stale: false },
    { source: 'eastmoney', label: '东方财富', ok: true, fetched: 120, fresh: 18, duration_ms: 910, error: null, fail_streak: 0, stale: false },
    { source: 'kr36', label: '36氪', ok: true, fetched: 40, fresh: 9, duration_ms: 1280, error: null, fail_streak: 0, stale: false },
    { source: 'sina', label: '新浪财经', ok: false, fetched: 0, fresh: 0, duration_ms: 0, error: 'HTTP 502 Bad Gateway', fail_streak: 3, stale: false },
    { source: 'wscn', label: '华尔街见闻', ok: true, fetched: 64, fresh: 11, duration_ms: 760, error: null, fail_streak: 0, stale: false },
  ],
  note: '',
  generated_at: T - 5 * MIN,
};

/* -------------------------------------------------------------------- subscriptions */

const subscriptions: Subscription[] = [
  { id: 'category:energy', label: '能源化工', kind: 'category', enabled: true, unread: 3 },
  { id: 'category:metals', label: '金属', kind: 'category', enabled: true, unread: 0 },
  { id: 'category:macro', label: '宏观', kind: 'category', enabled: true, unread: 2 },
  { id: 'category:tech', label: '科技', kind: 'category', enabled: true, unread: 4 },
  { id: 'category:finance', label: '金融', kind: 'category', enabled: true, unread: 1 },
  { id: 'category:general', label: '综合', kind: 'category', enabled: true, unread: 1 },
  { id: 'channel:jin10', label: '金十数据', kind: 'channel', enabled: true, unread: 6 },
  { id: 'channel:eastmoney', label: '东方财富', kind: 'channel', enabled: true, unread: 14 },
  { id: 'channel:kr36', label: '36氪', kind: 'channel', enabled: true, unread: 9 },
  { id: 'channel:sina', label: '新浪财经', kind: 'channel', enabled: true, unread: 0 },
  { id: 'channel:wscn', label: '华尔街见闻', kind: 'channel', enabled: true, unread: 11 },
];

/* ------------------------------------------------------------------ calendar spreads */

/** 60 daily points: v = base + slope·i + amplitude·sin(i/4), one decimal. */
export function termSeries(base: number, slope: number, amplitude: number): TermPoint[] {
  const out: TermPoint[] = [];
  for (let i = 0; i < 60; i++) {
    out.push({ d: 20000 + i, v: Math.round((base + slope * i + amplitude * Math.sin(i / 4)) * 10) / 10 });
  }
  return out;
}

function spreadWords(spread: number): string {
  if (spread < 0) return `近月比远月贵 ${Math.abs(spread)}`;
  if (spread > 0) return `远月比近月贵 ${spread}`;
  return '近远月持平';
}

interface TermDef {
  product: string;
  name: string;
  near: string;
  far: string;
  near_oi: number;
  far_oi: number;
  price: number;
  shape: [base: number, slope: number, amplitude: number];
  spread?: number;
  chg_1d: number;
  chg_3d: number;
  pct_rank: number | null;
  z_3d: number;
  sigma: number;
  level: string;
  alert: boolean;
  why: string;
}

function termPair(def: TermDef): TermSpreadPair {
  const series = termSeries(...def.shape);
  const spread = def.spread ?? Math.round(series[series.length - 1].v ?? 0);
  return {
    product: def.product,
    name: def.name,
    near: def.near,
    far: def.far,
    near_oi: def.near_oi,
    far_oi: def.far_oi,
    spread,
    spread_pct: Math.round((spread / def.price) * 10000) / 100,
    direction: spreadWords(spread),
    chg_1d: def.chg_1d,
    chg_3d: def.chg_3d,
    pct_rank: def.pct_rank,
    z_3d: def.z_3d,
    sigma: def.sigma,
    bars: series.length,
    level: def.level,
    alert: def.alert,
    why: def.why,
    series,
  };
}

const termSpreads: TermSpreadsAnswer = {
  ok: true,
  alerts: [],
  skipped: [
    { product: 'fu', why: '持仓不足（12,400 < 20,000）' },
    { product: 'T', why: '有数据的月份不足两个' },
  ],
  note: '价差 = 远月 − 近月（负 = 近月贵）。「异常」= 分位极端且 3 日变化 ≥ 2σ；「极端」= 只到极值、还没动。到极值不等于该做。',
  pairs: [
    termPair({
      product: 'pb', name: '沪铅', near: 'pb2701', far: 'pb2702', near_oi: 48210, far_oi: 31560, price: 17150,
      shape: [-180, -0.6, 9], spread: -210, chg_1d: -35, chg_3d: -95, pct_rank: 0, z_3d: -2.28, sigma: 24,
      level: 'both', alert: true, why: '近 60 日 0% 分位（便宜端）；3 日变化 -95（-2.3σ）',
    }),
    termPair({
      product: 'al', name: '沪铝', near: 'al2612', far: 'al2701', near_oi: 215400, far_oi: 168900, price: 20680,
      shape: [40, 0.5, 15], chg_1d: 5, chg_3d: 10, pct_rank: 58.3, z_3d: 0.42, sigma: 14,
      level: 'normal', alert: false, why: '近 60 日 58.3% 分位；3 日变化 +10（+0.4σ）',
    }),
    termPair({
      product: 'cu', name: '沪铜', near: 'cu2612', far: 'cu2701', near_oi: 182300, far_oi: 141700, price: 78950,
      shape: [120, -1.2, 30], chg_1d: -40, chg_3d: -110, pct_rank: 35, z_3d: -2.12, sigma: 30,
      level: 'moving', alert: false, why: '近 60 日 35% 分位；3 日变化 -110（-2.1σ）',
    }),
    termPair({
      product: 'cs', name: '淀粉', near: 'cs2701', far: 'cs2703', near_oi: 96500, far_oi: 58200, price: 2780,
      shape: [-30, 0.4, 6], chg_1d: 2, chg_3d: 4, pct_rank: 96.7, z_3d: 0.61, sigma: 4,
      level: 'extreme', alert: false, why: '近 60 日 96.7% 分位（贵端）；3 日变化 +4（+0.6σ）',
    }),
    termPair({
      product: 'eb', name: '苯乙烯', near: 'eb2612', far: 'eb2701', near_oi: 124800, far_oi: 96100, price: 7420,
      shape: [85, -0.3, 20], chg_1d: 18, chg_3d: 46, pct_rank: 71.7, z_3d: 2.05, sigma: 13,
      level: 'moving', alert: false, why: '近 60 日 71.7% 分位；3 日变化 +46（+2.1σ）',
    }),
    termPair({
      product: 'rb', name: '螺纹', near: 'rb2701', far: 'rb2705', near_oi: 1532000, far_oi: 864000, price: 3185,
      shape: [-60, 0.2, 8], chg_1d: 1, chg_3d: 3, pct_rank: 43.3, z_3d: 0.35, sigma: 5,
      level: 'tiny', alert: false, why: '近 60 日 43.3% 分位；3 日变化 +3（+0.4σ）',
    }),
    termPair({
      product: 'sp', name: '纸浆', near: 'sp2701', far: 'sp2705', near_oi: 188600, far_oi: 102300, price: 5510,
      shape: [20, 0.5, 12], chg_1d: -4, chg_3d: -6, pct_rank: 66.7, z_3d: -0.48, sigma: 8,
      level: 'normal', alert: false, why: '近 60 日 66.7% 分位；3 日变化 -6（-0.5σ）',
    }),
  ],
};

/* ---------------------------------------------------------------- empty paper report */

const paperEmpty: PaperReport = {
  live: true,
  fills: [],
  total_fills: 0,
  trades: [],
  stats: {
    closed_trades: 0,
    incomplete_trades: null,
    incomplete_pnl: null,
    instrument: null,
    win_rate: null,
    profit_factor: null,
    payoff: null,
    expectancy: null,
    net_pnl: 0,
    net_pnl_total: null,
    gross_pnl: 0,
    total_fees: 0,
    fee_share: null,
    avg_r: null,
    r_kind: null,
    avg_return: null,
    avg_premium: null,
    total_premium: null,
    premium_return: null,
    avg_win: null,
    avg_loss: null,
    largest_win: null,
    largest_loss: null,
    std_pnl: null,
    sharpe: null,
    daily_vol: null,
    trading_days: 0,
    sharpe_note: '',
    best_day: null,
    worst_day: null,
    drawdown_basis: 'closed',
    max_drawdown: null,
    exit_mix: {},
    target_rate: null,
    stop_rate: null,
    early_rate: null,
    expiry_rate: null,
  },
  by_instrument: [],
  by_rule: [],
  by_symbol: [],
  equity_curve: [],
  equity_daily: [],
  initial_cash: 0,
};

/* -------------------------------------------------------------------------- export */

export interface Samples {
  health: EngineHealth;
  engine: EngineHeartbeat;
  chains: ChainState[];
  filters: Filter[];
  screenRows: Record<string, ScreenRow[]>;
  signals: Signal[];
  books: BookList;
  trade: TradeSnapshot;
  morning: MorningDigest;
  digest: NewsDigest;
  subscriptions: Subscription[];
  termSpreads: TermSpreadsAnswer;
  paperEmpty: PaperReport;
}

export const samples: Samples = {
  health,
  engine,
  chains,
  filters,
  screenRows,
  signals,
  books,
  trade,
  morning,
  digest,
  subscriptions,
  termSpreads,
  paperEmpty,
};
