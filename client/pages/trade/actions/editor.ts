/**
 * The figures and texts of a position's details panel, computed from the position read leniently:
 * the lines editor's parsing and change detection, the distance of a typed price from the entry,
 * the lots a partial close offers, the add-by-amount estimate, the waiting-state badge and the
 * line guard's wording. Nothing here throws; a missing figure gives "--" or nothing.
 */
import { DASH, finite, fmtCloseRatio, fmtNum } from '../../../core/format';
import { arr, field } from '../../../core/read';
import type { LineGuard, PendingEntry, Position } from '../../../core/records';
import { positionCode } from '../desk';

/** One target row of the editor: the price as typed and the share it closes. */
export interface TargetRow {
  price: string;
  ratio: number;
}

export interface EditorState {
  stop: string;
  targets: TargetRow[];
}

/** A target as the engine is sent it. */
export interface TargetSend {
  price: number;
  ratio: number;
}

/** The ratio buttons of a target row: label, ratio, and the part named in the tooltip. */
export const RATIO_CHOICES: readonly { label: string; ratio: number; part: string }[] = [
  { label: '1/3', ratio: 1 / 3, part: '1/3' },
  { label: '1/2', ratio: 1 / 2, part: '1/2' },
  { label: '2/3', ratio: 2 / 3, part: '2/3' },
  { label: '全平', ratio: 1, part: '全部' },
];

/** The ratio of a row "+ 加一条止盈" adds. */
export const NEW_ROW_RATIO = 1 / 3;

/** Whether a ratio button is the row's: within 0.005 of its ratio. */
export function ratioPicked(rowRatio: number, choice: number): boolean {
  return Math.abs(rowRatio - choice) < 0.005;
}

/** A typed price: a finite number above 0, else null (blank, not a number or not above 0 is no line). */
export function parseLinePrice(text: string): number | null {
  const t = text.trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** The stored stop as the editor's text: "" when there is none. */
export function storedStopText(pos: Position): string {
  const stop = finite(pos.stop);
  return stop === null ? '' : String(stop);
}

/** The stored targets, each with its price as text and its ratio (1 when the engine sent none). */
export function storedTargetRows(pos: Position): TargetRow[] {
  return arr(pos.targets)
    .filter((t) => t !== null && typeof t === 'object')
    .map((t) => {
      const price = finite(field(t, 'price'));
      return { price: price === null ? '' : String(price), ratio: finite(field(t, 'ratio')) ?? 1 };
    });
}

/** The editor as it starts when the panel opens: the position's stored lines. */
export function editorFromPosition(pos: Position): EditorState {
  return { stop: storedStopText(pos), targets: storedTargetRows(pos) };
}

/** The rows whose price is a number above 0, in order, as sent. */
export function validTargets(rows: readonly TargetRow[]): TargetSend[] {
  const out: TargetSend[] = [];
  for (const r of rows) {
    const price = parseLinePrice(r.price);
    if (price !== null) out.push({ price, ratio: r.ratio });
  }
  return out;
}

/** Whether "保存" has something to save: the stop text or the list of valid targets differs from the stored lines. */
export function editorChanged(editor: EditorState, pos: Position): boolean {
  if (editor.stop.trim() !== storedStopText(pos)) return true;
  const now = validTargets(editor.targets);
  const stored = validTargets(storedTargetRows(pos));
  if (now.length !== stored.length) return true;
  return now.some((t, i) => t.price !== stored[i].price || t.ratio !== stored[i].ratio);
}

/** The body "保存" sends: the stop (null when none) and the valid targets. */
export function saveBody(editor: EditorState): { stop: number | null; targets: TargetSend[] } {
  return { stop: parseLinePrice(editor.stop), targets: validTargets(editor.targets) };
}

/** The entry reference of an option position: `entry_underlying` when above 0, else `mark_underlying`; null when neither is above 0. */
export function entryReference(pos: Position): number | null {
  const entry = finite(pos.entry_underlying);
  if (entry !== null && entry > 0) return entry;
  const mark = finite(pos.mark_underlying);
  return mark !== null && mark > 0 ? mark : null;
}

/** The distance of a typed price from the reference: "+1.25%" / "-0.80%"; "" unless both are above 0. */
export function distanceText(text: string, reference: number | null): string {
  const v = parseLinePrice(text);
  if (v === null || reference === null || !(reference > 0)) return '';
  const d = ((v - reference) / reference) * 100;
  return `${d >= 0 ? '+' : ''}${d.toFixed(2)}%`;
}

/** The lots a close of ratio r offers: all held for 1 and above, else max(1, min(held, ceil(held × r))); held = |qty|, 0 when missing. */
export function closeLots(qty: unknown, ratio: number): number {
  const held = Math.abs(finite(qty) ?? 0);
  if (ratio >= 1) return held;
  // 1/3 of 6 is 2.0000000000000004 in floating point; that is still 2 lots
  return Math.max(1, Math.min(held, Math.ceil(held * ratio - 1e-9)));
}

/** The items of the partial close menu, top to bottom. */
export const CLOSE_CHOICES: readonly { label: string; ratio: number }[] = [
  { label: '平 1/3', ratio: 1 / 3 },
  { label: '平 1/2', ratio: 1 / 2 },
  { label: '全平', ratio: 1 },
];

/** "≈ {n} 手" for an amount in yuan at the latest premium; "" unless amount, price and multiplier allow it. */
export function addEstimate(amountText: string, lastPrice: unknown, multiplier: unknown): string {
  const amount = Number(amountText.trim());
  const last = finite(lastPrice);
  const mult = finite(multiplier);
  if (amountText.trim() === '' || !Number.isFinite(amount) || !(amount > 0) || last === null || !(last > 0) || mult === null || mult === 0) return '';
  return `≈ ${Math.floor(amount / (last * mult))} 手`;
}

/** The amount typed for an add, when it is a number above 0. */
export function parseAmount(text: string): number | null {
  return parseLinePrice(text);
}

/** The pending entry of a position: matched by `code`, else `symbol`. */
export function pendingEntryFor(pos: Position, pending: readonly PendingEntry[] | null | undefined): PendingEntry | null {
  const key = positionCode(pos);
  if (key === '') return null;
  const found = arr(pending).find((e) => field(e, 'code') === key);
  return found ? (found as PendingEntry) : null;
}

const line2 = (v: unknown) => (finite(v) === null ? DASH : fmtNum(v, 2));
const count = (v: unknown) => (finite(v) === null ? DASH : String(v));

/** The editor's warn badge for a pending entry; the label is engine text and comes back apart so it can be isolated. */
export function waitingBadge(entry: PendingEntry): { label: string | null; text: string } {
  if (entry.state === 'pullback') {
    return {
      label: null,
      text: `止盈 ${line2(entry.line)} 已被价格越过 —— 方向翻转为「回落触线即平」，价格回到它附近就了结（这就是"画在成本与现价之间当保底"该有的行为）`,
    };
  }
  const label = typeof entry.label === 'string' ? entry.label : null;
  return { label, text: `${line2(entry.line)} 已穿透，确认中 ${count(entry.span)}/${count(entry.need)} 根 1m bar` };
}

/** The line guard's rule: "一根 1m bar 收盘站在线外才执行" or "连续 {n} 根收盘都站在线外才执行". */
export function confirmText(guard: LineGuard | null | undefined): string {
  const n = finite(guard?.confirm_bars) ?? 1;
  return n <= 1 ? '一根 1m bar 收盘站在线外才执行' : `连续 ${n} 根收盘都站在线外才执行`;
}

/** The penetration the guard asks, as a percent with two decimals ("0.05"). */
export function bufferText(guard: LineGuard | null | undefined): string {
  return ((finite(guard?.buffer_pct) ?? 0.0005) * 100).toFixed(2);
}

/** A position's stored lines as the engine keeps them: the stop (null when none) and the targets that have a price. */
export interface StoredLines {
  stop: number | null;
  targets: TargetSend[];
}

/** The stored lines of a position, read leniently (a target without a ratio closes all). */
export function storedLines(pos: Position | null | undefined): StoredLines {
  const targets: TargetSend[] = [];
  for (const t of arr(pos?.targets)) {
    const price = finite(field(t, 'price'));
    if (price !== null) targets.push({ price, ratio: finite(field(t, 'ratio')) ?? 1 });
  }
  return { stop: finite(pos?.stop), targets };
}

/** Whether two sets of stored lines are the same: the stop and every target's price and ratio, in order. */
export function sameLines(a: StoredLines, b: StoredLines): boolean {
  if (a.stop !== b.stop || a.targets.length !== b.targets.length) return false;
  return a.targets.every((t, i) => t.price === b.targets[i].price && t.ratio === b.targets[i].ratio);
}

/** The stored lines in a few words: "止损 2,950.00 · 止盈 3,100.00（平1/2）、3,200.00（全平）". */
export function linesSummary(lines: StoredLines): string {
  const stop = lines.stop === null ? '止损 未设' : `止损 ${fmtNum(lines.stop, 2)}`;
  const targets = lines.targets.length === 0 ? '止盈 未设' : `止盈 ${lines.targets.map((t) => `${fmtNum(t.price, 2)}（${fmtCloseRatio(t.ratio)}）`).join('、')}`;
  return `${stop} · ${targets}`;
}
