/** The alert engine: signals, rule chains, filters and screens, health, heartbeat and watchlist. */
import { cnClock, cnDayIndex, dayText } from '../calendar.ts';
import type * as R from '../../../client/core/records.ts';
import type { Rng } from '../rng.ts';
import type { Instrument } from './instruments.ts';
import type { Market } from './market.ts';

export type Signal = {
  dedup_key: string;
  rule_id: string;
  symbol: string;
  direction: 'long' | 'short' | 'neutral';
  timeframe: string;
  fired_at: number;
  trigger_price: number;
  trading_day: string;
  read: boolean;
  tentative: boolean;
  priority: 'high' | 'normal';
  context: Record<string, number | null>;
  role_bars: Record<string, number>;
};

export const RULES = [
  { id: 'trend-pullback-m15', timeframe: '15m', name: '趋势回踩' },
  { id: 'range-break-1m', timeframe: '1m', name: '区间突破' },
  { id: 'volume-spike', timeframe: '5m', name: '放量异动' },
  { id: 'ma-breakout', timeframe: '1h', name: '均线突破' },
] as const;

/** How many signals the engine keeps (the oldest go first); a page may ask for all of them. */
export const SIGNALS_KEPT = 5000;

const PHASES = ['idle', 'progressing', 'armed', 'fired', 'cooldown', 'expired'] as const;

export class Engine {
  signals: Signal[] = [];
  /** symbols pinned to the alert grid, by market key */
  pins = new Map<string, Set<string>>();
  private counter = 0;
  readonly startedAt: number;
  sseSubscribers = () => 0;
  sseDropped = 0;

  constructor(
    private readonly market: Market,
    private readonly rng: Rng,
    private readonly now: () => number,
  ) {
    this.startedAt = now() - 5 * 3600 - 12 * 60;
    // history: about forty signals over the last three days
    const hist = rng.fork('history');
    const t0 = now();
    const times: number[] = [];
    for (let i = 0; i < 40; i++) times.push(t0 - Math.floor(hist.range(120, 3 * 86400)));
    times.sort((a, b) => a - b);
    for (const t of times) this.fire(hist, { at: t, read: hist.chance(0.6) });
    this.pins.set('CN', new Set([this.market.continuousOf(this.market.products()[0]).symbol]));
  }

  /** Domestic and crypto instruments the rules watch: the continuous contracts. */
  watched(): Instrument[] {
    return this.market.instruments.filter((i) => i.is_continuous || (i.product.market === 'CRYPTO'));
  }

  fire(rng: Rng, opts: { at?: number; symbol?: string; rule_id?: string; direction?: string; read?: boolean } = {}): Signal {
    const at = Math.floor(opts.at ?? this.now());
    const ins = (opts.symbol && this.market.resolve(opts.symbol)) || rng.pick(this.watched());
    const rule = RULES.find((r) => r.id === opts.rule_id) ?? rng.pick(RULES);
    const dir = (['long', 'short', 'neutral'].includes(opts.direction ?? '') ? opts.direction : rule.id === 'volume-spike' ? 'neutral' : rng.pick(['long', 'short'])) as Signal['direction'];
    const price = this.market.roundTick(ins.product, this.market.priceOf(ins, Math.min(at, this.market.markTs(ins))));
    this.counter += 1;
    const day = dayText(cnDayIndex(at));
    const key = `${ins.product.product.toUpperCase()}:${rule.id.split('-').slice(0, 2).join('-')}:${day.replace(/-/g, '')}-${cnClock(at).replace(':', '')}-${this.counter}`;
    const tfSec = rule.timeframe === '1m' ? 60 : rule.timeframe === '5m' ? 300 : rule.timeframe === '15m' ? 900 : 3600;
    const sig: Signal = {
      dedup_key: key,
      rule_id: rule.id,
      symbol: ins.symbol,
      direction: dir,
      timeframe: rule.timeframe,
      fired_at: at,
      trigger_price: price,
      trading_day: this.market.tradingDay(ins, at),
      read: opts.read ?? false,
      tentative: rng.chance(0.2),
      priority: rng.chance(0.3) ? 'high' : 'normal',
      context: {
        ema20: Number((price * (1 + rng.range(-0.01, 0.01))).toFixed(2)),
        rsi14: Number(rng.range(25, 75).toFixed(1)),
        atr14: Number((price * rng.range(0.004, 0.02)).toFixed(2)),
        vol_ratio: rng.chance(0.2) ? null : Number(rng.range(0.8, 3.2).toFixed(2)),
      },
      role_bars: { trend: at - 3 * tfSec, pullback: at - tfSec, confirm: at },
    };
    this.signals.push(sig);
    if (this.signals.length > SIGNALS_KEPT) this.signals.splice(0, this.signals.length - SIGNALS_KEPT);
    return sig;
  }

  signalPage(q: { limit: number; offset: number; rule_id?: string | null; symbol?: string | null; since?: number | null; until?: number | null }) {
    const ins = q.symbol ? this.market.resolve(q.symbol) : undefined;
    let rows = this.signals.slice().reverse();
    if (q.rule_id) rows = rows.filter((s) => s.rule_id === q.rule_id);
    if (q.symbol) rows = rows.filter((s) => (ins ? this.market.resolve(s.symbol)?.product === ins.product : s.symbol === q.symbol));
    if (q.since != null) rows = rows.filter((s) => s.fired_at >= q.since!);
    if (q.until != null) rows = rows.filter((s) => s.fired_at <= q.until!);
    const page = rows.slice(q.offset, q.offset + q.limit);
    return {
      total: rows.length,
      offset: q.offset,
      limit: q.limit,
      has_older: q.offset + page.length < rows.length,
      unread: rows.filter((s) => !s.read).length,
      first_at: rows.length ? rows[rows.length - 1].fired_at : null,
      last_at: rows.length ? rows[0].fired_at : null,
      signals: page,
    };
  }

  markRead(body: { keys?: unknown; all?: unknown }): { ok: boolean; marked: number; error?: string } {
    let marked = 0;
    if (body.all === true) {
      for (const s of this.signals) if (!s.read) { s.read = true; marked++; }
      return { ok: true, marked };
    }
    if (!Array.isArray(body.keys)) return { ok: false, marked: 0, error: '缺少 keys' };
    const keys = new Set(body.keys.filter((k): k is string => typeof k === 'string'));
    for (const s of this.signals) if (keys.has(s.dedup_key) && !s.read) { s.read = true; marked++; }
    return { ok: true, marked };
  }

  /** Rule chains whose phase walks through its cycle as time passes. */
  chains() {
    const now = this.now();
    const picks = this.watched().slice(0, 8);
    const chains = picks.map((ins, i) => {
      const rule = RULES[i % RULES.length];
      const cycle = 600 + 120 * i; // seconds for one full cycle
      const offset = Math.floor(this.rng.fork(`chain-${i}`).range(0, cycle));
      const pos = ((now + offset) % cycle) / cycle;
      const phase = pos < 0.2 ? 'idle' : pos < 0.4 ? 'progressing' : pos < 0.6 ? 'armed' : pos < 0.65 ? 'fired' : pos < 0.95 ? 'cooldown' : 'expired';
      const stage = phase === 'idle' ? 0 : phase === 'progressing' ? 1 : phase === 'armed' ? 2 : 3;
      const cycleStart = now - pos * cycle;
      const ttlBars = 12;
      const armedAt = pos >= 0.4 ? Math.floor(cycleStart + 0.4 * cycle) : null;
      const firedTs = pos >= 0.6 ? Math.floor(cycleStart + 0.6 * cycle) : null;
      const steps = ['trend', 'pullback', 'confirm'].map((role, k) => ({
        role,
        timeframe: '15m',
        mode: 'close',
        within: 3,
        when: 'close',
        done: k < stage,
        satisfied: k < stage ? true : k === stage ? null : false,
        last_ts: k < stage ? Math.floor(now - 900 * (k + 1)) : null,
      }));
      return {
        symbol: ins.symbol,
        rule_id: rule.id,
        phase,
        stage,
        chain_len: 3,
        ttl_left: phase === 'armed' ? Math.max(0, Math.round(ttlBars * (1 - (pos - 0.4) / 0.2))) : phase === 'expired' ? 0 : ttlBars,
        ttl_bars: ttlBars,
        armed_at: armedAt,
        cooldown_until: firedTs ? Math.floor(firedTs + 0.35 * cycle) : null,
        last_fired_ts: firedTs,
        cooldown_s: 1800,
        steps,
      };
    });
    void PHASES;
    return { live: true, chains };
  }

  filters(): R.Filter[] {
    return [
      { id: 'focussed', name: '重点品种', builtin: true, enabled: true, conditions: [], push: ['inapp'] },
      { id: 'momentum', name: '多空动量', builtin: true, enabled: true, conditions: [{ indicator: '20bar 动量', op: 'gt', threshold: 2, timeframe: '1h' }, { indicator: '量比', op: 'gt', threshold: 1.5, timeframe: '1h' }], push: ['inapp'] },
      { id: 'spread', name: '产业价差', builtin: true, enabled: true, conditions: [{ indicator: '跨期价差变动', op: 'gt', threshold: 1.5, timeframe: '1d' }], push: ['inapp', 'bark'] },
      { id: 'near-expiry', name: '临期期权', builtin: true, enabled: true, conditions: [{ indicator: '剩余自然日', op: 'lt', threshold: 20, timeframe: '1d' }], push: ['inapp'] },
    ];
  }

  screen(filterId: string, full: boolean) {
    const cn = this.market.instruments.filter((i) => !i.is_continuous && i.product.market === 'CN');
    const mains = cn.filter((i, k) => cn.findIndex((j) => j.product === i.product) === k);
    if (filterId === 'focussed') {
      const rows = mains.slice(0, full ? mains.length : 6).map((ins) => {
        const pct = this.market.dayChangePct(ins);
        const n = this.signals.filter((s) => this.market.resolve(s.symbol)?.product === ins.product && !s.read).length;
        return {
          symbol: ins.uid, name: `${ins.product.name} ${ins.code}`, direction: pct >= 0 ? 'long' : 'short',
          metric: `${pct >= 0 ? '+' : ''}${pct.toFixed(2)}%`, metric_pct: pct,
          reason: `监测中 · 日线 ${pct >= 0 ? '+' : ''}${pct.toFixed(2)}% · ${n ? `${n} 条未读信号` : '1 条规则待命，未触发'}`,
          filter_id: 'focussed', trading_day: this.market.tradingDay(ins), kind: 'monitored',
        };
      });
      return { filter_id: filterId, rows, basis: 'monitored', note: '' };
    }
    if (filterId === 'momentum') {
      const rows = mains.map((ins) => {
        const d = this.market.bars(ins, '1d', 21);
        const c = d.map((b) => b.close);
        const last = c[c.length - 1] ?? 0;
        const r15 = c.length > 15 ? ((last - c[c.length - 16]) / c[c.length - 16]) * 100 : 0;
        const avg = c.reduce((a, b) => a + b, 0) / Math.max(1, c.length);
        return { rank: 0 as number | null, name: `${ins.product.name} ${ins.code}`, symbol: ins.uid, price: last, metric_pct: Number(r15.toFixed(2)), dev20: Number((((last - avg) / avg) * 100).toFixed(2)), filter_id: 'momentum' };
      });
      // Two boards, as the engine ranks them: the long board (strongest rise first), then the short
      // board (steepest fall first), each ranked from 1. The short list keeps both boards in view.
      const longs = rows.filter((r) => r.metric_pct >= 0).sort((a, b) => b.metric_pct - a.metric_pct);
      const shorts = rows.filter((r) => r.metric_pct < 0).sort((a, b) => a.metric_pct - b.metric_pct);
      const take = full ? 20 : 5;
      const nLong = Math.min(longs.length, Math.max(Math.ceil(take / 2), take - shorts.length));
      const board = [...longs.slice(0, nLong), ...shorts.slice(0, take - nLong)];
      board.forEach((r, i) => (r.rank = i < nLong ? i + 1 : i - nLong + 1));
      return { filter_id: filterId, rows: board, note: '15 日涨跌幅排序，偏离 = 相对 20 日均价' };
    }
    if (filterId === 'spread') {
      const rows = [
        { sector: '能源', symbol: '裂解价差', formula: 'SC×7.33 − FU', metric: '+412 元/吨', note: '近 60 日 82% 分位', status: 'watch', filter_id: 'spread', reason: '裂解价差走阔' },
        { sector: '能源', symbol: 'SC 跨期', formula: 'sc2702 − sc2701', metric: '-3.2', note: 'back 结构', status: 'normal', filter_id: 'spread', reason: '' },
        { sector: '黑色', symbol: '螺矿比', formula: 'RB ÷ I', metric: '4.21', note: '近 60 日 12% 分位', status: 'watch', filter_id: 'spread', reason: '钢厂利润收窄' },
      ];
      return { filter_id: filterId, rows, note: '' };
    }
    if (filterId === 'near-expiry') {
      const now = this.now();
      const products = mains.filter((i) => i.product.options).slice(0, 5).map((ins, k) => {
        const days = 4 + k * 4;
        return { name: ins.product.name, symbol: ins.uid, sector: ins.product.sector, days, estimated: k % 2 === 1, expiry: dayText(cnDayIndex(now) + days), trading_day: this.market.tradingDay(ins), contracts: 40 + k * 12 };
      });
      const rows = products.slice(0, 2).map((p) => ({ symbol: p.symbol, name: `${p.name}期权`, direction: 'neutral', metric: `${p.days} 天`, metric_pct: null, reason: `剩余 ${p.days} 个自然日`, filter_id: 'near-expiry', trading_day: p.trading_day }));
      return { filter_id: filterId, rows, products, products_note: '到期日为估算的，以交易所公告为准' };
    }
    return { filter_id: filterId, rows: [], note: '没有这个筛选器' };
  }

  health(auth: { password: boolean; token: boolean }) {
    const now = this.now();
    const symbols = this.watched().map((ins) => {
      const open = this.market.inSession(ins);
      const mark = this.market.markTs(ins);
      return {
        symbol: ins.symbol, last_close_ts: Math.floor(mark / 60) * 60, lag_s: Math.max(0, Math.floor(now - mark)),
        bars_seen: 12000 + Math.floor((now - this.startedAt) / 60), in_session: open, stale: false, idle: !open,
        recent_volume: this.market.bars(ins, '1m', 5).reduce((a, b) => a + b.volume, 0), gaps: [],
        expired: false, dormant: false, suspect: false, quality_note: '', quarantine_cut: 0,
      };
    });
    if (symbols.length > 3) {
      symbols[3].gaps = [{ from: now - 20 * 3600, to: now - 18 * 3600 }] as never[];
      symbols[3].quality_note = '夜盘缺 2 小时，已回补';
    }
    return {
      live: true,
      healthy: true,
      note: '',
      now_ts: now,
      started_at: this.startedAt,
      uptime_s: now - this.startedAt,
      problems: [],
      signals_fired: this.signals.length,
      bar_errors: 0,
      total_gaps: 1,
      sse_subscribers: this.sseSubscribers(),
      sse_dropped: this.sseDropped,
      feeds: [
        { name: 'OKX 合约', connected: true, reconnects: 0, gaps: 0, backfills: 0, last_error: '' },
        { name: '国内期货', connected: true, reconnects: 1, gaps: 1, backfills: 1, last_error: '' },
        { name: '资讯抓取', connected: true, reconnects: 0, gaps: 0, backfills: 0, last_error: '' },
      ],
      symbols,
      auth,
    };
  }

  heartbeat() {
    const now = this.now();
    return {
      alive: true,
      last_beat: now - (now % 15),
      enabled_rules: 12,
      silent_rules: [{ rule_id: 'ma-breakout', symbol: 'MA 甲醇主连', last_fired_at: now - 18 * 3600, quiet_h: 18, note: '该品种近 18h 无形态触发' }],
    };
  }

  watchlist(): R.Watchlist {
    const markets: R.WatchMarket[] = [];
    for (const [key, label] of [['CN', '国内期货'], ['CRYPTO', '加密'], ['US', '美股']] as const) {
      const pins = this.pins.get(key) ?? new Set<string>();
      const latest = new Map<string, Signal>();
      for (const s of this.signals) {
        const ins = this.market.resolve(s.symbol);
        if (ins?.product.market !== key) continue;
        latest.set(s.symbol, s);
      }
      const entries: R.WatchEntry[] = [];
      for (const sym of pins) {
        const s = latest.get(sym);
        entries.push({ symbol: sym, dedup_key: s?.dedup_key, direction: s?.direction ?? 'neutral', known: !!this.market.resolve(sym), watched: !!s, pinned: true, rule_id: s?.rule_id, fired_at: s?.fired_at ?? null });
      }
      const recent = [...latest.values()].sort((a, b) => b.fired_at - a.fired_at);
      for (const s of recent) {
        if (entries.length >= 9) break;
        if (pins.has(s.symbol)) continue;
        entries.push({ symbol: s.symbol, dedup_key: s.dedup_key, direction: s.direction, known: true, watched: true, pinned: false, rule_id: s.rule_id, fired_at: s.fired_at });
      }
      markets.push({ key, label, pinned_over_slots: Math.max(0, pins.size - 9), entries });
    }
    return { slots: 9, markets };
  }

  pin(symbol: unknown) {
    if (typeof symbol !== 'string' || !symbol.trim()) return { ok: false, error: '缺少 symbol', watched: false };
    const ins = this.market.resolve(symbol);
    const key = ins?.product.market ?? 'CN';
    const set = this.pins.get(key) ?? new Set<string>();
    set.add(ins?.symbol ?? symbol.trim());
    this.pins.set(key, set);
    return { ok: true, watched: !!ins, symbol: ins?.symbol ?? symbol.trim() };
  }

  unpin(symbol: string | null) {
    if (!symbol) return { ok: false, error: '缺少 symbol', removed: false };
    const ins = this.market.resolve(symbol);
    let removed = false;
    for (const set of this.pins.values()) {
      if (set.delete(symbol)) removed = true;
      if (ins && set.delete(ins.symbol)) removed = true;
    }
    return { ok: true, removed };
  }

  /** Markers of the signals on the chart of one symbol and timeframe. */
  markers(ins: Instrument, tf: string, fills: { kind: string; ts: number; price: number; signal_key: string }[]): R.MarkersAnswer {
    const bars = this.market.bars(ins, tf, 1500);
    const bucketOf = (ts: number): number | null => {
      if (!bars.length || ts < bars[0].open_ts) return null;
      let lo = 0;
      let hi = bars.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (bars[mid].open_ts <= ts) lo = mid;
        else hi = mid - 1;
      }
      return bars[lo].close_ts;
    };
    const mine = this.signals.filter((s) => this.market.resolve(s.symbol)?.product === ins.product);
    const groups = new Map<string, Signal[]>();
    const dropped: unknown[] = [];
    for (const s of mine) {
      const b = bucketOf(s.fired_at);
      if (b == null) { dropped.push({ dedup_key: s.dedup_key, why: 'outside bars' }); continue; }
      const k = `${b}|${s.direction}`;
      groups.set(k, [...(groups.get(k) ?? []), s]);
    }
    const markers = [...groups.entries()].map(([k, list]) => {
      const b = Number(k.split('|')[0]);
      const prices = list.map((s) => s.trigger_price);
      return {
        bucket_ts: b, trigger_price: list[list.length - 1].trigger_price, direction: list[0].direction, count: list.length,
        dedup_key: list[list.length - 1].dedup_key, members: list.map((s) => ({ dedup_key: s.dedup_key, trigger_price: s.trigger_price })),
        box: { high: Math.max(...prices), low: Math.min(...prices), from_ts: list[0].fired_at, to_ts: list[list.length - 1].fired_at },
      };
    });
    const fillMarks = fills.flatMap((f) => {
      const b = bucketOf(f.ts);
      return b == null ? [] : [{ kind: f.kind, bucket_ts: b, price: f.price, signal_key: f.signal_key }];
    });
    const trades: R.TradeMark[] = [];
    const bySignal = new Map<string, typeof fillMarks>();
    for (const f of fillMarks) bySignal.set(f.signal_key, [...(bySignal.get(f.signal_key) ?? []), f]);
    for (const [key, list] of bySignal) {
      const entry = list.find((f) => f.kind === 'entry');
      const exit = list.find((f) => f.kind !== 'entry');
      if (!entry) continue;
      trades.push({ signal_key: key, entry: { bucket_ts: entry.bucket_ts ?? undefined, price: entry.price }, exit: exit ? { bucket_ts: exit.bucket_ts ?? undefined, price: exit.price } : null, pnl_pct: exit ? Number((((exit.price - entry.price) / entry.price) * 100).toFixed(2)) : null, open: !exit });
    }
    return { symbol: ins.symbol, timeframe: tf, signals: mine.length, markers, fills: fillMarks, trades, dropped };
  }
}
