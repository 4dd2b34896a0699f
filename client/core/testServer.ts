/**
 * A small HTTP server on a free loopback port for the interface's unit tests, so they talk to a
 * real socket instead of a fake fetch. Every request is recorded with its headers and body. A
 * request is answered by the route set for "METHOD /target" (the exact target with its query
 * first, then the path alone), else by the fallback responder (404 unless the test says
 * otherwise). An answer can be held back until the test releases it, to produce late answers on
 * purpose. Every answer allows any origin, and preflight requests are answered.
 */
import { createServer, type IncomingHttpHeaders } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface RecordedRequest {
  method: string;
  /** The request target exactly as received (path and query). */
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface Answer {
  status?: number;
  statusText?: string;
  /** A string is sent as is; anything else as JSON. */
  body?: unknown;
  /** Added to (and overriding) the JSON content type and the CORS headers. */
  headers?: Record<string, string>;
}

export type Responder = (req: RecordedRequest) => Answer | Promise<Answer>;
/** A fixed answer, or one made for each request. */
export type RouteAnswer = Answer | Responder;

export interface Hold {
  /** Settles when the request held back has arrived. */
  arrived: Promise<void>;
  /** Lets its answer go. */
  release(): void;
}

export interface TestServer {
  /** "http://127.0.0.1:{port}". */
  base: string;
  requests: RecordedRequest[];
  /** Answers the requests no route matches. */
  respond: Responder;
  /** Sets the answer of "METHOD /path" or "METHOD /path?query". */
  on(route: string, answer: RouteAnswer): void;
  /**
   * Holds back the answer of the next request matching "METHOD /path[?query]" until released
   * (one request per call). The answer is the one set when the request arrived.
   */
  hold(route: string): Hold;
  /** Forgets the routes and the recorded requests, restores the fallback and releases every hold. */
  reset(): void;
  close(): Promise<void>;
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
};

const notFound: Responder = () => ({ status: 404, body: { detail: 'Not Found' } });

/** The route keys a request matches, most precise first. */
const keysOf = (req: RecordedRequest) => [`${req.method} ${req.url}`, `${req.method} ${req.url.split('?')[0]}`];

export async function startTestServer(fallback: Responder = notFound): Promise<TestServer> {
  const requests: RecordedRequest[] = [];
  const routes = new Map<string, Responder>();
  const holds = new Map<string, { gate: Promise<void>; arrived: () => void }[]>();
  const releases: (() => void)[] = [];
  const state = { respond: fallback };

  async function answerOf(req: RecordedRequest): Promise<Answer> {
    const route = keysOf(req)
      .map((k) => routes.get(k))
      .find((r) => r !== undefined);
    const answer = await (route ?? state.respond)(req);
    const held = keysOf(req)
      .map((k) => holds.get(k))
      .find((q) => q !== undefined && q.length > 0)
      ?.shift();
    if (held) {
      held.arrived();
      await held.gate;
    }
    return answer;
  }

  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const rec: RecordedRequest = {
        method: req.method ?? 'GET',
        url: req.url ?? '/',
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      };
      requests.push(rec);
      if (rec.method === 'OPTIONS') {
        res.writeHead(204, CORS).end();
        return;
      }
      void answerOf(rec).then((answer) => {
        if (res.destroyed) return; // the server was closed while the answer was held back
        const body = answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
        res.writeHead(answer.status ?? 200, answer.statusText, {
          'Content-Type': 'application/json; charset=utf-8',
          ...CORS,
          ...answer.headers,
        });
        res.end(body);
      });
    });
  });
  // An idle connection stays open until the client drops it. Client and server share one event
  // loop here: after a test has kept it busy for seconds, the server's idle timer (5 s by default)
  // could close a connection the client was just reusing, and the request would fail with a reset.
  server.keepAliveTimeout = 0;
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  const releaseAll = () => {
    holds.clear();
    for (const release of releases.splice(0)) release();
  };
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    get respond() {
      return state.respond;
    },
    set respond(r: Responder) {
      state.respond = r;
    },
    on(route, answer) {
      routes.set(route, typeof answer === 'function' ? answer : () => answer);
    },
    hold(route) {
      let release!: () => void;
      let arrived!: () => void;
      const gate = new Promise<void>((r) => (release = r));
      const arrival = new Promise<void>((r) => (arrived = r));
      releases.push(release);
      holds.set(route, [...(holds.get(route) ?? []), { gate, arrived }]);
      return { arrived: arrival, release };
    },
    reset() {
      routes.clear();
      releaseAll();
      requests.length = 0;
      state.respond = fallback;
    },
    close: () =>
      new Promise<void>((resolve) => {
        releaseAll();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** An address where nothing listens (a loopback port that was free a moment ago). */
export async function deadBase(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return `http://127.0.0.1:${port}`;
}
