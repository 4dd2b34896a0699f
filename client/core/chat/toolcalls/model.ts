/**
 * What the tool-call list and cards show, computed from the calls of one message. The calls come
 * from the conversation store and may come from an old saved copy, so every field is read
 * leniently: a view never throws on a missing or malformed field.
 */
import { fmtMs } from '../../format';
import { colors } from '../../frame/tokens';
import type { ToolCall, ToolRisk, ToolStatus } from '../types';
import { cutAt, jsonPieces, type JsonPiece } from './JsonText';

export interface RiskLook {
  badge: string;
  color: string;
  background: string;
  hint: string;
}

export const RISKS: Record<ToolRisk, RiskLook> = {
  read: { badge: '读', color: colors.text3, background: 'rgba(154,163,182,0.12)', hint: '只读，不会改变任何状态' },
  write: { badge: '写', color: colors.warn, background: 'rgba(245,165,36,0.14)', hint: '会修改本地状态，已记入审计日志' },
  external: { badge: '外发', color: colors.up, background: 'rgba(245,71,92,0.14)', hint: '有对外、不可撤销的后果，需你在系统弹窗中确认' },
};

/** The engine did not say what the call does: it is shown as a write, with this hint. */
export const UNCLASSIFIED_HINT = '服务端没有标明这个工具的风险等级，按写操作对待';

const STATUSES: readonly ToolStatus[] = ['pending', 'running', 'done', 'rejected', 'failed', 'cancelled'];

/** A call as the views use it: every field present and of its type. */
export interface ShownCall {
  id: string;
  name: string;
  /** the risk as shown: an unclassified call is a write */
  risk: ToolRisk;
  unclassified: boolean;
  args: Record<string, unknown>;
  /** null for a status the views do not know */
  status: ToolStatus | null;
  hasResult: boolean;
  result: unknown;
  error: string | null;
  durationMs: number | null;
  /** the held token was sent and the call has not been announced again */
  confirming: boolean;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function readCall(raw: unknown): ShownCall {
  const c = isRecord(raw) ? (raw as Partial<ToolCall> & Record<string, unknown>) : {};
  const known = c.risk === 'read' || c.risk === 'write' || c.risk === 'external';
  const unclassified = c.unclassified === true || !known;
  const duration = typeof c.duration_ms === 'number' && Number.isFinite(c.duration_ms) && c.duration_ms >= 0 ? c.duration_ms : null;
  return {
    id: typeof c.id === 'string' ? c.id : '',
    name: typeof c.name === 'string' && c.name !== '' ? c.name : '--',
    risk: unclassified ? 'write' : (c.risk as ToolRisk),
    unclassified,
    args: isRecord(c.args) ? c.args : {},
    status: STATUSES.includes(c.status as ToolStatus) ? (c.status as ToolStatus) : null,
    // the engine sends `data: null` with a refusal or a failure: that is no result
    hasResult: c.result !== undefined && c.result !== null,
    result: c.result,
    error: typeof c.error === 'string' && c.error !== '' ? c.error : null,
    durationMs: duration,
    confirming: c.confirming === true,
  };
}

export function riskLook(call: ShownCall): RiskLook {
  const look = RISKS[call.risk];
  return call.unclassified ? { ...look, hint: UNCLASSIFIED_HINT } : look;
}

/** The status word and colour of a card. */
export function statusLook(call: ShownCall): { word: string; color: string } {
  switch (call.status) {
    case 'pending':
      return { word: call.risk === 'external' ? '待确认' : '排队中', color: colors.warn };
    case 'running':
      return { word: '执行中', color: colors.primarySoft };
    case 'done':
      return { word: '完成', color: colors.ok };
    case 'rejected':
      return { word: '未执行', color: colors.text5 };
    case 'failed':
      return { word: '失败', color: colors.up };
    case 'cancelled':
      return { word: '已停止', color: colors.text5 };
    default:
      return { word: '--', color: colors.text5 };
  }
}

/** The confirmation bar shows: an outward call waiting for the user. */
export function awaitsConfirmation(call: ShownCall): boolean {
  return call.risk === 'external' && call.status === 'pending';
}

export interface ListSummary {
  count: number;
  running: number;
  pending: number;
  failed: number;
  done: number;
  externalPending: boolean;
  active: boolean;
  writes: number;
  /** sum of the known durations, ms */
  totalMs: number;
  /** "a、b、c +1" */
  names: string;
  word: string;
  color: string;
}

/** How engine text is put into a composed text: as it is, or marked for isolation (`iso`). */
export type Mark = (text: string) => string;
const asIs: Mark = (t) => t;

/** The distinct names in order of first appearance: the first three joined with "、", then " +{n}". */
export function joinNames(calls: readonly ShownCall[], mark: Mark = asIs): string {
  const seen: string[] = [];
  for (const c of calls) if (!seen.includes(c.name)) seen.push(c.name);
  const head = seen.slice(0, 3).map(mark).join('、');
  return seen.length > 3 ? `${head} +${seen.length - 3}` : head;
}

export function summarize(calls: readonly ShownCall[], mark: Mark = asIs): ListSummary {
  let running = 0;
  let pending = 0;
  let failed = 0;
  let done = 0;
  let writes = 0;
  let totalMs = 0;
  let externalPending = false;
  let firstFailed = '';
  for (const c of calls) {
    if (c.status === 'running') running++;
    else if (c.status === 'pending') {
      pending++;
      if (c.risk === 'external') externalPending = true;
    } else if (c.status === 'failed') {
      if (failed === 0) firstFailed = c.name;
      failed++;
    } else if (c.status === 'done') done++;
    if (c.risk !== 'read') writes++;
    if (c.durationMs !== null) totalMs += c.durationMs;
  }
  const active = running + pending > 0;
  let word: string;
  let color: string;
  if (externalPending) [word, color] = ['待你确认', colors.up];
  else if (running > 0) [word, color] = ['执行中', colors.primarySoft];
  else if (pending > 0) [word, color] = ['排队中', colors.warn];
  else if (failed > 0) [word, color] = [failed === 1 ? `${mark(firstFailed)} 失败` : `${failed} 项失败`, colors.up];
  else if (done === 0) [word, color] = ['未执行', colors.text5];
  else [word, color] = ['完成', colors.ok];
  return { count: calls.length, running, pending, failed, done, externalPending, active, writes, totalMs, names: joinNames(calls, mark), word, color };
}

function cut(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? `${chars.slice(0, max).join('')}…` : text;
}

/** "{key}={value}" of the first two arguments worth showing, values cut to 14 characters, joined by " · ". */
export function argSummary(args: Record<string, unknown>, mark: Mark = asIs): string {
  const parts: string[] = [];
  for (const key of Object.keys(args)) {
    const v = args[key];
    if (v === undefined || v === null || v === '' || typeof v === 'object' || typeof v === 'function') continue;
    parts.push(`${mark(key)}=${mark(cut(String(v), 14))}`);
    if (parts.length === 2) break;
  }
  return parts.join(' · ');
}

/** Indented JSON (two blanks); anything JSON cannot write is shown as its text. */
export function asJson(value: unknown): string {
  try {
    const s = JSON.stringify(value, null, 2);
    return typeof s === 'string' ? s : String(value);
  } catch {
    return shownText({ ...jsonPieces(value), fullLength: 0 });
  }
}

/** The largest result shown, in UTF-16 code units; the store keeps the whole result. */
export const RESULT_SHOWN_MAX = 64 * 1024;

export interface ShownResult {
  /** the text as shown, in pieces: engine strings apart (isolated on the page) */
  pieces: JsonPiece[];
  /** the whole text was longer and the pieces are its beginning */
  cut: boolean;
  /** length of the whole text, UTF-16 code units */
  fullLength: number;
}

/** A result as shown: text unchanged, anything else as indented JSON; cut at 64 KB. */
export function shownResult(result: unknown, max = RESULT_SHOWN_MAX): ShownResult {
  if (typeof result === 'string') return { pieces: [{ text: cutAt(result, max), string: true }], cut: result.length > max, fullLength: result.length };
  const r = jsonPieces(result, max);
  return { pieces: r.pieces, cut: r.cut, fullLength: r.cut ? asJson(result).length : r.length };
}

/** The shown result as one text (tests, copies). */
export const shownText = (r: ShownResult): string => r.pieces.map((p) => p.text).join('');

/** Size of a text for the cut note: "{KB} KB" below 1 MB, "{MB with one decimal} MB" above. */
export function sizeLabel(units: number): string {
  if (units >= 1024 * 1024) return `${(units / (1024 * 1024)).toFixed(1)} MB`;
  return `${Math.round(units / 1024)} KB`;
}

export function cutNote(r: ShownResult): string {
  return `结果太长（共 ${sizeLabel(r.fullLength)}），这里只显示前 64 KB`;
}

export const durationText = (ms: number | null): string => (ms === null ? '' : fmtMs(ms));
