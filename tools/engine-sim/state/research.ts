/** Research data: macro assets, commodity sectors, spreads, calendar spreads, A-share sectors, financials. */
import { dayText, cnDayIndex } from '../calendar.ts';
import type * as R from '../../../client/core/records.ts';
import type { Rng } from '../rng.ts';
import { hash01, hashString } from '../rng.ts';
import type { Instrument, Product } from './instruments.ts';
import { sma, type Bar, type Market } from './market.ts';

type Asset = { key: string; name: string; group: string; base: number; vol: number; src: string; tick: number };

const ASSETS: Asset[] = [
  { key: 'SPX', name: '标普500', group: '权益', base: 6480, vol: 0.011, src: '美股指数', tick: 0.01 },
  { key: 'NDX', name: '纳斯达克100', group: '权益', base: 23100, vol: 0.014, src: '美股指数', tick: 0.01 },
  { key: 'CSI300', name: '沪深300', group: '权益', base: 3920, vol: 0.012, src: '中证指数', tick: 0.01 },
  { key: 'HSI', name: '恒生指数', group: '权益', base: 25400, vol: 0.015, src: '港交所', tick: 0.01 },
  { key: 'US10Y', name: '美债10年收益率', group: '固收', base: 4.18, vol: 0.02, src: '美国财政部', tick: 0.001 },
  { key: 'CN10Y', name: '中债10年收益率', group: '固收', base: 1.82, vol: 0.012, src: '中债登', tick: 0.001 },
  { key: 'DXY', name: '美元指数', group: '汇率', base: 99.2, vol: 0.004, src: 'ICE', tick: 0.001 },
  { key: 'USDCNH', name: '美元兑离岸人民币', group: '汇率', base: 7.12, vol: 0.003, src: '外汇', tick: 0.0001 },
  { key: 'XAU', name: '伦敦金', group: '贵金属', base: 4020, vol: 0.01, src: 'LBMA', tick: 0.01 },
  { key: 'XAG', name: '伦敦银', group: '贵金属', base: 49.6, vol: 0.018, src: 'LBMA', tick: 0.001 },
  { key: 'WTI', name: 'WTI 原油', group: '能源', base: 62.4, vol: 0.019, src: 'NYMEX', tick: 0.01 },
  { key: 'BRENT', name: '布伦特原油', group: '能源', base: 66.1, vol: 0.018, src: 'ICE', tick: 0.01 },
  { key: 'NG', name: '天然气', group: '能源', base: 3.4, vol: 0.03, src: 'NYMEX', tick: 0.001 },
  { key: 'COPPER', name: 'LME 铜', group: '工业金属', base: 10850, vol: 0.012, src: 'LME', tick: 0.5 },
  { key: 'ALU', name: 'LME 铝', group: '工业金属', base: 2690, vol: 0.011, src: 'LME', tick: 0.5 },
  { key: 'SOY', name: 'CBOT 大豆', group: '农产品', base: 1062, vol: 0.011, src: 'CBOT', tick: 0.25 },
  { key: 'CORN', name: 'CBOT 玉米', group: '农产品', base: 428, vol: 0.012, src: 'CBOT', tick: 0.25 },
  { key: 'BTC', name: '比特币', group: '加密', base: 96800, vol: 0.03, src: 'OKX', tick: 0.1 },
  { key: 'ETH', name: '以太坊', group: '加密', base: 3420, vol: 0.038, src: 'OKX', tick: 0.01 },
  { key: 'N225', name: '日经225', group: '日欧', base: 44800, vol: 0.013, src: '日本交易所', tick: 0.01 },
  { key: 'DAX', name: '德国 DAX', group: '日欧', base: 23900, vol: 0.011, src: '德交所', tick: 0.01 },
  { key: 'PX', name: '对二甲苯', group: '化工', base: 6850, vol: 0.014, src: '亚洲现货', tick: 1 },
  { key: 'MEG', name: '乙二醇', group: '化工', base: 4420, vol: 0.012, src: '华东现货', tick: 1 },
];

const MISSING = [
  { key: 'SOX', name: '费城半导体', group: '权益', error: '行情源没有配置凭证（SOX_API_KEY）' },
  { key: 'JGB10Y', name: '日债10年收益率', group: '日欧', error: 'HTTP 403 Forbidden：数据源拒绝访问' },
];

export type SpreadDef = { id: string; name: string; a: string; b: string; kind: 'ratio' | 'spread'; scale_a: number; note: string };

const BUILTIN_DEFS: SpreadDef[] = [
  { id: 'gold_silver', name: '金银比', a: 'XAU', b: 'XAG', kind: 'ratio', scale_a: 1, note: '避险与工业属性的强弱' },
  { id: 'copper_gold', name: '铜金比', a: 'COPPER', b: 'XAU', kind: 'ratio', scale_a: 1, note: '经济预期温度计' },
  { id: 'brent_wti', name: '布油-美油', a: 'BRENT', b: 'WTI', kind: 'spread', scale_a: 1, note: '跨区原油价差' },
  { id: 'oil_gold', name: '油金比', a: 'WTI', b: 'XAU', kind: 'ratio', scale_a: 1, note: '' },
  { id: 'spx_csi300', name: '标普/沪深300', a: 'SPX', b: 'CSI300', kind: 'ratio', scale_a: 1, note: '' },
  { id: 'hsi_csi300', name: '恒指/沪深300', a: 'HSI', b: 'CSI300', kind: 'ratio', scale_a: 1, note: '' },
  { id: 'us_cn_10y', name: '中美利差', a: 'US10Y', b: 'CN10Y', kind: 'spread', scale_a: 1, note: '10 年期收益率之差' },
  { id: 'btc_eth', name: '比特币/以太坊', a: 'BTC', b: 'ETH', kind: 'ratio', scale_a: 1, note: '' },
  { id: 'px_meg', name: '对二甲苯-乙二醇', a: 'PX', b: 'MEG', kind: 'spread', scale_a: 1, note: '聚酯原料强弱' },
];

const ASHARE_INDUSTRY = ['半导体', '消费电子', '光伏设备', '电池', '白酒', '银行', '证券', '保险', '煤炭开采', '有色金属', '钢铁', '化学制品', '医疗器械', '中药', '汽车整车', '汽车零部件', '电力', '房地产开发', '通信设备', '软件开发', '家电', '养殖业', '航运港口', '工程机械'];
const ASHARE_CONCEPT = ['人工智能', '算力租赁', '机器人', '低空经济', '固态电池', '数据要素', '国产芯片', 'CPO', '新能源车', '储能', '创新药', '高股息', '跨境支付', '量子科技', '智能驾驶', '军工'];
const STOCK_NAMES = ['华夏科技', '东方精工', '中天股份', '远大控股', '长江电子', '金山材料', '恒信达', '海联讯', '瑞丰新材', '天和防务', '宏达股份', '明阳智能', '光明乳业', '南都电源', '北方华创', '中信重工', '新华制药', '振江股份', '鼎龙股份', '三花智控', '拓普集团', '汇川技术'];

const COMPANIES = [
  { name: '贵州茅台', code: '600519', market: 'SH', currency: 'CNY', rev: 430, margin: 0.52, price: 1480, pe: 21.6, pb: 7.8, cap: 18590 },
  { name: '五粮液', code: '000858', market: 'SZ', currency: 'CNY', rev: 260, margin: 0.37, price: 118, pe: 14.9, pb: 3.4, cap: 4580 },
  { name: '宁德时代', code: '300750', market: 'SZ', currency: 'CNY', rev: 1080, margin: 0.15, price: 386, pe: 25.2, pb: 5.6, cap: 17600 },
  { name: '比亚迪', code: '002594', market: 'SZ', currency: 'CNY', rev: 2010, margin: 0.05, price: 98, pe: 22.1, pb: 4.1, cap: 8930 },
  { name: '中国海油', code: '600938', market: 'SH', currency: 'CNY', rev: 1050, margin: 0.3, price: 25.6, pe: 8.1, pb: 1.5, cap: 12160 },
  { name: '紫金矿业', code: '601899', market: 'SH', currency: 'CNY', rev: 790, margin: 0.11, price: 29.4, pe: 16.5, pb: 4.2, cap: 7810 },
  { name: '招商银行', code: '600036', market: 'SH', currency: 'CNY', rev: 850, margin: 0.43, price: 42.3, pe: 6.9, pb: 0.95, cap: 10660 },
  { name: '腾讯控股', code: '00700', market: 'HK', currency: 'HKD', rev: 1900, margin: 0.3, price: 612, pe: 23.4, pb: 4.8, cap: 56000 },
  { name: '英伟达', code: 'NVDA', market: 'US', currency: 'USD', rev: 570, margin: 0.55, price: 182, pe: 48.2, pb: 41, cap: 316000 },
  { name: '苹果', code: 'AAPL', market: 'US', currency: 'USD', rev: 1020, margin: 0.25, price: 231, pe: 35.1, pb: 52, cap: 243000 },
];

const TERM_PRODUCTS = ['pb', 'cu', 'au', 'ag', 'sc', 'rb', 'i', 'm', 'TA', 'MA', 'SR', 'lc'];

function asProduct(a: { key: string; name: string; base: number; vol: number; tick: number }, kind: 'weekday' | 'always'): Product {
  return {
    product: `macro:${a.key}`, name: a.name, py: '', exchange: 'MACRO', market: 'US',
    sessions: kind === 'always' ? { kind: 'crypto' } : { kind: 'cn', night: null, financial: true },
    base: a.base, tick: a.tick, multiplier: 1, vol: a.vol, volume: 1000, sector: '', options: false,
  };
}

function asInstrument(p: Product, key: string): Instrument {
  return { uid: `MACRO.${key}`, code: key, symbol: key, name: p.name, py: '', exchange: p.exchange, is_continuous: false, product: p };
}

const round = (v: number, d = 4) => Number(v.toFixed(d));

function dbar(b: Bar, d = b.trading_day) {
  return { d, o: b.open, h: b.high, l: b.low, c: b.close };
}

function chg(cs: number[], n: number): number | null {
  if (cs.length <= n) return null;
  const a = cs[cs.length - 1 - n];
  return round(((cs[cs.length - 1] - a) / a) * 100, 2);
}

export class Research {
  private assetIns = new Map<string, Instrument>();
  defs: SpreadDef[] | null = null; // null: the built-in list

  constructor(
    private readonly market: Market,
    private readonly rng: Rng,
    private readonly now: () => number,
  ) {
    for (const a of ASSETS) this.assetIns.set(a.key, asInstrument(asProduct(a, a.group === '加密' ? 'always' : 'weekday'), a.key));
  }

  private daily(key: string, n: number): Bar[] {
    const ins = this.assetIns.get(key);
    return ins ? this.market.bars(ins, '1d', n) : [];
  }

  macro(_force: boolean) {
    const assets = ASSETS.map((a) => {
      const bars = this.daily(a.key, 260);
      const cs = bars.map((b) => b.close);
      const year = dayText(cnDayIndex(this.now())).slice(0, 4);
      const firstOfYear = bars.findIndex((b) => b.trading_day.startsWith(year));
      const base = firstOfYear > 0 ? bars[firstOfYear - 1] : bars[0];
      const recent = bars.slice(-120);
      const rc = recent.map((b) => b.close);
      return {
        key: a.key, name: a.name, group: a.group, src: a.src, note: a.key === 'NG' ? '近月换月，价格有跳空' : undefined,
        last: cs[cs.length - 1], chg1: chg(cs, 1), chg5: chg(cs, 5), chg20: chg(cs, 20), chg60: chg(cs, 60), chg120: chg(cs, 120),
        ytd: base ? round(((cs[cs.length - 1] - base.close) / base.close) * 100, 2) : null, ytd_from: base?.trading_day ?? null, ytd_partial: firstOfYear <= 0,
        asof: bars[bars.length - 1]?.trading_day ?? null, spark: cs.slice(-30),
        bars: recent.map((b) => dbar(b)), ma5: sma(rc, 5), ma10: sma(rc, 10), ma20: sma(rc, 20),
      };
    });
    return { assets, missing: MISSING, asof: assets[0]?.asof ?? null, counts: { total: ASSETS.length + MISSING.length, ok: ASSETS.length, missing: MISSING.length } };
  }

  macroBars(key: string | null) {
    if (!key || !this.assetIns.has(key)) return { ok: false, error: '没有这个资产', bars: [], ma5: [], ma10: [], ma20: [] };
    const bars = this.daily(key, 1200);
    const cs = bars.map((b) => b.close);
    return { ok: true, key, bars: bars.map((b) => dbar(b)), ma5: sma(cs, 5), ma10: sma(cs, 10), ma20: sma(cs, 20) };
  }

  sectors() {
    const groups = new Map<string, Product[]>();
    for (const p of this.market.products()) {
      if (p.market !== 'CN' || p.sector === '金融') continue;
      groups.set(p.sector, [...(groups.get(p.sector) ?? []), p]);
    }
    const sectors = [...groups.entries()].map(([name, ps], i) => {
      let dates: string[] = [];
      const members = ps.map((p) => {
        const bars = this.market.bars(this.market.continuousOf(p), '1d', 60);
        dates = bars.map((b) => b.trading_day);
        const cs = bars.map((b) => b.close);
        return { key: p.product, name: p.name, chg20: chg(cs, 20) ?? 0, curve: cs.map((c) => round((c / cs[0]) * 100, 2)) };
      }).sort((a, b) => b.chg20 - a.chg20);
      const sorted = members.map((m) => m.chg20).sort((a, b) => a - b);
      const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
      const agg = dates.map((_, k) => round(members.reduce((s, m) => s + (m.curve[k] ?? 100), 0) / members.length, 2));
      const h = hashString(name, this.rng.seed);
      return {
        id: `sector-${i + 1}`, name, members, winners: members.filter((m) => m.chg20 > 0).length, chg20: round(median, 2),
        chg20_avg: round(members.reduce((s, m) => s + m.chg20, 0) / members.length, 2),
        oi_chg5: round((hash01(h, 1, 0) - 0.5) * 12, 2), oi_chg20: round((hash01(h, 2, 0) - 0.5) * 30, 2), turnover20: round(80 + hash01(h, 3, 0) * 900, 1), agg, dates,
      };
    });
    return { sectors };
  }

  catalog(): Set<string> {
    return new Set([...ASSETS.map((a) => a.key), ...MISSING.map((m) => m.key)]);
  }

  private pair(def: SpreadDef) {
    const A = this.daily(def.a, 250);
    const B = this.daily(def.b, 250);
    if (!A.length || !B.length) return { skipped: { id: def.id, name: def.name, why: `${!A.length ? def.a : def.b} 没有数据` } };
    const bByDay = new Map(B.map((b) => [b.trading_day, b]));
    const f = (x: number, y: number) => (def.kind === 'ratio' ? (x * def.scale_a) / y : x * def.scale_a - y);
    const bars = A.filter((a) => bByDay.has(a.trading_day)).map((a) => {
      const b = bByDay.get(a.trading_day)!;
      const o = f(a.open, b.open);
      const c = f(a.close, b.close);
      const hi = Math.max(o, c, f(a.high, b.low) * 0 + Math.max(o, c) * 1.002);
      const lo = Math.min(o, c, Math.min(o, c) * 0.998);
      return { d: a.trading_day, o: round(o), h: round(hi), l: round(lo), c: round(c) };
    });
    if (bars.length < 21) return { skipped: { id: def.id, name: def.name, why: '对齐后的交易日不足 21 天' } };
    const cs = bars.map((b) => b.c);
    const win = cs.slice(-60);
    const mean = win.reduce((s, v) => s + v, 0) / win.length;
    const sd = Math.sqrt(win.reduce((s, v) => s + (v - mean) ** 2, 0) / win.length);
    const cur = cs[cs.length - 1];
    const pct = (win.filter((v) => v <= cur).length / win.length) * 100;
    const isPct = def.kind === 'ratio';
    const delta = (n: number) => (isPct ? ((cur - cs[cs.length - 1 - n]) / cs[cs.length - 1 - n]) * 100 : cur - cs[cs.length - 1 - n]);
    const an = ASSETS.find((x) => x.key === def.a)?.name ?? def.a;
    const bn = ASSETS.find((x) => x.key === def.b)?.name ?? def.b;
    return {
      pair: {
        id: def.id, name: def.name, aname: an, bname: bn, kind: def.kind, note: def.note, bars, ma5: sma(cs, 5), ma10: sma(cs, 10), ma20: sma(cs, 20),
        stats: { cur: round(cur), chg1: round(delta(1), 3), chg20: round(delta(20), 3), chg_unit: isPct ? '%' : '', days: win.length, mean: round(mean), sd: round(sd), pct: round(pct, 1), min: round(Math.min(...win)), max: round(Math.max(...win)) },
      },
    };
  }

  spreads() {
    const defs = this.defs ?? BUILTIN_DEFS;
    const pairs: unknown[] = [];
    const skipped: unknown[] = [];
    for (const d of defs) {
      const r = this.pair(d);
      if ('pair' in r) pairs.push(r.pair);
      else skipped.push(r.skipped);
    }
    return { ok: true, pairs, skipped, defs: defs.map((d) => ({ ...d })), source: this.defs ? 'user' : 'builtin' };
  }

  saveDefs(body: unknown): { status: number; body: unknown } {
    const list = (body as { spreads?: unknown } | null)?.spreads;
    if (!Array.isArray(list)) return { status: 400, body: { ok: false, error: '要给 spreads 列表' } };
    const catalog = this.catalog();
    const errors: string[] = [];
    const seen = new Set<string>();
    const defs: SpreadDef[] = [];
    list.forEach((raw, i) => {
      const o = (raw ?? {}) as Record<string, unknown>;
      const n = i + 1;
      const id = typeof o.id === 'string' ? o.id.trim() : '';
      if (!/^[a-z0-9_-]{1,40}$/.test(id)) errors.push(`第 ${n} 条：id 只能是小写字母、数字、-、_`);
      else if (seen.has(id)) errors.push(`第 ${n} 条：id「${id}」重复`);
      seen.add(id);
      const name = typeof o.name === 'string' ? o.name.trim() : '';
      if (!name || name.length > 40) errors.push(`第 ${n} 条：名称不能为空`);
      const a = typeof o.a === 'string' ? o.a : '';
      const b = typeof o.b === 'string' ? o.b : '';
      if (!catalog.has(a)) errors.push(`第 ${n} 条：不认识的资产「${a}」`);
      if (!catalog.has(b)) errors.push(`第 ${n} 条：不认识的资产「${b}」`);
      if (a && a === b) errors.push(`第 ${n} 条：两端不能是同一个资产`);
      const kind = o.kind === 'ratio' || o.kind === 'spread' ? o.kind : null;
      if (!kind) errors.push(`第 ${n} 条：kind 只能是 ratio 或 spread`);
      const scale = o.scale_a === undefined ? 1 : o.scale_a;
      if (typeof scale !== 'number' || !(scale > 0)) errors.push(`第 ${n} 条：scale_a 必须是正数`);
      defs.push({ id, name, a, b, kind: kind ?? 'ratio', scale_a: typeof scale === 'number' ? scale : 1, note: typeof o.note === 'string' ? o.note : '' });
    });
    if (list.length > 40) errors.push('最多 40 条');
    if (errors.length) return { status: 400, body: { ok: false, error: errors[0], errors } };
    this.defs = defs;
    return { status: 200, body: this.spreads() };
  }

  resetDefs() {
    this.defs = null;
    return this.spreads();
  }

  termSpreads(): R.TermSpreadsAnswer {
    const pairs: R.TermSpreadPair[] = [];
    const alerts: unknown[] = [];
    const today = cnDayIndex(this.now());
    for (const code of TERM_PRODUCTS) {
      const ps = this.market.products().find((p) => p.product === code);
      if (!ps) continue;
      const [near, far] = this.market.instruments.filter((i) => i.product === ps && !i.is_continuous);
      if (!near || !far) continue;
      const h = hashString(`term:${code}`, this.rng.seed);
      const base = (hash01(h, 1, 0) - 0.55) * ps.base * 0.01;
      const slope = (hash01(h, 2, 0) - 0.5) * ps.base * 0.0002;
      const amp = ps.base * 0.002 * (0.5 + hash01(h, 3, 0));
      const series = Array.from({ length: 60 }, (_, i) => ({ d: today - 59 + i, v: round(base + slope * i + amp * Math.sin(i / 4) + (this.market.priceOf(far, this.now()) - this.market.priceOf(near, this.now())) * (i === 59 ? 0.2 : 0), 1) }));
      const vs = series.map((p) => p.v);
      const spread = vs[vs.length - 1];
      const diffs = vs.slice(1).map((v, i) => v - vs[i]);
      const sigma = Math.sqrt(diffs.reduce((s, d) => s + d * d, 0) / diffs.length) || 1;
      const chg3 = spread - vs[vs.length - 4];
      const z = chg3 / (sigma * Math.sqrt(3));
      const rank = (vs.filter((v) => v < spread).length / (vs.length - 1)) * 100;
      const price = this.market.last(near);
      const spreadPct = (spread / price) * 100;
      const extreme = rank <= 5 || rank >= 95;
      const moving = Math.abs(z) >= 2;
      const level = Math.abs(spreadPct) < 0.05 ? 'tiny' : extreme && moving ? 'both' : extreme ? 'extreme' : moving ? 'moving' : 'normal';
      const dir = spread < 0 ? `近月比远月贵 ${Math.abs(Math.round(spread))}` : `远月比近月贵 ${Math.round(spread)}`;
      const pair = {
        product: code, name: ps.name, near: near.code, far: far.code, near_oi: Math.round(40000 + hash01(h, 4, 0) * 200000), far_oi: Math.round(20000 + hash01(h, 5, 0) * 100000),
        spread, spread_pct: round(spreadPct, 3), direction: dir, chg_1d: round(spread - vs[vs.length - 2], 1), chg_3d: round(chg3, 1), pct_rank: round(rank, 0), z_3d: round(z, 2), sigma: round(sigma, 2),
        bars: 60, level, alert: level === 'both', why: `近 60 日 ${Math.round(rank)}% 分位（${spread < 0 ? '便宜端' : '贵端'}）；3 日变化 ${round(chg3, 0)}（${round(z, 1)}σ）`, series,
      };
      if (pair.alert) alerts.push({ product: code, level });
      pairs.push(pair);
    }
    return {
      ok: true, pairs, alerts,
      skipped: [{ product: 'fu', why: '持仓不足（12,400 < 20,000）' }, { product: 'T', why: '有数据的月份不足两个' }],
      note: '价差 = 远月 − 近月（负 = 近月贵）。「异常」= 分位极端且 3 日变化 ≥ 2σ；「极端」= 只到极值、还没动。到极值不等于该做。',
    };
  }

  private ashareIns(code: string, name: string): Instrument {
    const key = `ashare:${code}`;
    let ins = this.assetIns.get(key);
    if (!ins) {
      const h = hashString(code, this.rng.seed);
      ins = asInstrument(asProduct({ key, name, base: 800 + hash01(h, 1, 0) * 3000, vol: 0.018, tick: 0.01 }, 'weekday'), key);
      this.assetIns.set(key, ins);
    }
    return ins;
  }

  private sectorList(kind: string) {
    const names = kind === 'concept' ? ASHARE_CONCEPT : ASHARE_INDUSTRY;
    return names.map((name, i) => ({ code: `BK${kind === 'concept' ? 1 : 0}${String(400 + i * 7).padStart(3, '0')}`, name }));
  }

  ashareSectors(kind: string) {
    if (kind !== 'industry' && kind !== 'concept') return { ok: false, total: 0, as_of: this.now(), sectors: [], error: `不认识的板块类型「${kind}」` };
    const now = this.now();
    const sectors = this.sectorList(kind).map(({ code, name }) => {
      const ins = this.ashareIns(code, name);
      const h = hashString(code, this.rng.seed);
      const chgPct = this.market.dayChangePct(ins);
      const members = 20 + Math.floor(hash01(h, 2, 0) * 60);
      const up = Math.max(0, Math.min(members, Math.round(members * (0.5 + chgPct / 6))));
      return { code, name, price: this.market.last(ins), chg: chgPct, main_in: Math.round((chgPct + (hash01(h, 3, Math.floor(now / 60)) - 0.5)) * 3e8), up, down: members - up, ts: this.market.markTs(ins) };
    });
    return { ok: true, total: sectors.length, as_of: now, sectors };
  }

  private findSector(code: string | null) {
    if (!code) return undefined;
    return [...this.sectorList('industry'), ...this.sectorList('concept')].find((s) => s.code === code);
  }

  ashareKline(code: string | null, klt: string, limit: number) {
    const s = this.findSector(code);
    if (!s) return { ok: false, name: null, bars: [], source: 'sim.quote.local', as_of: this.now(), stale: false, error: '没有这个板块' };
    const tf = klt === '5' ? '5m' : klt === '60' ? '1h' : '1d';
    const ins = this.ashareIns(s.code, s.name);
    const bars = this.market.bars(ins, tf, Math.min(Math.max(1, limit), 1000)).map((b) => dbar(b, tf === '1d' ? b.trading_day : `${b.trading_day} ${new Date((b.close_ts + 8 * 3600) * 1000).toISOString().slice(11, 16)}`));
    return { ok: true, name: s.name, bars, source: 'sim.quote.local', as_of: this.now(), stale: false };
  }

  ashareStocks(code: string | null, limit: number) {
    const s = this.findSector(code);
    if (!s) return { ok: false, total: 0, stocks: [], source: 'sim.quote.local', error: '没有这个板块' };
    const h = hashString(s.code, this.rng.seed);
    const n = 12 + Math.floor(hash01(h, 9, 0) * 10);
    const t = Math.floor(this.now() / 60);
    const stocks = Array.from({ length: n }, (_, i) => {
      const base = 5 + hash01(h, 10, i) * 120;
      const c = round((hash01(h, 11, i) - 0.5) * 12 + (hash01(h, 12, t + i) - 0.5), 2);
      return { code: `${hash01(h, 13, i) < 0.5 ? '60' : '00'}${String(Math.floor(hash01(h, 14, i) * 9999)).padStart(4, '0')}`, name: STOCK_NAMES[(i + (h % 7)) % STOCK_NAMES.length], price: round(base * (1 + c / 100), 2), chg: c, main_in: Math.round(c * 2.1e7) };
    }).sort((a, b) => b.chg - a.chg);
    return { ok: true, total: n, stocks: stocks.slice(0, Math.max(0, limit)), source: 'sim.quote.local' };
  }

  private findCompany(term: string) {
    const t = term.trim().toLowerCase();
    if (!t) return undefined;
    return COMPANIES.find((c) => c.code.toLowerCase() === t || c.name.toLowerCase() === t || c.name.includes(term.trim()) || `${c.code}.${c.market}`.toLowerCase() === t);
  }

  resolve(terms: string[]) {
    return {
      items: terms.filter((t) => t.trim()).slice(0, 12).map((q) => {
        const c = this.findCompany(q);
        return c ? { query: q, ok: true, name: c.name, code: c.code, market: c.market } : { query: q, ok: false, name: null, code: null, market: null, note: '没认出来，换成股票代码试试' };
      }),
    };
  }

  financials(terms: string[], periods: number) {
    const companies = [...new Set(terms.map((t) => this.findCompany(t)).filter((c): c is (typeof COMPANIES)[number] => !!c))].slice(0, 6);
    const n = Math.max(1, Math.min(periods || 8, 12));
    const year = Number(dayText(cnDayIndex(this.now())).slice(0, 4));
    const labels: string[] = [];
    const dates: string[] = [];
    for (let k = 0, y = year, q = 3; k < n; k++) {
      labels.push(`${y}Q${q}`);
      dates.push(`${y}-${['03-31', '06-30', '09-30', '12-31'][q - 1]}`);
      q -= 1;
      if (q === 0) { q = 4; y -= 1; }
    }
    const metrics = [
      { key: 'revenue', label: '营业收入', unit: '亿元' }, { key: 'revenue_yoy', label: '营收同比', unit: '%' },
      { key: 'net_profit', label: '归母净利润', unit: '亿元' }, { key: 'net_profit_yoy', label: '净利同比', unit: '%' },
      { key: 'gross_margin', label: '毛利率', unit: '%' }, { key: 'net_margin', label: '净利率', unit: '%' },
      { key: 'roe', label: 'ROE', unit: '%' }, { key: 'debt_ratio', label: '资产负债率', unit: '%' },
    ];
    const out = companies.map((c) => {
      const h = hashString(c.code, this.rng.seed);
      const per: Record<string, Record<string, number | string>> = {};
      const lagging = c.market !== 'SH' && c.market !== 'SZ';
      labels.forEach((lab, k) => {
        if (lagging && k === 0) return;
        const rev = c.rev * (1 + 0.04 * (n - k)) * (0.9 + 0.2 * hash01(h, 1, k)) / 4;
        const np = rev * c.margin * (0.85 + 0.3 * hash01(h, 2, k));
        per[lab] = {
          revenue: round(rev, 2), revenue_yoy: round((hash01(h, 3, k) - 0.3) * 30, 2), net_profit: round(np, 2), net_profit_yoy: round((hash01(h, 4, k) - 0.35) * 40, 2),
          gross_margin: round(c.margin * 100 + 15 * hash01(h, 5, k), 2), net_margin: round((np / rev) * 100, 2), roe: round(8 + 20 * hash01(h, 6, k), 2), debt_ratio: k === 2 ? '45.10' : round(20 + 50 * hash01(h, 7, 0), 2),
        };
      });
      return { name: c.name, code: c.code, market: c.market, currency: c.currency, valuation: { price: c.price, pe: c.pe, pb: c.pb, market_cap: c.cap }, periods: per, missing: c.market === 'US' ? ['资产负债率'] : [] };
    });
    if (!out.length) return { companies: [], periods: [], report_dates: [], metrics: [], basis: '', as_of: '', note: terms.length ? `没认出这些公司：${terms.join('、')}` : '请给出公司名称或代码' };
    const currencies = new Set(out.map((c) => c.currency));
    const latestAll = labels.find((l) => out.every((c) => c.periods[l]));
    return {
      companies: out, periods: labels, report_dates: dates, metrics, basis: '合并报表 · 单季口径', as_of: dayText(cnDayIndex(this.now())),
      currency_note: currencies.size > 1 ? '币种不同：港股为港元、美股为美元，金额未换算' : undefined,
      comparable_latest: latestAll,
      note: out.some((c) => c.market === 'US') ? '美股财报按自然季度对齐，与财年可能错位' : undefined,
    };
  }

  vix(uid: string | null, limit: number) {
    const ins = this.market.resolve(uid ?? '');
    if (!ins) return { ok: false, bars: [], error: '没有这个品种的波动率指数' as string | undefined };
    const key = `vix:${ins.product.product}`;
    let v = this.assetIns.get(key);
    if (!v) {
      v = asInstrument(asProduct({ key, name: `${ins.product.name}波指`, base: Math.max(8, ins.product.vol * Math.sqrt(250) * 100), vol: 0.05, tick: 0.01 }, 'weekday'), key);
      this.assetIns.set(key, v);
    }
    const bars = this.market.bars(v, '1d', Math.min(Math.max(1, limit), 1000)).map((b) => ({ ...dbar(b), close: b.close }));
    return { ok: true, uid: ins.uid, bars, error: undefined };
  }
}
