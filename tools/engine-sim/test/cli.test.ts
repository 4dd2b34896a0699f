// @vitest-environment node
/** The command line starts a working engine with its options. */
import { spawn, type ChildProcess } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { call } from './helpers.ts';

const MAIN = fileURLToPath(new URL('../main.ts', import.meta.url));
/**
 * How long a start may take before the test gives up: seconds on an idle machine, far more on a
 * loaded one (node and tsx compile the engine first). The bound only ends a failing test.
 */
const START_MS = 120_000;

function start(args: string[], env: Record<string, string> = {}): Promise<{ child: ChildProcess; url: string; control: string; out: string }> {
  const child = spawn(process.execPath, ['--import', 'tsx', MAIN, ...args], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`not ready within ${START_MS} ms: ${out}`)), START_MS);
    const onData = (d: Buffer) => {
      out += d.toString();
      const url = /listening on (http:\/\/\S+)/.exec(out)?.[1];
      const control = /control API on (http:\/\/\S+)\/__sim\/state/.exec(out)?.[1];
      // "engine-sim ready" comes last, once the engine answers without delay
      if (url && control && /^engine-sim ready$/m.test(out)) {
        clearTimeout(timer);
        resolve({ child, url, control, out });
      }
    };
    child.stdout!.on('data', onData);
    child.stderr!.on('data', onData);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`exited ${code}: ${out}`));
    });
  });
}

describe('command line', () => {
  const children: ChildProcess[] = [];
  afterAll(() => {
    for (const c of children) c.kill('SIGTERM');
  });

  it('takes the port, accounts and fault switches, and keeps the control port while stopped', async () => {
    const sim = await start(['--port', '0', '--auth', 'on', '--user', 'chief:chief-pass:admin', '--faults', '502@/api/meta', '--signal-every', '0']);
    children.push(sim.child);
    expect(sim.url).not.toBe(sim.control);
    const login = await call(sim.url, '/api/login', { method: 'POST', body: { username: 'chief', password: 'chief-pass' } });
    expect(login.status).toBe(200);
    expect((await call(sim.url, '/api/meta', { token: login.json.token })).status).toBe(502);
    expect((await call(sim.url, '/api/chains', { token: login.json.token })).status).toBe(200);
    await fetch(`${sim.control}/__sim/stop-listening`, { method: 'POST' });
    await expect(fetch(`${sim.url}/api/health`)).rejects.toThrow();
    expect((await (await fetch(`${sim.control}/__sim/state`)).json()).listening).toBe(false);
    await fetch(`${sim.control}/__sim/start-listening`, { method: 'POST' });
    expect((await call(sim.url, '/api/health')).json.auth.password).toBe(true);
  }, START_MS + 30_000);

  it('refuses a non-loopback host and unknown faults', async () => {
    const refusals = [['--host', '0.0.0.0'], ['--faults', 'explode'], ['--auth', 'maybe']].map((args) => expect(start(['--port', '0', ...args])).rejects.toThrow(/exited 2/));
    await Promise.all(refusals);
  }, START_MS + 30_000);
});
