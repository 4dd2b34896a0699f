/**
 * A small HTTP server on a free loopback port for the frame's tests: each route answers what the
 * test says, and every request is logged, so tests talk to a real socket instead of a fake fetch.
 */
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface FixtureRequest {
  method: string;
  path: string;
  headers: IncomingMessage['headers'];
  body: string;
}

export interface FixtureAnswer {
  status?: number;
  /** Sent as JSON unless `raw` is given. */
  json?: unknown;
  raw?: string;
}

export type FixtureRoute = (req: FixtureRequest) => FixtureAnswer;

export interface HttpFixture {
  base: string;
  requests: FixtureRequest[];
  routes: Map<string, FixtureRoute>;
  /** Sets the answer of "METHOD /path" (path with its query). */
  on(key: string, route: FixtureRoute | FixtureAnswer): void;
  close(): Promise<void>;
}

export async function startHttpFixture(): Promise<HttpFixture> {
  const requests: FixtureRequest[] = [];
  const routes = new Map<string, FixtureRoute>();
  const server: Server = createServer((req, res) => {
    let body = '';
    req.on('data', (c: Buffer) => (body += c.toString('utf8')));
    req.on('end', () => {
      const entry: FixtureRequest = { method: req.method ?? 'GET', path: req.url ?? '/', headers: req.headers, body };
      requests.push(entry);
      const cors = {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Headers': 'Authorization, Content-Type',
        'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
      };
      if (entry.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      const route = routes.get(`${entry.method} ${entry.path}`) ?? routes.get(`${entry.method} ${entry.path.split('?')[0]}`);
      const answer: FixtureAnswer = route ? route(entry) : { status: 404, json: { detail: 'Not Found' } };
      const status = answer.status ?? 200;
      if (answer.raw !== undefined) {
        res.writeHead(status, { ...cors, 'Content-Type': 'text/html' }).end(answer.raw);
      } else {
        res.writeHead(status, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(answer.json ?? {}));
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    routes,
    on(key, route) {
      routes.set(key, typeof route === 'function' ? route : () => route);
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

/** A loopback address where nothing listens (a port just released). */
export async function deadAddress(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return `http://127.0.0.1:${port}`;
}
