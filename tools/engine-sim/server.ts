/** HTTP front of the simulated engine: routing, CORS, login, fault switches, static files, control API. */
import { createReadStream, promises as fsp } from 'node:fs';
import http, { type IncomingMessage, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';
import path from 'node:path';
import { ChatHub } from './chat.ts';
import { emptyFaults, faultsFromJson, hostileCopy, matchingRules, type FaultState } from './faults.ts';
import { SseHub } from './sse.ts';
import { parseDeskScene } from './state/desk.ts';
import { parsePaperScene } from './state/paperScene.ts';
import { parseWatchScene } from './state/watchScene.ts';
import { parseNewsScene } from './state/newsScene.ts';
import { TradeLogScenes, parseTradeLogScene } from './state/tradeLogScene.ts';
import { AccountBooks, parseAccountScene, type AccountScene } from './state/accountScene.ts';
import { LOCAL_PRINCIPAL, normPerms, principalOf, type Account, type Principal } from './state/accounts.ts';
import { barsQuality, withChartHistory } from './state/chartHistory.ts';
import { SIGNALS_KEPT } from './state/engine.ts';
import { macd, movingSeries, parseMaList, TIMEFRAMES, type Bar } from './state/market.ts';
import type { World } from './state/world.ts';

export type ServerConfig = {
  host: string;
  port: number;
  /** separate port for the control API (survives "stop listening"); null for none */
  controlPort: number | null;
  auth: boolean;
  staticDir: string | null;
  signalEveryMs: number;
  newsEveryMs: number;
  chatTokenMs: number;
  llmConfigured: boolean;
  confirmWaitMs: number;
  quiet: boolean;
};

type Ctx = {
  req: IncomingMessage;
  url: URL;
  query: URLSearchParams;
  params: Record<string, string>;
  body: unknown;
  who: Principal;
};

type Reply = { status: number; body: unknown };
type Handler = (ctx: Ctx) => Reply | unknown | Promise<Reply | unknown>;
type Route = { method: string; parts: string[]; handler: Handler; public?: boolean };

/** Credentials stay intact in hostile mode, so a hostile engine can still be logged into. */
const CREDENTIAL_KEYS: ReadonlySet<string> = new Set(['token']);

/** Chat fields the hostile switch leaves intact so a turn still runs. */
const CHAT_PROTOCOL_KEYS: ReadonlySet<string> = new Set(['type', 'id', 'token', 'risk', 'domain']);

const REPLY = Symbol('reply');
const ok = (body: unknown, status = 200): Reply => ({ [REPLY]: true, status, body }) as Reply;
const isReply = (v: unknown): v is Reply => !!v && typeof v === 'object' && REPLY in v;
const fail = (status: number, error: string): Reply => ok({ ok: false, error }, status);

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.woff2': 'font/woff2', '.txt': 'text/plain; charset=utf-8', '.map': 'application/json',
};

function intParam(q: URLSearchParams, name: string, def: number, min: number, max: number): number {
  const v = q.get(name);
  if (v == null || v === '') return def;
  const n = Number(v);
  if (!Number.isFinite(n)) return def;
  return Math.max(min, Math.min(max, Math.floor(n)));
}

function numParam(q: URLSearchParams, name: string): number | null {
  const v = q.get(name);
  if (v == null || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

export class SimServer {
  readonly server: http.Server;
  readonly control: http.Server | null;
  readonly sse: SseHub;
  readonly chat: ChatHub;
  faults: FaultState = emptyFaults();
  listening = false;
  port = 0;
  controlPortBound = 0;
  private routes: Route[] = [];
  private sockets = new Set<Socket>();
  private timers: NodeJS.Timeout[] = [];

  constructor(
    readonly world: World,
    readonly cfg: ServerConfig,
  ) {
    this.sse = new SseHub((d) => this.shape(d));
    this.chat = new ChatHub(world, {
      tokenMs: cfg.chatTokenMs,
      llmConfigured: cfg.llmConfigured,
      transform: (d) => (this.faults.hostile ? hostileCopy(d, CHAT_PROTOCOL_KEYS) : d),
      authenticate: (token) => this.principal(token),
      faults: () => this.faults,
      confirmWaitMs: cfg.confirmWaitMs,
    });
    world.engine.sseSubscribers = () => this.sse.size;
    this.server = http.createServer((req, res) => void this.handle(req, res, false));
    this.server.on('connection', (s) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
    this.server.on('upgrade', (req, socket, head) => this.chat.upgrade(req, socket as Socket, head));
    this.control = cfg.controlPort == null ? null : http.createServer((req, res) => void this.handle(req, res, true));
    this.buildRoutes();
  }

  // ------------------------------------------------------------ lifecycle

  async start(): Promise<void> {
    await this.startListening();
    if (this.control) {
      try {
        await new Promise<void>((resolve, reject) => {
          this.control!.once('error', reject);
          this.control!.listen(this.cfg.controlPort!, this.cfg.host, () => resolve());
        });
      } catch (e) {
        await this.stopListening();
        throw e;
      }
      const a = this.control.address();
      this.controlPortBound = typeof a === 'object' && a ? a.port : 0;
    }
    if (this.cfg.signalEveryMs > 0) this.timers.push(setInterval(() => this.fireSignal({}), this.cfg.signalEveryMs));
    if (this.cfg.newsEveryMs > 0) this.timers.push(setInterval(() => this.world.newsTick(), this.cfg.newsEveryMs));
    this.timers.push(setInterval(() => this.world.trading.tick(), 5000));
    for (const t of this.timers) t.unref();
  }

  async startListening(): Promise<void> {
    if (this.listening) return;
    await new Promise<void>((resolve, reject) => {
      const onError = (e: Error) => reject(e);
      this.server.once('error', onError);
      this.server.listen(this.port || this.cfg.port, this.cfg.host, () => {
        this.server.off('error', onError);
        resolve();
      });
    });
    const a = this.server.address();
    this.port = typeof a === 'object' && a ? a.port : this.cfg.port;
    this.listening = true;
  }

  /** Stops accepting connections and cuts the open ones (streams and chat sockets too). */
  async stopListening(): Promise<void> {
    if (!this.listening) return;
    this.listening = false;
    const closed = new Promise<void>((resolve) => this.server.close(() => resolve()));
    this.sse.dropAll();
    this.chat.dropAll();
    for (const s of this.sockets) s.destroy();
    await closed;
  }

  async close(): Promise<void> {
    for (const t of this.timers) clearInterval(t);
    this.sse.close();
    this.chat.close();
    await this.stopListening();
    if (this.control) await new Promise<void>((resolve) => this.control!.close(() => resolve()));
  }

  fireSignal(opts: { symbol?: string; rule_id?: string; direction?: string }) {
    const sig = this.world.fireSignal(opts);
    this.sse.send('signal', sig);
    return sig;
  }

  /** Applies the hostile switch to an outgoing value. */
  shape(value: unknown): unknown {
    return this.faults.hostile ? hostileCopy(value, CREDENTIAL_KEYS) : value;
  }

  principal(token: string | null): Principal | null {
    if (!this.cfg.auth) return this.world.accounts.authenticate(token) ?? LOCAL_PRINCIPAL;
    return this.world.accounts.authenticate(token);
  }

  // ------------------------------------------------------------ request handling

  private corsHeaders(req: IncomingMessage): Record<string, string> {
    const origin = req.headers.origin;
    return {
      'Access-Control-Allow-Origin': typeof origin === 'string' && origin ? origin : '*',
      'Access-Control-Allow-Headers': 'Authorization, Content-Type',
      'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
      'Access-Control-Max-Age': '600',
      Vary: 'Origin',
    };
  }

  private send(res: ServerResponse, req: IncomingMessage, status: number, body: unknown, raw = false) {
    if (res.headersSent || res.destroyed) return;
    const text = raw ? String(body) : JSON.stringify(this.shape(body));
    res.writeHead(status, { ...this.corsHeaders(req), 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(text);
  }

  private async readBody(req: IncomingMessage): Promise<{ ok: true; value: unknown } | { ok: false; error: string }> {
    const chunks: Buffer[] = [];
    let size = 0;
    for await (const c of req) {
      size += (c as Buffer).length;
      if (size > 1024 * 1024) return { ok: false, error: '请求体太大' };
      chunks.push(c as Buffer);
    }
    const text = Buffer.concat(chunks).toString('utf8');
    if (!text.trim()) return { ok: true, value: undefined };
    try {
      return { ok: true, value: JSON.parse(text) };
    } catch {
      return { ok: false, error: '请求体不是合法 JSON' };
    }
  }

  private async handle(req: IncomingMessage, res: ServerResponse, viaControl: boolean) {
    try {
      const url = new URL(req.url ?? '/', 'http://sim.local');
      const pathWithQuery = url.pathname + url.search;
      if (req.method === 'OPTIONS') {
        const extra: Record<string, string> = req.headers['access-control-request-private-network'] === 'true' ? { 'Access-Control-Allow-Private-Network': 'true' } : {};
        res.writeHead(204, { ...this.corsHeaders(req), ...extra });
        res.end();
        return;
      }
      if (url.pathname.startsWith('/__sim/')) {
        // the control API is for tools on this machine: a page from elsewhere may not drive it
        const origin = req.headers.origin;
        if (typeof origin === 'string' && !/^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/.test(origin)) {
          res.writeHead(403, { 'Content-Type': 'application/json; charset=utf-8' });
          res.end(JSON.stringify({ ok: false, error: 'control API: loopback pages only' }));
          return;
        }
        const body = await this.readBody(req);
        const r = await this.controlRoute(req.method ?? 'GET', url, body.ok ? body.value : undefined);
        res.writeHead(r.status, { ...this.corsHeaders(req), 'Content-Type': 'application/json; charset=utf-8' });
        res.end(JSON.stringify(r.body));
        return;
      }
      if (viaControl) {
        this.send(res, req, 404, { ok: false, error: 'control port: only /__sim/ paths' });
        return;
      }
      // fault switches
      const rules = url.pathname.startsWith('/api/') ? matchingRules(this.faults, pathWithQuery, req.method) : [];
      const delay = rules.reduce((a, r) => Math.max(a, r.delayMs ?? 0), 0);
      if (delay > 0) await new Promise((r) => setTimeout(r, delay));
      if (rules.some((r) => r.drop)) {
        req.socket.destroy();
        return;
      }
      const statusRule = rules.find((r) => r.status);
      if (statusRule) {
        const status = statusRule.status!;
        this.send(res, req, status, { ok: false, error: `模拟故障：${status} ${http.STATUS_CODES[status] ?? ''}`.trim() });
        return;
      }
      if (rules.some((r) => r.malformed)) {
        this.send(res, req, 200, '{"ok": true, "truncated": [1, 2, ', true);
        return;
      }
      if (url.pathname === '/api/events' && req.method === 'GET') {
        const token = url.searchParams.get('token') ?? bearer(req);
        if (this.cfg.auth && !this.world.accounts.authenticate(token)) {
          this.send(res, req, 401, { ok: false, error: '未登录或票据已过期' });
          return;
        }
        this.sse.open(res, this.corsHeaders(req));
        return;
      }
      if (!url.pathname.startsWith('/api/')) {
        if (this.cfg.staticDir && (req.method === 'GET' || req.method === 'HEAD')) {
          await this.serveStatic(req, res, url.pathname);
          return;
        }
        this.send(res, req, 404, { ok: false, error: 'not found' });
        return;
      }
      const match = this.match(req.method ?? 'GET', url.pathname);
      if (!match) {
        this.send(res, req, 404, { ok: false, error: `没有这个接口：${req.method} ${url.pathname}` });
        return;
      }
      let who: Principal = LOCAL_PRINCIPAL;
      if (!match.route.public) {
        const p = this.principal(bearer(req));
        if (!p) {
          this.send(res, req, 401, { ok: false, error: '未登录或票据已过期' });
          return;
        }
        who = p;
      } else {
        who = this.principal(bearer(req)) ?? LOCAL_PRINCIPAL;
      }
      const body = await this.readBody(req);
      if (!body.ok) {
        this.send(res, req, 400, { ok: false, error: body.error });
        return;
      }
      const out = await match.route.handler({ req, url, query: url.searchParams, params: match.params, body: body.value, who });
      if (isReply(out)) this.send(res, req, out.status, out.body);
      else this.send(res, req, 200, out);
    } catch (e) {
      if (!this.cfg.quiet) console.error('[engine-sim] handler error', e);
      this.send(res, req, 500, { ok: false, error: '模拟引擎内部错误' });
    }
  }

  private match(method: string, pathname: string): { route: Route; params: Record<string, string> } | null {
    const segs = pathname.split('/').filter(Boolean);
    for (const route of this.routes) {
      if (route.method !== method || route.parts.length !== segs.length) continue;
      const params: Record<string, string> = {};
      let good = true;
      for (let i = 0; i < segs.length; i++) {
        const p = route.parts[i];
        if (p.startsWith(':')) {
          try {
            params[p.slice(1)] = decodeURIComponent(segs[i]);
          } catch {
            good = false;
            break;
          }
        } else if (p !== segs[i]) {
          good = false;
          break;
        }
      }
      if (good) return { route, params };
    }
    return null;
  }

  private async serveStatic(req: IncomingMessage, res: ServerResponse, pathname: string) {
    const root = path.resolve(this.cfg.staticDir!);
    let rel: string;
    try {
      rel = decodeURIComponent(pathname);
    } catch {
      rel = '/';
    }
    let file = path.resolve(root, '.' + path.posix.normalize(rel));
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(403);
      res.end();
      return;
    }
    let stat = await fsp.stat(file).catch(() => null);
    if (stat?.isDirectory()) {
      file = path.join(file, 'index.html');
      stat = await fsp.stat(file).catch(() => null);
    }
    if (!stat || !stat.isFile()) {
      // single-page application: unknown paths get the index page
      file = path.join(root, 'index.html');
      stat = await fsp.stat(file).catch(() => null);
      if (!stat) {
        res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
        res.end('not found');
        return;
      }
    }
    res.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream', 'Content-Length': stat.size, 'Cache-Control': 'no-cache' });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    createReadStream(file).pipe(res);
  }

  // ------------------------------------------------------------ control API

  state() {
    return {
      ok: true,
      port: this.port,
      control_port: this.controlPortBound || null,
      listening: this.listening,
      auth: this.cfg.auth,
      seed: this.world.opts.seed,
      now_ts: this.world.now(),
      faults: this.faults,
      sse_clients: this.sse.size,
      chat_sockets: this.chat.size,
      signals: this.world.engine.signals.length,
      positions: this.world.trading.positions.length,
    };
  }

  private async controlRoute(method: string, url: URL, body: unknown): Promise<Reply> {
    const p = url.pathname;
    try {
      if (p === '/__sim/state' && method === 'GET') return ok(this.state());
      if (p === '/__sim/faults' && method === 'GET') return ok({ ok: true, faults: this.faults });
      if (p === '/__sim/faults' && (method === 'POST' || method === 'PUT')) {
        this.faults = faultsFromJson(body);
        return ok({ ok: true, faults: this.faults });
      }
      if (p === '/__sim/faults' && method === 'DELETE') {
        this.faults = emptyFaults();
        return ok({ ok: true, faults: this.faults });
      }
      if (p === '/__sim/fire-signal' && method === 'POST') {
        const b = (body ?? {}) as Record<string, unknown>;
        const str = (v: unknown) => (typeof v === 'string' ? v : undefined);
        const count = typeof b.count === 'number' ? Math.max(1, Math.min(100, Math.floor(b.count))) : 1;
        const signals = [];
        for (let i = 0; i < count; i++) signals.push(this.fireSignal({ symbol: str(b.symbol), rule_id: str(b.rule_id), direction: str(b.direction) }));
        return ok({ ok: true, signal: signals[signals.length - 1], signals });
      }
      if (p === '/__sim/emit-raw-sse' && method === 'POST') {
        const b = (body ?? {}) as Record<string, unknown>;
        const data = typeof b.data === 'string' ? b.data : JSON.stringify(b.data ?? null);
        this.sse.raw(typeof b.event === 'string' ? b.event : 'signal', data);
        return ok({ ok: true, clients: this.sse.size });
      }
      if (p === '/__sim/drop-connections' && method === 'POST') {
        const n = this.sse.size + this.chat.size;
        this.sse.dropAll();
        this.chat.dropAll();
        return ok({ ok: true, dropped: n });
      }
      if (p === '/__sim/stop-listening' && method === 'POST') {
        await this.stopListening();
        return ok({ ok: true, listening: false });
      }
      if ((p === '/__sim/start-listening' || p === '/__sim/restart') && method === 'POST') {
        if (p === '/__sim/restart') await this.stopListening();
        await this.startListening();
        return ok({ ok: true, listening: true, port: this.port });
      }
      if (p === '/__sim/desk' && (method === 'POST' || method === 'PUT')) {
        this.world.desk.set(parseDeskScene(body));
        return ok({ ok: true, desk: this.world.desk.scene });
      }
      if (p === '/__sim/accounts' && (method === 'POST' || method === 'PUT')) {
        this.setAccountScene(parseAccountScene(body));
        return ok({ ok: true });
      }
      if (p === '/__sim/accounts' && method === 'DELETE') {
        this.accountBooks.clear();
        return ok({ ok: true });
      }
      if (p === '/__sim/paper' && (method === 'POST' || method === 'PUT')) {
        this.world.paper.set(parsePaperScene(body));
        return ok({ ok: true, paper: this.world.paper.scene });
      }
      if (p === '/__sim/paper' && method === 'DELETE') {
        this.world.paper.clear();
        return ok({ ok: true });
      }
      if (p === '/__sim/watchlist' && (method === 'POST' || method === 'PUT')) {
        this.world.watch.set(parseWatchScene(body), this.world.now());
        return ok({ ok: true, scene: this.world.watch.scene });
      }
      if (p === '/__sim/watchlist' && method === 'DELETE') {
        this.world.watch.clear();
        return ok({ ok: true });
      }
      if (p === '/__sim/desk' && method === 'DELETE') {
        this.world.desk.clear();
        return ok({ ok: true });
      }
      if (p === '/__sim/trade-log' && (method === 'POST' || method === 'PUT')) {
        this.tradeLogScene.set(parseTradeLogScene(body));
        return ok({ ok: true, scene: this.tradeLogScene.scene });
      }
      if (p === '/__sim/trade-log' && method === 'DELETE') {
        this.tradeLogScene.clear();
        return ok({ ok: true });
      }
      if (p === '/__sim/news-scene' && (method === 'POST' || method === 'PUT')) {
        this.world.news.setScene(parseNewsScene(body));
        return ok({ ok: true, scene: this.world.news.scene });
      }
      if (p === '/__sim/news-scene' && method === 'DELETE') {
        this.world.news.clearScene();
        return ok({ ok: true });
      }
      if (p === '/__sim/news' && method === 'POST') {
        this.world.newsTick();
        return ok({ ok: true });
      }
      return fail(404, `unknown control path ${method} ${p}`);
    } catch (e) {
      return fail(400, e instanceof Error ? e.message : String(e));
    }
  }

  /** Scenes of the trade action log laid over the books' own log (state/tradeLogScene.ts). */
  readonly tradeLogScene = new TradeLogScenes();

  // ------------------------------------------------------------ the operations

  private add(method: string, pattern: string, handler: Handler, opts: { public?: boolean } = {}) {
    this.routes.push({ method, parts: pattern.split('/').filter(Boolean), handler, public: opts.public });
  }

  /** Books of accounts other than the owner's, and last logins, laid over the accounts (state/accountScene.ts). */
  readonly accountBooks = new AccountBooks();

  setAccountScene(scene: AccountScene) {
    this.accountBooks.set(scene);
    for (const [name, at] of Object.entries(scene.lastLogins ?? {})) {
      const acc = this.world.accounts.byName(name);
      if (acc) acc.last_login_at = at;
    }
  }

  accountRow(a: Account) {
    const owner = this.bookOwner();
    const scene = this.accountBooks.of(a.username);
    const book = scene !== undefined ? scene : owner && owner.uid === a.uid ? this.world.trading.books_().books.find((b) => b.book === 'option') : null;
    return {
      uid: a.uid, username: a.username, is_admin: a.is_admin, disabled: a.disabled, created_at: a.created_at, last_login_at: a.last_login_at, perms: { ...a.perms },
      book: book ? { equity: book.equity, initial_cash: book.initial_cash, positions: book.positions, live: 'live' in book ? book.live : true } : null,
      initial_cash_setting: a.initial_cash_setting,
    };
  }

  /** The account that owns the trading books: the first administrator. */
  private bookOwner(): Account | undefined {
    return this.world.accounts.list().find((a) => a.is_admin && !a.disabled) ?? this.world.accounts.list()[0];
  }

  meOf(who: Principal) {
    const owner = this.bookOwner();
    const isOwner = who.uid == null || (owner && owner.uid === who.uid);
    const book = isOwner ? this.world.trading.books_().books.find((b) => b.book === 'option') : null;
    return {
      uid: who.uid, username: who.username, role: who.role, is_admin: who.is_admin, perms: { ...who.perms }, labels: who.is_admin ? { role: '管理员' } : {},
      book: book ? { equity: book.equity, initial_cash: book.initial_cash, positions: book.positions, live: true } : null,
    };
  }

  private capitalReset(acc: Account | null, body: unknown): Reply {
    const b = (body ?? {}) as Record<string, unknown>;
    if (b.confirm !== true) return fail(400, '重置本金要带 confirm: true');
    const capital = b.capital;
    if (typeof capital !== 'number' || !Number.isFinite(capital) || capital < 10_000 || capital > 1_000_000_000) return fail(400, '金额需在 1 万 ~ 10 亿之间');
    const owner = this.bookOwner();
    if (acc) acc.initial_cash_setting = capital;
    if (acc) this.accountBooks.reset(acc.username, capital);
    if (!acc || (owner && owner.uid === acc.uid)) this.world.trading.resetBook('option', capital);
    return ok({ ok: true, initial_cash: capital, archived: true });
  }

  private buildRoutes() {
    const w = this.world;
    const admin = (who: Principal): Reply | null => (who.is_admin ? null : fail(403, '只有管理员能做这件事'));

    // accounts and the current user
    this.add('GET', '/api/health', () => w.engine.health({ password: this.cfg.auth, token: this.cfg.auth && !!w.accounts.opts.accessToken }), { public: true });
    this.add('POST', '/api/login', ({ body }) => {
      if (!this.cfg.auth) return fail(503, '这个引擎没有启用账号密码登录');
      const r = w.accounts.login(body);
      return ok(r.body, r.status);
    }, { public: true });
    this.add('GET', '/api/me', ({ who }) => this.meOf(who));
    this.add('POST', '/api/me/password', ({ who, body }) => {
      const r = w.accounts.changePassword(who, body);
      return ok(r.body, r.status);
    });
    this.add('POST', '/api/me/capital', ({ who, body }) => {
      if (!who.is_admin && !who.perms.capital) return fail(403, '没有自管本金的权限');
      return this.capitalReset(who.account ?? null, body);
    });
    this.add('GET', '/api/admin/users', ({ who }) => admin(who) ?? { users: w.accounts.list().map((a) => this.accountRow(a)) });
    this.add('POST', '/api/admin/users', ({ who, body }) => {
      const denied = admin(who);
      if (denied) return denied;
      const b = (body ?? {}) as Record<string, unknown>;
      const username = typeof b.username === 'string' ? b.username.trim() : '';
      const password = typeof b.password === 'string' ? b.password : '';
      if (!username || username.length > 32 || /\s/.test(username) || password.length < 6) return fail(400, '填写不完整（密码至少 6 位）');
      if (w.accounts.byName(username)) return fail(409, '用户名已存在');
      const perms = normPerms(b.perms, { rules: 0, paper: 1, ai: 1, capital: 0 });
      if (!perms) return fail(400, 'perms 格式不对');
      const acc = w.accounts.create({ username, password, admin: b.is_admin === true, perms });
      acc.created_at = w.now();
      return ok({ ok: true, user: this.accountRow(acc) });
    });
    this.add('PUT', '/api/admin/users/:id', ({ who, body, params }) => {
      const denied = admin(who);
      if (denied) return denied;
      const acc = w.accounts.byUid(Number(params.id));
      if (!acc) return fail(404, '这个账号已经不在了');
      const b = (body ?? {}) as Record<string, unknown>;
      const perms = normPerms(b.perms, acc.perms);
      if (!perms) return fail(400, 'perms 格式不对');
      if (b.disabled !== undefined && typeof b.disabled !== 'boolean') return fail(400, 'disabled 必须是 true 或 false');
      if (b.password !== undefined && (typeof b.password !== 'string' || b.password.length < 6)) return fail(400, '填写不完整（密码至少 6 位）');
      if (b.disabled === true && acc.is_admin && w.accounts.list().filter((a) => a.is_admin && !a.disabled).length <= 1) return fail(409, '这是最后一个管理员');
      acc.perms = perms;
      if (typeof b.disabled === 'boolean') acc.disabled = b.disabled;
      if (typeof b.password === 'string') w.accounts.setPassword(acc, b.password);
      if (acc.disabled || typeof b.password === 'string') w.accounts.revokeAll(acc.uid);
      return ok({ ok: true, user: this.accountRow(acc) });
    });
    this.add('POST', '/api/admin/users/:id/capital', ({ who, body, params }) => {
      const denied = admin(who);
      if (denied) return denied;
      const acc = w.accounts.byUid(Number(params.id));
      if (!acc) return fail(404, '这个账号已经不在了');
      return this.capitalReset(acc, body);
    });
    this.add('DELETE', '/api/admin/users/:id', ({ who, body, params }) => {
      const denied = admin(who);
      if (denied) return denied;
      const acc = w.accounts.byUid(Number(params.id));
      if (!acc) return fail(404, '这个账号已经不在了');
      const confirm = (body as Record<string, unknown> | undefined)?.confirm;
      if (confirm !== acc.username || who.uid === acc.uid) return fail(400, '用户名不对，或者这是你自己的账号');
      if (acc.is_admin && w.accounts.list().filter((a) => a.is_admin && !a.disabled && a.uid !== acc.uid).length === 0) return fail(409, '这是最后一个管理员');
      if (this.bookOwner()?.uid === acc.uid) return fail(409, '这是引擎正在用的主账号');
      w.accounts.revokeAll(acc.uid);
      this.accountBooks.forget(acc.username);
      const list = w.accounts.list();
      list.splice(list.indexOf(acc), 1);
      return ok({ ok: true, deleted: acc.username });
    });

    // engine, rules and screens
    this.add('GET', '/api/vuruzavav/engine', () => w.engine.heartbeat());
    this.add('GET', '/api/chains', () => w.engine.chains());
    this.add('GET', '/api/vuruzavav/filters', () => w.engine.filters());
    this.add('GET', '/api/vuruzavav/screen', ({ query }) => w.engine.screen(query.get('filter') ?? '', query.get('full') === '1'));
    this.add('GET', '/api/vuruzavav/session', () => w.market.session());
    this.add('GET', '/api/vuruzavav/digest', () => w.morning());

    // signals
    this.add('GET', '/api/signals', ({ query }) =>
      w.engine.signalPage({
        limit: intParam(query, 'limit', 50, 1, SIGNALS_KEPT), offset: intParam(query, 'offset', 0, 0, 1e9), rule_id: query.get('rule_id'), symbol: query.get('symbol'),
        since: numParam(query, 'since'), until: numParam(query, 'until'),
      }));
    this.add('POST', '/api/vuruzavav/signals/read', ({ body }) => {
      const r = w.engine.markRead((body ?? {}) as Record<string, unknown>);
      return r.ok ? r : ok(r, 400);
    });

    // trading
    const tradeReply = (r: { status: number; body: unknown }) => ok(r.body, r.status);
    this.add('GET', '/api/vuruzavav/books', () => w.desk.books(w.trading.books_()));
    this.add('PUT', '/api/vuruzavav/books/:book/capital', ({ params, body }) => {
      const b = (body ?? {}) as Record<string, unknown>;
      if (!w.trading.bookOf(params.book)) return fail(404, '没有这本账');
      if (typeof b.initial_cash !== 'number' || !(b.initial_cash >= 10_000 && b.initial_cash <= 1e9)) return fail(400, '金额需在 1 万 ~ 10 亿之间');
      w.trading.bookOf(params.book)!.initial_cash = b.initial_cash;
      return { ok: true };
    });
    this.add('GET', '/api/vuruzavav/trade', ({ query }) => {
      const book = w.desk.bookFor(query.get('book'));
      return w.desk.trade(book, w.trading.snapshot(book)) ?? fail(404, '没有这本账');
    });
    this.add('PUT', '/api/vuruzavav/trade/positions/:key/lines', ({ params, body }) => tradeReply(w.trading.setLines(params.key, (body ?? {}) as Record<string, unknown>)));
    this.add('POST', '/api/vuruzavav/trade/positions/close-all', () => tradeReply(w.trading.closeAll('option')));
    this.add('POST', '/api/vuruzavav/trade/positions/:key/lock', ({ params, body }) => tradeReply(w.trading.setLock(params.key, (body as Record<string, unknown> | undefined)?.locked)));
    this.add('POST', '/api/vuruzavav/trade/positions/:key/add', ({ params, body }) => tradeReply(w.trading.add(params.key, (body as Record<string, unknown> | undefined)?.amount)));
    this.add('POST', '/api/vuruzavav/trade/positions/:key/close', ({ params, body }) => tradeReply(w.trading.close(params.key, (body ?? {}) as Record<string, unknown>)));
    this.add('GET', '/api/vuruzavav/trade-log', ({ query }) => {
      const q = { days: intParam(query, 'days', 1, 1, 90), result: query.get('result'), kind: query.get('kind'), reason: query.get('reason'), symbol: query.get('symbol'), limit: intParam(query, 'limit', 300, 1, 5000) };
      return this.tradeLogScene.answer(q, w.now(), () => w.trading.tradeLog(q));
    });
    this.add('GET', '/api/trade', ({ query }) =>
      w.paper.report(query.get('book') || 'option', {
        days: numParam(query, 'days'), symbol: query.get('symbol'), rule_id: query.get('rule_id'), closed_only: query.get('closed_only') === '1', limit: intParam(query, 'limit', 1000, 1, 10000),
      }, w.now()) ??
      w.trading.paper({
        days: numParam(query, 'days'), symbol: query.get('symbol'), rule_id: query.get('rule_id'), closed_only: query.get('closed_only') === '1', instrument: query.get('instrument'),
        book: query.get('book'), limit: intParam(query, 'limit', 1000, 1, 10000),
      }));

    this.add('GET', '/api/stats', ({ query }) => {
      const report = w.trading.paper({ days: numParam(query, 'days'), limit: 1 });
      const byRule = new Map<string, number>();
      for (const s of w.engine.signals) byRule.set(s.rule_id, (byRule.get(s.rule_id) ?? 0) + 1);
      return {
        ok: true, params: Object.fromEntries(query.entries()), win_rate: report.stats?.win_rate ?? null, payoff: report.stats?.payoff ?? null,
        by_rule: [...byRule.entries()].map(([rule_id, signals]) => ({ rule_id, signals, ...(report.by_rule?.find((r) => r.rule_id === rule_id) ?? {}) })),
      };
    });

    // charts and market data
    this.add('GET', '/api/meta', () => this.metaAnswer());
    this.add('GET', '/api/bars', ({ query }) => this.barsAnswer(query));
    this.add('GET', '/api/intraday', ({ query }) => {
      const sym = query.get('symbol') ?? '';
      const ins = w.market.resolve(sym);
      if (!ins) return { symbol: sym, trading_day: null, multiplier: 1, points: [] };
      return { symbol: sym, multiplier: ins.product.multiplier, ...w.market.intraday(ins) };
    });
    this.add('GET', '/api/markers', ({ query }) => {
      const sym = query.get('symbol') ?? '';
      const tf = query.get('timeframe') || '1m';
      const ins = w.market.resolve(sym);
      if (!ins) return { symbol: sym, timeframe: tf, signals: 0, markers: [], fills: [], trades: [], dropped: [] };
      const fills = w.trading.fills.filter((f) => w.market.resolve(f.underlying)?.product === ins.product);
      return { ...withChartHistory(w.engine.markers(ins, tf, fills), ins, tf, w.market.bars(ins, tf, 1500), w.market.seed), symbol: sym };
    });
    this.add('GET', '/api/watchlist', () => w.watch.watchlist() ?? w.engine.watchlist());
    this.add('POST', '/api/watchlist/pin', ({ body }) => {
      const symbol = (body as Record<string, unknown> | undefined)?.symbol;
      const r = w.watch.pin(symbol) ?? w.engine.pin(symbol);
      if (r.ok && w.watch.scene.pinWatched === false) r.watched = false;
      return r.ok ? r : ok(r, 400);
    });
    this.add('DELETE', '/api/watchlist/pin', ({ query }) => {
      const r = w.watch.unpin(query.get('symbol')) ?? w.engine.unpin(query.get('symbol'));
      return r.ok ? r : ok(r, 400);
    });
    this.add('GET', '/api/vuruzavav/vix', ({ query }) => w.desk.vix(query.get('uid'), w.research.vix(query.get('uid'), intParam(query, 'limit', 130, 1, 1000))));

    // news
    this.add('GET', '/api/vuruzavav/news/digest', () => w.news.digest());
    this.add('GET', '/api/vuruzavav/news/events', () => w.news.calendar());
    this.add('GET', '/api/vuruzavav/news/subscriptions', () => w.news.subscriptionList());
    this.add('POST', '/api/vuruzavav/news/subscriptions/toggle', ({ body }) => {
      const b = (body ?? {}) as Record<string, unknown>;
      const r = w.news.toggle(b.id, b.enabled);
      return r.ok ? ok(r.list ?? null) : fail(400, r.error!);
    });
    this.add('POST', '/api/vuruzavav/news/read', () => w.news.markAllRead());
    this.add('GET', '/api/vuruzavav/news/cluster', ({ query }) =>
      w.news.cluster(query.get('category') ?? '', intParam(query, 'offset', 0, 0, 1e6), intParam(query, 'limit', 40, 1, 200)));

    // research
    const terms = (v: string | null) => (v ?? '').split(',').map((t) => t.trim()).filter(Boolean);
    this.add('GET', '/api/vuruzavav/financials/resolve', ({ query }) => w.research.resolve(terms(query.get('terms'))));
    this.add('GET', '/api/vuruzavav/financials', ({ query }) => w.research.financials(terms(query.get('codes')), intParam(query, 'periods', 8, 1, 12)));
    this.add('GET', '/api/vuruzavav/macro', ({ query }) => w.research.macro(query.get('force') === 'true'));
    this.add('GET', '/api/vuruzavav/macro/bars', ({ query }) => w.research.macroBars(query.get('key')));
    this.add('GET', '/api/vuruzavav/sectors', () => w.research.sectors());
    this.add('GET', '/api/vuruzavav/ashare/sectors', ({ query }) => w.research.ashareSectors(query.get('kind') || 'industry'));
    this.add('GET', '/api/vuruzavav/ashare/kline', ({ query }) => w.research.ashareKline(query.get('code'), query.get('klt') || '101', intParam(query, 'limit', 250, 1, 1000)));
    this.add('GET', '/api/vuruzavav/ashare/stocks', ({ query }) => w.research.ashareStocks(query.get('code'), intParam(query, 'limit', 100, 1, 500)));
    this.add('GET', '/api/vuruzavav/spreads', () => w.research.spreads());
    this.add('GET', '/api/vuruzavav/term-spreads', () => w.research.termSpreads());
    this.add('PUT', '/api/vuruzavav/spreads/defs', ({ body }) => {
      const r = w.research.saveDefs(body);
      return ok(r.body, r.status);
    });
    this.add('DELETE', '/api/vuruzavav/spreads/defs', () => w.research.resetDefs());

    // preferences, storage and chat sessions
    this.add('GET', '/api/vuruzavav/prefs', ({ who }) => w.prefsOf(who));
    this.add('PUT', '/api/vuruzavav/prefs', ({ who, body }) => {
      const err = w.savePrefs(who, body);
      if (err) return fail(400, err);
      return { ok: true, ...w.prefsOf(who) };
    });
    this.add('GET', '/api/vuruzavav/storage', ({ who }) => w.storage(who));
    this.add('GET', '/api/vuruzavav/chat/sessions', ({ who }) => {
      const sessions = [...w.sessionsOf(who).values()].sort((a, b) => b.updated_at - a.updated_at);
      return { sessions, count: sessions.length };
    });
    this.add('POST', '/api/vuruzavav/chat/sessions', ({ who, body }) => {
      const b = (body ?? {}) as Record<string, unknown>;
      if (typeof b.id !== 'string' || !b.id.trim() || b.id.length > 128) return fail(400, '会话 id 不对');
      const title = typeof b.title === 'string' ? b.title.slice(0, 200) : '';
      const msg = typeof b.msg_count === 'number' && Number.isFinite(b.msg_count) ? Math.max(0, Math.floor(b.msg_count)) : 0;
      const row = { id: b.id, title, updated_at: w.now(), msg_count: msg, device: typeof b.device === 'string' ? b.device.slice(0, 20) : 'pc' };
      w.sessionsOf(who).set(b.id, row);
      return { ok: true, session: row };
    });
    this.add('DELETE', '/api/vuruzavav/chat/sessions/:id', ({ who, params }) => ({ ok: true, deleted: w.sessionsOf(who).delete(params.id) ? 1 : 0 }));
    this.add('DELETE', '/api/vuruzavav/chat/sessions', ({ who }) => {
      const m = w.sessionsOf(who);
      const n = m.size;
      m.clear();
      return { ok: true, deleted: n };
    });
  }

  metaAnswer() {
    const w = this.world;
    return {
      live: true, now_ts: w.now(),
      symbols: w.market.instruments.map((i) => ({ uid: i.uid, code: i.code, name: i.name, py: i.py, exchange: i.exchange, is_continuous: i.is_continuous, price_tick: i.product.tick, symbol: i.symbol })),
      timeframes: [...TIMEFRAMES],
    };
  }

  barsAnswer(query: URLSearchParams) {
    const w = this.world;
    const sym = query.get('symbol') ?? '';
    const tf = query.get('timeframe') || '1m';
    const limit = intParam(query, 'limit', 1500, 1, 5000);
    const empty = { symbol: sym, timeframe: tf, total: 0, bars: [], ma: [], vma: [], ref_ma: [], macd: null, quality: { ok: false, reason: '' } };
    const ins = w.market.resolve(sym);
    if (!ins) return { ...empty, quality: { ok: false, reason: `不认识的品种「${sym}」` } };
    if (!(TIMEFRAMES as readonly string[]).includes(tf)) return { ...empty, quality: { ok: false, reason: `不支持的周期「${tf}」` } };
    const bars = w.market.bars(ins, tf, limit);
    const closes = bars.map((b) => b.close);
    const vols = bars.map((b) => b.volume);
    const label = (s: { kind: string; n: number }) => `${s.kind === 'ma' ? 'MA' : s.kind.toUpperCase()}${s.n}`;
    const ma = parseMaList(query.get('ma')).map((s) => ({ label: label(s), values: movingSeries(closes, s) }));
    const vma = parseMaList(query.get('vma')).map((s) => ({ label: `VMA${s.n}`, values: movingSeries(vols, s) }));
    const ref = parseMaList(query.get('ref_ma'))
      .filter((s) => s.tf === '1h' || s.tf === '1d')
      .map((s) => ({ label: `${s.tf} ${label(s)}`, values: this.refSeries(bars, ins, s) }));
    // untrusted bars: the engine stops computing its averages and MACD on them
    const quality = barsQuality(ins);
    return {
      symbol: sym, timeframe: tf, total: w.market.heldBars(tf), bars, vma,
      ma: quality.ok ? ma : [], ref_ma: quality.ok ? ref : [], macd: quality.ok ? macd(closes, query.get('macd')) : null,
      quality,
    };
  }

  /** A higher-timeframe average drawn on lower-timeframe bars: the last completed value at each bar. */
  private refSeries(bars: Bar[], ins: Parameters<World['market']['bars']>[0], s: { kind: 'ma' | 'ema' | 'wma'; n: number; tf?: string }): (number | null)[] {
    if (!bars.length) return [];
    const span = bars[bars.length - 1].close_ts - bars[0].open_ts;
    const tfSec = s.tf === '1h' ? 3600 : 86400 / 4;
    const need = Math.min(3000, Math.ceil(span / tfSec) + s.n + 10);
    const hb = this.world.market.bars(ins, s.tf!, need);
    const hv = movingSeries(hb.map((b) => b.close), s);
    const out: (number | null)[] = [];
    let j = -1;
    for (const b of bars) {
      while (j + 1 < hb.length && hb[j + 1].close_ts <= b.close_ts) j++;
      out.push(j >= 0 ? hv[j] : null);
    }
    return out;
  }
}

function bearer(req: IncomingMessage): string | null {
  const h = req.headers.authorization;
  if (typeof h !== 'string') return null;
  const m = /^Bearer\s+(.+)$/i.exec(h.trim());
  return m ? m[1].trim() : null;
}
