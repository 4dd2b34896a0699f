import { afterEach, describe, expect, it } from 'vitest';
import {
  API_BASE_KEY,
  TOKEN_KEY,
  authHeaders,
  getBase,
  getToken,
  isUsableToken,
  normaliseBase,
  resolveBase,
  setBase,
  setToken,
  socketUrl,
  socketUrlFor,
  usableToken,
} from './server';
import { eventsUrl } from './stream';

const BRIDGE = '__QINGSUN_BRIDGE__';
const win = window as unknown as Record<string, unknown>;

afterEach(() => {
  delete win[BRIDGE];
  localStorage.clear();
});

describe('engine address normalisation', () => {
  it.each([
    ['127.0.0.1:8000/', 'http://127.0.0.1:8000'],
    ['  localhost:8000//  ', 'http://localhost:8000'],
    ['localhost', 'http://localhost'],
    ['127.0.0.1', 'http://127.0.0.1'],
    // Host names are case-insensitive: a capitalised loopback name is still the local engine.
    ['LocalHost:8000', 'http://LocalHost:8000'],
    ['engine.example.cn', 'https://engine.example.cn'],
    ['engine.example.cn:9000/', 'https://engine.example.cn:9000'],
    ['10.0.0.5:8000', 'https://10.0.0.5:8000'],
    ['localhost.evil.cn', 'https://localhost.evil.cn'],
    ['http://engine.example.cn/', 'http://engine.example.cn'],
    ['https://engine.example.cn///', 'https://engine.example.cn'],
    ['ws://127.0.0.1:8000/', 'ws://127.0.0.1:8000'],
    ['wss://engine.example.cn', 'wss://engine.example.cn'],
    ['svn+ssh://host', 'svn+ssh://host'],
    ['', ''],
    ['   ', ''],
    ['///', ''],
  ])('%j → %j', (input, expected) => {
    expect(normaliseBase(input)).toBe(expected);
  });
});

describe('engine address resolution', () => {
  it.each([
    // stored, build-time, in shell, expected
    [null, '', false, ''],
    [null, '', true, 'http://127.0.0.1:8000'],
    ['', '', true, ''],
    ['', 'engine.example.cn', true, ''],
    ['localhost:9000/', '', true, 'http://localhost:9000'],
    [null, 'engine.example.cn/', true, 'https://engine.example.cn'],
    [null, 'engine.example.cn', false, 'https://engine.example.cn'],
    [null, '  ', true, 'http://127.0.0.1:8000'],
  ] as const)('stored %j, built %j, shell %j → %j', (stored, built, shell, expected) => {
    expect(resolveBase(stored, built, shell)).toBe(expected);
  });

  it('reads local storage and the shell bridge on every call', () => {
    expect(getBase()).toBe('');
    win[BRIDGE] = {};
    expect(getBase()).toBe('http://127.0.0.1:8000');
    localStorage.setItem(API_BASE_KEY, '');
    expect(getBase()).toBe('');
    localStorage.setItem(API_BASE_KEY, '127.0.0.1:8123/');
    expect(getBase()).toBe('http://127.0.0.1:8123');
    localStorage.removeItem(API_BASE_KEY);
    expect(getBase()).toBe('http://127.0.0.1:8000');
  });

  it('stores the normalised address and removes the key for an empty one', () => {
    expect(setBase(' localhost:8000/ ')).toBe('http://localhost:8000');
    expect(localStorage.getItem(API_BASE_KEY)).toBe('http://localhost:8000');
    setBase('  / ');
    expect(localStorage.getItem(API_BASE_KEY)).toBeNull();
  });
});

describe('token', () => {
  it.each([
    ['  abc  ', 'abc', 'abc'],
    ['a b', 'a b', 'a b'],
    ['   ', null, ''],
    ['', null, ''],
  ])('set %j stores %j', (input, stored, read) => {
    localStorage.setItem(TOKEN_KEY, 'old');
    setToken(input);
    expect(localStorage.getItem(TOKEN_KEY)).toBe(stored);
    expect(getToken()).toBe(read);
  });

  it('sends the Authorization header only with a token', () => {
    expect(authHeaders()).toEqual({});
    setToken('t0k');
    expect(authHeaders()).toEqual({ Authorization: 'Bearer t0k' });
  });

  it.each([
    ['plain', 'tok-1.A_b~c+/=', true],
    ['empty (no token)', '', true],
    ['blanks around', ' \n tok \u3000', true],
    ['a blank inside', 'my secret', true],
    ['a zero-width space', 'tok\u200b', false],
    ['a line feed inside', 'to\nk', false],
    ['a tab inside', 'to\tk', false],
    ['full-width characters', 'ｔｏｋｅｎ', false],
    ['a no-break space inside', 'to\u00a0k', false],
    ['a lone surrogate', 'tok\udc00', false],
    ['a DEL', 'tok\u007f', false],
  ])('a token with %s is usable: %j; an unusable stored one is sent nowhere', (_n, token, usable) => {
    expect(isUsableToken(token)).toBe(usable);
    localStorage.setItem(TOKEN_KEY, token);
    setBase('http://127.0.0.1:8000');
    const sent = usable ? token.trim() : '';
    expect(usableToken()).toBe(sent);
    expect(authHeaders()).toEqual(sent ? { Authorization: `Bearer ${sent}` } : {});
    expect(socketUrl('/ws/x')).toBe(`ws://127.0.0.1:8000/ws/x${sent ? `?token=${encodeURIComponent(sent)}` : ''}`);
    expect(eventsUrl()).toBe(`http://127.0.0.1:8000/api/events${sent ? `?token=${encodeURIComponent(sent)}` : ''}`);
    // The overlay still shows what is stored, so the user sees the token that is refused.
    expect(getToken()).toBe(token);
  });
});

describe('socket URL', () => {
  const page = { protocol: 'http:', host: 'app.local:5273' };
  const secure = { protocol: 'https:', host: 'app.local' };
  const path = '/ws/vuruzavav/chat?session=s1';
  it.each([
    ['http://127.0.0.1:8000', '', path, page, 'ws://127.0.0.1:8000/ws/vuruzavav/chat?session=s1'],
    ['https://engine.example.cn', '', path, page, 'wss://engine.example.cn/ws/vuruzavav/chat?session=s1'],
    ['', '', path, page, 'ws://app.local:5273/ws/vuruzavav/chat?session=s1'],
    ['', '', path, secure, 'wss://app.local/ws/vuruzavav/chat?session=s1'],
    ['ws://127.0.0.1:8000', 't', path, page, 'ws://127.0.0.1:8000/ws/vuruzavav/chat?session=s1&token=t'],
    ['http://127.0.0.1:8000', 'a&b=c d', '/ws/x', page, 'ws://127.0.0.1:8000/ws/x?token=a%26b%3Dc%20d'],
    ['http://127.0.0.1:8000', 'tok', path, page, 'ws://127.0.0.1:8000/ws/vuruzavav/chat?session=s1&token=tok'],
  ])('base %j token %j path %j', (base, token, p, pg, expected) => {
    expect(socketUrlFor(base, token, p, pg)).toBe(expected);
  });

  it('uses the stored base and token', () => {
    setBase('127.0.0.1:8000');
    expect(socketUrl('/ws/x')).toBe('ws://127.0.0.1:8000/ws/x');
    setToken('k');
    expect(socketUrl('/ws/x')).toBe('ws://127.0.0.1:8000/ws/x?token=k');
    setBase('');
    expect(socketUrl('/ws/x')).toBe(`ws://${location.host}/ws/x?token=k`);
  });
});
