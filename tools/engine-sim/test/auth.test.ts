// @vitest-environment node
/** Login, lockout, disabled accounts, bearer tokens, password change and cross-origin requests. */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startSim, type SimHandle } from '../index.ts';
import { call, openChat, openStream } from './helpers.ts';

describe('accounts and login (auth on)', () => {
  let sim: SimHandle;
  beforeAll(async () => {
    sim = await startSim({
      port: 0, quiet: true, auth: true, signalEveryMs: 0, newsEveryMs: 0, maxFailures: 3, lockSeconds: 60, accessToken: 'static-access-token',
      users: [
        { username: 'admin', password: 'admin-pass', admin: true },
        { username: 'trader', password: 'trader-pass' },
        { username: 'gone', password: 'gone-pass', disabled: true },
        { username: 'locky', password: 'locky-pass' },
      ],
    });
  });
  afterAll(() => sim.close());

  const login = (username: string, password: string) => call(sim.url, '/api/login', { method: 'POST', body: { username, password } });

  it('health is public and announces password and token login', async () => {
    const r = await call(sim.url, '/api/health');
    expect(r.status).toBe(200);
    expect(r.json.auth).toEqual({ password: true, token: true });
  });

  it('a right password gives a token that opens protected paths; a missing or wrong bearer is 401', async () => {
    const ok = await login('trader', 'trader-pass');
    expect(ok.status).toBe(200);
    expect(ok.json.token).toMatch(/^[\w-]{20,}$/);
    const other = await login('trader', 'trader-pass');
    expect(other.json.token).not.toBe(ok.json.token);
    const cases: [string | undefined, number][] = [[undefined, 401], ['not-a-token', 401], [ok.json.token, 200], ['static-access-token', 200]];
    for (const [token, status] of cases) {
      for (const path of ['/api/me', '/api/meta', '/api/vuruzavav/trade']) {
        const r = await call(sim.url, path, { token });
        expect(r.status, `${path} with ${token}`).toBe(status);
        if (status === 401) expect(r.json.ok).toBe(false);
      }
    }
    const me = await call(sim.url, '/api/me', { token: ok.json.token });
    expect(me.json).toMatchObject({ username: 'trader', is_admin: false, perms: { paper: 1, ai: 1 } });
  });

  it('wrong passwords answer 401, then 429 once the account is locked, even for the right password', async () => {
    const statuses = [];
    for (let i = 0; i < 4; i++) statuses.push((await login('locky', 'nope')).status);
    expect(statuses).toEqual([401, 401, 429, 429]);
    const right = await login('locky', 'locky-pass');
    expect(right.status).toBe(429);
    expect(right.json.token).toBeUndefined();
    // another account is not affected
    expect((await login('trader', 'trader-pass')).status).toBe(200);
  });

  it('unknown users and disabled accounts get no token', async () => {
    expect((await login('nobody', 'whatever')).status).toBe(401);
    const disabled = await login('gone', 'gone-pass');
    expect(disabled.status).toBe(403);
    expect(disabled.json.token).toBeUndefined();
    expect((await call(sim.url, '/api/login', { method: 'POST', body: { username: 'admin' } })).status).toBe(400);
  });

  it('disabling an account cuts its tokens at once', async () => {
    const admin = (await login('admin', 'admin-pass')).json.token;
    const t = (await login('trader', 'trader-pass')).json.token;
    const users = (await call(sim.url, '/api/admin/users', { token: admin })).json.users;
    const uid = users.find((u: any) => u.username === 'trader').uid;
    expect((await call(sim.url, '/api/admin/users', { token: t })).status).toBe(403);
    expect((await call(sim.url, `/api/admin/users/${uid}`, { method: 'PUT', token: admin, body: { disabled: true } })).status).toBe(200);
    expect((await call(sim.url, '/api/me', { token: t })).status).toBe(401);
    expect((await login('trader', 'trader-pass')).status).toBe(403);
    await call(sim.url, `/api/admin/users/${uid}`, { method: 'PUT', token: admin, body: { disabled: false } });
  });

  it('a password change answers a new token and retires the old ones', async () => {
    const old = (await login('admin', 'admin-pass')).json.token;
    const bad = await call(sim.url, '/api/me/password', { method: 'POST', token: old, body: { old_password: 'wrong', new_password: 'new-admin-pass' } });
    expect(bad.status).toBe(400);
    const short = await call(sim.url, '/api/me/password', { method: 'POST', token: old, body: { old_password: 'admin-pass', new_password: '123' } });
    expect(short.status).toBe(400);
    const r = await call(sim.url, '/api/me/password', { method: 'POST', token: old, body: { old_password: 'admin-pass', new_password: 'new-admin-pass' } });
    expect(r.status).toBe(200);
    expect(r.json.token).toBeTruthy();
    expect((await call(sim.url, '/api/me', { token: old })).status).toBe(401);
    expect((await call(sim.url, '/api/me', { token: r.json.token })).json.username).toBe('admin');
    expect((await login('admin', 'admin-pass')).status).toBe(401);
    expect((await login('admin', 'new-admin-pass')).status).toBe(200);
  });

  it('capital and account writes keep their refusals: confirm, range, last administrator, own account', async () => {
    const admin = (await login('admin', 'new-admin-pass')).json.token;
    const me = (await call(sim.url, '/api/me', { token: admin })).json;
    const cases: [string, string, unknown, number][] = [
      ['POST', '/api/me/capital', { capital: 500000 }, 400],
      ['POST', '/api/me/capital', { capital: 5, confirm: true }, 400],
      ['POST', '/api/admin/users/999/capital', { capital: 500000, confirm: true }, 404],
      ['DELETE', `/api/admin/users/${me.uid}`, { confirm: 'admin' }, 400],
      ['POST', '/api/admin/users', { username: 'trader', password: 'abcdef' }, 409],
      ['POST', '/api/admin/users', { username: 'x', password: '123' }, 400],
      ['PUT', `/api/admin/users/${me.uid}`, { disabled: true }, 409],
    ];
    for (const [method, path, body, status] of cases) {
      expect((await call(sim.url, path, { method, body, token: admin })).status, `${method} ${path}`).toBe(status);
    }
  });

  it('the chat socket takes the token from the query', async () => {
    const token = (await login('admin', 'new-admin-pass')).json.token;
    await expect(openChat(sim.url, 'web-auth-x')).rejects.toThrow(/401/);
    await expect(openChat(sim.url, 'web-auth-x', 'wrong')).rejects.toThrow(/401/);
    const c = await openChat(sim.url, 'web-auth-x', token);
    expect((await c.until((e) => e.type === 'ready')).type).toBe('ready');
    c.close();
  });

  it('the signal stream takes the token from the query', async () => {
    const token = (await login('admin', 'new-admin-pass')).json.token;
    const refused = await call(sim.url, '/api/events');
    expect(refused.status).toBe(401);
    expect((await call(sim.url, '/api/events?token=wrong')).status).toBe(401);
    const s = await openStream(`${sim.url}/api/events?token=${encodeURIComponent(token)}`);
    expect(s.status).toBe(200);
    sim.control.fireSignal({ symbol: 'CU 沪铜主连' });
    const [ev] = await s.waitFor(1);
    expect(ev.event).toBe('signal');
    expect(JSON.parse(ev.data).symbol).toBe('CU 沪铜主连');
    await s.close();
  });
});

describe('a local engine (auth off)', () => {
  let sim: SimHandle;
  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0 });
  });
  afterAll(() => sim.close());

  it('needs no token, announces no login and refuses /api/login with 503', async () => {
    expect((await call(sim.url, '/api/health')).json.auth).toEqual({ password: false, token: false });
    expect((await call(sim.url, '/api/me')).json).toMatchObject({ uid: null, username: 'local' });
    expect((await call(sim.url, '/api/login', { method: 'POST', body: { username: 'admin', password: 'x' } })).status).toBe(503);
  });

  it('answers preflights and echoes the origin so another origin may send Authorization', async () => {
    for (const origin of ['qingsun://app', 'http://127.0.0.1:5173']) {
      const pre = await fetch(`${sim.url}/api/vuruzavav/trade/positions/close-all`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' },
      });
      expect(pre.status).toBe(204);
      expect(pre.headers.get('access-control-allow-origin')).toBe(origin);
      expect(pre.headers.get('access-control-allow-headers')).toMatch(/Authorization/);
      expect(pre.headers.get('access-control-allow-methods')).toMatch(/DELETE/);
      const get = await fetch(`${sim.url}/api/meta`, { headers: { Origin: origin } });
      expect(get.headers.get('access-control-allow-origin')).toBe(origin);
    }
  });

  it('unknown paths and bodies that are not JSON are refused with JSON errors', async () => {
    const missing = await call(sim.url, '/api/no/such/thing');
    expect(missing.status).toBe(404);
    expect(missing.json.ok).toBe(false);
    const res = await fetch(`${sim.url}/api/vuruzavav/prefs`, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: '{oops' });
    expect(res.status).toBe(400);
    expect((await res.json()).ok).toBe(false);
  });
});
