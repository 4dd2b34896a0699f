/** The news collector: items, clusters, sources, subscriptions, the calendar and the morning digest. */
import { cnDayIndex, cnTime, dayText, weekday } from '../calendar.ts';
import type * as R from '../../../client/core/records.ts';
import type { Rng } from '../rng.ts';
import { ALL_FAILED_NOTE, CALENDAR_NOTE, hostileText, mixedCalendar, sceneSources, type NewsScene, type SceneEvent } from './newsScene.ts';

export type NewsItem = {
  id: string; title: string; source: string; channel: string; category: string; published_at: number; body: string;
  symbols: string[]; also_on: string[]; importance: number; read: boolean;
};

const SOURCES = [
  { source: 'jin10', label: '金十数据' },
  { source: 'eastmoney', label: '东方财富' },
  { source: 'kr36', label: '36氪' },
  { source: 'sina', label: '新浪财经' },
  { source: 'wscn', label: '华尔街见闻' },
];

const CATEGORIES: Record<string, string> = { energy: '能源化工', metals: '金属', macro: '宏观', tech: '科技', finance: '金融', general: '综合' };

const TEMPLATES: Record<string, { t: string; s: string[] }[]> = {
  energy: [
    { t: 'OPEC+ 会议前夕，原油夜盘{dir} {pct}%', s: ['sc'] },
    { t: '上海原油期货库存{dir2} {n} 万桶', s: ['sc'] },
    { t: '新加坡燃料油库存降至 {n} 周低位', s: ['fu'] },
    { t: 'PTA 装置检修增多，现货基差走强', s: ['TA'] },
    { t: '甲醇港口库存连续 {n} 周去化', s: ['MA'] },
  ],
  metals: [
    { t: '伦铜{dir} {pct}%，精炼铜进口窗口{open}', s: ['cu'] },
    { t: '黄金 ETF 持仓{dir2} {n} 吨', s: ['au'] },
    { t: '铁矿石港口库存回升至 {n} 万吨', s: ['i'] },
    { t: '螺纹钢表观需求环比{dir2}，钢厂利润收窄', s: ['rb'] },
    { t: '碳酸锂现货报价{dir2}，盐湖提锂扩产落地', s: ['lc'] },
  ],
  macro: [
    { t: '统计局：11 月 CPI 同比{dir2} {pct}%', s: [] },
    { t: '央行开展 {n} 亿元逆回购操作', s: ['T'] },
    { t: '美联储官员讲话：通胀回落路径仍有不确定性', s: ['au'] },
    { t: '美元指数{dir} {pct}%，人民币中间价调{dir3}', s: [] },
  ],
  tech: [
    { t: '算力需求持续高增，英伟达新品出货节奏加快', s: ['NVDA'] },
    { t: '苹果供应链：新机备货量{dir2}', s: ['AAPL'] },
    { t: '国产大模型发布新版本，推理成本下降 {pct}%', s: [] },
  ],
  finance: [
    { t: '沪深 300 股指期货贴水{dir2}，量化对冲需求回升', s: ['IF'] },
    { t: '国债期货{dir}，十年期收益率下行 {n} bp', s: ['T'] },
    { t: '两市成交额 {n} 亿元，北向资金净买入', s: ['IF'] },
  ],
  general: [
    { t: '交易所调整部分品种交易手续费', s: [] },
    { t: '气象台：主产区未来一周降雨偏多', s: ['m', 'SR'] },
    { t: '港口通关效率回升，集装箱运价{dir2}', s: [] },
  ],
};

function fill(r: Rng, t: string): string {
  return t
    .replace('{dir}', r.pick(['上涨', '下跌', '收涨', '收跌']))
    .replace('{dir2}', r.pick(['增加', '减少', '回升', '回落']))
    .replace('{dir3}', r.pick(['升', '贬']))
    .replace('{open}', r.pick(['打开', '关闭']))
    .replace('{pct}', r.range(0.2, 4.5).toFixed(1))
    .replace('{n}', String(r.int(2, 320)));
}

type WorldDigest = ReturnType<News['worldDigest']>;
/** The digest as the engine sends it: a scene may leave out `sources`, `note` and `generated_at`. */
export type DigestAnswer = Omit<WorldDigest, 'sources' | 'note' | 'generated_at'> & {
  sources?: WorldDigest['sources']; note?: string; generated_at?: number;
};

export class News {
  items: NewsItem[] = [];
  readLater = new Set<string>();
  subscriptions = new Map<string, boolean>();
  /** the scene laid over the answers (control API); null: the world's own answers */
  scene: NewsScene | null = null;
  /** the scene's synthetic items that replace the world's in the clusters (itemsPerCategory) */
  private synthetic: NewsItem[] | null = null;
  private counter = 0;

  constructor(
    private readonly rng: Rng,
    private readonly now: () => number,
  ) {
    const r = rng.fork('news');
    const t0 = now();
    for (let i = 0; i < 48; i++) this.add(r, t0 - Math.floor(r.range(60, 30 * 3600)), r.chance(0.5));
    this.items.sort((a, b) => a.published_at - b.published_at);
    // the engine's own item, in no cluster
    this.items.push({ id: `n_${++this.counter}`, title: '自研信号：原油主连放量突破，规则「趋势回踩」已就绪', source: 'watch', channel: '自研信号', category: 'energy', published_at: t0 - 300, body: '规则引擎检测到原油主连 15 分钟级别放量突破前高。', symbols: ['sc'], also_on: [], importance: 0.8, read: false });
    for (const it of this.items.slice(-6, -3)) this.readLater.add(it.id);
    for (const c of Object.keys(CATEGORIES)) this.subscriptions.set(`category:${c}`, true);
    for (const s of SOURCES) this.subscriptions.set(`channel:${s.source}`, true);
  }

  add(r: Rng, at: number, read = false): NewsItem {
    const category = r.pick(Object.keys(TEMPLATES));
    const tpl = r.pick(TEMPLATES[category]);
    const src = r.pick(SOURCES);
    const title = fill(r, tpl.t);
    const item: NewsItem = {
      id: `n_${++this.counter}`, title, source: src.source, channel: src.label, category, published_at: at,
      body: `${title}。${r.pick(['市场人士认为短期仍以震荡为主。', '分析师提示关注后续库存数据。', '盘面资金分歧加大，注意节奏。', '多家机构上调了季度预期。'])}`,
      symbols: tpl.s, also_on: r.chance(0.3) ? [r.pick(SOURCES).label] : [], importance: Number(r.range(0.1, 0.95).toFixed(2)), read,
    };
    this.items.push(item);
    if (this.items.length > 600) this.items.splice(0, this.items.length - 600);
    return item;
  }

  setScene(scene: NewsScene): void {
    this.scene = scene;
    this.synthetic = scene.itemsPerCategory === undefined ? null : this.syntheticItems(scene.itemsPerCategory);
  }

  clearScene(): void {
    this.scene = null;
    this.synthetic = null;
  }

  /** `perCategory` items in every category, newest first at one minute apart; every third one already read. */
  private syntheticItems(perCategory: number): NewsItem[] {
    const now = this.now();
    const out: NewsItem[] = [];
    Object.keys(CATEGORIES).forEach((category, ci) => {
      const templates = TEMPLATES[category];
      for (let i = 0; i < perCategory; i++) {
        const tpl = templates[i % templates.length];
        const src = SOURCES[(i + ci) % SOURCES.length];
        const title = `${tpl.t}`
          .replace('{dir}', i % 2 ? '下跌' : '上涨')
          .replace('{dir2}', i % 2 ? '减少' : '增加')
          .replace('{dir3}', i % 2 ? '贬' : '升')
          .replace('{open}', i % 2 ? '关闭' : '打开')
          .replace('{pct}', (0.2 + (i % 40) / 10).toFixed(1))
          .replace('{n}', String(10 + i));
        out.push({
          id: `s_${category}_${i + 1}`, title: `${title}（${i + 1}）`, source: src.source, channel: src.label, category,
          published_at: now - 60 * (i + 1) - 7 * ci, body: `${title}。第 ${i + 1} 条。`, symbols: tpl.s,
          also_on: i % 4 === 1 ? [SOURCES[(i + ci + 1) % SOURCES.length].label] : [], importance: 0.5, read: i % 3 === 2,
        });
      }
    });
    return out;
  }

  /** The items the clusters are built from: the scene's synthetic ones, else the world's. */
  private pool(): NewsItem[] {
    return this.synthetic ?? this.items;
  }

  private get hostile(): boolean {
    return !!this.scene?.hostile;
  }

  private view(it: NewsItem) {
    const { read: _r, ...rest } = it;
    if (this.hostile) return { ...rest, title: hostileText(`title:${it.id}`), channel: hostileText(`channel:${it.id}`) };
    return rest;
  }

  private visible(): NewsItem[] {
    return this.pool().filter((it) => it.source === 'watch' || (this.subscriptions.get(`category:${it.category}`) !== false && this.subscriptions.get(`channel:${it.source}`) !== false));
  }

  digest(): DigestAnswer {
    const base = this.worldDigest();
    const scene = this.scene;
    if (!scene) return base;
    const out: DigestAnswer = { ...base };
    if (scene.noClusters) out.clusters = [];
    else if (this.hostile) out.clusters = base.clusters.map((c) => ({ ...c, label: hostileText(`label:${c.category}`), relevance: hostileText(`relevance:${c.category}`) }));
    out.hotspots = base.hotspots.map((h, i) => ({
      ...h, heat: scene.heatZero ? 0 : h.heat,
      ...(this.hostile ? { title: hostileText(`hot:${i}`), source: hostileText(`hotsrc:${i}`) } : {}),
    }));
    if (this.hostile) out.keyword_hits = base.keyword_hits.map((k, i) => ({ ...k, keyword: hostileText(`kw:${i}`) }));
    const mode = scene.sources ?? 'default';
    let sources: DigestAnswer['sources'] = mode === 'default' ? base.sources : mode === 'absent' ? undefined : sceneSources(mode);
    if (sources && this.hostile) sources = sources.map((s) => ({ ...s, label: hostileText(`src:${s.source}`), error: s.error === null ? null : hostileText(`err:${s.source}`) }));
    delete out.sources;
    if (sources) out.sources = sources;
    delete out.note;
    if (scene.note) out.note = scene.note;
    else if (mode === 'allFailed') out.note = ALL_FAILED_NOTE;
    if (scene.noGeneratedAt) delete out.generated_at;
    return out;
  }

  worldDigest() {
    const now = this.now();
    const items = this.visible().filter((it) => it.source !== 'watch');
    const byCat = new Map<string, NewsItem[]>();
    for (const it of items) byCat.set(it.category, [...(byCat.get(it.category) ?? []), it]);
    const clusters = [...byCat.entries()]
      .map(([category, list]) => {
        const sorted = list.slice().sort((a, b) => b.published_at - a.published_at);
        const unread = list.filter((x) => !x.read).length;
        return {
          category, label: CATEGORIES[category], relevance: category === 'energy' ? '你持有原油、PTA 相关头寸' : category === 'metals' ? '规则盯着沪金、沪铜' : `${CATEGORIES[category]}相关 ${list.length} 条`,
          relevance_kind: category === 'energy' || category === 'metals' ? 'rule' : 'llm', unread, items: sorted.slice(0, 3).map((x) => this.view(x)), total: list.length, _score: unread * 2 + (category === 'energy' ? 10 : 0),
        };
      })
      .sort((a, b) => b._score - a._score)
      .map(({ _score, ...c }) => c);
    const words = ['原油', '黄金', '铜', '降息', '库存', '碳酸锂', '算力'];
    const keyword_hits = words.map((w) => ({ keyword: w, count: items.filter((x) => x.title.includes(w) || x.body.includes(w)).length })).filter((k) => k.count > 0).sort((a, b) => b.count - a.count);
    const hotspots = keyword_hits.slice(0, 5).map((k, i) => ({ title: k.keyword, heat: k.count * 2 + 3 - i, source: SOURCES[i % SOURCES.length].label }));
    const sources = SOURCES.map((s, i) => {
      const failing = s.source === 'sina';
      return {
        source: s.source, label: s.label, ok: !failing, fetched: failing ? 0 : 20 + i * 7, fresh: failing ? 0 : items.filter((x) => x.source === s.source && x.published_at > now - 3600).length,
        duration_ms: failing ? 0 : 300 + i * 170, error: failing ? 'HTTP 502 Bad Gateway' : null, fail_streak: failing ? 3 : 0, stale: false,
      };
    });
    return {
      clusters, hotspots, keyword_hits,
      read_later: this.items.filter((x) => this.readLater.has(x.id)).map((x) => this.view(x)),
      sources, note: '', generated_at: now - (now % 300),
    };
  }

  /** One page of a category, newest first; with the scene's clusterDuplicates a page after the first repeats the previous page's last item. */
  cluster(category: string, offset: number, limit: number) {
    const list = this.visible().filter((x) => x.category === category && x.source !== 'watch').sort((a, b) => b.published_at - a.published_at);
    const start = this.scene?.clusterDuplicates && offset > 0 ? offset - 1 : offset;
    return { category, total: list.length, offset, limit, items: list.slice(start, start + limit).map((x) => this.view(x)) };
  }

  subscriptionList(): R.Subscription[] {
    return [...this.subscriptions.entries()].map(([id, enabled]) => {
      const [kind, key] = id.split(':');
      const label = kind === 'category' ? CATEGORIES[key] : SOURCES.find((s) => s.source === key)?.label ?? key;
      const unread = this.pool().filter((x) => !x.read && (kind === 'category' ? x.category === key : x.source === key)).length;
      return { id, label: this.hostile ? hostileText(`sub:${id}`) : label, kind: kind === 'channel' ? 'channel' : 'category', enabled, unread };
    });
  }

  toggle(id: unknown, enabled: unknown): { ok: boolean; error?: string; list?: unknown } {
    // a scene may have the engine answer null or an empty list and change nothing
    if (this.scene?.toggleAnswer === 'null') return { ok: true, list: null };
    if (this.scene?.toggleAnswer === 'empty') return { ok: true, list: [] };
    if (typeof id !== 'string' || !this.subscriptions.has(id)) return { ok: false, error: '没有这个订阅' };
    if (typeof enabled !== 'boolean') return { ok: false, error: 'enabled 必须是 true 或 false' };
    this.subscriptions.set(id, enabled);
    return { ok: true, list: this.subscriptionList() };
  }

  markAllRead() {
    let n = 0;
    for (const it of this.items) if (!it.read) { it.read = true; n++; }
    for (const it of this.synthetic ?? []) if (!it.read) { it.read = true; n++; }
    return { ok: true, marked: n };
  }

  /** Financial calendar: the world's, or the scene's. */
  calendar(): { events: SceneEvent[]; note?: string } {
    const mode = this.scene?.calendar ?? 'default';
    let answer: { events: SceneEvent[]; note?: string };
    if (mode === 'default') answer = this.worldCalendar();
    else if (mode === 'empty') answer = { events: [] };
    else {
      const all = mixedCalendar(this.now());
      const events = mode === 'passedOnly' ? all.filter((e) => e.passed) : mode === 'upcomingOnly' ? all.filter((e) => !e.passed) : all;
      answer = mode === 'note' ? { events, note: CALENDAR_NOTE } : { events };
    }
    if (!this.hostile) return answer;
    return {
      ...answer,
      events: answer.events.map((e, i) => ({
        ...e, title: hostileText(`cal:${i}`), ...(e.note ? { note: hostileText(`calnote:${i}`) } : {}),
        products: e.products.map((_, j) => hostileText(`calprod:${i}:${j}`)),
      })),
    };
  }

  /** Financial calendar of this week and next. */
  private worldCalendar() {
    const now = this.now();
    const today = cnDayIndex(now);
    const monday = today - ((weekday(today) + 6) % 7);
    const plan = [
      { d: 0, h: 9, m: 30, title: '中国 11 月 CPI、PPI', kind: 'monthly', importance: 'high', products: ['IF', 'T'] },
      { d: 1, h: 16, m: 30, title: 'API 原油库存', kind: 'weekly', importance: 'normal', products: ['sc'] },
      { d: 2, h: 23, m: 30, title: 'EIA 原油库存', kind: 'weekly', importance: 'high', products: ['sc', 'fu'] },
      { d: 3, h: 3, m: 0, title: '美联储利率决议', kind: 'once', importance: 'high', products: ['au', 'ag', 'cu'] },
      { d: 3, h: 21, m: 30, title: '美国初请失业金人数', kind: 'weekly', importance: 'normal', products: ['au'] },
      { d: 4, h: 10, m: 0, title: '中国 11 月社会消费品零售总额', kind: 'monthly', importance: 'normal', products: [] },
      { d: 7, h: 9, m: 15, title: 'LPR 报价', kind: 'monthly_nth', importance: 'high', products: ['T', 'IF'] },
      { d: 9, h: 17, m: 0, title: '欧元区 12 月 PMI 初值', kind: 'monthly', importance: 'normal', products: [] },
    ];
    const events = plan.map((e) => {
      const at = cnTime(monday + e.d, e.h, e.m);
      const passed = at < now;
      return {
        at, at_cn: `${dayText(monday + e.d).slice(5)} ${String(e.h).padStart(2, '0')}:${String(e.m).padStart(2, '0')}`, title: e.title, kind: e.kind, importance: e.importance, passed,
        actual: passed ? { status: 'ok', text: e.importance === 'high' ? '公布值好于预期' : '与预期一致', source: '金十数据' } : { status: 'pending', text: '', source: '—' },
        products: e.products, note: e.kind === 'weekly' ? '每周固定' : '',
      };
    });
    return { events };
  }
}

export function morningDigest(now: number, facts: { unread: number; positions: number; topSymbol: string; topPct: number }): R.MorningDigest {
  const day = cnDayIndex(now);
  return {
    greeting: '早上好。今天有 2 件事需要你决策。',
    generated_at: cnTime(day, 7, 30) <= now ? cnTime(day, 7, 30) : cnTime(day - 1, 7, 30),
    items: [
      { domain: 'trade', title: `${facts.topSymbol}夜盘${facts.topPct >= 0 ? '收涨' : '收跌'} ${Math.abs(facts.topPct).toFixed(1)}%，触发「放量突破」告警`, detail: `持仓 ${facts.positions} 笔，未读信号 ${facts.unread} 条。`, href: '/trade', urgent: true, issues: [] },
      { domain: 'trade', title: '资讯源「新浪财经」连续 3 轮抓取失败', detail: '其余来源正常，能源类资讯可能漏掉一部分。', href: '/news', urgent: true, issues: [{ code: 'feed_failing', text: 'HTTP 502 Bad Gateway', feed: 'sina', age_s: 1800, last_error: 'HTTP 502 Bad Gateway' }, { code: 'symbol_lag', text: '甲醇夜盘无成交', symbol: 'MA 甲醇主连', rule_id: 'ma-breakout', lag_s: 64800 }, { code: 'feed_reconnect', text: '夜里重连 2 次后恢复', feed: '', lag_s: 0, age_s: 0, last_error: 'read timeout' }, { code: 'manual_check', text: '昨夜已人工核对过一次' }] },
      { domain: 'research', title: '铜金比与螺矿比同时走到 60 日分位极值', detail: '跨品种价差异常，可以看看是不是换仓窗口。', href: '/research', urgent: false, issues: [] },
      { domain: 'structure', title: '沪铅近月比远月贵 210，3 日变化 −2.3σ', detail: '期限结构到极值且在动。', href: '/research', urgent: false, issues: [] },
      { domain: 'content', title: '本周三晚 EIA 库存与美联储决议相隔不到 4 小时', detail: '留意隔夜持仓的风险敞口。', urgent: false, issues: [] },
    ],
  };
}
