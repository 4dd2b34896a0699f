import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { failureStatus, failures, refusals } from './failures';
import { CONN_FAILED_EVENT, DOT_SEGMENT_MESSAGE, UNAUTHORIZED_EVENT, deleteRequest, isFallback, pathNamesItself, read, requestJson, sendJson } from './http';
import { TOKEN_KEY, setBase, setToken } from './server';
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
  for (const e of refusals.list()) refusals.clear(e.path);
});

const FALLBACK = { fallback: true };
type Kind = 'read' | 'json' | 'delete';
const call = (kind: Kind, path: string) =>
  kind === 'read' ? read(path, () => ({ ...FALLBACK })) : kind === 'json' ? requestJson(path, { method: 'POST' }) : deleteRequest(path);
const failed = { read: FALLBACK, json: null, delete: false } as const;

describe('the failure rule', () => {
  // Where each kind's failure goes: 'lost' = the failure registry (the banner), 'refused' = the refusals.
  it.each<[string, Answer, string, string[], Record<Kind, 'lost' | 'refused'>]>([
    ['401', { status: 401, statusText: 'Unauthorized', body: { ok: false } }, '401 Unauthorized', [UNAUTHORIZED_EVENT], { read: 'lost', json: 'lost', delete: 'lost' }],
    ['502', { status: 502, statusText: 'Bad Gateway', body: 'oops' }, '502 Bad Gateway', [], { read: 'lost', json: 'lost', delete: 'lost' }],
    ['404 with a custom status text', { status: 404, statusText: 'Nope Here', body: '' }, '404 Nope Here', [], { read: 'lost', json: 'refused', delete: 'refused' }],
    ['400', { status: 400, statusText: 'Bad Request', body: { ok: false } }, '400 Bad Request', [], { read: 'lost', json: 'refused', delete: 'refused' }],
    ['403', { status: 403, statusText: 'Forbidden' }, '403 Forbidden', [], { read: 'lost', json: 'refused', delete: 'refused' }],
    ['409', { status: 409, statusText: 'Conflict' }, '409 Conflict', [], { read: 'lost', json: 'refused', delete: 'refused' }],
    ['304', { status: 304, statusText: 'Not Modified' }, '304 Not Modified', [], { read: 'lost', json: 'lost', delete: 'lost' }],
  ])('%s: fallback, entry and events', async (_n, answer, message, expectedEvents, where) => {
    server.respond = () => answer;
    for (const kind of ['read', 'json', 'delete'] as const) {
      events = [];
      const path = `/api/x-${kind}?q=1`;
      expect(await call(kind, path)).toEqual(failed[kind]);
      const [own, other] = where[kind] === 'lost' ? [failures, refusals] : [refusals, failures];
      expect(own.get(path)?.message, kind).toBe(message);
      expect(other.get(path), kind).toBeUndefined();
      expect(failureStatus(path)).toBe(answer.status);
      expect(events).toEqual(expectedEvents);
    }
  });

  it('a write the engine refused and then a lost server: the last answer decides where the path is listed', async () => {
    const path = '/api/me/password';
    const steps: [Answer | 'down', 'lost' | 'refused' | 'none', number | null][] = [
      [{ status: 400, statusText: 'Bad Request' }, 'refused', 400],
      [{ status: 502, statusText: 'Bad Gateway' }, 'lost', 502],
      [{ status: 409, statusText: 'Conflict' }, 'refused', 409],
      ['down', 'lost', null],
      [{ status: 403, statusText: 'Forbidden' }, 'refused', 403],
      [{ body: { ok: true } }, 'none', null],
    ];
    const up = server.base;
    for (const [answer, where, status] of steps) {
      setBase(answer === 'down' ? await deadBase() : up);
      if (answer !== 'down') server.respond = () => answer;
      await sendJson('POST', path, { old_password: 'a', new_password: 'b' });
      expect([failures.get(path) ? 'lost' : refusals.get(path) ? 'refused' : 'none', failureStatus(path)]).toEqual([where, status]);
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

  it("a read's answer is known as its fallback only when the server's answer did not arrive or did not parse", async () => {
    const cases: [string, Answer | 'dead', boolean][] = [
      ['the server answered', { body: { fallback: true } }, false],
      ['an error status', { status: 502, statusText: 'Bad Gateway' }, true],
      ['a body that is not JSON', { body: 'not json' }, true],
      ['no server at all', 'dead', true],
    ];
    for (const [what, answer, fallback] of cases) {
      if (answer === 'dead') setBase(await deadBase());
      else server.respond = () => answer;
      const got = await read('/api/which', () => ({ ...FALLBACK }));
      expect(isFallback(got), what).toBe(fallback);
      expect(isFallback({ ...got }), `${what}: a copy`).toBe(false);
    }
    expect(isFallback(null)).toBe(false);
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

/** A token as a user may paste it, and whether a request header can carry it. */
const TOKENS: [string, string, boolean][] = [
  ['plain', 'tok-1.A_b~c+/=', true],
  ['blanks around (trimmed)', '  tok  ', true],
  ['a blank inside', 'my secret', true],
  ['a zero-width space', 'tok\u200b1', false],
  ['a line feed inside', 'tok\n1', false],
  ['a carriage return inside', 'tok\r1', false],
  ['a tab inside', 'tok\t1', false],
  ['full-width letters from an input method', 'ｔｏｋ１', false],
  ['a Chinese character', '令牌', false],
  ['a no-break space inside', 'tok\u00a01', false],
  ['a lone surrogate', 'tok\ud8001', false],
  ['a NUL', 'tok\u00001', false],
];

describe('a stored token that a header cannot carry', () => {
  it.each(TOKENS)('%s: no request throws, none is taken for a lost server, and the token goes only when it can', async (_n, token, usable) => {
    localStorage.setItem(TOKEN_KEY, token);
    server.respond = () => ({ body: { ok: true } });
    const answers = await Promise.all([
      read('/api/r', () => 'fb'),
      requestJson('/api/j', { method: 'POST', body: '{}' }),
      sendJson('PUT', '/api/s', { a: 1 }),
      deleteRequest('/api/d'),
    ]);
    expect(answers).toEqual([{ ok: true }, { ok: true }, { ok: true }, true]);
    expect(failures.list()).toEqual([]);
    expect(events).toEqual([]);
    const sent = usable ? `Bearer ${token.trim()}` : undefined;
    expect(server.requests.map((r) => r.headers.authorization)).toEqual([sent, sent, sent, sent]);
  });

  it('an engine that wants a token answers 401: the login overlay is asked for, not the bad-address state', async () => {
    localStorage.setItem(TOKEN_KEY, 'ｔｏｋｅｎ');
    server.respond = (req) => (req.headers.authorization ? { body: {} } : { status: 401, statusText: 'Unauthorized' });
    expect(await read('/api/me', () => 'fb')).toBe('fb');
    expect(await sendJson('POST', '/api/me/password', {})).toBeNull();
    expect(events).toEqual([UNAUTHORIZED_EVENT, UNAUTHORIZED_EVENT]);
    expect(failures.get('/api/me')?.message).toBe('401 Unauthorized');
  });
});

describe('failures are values: nothing escapes a request', () => {
  it.each<[string, () => Promise<unknown>, unknown]>([
    ['a caller header no request can carry', () => requestJson('/api/h', { method: 'POST', headers: { 'X-Note': '备注' } }), null],
    ['a body that is not JSON-writable (a cycle)', () => {
      const cyclic: Record<string, unknown> = {};
      cyclic.self = cyclic;
      return sendJson('POST', '/api/h', cyclic);
    }, null],
    ['a body that is not JSON-writable (a BigInt)', () => sendJson('POST', '/api/h', { n: 1n }), null],
  ])('%s: answers the failure value, records the path apart from the banner, sends nothing', async (_n, run, want) => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    try {
      await expect(run()).resolves.toEqual(want);
    } finally {
      spy.mockRestore();
    }
    expect(refusals.get('/api/h')?.message).toBeTruthy();
    expect(failures.list()).toEqual([]);
    expect(events).toEqual([]);
    expect(server.requests).toEqual([]);
  });
});

/** Path values and whether they can name themselves as a segment ("." and ".." cannot, in any spelling). */
const DOT_VALUES: [string, boolean][] = [
  ['.', false],
  ['..', false],
  ['%2e', false],
  ['%2E', false],
  ['.%2e', false],
  ['%2E.', false],
  ['%2e%2E', false],
  ['...', true],
  ['.a', true],
  ['a.b', true],
  ['%2e%2e%2e', true],
  ['%252e', true],
];

describe('path segments "." and ".."', () => {
  it.each(DOT_VALUES)('segment %j names itself: %j', (segment, ok) => {
    expect(pathNamesItself(`/api/vuruzavav/chat/sessions/${segment}`)).toBe(ok);
    expect(pathNamesItself(`/api/admin/users/${segment}/capital?x=1`)).toBe(ok);
    // In the query a dot is a dot.
    expect(pathNamesItself(`/api/x?v=${segment}`)).toBe(true);
  });

  it.each(DOT_VALUES.filter(([, ok]) => !ok))('a request with the segment %j is not sent: failure value, no banner, no event', async (segment) => {
    server.respond = () => ({ body: { ok: true } });
    const path = `/api/vuruzavav/chat/sessions/${segment}`;
    expect(await deleteRequest(path)).toBe(false);
    expect(await requestJson(`/api/admin/users/${segment}`, { method: 'PUT', body: '{}' })).toBeNull();
    expect(await read(`/api/x/${segment}/y`, () => 'fb')).toBe('fb');
    expect(server.requests).toEqual([]);
    expect(refusals.get(path)?.message).toBe(DOT_SEGMENT_MESSAGE);
    expect(failureStatus(path)).toBeNull();
    expect(failures.list()).toEqual([]);
    expect(events).toEqual([]);
  });
});
