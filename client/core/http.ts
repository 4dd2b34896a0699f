/**
 * The three kinds of request to the engine server. A view never sees an exception: a read answers
 * the server's JSON or its fallback, a JSON request the parsed answer or null, a delete true or
 * false. Every failure is recorded in the failure registry under the request path.
 *
 * No retries, no cache and no time-outs: every call goes to the server once.
 */
import { failures } from './failures';
import { apiUrl, authHeaders } from './server';

/** Raised on the window when any request is answered with status 401. */
export const UNAUTHORIZED_EVENT = 'lumen:unauthorized';
/** Raised on the window when a request gets no HTTP answer at all. */
export const CONN_FAILED_EVENT = 'lumen:conn-failed';
/** Raised by the settings to open the login overlay explicitly. */
export const SHOW_LOGIN_EVENT = 'lumen:show-login';

function raise(name: string): void {
  if (typeof window === 'undefined' || typeof window.dispatchEvent !== 'function') return;
  try {
    window.dispatchEvent(new Event(name));
  } catch (err) {
    console.error(`[http] ${name} listener failed`, err);
  }
}

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message || err.name || String(err);
  const text = String(err);
  return text === '' ? 'Error' : text;
}

type Sent = { ok: true; res: Response } | { ok: false };

/** Sends one request and applies the shared failure rule up to the status check. */
async function send(path: string, init: RequestInit): Promise<Sent> {
  let res: Response;
  try {
    res = await fetch(apiUrl(path), init);
  } catch (err) {
    failures.record(path, errorText(err));
    raise(CONN_FAILED_EVENT);
    return { ok: false };
  }
  if (res.status === 401) raise(UNAUTHORIZED_EVENT);
  if (res.status < 200 || res.status > 299) {
    failures.record(path, `${res.status} ${res.statusText}`, res.status);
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
    failures.record(path, errorText(err));
    return { ok: false };
  }
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch (err) {
    failures.record(path, errorText(err));
    return { ok: false };
  }
}

/**
 * GET the path; answers the parsed JSON, or the fallback (made fresh by the given function on
 * each failure, so no two callers share one mutable fallback).
 */
export async function read<T>(path: string, fallback: () => T): Promise<T> {
  const sent = await send(path, { method: 'GET', headers: authHeaders() });
  if (!sent.ok) return fallback();
  const parsed = await parse(path, sent.res);
  if (!parsed.ok) return fallback();
  failures.clear(path);
  return parsed.value as T;
}

/**
 * A request with the given method, headers (the auth header first, the caller's over it) and
 * body; answers the parsed JSON, or null. An empty init means GET.
 */
export async function requestJson<T>(path: string, init: RequestInit = {}): Promise<T | null> {
  const headers = new Headers(authHeaders());
  if (init.headers) new Headers(init.headers).forEach((value, key) => headers.set(key, value));
  const sent = await send(path, { ...init, method: init.method ?? 'GET', headers });
  if (!sent.ok) return null;
  const parsed = await parse(path, sent.res);
  if (!parsed.ok) return null;
  failures.clear(path);
  return parsed.value as T;
}

/** A JSON request whose body is the given value, sent with "Content-Type: application/json". */
export function sendJson<T>(method: string, path: string, body: unknown): Promise<T | null> {
  return requestJson<T>(path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

/** DELETE the path; the answer body is not read. Answers true for any 2xx, else false. */
export async function deleteRequest(path: string): Promise<boolean> {
  const sent = await send(path, { method: 'DELETE', headers: authHeaders() });
  if (!sent.ok) return false;
  discard(sent.res);
  failures.clear(path);
  return true;
}
