/**
 * The price chart's line gestures as writes: move a stop or target line, delete one, change the
 * share a target closes, and draw a new line. Each looks the position up in the snapshot shown,
 * sends the complete lines it means (the engine replaces what it is sent) and answers what the
 * live watch tab should show: the line error (shown after "设线失败："), the notice under the chart,
 * whether to read the snapshot again and whether draw mode ends.
 *
 * Line ids are the chart's: the stop line of a position is its `symbol`, its i-th target
 * "{symbol}#t{i}". The index only says where the target stood in the snapshot the chart drew: when
 * the chart also hands the line as it drew it (price and ratio), the target is found by those in
 * the current snapshot, and an action whose target is no longer there sends nothing, rather than
 * act on whatever target now stands at that index. Without them the index decides.
 *
 * A line drawn on an underlying that carries several option positions is not given to one of them
 * by guess: `createLine` answers the positions to choose from and is called again with the choice.
 *
 * Every action clears the line error; delete, ratio and create clear the notice.
 * A refused move, delete or ratio still reads the snapshot again, so the dragged line returns to
 * the engine's place; a refused new line keeps draw mode for another try and reads nothing.
 */
import type { ApiClient } from '../../../core/api';
import { DASH, finite, fmtCloseRatio, fmtNum } from '../../../core/format';
import { arr, field } from '../../../core/read';
import type { Position, TradeSnapshot } from '../../../core/records';
import { iso } from '../../../core/ui/Bidi';
import type { LineKind } from '../chart/types';
import { optionPositions } from '../live/positionLines';
import { accepted, errorText } from './positionActions';

export interface LineActionResult {
  /** The line error to show (composed text, engine parts marked with `iso`); absent: no error. */
  error?: string;
  /** The notice to show; absent: the notice stays as `clearNotice` leaves it. */
  notice?: string;
  /** The notice is cleared before `notice` applies. */
  clearNotice: boolean;
  /** Read the trade snapshot again. */
  refresh: boolean;
  /** Leave draw mode. */
  endDraw?: boolean;
  /**
   * A drawn line that could be for several positions: nothing was sent; the user picks one and
   * `createLine` is called again with its `symbol`. Draw mode stays.
   */
  choose?: LineChoice[];
}

/** One option position a drawn line could be for. */
export interface LineChoice {
  /** The position's `symbol`, to hand back to `createLine`. */
  symbol: string;
  /** The contract: `code`, else `symbol`. */
  code: string;
  /** "{code} · 认购 {strike} · {qty} 手" (composed text, engine parts marked with `iso`). */
  label: string;
}

/** A target line as the chart drew it: the price and the share it closes (the chart's `PositionLine` fits). */
export interface DrawnTarget {
  price?: number | null;
  ratio?: number | null;
}

export interface LineActionContext {
  /** The snapshot shown. */
  trade: TradeSnapshot | null | undefined;
  /** The chart's symbol (an underlying uid). */
  symbol: string;
  api: Pick<ApiClient, 'setPositionLines'>;
  /** The snapshot is the built-in sample: nothing is sent. */
  sample?: boolean;
}

export const LOOKUP_MOVE = '找不到这笔持仓，线没改成 —— 刷新一下再试';
export const LOOKUP_DELETE = '找不到这笔持仓，线没删成 —— 刷新一下再试';
export const LOOKUP_RATIO = '找不到这笔持仓，比例没改成 —— 刷新一下再试';
export const LINE_GONE_MOVE = '这条止盈线刚变过（图上或引擎），线没改成 —— 已重读持仓，看一眼新的线再试';
export const LINE_GONE_DELETE = '这条止盈线刚变过（图上或引擎），线没删成 —— 已重读持仓，看一眼新的线再试';
export const LINE_GONE_RATIO = '这条止盈线刚变过（图上或引擎），比例没改成 —— 已重读持仓，看一眼新的线再试';
export const LOOKUP_CREATE = '找不到这笔持仓，线没设成 —— 刷新一下再试';
export const NO_OPTION_HERE = '这个标的上没有期权持仓，线没处可设 —— 切到有持仓的标的再画';
export const NO_REFERENCE = '这笔持仓没有成交价（旧快照），判不出这是止损还是止盈 —— 在持仓详情里手填';
export const SAMPLE_LINES = '样例数据：引擎没有回包，线不会发送';

/** A chart line id split at "#": the position's symbol and, for "t{i}", the target index. */
export function parseLineId(id: string): { symbol: string; target: number | null } {
  const at = id.indexOf('#');
  if (at < 0) return { symbol: id, target: null };
  const m = /^t(\d+)$/.exec(id.slice(at + 1));
  return { symbol: id.slice(0, at), target: m ? Number(m[1]) : null };
}

/** The position whose `symbol` is the given one, in the snapshot shown. */
export function findBySymbol(trade: TradeSnapshot | null | undefined, symbol: string): Position | null {
  if (symbol === '') return null;
  const found = arr(trade?.positions).find((p) => field(p, 'symbol') === symbol);
  return found && typeof found === 'object' ? (found as Position) : null;
}

type Sent = { price: number; ratio: number };

/**
 * The stored targets as sent, each changed by `edit` (given its index in the stored list; null
 * drops it). Stored targets without a price are no lines and are left out.
 */
export function targetsWith(pos: Position, edit: (t: Sent, i: number) => Sent | null = (t) => t): Sent[] {
  const out: Sent[] = [];
  arr(pos.targets).forEach((t, i) => {
    const price = finite(field(t, 'price'));
    if (price === null) return;
    const next = edit({ price, ratio: finite(field(t, 'ratio')) ?? 1 }, i);
    if (next) out.push(next);
  });
  return out;
}

/** Whether the stored target i exists (an object with a price). */
function hasTarget(pos: Position, i: number): boolean {
  const t = arr(pos.targets)[i];
  return t !== null && typeof t === 'object' && finite(field(t, 'price')) !== null;
}

const near = (a: number, b: number) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));

/**
 * The index of the target an action on line `target` means, in the stored list of `pos`: with the
 * line as drawn, the stored target of that price and ratio (a missing ratio counting as 1), the one
 * at the drawn index when several match; without it, the drawn index. Null: no such target now.
 */
export function findTarget(pos: Position, target: number | null, drawn?: DrawnTarget): number | null {
  const price = finite(drawn?.price);
  if (price === null) return target !== null && hasTarget(pos, target) ? target : null;
  const ratio = finite(drawn?.ratio) ?? 1;
  const matches: number[] = [];
  arr(pos.targets).forEach((t, i) => {
    const p = finite(field(t, 'price'));
    if (p !== null && near(p, price) && near(finite(field(t, 'ratio')) ?? 1, ratio)) matches.push(i);
  });
  if (target !== null && matches.includes(target)) return target;
  return matches.length > 0 ? matches[0] : null;
}

async function send(ctx: LineActionContext, symbol: string, body: Record<string, unknown>): Promise<unknown> {
  return ctx.api.setPositionLines(symbol, body);
}

/** A stop or target line dragged to a new price; `drawn`: the target as the chart drew it. */
export async function moveLine(ctx: LineActionContext, id: string, kind: LineKind, price: number, drawn?: DrawnTarget): Promise<LineActionResult> {
  const { symbol, target } = parseLineId(id);
  if (ctx.sample) return { error: SAMPLE_LINES, clearNotice: false, refresh: false };
  let body: Record<string, unknown>;
  if (kind === 'target') {
    const pos = findBySymbol(ctx.trade, symbol);
    if (!pos || target === null) return { error: LOOKUP_MOVE, clearNotice: false, refresh: false };
    const at = findTarget(pos, target, drawn);
    if (at === null) return drawn ? { error: LINE_GONE_MOVE, clearNotice: false, refresh: true } : { error: LOOKUP_MOVE, clearNotice: false, refresh: false };
    body = { targets: targetsWith(pos, (t, i) => (i === at ? { ...t, price } : t)) };
  } else if (kind === 'stop') {
    body = { stop: price };
  } else {
    return { clearNotice: false, refresh: false };
  }
  const answer = await send(ctx, symbol, body);
  return accepted(answer) ? { clearNotice: false, refresh: true } : { error: errorText(answer, '设线失败'), clearNotice: false, refresh: true };
}

/** A stop or target line deleted from its popover; `drawn`: the target as the chart drew it. */
export async function deleteLine(ctx: LineActionContext, id: string, kind: LineKind, drawn?: DrawnTarget): Promise<LineActionResult> {
  const { symbol, target } = parseLineId(id);
  if (ctx.sample) return { error: SAMPLE_LINES, clearNotice: true, refresh: false };
  let body: Record<string, unknown>;
  let notice: string;
  if (kind === 'target') {
    const pos = findBySymbol(ctx.trade, symbol);
    if (!pos || target === null) return { error: LOOKUP_DELETE, clearNotice: true, refresh: false };
    const at = findTarget(pos, target, drawn);
    if (at === null) return drawn ? { error: LINE_GONE_DELETE, clearNotice: true, refresh: true } : { error: LOOKUP_DELETE, clearNotice: true, refresh: false };
    body = { targets: targetsWith(pos, (t, i) => (i === at ? null : t)) };
    notice = `已删掉 ${iso(symbol)} 的第 ${at + 1} 条止盈线`;
  } else if (kind === 'stop') {
    body = { stop: null };
    notice = `已删掉 ${iso(symbol)} 的止损线`;
  } else {
    return { clearNotice: true, refresh: false };
  }
  const answer = await send(ctx, symbol, body);
  return accepted(answer) ? { notice, clearNotice: true, refresh: true } : { error: errorText(answer, '删线失败'), clearNotice: true, refresh: true };
}

/** A target's close share changed from its popover; `drawn`: the target as the chart drew it. */
export async function setRatio(ctx: LineActionContext, id: string, ratio: number, drawn?: DrawnTarget): Promise<LineActionResult> {
  const { symbol, target } = parseLineId(id);
  if (ctx.sample) return { error: SAMPLE_LINES, clearNotice: true, refresh: false };
  const pos = findBySymbol(ctx.trade, symbol);
  if (!pos || target === null) return { error: LOOKUP_RATIO, clearNotice: true, refresh: false };
  const at = findTarget(pos, target, drawn);
  if (at === null) return drawn ? { error: LINE_GONE_RATIO, clearNotice: true, refresh: true } : { error: LOOKUP_RATIO, clearNotice: true, refresh: false };
  const answer = await send(ctx, symbol, { targets: targetsWith(pos, (t, i) => (i === at ? { ...t, ratio } : t)) });
  if (!accepted(answer)) return { error: errorText(answer, '改比例失败'), clearNotice: true, refresh: true };
  return { notice: `${iso(symbol)} 第 ${at + 1} 条止盈线改为 ${fmtCloseRatio(ratio)}`, clearNotice: true, refresh: true };
}

/** Which line a new price makes for a position: for a call, below the reference is a stop; for a put, above it. */
export function sideOf(isCall: boolean, price: number, reference: number): 'stop' | 'target' {
  return (isCall ? price < reference : price > reference) ? 'stop' : 'target';
}

/** Whether a new line is already beyond the underlying's current price (it triggers on the next 1m close). */
export function alreadyCrossed(isCall: boolean, side: 'stop' | 'target', price: number, mark: number): boolean {
  if (side === 'stop') return isCall ? price >= mark : price <= mark;
  return isCall ? price <= mark : price >= mark;
}

/** The notice of a drawn line. */
export function createNotice(pos: Position, side: 'stop' | 'target', price: number): string {
  const isCall = pos.is_call !== false;
  const entry = finite(pos.entry_underlying);
  const mark = finite(pos.mark_underlying);
  const line = side === 'stop' ? '止损' : `止盈（${fmtCloseRatio(1)}）`;
  const contract = typeof pos.code === 'string' && pos.code !== '' ? pos.code : typeof pos.symbol === 'string' ? pos.symbol : null;
  let text = `已把${line}设在 ${fmtNum(price, 2)}（${iso(contract, DASH)}，相对成交价 ${entry !== null && entry > 0 ? fmtNum(entry, 2) : '—'}）`;
  if (mark !== null && mark > 0 && alreadyCrossed(isCall, side, price, mark)) text += ` · 已在现价 ${fmtNum(mark, 2)} 外侧，下一根 1m 收盘即触发`;
  if (side === 'target') text += ' · 点这条线可以改成平 1/3、1/2，或者删掉';
  return text;
}

/** The contract of a position as shown: `code`, else `symbol`. */
function contractOf(pos: Position): string {
  return typeof pos.code === 'string' && pos.code !== '' ? pos.code : typeof pos.symbol === 'string' ? pos.symbol : '';
}

/** The label of a position to choose a drawn line for: "{code} · 认购 {strike} · {qty} 手", the parts it has. */
export function choiceLabel(pos: Position): string {
  const parts = [iso(contractOf(pos))];
  const side = pos.is_call === true ? '认购' : pos.is_call === false ? '认沽' : null;
  const strike = finite(pos.strike);
  if (side !== null || strike !== null) parts.push([side, strike !== null ? fmtNum(strike, Number.isInteger(strike) ? 0 : 2) : null].filter((x) => x !== null).join(' '));
  const qty = finite(pos.qty);
  if (qty !== null) parts.push(`${Math.abs(qty)} 手`);
  return parts.join(' · ');
}

/**
 * A new line drawn at `price` on the chart of `ctx.symbol`: a stop or a whole-closing target of
 * the option position there. With several option positions on the symbol and none named, nothing
 * is sent and the answer's `choose` lists them; `positionSymbol` names the one meant.
 */
export async function createLine(ctx: LineActionContext, price: number, positionSymbol?: string): Promise<LineActionResult> {
  if (ctx.sample) return { error: SAMPLE_LINES, clearNotice: true, refresh: false };
  const here = ctx.symbol === '' ? [] : optionPositions(ctx.trade).filter((p) => p.underlying === ctx.symbol && typeof p.symbol === 'string' && p.symbol !== '');
  if (here.length === 0) return { error: NO_OPTION_HERE, clearNotice: true, refresh: false, endDraw: true };
  let pos: Position | undefined;
  if (positionSymbol !== undefined) {
    pos = here.find((p) => p.symbol === positionSymbol);
    if (!pos) return { error: LOOKUP_CREATE, clearNotice: true, refresh: true };
  } else if (here.length > 1) {
    return { choose: here.map((p) => ({ symbol: p.symbol as string, code: contractOf(p), label: choiceLabel(p) })), clearNotice: true, refresh: false };
  } else {
    pos = here[0];
  }
  const symbol = pos.symbol as string;
  const entry = finite(pos.entry_underlying);
  const mark = finite(pos.mark_underlying);
  const reference = entry !== null && entry > 0 ? entry : mark !== null && mark > 0 ? mark : null;
  if (reference === null) return { error: NO_REFERENCE, clearNotice: true, refresh: false };
  const side = sideOf(pos.is_call !== false, price, reference);
  const body = side === 'stop' ? { stop: price } : { targets: [...targetsWith(pos), { price, ratio: 1 }] };
  const answer = await send(ctx, symbol, body);
  if (!accepted(answer)) return { error: errorText(answer, '设线失败'), clearNotice: true, refresh: false };
  return { notice: createNotice(pos, side, price), clearNotice: true, refresh: true, endDraw: true };
}
