/**
 * The account section's rules without a view: reading the engine's account rows leniently, the
 * drawer's form and its validation, the capital amount, the texts of last logins and book cells,
 * and the failure messages by HTTP status.
 */
import { fmtNum, finite, LOCALE, TIME_ZONE, utc8Parts } from '../../../core/format';
import type { PermName, User } from '../../../core/records';

export const PERM_KEYS: readonly PermName[] = ['rules', 'paper', 'ai', 'capital'];

export interface PermInfo {
  key: PermName;
  label: string;
  hint: string;
}

export const PERMS: readonly PermInfo[] = [
  { key: 'rules', label: '规则管理', hint: '可新建、改参数、停用。关掉后规则页只读' },
  { key: 'paper', label: '使用纸上账户', hint: '含持仓、流水、加仓、平仓、止盈止损；关掉则整块不显示' },
  { key: 'ai', label: '使用 AI 对话', hint: '只能问与查。改健康裁定、重连数据源、建告警仍归管理员' },
  { key: 'capital', label: '初始资金自管', hint: '可改自己的初始资金（清零重开）与单笔上限' },
];

export type Perms = Record<PermName, 0 | 1>;

export const DEFAULT_PERMS: Perms = { rules: 0, paper: 1, ai: 1, capital: 0 };

/* ------------------------------------------------------------------ reading rows */

export interface BookView {
  equity: number | null;
  initialCash: number | null;
  positions: number;
  live: boolean;
}

/** One account row as the section uses it; every field read leniently. */
export interface AccountView {
  /** The engine's id as sent back in paths; null when the row has none (such a row offers no writes). */
  uid: string | number | null;
  username: string;
  isAdmin: boolean;
  disabled: boolean;
  createdAt: number | null;
  lastLoginAt: number | null;
  perms: Perms;
  book: BookView | null;
  initialCashSetting: number;
}

function flag(v: unknown): boolean {
  return v === true || (typeof v === 'number' && v !== 0 && !Number.isNaN(v));
}

/** Each of the four permissions as 0 or 1; a missing or unreadable value reads as 0. */
export function readPerms(v: unknown): Perms {
  const src = v && typeof v === 'object' ? (v as Record<string, unknown>) : {};
  const out = { rules: 0, paper: 0, ai: 0, capital: 0 } as Perms;
  for (const k of PERM_KEYS) out[k] = flag(src[k]) ? 1 : 0;
  return out;
}

function readId(v: unknown): string | number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '') return v;
  return null;
}

function readBook(v: unknown): BookView | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const b = v as Record<string, unknown>;
  const positions = finite(b.positions);
  return {
    equity: finite(b.equity),
    initialCash: finite(b.initial_cash),
    positions: positions !== null && positions > 0 ? Math.floor(positions) : 0,
    live: b.live !== false,
  };
}

export function readAccount(v: unknown): AccountView | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const a = v as Record<string, unknown>;
  const setting = finite(a.initial_cash_setting);
  return {
    uid: readId(a.uid),
    username: typeof a.username === 'string' ? a.username : typeof a.username === 'number' ? String(a.username) : '',
    isAdmin: flag(a.is_admin),
    disabled: flag(a.disabled),
    createdAt: finite(a.created_at),
    lastLoginAt: finite(a.last_login_at),
    perms: readPerms(a.perms),
    book: readBook(a.book),
    initialCashSetting: setting !== null && setting > 0 ? setting : 0,
  };
}

/** The rows of an `accounts` answer; anything but a list of objects reads as no rows. */
export function readAccounts(answer: unknown): AccountView[] {
  const users = answer && typeof answer === 'object' ? (answer as Record<string, unknown>).users : undefined;
  if (!Array.isArray(users)) return [];
  return users.map(readAccount).filter((a): a is AccountView => a !== null);
}

/** Whether the row is the current user's own account (by id, else by name when the user has no id). */
export function isOwnAccount(row: Pick<AccountView, 'uid' | 'username'>, me: User | null): boolean {
  if (!me || typeof me !== 'object') return false;
  const myId = readId(me.uid);
  if (myId !== null && row.uid !== null) return String(myId) === String(row.uid);
  return typeof me.username === 'string' && me.username !== '' && me.username === row.username;
}

/* ------------------------------------------------------------------ texts */

const pad2 = (n: number): string => (n < 10 ? `0${n}` : String(n));

/** "从未登录"; "今天 HH:MM" on today's date in exchange time; else "M-DD HH:MM". */
export function lastLoginText(ts: number | null, nowSec: number): string {
  const p = utc8Parts(ts);
  if (!p) return '从未登录';
  const today = utc8Parts(nowSec);
  const clock = `${pad2(p.h)}:${pad2(p.mi)}`;
  if (today && today.y === p.y && today.mo === p.mo && today.d === p.d) return `今天 ${clock}`;
  return `${p.mo}-${pad2(p.d)} ${clock}`;
}

let monthDay: Intl.DateTimeFormat | null | undefined;

/** The creation date as two-digit month and day in the zh-CN form ("03/05"), in exchange time; "--" when unknown. */
export function createdText(ts: number | null): string {
  const p = utc8Parts(ts);
  if (!p || ts === null) return '--';
  if (monthDay === undefined) {
    try {
      monthDay = new Intl.DateTimeFormat(LOCALE, { month: '2-digit', day: '2-digit', timeZone: TIME_ZONE });
    } catch {
      monthDay = null;
    }
  }
  return monthDay ? monthDay.format(new Date(ts * 1000)) : `${pad2(p.mo)}/${pad2(p.d)}`;
}

/** An amount as an integer with zh-CN grouping; "—" when there is none. */
export function fmtAmount(v: number | null): string {
  return v === null ? '—' : fmtNum(Math.round(v), 0);
}

export interface BookCell {
  main: string;
  sub: string;
  /** Whether the capital button stands beside the sub-line (only for an opened book). */
  capital: boolean;
}

export function bookCell(row: Pick<AccountView, 'book' | 'perms'>): BookCell {
  const b = row.book;
  if (!b) {
    return row.perms.paper
      ? { main: '待开户', sub: '已授权 · 引擎下次启动时建立', capital: false }
      : { main: '无权限', sub: '管理员未开放纸上账户', capital: false };
  }
  const sub = `初始 ${fmtAmount(b.initialCash)} · ${b.positions} 笔在仓${b.live ? '' : ' · 快照'}`;
  return { main: fmtAmount(b.equity), sub, capital: true };
}

/* ------------------------------------------------------------------ the drawer's form */

export interface AccountForm {
  uid: string | number | null;
  username: string;
  password: string;
  perms: Perms;
  disabled: boolean;
  isAdmin: boolean;
}

export function newAccountForm(): AccountForm {
  return { uid: null, username: '', password: '', perms: { ...DEFAULT_PERMS }, disabled: false, isAdmin: false };
}

export function formOf(row: AccountView): AccountForm {
  return { uid: row.uid, username: row.username, password: '', perms: { ...row.perms }, disabled: row.disabled, isAdmin: row.isAdmin };
}

export const INCOMPLETE = '填写不完整（密码至少 6 位）';

export type FormCheck =
  | { ok: true; kind: 'create'; body: { username: string; password: string; perms: Perms } }
  | { ok: true; kind: 'update'; uid: string | number; body: { perms: Perms; disabled: boolean; password?: string } }
  | { ok: false; message: string };

/** The request a save sends, or the message that refuses it before sending. */
export function checkForm(form: AccountForm): FormCheck {
  if (form.uid === null) {
    const username = form.username.trim();
    if (username === '' || form.password.length < 6) return { ok: false, message: INCOMPLETE };
    return { ok: true, kind: 'create', body: { username, password: form.password, perms: { ...form.perms } } };
  }
  if (form.password !== '' && form.password.length < 6) return { ok: false, message: INCOMPLETE };
  const body: { perms: Perms; disabled: boolean; password?: string } = { perms: { ...form.perms }, disabled: form.disabled };
  if (form.password !== '') body.password = form.password;
  return { ok: true, kind: 'update', uid: form.uid, body };
}

/* ------------------------------------------------------------------ the capital amount */

export const MIN_CAPITAL = 10_000;
export const MAX_CAPITAL = 1_000_000_000;
export const AMOUNT_RANGE = '金额需在 1 万 ~ 10 亿之间';

/**
 * The typed amount with commas, blanks and underscores removed, read as a plain decimal number
 * (digits with an optional decimal point; "1e6", "0x186A0", "+5" or "Infinity" are not amounts);
 * null when it is none.
 */
export function parseAmount(text: string): number | null {
  const t = text.replace(/[,，\s_]/g, '');
  if (!/^(?:\d+(?:\.\d*)?|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** The amount when it is valid for a reset (1 万 to 10 亿 inclusive), else null. */
export function validAmount(text: string): number | null {
  const n = parseAmount(text);
  return n !== null && n >= MIN_CAPITAL && n <= MAX_CAPITAL ? n : null;
}

/** The field's first value: the current start capital rounded, empty when it follows the configuration. */
export function amountPrefill(current: number): string {
  return current > 0 && Number.isFinite(current) ? String(Math.round(current)) : '';
}

/* ------------------------------------------------------------------ the delete confirmation */

/** Whether the typed text names the account: trimmed and compared in lower case. */
export function confirmMatches(typed: string, username: string): boolean {
  return username !== '' && typed.trim().toLowerCase() === username.toLowerCase();
}

/* ------------------------------------------------------------------ failure messages */

export function saveFailure(status: number | null): string {
  if (status === 409) return '用户名已存在，或这是最后一个管理员';
  if (status === 403) return '只有管理员能改账号';
  if (status === 400) return INCOMPLETE;
  return '保存失败，请重试';
}

export function capitalFailure(status: number | null): string {
  if (status === 403) return '只有管理员能改这里的本金';
  if (status === 400) return AMOUNT_RANGE;
  if (status === 503) return '引擎的数据库没接上，稍后再试';
  if (status === 404) return '这个账号已经不在了，刷新一下';
  return '重置失败，请重试';
}

export function deleteFailure(status: number | null): string {
  if (status === 400) return '用户名不对，或者这是你自己的账号';
  if (status === 409) return '这是最后一个管理员，或引擎正在用的主账号，删不了';
  if (status === 404) return '这个账号已经不在了，刷新一下';
  return '删除失败，请重试';
}

/** Whether a write's answer is the engine's success: an object that does not say `ok: false` (null never is). */
export function isSuccess(answer: unknown): boolean {
  return !!answer && typeof answer === 'object' && !Array.isArray(answer) && (answer as Record<string, unknown>).ok !== false;
}

/* ------------------------------------------------------------------ the capital dialog's subject */

export interface CapitalSubject {
  name: string;
  equity: number | null;
  positions: number;
  /** The current start capital; 0 when it follows the configuration. */
  current: number;
  /** Whether the account has a book. */
  opened: boolean;
}

export function capitalSubjectOf(row: AccountView): CapitalSubject {
  const b = row.book;
  const current = row.initialCashSetting > 0 ? row.initialCashSetting : b?.initialCash && b.initialCash > 0 ? b.initialCash : 0;
  return { name: row.username, equity: b ? b.equity : null, positions: b ? b.positions : 0, current, opened: b !== null };
}
