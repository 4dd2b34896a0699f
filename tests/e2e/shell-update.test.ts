/**
 * Signed self-update of the real shell under X. A copy of build/qingsun-testhooks (0.2.3) is the
 * installed program; build/qingsun-testhooks-next (the same program built as 0.2.4) is the package,
 * signed at test time with a key made by the minisign tool. A local server on 127.0.0.1 serves the
 * manifest and the package; the test-hook build reads the endpoint and the public key from its
 * environment. The update toast is driven from a script in the main window.
 */
import { after, before, beforeEach, afterEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import {
  BUILD_DIR,
  PATIENCE_MS,
  SHELL_TEST_HOOKS,
  makeProfile,
  startEngineListener,
  startShell,
  waitFor,
  type EngineListener,
  type Profile,
  type RunningShell,
} from './shell-harness';

const SHELL_NEXT = join(BUILD_DIR, 'qingsun-testhooks-next');
const SIGNATURE_FAILED = '安装包验签失败，已中止。请联系维护者重新发布';
const NOTES = '修复持仓监控的刷新\n改进更新提示';

function hasMinisign(): boolean {
  try {
    execFileSync('minisign', ['-v'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

const ready = Boolean(process.env.DISPLAY) && existsSync(SHELL_TEST_HOOKS) && existsSync(SHELL_NEXT) && hasMinisign();
// Under ./test nothing may be skipped quietly: a missing display or build is a failure there.
if (!ready && process.env.QINGSUN_E2E_STRICT) throw new Error('the shell tests need an X display, the shell builds and minisign');

/** What the update server serves; the tests change it between cases. */
interface Release {
  manifest: string;
  packageBytes: Buffer;
}

interface UpdateServer {
  endpoint: string;
  release: Release | null;
  /** Paths requested, in order. */
  requests: string[];
  /** Observations the page posted to /report. */
  reports: unknown[];
  /** Bytes sent at the end of each piece of the package but the last, in order. */
  boundaries: number[];
  /** Pieces sent without the page having shown the ones before (the wait gave up). */
  unpaced: string[];
  close(): Promise<void>;
}

async function startUpdateServer(): Promise<UpdateServer> {
  const state = { release: null as Release | null, requests: [] as string[], reports: [] as unknown[], boundaries: [] as number[], unpaced: [] as string[] };
  const server: Server = createServer((req, res) => {
    const url = req.url ?? '';
    state.requests.push(url);
    if (url === '/report' && req.method === 'POST') {
      let body = '';
      req.setEncoding('utf8').on('data', (c: string) => (body += c)).on('end', () => {
        try {
          state.reports.push(JSON.parse(body));
        } catch {
          state.reports.push(body);
        }
        res.writeHead(204, { 'Access-Control-Allow-Origin': '*' }).end();
      });
      return;
    }
    const release = state.release;
    if (url === '/downloads/latest.json' && release) {
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(release.manifest);
      return;
    }
    if (url === '/downloads/qingsun-0.2.4-linux-x86_64' && release) {
      // In eight pieces, each sent once the updater has reported the ones before to the page and the
      // page has shown their percentage, so that the download is seen in progress, step by step.
      const bytes = release.packageBytes;
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(bytes.length) });
      const pieces = 8;
      const size = Math.ceil(bytes.length / pieces);
      const shown = (percent: number) => state.reports.some((r) => (r as { percent?: number }).percent === percent);
      // What the updater told the page had arrived, from its progress events.
      const arrived = () =>
        state.reports.reduce<number>((sum, r) => sum + ((r as { progress?: { data?: { chunkLength?: number } } }).progress?.data?.chunkLength ?? 0), 0);
      void (async () => {
        for (let i = 0; i < pieces && !res.destroyed; i++) {
          res.write(bytes.subarray(i * size, (i + 1) * size));
          const sent = Math.min(bytes.length, (i + 1) * size);
          if (i + 1 < pieces) {
            state.boundaries.push(sent);
            const percent = Math.round((sent / bytes.length) * 100);
            await waitFor(`the page to show ${sent} bytes`, () => res.destroyed || (arrived() >= sent && shown(percent)), PATIENCE_MS)
              .catch((e: Error) => state.unpaced.push(e.message)); // the assertions say what went wrong
          }
        }
        res.end();
      })();
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', () => ok()));
  const port = (server.address() as AddressInfo).port;
  return {
    endpoint: `http://127.0.0.1:${port}/downloads/latest.json`,
    get release() {
      return state.release;
    },
    set release(r) {
      state.release = r;
    },
    requests: state.requests,
    reports: state.reports,
    boundaries: state.boundaries,
    unpaced: state.unpaced,
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

/**
 * The script both processes run. The installed 0.2.3 waits for the toast, presses "立即更新" and
 * follows the download (posting what it sees to /report, since the process is replaced when the
 * update succeeds); it answers only when the update fails. The restarted program answers its
 * version and what a fresh check finds.
 */
function updateScript(reportUrl: string): string {
  return `
    const bridge = window.__QINGSUN_BRIDGE__;
    const version = await bridge.invoke('app.version');
    if (version !== '0.2.3') {
      const check = await bridge.invoke('updater.check', { timeout: 20000 });
      return { version, check };
    }
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    // One report at a time, in order: once the server has one, it has every one before it. (The
    // process is replaced when the update succeeds, and what is still on its way then is lost.)
    let reported = Promise.resolve();
    const report = (what) => {
      const body = JSON.stringify(what);
      reported = reported.then(() => fetch(${JSON.stringify(reportUrl)}, { method: 'POST', body })).then(() => {}, () => {});
    };
    const toast = () => document.querySelector('section[aria-label="应用更新"]');
    const until = Date.now() + ${PATIENCE_MS};
    while (!(toast()?.innerText ?? '').includes('发现新版本 0.2.4')) {
      if (Date.now() > until) throw new Error('no update toast: ' + document.body.innerText.slice(0, 400));
      await sleep(100);
    }
    const offered = toast().innerText;
    const progress = [];
    await bridge.listen('qingsun://updater-progress', (e) => { progress.push(e.payload); report({ progress: e.payload }); });
    const button = [...toast().querySelectorAll('button')].find((b) => b.textContent.trim() === '立即更新');
    if (!button) throw new Error('no 立即更新 button');
    button.click();
    const phases = [];
    const percents = [];
    while (Date.now() < until + ${PATIENCE_MS}) {
      const t = toast();
      const phase = t?.dataset.updatePhase ?? 'none';
      if (phases.at(-1) !== phase) { phases.push(phase); report({ phase, text: t?.innerText ?? '' }); }
      const percent = phase === 'downloading' ? t.innerText.match(/(\\d+)%/) : null;
      if (percent && percents.at(-1) !== Number(percent[1])) { percents.push(Number(percent[1])); report({ percent: Number(percent[1]) }); }
      if (phase === 'error') {
        return { version, offered, progress, phases, percents, toast: t.innerText };
      }
      await sleep(30);
    }
    throw new Error('the update neither finished nor failed: ' + (toast()?.innerText ?? document.body.innerText).slice(0, 400));`;
}

function results(shell: RunningShell): unknown[] {
  return shell.stdout.filter((l) => l.startsWith('QINGSUN_TEST_RESULT ')).map((l) => JSON.parse(l.slice(20)));
}

function errors(shell: RunningShell): string[] {
  return shell.stdout.filter((l) => l.startsWith('QINGSUN_TEST_ERROR '));
}

describe('signed self-update of the shell', { skip: ready ? false : 'needs an X display, the test-hook builds and minisign' }, () => {
  let engine: EngineListener;
  let server: UpdateServer;
  let work: string;
  let publicKey: string;
  let nextBytes: Buffer;
  let signature: string;
  let profile: Profile;
  let installed: string;
  let shell: RunningShell | undefined;

  before(async () => {
    engine = await startEngineListener();
    server = await startUpdateServer();
    work = mkdtempSync(join(tmpdir(), 'qingsun-update-'));
    // A release key of the test's own, and the package signed with it for its version.
    execFileSync('minisign', ['-G', '-W', '-p', join(work, 'test.pub'), '-s', join(work, 'test.key')], { stdio: 'ignore' });
    publicKey = readFileSync(join(work, 'test.pub')).toString('base64');
    const pkg = join(work, 'qingsun-0.2.4-linux-x86_64');
    copyFileSync(SHELL_NEXT, pkg);
    nextBytes = readFileSync(pkg);
    execFileSync('minisign', ['-S', '-s', join(work, 'test.key'), '-m', pkg, '-t', 'qingsun 0.2.4'], { stdio: 'ignore' });
    signature = readFileSync(`${pkg}.minisig`, 'utf8');
  });
  after(async () => {
    await engine?.close();
    await server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  beforeEach(() => {
    profile = makeProfile();
    // The "installed" program: a copy of the 0.2.3 test build in a folder of its own.
    const app = join(profile.dir, 'app');
    mkdirSync(app);
    installed = join(app, 'qingsun');
    copyFileSync(SHELL_TEST_HOOKS, installed);
    chmodSync(installed, 0o755);
    profile.env.QINGSUN_TEST_UPDATE_ENDPOINT = server.endpoint;
    profile.env.QINGSUN_TEST_UPDATE_PUBKEY = publicKey;
    server.requests.length = 0;
    server.reports.length = 0;
    server.boundaries.length = 0;
    server.unpaced.length = 0;
  });
  afterEach(async () => {
    await shell?.stop();
    shell = undefined;
    profile.remove();
  });

  function serve(packageBytes: Buffer) {
    const manifest = {
      version: '0.2.4',
      notes: NOTES,
      pub_date: '2026-12-13T08:00:00Z',
      platforms: {
        'linux-x86_64': { url: 'qingsun-0.2.4-linux-x86_64', signature },
        'windows-x86_64': { url: 'qingsun-0.2.4-setup.exe', signature: 'not for this machine' },
      },
    };
    server.release = { manifest: JSON.stringify(manifest), packageBytes };
  }

  it('refuses a tampered package and leaves the installed program byte for byte as it was', async () => {
    const tampered = Buffer.from(nextBytes);
    tampered[Math.floor(tampered.length / 2)] ^= 0x01;
    serve(tampered);
    const before = readFileSync(installed);
    const modeBefore = statSync(installed).mode;

    shell = startShell(installed, profile.env, updateScript(server.endpoint.replace('/downloads/latest.json', '/report')));
    const [result] = await waitFor('the script to answer', () => {
      if (errors(shell!).length) throw new Error(errors(shell!).join('\n'));
      const r = results(shell!);
      return r.length ? r : undefined;
    }, 3 * PATIENCE_MS) as Array<Record<string, unknown>>;

    assert.equal(result.version, '0.2.3');
    assert.match(String(result.offered), /发现新版本 0\.2\.4/);
    assert.match(String(result.offered), /当前 0\.2\.3/);
    assert.ok(String(result.offered).includes(NOTES.split('\n')[0]), 'the release notes are shown');
    // The whole download was reported before the check refused it.
    const progress = result.progress as Array<{ event: string; data?: { contentLength?: number; chunkLength?: number } }>;
    assert.deepEqual(progress[0], { event: 'Started', data: { contentLength: tampered.length } });
    assert.deepEqual(progress.at(-1), { event: 'Finished' });
    // Each piece was sent once the page had shown the ones before: the progress went through every
    // piece's end, and the bar showed each of those percentages, in order.
    assert.deepEqual(server.unpaced, []);
    assert.equal(server.boundaries.length, 7);
    const chunks = progress.filter((p) => p.event === 'Progress');
    let arrived = 0;
    const totals = chunks.map((p) => (arrived += p.data?.chunkLength ?? 0));
    assert.equal(arrived, tampered.length);
    for (const end of server.boundaries) assert.ok(totals.includes(end), `progress through ${end} bytes: ${JSON.stringify(totals)}`);
    assert.deepEqual((result.phases as string[]).filter((p) => p !== 'installing'), ['available', 'downloading', 'error']);
    const percents = result.percents as number[];
    assert.deepEqual([...percents].sort((a, b) => a - b), percents);
    assert.ok(percents.every((p) => p >= 0 && p <= 100), JSON.stringify(percents));
    const paced = server.boundaries.map((end) => Math.round((end / tampered.length) * 100));
    assert.deepEqual(percents.filter((p) => paced.includes(p)), paced, `percentages seen: ${JSON.stringify(percents)}`);
    assert.match(String(result.toast), /^更新失败\n/);
    assert.ok(String(result.toast).includes(SIGNATURE_FAILED), String(result.toast));

    assert.ok(readFileSync(installed).equals(before), 'the installed executable is unchanged');
    assert.equal(statSync(installed).mode, modeBefore);
    assert.deepEqual(execFileSync('ls', ['-A', join(profile.dir, 'app')], { encoding: 'utf8' }).trim(), 'qingsun');
    assert.equal(shell.proc.exitCode, null, 'still running after the refusal');
    assert.ok(server.requests.includes('/downloads/qingsun-0.2.4-linux-x86_64'));
  });

  it('downloads, verifies and installs 0.2.4, then runs again as 0.2.4', async () => {
    serve(nextBytes);
    const modeBefore = statSync(installed).mode;
    shell = startShell(installed, profile.env, updateScript(server.endpoint.replace('/downloads/latest.json', '/report')));
    const pid = shell.proc.pid;

    // The same process (replaced in place) answers once it is the new version.
    const [result] = await waitFor('the restarted program to answer', () => {
      if (errors(shell!).length) throw new Error(errors(shell!).join('\n'));
      const r = results(shell!);
      return r.length ? r : undefined;
    }, 3 * PATIENCE_MS) as Array<Record<string, unknown>>;
    assert.deepEqual(result, { version: '0.2.4', check: null });
    assert.equal(shell.proc.pid, pid);
    assert.equal(shell.proc.exitCode, null);
    // The previous image's web engine processes end and are reaped by the new one.
    await waitFor('no defunct children', () => {
      let states = '';
      try {
        states = execFileSync('ps', ['-o', 'stat=', '--ppid', String(pid)], { encoding: 'utf8' });
      } catch {
        return true; // no children at all
      }
      return !/^\s*Z/m.test(states);
    }, PATIENCE_MS);

    // The installed file is now the signed package, with the old mode, and nothing beside it.
    assert.ok(readFileSync(installed).equals(nextBytes), 'the installed executable is the package');
    assert.equal(statSync(installed).mode, modeBefore);
    assert.equal(execFileSync('ls', ['-A', join(profile.dir, 'app')], { encoding: 'utf8' }).trim(), 'qingsun');

    // What the old version's page saw on the way: the download in progress with its size, each
    // piece shown before the next was sent. Reports arrive in order, so all before the last paced
    // percentage are here; what came after it may have been cut off by the restart.
    assert.deepEqual(server.unpaced, []);
    assert.equal(server.boundaries.length, 7);
    const reports = server.reports as Array<Record<string, unknown>>;
    assert.deepEqual(
      reports.find((r) => r.progress)?.progress,
      { event: 'Started', data: { contentLength: nextBytes.length } },
    );
    const phases = reports.filter((r) => r.phase).map((r) => r.phase);
    assert.deepEqual(phases.slice(0, 2), ['available', 'downloading'], JSON.stringify(reports));
    assert.ok(!phases.includes('error'), JSON.stringify(reports));
    const paced = server.boundaries.map((end) => Math.round((end / nextBytes.length) * 100));
    const percents = reports.filter((r) => typeof r.percent === 'number').map((r) => r.percent as number);
    assert.deepEqual(percents.filter((p) => paced.includes(p)), paced, JSON.stringify(reports));
    // Manifest, package, and the new version's own checks.
    const downloads = server.requests.filter((u) => u === '/downloads/qingsun-0.2.4-linux-x86_64');
    assert.equal(downloads.length, 1);
  });
});
