/**
 * The paper report's figures and texts: the twelve statistics cells in their option and futures
 * forms, the exit mix, the per-rule and per-symbol averages, the fills' action, lots, price and
 * source texts and their order, and the ledger notice. Everything is computed by the engine; here
 * only the words, the rounding and the shares of the exit mix. Nothing here throws: a missing or
 * mistyped field gives "--" or the texts for "none yet".
 */
import { DASH, finite, fmtNum, signColor } from '../../../core/format';
import { colors } from '../../../core/frame/tokens';
import type { Fill, LedgerCheck, PaperStats, RuleBreakdown, SymbolBreakdown } from '../../../core/records';
import { fmtSignedMoney } from '../../../core/widgets/money';

/* ------------------------------------------------------------------ rounding */

/**
 * `v` × 10^`shift` rounded to `digits` decimals on its decimal form, halves away from zero:
 * 0.5555 as a percent with one decimal is 55.6 (the binary value of 55.55 lies just below it, so
 * plain `toFixed` gives 55.5).
 */
export function roundDecimal(v: number, digits: number, shift = 0): number {
  if (!Number.isFinite(v)) return v;
  const [mantissa, exp] = String(Math.abs(v)).split('e');
  const scaled = Number(`${mantissa}e${Number(exp ?? 0) + shift + digits}`);
  const rounded = Number(`${Math.round(scaled)}e${-digits}`);
  return v < 0 ? -rounded : rounded;
}

/** `v` × 10^`shift` with exactly `digits` decimals, rounded on the decimal form; never "-0.0". */
export function fixedDecimal(v: number, digits: number, shift = 0): string {
  const r = roundDecimal(v, digits, shift);
  const text = (r === 0 ? 0 : r).toFixed(digits);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

/** A rate: "--" when missing, else the fraction × 100 with one decimal and "%". */
export function fmtRate(v: unknown): string {
  const n = finite(v);
  return n === null ? DASH : `${fixedDecimal(n, 1, 2)}%`;
}

/** A ratio: "--" when missing, else two decimals. */
export function fmtRatio(v: unknown): string {
  const n = finite(v);
  return n === null ? DASH : fixedDecimal(n, 2);
}

/** "¥" and the number with `d` decimals and zh-CN grouping (rounded on the decimal form); "--" when missing. */
export function fmtYuan(v: unknown, d = 2): string {
  const n = finite(v);
  return n === null ? DASH : `¥${fmtNum(roundDecimal(n, d), d)}`;
}

/** "+" for 0 or more, then the number as given. */
function plus(n: number, text: string): string {
  return n >= 0 || /^0(\.0*)?$/.test(text) ? `+${text}` : text;
}

/** Signed with `d` decimals and a unit; "+" when 0 or more; "--" when missing. */
export function fmtSigned(v: unknown, d: number, unit: string, shift = 0): string {
  const n = finite(v);
  if (n === null) return DASH;
  const text = fixedDecimal(n, d, shift);
  return plus(roundDecimal(n, d, shift), text) + unit;
}

/** The sign colour of a value as shown with `d` decimals (a value that rounds to 0 is neutral). */
export function shownColor(v: unknown, d: number, shift = 0): string {
  const n = finite(v);
  return signColor(n === null ? null : roundDecimal(n, d, shift));
}

/* ------------------------------------------------------------------ statistics card */

export interface StatCell {
  label: string;
  value: string;
  sub: string;
  /** Colour of the value; null for the plain `text1`. */
  color: string | null;
}

/** Whether the report is in option terms. */
export function isOptionStats(stats: PaperStats | null | undefined): boolean {
  return stats?.instrument === 'option';
}

function count(v: unknown): number {
  const n = finite(v);
  return n === null ? 0 : n;
}

/** The twelve cells of "交易统计", four a row. */
export function statCells(stats: PaperStats): StatCell[] {
  const option = isOptionStats(stats);
  const expectancy = finite(stats.expectancy);
  const avgWin = finite(stats.avg_win);
  const avgLoss = finite(stats.avg_loss);
  const largestWin = finite(stats.largest_win);
  const largestLoss = finite(stats.largest_loss);
  const net = finite(stats.net_pnl_total) ?? finite(stats.net_pnl);
  const incomplete = count(stats.incomplete_trades);
  const sharpe = finite(stats.sharpe);
  const note = typeof stats.sharpe_note === 'string' && stats.sharpe_note !== '' ? stats.sharpe_note : '样本不足';
  const stopRate = finite(stats.stop_rate);
  const totalPremium = finite(stats.total_premium);
  const cells: StatCell[] = [
    { label: '胜率', value: fmtRate(stats.win_rate), sub: '已平仓回合', color: null },
    { label: '盈亏比', value: fmtRatio(stats.payoff), sub: '平均盈利 / 平均亏损', color: null },
    { label: '盈利因子', value: fmtRatio(stats.profit_factor), sub: '总盈利 / 总亏损', color: null },
    { label: '平均每笔', value: fmtSignedMoney(expectancy), sub: '金额 · 含双边手续费', color: signColor(roundCents(expectancy)) },
    {
      label: '平均盈利',
      value: fmtSignedMoney(avgWin),
      sub: largestWin === null ? '还没有盈利回合' : `单笔最大 ${fmtSignedMoney(largestWin)}`,
      color: colors.up,
    },
    {
      label: '平均亏损',
      value: fmtSignedMoney(avgLoss === null ? null : -avgLoss),
      sub: largestLoss === null ? '还没有亏损回合' : `单笔最大 ${fmtSignedMoney(-largestLoss)}`,
      color: colors.down,
    },
    {
      label: '累计净额',
      value: fmtSignedMoney(net),
      sub: incomplete > 0 ? `含 ${incomplete} 笔不完整 ${fmtSignedMoney(finite(stats.incomplete_pnl) ?? 0)}` : `手续费 ${fmtYuan(stats.total_fees)}`,
      color: signColor(roundCents(net)),
    },
    option
      ? { label: '平均权利金', value: finite(stats.avg_premium) === null ? DASH : fmtYuan(stats.avg_premium, 0), sub: '单笔押注规模', color: null }
      : { label: '平均 R', value: fmtSigned(stats.avg_r, 2, 'R'), sub: '价格盈亏 / 止损距离', color: shownColor(stats.avg_r, 2) },
    option
      ? {
          label: '权利金回报',
          value: fmtSigned(stats.premium_return, 1, '%', 2),
          sub: totalPremium === null ? '旧成交缺乘数，无法回溯' : `投入 ${fmtYuan(totalPremium, 0)}`,
          color: shownColor(stats.premium_return, 1, 2),
        }
      : { label: '单笔波动', value: fmtYuan(stats.std_pnl, 0), sub: '逐笔净额标准差', color: null },
    {
      label: '最大回撤',
      value: fmtRate(stats.max_drawdown),
      sub: stats.drawdown_basis === 'equity' ? '按每日权益（含浮动）' : '按平仓时点（无日快照）',
      color: null,
    },
    {
      label: '夏普',
      value: sharpe === null ? DASH : fixedDecimal(sharpe, 2),
      sub: sharpe === null ? note : `年化 · ${count(stats.trading_days)} 个交易日`,
      color: sharpe !== null && sharpe < 0 ? colors.warn : null,
    },
    {
      label: option ? '止盈线命中' : '止盈命中',
      value: fmtRate(stats.target_rate),
      sub: stopRate === null ? '出场构成看下面' : `止损 ${fixedDecimal(stopRate, 0, 2)}%`,
      color: null,
    },
  ];
  return cells;
}

function roundCents(v: number | null): number | null {
  return v === null ? null : roundDecimal(v, 2);
}

/** The header note after "期权"/"期货": "{n} 笔平仓", or "…" without statistics. */
export function closedText(stats: PaperStats | null | undefined): string {
  const n = finite(stats?.closed_trades);
  return stats && n !== null ? `${n} 笔平仓` : '…';
}

export const INCOMPLETE_HINT = '只平了一部分，或只有平仓行没有开仓行。金额计入累计，但不参与胜率';

export const NO_PREMIUM_NOTE =
  '这几笔期权是在「乘数入账」之前平掉的，权利金成本无法回溯 —— 权利金回报暂缺。仍在仓的合约平仓后会正常统计（乘数从开仓行取， 开仓行缺失时取平仓行）。';

/** Exit kinds and their labels in display order. */
export const EXIT_KINDS: readonly (readonly [string, string])[] = [
  ['stop', '止损'],
  ['target', '止盈'],
  ['early', '提前离场'],
  ['horizon', '持有期满'],
  ['expiry', '合约到期'],
  ['manual', '手动平仓'],
  ['forced', '强平'],
];

/** The label of an exit kind; the kind itself when it has none. */
export function exitLabel(kind: unknown): string {
  const hit = EXIT_KINDS.find(([k]) => k === kind);
  if (hit) return hit[1];
  return typeof kind === 'string' && kind !== '' ? kind : DASH;
}

export interface ExitMixPart {
  label: string;
  count: number;
  /** The share of the closed trades in whole percent. */
  pct: number;
}

/** The exit mix line's parts: each kind in display order with a count above 0. */
export function exitMixParts(stats: PaperStats): ExitMixPart[] {
  const closed = count(stats.closed_trades);
  if (!(closed > 0)) return [];
  const mix = (stats.exit_mix ?? {}) as Record<string, unknown>;
  const parts: ExitMixPart[] = [];
  for (const [kind, label] of EXIT_KINDS) {
    const n = finite(mix[kind]);
    if (n === null || !(n > 0)) continue;
    parts.push({ label, count: n, pct: roundDecimal(n / closed, 0, 2) });
  }
  return parts;
}

/* ------------------------------------------------------------------ per rule, per symbol */

/** The average column of a per-rule or per-symbol row: a premium return in % or an R multiple. */
export function avgCell(row: Pick<RuleBreakdown | SymbolBreakdown, 'avg_r' | 'r_kind'>): { text: string; color: string } {
  if (finite(row.avg_r) === null) return { text: DASH, color: colors.text3 };
  if (row.r_kind === 'premium') return { text: fmtSigned(row.avg_r, 1, '%', 2), color: shownColor(row.avg_r, 1, 2) };
  return { text: fmtSigned(row.avg_r, 2, 'R'), color: shownColor(row.avg_r, 2) };
}

/* ------------------------------------------------------------------ fills */

const OPTION_CODE = /^[A-Za-z]{1,3}\d{3,4}-?[CP]-?\d+(\.\d+)?$/i;

/** An option fill: its `instrument` says so, or its `symbol` has the shape of an option code. */
export function isOptionFill(f: Fill): boolean {
  return f.instrument === 'option' || (typeof f.symbol === 'string' && OPTION_CODE.test(f.symbol.trim()));
}

export function isEntry(f: Fill): boolean {
  return f.kind === 'entry';
}

/**
 * "方向 / 开平": an option fill buys to open and sells to close; a futures fill opens long or short
 * by its side and closes the other way (a sell closes a long). An exit adds its exit kind.
 */
export function fillAction(f: Fill): string {
  const buy = f.side === 'buy';
  const entry = isEntry(f);
  let text: string;
  if (isOptionFill(f)) text = entry ? '买入开仓' : '卖出平仓';
  else if (entry) text = buy ? '开多' : '开空';
  else text = buy ? '平空' : '平多';
  return entry ? text : `${text} · ${exitLabel(f.kind)}`;
}

/** "来源信号": the rule (or "--") and " · 开仓" or the exit kind's label. */
export function fillSource(f: Fill): string {
  const rule = typeof f.rule_id === 'string' && f.rule_id !== '' ? f.rule_id : DASH;
  return `${rule} · ${isEntry(f) ? '开仓' : exitLabel(f.kind)}`;
}

function idOf(f: Fill): number | string {
  const id = f.id;
  if (typeof id === 'number' && Number.isFinite(id)) return id;
  if (typeof id === 'string' && id.trim() !== '' && Number.isFinite(Number(id))) return Number(id);
  return typeof id === 'string' && id !== '' ? id : 0;
}

/** The fills newest first: by `ts` descending, then by `id` descending (a missing id counts as 0). */
export function sortFills(fills: readonly Fill[]): Fill[] {
  return fills
    .map((f, i) => ({ f, i, ts: finite(f.ts) ?? -Infinity, id: idOf(f) }))
    .sort((a, b) => {
      if (a.ts !== b.ts) return b.ts - a.ts;
      if (typeof a.id === 'number' && typeof b.id === 'number') {
        if (a.id !== b.id) return b.id - a.id;
      } else if (a.id !== b.id) {
        return String(b.id).localeCompare(String(a.id), 'zh-CN', { numeric: true });
      }
      return a.i - b.i;
    })
    .map((x) => x.f);
}

const pad2 = (n: number): string => (n < 10 ? `0${n}` : String(n));

/** MM-DD HH:MM of Unix seconds on the machine's clock; "--" when missing. */
export function fmtFillTime(ts: unknown): string {
  const n = finite(ts);
  if (n === null) return DASH;
  const d = new Date(n * 1000);
  if (Number.isNaN(d.getTime())) return DASH;
  return `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/* ------------------------------------------------------------------ ledger notice */

/** A piece of a composed notice: the interface's words, or an engine value shown in bold. */
export interface NoticePart {
  text: string;
  bold?: boolean;
  /** The text is the engine's (a symbol): isolated when shown. */
  engine?: boolean;
}

function symbolsOf(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return list.map((x) => {
    const s = x !== null && typeof x === 'object' ? (x as { symbol?: unknown }).symbol : undefined;
    return typeof s === 'string' && s !== '' ? s : DASH;
  });
}

/** The number of missing closes the ledger check found (0 when none or unreadable). */
export function missingCloses(ledger: LedgerCheck | null | undefined): number {
  return Array.isArray(ledger?.missing_closes) ? ledger.missing_closes.length : 0;
}

/** The ledger notice under the account overview's cells; null unless the check is `suspicious`. */
export function ledgerNotice(ledger: LedgerCheck | null | undefined): NoticePart[] | null {
  if (!ledger || ledger.suspicious !== true) return null;
  const account = fmtSignedMoney(ledger.account_realized);
  const flow = fmtSignedMoney(ledger.flow_realized);
  const diff = fmtSignedMoney(ledger.diff);
  const missing = symbolsOf(ledger.missing_closes);
  if (missing.length > 0) {
    const parts: NoticePart[] = [{ text: `成交流水缺了 ${missing.length} 笔平仓：` }];
    missing.forEach((s, i) => {
      if (i > 0) parts.push({ text: ' / ', bold: true });
      parts.push({ text: s, bold: true, engine: true });
    });
    parts.push({
      text: `。账户里这几笔已经记了账、持仓也没有了，但流水里查不到 —— 账户的「已实现」${account} 是准的， 按流水合计的 ${flow} 少了这几笔。 所以下面的交易统计与「按品种汇总」会漏掉它们，复盘时按这个差额折算。`,
    });
    return parts;
  }
  const short = Array.isArray(ledger.short_positions) ? ledger.short_positions : [];
  if (short.length > 0) {
    const parts: NoticePart[] = [{ text: `账本与流水差 ${diff}：` }];
    for (const e of short) {
      const r = (e ?? {}) as Record<string, unknown>;
      const sym = typeof r.symbol === 'string' && r.symbol !== '' ? r.symbol : DASH;
      const n = (k: string) => (finite(r[k]) === null ? DASH : String(r[k]));
      parts.push({ text: sym, bold: true, engine: true });
      parts.push({ text: ` 缺 ${n('missing_qty')} 手平仓（开 ${n('opened')} / 流水 ${n('closed')} / 在仓 ${n('held')}）`, bold: true });
    }
    parts.push({ text: `。这几笔账户里记了、流水里没落盘 —— 账户的「已实现」${account} 是对的，按流水合计的少了它们， 所以下面的统计会漏算。` });
    return parts;
  }
  return [
    {
      text: `账本与流水对不上：账户已实现 ${account}，按成交流水合计 ${flow}（差 ${diff}）。手数已核对一致， 差额定位不到具体哪一笔 —— 以账户口径为准。`,
    },
  ];
}
