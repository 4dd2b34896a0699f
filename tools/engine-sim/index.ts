/** Programmatic start of the simulated engine server (tests, demos). */
import { parseFaultList, type FaultRule, type FaultState } from './faults.ts';
import { parseNewsScene, type NewsScene } from './state/newsScene.ts';
import { parseTradeLogScene, type TradeLogScene } from './state/tradeLogScene.ts';
import { parseAccountScene, type AccountScene } from './state/accountScene.ts';
import { SimServer } from './server.ts';
import type { UserSeed } from './state/accounts.ts';
import { World } from './state/world.ts';
import type { DeskScene } from './state/desk.ts';
import { parsePaperScene, type PaperScene } from './state/paperScene.ts';
import { parseWatchScene, type WatchScene } from './state/watchScene.ts';

export type { DeskScene } from './state/desk.ts';
export type { PaperScene, PaperForm } from './state/paperScene.ts';
export type { WatchScene } from './state/watchScene.ts';
export type { NewsScene } from './state/newsScene.ts';
export type { TradeLogScene } from './state/tradeLogScene.ts';
export { parseNewsScene, NEWS_HOSTILE_TEXTS } from './state/newsScene.ts';

export type { FaultRule, FaultState } from './faults.ts';
export type { UserSeed } from './state/accounts.ts';

export type SimOptions = {
  /** port of the engine API (0 = any free port); default 8000 */
  port?: number;
  /** default 127.0.0.1 */
  host?: string;
  /** separate control port (0 = any free port); null = only /__sim/ on the main port. Default null. */
  controlPort?: number | null;
  seed?: number;
  /** require login (default false: a local engine without accounts) */
  auth?: boolean;
  /** accounts; with auth on and none given, one administrator "admin" with adminPassword */
  users?: UserSeed[];
  adminPassword?: string;
  /** static access token accepted as an administrator's bearer (the engine's VURUZAVAV_TOKEN) */
  accessToken?: string | null;
  /** serve this directory (the interface's build) on the same origin */
  staticDir?: string | null;
  /** fault switches at start: the command-line form or a state */
  faults?: string | FaultState;
  /** fire a signal this often (0: never); default 8000 */
  signalEveryMs?: number;
  /** add a news item this often (0: never); default 90000 */
  newsEveryMs?: number;
  /** delay between streamed chat tokens; default 30 */
  chatTokenMs?: number;
  /** how long a chat turn waits for the confirmation of an outward action; default 5 min */
  confirmWaitMs?: number;
  /** the chat socket reports the model as configured; default true */
  llm?: boolean;
  /** Unix seconds the simulated clock starts at; default now */
  startAt?: number;
  /** keep the clock still at startAt (deterministic answers) */
  freezeClock?: boolean;
  /** every instrument trades around the clock */
  alwaysOpen?: boolean;
  /** failed logins before a lock, and the lock length */
  maxFailures?: number;
  lockSeconds?: number;
  /** no console output */
  quiet?: boolean;
};

export type SimControl = {
  state(): ReturnType<SimServer['state']>;
  setFaults(f: string | FaultState | { rules?: FaultRule[]; hostile?: boolean }): void;
  clearFaults(): void;
  fireSignal(opts?: { symbol?: string; rule_id?: string; direction?: string }): unknown;
  emitRawSse(data: string, event?: string): void;
  dropConnections(): void;
  stopListening(): Promise<void>;
  startListening(): Promise<void>;
  /** a scene of the trading desk over the books (see state/desk.ts); clearDesk() ends it */
  setDesk(scene: DeskScene): void;
  clearDesk(): void;
  /** a scene of the alert group over the engine's own (see state/watchScene.ts); clearWatch() ends it */
  setWatch(scene: WatchScene): void;
  clearWatch(): void;
  /** prepared paper reports per book (see state/paperScene.ts); clearPaper() ends them */
  setPaper(scene: PaperScene): void;
  clearPaper(): void;
  /** a scene of the news hub over the collector (see state/newsScene.ts); clearNews() ends it */
  setNews(scene: NewsScene): void;
  clearNews(): void;
  /** a scene of the account table: other accounts' books and last logins (see state/accountScene.ts); clearAccounts() ends the books */
  setAccounts(scene: AccountScene): void;
  clearAccounts(): void;
  /** a scene of the trade action log (see state/tradeLogScene.ts); clearTradeLog() ends it */
  setTradeLog(scene: TradeLogScene): void;
  clearTradeLog(): void;
  /** URL of the control API (the separate port when there is one) */
  url: string;
  server: SimServer;
};

export type SimHandle = { url: string; port: number; control: SimControl; close(): Promise<void> };

/** The documented development password of the default administrator; override with adminPassword. */
export const DEV_ADMIN_PASSWORD = 'qingsun-dev';

export async function startSim(options: SimOptions = {}): Promise<SimHandle> {
  const host = options.host ?? '127.0.0.1';
  const auth = !!options.auth;
  const users = options.users ?? [{ username: 'admin', password: options.adminPassword ?? DEV_ADMIN_PASSWORD, admin: true }];
  const world = new World({
    seed: options.seed ?? 20261015,
    startAt: options.startAt,
    freezeClock: options.freezeClock,
    alwaysOpen: options.alwaysOpen,
    users,
    accessToken: options.accessToken ?? null,
    maxFailures: options.maxFailures ?? 5,
    lockSeconds: options.lockSeconds ?? 300,
  });
  const sim = new SimServer(world, {
    host,
    port: options.port ?? 8000,
    controlPort: options.controlPort ?? null,
    auth,
    staticDir: options.staticDir ?? null,
    signalEveryMs: options.signalEveryMs ?? 8000,
    newsEveryMs: options.newsEveryMs ?? 90_000,
    chatTokenMs: options.chatTokenMs ?? 30,
    llmConfigured: options.llm ?? true,
    confirmWaitMs: options.confirmWaitMs ?? 5 * 60_000,
    quiet: !!options.quiet,
  });
  if (options.faults) sim.faults = typeof options.faults === 'string' ? parseFaultList(options.faults) : options.faults;
  await sim.start();
  const fmtHost = host.includes(':') ? `[${host}]` : host;
  const url = `http://${fmtHost}:${sim.port}`;
  const control: SimControl = {
    state: () => sim.state(),
    setFaults: (f) => {
      if (typeof f === 'string') sim.faults = parseFaultList(f);
      else sim.faults = { rules: f.rules ?? [], hostile: !!f.hostile };
    },
    clearFaults: () => {
      sim.faults = { rules: [], hostile: false };
    },
    fireSignal: (o) => sim.fireSignal(o ?? {}),
    emitRawSse: (data, event = 'signal') => sim.sse.raw(event, data),
    dropConnections: () => {
      sim.sse.dropAll();
      sim.chat.dropAll();
    },
    stopListening: () => sim.stopListening(),
    startListening: () => sim.startListening(),
    setDesk: (scene) => world.desk.set(scene),
    clearDesk: () => world.desk.clear(),
    setWatch: (scene) => world.watch.set(parseWatchScene(scene), world.now()),
    clearWatch: () => world.watch.clear(),
    setPaper: (scene) => world.paper.set(parsePaperScene(scene)),
    clearPaper: () => world.paper.clear(),
    setNews: (scene) => world.news.setScene(parseNewsScene(scene)),
    clearNews: () => world.news.clearScene(),
    setAccounts: (scene) => sim.setAccountScene(parseAccountScene(scene)),
    clearAccounts: () => sim.accountBooks.clear(),
    setTradeLog: (scene) => sim.tradeLogScene.set(parseTradeLogScene(scene)),
    clearTradeLog: () => sim.tradeLogScene.clear(),
    url: sim.controlPortBound ? `http://${fmtHost}:${sim.controlPortBound}` : url,
    server: sim,
  };
  return { url, port: sim.port, control, close: () => sim.close() };
}
