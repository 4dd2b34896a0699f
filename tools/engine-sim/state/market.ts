/** Prices, bars, indicators and trading sessions of the simulated market. */
import type * as R from '../../../client/core/records.ts';
import {
  CN_OFFSET, DAY, cnDayIndex, currentTradingDay, dayText, inSession, sessionsOf, cnClock, cnTime,
  type TradingDaySessions, type SessionKind,
} from '../calendar.ts';
import { hash01, hashString } from '../rng.ts';
import { buildInstruments, type Instrument, type Product } from './instruments.ts';

export type Bar = {
  open_ts: number;
  close_ts: number;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
  trading_day: string;
};

export const TIMEFRAMES = ['1m', '5m', '15m', '30m', '1h', '1d', '1w', '1M'] as const;
export type Timeframe = (typeof TIMEFRAMES)[number];

const TF_MINUTES: Record<string, number> = { '1m': 1, '5m': 5, '15m': 15, '30m': 30, '1h': 60 };
/** Bars the engine holds per timeframe (answered as `total`). */
const HELD: Record<Timeframe, number> = { '1m': 6000, '5m': 6000, '15m': 4000, '30m': 3000, '1h': 3000, '1d': 1800, '1w': 400, '1M': 120 };

type Wave = { period: number; amp: number; phase: number };

export class Market {
  readonly instruments: Instrument[];
  private readonly byKey = new Map<string, Instrument>();
  private readonly waves = new Map<string, Wave[]>();
  private readonly cache = new Map<string, { at: number; bars: Bar[] }>();

  constructor(
    readonly seed: number,
    readonly startTs: number,
    readonly now: () => number,
    /** every instrument trades around the clock (lively demos at any hour) */
    readonly alwaysOpen = false,
  ) {
    this.instruments = buildInstruments(startTs);
    for (const ins of this.instruments) {
      for (const k of [ins.uid, ins.code, ins.symbol, ins.name]) this.byKey.set(k.toLowerCase(), ins);
    }
  }

  /** Finds an instrument by uid, code, display symbol or name (case and blank insensitive). */
  resolve(symbol: string | null | undefined): Instrument | undefined {
    if (!symbol) return undefined;
    const key = symbol.trim().replace(/\s+/g, ' ').toLowerCase();
    const hit = this.byKey.get(key);
    if (hit) return hit;
    const squashed = key.replace(/\s/g, '');
    for (const ins of this.instruments) {
      if (ins.symbol.toLowerCase().replace(/\s/g, '') === squashed) return ins;
    }
    // product code alone ("sc", "TA") → continuous contract
    return this.instruments.find((i) => i.is_continuous && i.product.product.toLowerCase() === key);
  }

  kindOf(ins: Instrument): SessionKind {
    return this.alwaysOpen ? { kind: 'crypto' } : ins.product.sessions;
  }

  /** The time the instrument is marked at: now in session, else the end of its last session. */
  markTs(ins: Instrument): number {
    const now = this.now();
    for (const day of this.daysBack(ins)) {
      for (let i = day.segments.length - 1; i >= 0; i--) {
        const seg = day.segments[i];
        if (seg.start <= now) return Math.min(now, seg.end - 1);
      }
    }
    return now;
  }

  continuousOf(p: Product): Instrument {
    return this.instruments.find((i) => i.product === p && (i.is_continuous || p.market !== 'CN'))!;
  }

  mainContractOf(p: Product): Instrument {
    return this.instruments.find((i) => i.product === p && !i.is_continuous) ?? this.continuousOf(p);
  }

  products(): Product[] {
    const seen = new Set<Product>();
    for (const i of this.instruments) seen.add(i.product);
    return [...seen];
  }

  private wavesOf(key: string, vol: number): Wave[] {
    let w = this.waves.get(key);
    if (w) return w;
    const h = hashString(key, this.seed);
    w = [];
    let period = 180;
    for (let k = 0; period < 800 * DAY; k++) {
      const jitter = 0.8 + 0.4 * hash01(h, 1, k);
      const p = period * jitter;
      w.push({ period: p, amp: vol * Math.sqrt(p / DAY) * 0.55 * (0.6 + 0.8 * hash01(h, 2, k)), phase: 2 * Math.PI * hash01(h, 3, k) });
      period *= 1.62;
    }
    this.waves.set(key, w);
    return w;
  }

  /** Price of a product's continuous contract at a time: a seeded multi-scale random path. */
  price(p: Product, ts: number): number {
    const waves = this.wavesOf(p.product, p.vol);
    let x = 0;
    for (const w of waves) x += w.amp * Math.sin((2 * Math.PI * ts) / w.period + w.phase);
    const minute = Math.floor(ts / 60);
    const noise = (hash01(this.seed, hashString(p.product), minute) - 0.5) * p.vol * 0.04;
    return p.base * Math.exp(x + noise);
  }

  roundTick(p: Product, v: number): number {
    const r = Math.round(v / p.tick) * p.tick;
    const decimals = Math.max(0, -Math.floor(Math.log10(p.tick) + 1e-9));
    return Number(r.toFixed(Math.min(decimals + 1, 6)));
  }

  /** Price of an instrument (dated contracts carry a small basis against the continuous one). */
  priceOf(ins: Instrument, ts: number): number {
    let v = this.price(ins.product, ts);
    if (ins.month && !ins.is_continuous) {
      const offset = (hash01(this.seed, hashString(ins.code), 0) - 0.5) * 0.012;
      v *= 1 + offset;
    }
    return v;
  }

  last(ins: Instrument): number {
    return this.roundTick(ins.product, this.priceOf(ins, this.markTs(ins)));
  }

  /** Change in percent of the last price against the previous trading day's close. */
  dayChangePct(ins: Instrument): number {
    const d = this.bars(ins, '1d', 2);
    if (d.length < 2) return 0;
    return Number((((d[1].close - d[0].close) / d[0].close) * 100).toFixed(2));
  }

  /** Close of the previous trading day. */
  prevClose(ins: Instrument): number {
    const d = this.bars(ins, '1d', 2);
    return d.length < 2 ? this.last(ins) : d[0].close;
  }

  inSession(ins: Instrument, ts = this.now()): boolean {
    return inSession(this.kindOf(ins), ts);
  }

  tradingDay(ins: Instrument, ts = this.now()): string {
    return dayText(currentTradingDay(this.kindOf(ins), ts));
  }

  heldBars(tf: string): number {
    return HELD[(tf as Timeframe)] ?? 0;
  }

  /** Trading days backwards from the current one, each with its sessions. */
  private *daysBack(ins: Instrument): Generator<TradingDaySessions> {
    let d = currentTradingDay(this.kindOf(ins), this.now());
    for (let guard = 0; guard < 20000; guard++, d--) {
      const s = sessionsOf(this.kindOf(ins), d);
      if (s.segments.length) yield s;
    }
  }

  /** Volume of one sample of `minutes` minutes: a U-shaped day, noise, and more on big moves. */
  private volumeAt(ins: Instrument, ts: number, minutes: number, dayStart: number, move: number): number {
    const p = ins.product;
    const h = hashString(ins.code, this.seed);
    const since = Math.max(0, (ts - dayStart) / 3600);
    const ushape = 1 + 0.9 * Math.exp(-since * 1.5);
    const r = 0.45 + hash01(h, 7, Math.floor(ts / 60));
    const m = Math.abs(move) / (p.vol / 20);
    return p.volume * minutes * ushape * r * (1 + 0.5 * Math.min(m, 4)) * (ins.is_continuous ? 1.4 : 1);
  }

  private makeBar(ins: Instrument, times: number[], openTs: number, closeTs: number, day: string, dayStart: number, minutesPerSample: number): Bar {
    const p = ins.product;
    const now = this.now();
    const codeHash = hashString(ins.code);
    let high = -Infinity;
    let low = Infinity;
    let volume = 0;
    let open = NaN;
    let prev = NaN;
    for (const t of times) {
      if (t > now) break;
      const v = this.priceOf(ins, t);
      if (Number.isNaN(open)) open = v;
      const wig = v * p.vol * 0.03 * hash01(this.seed, codeHash, Math.floor(t / 60) + 1);
      high = Math.max(high, v + wig);
      low = Math.min(low, v - wig);
      volume += this.volumeAt(ins, t, minutesPerSample, dayStart, Number.isNaN(prev) ? 0 : v / prev - 1);
      prev = v;
    }
    const close = this.priceOf(ins, Math.min(this.markTs(ins), closeTs - 1));
    if (Number.isNaN(open)) open = close;
    high = Math.max(high, close, open);
    low = Math.min(low, close, open);
    return {
      open_ts: openTs,
      close_ts: closeTs,
      open: this.roundTick(p, open),
      high: this.roundTick(p, high),
      low: this.roundTick(p, low),
      close: this.roundTick(p, close),
      volume: Math.max(1, Math.round(volume)),
      trading_day: day,
    };
  }

  /** The last `limit` bars of a timeframe (the last one may still be forming). */
  bars(ins: Instrument, tf: string, limit: number): Bar[] {
    const held = HELD[tf as Timeframe];
    if (!held) return [];
    const n = Math.max(0, Math.min(limit, held));
    const now = this.now();
    const cacheKey = `${ins.uid}|${tf}|${n}`;
    const hit = this.cache.get(cacheKey);
    const slot = Math.floor(now);
    if (hit && hit.at === slot) return hit.bars;
    let out: Bar[] | null = null;
    if (!TF_MINUTES[tf] && hit && hit.bars.length) {
      // daily and longer bars: the finished ones stay, only the forming one is computed again
      const [tail] = this.dailyBars(ins, tf, 1);
      if (tail && tail.open_ts === hit.bars[hit.bars.length - 1].open_ts) out = [...hit.bars.slice(0, -1), tail];
    }
    out ??= TF_MINUTES[tf] ? this.intradayBars(ins, TF_MINUTES[tf], n) : this.dailyBars(ins, tf, n);
    this.cache.set(cacheKey, { at: slot, bars: out });
    if (this.cache.size > 600) this.cache.delete(this.cache.keys().next().value!);
    return out;
  }

  private intradayBars(ins: Instrument, minutes: number, n: number): Bar[] {
    const now = this.now();
    const chunks: Bar[][] = [];
    let count = 0;
    for (const day of this.daysBack(ins)) {
      if (count >= n) break;
      const dayBars: Bar[] = [];
      const dayStart = day.segments[0].start;
      let bucket = -1;
      let times: number[] = [];
      let first = 0;
      const flush = () => {
        if (times.length) {
          const last = times[times.length - 1];
          const step = Math.max(1, Math.floor(minutes / 6));
          const sampled = step === 1 ? times : times.filter((_, i) => i % step === 0 || i === times.length - 1);
          dayBars.push(this.makeBar(ins, sampled, first, last + 60, day.label, dayStart, step));
        }
        times = [];
      };
      for (const seg of day.segments) {
        for (let t = seg.start; t < seg.end; t += 60) {
          if (t > now) break;
          const b = Math.floor((t + CN_OFFSET) / (minutes * 60));
          if (b !== bucket) {
            flush();
            bucket = b;
            first = t;
          }
          times.push(t);
        }
        // a bar never spans a break between sessions of one day for 1m-30m
        if (minutes < 60) {
          flush();
          bucket = -1;
        }
      }
      flush();
      if (dayBars.length === 0) continue;
      chunks.push(dayBars);
      count += dayBars.length;
    }
    const all = chunks.reverse().flat();
    return all.slice(Math.max(0, all.length - n));
  }

  private dailyBars(ins: Instrument, tf: string, n: number): Bar[] {
    const now = this.now();
    const days: TradingDaySessions[] = [];
    const needDays = tf === '1d' ? n : tf === '1w' ? n * 5 + 5 : n * 22 + 22;
    for (const day of this.daysBack(ins)) {
      if (day.segments[0].start > now) continue;
      days.push(day);
      if (days.length >= needDays) break;
    }
    days.reverse();
    const groupKey = (d: TradingDaySessions) => {
      if (tf === '1d') return d.day;
      if (tf === '1w') return Math.floor((d.day + 3) / 7); // weeks start on Monday
      return Number(d.label.slice(0, 7).replace('-', ''));
    };
    const groups: TradingDaySessions[][] = [];
    let key = NaN;
    for (const d of days) {
      const k = groupKey(d);
      if (k !== key) {
        groups.push([]);
        key = k;
      }
      groups[groups.length - 1].push(d);
    }
    const sampleStep = tf === '1d' ? (ins.product.market === 'CRYPTO' ? 1800 : 900) : 3600;
    const bars = groups.map((g) => {
      const times: number[] = [];
      for (const d of g) for (const seg of d.segments) for (let t = seg.start; t < seg.end; t += sampleStep) times.push(t);
      const lastDay = g[g.length - 1];
      const firstSeg = g[0].segments[0];
      const lastSeg = lastDay.segments[lastDay.segments.length - 1];
      return this.makeBar(ins, times, firstSeg.start, lastSeg.end, lastDay.label, firstSeg.start, sampleStep / 60);
    });
    return bars.slice(Math.max(0, bars.length - n));
  }

  /** Time-share points of the current (or last) trading day: price and running average price. */
  intraday(ins: Instrument): { trading_day: string | null; points: { ts: number; price: number; avg: number }[] } {
    const now = this.now();
    for (const day of this.daysBack(ins)) {
      if (day.segments[0].start > now) continue;
      const points: { ts: number; price: number; avg: number }[] = [];
      let pv = 0;
      let vol = 0;
      for (const seg of day.segments) {
        for (let t = seg.start; t < seg.end && t <= now; t += 60) {
          const price = this.roundTick(ins.product, this.priceOf(ins, Math.min(t + 59, now)));
          const v = this.volumeAt(ins, t, 1, day.segments[0].start, 0);
          pv += price * v;
          vol += v;
          points.push({ ts: t + 60, price, avg: Number((pv / vol).toFixed(4)) });
        }
      }
      return { trading_day: day.label, points };
    }
    return { trading_day: null, points: [] };
  }

  /** Session state of the domestic commodity market. */
  session(): R.TradingSession {
    const now = this.now();
    if (this.alwaysOpen) {
      const nextMidnight = cnTime(cnDayIndex(now) + 1, 0);
      return { scope: 'commodity', trading_day: dayText(cnDayIndex(now)), state: 'open', label: '连续交易', next_change_in_s: nextMidnight - now, next_label: '00:00 换日' };
    }
    const kind = { kind: 'cn' as const, night: { endHour: 2, endMinute: 30 } };
    const td = currentTradingDay(kind, now);
    const segs = sessionsOf(kind, td).segments;
    const open = segs.find((s) => now >= s.start && now < s.end);
    const label = (s: { start: number; end: number }) => {
      const h = Number(cnClock(s.start).slice(0, 2));
      return h >= 21 ? '夜盘' : h < 12 ? '日盘上午' : '日盘下午';
    };
    const nightSeg = segs.find((s) => Number(cnClock(s.start).slice(0, 2)) >= 21);
    const base = { scope: 'commodity', trading_day: dayText(td), night_opens_ts: nightSeg && nightSeg.start > now ? nightSeg.start : nextNight(now) };
    if (open) {
      return { ...base, state: 'open', label: `${label(open)}交易中`, next_change_in_s: open.end - now, next_label: `${cnClock(open.end)} 收盘` };
    }
    const next = segs.find((s) => s.start > now) ?? sessionsOf(kind, nextTd(kind, td)).segments[0];
    const weekend = [0, 6].includes(new Date((now + CN_OFFSET) * 1000).getUTCDay()) && !open;
    const brk = segs.some((s) => s.end <= now) && segs.some((s) => s.start > now);
    return {
      ...base,
      state: weekend ? 'holiday' : brk ? 'break' : 'closed',
      label: weekend ? '周末休市' : brk ? '盘中休息' : '已收盘',
      next_change_in_s: next ? next.start - now : null,
      next_label: next ? `${cnClock(next.start)} 开盘` : '',
    };
  }
}

function nextTd(kind: { kind: 'cn'; night: { endHour: number; endMinute: number } }, td: number): number {
  let d = td + 1;
  while (sessionsOf(kind, d).segments.length === 0) d++;
  return d;
}

function nextNight(now: number): number {
  let d = cnDayIndex(now);
  for (let i = 0; i < 8; i++, d++) {
    const t = cnTime(d, 21);
    const w = (d + 4) % 7;
    if (t > now && w >= 1 && w <= 5) return t;
  }
  return cnTime(d, 21);
}

// ---------------------------------------------------------------- indicators

export type Series = { label: string; values: (number | null)[] };

function round(v: number, d = 4): number {
  return Number(v.toFixed(d));
}

export function sma(xs: number[], n: number): (number | null)[] {
  const out: (number | null)[] = [];
  let sum = 0;
  for (let i = 0; i < xs.length; i++) {
    sum += xs[i];
    if (i >= n) sum -= xs[i - n];
    out.push(i >= n - 1 ? round(sum / n) : null);
  }
  return out;
}

export function ema(xs: number[], n: number): (number | null)[] {
  const out: (number | null)[] = [];
  const k = 2 / (n + 1);
  let e = NaN;
  for (let i = 0; i < xs.length; i++) {
    e = i === 0 ? xs[0] : xs[i] * k + e * (1 - k);
    out.push(i >= n - 1 ? round(e) : null);
  }
  return out;
}

export function wma(xs: number[], n: number): (number | null)[] {
  const out: (number | null)[] = [];
  const denom = (n * (n + 1)) / 2;
  for (let i = 0; i < xs.length; i++) {
    if (i < n - 1) {
      out.push(null);
      continue;
    }
    let s = 0;
    for (let j = 0; j < n; j++) s += xs[i - j] * (n - j);
    out.push(round(s / denom));
  }
  return out;
}

/** Parses "5,20,60" or "ema20,wma10" into kinds and lengths. */
export function parseMaList(text: string | null): { kind: 'ma' | 'ema' | 'wma'; n: number; tf?: string }[] {
  if (!text) return [];
  const out: { kind: 'ma' | 'ema' | 'wma'; n: number; tf?: string }[] = [];
  for (const raw of text.split(',')) {
    const part = raw.trim().toLowerCase();
    const m = /^(?:(\d+[mhdw]):)?(ma|sma|ema|wma)?(\d{1,4})$/.exec(part);
    if (!m) continue;
    const n = Number(m[3]);
    if (n < 1 || n > 1000) continue;
    const kind = m[2] === 'ema' ? 'ema' : m[2] === 'wma' ? 'wma' : 'ma';
    out.push({ kind, n, tf: m[1] });
  }
  return out.slice(0, 8);
}

export function movingSeries(xs: number[], line: { kind: 'ma' | 'ema' | 'wma'; n: number }): (number | null)[] {
  return line.kind === 'ema' ? ema(xs, line.n) : line.kind === 'wma' ? wma(xs, line.n) : sma(xs, line.n);
}

export function macd(closes: number[], text: string | null): { label: string; dif: (number | null)[]; dea: (number | null)[]; hist: (number | null)[] } | null {
  if (!text) return null;
  const parts = text.split(',').map((s) => Number(s.trim()));
  const [f, s, g] = parts.length === 3 && parts.every((x) => Number.isInteger(x) && x > 0 && x < 500) ? parts : [12, 26, 9];
  const k = (n: number) => 2 / (n + 1);
  let a = closes[0] ?? 0;
  let b = closes[0] ?? 0;
  let d = 0;
  const dif: (number | null)[] = [];
  const dea: (number | null)[] = [];
  const hist: (number | null)[] = [];
  for (let i = 0; i < closes.length; i++) {
    a = i === 0 ? closes[0] : closes[i] * k(f) + a * (1 - k(f));
    b = i === 0 ? closes[0] : closes[i] * k(s) + b * (1 - k(s));
    const di = a - b;
    d = i === 0 ? di : di * k(g) + d * (1 - k(g));
    const ready = i >= s - 1;
    dif.push(ready ? round(di) : null);
    dea.push(ready ? round(d) : null);
    hist.push(ready ? round(2 * (di - d)) : null);
  }
  return { label: `MACD(${f},${s},${g})`, dif, dea, hist };
}
