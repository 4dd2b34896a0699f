/**
 * The engine server's address and the bearer token, both kept on this computer in local storage.
 *
 * Both are read again on every request, so a change takes effect with the next request.
 */
import { inDesktopShell } from './shell';

/** Local storage key of the engine address (normalised; removed when empty). */
export const API_BASE_KEY = 'lumen.apiBase';
/** Local storage key of the bearer token (trimmed; removed when empty). */
export const TOKEN_KEY = 'lumen.token';
/** Where the engine server runs by default when the interface is served by the desktop shell. */
export const SHELL_DEFAULT_BASE = 'http://127.0.0.1:8000';

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const LOOPBACK = /^(localhost|127\.0\.0\.1)(:\d+)?$/i;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    // Storage can be denied by the browser's privacy settings; behave as if it were empty.
    return null;
  }
}

function storedItem(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function storeItem(key: string, value: string): void {
  try {
    const s = storage();
    if (!s) return;
    if (value === '') s.removeItem(key);
    else s.setItem(key, value);
  } catch {
    // Quota or privacy errors: the value simply is not kept.
  }
}

function buildTimeBase(): string {
  try {
    return typeof __BUILD_API_BASE__ === 'string' ? __BUILD_API_BASE__ : '';
  } catch {
    return '';
  }
}

/**
 * Normalises an engine address as typed by the user:
 * trailing slashes go; a loopback host (with or without port) gains "http://";
 * any other bare host gains "https://"; an address with a scheme keeps it.
 */
export function normaliseBase(text: string): string {
  const trimmed = String(text ?? '').trim().replace(/\/+$/, '');
  if (trimmed === '' || SCHEME.test(trimmed)) return trimmed;
  if (LOOPBACK.test(trimmed)) return `http://${trimmed}`;
  return `https://${trimmed}`;
}

/**
 * The engine server's base URL ("" = the page's own origin), in this order:
 * the stored address when the key exists (even empty), the build-time address when non-empty,
 * the local engine inside the desktop shell, else the page's own origin.
 */
export function getBase(): string {
  return resolveBase(storedItem(API_BASE_KEY), buildTimeBase(), inDesktopShell());
}

/** The resolution order of `getBase`, from its three inputs. */
export function resolveBase(stored: string | null, builtIn: string, inShell: boolean): string {
  if (stored !== null) return normaliseBase(stored);
  const built = normaliseBase(builtIn);
  if (built !== '') return built;
  if (inShell) return SHELL_DEFAULT_BASE;
  return '';
}

/** Stores the normalised address, or removes the key when it normalises to empty. Answers what was stored. */
export function setBase(text: string): string {
  const base = normaliseBase(text);
  storeItem(API_BASE_KEY, base);
  return base;
}

/** The stored bearer token, "" when none. */
export function getToken(): string {
  return storedItem(TOKEN_KEY) ?? '';
}

/** Stores the trimmed token, or removes the key when it trims to empty. */
export function setToken(text: string): string {
  const token = String(text ?? '').trim();
  storeItem(TOKEN_KEY, token);
  return token;
}

/**
 * Whether a request can carry the token (trimmed): a bearer token travels in a header, so it may
 * hold the printable ASCII characters (blanks included) and nothing else. A line feed or tab, a
 * zero-width space, a no-break space or a full-width character pasted from an input method cannot
 * be sent as the engine holds it (the browser throws on most of them), so such a token is never
 * stored and, when one is found stored, never sent. The empty token (none) is usable.
 */
export function isUsableToken(text: string): boolean {
  return /^[\x20-\x7e]*$/.test(String(text ?? '').trim());
}

let unusableNoted = false;

/**
 * The stored token when a request can carry it, else "": a stored token that no header can carry
 * is treated as no token (the engine then asks for a login with a 401 instead of every request
 * failing before it leaves).
 */
export function usableToken(): string {
  const token = getToken().trim();
  if (isUsableToken(token)) return token;
  if (!unusableNoted) {
    unusableNoted = true;
    console.warn('[server] the stored token holds characters a request header cannot carry; requests go without it');
  }
  return '';
}

/** The "Authorization" header when a usable token is stored; no header otherwise. */
export function authHeaders(): Record<string, string> {
  const token = usableToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

/** The full URL of an engine path (the base followed by the path). */
export function apiUrl(path: string): string {
  return getBase() + path;
}

/**
 * The WebSocket URL for an engine path: the base with its leading "http" turned into "ws"
 * (so "https" becomes "wss"), or the page's own host with "ws"/"wss" after the page's protocol;
 * then the path; then the percent-encoded token when a usable one is stored.
 */
export function socketUrl(path: string): string {
  const loc = typeof location === 'undefined' ? null : location;
  return socketUrlFor(getBase(), usableToken(), path, { protocol: loc?.protocol ?? 'http:', host: loc?.host ?? '' });
}

/** The rule of `socketUrl`, from its inputs. */
export function socketUrlFor(
  base: string,
  token: string,
  path: string,
  page: { protocol: string; host: string },
): string {
  const origin = base !== '' ? base.replace(/^http/i, 'ws') : `${page.protocol === 'https:' ? 'wss' : 'ws'}://${page.host}`;
  const tokenPart = token ? `${path.includes('?') ? '&' : '?'}token=${encodeURIComponent(token)}` : '';
  return origin + path + tokenPart;
}
