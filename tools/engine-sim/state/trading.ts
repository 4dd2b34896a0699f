/** Paper-trading books: positions marked to market, fills, the action log and the paper report. */
import { cnDayIndex, dayText } from '../calendar.ts';
import type * as R from '../../../client/core/records.ts';
import type { Rng } from '../rng.ts';
import type { Signal } from './engine.ts';
import type { Instrument } from './instruments.ts';
import type { Market } from './market.ts';

export type Target = { price: number; ratio: number; armed: boolean };

export type Position = {
  book: string;
  symbol: string;
  code: string;
  name: string;
  instrument: 'option' | 'futures';
  direction: 'long' | 'short';
  is_call?: boolean;
  strike?: number;
  expiry?: string;
  underlying: Instrument;
  qty: number;
  avg_price: number;
  multiplier: number;
  stop: number | null;
  targets: Target[];
  locked: boolean;
  pick_note: string;
  rule_id: string;
  signal_key: string;
  opened_at: number;
  entry_underlying: number;
  spikes_blocked: number;
};

export type Fill = {
  id: number;
  book: string;
  ts: number;
  kind: string;
  instrument: 'option' | 'futures';
  symbol: string;
  code: string;
  underlying: string;
  side: 'buy' | 'sell';
  qty: number;
  price: number;
  price_basis: string;
  fee: number;
  realized: number;
  rule_id: string;
  signal_key: string;
  multiplier: number;
};

export type Book = { book: string; label: string; live: boolean; instrument: 'option' | 'futures'; enabled: boolean; initial_cash: number; funding: number };

export type LogRow = {
  id: number; ts: number; first_ts: number; count: number; result: 'fill' | 'reject' | 'fail' | 'skip'; result_label: string;
  tone: 'red' | 'amber' | 'gray' | 'green'; kind_label: string; symbol: string; code: string; source: string; reason: string;
  reason_label: string; detail: string; metrics: Record<string, number | null>;
};

const REASONS: Record<string, string> = {
  premium_cap: '权利金总额到顶',
  liquidity: '流动性不足',
  min_fill: '缩量后不足实付下限',
  session_closed: '不在交易时段',
  duplicate: '同一信号已开过',
  entry: '按信号开仓',
  manual: '手动操作',
  stop: '触发止损',
  target: '触发止盈',
};

const round2 = (v: number) => Math.round(v * 100) / 100;

export class Trading {
  books: Book[] = [
    { book: 'option', label: '期权', live: true, instrument: 'option', enabled: true, initial_cash: 2_000_000, funding: 0 },
    { book: 'crypto', label: '加密', live: true, instrument: 'futures', enabled: true, initial_cash: 100_000, funding: -12.4 },
    { book: 'us', label: '美股', live: false, instrument: 'futures', enabled: false, initial_cash: 2_000_000, funding: 0 },
  ];
  positions: Position[] = [];
  fills: Fill[] = [];
  log: LogRow[] = [];
  private fillId = 1;
  private logId = 1;
  lineGuard = { confirm_bars: 1, buffer_pct: 0.0005 };

  constructor(
    private readonly market: Market,
    private readonly rng: Rng,
    private readonly now: () => number,
  ) {
    this.seedHistory(rng.fork('trading'));
  }

  private seedHistory(r: Rng) {
    const now = this.now();
    const cn = this.market.products().filter((p) => p.options && p.market === 'CN');
    // closed option trades over the last three weeks
    for (let i = 0; i < 26; i++) {
      const p = r.pick(cn);
      const ins = this.market.mainContractOf(p);
      const open = now - Math.floor(r.range(3 * 3600, 21 * 86400));
      const pos = this.makeOption(r, ins, 'option', open, `HIST-${i}`, r.pick(['trend-pullback-m15', 'range-break-1m', 'ma-breakout']));
      const exitTs = Math.min(now - 600, open + Math.floor(r.range(1800, 3 * 86400)));
      const kind = r.pick(['stop', 'stop', 'target', 'target', 'early', 'horizon', 'manual', 'expiry']);
      const [lo, hi] = ({ stop: [0.45, 0.75], target: [1.25, 1.9], early: [0.8, 1.1], horizon: [0.7, 1.3], manual: [0.75, 1.35], expiry: [0.02, 0.1] } as Record<string, [number, number]>)[kind];
      const exitPx = pos.avg_price * r.range(lo, hi);
      this.pushFill(pos, 'entry', 'buy', pos.qty, pos.avg_price, open, 0);
      this.pushFill(pos, kind, 'sell', pos.qty, this.market.roundTick(p, Math.max(p.tick, exitPx)), exitTs, (exitPx - pos.avg_price) * pos.qty * pos.multiplier);
    }
    // open option positions
    for (const p of cn.slice(0, 4)) {
      const ins = this.market.mainContractOf(p);
      const open = now - Math.floor(r.range(1800, 2 * 86400));
      const pos = this.makeOption(r, ins, 'option', open, `OPEN-${p.product}`, r.pick(['trend-pullback-m15', 'range-break-1m']));
      const u = pos.entry_underlying;
      if (r.chance(0.7)) pos.stop = this.market.roundTick(p, pos.is_call ? u * 0.985 : u * 1.015);
      if (r.chance(0.7)) pos.targets = [{ price: this.market.roundTick(p, pos.is_call ? u * 1.02 : u * 0.98), ratio: 0.5, armed: true }];
      this.positions.push(pos);
      this.pushFill(pos, 'entry', 'buy', pos.qty, pos.avg_price, open, 0);
    }
    if (this.positions.length) this.positions[this.positions.length - 1].locked = true;
    // crypto futures
    for (const p of this.market.products().filter((q) => q.market === 'CRYPTO')) {
      const ins = this.market.continuousOf(p);
      const open = now - Math.floor(r.range(3600, 86400));
      const dir = r.pick(['long', 'short'] as const);
      const entry = this.market.roundTick(p, this.market.priceOf(ins, open));
      const pos: Position = {
        book: 'crypto', symbol: ins.symbol, code: ins.code, name: ins.name, instrument: 'futures', direction: dir, underlying: ins,
        qty: p.product === 'BTC' ? 10 : 40, avg_price: entry, multiplier: p.multiplier, stop: this.market.roundTick(p, entry * (dir === 'long' ? 0.97 : 1.03)),
        targets: [], locked: false, pick_note: '突破后回踩确认', rule_id: 'trend-pullback-m15', signal_key: `CRYPTO-${p.product}`, opened_at: open, entry_underlying: entry, spikes_blocked: 0,
      };
      this.positions.push(pos);
      this.pushFill(pos, 'entry', dir === 'long' ? 'buy' : 'sell', pos.qty, entry, open, 0);
    }
    this.fills.sort((a, b) => a.ts - b.ts);
    // action log: the fills plus refusals
    for (const f of this.fills) this.logFill(f, f.kind === 'entry' ? 'entry' : f.kind);
    for (let i = 0; i < 30; i++) {
      const p = r.pick(cn);
      const ins = this.market.continuousOf(p);
      const reason = r.pick(['premium_cap', 'liquidity', 'min_fill', 'session_closed', 'duplicate']);
      const ts = now - Math.floor(r.range(60, 6 * 86400));
      this.pushLog({ ts, result: reason === 'duplicate' ? 'skip' : 'reject', symbol: ins.symbol, code: this.market.mainContractOf(p).code, reason, detail: reason === 'premium_cap' ? '已投权利金达到权益的 30%' : REASONS[reason], metrics: { equity: 1_980_000, premium_cap: 594_000, premium_used: 590_000, premium_room: 4000, cash: 1_400_000, qty: null, price: null, ref_price: this.market.priceOf(ins, ts), notional: null, risk: null, fee: null, realized: null } });
    }
    this.log.sort((a, b) => a.ts - b.ts);
  }

  private makeOption(r: Rng, ins: Instrument, book: string, at: number, key: string, rule: string): Position {
    const p = ins.product;
    const u = this.market.priceOf(ins, at);
    const isCall = r.chance(0.55);
    const step = Math.pow(10, Math.floor(Math.log10(u)) - 1) * (u > 10000 ? 5 : 2);
    const strike = Math.round((u * (isCall ? 1.01 : 0.99)) / step) * step;
    const expiryDay = cnDayIndex(at) + 20 + r.int(0, 40);
    const code = `${ins.code}${p.exchange === 'DCE' || p.exchange === 'GFEX' ? `-${isCall ? 'C' : 'P'}-` : isCall ? 'C' : 'P'}${Number(strike.toFixed(4))}`;
    const pos: Position = {
      book, symbol: code, code, name: `${p.name}${ins.month ?? ''}${isCall ? '购' : '沽'}${Number(strike.toFixed(4))}`, instrument: 'option',
      direction: 'long', is_call: isCall, strike: Number(strike.toFixed(4)), expiry: dayText(expiryDay), underlying: ins,
      qty: r.int(2, 12), avg_price: 0, multiplier: p.multiplier, stop: null, targets: [], locked: false,
      pick_note: `${rule} 触发，按到期和成交额选了${isCall ? '认购' : '认沽'}`, rule_id: rule, signal_key: key, opened_at: at, entry_underlying: this.market.roundTick(p, u), spikes_blocked: r.int(0, 2),
    };
    pos.avg_price = this.market.roundTick(p, this.optionMark(pos, at));
    return pos;
  }

  optionMark(pos: Position, ts: number): number {
    const p = pos.underlying.product;
    const u = this.market.priceOf(pos.underlying, Math.min(ts, this.market.markTs(pos.underlying)));
    const k = pos.strike ?? u;
    const days = Math.max(0, (Date.parse(`${pos.expiry}T15:00:00+08:00`) / 1000 - ts) / 86400);
    const intrinsic = pos.is_call ? Math.max(0, u - k) : Math.max(0, k - u);
    const tv = u * p.vol * Math.sqrt(250) * Math.sqrt(days / 365) * 0.4;
    return Math.max(p.tick, intrinsic + tv);
  }

  markOf(pos: Position): number | null {
    if (pos.instrument === 'option') return this.market.roundTick(pos.underlying.product, this.optionMark(pos, this.now()));
    return this.market.last(pos.underlying);
  }

  private fee(pos: Position, qty: number, price: number): number {
    return round2(pos.instrument === 'option' ? qty * 5 : Math.abs(qty * price * pos.multiplier) * 0.0005);
  }

  private pushFill(pos: Position, kind: string, side: 'buy' | 'sell', qty: number, price: number, ts: number, realized: number): Fill {
    const fee = this.fee(pos, qty, price);
    const f: Fill = {
      id: this.fillId++, book: pos.book, ts, kind, instrument: pos.instrument, symbol: pos.symbol, code: pos.code, underlying: pos.underlying.uid,
      side, qty, price, price_basis: 'last', fee, realized: round2(realized - (kind === 'entry' ? 0 : fee)), rule_id: pos.rule_id, signal_key: pos.signal_key, multiplier: pos.multiplier,
    };
    this.fills.push(f);
    if (this.fills.length > 20000) this.fills.splice(0, this.fills.length - 20000);
    return f;
  }

  private pushLog(row: Omit<LogRow, 'id' | 'first_ts' | 'count' | 'result_label' | 'tone' | 'kind_label' | 'source' | 'reason_label'> & { kind_label?: string }) {
    const tone = row.result === 'fill' ? 'green' : row.result === 'reject' ? 'amber' : row.result === 'fail' ? 'red' : 'gray';
    const label = { fill: '成交', reject: '拒绝', fail: '失败', skip: '跳过' }[row.result];
    const prev = this.log[this.log.length - 1];
    if (prev && prev.result === row.result && prev.reason === row.reason && prev.symbol === row.symbol && row.result !== 'fill' && row.ts - prev.ts < 600) {
      prev.count += 1;
      prev.ts = row.ts;
      return;
    }
    if (this.log.length > 5000) this.log.splice(0, this.log.length - 5000);
    this.log.push({ ...row, id: this.logId++, first_ts: row.ts, count: 1, result_label: label, tone, kind_label: row.kind_label ?? (row.result === 'fill' ? '开仓' : '开仓请求'), source: row.reason === 'manual' ? 'desk' : 'engine', reason_label: REASONS[row.reason] ?? row.reason });
  }

  private logFill(f: Fill, reason: string) {
    this.pushLog({
      ts: f.ts, result: 'fill', symbol: f.symbol, code: f.code, reason, detail: `${f.side === 'buy' ? '买入' : '卖出'} ${f.qty} 手 @ ${f.price}`,
      kind_label: f.kind === 'entry' ? '开仓' : '平仓',
      metrics: { equity: null, premium_cap: null, premium_used: null, premium_room: null, cash: null, qty: f.qty, price: f.price, ref_price: null, notional: round2(f.qty * f.price), risk: null, fee: f.fee, realized: f.realized },
    });
  }

  bookOf(key: string | null | undefined): Book | undefined {
    return this.books.find((b) => b.book === (key || 'option'));
  }

  private today(): string {
    return dayText(cnDayIndex(this.now()));
  }

  positionView(pos: Position) {
    const last = this.markOf(pos);
    const sign = pos.direction === 'long' ? 1 : -1;
    const upnl = last == null ? null : round2(sign * (last - pos.avg_price) * pos.qty * pos.multiplier);
    const mark_underlying = this.market.last(pos.underlying);
    const days_left = pos.expiry ? Math.max(0, Math.ceil((Date.parse(`${pos.expiry}T15:00:00+08:00`) / 1000 - this.now()) / 86400)) : undefined;
    return {
      symbol: pos.symbol, code: pos.code, name: pos.name, instrument: pos.instrument, direction: pos.direction,
      is_call: pos.is_call, strike: pos.strike, expiry: pos.expiry, days_left, underlying: pos.underlying.uid,
      qty: pos.qty, avg_price: pos.avg_price, last_price: last, mark_stale: !this.market.inSession(pos.underlying),
      unrealized_pnl: upnl, unrealized_pct: last == null ? null : Number(((sign * (last - pos.avg_price)) / pos.avg_price * 100).toFixed(2)),
      notional: round2((last ?? pos.avg_price) * pos.qty * pos.multiplier), multiplier: pos.multiplier,
      premium_paid: pos.instrument === 'option' ? round2(pos.avg_price * pos.qty * pos.multiplier) : undefined,
      entry_underlying: pos.entry_underlying, mark_underlying,
      stop: pos.stop, target: pos.targets[0]?.price ?? null, target_armed: pos.targets[0]?.armed ?? false,
      targets: pos.targets.map((t) => ({ ...t })), locked: pos.locked, pick_note: pos.pick_note, rule_id: pos.rule_id, spikes_blocked: pos.spikes_blocked,
    };
  }

  private accountOf(book: Book) {
    const fills = this.fills.filter((f) => f.book === book.book);
    const positions = this.positions.filter((p) => p.book === book.book);
    const realized = round2(fills.reduce((a, f) => a + f.realized, 0));
    const fees = round2(fills.reduce((a, f) => a + f.fee, 0));
    const views = positions.map((p) => this.positionView(p));
    const unrealized = round2(views.reduce((a, v) => a + (v.unrealized_pnl ?? 0), 0));
    const premium = round2(positions.filter((p) => p.instrument === 'option').reduce((a, p) => a + p.avg_price * p.qty * p.multiplier, 0));
    const positionValue = round2(views.reduce((a, v) => a + (v.instrument === 'option' ? v.notional : 0), 0));
    const cash = round2(book.initial_cash + realized - fees - premium + book.funding);
    const equity = round2(book.instrument === 'option' ? cash + positionValue : cash + unrealized);
    const today = this.today();
    const realizedToday = round2(fills.filter((f) => dayText(cnDayIndex(f.ts)) === today).reduce((a, f) => a + f.realized, 0));
    return { fills, positions, views, realized, fees, unrealized, premium, positionValue, cash, equity, realizedToday };
  }

  books_() {
    return {
      ok: true,
      note: '每本账独立本金与权益。',
      books: this.books.map((b) => {
        const a = this.accountOf(b);
        return {
          book: b.book, label: b.label, live: b.live, instrument: b.instrument, enabled: b.enabled, initial_cash: b.initial_cash, cash: a.cash,
          equity: a.equity, return_pct: Number(((a.equity - b.initial_cash) / b.initial_cash).toFixed(4)), realized: a.realized, unrealized: a.unrealized,
          fees: a.fees, funding: b.funding, positions: a.positions.length, trading_day: this.market.tradingDay(this.market.continuousOf(this.market.products()[0])),
        };
      }),
    };
  }

  snapshot(bookKey?: string | null) {
    const book = this.bookOf(bookKey);
    if (!book) return null;
    const a = this.accountOf(book);
    const capPct = 0.3;
    const margin = book.instrument === 'futures' ? round2(a.views.reduce((s, v) => s + v.notional, 0) * 0.1) : 0;
    const prevEquity = round2(a.equity - a.realizedToday - a.unrealized * 0.4);
    return {
      live: book.live, book: book.book, instrument: book.instrument, cash: a.cash, equity: a.equity, available: round2(a.cash - margin),
      position_value: a.positionValue, margin_used: margin, risk_degree: a.equity > 0 ? Number(((margin + a.premium) / a.equity).toFixed(4)) : 0,
      unrealized_pnl: a.unrealized, realized_pnl_today: a.realizedToday, realized_pnl_total: a.realized,
      premium_cap_pct: book.instrument === 'option' ? capPct : null, premium_cap: book.instrument === 'option' ? round2(a.equity * capPct) : null,
      premium_used: book.instrument === 'option' ? a.premium : null, premium_room: book.instrument === 'option' ? round2(Math.max(0, a.equity * capPct - a.premium)) : null,
      today: { basis: 'equity', pnl: round2(a.equity - prevEquity), realized: a.realizedToday, unrealized: a.unrealized, prev_day: dayText(cnDayIndex(this.now()) - 1) },
      open_orders: [], missed_orders: [],
      pending: book.instrument === 'option' ? [{ code: 'rb888', state: 'pullback', line: 3280, span: 12, need: 2, label: '等回踩 3280 确认' }] : [],
      line_guard: { ...this.lineGuard },
      positions: a.views,
    };
  }

  find(key: string): Position | undefined {
    return this.positions.find((p) => p.symbol === key || p.code === key);
  }

  setLines(key: string, body: Record<string, unknown>) {
    const pos = this.find(key);
    if (!pos) return { status: 404, body: { ok: false, error: '找不到这笔持仓' } };
    if (!('stop' in body) && !('targets' in body)) return { status: 400, body: { ok: false, error: '要给 stop 或 targets' } };
    let stop = pos.stop;
    if ('stop' in body) {
      if (body.stop === null) stop = null;
      else if (typeof body.stop === 'number' && Number.isFinite(body.stop) && body.stop > 0) stop = body.stop;
      else return { status: 400, body: { ok: false, error: '止损价必须是正数' } };
    }
    let targets = pos.targets;
    if ('targets' in body) {
      if (!Array.isArray(body.targets)) return { status: 400, body: { ok: false, error: 'targets 必须是列表' } };
      const mark = this.market.last(pos.underlying);
      const next: Target[] = [];
      for (const t of body.targets as unknown[]) {
        const o = (t ?? {}) as Record<string, unknown>;
        const price = o.price;
        const ratio = o.ratio ?? 1;
        if (typeof price !== 'number' || !(price > 0)) return { status: 400, body: { ok: false, error: '止盈价必须是正数' } };
        if (typeof ratio !== 'number' || !(ratio > 0 && ratio <= 1)) return { status: 400, body: { ok: false, error: '平仓比例要在 0 到 1 之间' } };
        const bullish = pos.instrument === 'option' ? !!pos.is_call : pos.direction === 'long';
        const beyond = bullish ? mark >= price : mark <= price;
        next.push({ price, ratio, armed: !beyond });
      }
      targets = next;
    }
    pos.stop = stop;
    pos.targets = targets;
    return { status: 200, body: { ok: true } };
  }

  setLock(key: string, locked: unknown) {
    const pos = this.find(key);
    if (!pos) return { status: 404, body: { ok: false, error: '找不到这笔持仓' } };
    if (typeof locked !== 'boolean') return { status: 400, body: { ok: false, error: 'locked 必须是 true 或 false' } };
    pos.locked = locked;
    const warning = locked && pos.stop == null ? '已锁定，但这笔没有止损线 —— 自动出场暂停期间请自己盯着' : undefined;
    return { status: 200, body: { ok: true, trade: this.snapshot(pos.book) ?? undefined, warning } };
  }

  add(key: string, amount: unknown) {
    const pos = this.find(key);
    if (!pos) return { status: 404, body: { ok: false, error: '找不到这笔持仓' } };
    if (typeof amount !== 'number' || !(amount > 0)) return { status: 400, body: { ok: false, error: '加仓金额必须大于 0' } };
    const price = this.markOf(pos) ?? pos.avg_price;
    const qty = Math.floor(amount / (price * pos.multiplier));
    if (qty < 1) return { status: 200, body: { ok: false, error: `金额不够 1 手（1 手约 ${round2(price * pos.multiplier)} 元）` } };
    const fill = this.pushFill(pos, 'entry', pos.direction === 'long' ? 'buy' : 'sell', qty, price, this.now(), 0);
    pos.avg_price = this.market.roundTick(pos.underlying.product, (pos.avg_price * pos.qty + price * qty) / (pos.qty + qty));
    pos.qty += qty;
    this.logFill(fill, 'manual');
    return { status: 200, body: { ok: true, fill: { qty, price, fee: fill.fee } } };
  }

  private closeLots(pos: Position, lots: number, kind: string) {
    const price = this.markOf(pos) ?? pos.avg_price;
    const sign = pos.direction === 'long' ? 1 : -1;
    const realized = sign * (price - pos.avg_price) * lots * pos.multiplier;
    const fill = this.pushFill(pos, kind, pos.direction === 'long' ? 'sell' : 'buy', lots, price, this.now(), realized);
    pos.qty -= lots;
    if (pos.qty <= 0) this.positions = this.positions.filter((p) => p !== pos);
    this.logFill(fill, kind === 'manual' ? 'manual' : kind);
    return fill;
  }

  close(key: string, body: Record<string, unknown>) {
    const pos = this.find(key);
    if (!pos) return { status: 404, body: { ok: false, error: '找不到这笔持仓' } };
    let ratio = 1;
    if (body.ratio !== undefined) {
      if (typeof body.ratio !== 'number' || !(body.ratio > 0 && body.ratio <= 1)) return { status: 400, body: { ok: false, error: '平仓比例要在 0 到 1 之间' } };
      ratio = body.ratio;
    }
    const lots = ratio >= 1 ? pos.qty : Math.max(1, Math.min(pos.qty, Math.ceil(pos.qty * ratio)));
    const fill = this.closeLots(pos, lots, 'manual');
    return { status: 200, body: { ok: true, closed_qty: lots, fill: { qty: fill.qty, price: fill.price, fee: fill.fee, realized: fill.realized } } };
  }

  closeAll(bookKey = 'option') {
    const results: { ok: boolean; code: string; error?: string }[] = [];
    const skipped: { symbol: string; code: string; reason: string }[] = [];
    let closed = 0;
    for (const pos of this.positions.filter((p) => p.book === bookKey)) {
      if (pos.locked) {
        skipped.push({ symbol: pos.symbol, code: pos.code, reason: 'locked' });
        continue;
      }
      this.closeLots(pos, pos.qty, 'manual');
      results.push({ ok: true, code: pos.code });
      closed++;
    }
    return { status: 200, body: { ok: true, closed, skipped, results, trade: this.snapshot(bookKey) ?? undefined } };
  }

  resetBook(bookKey: string, capital: number) {
    const book = this.bookOf(bookKey);
    if (!book) return false;
    book.initial_cash = capital;
    book.funding = 0;
    this.positions = this.positions.filter((p) => p.book !== bookKey);
    this.fills = this.fills.filter((f) => f.book !== bookKey);
    return true;
  }

  /** The engine opens an option position by itself on some alerts. */
  onSignal(sig: Signal, r: Rng) {
    const ins = this.market.resolve(sig.symbol);
    if (!ins || ins.product.market !== 'CN' || !ins.product.options || sig.direction === 'neutral') return;
    const main = this.market.mainContractOf(ins.product);
    const open = this.positions.filter((p) => p.book === 'option');
    const held = open.some((p) => p.underlying.product === ins.product);
    if (held || open.length >= 8 || !r.chance(0.35)) {
      this.pushLog({ ts: sig.fired_at, result: 'reject', symbol: sig.symbol, code: main.code, reason: r.pick(['premium_cap', 'liquidity', 'min_fill']), detail: '条件不满足，这次没开', metrics: { equity: null, premium_cap: null, premium_used: null, premium_room: null, cash: null, qty: null, price: null, ref_price: sig.trigger_price, notional: null, risk: null, fee: null, realized: null } });
      return;
    }
    const pos = this.makeOption(r, main, 'option', sig.fired_at, sig.dedup_key, sig.rule_id);
    pos.is_call = sig.direction === 'long';
    pos.avg_price = this.market.roundTick(main.product, this.optionMark(pos, sig.fired_at));
    // default protective lines on the underlying, so positions also leave by themselves
    const u = pos.entry_underlying;
    const tick = (v: number) => this.market.roundTick(main.product, v);
    pos.stop = tick(pos.is_call ? u * 0.99 : u * 1.01);
    pos.targets = [{ price: tick(pos.is_call ? u * 1.015 : u * 0.985), ratio: 0.5, armed: true }, { price: tick(pos.is_call ? u * 1.03 : u * 0.97), ratio: 1, armed: true }];
    this.positions.push(pos);
    this.logFill(this.pushFill(pos, 'entry', 'buy', pos.qty, pos.avg_price, sig.fired_at, 0), 'entry');
  }

  /** Protective lines: stops and targets on the underlying, checked on each tick. */
  tick() {
    for (const pos of [...this.positions]) {
      if (pos.locked || pos.instrument !== 'option') continue;
      const u = this.market.last(pos.underlying);
      const bull = !!pos.is_call;
      if (pos.stop != null && (bull ? u <= pos.stop : u >= pos.stop)) {
        this.closeLots(pos, pos.qty, 'stop');
        continue;
      }
      for (const t of [...pos.targets]) {
        const crossed = bull ? u >= t.price : u <= t.price;
        if (!t.armed) {
          if (!crossed) t.armed = true;
          continue;
        }
        if (crossed) {
          const lots = t.ratio >= 1 ? pos.qty : Math.max(1, Math.min(pos.qty, Math.ceil(pos.qty * t.ratio)));
          pos.targets = pos.targets.filter((x) => x !== t);
          this.closeLots(pos, lots, 'target');
          if (!this.positions.includes(pos)) break;
        }
      }
    }
  }

  tradeLog(q: { days: number; result?: string | null; kind?: string | null; reason?: string | null; symbol?: string | null; limit: number }) {
    const since = this.now() - Math.max(1, q.days) * 86400;
    let rows = this.log.filter((r) => r.ts >= since);
    const all = rows;
    if (q.result) rows = rows.filter((r) => r.result === q.result);
    if (q.kind) rows = rows.filter((r) => r.kind_label === q.kind || r.result === q.kind);
    if (q.reason) rows = rows.filter((r) => r.reason === q.reason);
    if (q.symbol) rows = rows.filter((r) => r.symbol.includes(q.symbol!) || r.code.includes(q.symbol!));
    const today = this.today();
    const isToday = (r: LogRow) => dayText(cnDayIndex(r.ts)) === today;
    const counts = new Map<string, number>();
    for (const r of all) if (r.result !== 'fill') counts.set(r.reason, (counts.get(r.reason) ?? 0) + r.count);
    const reasons = [...counts.entries()].sort((a, b) => b[1] - a[1]).map(([reason, count]) => ({ reason, label: REASONS[reason] ?? reason, count }));
    const refusals = reasons.reduce((a, r) => a + r.count, 0);
    return {
      ok: true, since, total: rows.length, detail: '',
      rows: rows.slice().reverse().slice(0, q.limit),
      stats: {
        rejected_today: all.filter((r) => isToday(r) && r.result === 'reject').reduce((a, r) => a + r.count, 0),
        filled_today: all.filter((r) => isToday(r) && r.result === 'fill').length,
        signals_today: all.filter(isToday).length,
        keep_days: 30,
        log_total: this.log.length,
        top_reason: reasons[0] ? { label: reasons[0].label, count: reasons[0].count, share: Number((reasons[0].count / Math.max(1, refusals)).toFixed(3)) } : null,
        reasons,
      },
    };
  }

  paper(q: { days?: number | null; symbol?: string | null; rule_id?: string | null; closed_only?: boolean; instrument?: string | null; book?: string | null; limit: number }): R.PaperReport & { book: string } {
    const book = this.bookOf(q.book) ?? this.books[0];
    let fills = this.fills.filter((f) => f.book === book.book);
    if (q.days) fills = fills.filter((f) => f.ts >= this.now() - q.days! * 86400);
    if (q.symbol) fills = fills.filter((f) => f.symbol.includes(q.symbol!) || f.underlying.includes(q.symbol!) || f.code.includes(q.symbol!));
    if (q.rule_id) fills = fills.filter((f) => f.rule_id === q.rule_id);
    if (q.instrument) fills = fills.filter((f) => f.instrument === q.instrument);
    // round trips keyed by signal
    const bySig = new Map<string, Fill[]>();
    for (const f of fills) bySig.set(f.signal_key, [...(bySig.get(f.signal_key) ?? []), f]);
    const trades = [...bySig.values()].map((list) => {
      const entry = list.find((f) => f.kind === 'entry')!;
      const exits = list.filter((f) => f.kind !== 'entry');
      const pnl = round2(list.reduce((a, f) => a + f.realized, 0) - (entry ? entry.fee : 0));
      const closedQty = exits.reduce((a, f) => a + f.qty, 0);
      const entryQty = list.filter((f) => f.kind === 'entry').reduce((a, f) => a + f.qty, 0);
      const cost = entry ? entry.price * entryQty * entry.multiplier : 0;
      return {
        cost: round2(cost), signal_key: entry?.signal_key ?? list[0].signal_key, symbol: list[0].symbol, instrument: list[0].instrument, rule_id: list[0].rule_id,
        entry_ts: entry?.ts ?? null, exit_ts: exits.length ? exits[exits.length - 1].ts : null, entry_price: entry?.price ?? null,
        exit_price: exits.length ? exits[exits.length - 1].price : null, qty: entryQty, closed: closedQty >= entryQty && exits.length > 0,
        exit_kind: exits.length ? exits[exits.length - 1].kind : null, net_pnl: pnl, fees: round2(list.reduce((a, f) => a + f.fee, 0)),
        ret: cost ? Number((pnl / cost).toFixed(4)) : null,
      };
    });
    const closed = trades.filter((t) => t.closed);
    const wins = closed.filter((t) => t.net_pnl > 0);
    const losses = closed.filter((t) => t.net_pnl <= 0);
    const sum = (xs: number[]) => xs.reduce((a, b) => a + b, 0);
    const net = round2(sum(closed.map((t) => t.net_pnl)));
    const fees = round2(sum(fills.map((f) => f.fee)));
    const grossWin = sum(wins.map((t) => t.net_pnl));
    const grossLoss = -sum(losses.map((t) => t.net_pnl));
    const mean = closed.length ? net / closed.length : 0;
    const std = closed.length > 1 ? Math.sqrt(sum(closed.map((t) => (t.net_pnl - mean) ** 2)) / (closed.length - 1)) : null;
    // equity curve from closed trades
    let eq = book.initial_cash;
    const curve = [{ ts: (closed[0]?.entry_ts ?? this.now()) - 3600, equity: eq }];
    const daily = new Map<string, number>();
    for (const t of closed.slice().sort((a, b) => (a.exit_ts ?? 0) - (b.exit_ts ?? 0))) {
      eq = round2(eq + t.net_pnl);
      curve.push({ ts: t.exit_ts!, equity: eq });
      daily.set(dayText(cnDayIndex(t.exit_ts!)), eq);
    }
    let peak = book.initial_cash;
    let mdd = 0;
    for (const c of curve) {
      peak = Math.max(peak, c.equity);
      mdd = Math.max(mdd, (peak - c.equity) / peak);
    }
    const dayPnl = new Map<string, number>();
    for (const t of closed) dayPnl.set(dayText(cnDayIndex(t.exit_ts!)), (dayPnl.get(dayText(cnDayIndex(t.exit_ts!))) ?? 0) + t.net_pnl);
    const dayVals = [...dayPnl.values()];
    const dmean = dayVals.length ? sum(dayVals) / dayVals.length : 0;
    const dvol = dayVals.length > 1 ? Math.sqrt(sum(dayVals.map((v) => (v - dmean) ** 2)) / (dayVals.length - 1)) : null;
    const exitMix: Record<string, number> = {};
    for (const t of closed) if (t.exit_kind) exitMix[t.exit_kind] = (exitMix[t.exit_kind] ?? 0) + 1;
    const rate = (k: string) => (closed.length ? Number(((exitMix[k] ?? 0) / closed.length).toFixed(3)) : null);
    const best = [...dayPnl.entries()].sort((a, b) => b[1] - a[1]);
    const group = <K extends string>(key: (t: (typeof trades)[number]) => K) => {
      const m = new Map<K, typeof closed>();
      for (const t of closed) m.set(key(t), [...(m.get(key(t)) ?? []), t]);
      return m;
    };
    const rKind = book.instrument === 'option' ? 'premium' : 'r';
    const byRule = [...group((t) => t.rule_id).entries()].map(([rule, list]) => ({
      key: rule, rule_id: rule, thin: list.length < 5, closed_trades: list.length, win_rate: Number((list.filter((t) => t.net_pnl > 0).length / list.length).toFixed(3)),
      avg_r: Number((sum(list.map((t) => t.ret ?? 0)) / list.length).toFixed(3)), r_kind: rKind, net_pnl: round2(sum(list.map((t) => t.net_pnl))),
    }));
    const bySymbol = [...group((t) => t.symbol).entries()].map(([symbol, list]) => ({
      symbol, instrument: list[0].instrument, closed_trades: list.length, wins: list.filter((t) => t.net_pnl > 0).length, losses: list.filter((t) => t.net_pnl <= 0).length,
      win_rate: Number((list.filter((t) => t.net_pnl > 0).length / list.length).toFixed(3)), total_fees: round2(sum(list.map((t) => t.fees))), net_pnl: round2(sum(list.map((t) => t.net_pnl))),
      avg_r: Number((sum(list.map((t) => t.ret ?? 0)) / list.length).toFixed(3)), r_kind: rKind,
    }));
    const byInstrument = [...group((t) => t.instrument).entries()].map(([instrument, list]) => ({ instrument, closed_trades: list.length, net_pnl: round2(sum(list.map((t) => t.net_pnl))) }));
    const openPnl = this.positions.filter((p) => p.book === book.book).reduce((a, p) => a + (this.positionView(p).unrealized_pnl ?? 0), 0);
    const incomplete = trades.filter((t) => !t.closed);
    const shown = q.closed_only ? fills.filter((f) => closed.some((t) => t.signal_key === f.signal_key)) : fills;
    const realizedAll = round2(sum(fills.map((f) => f.realized)));
    return {
      live: book.live, book: book.book,
      fills: shown.slice().reverse().slice(0, q.limit).map(({ book: _b, underlying: _u, code: _c, multiplier: _m, ...f }) => f),
      total_fills: shown.length,
      trades: (q.closed_only ? closed : trades).slice().reverse(),
      stats: {
        closed_trades: closed.length, incomplete_trades: incomplete.length, incomplete_pnl: round2(sum(incomplete.map((t) => t.net_pnl))), instrument: book.instrument,
        win_rate: closed.length ? Number((wins.length / closed.length).toFixed(3)) : null,
        profit_factor: grossLoss > 0 ? Number((grossWin / grossLoss).toFixed(2)) : null,
        payoff: wins.length && losses.length ? Number((grossWin / wins.length / (grossLoss / losses.length || 1)).toFixed(2)) : null,
        expectancy: closed.length ? round2(mean) : null, net_pnl: net, net_pnl_total: round2(net + openPnl), gross_pnl: round2(net + fees), total_fees: fees,
        fee_share: net + fees !== 0 ? Number((fees / Math.abs(net + fees)).toFixed(3)) : null,
        avg_r: closed.length ? Number((sum(closed.map((t) => t.ret ?? 0)) / closed.length).toFixed(3)) : null, r_kind: rKind,
        avg_return: closed.length ? Number((sum(closed.map((t) => t.ret ?? 0)) / closed.length).toFixed(4)) : null,
        avg_premium: rKind === 'premium' && closed.length ? round2(sum(closed.map((t) => t.cost)) / closed.length) : null,
        total_premium: rKind === 'premium' ? round2(sum(closed.map((t) => t.cost))) : null,
        premium_return: rKind === 'premium' && sum(closed.map((t) => t.cost)) > 0 ? Number((net / sum(closed.map((t) => t.cost))).toFixed(4)) : null,
        avg_win: wins.length ? round2(grossWin / wins.length) : null, avg_loss: losses.length ? round2(grossLoss / losses.length) : null,
        largest_win: wins.length ? round2(Math.max(...wins.map((t) => t.net_pnl))) : null, largest_loss: losses.length ? round2(-Math.min(...losses.map((t) => t.net_pnl))) : null,
        std_pnl: std == null ? null : round2(std), sharpe: dvol ? Number(((dmean / dvol) * Math.sqrt(250)).toFixed(2)) : null, daily_vol: dvol == null ? null : round2(dvol),
        trading_days: dayPnl.size, sharpe_note: dayPnl.size < 20 ? `只有 ${dayPnl.size} 个交易日，夏普仅供参考` : '',
        best_day: best[0] ? round2(best[0][1]) : null, worst_day: best.length ? round2(best[best.length - 1][1]) : null,
        drawdown_basis: 'closed', max_drawdown: Number(mdd.toFixed(4)), exit_mix: exitMix,
        target_rate: rate('target'), stop_rate: rate('stop'), early_rate: rate('early'), expiry_rate: rate('expiry'),
      },
      by_instrument: byInstrument, by_rule: byRule, by_symbol: bySymbol,
      equity_curve: curve, equity_daily: [...daily.entries()].map(([day, equity]) => ({ day, equity })),
      initial_cash: book.initial_cash, summary: { unrealized_pnl: round2(openPnl) },
      ledger: { suspicious: false, missing_closes: [], short_positions: [], account_realized: realizedAll, flow_realized: realizedAll, diff: 0 },
    };
  }
}
