/**
 * Scenes of the paper report (`GET /api/trade`): per book a prepared report in place of the one the
 * simulated ledger computes, so the statistics, the trade list and the equity curve can be shown in
 * each of their forms: option or futures statistics, statistics with every optional figure
 * missing, the daily or the realized curve (one daily point, one equal to the initial cash, a day
 * of the night session, none), the three ledger-gap notices, many fills, and fills whose texts
 * carry commas, double quotes, line feeds and formula-like beginnings. The request's filters
 * (`days`, `symbol`, `rule_id`, `closed_only`) are applied to the prepared fills, and the per-rule
 * and per-symbol rows follow the filtered fills. Set through "/__sim/paper" or `sim.control.setPaper`.
 */
import { cnDayIndex, dayText } from '../calendar.ts';

export type PaperForm = {
  /** the statistics' instrument; default "option" */
  form?: 'option' | 'futures';
  /** "full" (default), or "missing": every optional figure null, `sharpe_note` empty, no exit mix */
  stats?: 'full' | 'missing' | 'none';
  /**
   * "daily" (three trading days, the first away from the initial cash; default), "night" (daily
   * with the last day the next one, a night session), "one" (one daily point away from the initial
   * cash), "oneEqual" (one daily point equal to it), "realized" (no daily points, closing-time
   * points), "none" (no points at all)
   */
  curve?: 'daily' | 'night' | 'one' | 'oneEqual' | 'realized' | 'none';
  /** "ok" (default), "missing" (missing closes), "short" (short positions), "diff" (an unexplained difference) */
  ledger?: 'ok' | 'missing' | 'short' | 'diff';
  /** "plain" (default) or "hostile" (commas, quotes, line feeds, formula-like texts) */
  fills?: 'plain' | 'hostile';
  /** how many fills (default 12, at most 5000) */
  fillCount?: number;
  /** default 200000 */
  initialCash?: number;
};

export type PaperScene = { books?: Record<string, PaperForm> };

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const pick = <T extends string>(v: unknown, allowed: readonly T[]): T | undefined => (allowed.includes(v as T) ? (v as T) : undefined);

/** Reads a scene from a control request body; unknown fields are ignored. */
export function parsePaperScene(body: unknown): PaperScene {
  const b = isRecord(body) ? body : {};
  const books: Record<string, PaperForm> = {};
  if (isRecord(b.books)) {
    for (const [book, v] of Object.entries(b.books)) {
      if (!isRecord(v)) continue;
      const f: PaperForm = {};
      f.form = pick(v.form, ['option', 'futures'] as const);
      f.stats = pick(v.stats, ['full', 'missing', 'none'] as const);
      f.curve = pick(v.curve, ['daily', 'night', 'one', 'oneEqual', 'realized', 'none'] as const);
      f.ledger = pick(v.ledger, ['ok', 'missing', 'short', 'diff'] as const);
      f.fills = pick(v.fills, ['plain', 'hostile'] as const);
      if (typeof v.fillCount === 'number' && v.fillCount >= 0) f.fillCount = Math.min(5000, Math.floor(v.fillCount));
      if (typeof v.initialCash === 'number' && Number.isFinite(v.initialCash)) f.initialCash = v.initialCash;
      books[book] = f;
    }
  }
  return { books };
}

/** Texts a spreadsheet must not run and a CSV writer must quote. */
export const PAPER_HOSTILE_RULES = ['breakout,v2', 'say "hi"', '=HYPERLINK("http://x.invalid","点我")', '+cmd|calc', '-2+3', '@SUM(A1:A2)', '\tlead tab', 'two\nlines'];

export type PaperQuery = { days?: number | null; symbol?: string | null; rule_id?: string | null; closed_only?: boolean; limit: number };

const round2 = (n: number) => Math.round(n * 100) / 100;

export class PaperScenes {
  scene: PaperScene = {};

  set(scene: PaperScene): void {
    this.scene = scene;
  }

  clear(): void {
    this.scene = {};
  }

  /** The prepared report of the book, filtered as asked; null when the scene has none for it. */
  report(book: string, q: PaperQuery, now: number): Record<string, unknown> | null {
    const form = this.scene.books?.[book];
    if (!form) return null;
    return paperReport(form, book, q, now);
  }
}

/** The prepared fills of a form, oldest first: entries and exits in pairs, one hour apart. */
export function paperFills(form: PaperForm, now: number): Record<string, unknown>[] {
  const option = (form.form ?? 'option') === 'option';
  const n = form.fillCount ?? 12;
  const hostile = form.fills === 'hostile';
  const symbols = option ? ['au2606C560', 'SR605P5600', 'm2605-C-3000'] : ['rb2605', 'SC2604', 'au2606'];
  const rules = hostile ? PAPER_HOSTILE_RULES : ['trend_break', 'vol_squeeze', 'gap_fill'];
  const exits = ['stop', 'target', 'early', 'horizon', 'expiry', 'manual', 'forced'];
  const out: Record<string, unknown>[] = [];
  for (let i = 0; i < n; i++) {
    const pair = Math.floor(i / 2);
    const entry = i % 2 === 0;
    const sym = symbols[pair % symbols.length];
    const rule = rules[pair % rules.length];
    const long = option || pair % 3 !== 1;
    const ts = now - (n - i) * 3600;
    const price = option ? round2(12 + (pair % 7) * 1.5 + (entry ? 0 : pair % 2 ? -3.2 : 4.6)) : round2(3500 + pair * 7 + (entry ? 0 : 11));
    const realized = entry ? 0 : round2((pair % 2 ? -1 : 1) * (180 + pair * 13.5));
    const f: Record<string, unknown> = {
      id: i + 1,
      ts,
      kind: entry ? 'entry' : exits[pair % exits.length],
      instrument: option ? 'option' : 'futures',
      symbol: sym,
      side: entry === long ? 'buy' : 'sell',
      qty: option ? 2 : 1,
      price,
      price_basis: option && pair % 4 === 3 ? 'prev_settle' : 'last',
      fee: option ? 3.2 : 6.45,
      realized,
      rule_id: rule,
      signal_key: `sig-${pair}`,
    };
    if (option && pair % 5 === 4) delete f.instrument; // the option code alone tells
    if (hostile) f.note = ['逗号,分隔', '他说"好"', '=1+1', '-5', '@me', '\tTab', '第一行\n第二行', ''][pair % 8];
    out.push(f);
  }
  return out;
}

function statsOf(form: PaperForm, closed: number, option: boolean): Record<string, unknown> {
  if (form.stats === 'missing') {
    return {
      closed_trades: closed, incomplete_trades: null, incomplete_pnl: null, instrument: option ? 'option' : 'futures',
      win_rate: null, payoff: null, profit_factor: null, expectancy: null, avg_win: null, avg_loss: null, largest_win: null, largest_loss: null,
      net_pnl: null, net_pnl_total: null, total_fees: null, avg_r: null, avg_premium: null, total_premium: null, premium_return: null,
      std_pnl: null, max_drawdown: null, drawdown_basis: 'closed', sharpe: null, sharpe_note: '', trading_days: 0, exit_mix: {}, target_rate: null, stop_rate: null,
    };
  }
  return {
    closed_trades: 15, incomplete_trades: 2, incomplete_pnl: -86.5, instrument: option ? 'option' : 'futures',
    win_rate: 0.5555, payoff: 1.875, profit_factor: 2.345, expectancy: 123.456, avg_win: 410.2, avg_loss: 220.75, largest_win: 980, largest_loss: 512.3,
    net_pnl: 1481.47, net_pnl_total: 1394.97, total_fees: 76.8, avg_r: option ? null : 0.4149, r_kind: option ? 'premium' : 'r',
    avg_premium: option ? 2875.5 : null, total_premium: option ? 34506 : null, premium_return: option ? 0.04295 : null,
    std_pnl: 356.49, max_drawdown: 0.0345, drawdown_basis: 'equity', sharpe: -0.4567, sharpe_note: '', trading_days: 23,
    exit_mix: { target: 5, stop: 4, early: 2, forced: 1, unknown_kind: 3 }, target_rate: 0.4167, stop_rate: 0.3333,
  };
}

function dayOf(ts: number): string {
  return dayText(cnDayIndex(ts));
}

function curvesOf(form: PaperForm, cash: number, now: number): { equity_curve: unknown[]; equity_daily: unknown[] } {
  const realized = [
    { ts: now - 5 * 86400, equity: cash + 350 },
    { ts: now - 3 * 86400, equity: cash - 120.5 },
    { ts: now - 86400, equity: cash + 1481.47 },
  ];
  switch (form.curve ?? 'daily') {
    case 'none':
      return { equity_curve: [], equity_daily: [] };
    case 'realized':
      return { equity_curve: realized, equity_daily: [] };
    case 'one':
      return { equity_curve: realized, equity_daily: [{ day: dayOf(now), equity: cash + 2500 }] };
    case 'oneEqual':
      return { equity_curve: realized, equity_daily: [{ day: dayOf(now), equity: cash }] };
    case 'night':
      return {
        equity_curve: realized,
        equity_daily: [
          { day: dayOf(now - 86400), equity: cash + 900 },
          { day: dayOf(now), equity: cash + 1300 },
          { day: dayOf(now + 86400), equity: cash + 1100 },
        ],
      };
    default:
      return {
        equity_curve: realized,
        equity_daily: [
          { day: dayOf(now - 2 * 86400), equity: cash - 800 },
          { day: dayOf(now - 86400), equity: cash + 300 },
          { day: dayOf(now), equity: cash + 1394.97 },
        ],
      };
  }
}

function ledgerOf(form: PaperForm): Record<string, unknown> {
  switch (form.ledger ?? 'ok') {
    case 'missing':
      return { suspicious: true, missing_closes: [{ symbol: 'au2606C560' }, { symbol: 'SR605P5600' }], short_positions: [], account_realized: 1820.5, flow_realized: 1481.47, diff: 339.03 };
    case 'short':
      return { suspicious: true, missing_closes: [], short_positions: [{ symbol: 'rb2605', missing_qty: 2, opened: 5, closed: 3, held: 0 }], account_realized: 1610, flow_realized: 1481.47, diff: 128.53 };
    case 'diff':
      return { suspicious: true, missing_closes: [], short_positions: [], account_realized: 1500, flow_realized: 1481.47, diff: 18.53 };
    default:
      return { suspicious: false, missing_closes: [], short_positions: [], account_realized: 1481.47, flow_realized: 1481.47, diff: 0 };
  }
}

/** The report of a form for one request. */
export function paperReport(form: PaperForm, book: string, q: PaperQuery, now: number): Record<string, unknown> {
  const option = (form.form ?? 'option') === 'option';
  const cash = form.initialCash ?? 200000;
  let fills = paperFills(form, now);
  if (q.days) fills = fills.filter((f) => (f.ts as number) >= now - q.days! * 86400);
  if (q.symbol) fills = fills.filter((f) => f.symbol === q.symbol);
  if (q.rule_id) fills = fills.filter((f) => f.rule_id === q.rule_id);
  if (q.closed_only) fills = fills.filter((f) => f.kind !== 'entry');
  const exits = fills.filter((f) => f.kind !== 'entry');
  const group = (key: string) => {
    const m = new Map<string, Record<string, unknown>[]>();
    for (const f of exits) m.set(String(f[key]), [...(m.get(String(f[key])) ?? []), f]);
    return [...m.entries()];
  };
  const rKind = option ? 'premium' : 'r';
  const sum = (xs: Record<string, unknown>[], k: string) => round2(xs.reduce((a, f) => a + (f[k] as number), 0));
  const wins = (xs: Record<string, unknown>[]) => xs.filter((f) => (f.realized as number) > 0).length;
  const byRule = group('rule_id').map(([rule_id, xs], i) => ({
    key: rule_id, rule_id, thin: xs.length < 5, closed_trades: xs.length, win_rate: xs.length ? wins(xs) / xs.length : null,
    avg_r: i === 2 ? null : option ? [0.1234, -0.0555][i % 2] : [0.375, -0.125][i % 2], r_kind: rKind, net_pnl: sum(xs, 'realized'),
  }));
  const bySymbol = group('symbol').map(([symbol, xs], i) => ({
    symbol, instrument: option ? 'option' : 'futures', closed_trades: xs.length, wins: wins(xs), losses: xs.length - wins(xs),
    win_rate: xs.length ? wins(xs) / xs.length : null, total_fees: sum(xs, 'fee'), net_pnl: sum(xs, 'realized'),
    avg_r: option ? [0.0875, -0.02][i % 2] : [1.2, -0.5][i % 2], r_kind: rKind,
  }));
  const report: Record<string, unknown> = {
    live: false,
    book,
    fills: fills.slice().reverse().slice(0, q.limit),
    total_fills: fills.length,
    by_rule: byRule,
    by_symbol: bySymbol,
    ...curvesOf(form, cash, now),
    initial_cash: cash,
    summary: { unrealized_pnl: -412.3 },
    ledger: ledgerOf(form),
  };
  if (form.stats !== 'none') report.stats = statsOf(form, exits.length, option);
  return report;
}
