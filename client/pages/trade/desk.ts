/**
 * The trading desk's figures and texts, computed from a trade snapshot read leniently: the account
 * overview cells in the option and futures forms, the order notice, the positions' sort, the level
 * badges of the protective lines and the pending-entry line. Nothing here throws; a missing figure
 * gives "--" or the fallback the desk names.
 */
import { DASH, finite, fmtCloseRatio, fmtNum, signColor } from '../../core/format';
import { colors } from '../../core/frame/tokens';
import type { OrderRef, PaperReport, PendingEntry, Position, TargetLine, TradeSnapshot } from '../../core/records';
import { iso } from '../../core/ui/Bidi';
import { fmtSignedMoney, fmtWan } from '../../core/widgets/money';

/** "¥" and the number with two decimals; "--" when missing. */
export function fmtMoney(v: unknown): string {
  const n = finite(v);
  return n === null ? DASH : `¥${fmtNum(n, 2)}`;
}

/** Whether the book of the snapshot is an option book (else futures forms apply). */
export function isOptionBook(snap: TradeSnapshot | null | undefined): boolean {
  return snap?.instrument === 'option';
}

/* ------------------------------------------------------------------ account overview */

export interface OverviewCell {
  label: string;
  value: string;
  sub: string;
  /** Colour of the value; null for the plain `text1`. */
  color: string | null;
}

/** max(0, used − cap), a missing cap counting as unlimited and a missing used amount as 0. */
export function premiumOvershoot(snap: TradeSnapshot): number {
  const cap = finite(snap.premium_cap);
  if (cap === null) return 0;
  return Math.max(0, (finite(snap.premium_used) ?? 0) - cap);
}

/** "口径未取到", or the cap percent without decimals and " · ¥{cap}" when the cap is known. */
export function capText(snap: TradeSnapshot): string {
  const pct = finite(snap.premium_cap_pct);
  if (pct === null) return '口径未取到';
  const cap = finite(snap.premium_cap);
  return `${(pct * 100).toFixed(0)}%${cap === null ? '' : ` · ${fmtMoney(cap)}`}`;
}

/** What share of the equity the premium paid is, and why when above 100 %. */
export function premiumShareText(snap: TradeSnapshot): string {
  const used = finite(snap.premium_used);
  const equity = finite(snap.equity);
  if (used === null || equity === null || !(equity > 0)) return '买权最大亏损 = 权利金';
  const share = (used / equity) * 100;
  const text = `占权益 ${share.toFixed(1)}%`;
  if (share <= 100) return text;
  const upnl = finite(snap.unrealized_pnl);
  const cause = upnl !== null && upnl < 0 ? `浮亏 ¥${fmtWan(-upnl)}` : '浮亏';
  return `${text} · ${cause}所致`;
}

/** Cell 2: the day result, by the engine's equity basis when it sent one, else since opening. */
export function dayResultCell(snap: TradeSnapshot): OverviewCell {
  const today = snap.today;
  const todayPnl = finite(today?.pnl);
  if (today?.basis === 'equity' && todayPnl !== null) {
    const day = typeof today.prev_day === 'string' && today.prev_day !== '' ? today.prev_day : '上个交易日';
    return {
      label: '今日盈亏（含浮动）',
      value: fmtSignedMoney(todayPnl),
      sub: `已实现 ${fmtSignedMoney(today.realized)} · 浮动变化 ${fmtSignedMoney(finite(today.unrealized) ?? 0)} · 对 ${day} 收盘`,
      color: signColor(todayPnl),
    };
  }
  const realized = finite(snap.realized_pnl_today);
  const unrealized = finite(snap.unrealized_pnl);
  const sum = realized === null && unrealized === null ? null : (realized ?? 0) + (unrealized ?? 0);
  const value = todayPnl ?? sum;
  return {
    label: '盈亏（开仓至今）',
    value: fmtSignedMoney(value),
    sub: `已实现 ${fmtSignedMoney(realized)} · 浮动 ${fmtSignedMoney(unrealized)} · 无上一交易日快照，算不出"仅今日"`,
    color: signColor(value),
  };
}

/** Colour of the risk degree: `ok` up to 0.3, `warn` up to 0.6, `up` above; null when missing. */
export function riskColor(risk: unknown): string | null {
  const r = finite(risk);
  if (r === null) return null;
  return r <= 0.3 ? colors.ok : r <= 0.6 ? colors.warn : colors.up;
}

/** The five cells of the account overview; `initial` is the paper report's `initial_cash` (0 without a report). */
export function overviewCells(snap: TradeSnapshot, report: PaperReport | null | undefined): OverviewCell[] {
  const initial = finite(report?.initial_cash) ?? 0;
  const cash = finite(snap.available) ?? finite(snap.cash);
  const cells: OverviewCell[] = [
    { label: '账户权益', value: fmtMoney(snap.equity), sub: `初始 ${fmtMoney(initial)}`, color: null },
    dayResultCell(snap),
  ];
  if (isOptionBook(snap)) {
    const room = finite(snap.premium_room) ?? 0;
    const over = premiumOvershoot(snap);
    const full = room <= 0;
    cells.push(
      { label: '账户现金', value: fmtMoney(cash), sub: '买权全额付权利金，无保证金占用', color: null },
      {
        label: '可开新仓',
        value: fmtMoney(room),
        sub: full ? (over > 0 ? `现金够，但额度已超 ¥${fmtWan(over)}` : '已满，新信号会被拒') : `上限 ${capText(snap)}`,
        color: full ? colors.warn : null,
      },
      { label: '已投权利金', value: fmtMoney(finite(snap.premium_used) ?? 0), sub: premiumShareText(snap), color: null },
    );
  } else {
    const risk = finite(snap.risk_degree);
    cells.push(
      { label: '可用资金', value: fmtMoney(cash), sub: `现金 ${fmtMoney(snap.cash)}`, color: null },
      {
        label: '占用保证金',
        value: fmtMoney(finite(snap.margin_used) ?? finite(snap.position_value)),
        sub: `名义敞口 ${fmtMoney(snap.position_value)}`,
        color: null,
      },
      {
        label: '风险度（保证金/权益）',
        value: risk === null ? DASH : `${(risk * 100).toFixed(1)}%`,
        sub: '≤30% 安全 · ≤60% 关注',
        color: riskColor(risk),
      },
    );
  }
  return cells;
}

/** One order as "{rule} {code} 限价 {price}" (engine parts marked for isolation, see `MixedText`): the last dot-separated part of its symbol, the limit with two decimals (0 when missing). */
export function orderText(o: OrderRef): string {
  const symbol = typeof o.symbol === 'string' ? o.symbol : '';
  const code = symbol.split('.').pop() ?? '';
  return `${iso(o.rule_id ?? '')} ${iso(code)} 限价 ${(finite(o.limit_price) ?? 0).toFixed(2)}`;
}

/** The open orders' part of the order notice ("挂单 4 笔等成交：… · … · … …"), or null without open orders. */
export function openOrdersText(orders: readonly OrderRef[] | null | undefined): string | null {
  const list = orders ?? [];
  if (list.length === 0) return null;
  return `挂单 ${list.length} 笔等成交：${list.slice(0, 3).map(orderText).join(' · ')}${list.length > 3 ? ' …' : ''}`;
}

/* ------------------------------------------------------------------ positions table */

export type SortKey = 'pnl' | 'pct' | 'notional';
export interface SortState {
  key: SortKey;
  /** -1 descending, +1 ascending. */
  dir: -1 | 1;
}
export const INITIAL_SORT: SortState = { key: 'pnl', dir: -1 };

/** Picking the active segment flips the direction; another segment starts descending. */
export function nextSort(current: SortState, picked: SortKey): SortState {
  return picked === current.key ? { key: picked, dir: current.dir === -1 ? 1 : -1 } : { key: picked, dir: -1 };
}

/** The sort value: a missing 浮盈 or 幅度 counts as minus infinity, a missing 市值 as 0. */
export function sortValue(p: Position, key: SortKey): number {
  if (key === 'notional') return finite(p.notional) ?? 0;
  return finite(key === 'pnl' ? p.unrealized_pnl : p.unrealized_pct) ?? Number.NEGATIVE_INFINITY;
}

/** The positions in the given order; equal values keep the snapshot's order in both directions. */
export function sortPositions<T extends Position>(positions: readonly T[], sort: SortState): T[] {
  return positions
    .map((p, i) => ({ p, i, v: sortValue(p, sort.key) }))
    .sort((a, b) => {
      if (a.v !== b.v) return a.v < b.v ? -sort.dir : sort.dir;
      return a.i - b.i;
    })
    .map((x) => x.p);
}

/** The third dot-separated part of an underlying uid ("CN.INE.sc2612" → "sc2612"), else the whole uid; "--" when missing. */
export function underlyingShortName(uid: unknown): string {
  if (typeof uid !== 'string' || uid === '') return DASH;
  const parts = uid.split('.');
  return parts.length >= 3 ? parts[2] : uid;
}

/** A signed figure with two decimals: "+" from 0 up; "" when missing. */
export function fmtSignedFixed(v: unknown, unit = ''): string {
  const n = finite(v);
  if (n === null) return '';
  return `${n >= 0 ? '+' : ''}${fmtNum(n, 2)}${unit}`;
}

/** Colour of a figure shown with "+" from 0: `up` at 0 and above, `down` below. */
export function pnlColor(v: unknown): string {
  const n = finite(v);
  if (n === null) return colors.text5;
  return n >= 0 ? colors.up : colors.down;
}

export interface LevelBadgeView {
  /** The line has no price: "未设". */
  unset: boolean;
  price: string;
  /** Distance from the entry as "+1.25%", "" when there is no reference. */
  fromEntry: string;
  armed: boolean;
  title: string;
}

/** One protective line as the positions table shows it. */
export function levelBadge(pos: Position, price: unknown, armed: unknown = true): LevelBadgeView {
  const line = finite(price);
  const isArmed = armed !== false;
  if (line === null) return { unset: true, price: '未设', fromEntry: '', armed: isArmed, title: '未设' };
  const entry = finite(pos.entry_underlying);
  const mark = finite(pos.mark_underlying);
  const ref = entry !== null && entry > 0 ? entry : mark;
  const dEntry = ref !== null && ref > 0 ? ((line - ref) / ref) * 100 : null;
  const dNow = mark !== null && mark > 0 ? ((line - mark) / mark) * 100 : null;
  let title = `线 ${fmtNum(line, 2)} · 距成交 ${dEntry === null ? '—' : `${dEntry.toFixed(2)}%`}`;
  if (dNow !== null) title += ` · 距现价 ${dNow.toFixed(2)}%`;
  if (!isArmed) title += ' · 价格已在线外侧，等回到内侧再穿越才触发';
  return {
    unset: false,
    price: fmtNum(line, 2),
    fromEntry: dEntry === null ? '' : `${dEntry >= 0 ? '+' : ''}${dEntry.toFixed(2)}%`,
    armed: isArmed,
    title,
  };
}

/** The target's close-fraction label: "全平", "平1/2", "平40%". */
export function targetLabel(t: TargetLine): string {
  return fmtCloseRatio(t.ratio ?? 1);
}

/** The key of a position towards the pending list and the lock: `code`, else `symbol`. */
export function positionCode(p: Position): string {
  return p.code ?? p.symbol ?? '';
}

/** The warn line under the levels: "等回踩 {line}" or "确认中 {span}/{need}"; null without an entry for the position. */
export function pendingText(pos: Position, pending: readonly PendingEntry[] | null | undefined): string | null {
  const key = positionCode(pos);
  if (key === '') return null;
  const entry = (pending ?? []).find((e) => e.code === key);
  if (!entry) return null;
  if (entry.state === 'pullback') return `等回踩 ${finite(entry.line) === null ? DASH : fmtNum(entry.line, 2)}`;
  const n = (v: unknown) => (finite(v) === null ? DASH : String(v));
  return `确认中 ${n(entry.span)}/${n(entry.need)}`;
}

/** Whether a row is an option: its own `instrument` says so, or it names none and the book is an option book. */
export function isOptionRow(p: Position, optionBook: boolean): boolean {
  return p.instrument === 'option' || (p.instrument === undefined && optionBook);
}

/** Whether a row click focuses the chart (an option with an underlying) rather than expanding the row. */
export function rowFocusesChart(p: Position, optionBook: boolean): boolean {
  return isOptionRow(p, optionBook) && typeof p.underlying === 'string' && p.underlying !== '';
}
