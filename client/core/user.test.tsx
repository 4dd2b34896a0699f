import { act, render, screen } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { api } from './api';
import { failures } from './failures';
import type { User } from './records';
import { setBase } from './server';
import { startTestServer, type TestServer } from './testServer';
import { CurrentUser, useCurrentUser } from './user';

let server: TestServer;
let meAnswer: unknown;
let release: (() => void) | null;

beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.close());
beforeEach(() => {
  server.requests.length = 0;
  meAnswer = { uid: 3, username: 'amy', role: 'member', is_admin: false, perms: { ai: 1, paper: 0 } };
  release = null;
  server.respond = async (req) => {
    if (req.url !== '/api/me') return { status: 404, statusText: 'Not Found' };
    await new Promise<void>((resolve) => (release = resolve));
    return { body: meAnswer };
  };
  setBase(server.base);
  for (const e of failures.list()) failures.clear(e.path);
});

const meRequests = () => server.requests.filter((r) => r.url === '/api/me').length;
async function until(cond: () => boolean) {
  for (let i = 0; i < 200 && !cond(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(cond()).toBe(true);
}

describe('current user', () => {
  it('shares one request among concurrent loads and watchers', async () => {
    const store = new CurrentUser(() => api.me());
    const seen: (string | undefined)[] = [];
    store.watch((u) => seen.push(u.username));
    store.watch((u) => seen.push(`2:${u.username}`));
    const a = store.load();
    const b = store.load();
    expect(a).toBe(b);
    await until(() => release !== null);
    release!();
    expect((await a).username).toBe('amy');
    expect(meRequests()).toBe(1);
    expect(seen).toEqual(['amy', '2:amy']);
    expect(store.get()?.username).toBe('amy');

    // A later watcher finds the user known and starts no request; a reload asks again.
    store.watch(() => undefined);
    expect(meRequests()).toBe(1);
    meAnswer = { username: 'amy', perms: { ai: 1, capital: 1 } };
    const r = store.reload();
    await until(() => meRequests() === 2 && release !== null);
    release!();
    await r;
    expect(store.hasPerm('capital')).toBe(true);
    expect(seen).toEqual(['amy', '2:amy', 'amy', '2:amy']);
  });

  it('takes the local member without permissions when the engine cannot answer', async () => {
    server.respond = () => ({ status: 500, statusText: 'Internal Server Error' });
    const store = new CurrentUser(() => api.me());
    expect(store.hasPerm('ai')).toBe(false);
    const user = await store.load();
    expect(user.username).toBe('local');
    expect(['ai', 'paper', 'capital', 'rules'].map((p) => store.hasPerm(p))).toEqual([false, false, false, false]);
    expect(store.isAdmin()).toBe(false);
  });

  it.each<[string, unknown, Record<string, boolean>, boolean]>([
    ['granted by a non-zero number', { perms: { ai: 1, paper: 2, capital: 0 } }, { ai: true, paper: true, capital: false }, false],
    ['administrator has everything', { is_admin: true, perms: {} }, { ai: true, paper: true, capital: true }, true],
    ['no perms map', { username: 'x' }, { ai: false, paper: false, capital: false }, false],
    ['perms of the wrong type', { perms: 'ai' }, { ai: false, paper: false, capital: false }, false],
    ['text values are not numbers', { perms: { ai: '1', paper: -1 } }, { ai: false, paper: true, capital: false }, false],
    ['inherited names are not permissions', { perms: {} }, { constructor: false, toString: false }, false],
    ['an answer that is not an object', 'oops', { ai: false }, false],
    ['null answer', null, { ai: false }, false],
  ])('%s', (_name, answer, perms, admin) => {
    const store = new CurrentUser(() => Promise.resolve(answer as User));
    store.set(answer as User);
    for (const [name, granted] of Object.entries(perms)) expect(store.hasPerm(name), name).toBe(granted);
    expect(store.isAdmin()).toBe(admin);
  });

  it('gives the hook the user once known', async () => {
    const store = new CurrentUser(() => Promise.resolve({ username: '青隼' }));
    function Name() {
      const user = useCurrentUser(store);
      return <span>{user ? user.username : '--'}</span>;
    }
    render(<Name />);
    expect(await screen.findByText('青隼')).toBeTruthy();
    act(() => store.set({ username: 'b' }));
    expect(screen.getByText('b')).toBeTruthy();
  });
});
