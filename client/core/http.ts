/**
 * The three kinds of request to the engine server. A view never sees an exception: a read answers
 * the server's JSON or its fallback, a JSON request the parsed answer or null, a delete true or
 * false. Every failure is recorded under the request path: in the failure registry when it means
 * the server is lost (the banner shows those), in the refusals when the engine answered a write
 * with a refusal (4xx other than 401) or the request could not be sent as asked.
 *
 * No retries, no cache and no time-outs: every call goes to the server once.
 */
import { failures, refusals } from './failures';
import { apiUrl, authHeaders } from './server';

/** Raised on the window when any request is answered with status 401. */
export const UNAUTHORIZED_EVENT = 'lumen:unauthorized';
/** Raised on the window when a request gets no HTTP answer at all. */
export const CONN_FAILED_EVENT = 'lumen:conn-failed';
/** Raised by the settings to open the login overlay explicitly. */
export const SHOW_LOGIN_EVENT = 'lumen:show-login';

/** Recorded for a request that is not sent because a path segment would not name itself. */
export const DOT_SEGMENT_MESSAGE = '请求路径里有“.”或“..”段，未发送';

function raise(name: string): void {
  if (typeof window === 'undefined' || typeof window.dispatchEvent !== 'function') return;
  try {
    window.dispatchEvent(new Event(name));
  } catch (err) {
    console.error(`[http] ${name} listener failed`, err);
  }
}

function errorText(err: unknown): string {
  try {
    if (err instanceof Error) return err.message || err.name || String(err);
    const text = String(err);
    return text === '' ? 'Error' : text;
  } catch {
    return 'Error';
  }
}

/** A failure that means the server is lost: shown by the banner; any refusal of the path is replaced. */
function lost(path: string, message: string, status: number | null = null): void {
  refusals.clear(path);
  failures.record(path, message, status);
}

/** A failure that does not mean the server is lost: kept for the page, never shown by the banner. */
function refused(path: string, message: string, status: number | null = null): void {
  failures.clear(path);
  refusals.record(path, message, status);
}

function succeeded(path: string): void {
  failures.clear(path);
  refusals.clear(path);
}

/** GET and HEAD only read; every other method writes. */
function isWrite(method: string): boolean {
  const m = method.toUpperCase();
  return m !== 'GET' && m !== 'HEAD';
}

/**
 * Whether every segment of the path names itself. A segment "." or ".." (also written "%2e", in
 * any case and mix) is resolved away by the URL parser: "/chat/sessions/." would reach
 * "/chat/sessions/" and "/admin/users/.." the user list. No encoding of such a value survives the
 * parser, so a request whose path holds one is not sent at all.
 */
export function pathNamesItself(path: string): boolean {
  const end = path.search(/[?#]/);
  const segments = (end < 0 ? path : path.slice(0, end)).split('/');
  return segments.every((seg) => {
    const plain = seg.replace(/%2e/gi, '.');
    return plain !== '.' && plain !== '..';
  });
}

type Sent = { ok: true; res: Response } | { ok: false };

/** Sends one request and applies the shared failure rule up to the status check. */
async function send(path: string, init: RequestInit): Promise<Sent> {
  const method = init.method ?? 'GET';
  if (!pathNamesItself(path)) {
    refused(path, DOT_SEGMENT_MESSAGE);
    return { ok: false };
  }
  let res: Response;
  try {
    res = await fetch(apiUrl(path), init);
  } catch (err) {
    lost(path, errorText(err));
    raise(CONN_FAILED_EVENT);
    return { ok: false };
  }
  if (res.status === 401) raise(UNAUTHORIZED_EVENT);
  if (res.status < 200 || res.status > 299) {
    const message = `${res.status} ${res.statusText}`;
    // A write the engine refused is an answer, not a lost server; 401 keeps its own rule.
    if (isWrite(method) && res.status >= 400 && res.status <= 499 && res.status !== 401) refused(path, message, res.status);
    else lost(path, message, res.status);
    discard(res);
    return { ok: false };
  }
  return { ok: true, res };
}

function discard(res: Response): void {
  try {
    void res.body?.cancel().catch(() => undefined);
  } catch {
    // nothing to release
  }
}

async function parse(path: string, res: Response): Promise<{ ok: true; value: unknown } | { ok: false }> {
  let text: string;
  try {
    text = await res.text();
  } catch (err) {
    // The connection broke while the body was arriving.
    lost(path, errorText(err));
    return { ok: false };
  }
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch (err) {
    lost(path, errorText(err));
    return { ok: false };
  }
}

/**
 * Runs a request so that nothing escapes it: an error no rule foresaw is logged, recorded under
 * the path (not as a lost server) and answered with the failure value.
 */
async function guarded<T>(path: string, failed: () => T, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (err) {
    console.error(`[http] ${path}`, err);
    try {
      refused(path, errorText(err));
    } catch {
      // the registry's own listeners are guarded; nothing more to do
    }
    return failed();
  }
}

/** The fallback values that reads answered in place of the server's: see `isFallback`. */
const fallbacks = new WeakSet<object>();

function markFallback<T>(value: T): T {
  if (value !== null && typeof value === 'object') fallbacks.add(value);
  return value;
}

/**
 * Whether a read answered this value as its fallback (the server's answer did not arrive or did
 * not parse), for instance a sample set a view must not send writes from. Only the object the read
 * answered is known, not copies made of it; a fallback that is not an object is never known.
 */
export function isFallback(value: unknown): boolean {
  return value !== null && typeof value === 'object' && fallbacks.has(value);
}

/**
 * GET the path; answers the parsed JSON, or the fallback (made fresh by the given function on
 * each failure, so no two callers share one mutable fallback).
 */
export function read<T>(path: string, fallback: () => T): Promise<T> {
  const failed = () => markFallback(fallback());
  return guarded(path, failed, async () => {
    const sent = await send(path, { method: 'GET', headers: authHeaders() });
    if (!sent.ok) return failed();
    const parsed = await parse(path, sent.res);
    if (!parsed.ok) return failed();
    succeeded(path);
    return parsed.value as T;
  });
}

/**
 * A request with the given method, headers (the auth header first, the caller's over it) and
 * body; answers the parsed JSON, or null. An empty init means GET.
 */
export function requestJson<T>(path: string, init: RequestInit = {}): Promise<T | null> {
  return guarded<T | null>(path, () => null, async () => {
    const headers = new Headers(authHeaders());
    if (init.headers) new Headers(init.headers).forEach((value, key) => headers.set(key, value));
    const sent = await send(path, { ...init, method: init.method ?? 'GET', headers });
    if (!sent.ok) return null;
    const parsed = await parse(path, sent.res);
    if (!parsed.ok) return null;
    succeeded(path);
    return parsed.value as T;
  });
}

/** A JSON request whose body is the given value, sent with "Content-Type: application/json". */
export function sendJson<T>(method: string, path: string, body: unknown): Promise<T | null> {
  let text: string;
  try {
    text = JSON.stringify(body);
  } catch (err) {
    // A body that cannot be written as JSON (a cycle, a BigInt) is not sent.
    return guarded<T | null>(path, () => null, () => Promise.reject(err));
  }
  return requestJson<T>(path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: text,
  });
}

/** DELETE the path; the answer body is not read. Answers true for any 2xx, else false. */
export function deleteRequest(path: string): Promise<boolean> {
  return guarded(path, () => false, async () => {
    const sent = await send(path, { method: 'DELETE', headers: authHeaders() });
    if (!sent.ok) return false;
    discard(sent.res);
    succeeded(path);
    return true;
  });
}
