import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { failureStatus, failures } from './failures';
import { CONN_FAILED_EVENT, UNAUTHORIZED_EVENT, deleteRequest, read, requestJson, sendJson } from './http';
import { setBase, setToken } from './server';
import { deadBase, startTestServer, type Answer, type TestServer } from './testServer';

let server: TestServer;
let events: string[];
const record = (e: Event) => events.push(e.type);

beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.close());

beforeEach(() => {
  events = [];
  window.addEventListener(UNAUTHORIZED_EVENT, record);
  window.addEventListener(CONN_FAILED_EVENT, record);
  server.requests.length = 0;
  setBase(server.base);
});
afterEach(() => {
  window.removeEventListener(UNAUTHORIZED_EVENT, record);
  window.removeEventListener(CONN_FAILED_EVENT, record);
  for (const e of failures.list()) failures.clear(e.path);
});

const FALLBACK = { fallback: true };
type Kind = 'read' | 'json' | 'delete';
const call = (kind: Kind, path: string) =>
  kind === 'read' ? read(path, () => ({ ...FALLBACK })) : kind === 'json' ? requestJson(path, { method: 'POST' }) : deleteRequest(path);
const failed = { read: FALLBACK, json: null, delete: false } as const;

describe('the failure rule', () => {
  it.each<[string, Answer, string, string[]]>([
    ['401', { status: 401, statusText: 'Unauthorized', body: { ok: false } }, '401 Unauthorized', [UNAUTHORIZED_EVENT]],
    ['502', { status: 502, statusText: 'Bad Gateway', body: 'oops' }, '502 Bad Gateway', []],
    ['404 with a custom status text', { status: 404, statusText: 'Nope Here', body: '' }, '404 Nope Here', []],
    ['304', { status: 304, statusText: 'Not Modified' }, '304 Not Modified', []],
  ])('%s: fallback, entry and events', async (_n, answer, message, expectedEvents) => {
    server.respond = () => answer;
    for (const kind of ['read', 'json', 'delete'] as const) {
      events = [];
      const path = `/api/x-${kind}?q=1`;
      expect(await call(kind, path)).toEqual(failed[kind]);
      expect(failures.get(path)?.message).toBe(message);
      expect(failureStatus(path)).toBe(answer.status);
      expect(events).toEqual(expectedEvents);
    }
  });

  it('a network failure answers the fallback, records the error and raises conn-failed', async () => {
    setBase(await deadBase());
    for (const kind of ['read', 'json', 'delete'] as const) {
      events = [];
      const path = `/api/down-${kind}`;
      expect(await call(kind, path)).toEqual(failed[kind]);
      const entry = failures.get(path);
      expect(entry?.message).toBeTruthy();
      expect(entry?.status).toBeNull();
      expect(events).toEqual([CONN_FAILED_EVENT]);
    }
  });

  it('an unparseable body is recorded with the parser message (read and JSON request, not delete)', async () => {
    server.respond = () => ({ body: '<html>not json' });
    let parserMessage = '';
    try {
      JSON.parse('<html>not json');
    } catch (err) {
      parserMessage = (err as Error).message;
    }
    expect(await read('/api/bad', () => 7)).toBe(7);
    expect(failures.get('/api/bad')?.message).toBe(parserMessage);
    expect(await requestJson('/api/bad2', {})).toBeNull();
    expect(failures.get('/api/bad2')?.message).toBe(parserMessage);
    expect(await deleteRequest('/api/bad3')).toBe(true);
    expect(failures.get('/api/bad3')).toBeUndefined();
    expect(events).toEqual([]);
  });

  it('a success clears the entry of that exact path only', async () => {
    server.respond = (req) => (req.url.includes('fail') ? { status: 500, statusText: 'Internal Server Error' } : { body: { n: 1 } });
    await read('/api/signals?limit=50&fail=1', () => null);
    await read('/api/signals?limit=200', () => null);
    expect(failures.list().map((e) => e.path)).toEqual(['/api/signals?limit=50&fail=1']);
    server.respond = () => ({ body: { n: 2 } });
    expect(await read('/api/signals?limit=200', () => null)).toEqual({ n: 2 });
    expect(failures.list()).toHaveLength(1);
    expect(await read('/api/signals?limit=50&fail=1', () => null)).toEqual({ n: 2 });
    expect(failures.list()).toEqual([]);
  });

  it('raises unauthorized first, before recording and before the answer, exactly once', async () => {
    server.respond = () => ({ status: 401, statusText: 'Unauthorized' });
    let seenBeforeAnswer = false;
    let recordedAtEvent: unknown = 'unset';
    const onUnauthorized = () => (recordedAtEvent = failures.get('/api/me'));
    window.addEventListener(UNAUTHORIZED_EVENT, onUnauthorized);
    const answer = read('/api/me', () => 'fb').then((v) => {
      seenBeforeAnswer = events.length === 1;
      return v;
    });
    expect(await answer).toBe('fb');
    window.removeEventListener(UNAUTHORIZED_EVENT, onUnauthorized);
    expect(seenBeforeAnswer).toBe(true);
    expect(recordedAtEvent).toBeUndefined();
    expect(failures.get('/api/me')?.message).toBe('401 Unauthorized');
    expect(events).toEqual([UNAUTHORIZED_EVENT]);
  });

  it('delete answers true for any 2xx whatever the body, without parsing it', async () => {
    server.respond = () => ({ status: 204, statusText: 'No Content' });
    expect(await deleteRequest('/api/d1')).toBe(true);
    server.respond = () => ({ body: 'not json at all' });
    expect(await deleteRequest('/api/d2')).toBe(true);
    expect(failures.list()).toEqual([]);
    expect(server.requests.map((r) => r.method)).toEqual(['DELETE', 'DELETE']);
  });

  it('gives every failed read its own fresh fallback', async () => {
    server.respond = () => ({ status: 500, statusText: 'Internal Server Error' });
    const a = await read('/api/f', () => ({ list: [1] }));
    a.list.push(2);
    const b = await read('/api/f', () => ({ list: [1] }));
    expect(b).toEqual({ list: [1] });
  });
});

describe('request headers', () => {
  it('sends the bearer token with every kind of request, and none without a token', async () => {
    server.respond = () => ({ body: {} });
    await read('/api/a', () => null);
    setToken('  s3cret  ');
    await read('/api/a', () => null);
    await requestJson('/api/a', {});
    await deleteRequest('/api/a');
    expect(server.requests.map((r) => r.headers.authorization)).toEqual([undefined, 'Bearer s3cret', 'Bearer s3cret', 'Bearer s3cret']);
  });

  it('lets the caller override the auth header and sends JSON bodies with their content type', async () => {
    setToken('tok');
    server.respond = () => ({ body: { ok: true } });
    await requestJson('/api/a', { method: 'PUT', headers: { Authorization: 'Bearer other', 'X-Extra': '1' } });
    expect(await sendJson('POST', '/api/b', { a: '原油 SC' })).toEqual({ ok: true });
    const [put, post] = server.requests;
    expect(put.method).toBe('PUT');
    expect(put.headers.authorization).toBe('Bearer other');
    expect(put.headers['x-extra']).toBe('1');
    expect(post.headers['content-type']).toBe('application/json');
    expect(post.headers.authorization).toBe('Bearer tok');
    expect(JSON.parse(post.body)).toEqual({ a: '原油 SC' });
  });

  it('an empty init means GET', async () => {
    server.respond = () => ({ body: [1, 2] });
    expect(await requestJson('/api/g')).toEqual([1, 2]);
    expect(server.requests[0].method).toBe('GET');
  });

  it('reads the stored base on every request', async () => {
    const other = await startTestServer(() => ({ body: { from: 'other' } }));
    server.respond = () => ({ body: { from: 'first' } });
    expect(await read('/api/w', () => null)).toEqual({ from: 'first' });
    setBase(other.base);
    expect(await read('/api/w', () => null)).toEqual({ from: 'other' });
    await other.close();
  });
});
