// @vitest-environment node
/** Account administration: refused to members, the account scene's books and logins, capital resets. */
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startSim, type SimHandle } from '../index.ts';
import { call } from './helpers.ts';

describe('account administration (auth on)', () => {
  let sim: SimHandle;
  let admin: string;
  let member: string;
  const uidOf = async (name: string): Promise<number> =>
    ((await call(sim.url, '/api/admin/users', { token: admin })).json.users as { uid: number; username: string }[]).find((u) => u.username === name)!.uid;
  const rowOf = async (name: string) =>
    ((await call(sim.url, '/api/admin/users', { token: admin })).json.users as Record<string, unknown>[]).find((u) => u.username === name);

  beforeAll(async () => {
    sim = await startSim({
      port: 0, quiet: true, auth: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true,
      users: [
        { username: 'admin', password: 'admin-pass', admin: true },
        { username: 'trader', password: 'trader-pass' },
        { username: 'quiet', password: 'quiet-pass', perms: { paper: 0 } },
      ],
    });
    const login = async (username: string, password: string) =>
      (await call(sim.url, '/api/login', { method: 'POST', body: { username, password } })).json.token as string;
    admin = await login('admin', 'admin-pass');
    member = await login('trader', 'trader-pass');
  });
  afterAll(() => sim.close());
  beforeEach(() => {
    sim.control.clearFaults();
    sim.control.clearAccounts();
  });

  it('refuses every administration path to a member and changes nothing', async () => {
    const before = (await call(sim.url, '/api/admin/users', { token: admin })).json;
    const quiet = await uidOf('quiet');
    const cases: [string, string, unknown][] = [
      ['GET', '/api/admin/users', undefined],
      ['POST', '/api/admin/users', { username: 'sneaky', password: 'abcdef' }],
      ['PUT', `/api/admin/users/${quiet}`, { perms: { paper: 1 }, disabled: true }],
      ['POST', `/api/admin/users/${quiet}/capital`, { capital: 500000, confirm: true }],
      ['DELETE', `/api/admin/users/${quiet}`, { confirm: 'quiet' }],
    ];
    for (const [method, path, body] of cases) {
      expect((await call(sim.url, path, { method, body, token: member })).status, `${method} ${path}`).toBe(403);
    }
    expect((await call(sim.url, '/api/admin/users', { token: admin })).json).toEqual(before);
  });

  it('lays books (live, snapshot, none) and last logins over the rows', async () => {
    const now = sim.control.state().now_ts;
    const r = await fetch(`${sim.url}/__sim/accounts`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        books: { trader: { equity: 512000, initial_cash: 500000, positions: 2, live: false }, admin: null },
        lastLogins: { trader: now - 3 * 86400, quiet: null },
      }),
    });
    expect(r.status).toBe(200);
    expect(await rowOf('trader')).toMatchObject({ book: { equity: 512000, initial_cash: 500000, positions: 2, live: false }, last_login_at: now - 3 * 86400 });
    expect(await rowOf('admin')).toMatchObject({ book: null });
    expect(await rowOf('quiet')).toMatchObject({ book: null, last_login_at: null });
    const bad = await fetch(`${sim.url}/__sim/accounts`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ books: { trader: { initial_cash: 'x' } } }) });
    expect(bad.status).toBe(400);
  });

  it('a capital reset starts a scene book again and records the setting; faults answer 503', async () => {
    sim.control.setAccounts({ books: { trader: { equity: 480000, initial_cash: 500000, positions: 1, live: false } } });
    const uid = await uidOf('trader');
    const path = `/api/admin/users/${uid}/capital`;
    expect((await call(sim.url, path, { method: 'POST', token: admin, body: { capital: 750000 } })).status).toBe(400);
    expect((await call(sim.url, path, { method: 'POST', token: admin, body: { capital: '750000', confirm: true } })).status).toBe(400);
    expect((await call(sim.url, path, { method: 'POST', token: admin, body: { capital: 750000, confirm: true } })).status).toBe(200);
    expect(await rowOf('trader')).toMatchObject({ book: { equity: 750000, initial_cash: 750000, positions: 0, live: true }, initial_cash_setting: 750000 });
    sim.control.setFaults(`503@POST:${path}`);
    expect((await call(sim.url, path, { method: 'POST', token: admin, body: { capital: 800000, confirm: true } })).status).toBe(503);
    expect(await rowOf('trader')).toMatchObject({ initial_cash_setting: 750000 });
  });
});
