/**
 * The settings page's rules that need no view: the sections, the digit-only amount inputs, the
 * alert levels, the wording of the trading figures and of storage sizes, the password checks and
 * the connection test.
 */
import { LOCALE } from '../../core/format';
import type { AlertLevel, Preferences } from '../../core/prefs';
import type { User } from '../../core/records';

export type SectionId = 'trade' | 'alert' | 'storage' | 'accounts' | 'conn' | 'misc';

export interface SectionDef {
  id: SectionId;
  label: string;
  sub: string;
  adminOnly?: boolean;
}

export const SECTIONS: readonly SectionDef[] = [
  { id: 'trade', label: '交易', sub: '开仓金额 · 存引擎' },
  { id: 'alert', label: '提醒', sub: '存引擎 · 两端一致' },
  { id: 'storage', label: '数据与存储', sub: '占用与清理' },
  { id: 'accounts', label: '账号', sub: '仅管理员可见', adminOnly: true },
  { id: 'conn', label: '连接与运行', sub: '存本机' },
  { id: 'misc', label: '其他', sub: '快捷键 · 关于' },
];

/** The sections a user sees: "账号" for administrators only. */
export function visibleSections(admin: boolean): SectionDef[] {
  return SECTIONS.filter((s) => admin || !s.adminOnly);
}

/* ------------------------------------------------------------------ preferences being edited */

/** Whether the edited copy differs from the engine's preferences (none edited: not dirty). */
export function isDirty(edited: Preferences | null, stored: Preferences): boolean {
  return edited !== null && JSON.stringify(edited) !== JSON.stringify(stored);
}

/**
 * The text of a digit-only input: every other character is dropped, at most `max` digits are kept
 * and leading zeros go (a zero amount or share means nothing but "follow the configuration").
 */
export function digitsOnly(text: string, max: number): string {
  return String(text ?? '')
    .replace(/[^0-9]/g, '')
    .slice(0, max)
    .replace(/^0+/, '');
}

export const AMOUNT_DIGITS = 11;
export const PCT_DIGITS = 2;

/** The amount input: its text and the `order_amount` it sets (null when empty). */
export function amountInput(typed: string): { text: string; value: number | null } {
  const text = digitsOnly(typed, AMOUNT_DIGITS);
  return { text, value: text === '' ? null : Number(text) };
}

/** The total cap input: its text (whole percent) and the `max_total_premium_pct` it sets. */
export function pctInput(typed: string): { text: string; value: number | null } {
  const text = digitsOnly(typed, PCT_DIGITS);
  return { text, value: text === '' ? null : Number(text) / 100 };
}

/** The input texts shown for preferences (the amount in yuan, the cap in whole percent). */
export function inputTexts(p: Preferences): { amount: string; pct: string } {
  return {
    amount: p.order_amount === null ? '' : String(p.order_amount),
    pct: p.max_total_premium_pct === null ? '' : String(Math.round(p.max_total_premium_pct * 100)),
  };
}

export const AMOUNT_PRESETS = [30000, 50000, 80000, 100000] as const;
export const PCT_PRESETS = [20, 30, 40, 50] as const;

/** "3 万" for 30000. */
export function presetLabel(amount: number): string {
  return `${Math.round(amount / 10000)} 万`;
}

/**
 * A click on a level: a selected level is removed, unless it is the only one left; any other is
 * appended at the end.
 */
export function toggleLevel(levels: readonly AlertLevel[], level: AlertLevel): AlertLevel[] {
  if (levels.includes(level)) return levels.length > 1 ? levels.filter((l) => l !== level) : [...levels];
  return [...levels, level];
}

/** Whether a level's button is locked: it is the only level still selected. */
export function levelLocked(levels: readonly AlertLevel[], level: AlertLevel): boolean {
  return levels.length === 1 && levels[0] === level;
}

/* ------------------------------------------------------------------ the engine's trading figures */

export interface TradingInfo {
  enabled: boolean;
  config_amount: number | null;
  order_amount: number | null;
  source: string;
  premium_pct: number | null;
  max_total_premium_pct: number | null;
  config_max_total_premium_pct: number | null;
  premium_used: number | null;
  room: number | null;
  min_fill_ratio: number | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The `trading` part of a preferences answer; null when there is none. */
export function readTrading(answer: unknown): TradingInfo | null {
  if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) return null;
  const t = (answer as Record<string, unknown>).trading;
  if (t === null || typeof t !== 'object' || Array.isArray(t)) return null;
  const r = t as Record<string, unknown>;
  return {
    enabled: r.enabled === true,
    config_amount: num(r.config_amount),
    order_amount: num(r.order_amount),
    source: typeof r.source === 'string' ? r.source : '',
    premium_pct: num(r.premium_pct),
    max_total_premium_pct: num(r.max_total_premium_pct),
    config_max_total_premium_pct: num(r.config_max_total_premium_pct),
    premium_used: num(r.premium_used),
    room: num(r.room),
    min_fill_ratio: num(r.min_fill_ratio),
  };
}

/** Whole numbers with zh-CN grouping: "50,000". */
export function grouped(v: number): string {
  return Math.round(v).toLocaleString(LOCALE, { maximumFractionDigits: 0 });
}

/** A fraction as whole percent without decimals ("30"); missing counts as 0. */
export function wholePct(v: number | null): string {
  return String(Math.round((v ?? 0) * 100));
}

export function amountPlaceholder(t: TradingInfo | null): string {
  return t?.config_amount != null ? `跟随配置（${grouped(t.config_amount)}）` : '跟随配置';
}

export function pctPlaceholder(t: TradingInfo | null): string {
  return t?.config_max_total_premium_pct != null ? `配置 ${wholePct(t.config_max_total_premium_pct)}%` : '跟随配置';
}

/** The footer's amount in force and where it comes from. */
export function footerParts(t: TradingInfo | null): { amount: string; source: string } {
  const amount = t?.order_amount != null ? `¥${grouped(t.order_amount)}` : '—';
  switch (t?.source) {
    case 'prefs':
      return { amount, source: '（设置页里这个数）' };
    case 'config':
      return { amount, source: '（来自 config/trading.yaml）' };
    case 'pct':
      return { amount, source: `（权益 × ${wholePct(t.premium_pct)}%）` };
    default:
      return { amount, source: '（引擎没接账本）' };
  }
}

/* ------------------------------------------------------------------ storage */

/** "<1 KB" for some bytes below 1 KB, "{KB} KB" below 1 MB, else "{MB, one decimal} MB"; "0 KB" for none. */
export function sizeText(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b === 0) return '0 KB';
  if (b < 1024) return '<1 KB';
  if (b < 1024 * 1024) return `${Math.round(b / 1024)} KB`;
  return `${(b / (1024 * 1024)).toFixed(1)} MB`;
}

export interface StorageInfo {
  signals: { total: number | null; read: number | null };
  chat_sessions: number | null;
  prefs_stored: boolean | null;
}

/** The storage record of an answer; null when there is none. */
export function readStorage(answer: unknown): StorageInfo | null {
  if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) return null;
  const r = answer as Record<string, unknown>;
  const s = r.signals !== null && typeof r.signals === 'object' ? (r.signals as Record<string, unknown>) : {};
  return {
    signals: { total: num(s.total), read: num(s.read) },
    chat_sessions: num(r.chat_sessions),
    prefs_stored: typeof r.prefs_stored === 'boolean' ? r.prefs_stored : null,
  };
}

/* ------------------------------------------------------------------ the password */

export const PASSWORD_SHORT = '新密码至少 6 位';
export const PASSWORD_MISMATCH = '两次输入的新密码不一样';
export const PASSWORD_DONE = '已改好，这台设备不用重登；其它设备需要重新登录';

/** The first reason the fields cannot be sent, or null when they can. */
export function passwordProblem(next: string, repeat: string): string | null {
  if (next.length < 6) return PASSWORD_SHORT;
  if (next !== repeat) return PASSWORD_MISMATCH;
  return null;
}

/** The message of a failed change, by the HTTP status of the answer (null: no answer). */
export function passwordFailure(status: number | null): string {
  if (status === 400) return '旧密码不对，或新密码不合规（至少 6 位、不能和旧的一样）';
  if (status === 429) return '试错太多次了，过几分钟再试';
  return '没改成 —— 引擎没响应，稍后再试';
}

/** Whether the user has an account with a password (the engine names one by its `uid`). */
export function hasAccount(user: User | null): boolean {
  const uid: unknown = user?.uid;
  return (typeof uid === 'string' && uid !== '') || (typeof uid === 'number' && Number.isFinite(uid));
}

/* ------------------------------------------------------------------ the connection test */

export type ConnResult = 'ok' | 'fail';

/**
 * The connection test at an engine address: "/api/health" without credentials must answer 2xx;
 * then "/api/meta" with the bearer header when a token is given: 401 fails, any other answer
 * passes. A request that gets no answer fails.
 */
export async function testConnection(base: string, token: string, fetcher: typeof fetch = fetch): Promise<ConnResult> {
  try {
    const health = await fetcher(`${base}/api/health`, { method: 'GET', cache: 'no-store', credentials: 'omit' });
    void health.body?.cancel().catch(() => undefined);
    if (health.status < 200 || health.status > 299) return 'fail';
    const headers: Record<string, string> = token ? { Authorization: `Bearer ${token}` } : {};
    const meta = await fetcher(`${base}/api/meta`, { method: 'GET', cache: 'no-store', credentials: 'omit', headers });
    void meta.body?.cancel().catch(() => undefined);
    return meta.status === 401 ? 'fail' : 'ok';
  } catch {
    return 'fail';
  }
}
