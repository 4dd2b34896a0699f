/**
 * How the benchmark drives a page, the same way in the shell and in Chromium: a small agent started
 * in the page once it has loaded (through the shell's test hook, or once through the DevTools
 * protocol in Chromium) asks a control server on loopback for jobs (function bodies) by long
 * polling, runs them and posts their results back. Between jobs the page holds one idle request.
 */
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { randomBytes } from 'node:crypto';

/** How long an idle poll is held before the agent is told to ask again. */
const HOLD_MS = 45_000;

/**
 * Helpers every job can use as `B` (window.__bench): waiting, settling after a navigation and
 * reading the time on the launch clock (milliseconds since the epoch).
 */
const PAGE_HELPERS = String.raw`
const B = (window.__bench = window.__bench || {});
B.sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** Milliseconds since the epoch of a performance.now() reading. */
B.epoch = (t) => performance.timeOrigin + t;
/** The next frame after now: the time the browser starts drawing what the DOM holds. */
B.nextFrame = () => new Promise((r) => requestAnimationFrame((t) => r(t)));
/** The end of the next frame: a task queued from its animation-frame callback runs once it is drawn. */
B.afterNextPaint = () => new Promise((r) => requestAnimationFrame(() => {
  const ch = new MessageChannel();
  ch.port1.onmessage = () => r(performance.now());
  ch.port2.postMessage(null);
}));
B.busy = () => !!document.querySelector('[role=status][aria-label="加载中"], [aria-busy=true], .spinner');
/** Requests the page has completed since the agent started, its own to the control server aside. */
B.requests = 0;
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) if (!B.own || !e.name.startsWith(B.own)) B.requests++;
}).observe({ type: 'resource' });
/**
 * Waits until the page has a body, shows no loading spinner and has completed no new request for
 * quietMs. Answers how long that took and whether it happened before timeoutMs.
 */
B.settle = async (quietMs = 800, timeoutMs = 15000) => {
  const t0 = performance.now();
  let count = -1;
  let since = t0;
  while (performance.now() - t0 < timeoutMs) {
    const n = B.requests;
    const ready = !!document.querySelector('[data-testid=page-body]') && !B.busy();
    if (n !== count || !ready) {
      count = n;
      since = performance.now();
    } else if (performance.now() - since >= quietMs) {
      return { ms: Math.round(since - t0), settled: true };
    }
    await B.sleep(50);
  }
  return { ms: Math.round(performance.now() - t0), settled: false };
};
/** Shows a route of the main window ("/trade") and waits for it to settle. */
B.navigate = async (route, quietMs, timeoutMs) => {
  if (location.hash !== '#' + route) location.hash = '#' + route;
  await B.nextFrame();
  return B.settle(quietMs, timeoutMs);
};
`;

export interface AgentHandle {
  /** Runs a function body in the page (`B` is the helpers object); answers its JSON result. */
  eval<T = unknown>(body: string, timeoutMs?: number): Promise<T>;
  /** Resolves when the agent first asks for work. */
  connected: Promise<void>;
  /** The agent's source: the body of an async function (the shell's test hook takes exactly that). */
  source: string;
  /** Stops the agent's loop (its page keeps running). */
  quit(): void;
}

interface Job {
  id: number;
  code?: string;
  quit?: boolean;
}

interface Channel {
  queue: Job[];
  poll: { res: ServerResponse; timer: NodeJS.Timeout } | null;
  pending: Map<number, { ok: (v: unknown) => void; fail: (e: Error) => void }>;
  onConnect: () => void;
  nextId: number;
}

export class ControlServer {
  private channels = new Map<string, Channel>();

  private constructor(
    private server: Server,
    readonly url: string,
  ) {}

  static async start(): Promise<ControlServer> {
    let self: ControlServer | null = null;
    const server = createServer((req, res) => self?.handle(req, res));
    server.keepAliveTimeout = HOLD_MS * 2;
    server.requestTimeout = 0;
    await new Promise<void>((ok, fail) => {
      server.once('error', fail);
      server.listen(0, '127.0.0.1', () => ok());
    });
    const port = (server.address() as { port: number }).port;
    self = new ControlServer(server, `http://127.0.0.1:${port}`);
    return self;
  }

  /**
   * A new agent. `early` is code run as soon as the agent starts, before it asks for its first job
   * (observers that must be in place early, such as the start-up probes).
   */
  agent(label: string, early: string[] = []): AgentHandle {
    const sid = randomBytes(8).toString('hex');
    let onConnect = () => {};
    const connected = new Promise<void>((ok) => (onConnect = ok));
    const channel: Channel = { queue: [], poll: null, pending: new Map(), onConnect, nextId: 1 };
    this.channels.set(sid, channel);
    const source = `${PAGE_HELPERS}
${early.map((e) => `try { ${e} } catch (e) { console.error('[bench] early probe', e); }`).join('\n')}
const ctl = ${JSON.stringify(`${this.url}`)} + '/', sid = ${JSON.stringify(sid)};
B.own = ctl;
const AsyncFunction = (async () => {}).constructor;
for (;;) {
  let job;
  try {
    job = await (await fetch(ctl + 'next?s=' + sid, { cache: 'no-store' })).json();
  } catch (e) {
    await B.sleep(250);
    continue;
  }
  if (job.quit) return 'quit';
  if (job.id === undefined) continue;
  let reply;
  try {
    const value = await new AsyncFunction('B', job.code)(B);
    reply = { id: job.id, ok: true, value: value === undefined ? null : value };
  } catch (e) {
    reply = { id: job.id, ok: false, error: String((e && e.stack) || e) };
  }
  await fetch(ctl + 'result?s=' + sid, { method: 'POST', body: JSON.stringify(reply) }).catch(() => {});
}`;
    const send = (job: Job) => {
      if (channel.poll) {
        clearTimeout(channel.poll.timer);
        channel.poll.res.writeHead(200, headers()).end(JSON.stringify(job));
        channel.poll = null;
      } else {
        channel.queue.push(job);
      }
    };
    return {
      source,
      connected,
      eval: <T,>(body: string, timeoutMs = 60_000) =>
        new Promise<T>((ok, fail) => {
          const id = channel.nextId++;
          const timer = setTimeout(() => {
            channel.pending.delete(id);
            fail(new Error(`${label}: no answer from the page within ${timeoutMs} ms to:\n${body.trim().slice(0, 300)}`));
          }, timeoutMs);
          channel.pending.set(id, {
            ok: (v) => {
              clearTimeout(timer);
              ok(v as T);
            },
            fail: (e) => {
              clearTimeout(timer);
              fail(e);
            },
          });
          send({ id, code: body });
        }),
      quit: () => {
        send({ id: 0, quit: true });
        this.channels.delete(sid);
      },
    };
  }

  private handle(req: IncomingMessage, res: ServerResponse) {
    const url = new URL(req.url ?? '/', 'http://x');
    const channel = this.channels.get(url.searchParams.get('s') ?? '');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { ...headers(), 'Access-Control-Allow-Methods': 'GET, POST', 'Access-Control-Allow-Headers': '*' }).end();
      return;
    }
    if (!channel) {
      res.writeHead(200, headers()).end(JSON.stringify({ quit: true }));
      return;
    }
    if (url.pathname === '/next' && req.method === 'GET') {
      channel.onConnect();
      const job = channel.queue.shift();
      if (job) {
        res.writeHead(200, headers()).end(JSON.stringify(job));
        return;
      }
      if (channel.poll) {
        clearTimeout(channel.poll.timer);
        channel.poll.res.writeHead(200, headers()).end('{}');
      }
      const timer = setTimeout(() => {
        if (channel.poll?.res === res) channel.poll = null;
        res.writeHead(200, headers()).end('{}');
      }, HOLD_MS);
      channel.poll = { res, timer };
      res.on('close', () => {
        if (channel.poll?.res === res) {
          clearTimeout(timer);
          channel.poll = null;
        }
      });
      return;
    }
    if (url.pathname === '/result' && req.method === 'POST') {
      let body = '';
      req.setEncoding('utf8').on('data', (c: string) => (body += c));
      req.on('end', () => {
        res.writeHead(204, headers()).end();
        try {
          const r = JSON.parse(body) as { id: number; ok: boolean; value?: unknown; error?: string };
          const p = channel.pending.get(r.id);
          channel.pending.delete(r.id);
          if (r.ok) p?.ok(r.value);
          else p?.fail(new Error(`page error: ${r.error}`));
        } catch {
          // a malformed reply cannot be matched to its job; that job times out
        }
      });
      return;
    }
    res.writeHead(404, headers()).end();
  }

  async close(): Promise<void> {
    for (const c of this.channels.values()) if (c.poll) clearTimeout(c.poll.timer);
    this.server.closeAllConnections();
    await new Promise<void>((ok) => this.server.close(() => ok()));
  }
}

function headers(): Record<string, string> {
  return { 'Content-Type': 'application/json', 'Cache-Control': 'no-store', 'Access-Control-Allow-Origin': '*' };
}
