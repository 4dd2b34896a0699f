import { render } from '@testing-library/react';
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { failures } from './failures';
import type { Signal } from './records';
import { setBase, setToken } from './server';
import { BAD_EVENT_MESSAGE, EVENTS_PATH, eventsUrl, setEventSourceFactory, subscribeSignals, useSignalStream } from './stream';
import { FetchEventSource } from './testEventSource';

/** A signal stream server: keeps every open response and lets the test push raw event text. */
let http: Server;
let base: string;
let clients: ServerResponse[];
let opened: string[];
let closedCount: number;

beforeAll(async () => {
  http = createServer((req, res) => {
    if (!req.url?.startsWith('/api/events')) {
      res.writeHead(404).end();
      return;
    }
    opened.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', 'Access-Control-Allow-Origin': '*' });
    res.write('retry: 20\n: hello\n\n');
    clients.push(res);
    req.on('close', () => {
      closedCount++;
      clients = clients.filter((c) => c !== res);
    });
  });
  await new Promise<void>((resolve) => http.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(http.address() as AddressInfo).port}`;
});
afterAll(
  () =>
    new Promise<void>((resolve) => {
      http.closeAllConnections();
      http.close(() => resolve());
    }),
);

const sources: FetchEventSource[] = [];
beforeEach(() => {
  clients = [];
  opened = [];
  closedCount = 0;
  setBase(base);
  setEventSourceFactory((url) => {
    const s = new FetchEventSource(url);
    sources.push(s);
    return s;
  });
});
afterEach(() => {
  for (const s of sources.splice(0)) s.close();
  setEventSourceFactory(null);
  for (const e of failures.list()) failures.clear(e.path);
});

async function until(cond: () => boolean, what = 'condition') {
  for (let i = 0; i < 400 && !cond(); i++) await new Promise((r) => setTimeout(r, 5));
  if (!cond()) throw new Error(`timed out waiting for ${what}`);
}
const push = (text: string) => clients.forEach((c) => c.write(text));
const signal = (symbol: string, extra: Partial<Signal> = {}) =>
  `event: signal\ndata: ${JSON.stringify({ symbol, dedup_key: `${symbol}:k`, ...extra })}\n\n`;

describe('stream address', () => {
  it.each([
    ['', '', '/api/events'],
    ['127.0.0.1:8000', '', 'http://127.0.0.1:8000/api/events'],
    ['https://engine.example.cn/', 'a&b=c d', 'https://engine.example.cn/api/events?token=a%26b%3Dc%20d'],
  ])('base %j token %j → %j', (b, token, expected) => {
    setBase(b);
    setToken(token);
    expect(eventsUrl()).toBe(expected);
    const urls: string[] = [];
    setEventSourceFactory((url) => {
      urls.push(url);
      return { addEventListener: () => undefined, close: () => undefined };
    });
    subscribeSignals(() => undefined)();
    expect(urls).toEqual([expected]);
  });

  it('delivers a token with "&" and "=" intact to the server', async () => {
    setToken('x&y=z+1');
    const off = subscribeSignals(() => undefined);
    await until(() => opened.length === 1, 'stream open');
    expect(new URL(opened[0], base).searchParams.get('token')).toBe('x&y=z+1');
    off();
  });

  it('subscribing does nothing where no event-stream client exists', () => {
    setEventSourceFactory(null);
    expect(typeof EventSource).toBe('undefined');
    const off = subscribeSignals(() => undefined);
    expect(() => off()).not.toThrow();
  });
});

describe('signal events', () => {
  it('hands only "signal" events to the handler, in order, without debouncing', async () => {
    const got: Signal[] = [];
    const off = subscribeSignals((s) => got.push(s));
    await until(() => clients.length === 1, 'stream open');
    push('data: {"symbol":"unnamed"}\n\n');
    push('event: heartbeat\ndata: {"symbol":"hb"}\n\n');
    push(': keep-alive\n\n');
    for (let i = 0; i < 10; i++) push(signal(`S${i}`));
    await until(() => got.length === 10, 'ten signals');
    expect(got.map((s) => s.symbol)).toEqual(['S0', 'S1', 'S2', 'S3', 'S4', 'S5', 'S6', 'S7', 'S8', 'S9']);
    off();
  });

  it('records one entry for malformed data and clears it with the next valid event', async () => {
    const got: Signal[] = [];
    let notified = 0;
    const unwatch = failures.subscribe(() => notified++);
    const off = subscribeSignals((s) => got.push(s));
    await until(() => clients.length === 1, 'stream open');
    push('event: signal\ndata: {not json\n\n');
    push('event: signal\ndata: null\n\n');
    push('event: signal\ndata: [1,2]\n\n');
    await until(() => failures.get(EVENTS_PATH) !== undefined, 'entry');
    await new Promise((r) => setTimeout(r, 30));
    expect(failures.list()).toEqual([expect.objectContaining({ path: '/api/events', message: '信号事件不是合法 JSON' })]);
    expect(BAD_EVENT_MESSAGE).toBe('信号事件不是合法 JSON');
    expect(notified).toBe(1);
    expect(got).toEqual([]);
    push(signal('SC 原油主连'));
    await until(() => got.length === 1, 'valid signal');
    expect(failures.list()).toEqual([]);
    expect(notified).toBe(2);
    unwatch();
    off();
  });

  it('closes the stream on unsubscribe and delivers nothing after it', async () => {
    const got: Signal[] = [];
    const off = subscribeSignals((s) => got.push(s));
    await until(() => clients.length === 1, 'stream open');
    off();
    off();
    await until(() => closedCount === 1, 'server sees the close');
    push(signal('late'));
    await new Promise((r) => setTimeout(r, 30));
    expect(got).toEqual([]);
  });

  it('stays subscribed across a dropped connection and records nothing for it', async () => {
    const got: Signal[] = [];
    const off = subscribeSignals((s) => got.push(s));
    await until(() => clients.length === 1, 'stream open');
    push(signal('before'));
    await until(() => got.length === 1, 'first');
    clients[0].end();
    await until(() => opened.length === 2 && clients.length === 1, 'reconnect');
    push(signal('after'));
    await until(() => got.length === 2, 'second');
    expect(got.map((s) => s.symbol)).toEqual(['before', 'after']);
    expect(failures.list()).toEqual([]);
    off();
  });
});

describe('signal stream hook', () => {
  function Desk({ onSignal, enabled }: { onSignal: (s: Signal) => void; enabled?: boolean }) {
    useSignalStream(onSignal, enabled);
    return null;
  }

  it('uses the latest handler without reopening, follows enabled, and closes on unmount', async () => {
    const a: string[] = [];
    const b: string[] = [];
    const view = render(<Desk onSignal={(s) => a.push(s.symbol ?? '')} enabled={false} />);
    await new Promise((r) => setTimeout(r, 30));
    expect(opened).toEqual([]);

    view.rerender(<Desk onSignal={(s) => a.push(s.symbol ?? '')} />);
    await until(() => clients.length === 1, 'stream open');
    push(signal('one'));
    await until(() => a.length === 1, 'first handler');

    view.rerender(<Desk onSignal={(s) => b.push(s.symbol ?? '')} />);
    push(signal('two'));
    await until(() => b.length === 1, 'second handler');
    expect(a).toEqual(['one']);
    expect(b).toEqual(['two']);
    expect(opened).toHaveLength(1);

    view.unmount();
    await until(() => closedCount === 1, 'closed on unmount');
  });
});
