/**
 * The login overlay's exchanges with the address the user is typing. They go straight to fetch,
 * not through the operations table: a probe of an address that is not (yet) the stored one must
 * neither record failures nor raise the login events.
 */
import { getBase, isUsableToken, normaliseBase, setBase, setToken } from '../server';

/** Local storage key of the last user name that logged in. */
export const USER_KEY = 'lumen.user';
export const DEFAULT_USER = 'admin';

export type LoginMode = 'password' | 'token';
export type LoginStatus = 'idle' | 'testing' | 'ok' | 'badAddr' | 'badLogin' | 'locked' | 'noPassword' | 'badToken' | 'badTokenText';

export interface AuthModes {
  password: boolean;
  token: boolean;
}

export const STATUS_TEXT: Record<Exclude<LoginStatus, 'idle' | 'badToken'>, string> = {
  testing: '正在连接…',
  ok: '登录成功，界面即将刷新',
  badAddr: '连不上这个地址 —— 检查引擎是否在跑、地址是否写对（含 http://）',
  badLogin: '用户名或密码不对',
  locked: '试错次数太多，等几分钟再试',
  noPassword: '这个引擎没配登录密码 —— 改用访问令牌连接',
  badTokenText: '令牌里有发不出去的字符（换行、全角或看不见的字符） —— 重新复制一次再粘贴',
};

/** The text of a status in a mode ("" for idle). */
export function statusText(status: LoginStatus, mode: LoginMode): string {
  if (status === 'idle') return '';
  if (status === 'badToken') return mode === 'token' ? '地址通了但令牌不对' : '票据被拒 —— 重新登录一次';
  return STATUS_TEXT[status];
}

/** Whether the typed address points at this computer (127.x, localhost or 0.0.0.0). */
export function isLoopbackAddress(address: string): boolean {
  return /^(https?:\/\/)?(127\.|localhost|0\.0\.0\.0)/i.test(address.trim());
}

export function storedUser(): string {
  try {
    const v = localStorage.getItem(USER_KEY);
    return v && v.trim() !== '' ? v : DEFAULT_USER;
  } catch {
    return DEFAULT_USER;
  }
}

function storeUser(name: string): void {
  try {
    localStorage.setItem(USER_KEY, name);
  } catch {
    // not kept; the field falls back to the default next time
  }
}

type Fetch = typeof fetch;

async function readJson(res: Response): Promise<{ ok: true; value: unknown } | { ok: false }> {
  try {
    return { ok: true, value: JSON.parse(await res.text()) as unknown };
  } catch {
    return { ok: false };
  }
}

function authOf(health: unknown): AuthModes | null {
  if (!health || typeof health !== 'object') return null;
  const auth = (health as { auth?: unknown }).auth;
  if (!auth || typeof auth !== 'object') return null;
  const a = auth as { password?: unknown; token?: unknown };
  return { password: a.password === true, token: a.token === true };
}

/** GET /api/health on a base; the parsed body, or null without a 2xx JSON answer. */
async function health(base: string, f: Fetch): Promise<{ body: unknown } | null> {
  const res = await f(`${base}/api/health`, { method: 'GET', cache: 'no-store' });
  if (!res.ok) return null;
  const json = await readJson(res);
  return json.ok ? { body: json.value } : null;
}

/** The login modes the engine at `base` offers, or null when it does not say (or cannot be reached). */
export async function probeAuth(base: string = getBase(), f: Fetch = fetch): Promise<AuthModes | null> {
  try {
    const h = await health(base, f);
    return h ? authOf(h.body) : null;
  } catch {
    return null;
  }
}

/** The line "这个引擎支持：…" for the offered modes. */
export function authLine(modes: AuthModes): string {
  const names = [modes.password ? '账号密码' : '', modes.token ? '访问令牌' : ''].filter(Boolean);
  return `这个引擎支持：${names.length ? names.join(' · ') : '（未启用鉴权，留空即可）'}`;
}

/** Logs in with a user name and password against the typed address; stores address, token and user on success. */
export async function loginWithPassword(
  input: { address: string; username: string; password: string },
  f: Fetch = fetch,
): Promise<LoginStatus> {
  const base = normaliseBase(input.address);
  const username = input.username.trim() || DEFAULT_USER;
  try {
    const h = await health(base, f);
    if (!h) return 'badAddr';
    if (authOf(h.body)?.password !== true) return 'noPassword';

    const res = await f(`${base}/api/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username, password: input.password }),
    });
    if (res.status === 429) return 'locked';
    if (res.status === 503) return 'noPassword';
    if (!res.ok) return 'badLogin';
    const answer = await readJson(res);
    const token = answer.ok && answer.value && typeof answer.value === 'object' ? (answer.value as { token?: unknown }).token : undefined;
    if (typeof token !== 'string' || token.trim() === '') return 'badLogin';
    // A ticket no request header can carry would be refused by every request: it is not kept.
    if (!isUsableToken(token)) return 'badToken';

    setBase(base);
    setToken(token);
    storeUser(username);

    const meta = await f(`${base}/api/meta`, { headers: { Authorization: `Bearer ${token.trim()}` }, cache: 'no-store' });
    if (meta.status === 401) return 'badToken';
    return 'ok';
  } catch {
    return 'badAddr';
  }
}

/**
 * Stores the typed address and token, then checks that the engine answers and accepts the token.
 * A token that no request header can carry (a line feed inside, a zero-width space, a full-width
 * character) is refused before anything is stored.
 */
export async function connectWithToken(input: { address: string; token: string }, f: Fetch = fetch): Promise<LoginStatus> {
  if (!isUsableToken(input.token)) return 'badTokenText';
  const base = setBase(input.address);
  const token = setToken(input.token);
  try {
    const h = await health(base, f);
    if (!h) return 'badAddr';
    const res = await f(`${base}/api/meta`, {
      headers: token ? { Authorization: `Bearer ${token}` } : {},
      cache: 'no-store',
    });
    if (res.status === 401) return 'badToken';
    const meta = await readJson(res);
    if (!meta.ok) return 'badAddr';
    return 'ok';
  } catch {
    return 'badAddr';
  }
}
