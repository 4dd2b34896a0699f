/** Command line of the simulated engine server: `npm run sim -- [options]`. */
import { parseArgs } from 'node:util';
import { parseFaultList } from './faults.ts';
import { DEV_ADMIN_PASSWORD, startSim } from './index.ts';
import type { UserSeed } from './state/accounts.ts';

const HELP = `engine-sim — the simulated engine server

  --port N              engine API port (default 8000)
  --host H              listen address (default 127.0.0.1; only loopback unless --allow-remote)
  --allow-remote        permit a non-loopback --host
  --control-port N      separate port for the /__sim/ control API (default: port + 1; "off" for none)
  --seed N              world seed (default 20261015)
  --auth on|off         require login (default off)
  --user name:password[:admin|:disabled]   an account (repeatable); default one admin "admin"
                        whose password is $ENGINE_SIM_ADMIN_PASSWORD, else the development default
  --access-token T      also accept this static token (default $VURUZAVAV_TOKEN when set)
  --static DIR          also serve DIR (the interface build, e.g. dist) on the same origin
  --faults LIST         fault switches, e.g. "502@/api/vuruzavav/,delay=800@/api/bars,malformed@~^/api/meta,hostile"
  --signal-every MS     fire a signal every MS milliseconds (default 8000; 0 = never)
  --news-every MS       add a news item every MS milliseconds (default 90000)
  --chat-token-ms MS    delay between streamed chat tokens (default 30)
  --llm on|off          whether the chat reports a configured model (default on)
  --always-open         every instrument trades around the clock (lively demos at night and weekends)
  --lock-seconds N      lock after repeated failed logins lasts N seconds (default 300)
  --help
`;

function fail(msg: string): never {
  console.error(`engine-sim: ${msg}\n\n${HELP}`);
  process.exit(2);
}

const { values } = parseArgs({
  options: {
    port: { type: 'string' },
    host: { type: 'string' },
    'allow-remote': { type: 'boolean' },
    'control-port': { type: 'string' },
    seed: { type: 'string' },
    auth: { type: 'string' },
    user: { type: 'string', multiple: true },
    'access-token': { type: 'string' },
    static: { type: 'string' },
    faults: { type: 'string' },
    'signal-every': { type: 'string' },
    'news-every': { type: 'string' },
    'chat-token-ms': { type: 'string' },
    llm: { type: 'string' },
    'always-open': { type: 'boolean' },
    'lock-seconds': { type: 'string' },
    help: { type: 'boolean' },
  },
  strict: true,
});

if (values.help) {
  console.log(HELP);
  process.exit(0);
}

const num = (v: string | undefined, name: string, def: number) => {
  if (v === undefined) return def;
  const n = Number(v);
  if (!Number.isInteger(n) || n < 0) fail(`--${name} needs a whole number`);
  return n;
};
const onOff = (v: string | undefined, name: string, def: boolean) => {
  if (v === undefined) return def;
  if (v === 'on' || v === 'true' || v === '1') return true;
  if (v === 'off' || v === 'false' || v === '0') return false;
  return fail(`--${name} takes on or off`);
};

const host = values.host ?? '127.0.0.1';
const loopback = host === '127.0.0.1' || host === 'localhost' || host === '::1';
if (!loopback && !values['allow-remote']) fail(`refusing to listen on ${host}: pass --allow-remote to leave the loopback interface`);
const port = num(values.port, 'port', 8000);
const controlPort = values['control-port'] === 'off' ? null : num(values['control-port'], 'control-port', port === 0 ? 0 : port + 1);
const auth = onOff(values.auth, 'auth', false);

let users: UserSeed[] | undefined;
if (values.user?.length) {
  users = values.user.map((u) => {
    const [username, password, flag] = u.split(':');
    if (!username || !password || password.length < 6) fail(`--user ${username ?? ''}: give name:password with a password of at least 6 characters`);
    return { username, password, admin: flag === 'admin', disabled: flag === 'disabled' };
  });
  if (!users.some((u) => u.admin)) users[0].admin = true;
}
const envPassword = process.env.ENGINE_SIM_ADMIN_PASSWORD;
if (auth && !users && !envPassword) {
  console.warn('engine-sim: the account "admin" uses the development default password (see tools/engine-sim/README.md); set ENGINE_SIM_ADMIN_PASSWORD or --user for anything else.');
}

let faults;
try {
  faults = values.faults ? parseFaultList(values.faults) : undefined;
} catch (e) {
  fail(e instanceof Error ? e.message : String(e));
}

let sim: Awaited<ReturnType<typeof startSim>>;
try {
  sim = await startSim({
    port,
    host,
    controlPort,
    seed: num(values.seed, 'seed', 20261015),
    auth,
    users,
    adminPassword: envPassword ?? DEV_ADMIN_PASSWORD,
    accessToken: values['access-token'] ?? process.env.VURUZAVAV_TOKEN ?? null,
    staticDir: values.static ?? null,
    faults,
    signalEveryMs: num(values['signal-every'], 'signal-every', 8000),
    newsEveryMs: num(values['news-every'], 'news-every', 90000),
    chatTokenMs: num(values['chat-token-ms'], 'chat-token-ms', 30),
    llm: onOff(values.llm, 'llm', true),
    alwaysOpen: !!values['always-open'],
    lockSeconds: num(values['lock-seconds'], 'lock-seconds', 300),
  });
} catch (e) {
  const err = e as NodeJS.ErrnoException;
  console.error(`engine-sim: cannot start: ${err.code === 'EADDRINUSE' ? `port in use (${err.message.replace(/^.*EADDRINUSE: /, '')}); pick --port / --control-port` : err.message}`);
  process.exit(1);
}

console.log(`engine-sim listening on ${sim.url} (auth ${auth ? 'on' : 'off'}${values.static ? `, serving ${values.static}` : ''})`);
console.log(`engine-sim control API on ${sim.control.url}/__sim/state`);

const stop = async () => {
  await sim.close();
  process.exit(0);
};
process.on('SIGINT', () => void stop());
process.on('SIGTERM', () => void stop());

// warm the daily series of the research desk, so its first opening is quick; answers wait behind
// it, and "engine-sim ready" says when they no longer do (./run --demo opens its window then)
setTimeout(() => {
  const w = sim.control.server.world;
  w.research.macro(false);
  w.research.spreads();
  w.research.sectors();
  console.log('engine-sim ready');
}, 300).unref();
