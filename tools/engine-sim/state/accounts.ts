/** Accounts, login tokens, failed-login lockout, and the per-user records (prefs, chat sessions). */
import { randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';

export type Perms = { rules: number; paper: number; ai: number; capital: number };

export type Account = {
  uid: number;
  username: string;
  salt: Buffer;
  hash: Buffer;
  is_admin: boolean;
  disabled: boolean;
  perms: Perms;
  created_at: number;
  last_login_at: number | null;
  initial_cash_setting: number;
  /** bumped on password change: older tokens stop working */
  generation: number;
};

export type UserSeed = { username: string; password: string; admin?: boolean; disabled?: boolean; perms?: Partial<Perms> };

export type Principal = { uid: number | null; username: string; is_admin: boolean; perms: Perms; role: string; account?: Account };

type Session = { uid: number; generation: number; expires: number };

export type LoginResult =
  | { status: 200; body: { ok: true; token: string; username: string; is_admin: boolean; expires_at: number } }
  | { status: 400 | 401 | 403 | 429; body: { ok: false; error: string; retry_after_s?: number } };

const TOKEN_TTL_S = 30 * 86400;
const ALL: Perms = { rules: 1, paper: 1, ai: 1, capital: 1 };
const DEFAULT_PERMS: Perms = { rules: 0, paper: 1, ai: 1, capital: 0 };

function hashPassword(password: string, salt: Buffer): Buffer {
  return scryptSync(password, salt, 32, { N: 1024, r: 8, p: 1 });
}

export class Accounts {
  private accounts: Account[] = [];
  private tokens = new Map<string, Session>();
  private failures = new Map<string, { count: number; first: number; lockedUntil: number }>();
  private nextUid = 1;
  /** per-user preferences; key uid or "local" */
  prefs = new Map<string, Record<string, unknown>>();
  chatSessions = new Map<string, Map<string, { id: string; title: string; updated_at: number; msg_count: number; device: string }>>();

  constructor(
    users: UserSeed[],
    private readonly now: () => number,
    readonly opts: { maxFailures: number; lockSeconds: number; accessToken: string | null },
  ) {
    for (const u of users) this.create(u);
  }

  create(u: UserSeed): Account {
    const salt = randomBytes(16);
    const acc: Account = {
      uid: this.nextUid++, username: u.username, salt, hash: hashPassword(u.password, salt), is_admin: !!u.admin, disabled: !!u.disabled,
      perms: { ...(u.admin ? ALL : DEFAULT_PERMS), ...(u.perms ?? {}) }, created_at: this.now() - 86400 * (30 - this.accounts.length), last_login_at: null,
      initial_cash_setting: 0, generation: 0,
    };
    this.accounts.push(acc);
    return acc;
  }

  list(): Account[] {
    return this.accounts;
  }

  byUid(uid: number): Account | undefined {
    return this.accounts.find((a) => a.uid === uid);
  }

  byName(name: string): Account | undefined {
    return this.accounts.find((a) => a.username === name);
  }

  checkPassword(acc: Account, password: string): boolean {
    const h = hashPassword(password, acc.salt);
    return h.length === acc.hash.length && timingSafeEqual(h, acc.hash);
  }

  setPassword(acc: Account, password: string) {
    acc.salt = randomBytes(16);
    acc.hash = hashPassword(password, acc.salt);
    acc.generation += 1;
  }

  issueToken(acc: Account): string {
    const token = randomBytes(24).toString('base64url');
    this.tokens.set(token, { uid: acc.uid, generation: acc.generation, expires: this.now() + TOKEN_TTL_S });
    return token;
  }

  /** Remaining lock seconds for a user name, 0 when not locked. */
  lockedFor(username: string): number {
    const f = this.failures.get(username);
    if (!f) return 0;
    return Math.max(0, Math.ceil(f.lockedUntil - this.now()));
  }

  private fail(username: string) {
    const now = this.now();
    const f = this.failures.get(username) ?? { count: 0, first: now, lockedUntil: 0 };
    if (now - f.first > this.opts.lockSeconds) {
      f.count = 0;
      f.first = now;
    }
    f.count += 1;
    if (f.count >= this.opts.maxFailures) {
      f.lockedUntil = now + this.opts.lockSeconds;
      f.count = 0;
      f.first = now;
    }
    this.failures.set(username, f);
  }

  login(body: unknown): LoginResult {
    const b = (body ?? {}) as Record<string, unknown>;
    const username = typeof b.username === 'string' ? b.username.trim() : '';
    const password = typeof b.password === 'string' ? b.password : '';
    if (!username || !password) return { status: 400, body: { ok: false, error: '请填写用户名和密码' } };
    const wait = this.lockedFor(username);
    if (wait > 0) return { status: 429, body: { ok: false, error: `试错太多次，请 ${wait} 秒后再试`, retry_after_s: wait } };
    const acc = this.byName(username);
    if (!acc || !this.checkPassword(acc, password)) {
      this.fail(username);
      const again = this.lockedFor(username);
      if (again > 0) return { status: 429, body: { ok: false, error: `试错太多次，请 ${again} 秒后再试`, retry_after_s: again } };
      return { status: 401, body: { ok: false, error: '用户名或密码不对' } };
    }
    if (acc.disabled) return { status: 403, body: { ok: false, error: '这个账号已停用' } };
    this.failures.delete(username);
    acc.last_login_at = this.now();
    const token = this.issueToken(acc);
    return { status: 200, body: { ok: true, token, username: acc.username, is_admin: acc.is_admin, expires_at: this.now() + TOKEN_TTL_S } };
  }

  /** The principal of a bearer token, or null when the token is unknown, expired, revoked or its account disabled. */
  authenticate(token: string | null): Principal | null {
    if (!token) return null;
    if (this.opts.accessToken && safeEqual(token, this.opts.accessToken)) {
      return { uid: null, username: 'token', is_admin: true, perms: { ...ALL }, role: 'admin' };
    }
    const s = this.tokens.get(token);
    if (!s) return null;
    const acc = this.byUid(s.uid);
    if (!acc || acc.disabled || s.generation !== acc.generation || s.expires < this.now()) {
      this.tokens.delete(token);
      return null;
    }
    return principalOf(acc);
  }

  revokeAll(uid: number) {
    for (const [t, s] of this.tokens) if (s.uid === uid) this.tokens.delete(t);
  }

  changePassword(p: Principal, body: unknown): { status: number; body: Record<string, unknown> } {
    const acc = p.uid != null ? this.byUid(p.uid) : undefined;
    if (!acc) return { status: 400, body: { ok: false, error: '本机默认用户没有密码' } };
    const b = (body ?? {}) as Record<string, unknown>;
    const oldPw = typeof b.old_password === 'string' ? b.old_password : '';
    const newPw = typeof b.new_password === 'string' ? b.new_password : '';
    const wait = this.lockedFor(acc.username);
    if (wait > 0) return { status: 429, body: { ok: false, error: `试错太多次，请 ${wait} 秒后再试` } };
    if (!this.checkPassword(acc, oldPw)) {
      this.fail(acc.username);
      if (this.lockedFor(acc.username) > 0) return { status: 429, body: { ok: false, error: '试错太多次了' } };
      return { status: 400, body: { ok: false, error: '旧密码不对' } };
    }
    if (newPw.length < 6 || newPw === oldPw) return { status: 400, body: { ok: false, error: '新密码至少 6 位，且不能和旧的一样' } };
    this.setPassword(acc, newPw);
    this.revokeAll(acc.uid);
    return { status: 200, body: { ok: true, token: this.issueToken(acc) } };
  }
}

export function principalOf(acc: Account): Principal {
  return { uid: acc.uid, username: acc.username, is_admin: acc.is_admin, perms: { ...acc.perms }, role: acc.is_admin ? 'admin' : 'member', account: acc };
}

/** The owner of an engine without login. */
export const LOCAL_PRINCIPAL: Principal = { uid: null, username: 'local', is_admin: true, perms: { ...ALL }, role: 'admin' };

export function safeEqual(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

export const PERM_KEYS = ['rules', 'paper', 'ai', 'capital'] as const;

export function normPerms(v: unknown, base: Perms): Perms | null {
  if (v === undefined) return { ...base };
  if (!v || typeof v !== 'object') return null;
  const out = { ...base };
  for (const k of PERM_KEYS) {
    const x = (v as Record<string, unknown>)[k];
    if (x === undefined) continue;
    if (typeof x === 'boolean') out[k] = x ? 1 : 0;
    else if (typeof x === 'number' && Number.isFinite(x)) out[k] = x ? 1 : 0;
    else return null;
  }
  return out;
}
