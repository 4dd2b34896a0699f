/**
 * The real desktop shell under X: the window it maps, the engine requests of its page, local
 * storage across starts, windows and events through the bridge, the save dialog and
 * write_text_file. Runs build/qingsun (and its test-hook twin build/qingsun-testhooks).
 */
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import {
  SHELL,
  SHELL_TEST_HOOKS,
  PATIENCE_MS,
  TITLE,
  descriptorsOf,
  keysTo,
  makeProfile,
  minimumSize,
  retryWhileBusy,
  runHook,
  screenSize,
  startEngineListener,
  startReportServer,
  startShell,
  storedOnDisk,
  waitFor,
  waitForQuestion,
  waitForSaveDialog,
  windowsOf,
  type EngineListener,
  type Profile,
} from './shell-harness';
import { XDisplay } from './x11';

const ready = Boolean(process.env.DISPLAY) && existsSync(SHELL) && existsSync(SHELL_TEST_HOOKS);
// Under ./test nothing may be skipped quietly: a missing display or build is a failure there.
if (!ready && process.env.QINGSUN_E2E_STRICT) throw new Error('the shell tests need an X display, the shell builds and minisign');

describe('desktop shell window', { skip: ready ? false : 'needs an X display and build/qingsun' }, () => {
  let engine: EngineListener;
  let profile: Profile;

  before(async () => {
    engine = await startEngineListener();
    profile = makeProfile();
  });
  after(async () => {
    await engine?.close();
    profile?.remove();
  });

  it('maps "青隼工作台" centred at 1440 × 900 and its page asks the engine', async () => {
    const shell = startShell(SHELL, profile.env);
    try {
      const [win] = await waitFor('the main window', () => {
        const found = windowsOf(shell.proc.pid!).filter((w) => w.width > 100);
        return found.length ? found : undefined;
      }, PATIENCE_MS);
      assert.equal(win.title, TITLE);
      assert.equal(win.width, 1440);
      assert.equal(win.height, 900);
      const screen = screenSize();
      // Centred; on a screen narrower (or lower) than the window its edge stays on the screen.
      assert.equal(win.x, Math.max(0, Math.floor((screen.width - 1440) / 2)));
      assert.equal(win.y, Math.max(0, Math.floor((screen.height - 900) / 2)));
      assert.deepEqual(minimumSize(win.id), { width: 1100, height: 700 });

      // The embedded index loaded and its script ran: the interface asks the engine for something.
      const first = await engine.nextRequest(shell.startedAt, PATIENCE_MS);
      assert.equal(first.origin, 'qingsun://app');
      assert.match(first.url, /^\/api\//);
      assert.equal(shell.proc.exitCode, null, shell.stderr.join(''));
    } finally {
      await shell.stop();
    }
  });

  it('keeps local storage across starts and answers the bridge from the page', async () => {
    const value = `kept-${Date.now()}`;
    // The window closes once the stored value is on the disk: what the next start must find.
    const stored = await startReportServer(() => waitFor('the stored value on the disk', () => storedOnDisk(profile, value), PATIENCE_MS));
    const first = await runHook<Record<string, unknown>>(
      profile.env,
      `const bridge = window.__QINGSUN_BRIDGE__;
       const before = localStorage.getItem('qingsun.e2e');
       localStorage.setItem('qingsun.e2e', ${JSON.stringify(value)});
       await fetch(${JSON.stringify(stored.url)}, { method: 'POST' });
       const refused = await bridge.invoke('dialog.open').then(() => 'allowed', (e) => e);
       const version = await bridge.invoke('app.version');
       const identifier = await bridge.invoke('app.identifier');
       const size = await bridge.invoke('window.inner_size');
       const engine = await fetch('http://127.0.0.1:8000/api/health').then((r) => r.status, (e) => String(e));
       setTimeout(() => bridge.invoke('window.close'), 300);
       return { before, refused, version, identifier, size, engine, location: location.href };`,
    );
    assert.deepEqual(first.result, {
      before: null,
      refused: "command dialog.open not allowed for window 'main'",
      version: '0.2.3',
      identifier: 'com.qingsun.vuruzavav',
      size: { width: 1440, height: 900 },
      engine: 200,
      location: 'qingsun://app/index.html',
    });
    // The last window closed: the process ends by itself.
    assert.deepEqual(await first.shell.exited, { code: 0, signal: null });
    stored.close();

    const second = await runHook<string | null>(
      profile.env,
      `setTimeout(() => window.__QINGSUN_BRIDGE__.invoke('window.close'), 300);
       return localStorage.getItem('qingsun.e2e');`,
    );
    assert.equal(second.result, value);
    assert.deepEqual(await second.shell.exited, { code: 0, signal: null });
    assert.ok(existsSync(join(profile.env.XDG_DATA_HOME!, 'com.qingsun.vuruzavav')));
  });

  it('opens the pop-out window, passes events and counts it for the last window', async () => {
    const { result, shell } = await runHook<Record<string, unknown>>(
      profile.env,
      `const bridge = window.__QINGSUN_BRIDGE__;
       const got = [];
       const stop = await bridge.listen('lp:focus-symbol', (e) => got.push([e.payload, e.windowLabel]));
       await bridge.invoke('webview.create', { label: 'positions-mini', url: 'index.html#/positions-mini',
         title: '持仓监控', width: 380, height: 560, x: 40, y: 60, alwaysOnTop: true });
       const labels = await bridge.invoke('window.list');
       const miniSize = await bridge.invoke('window.inner_size', { label: 'positions-mini' });
       await bridge.emit('lp:focus-symbol', { symbol: 'rb2605' });
       await bridge.emitTo('main', 'lp:focus-symbol', 'to-main');
       await bridge.emitTo('positions-mini', 'lp:focus-symbol', 'not-main');
       // Events reach a window in the order they were sent: once this one is here, all are.
       await bridge.emitTo('main', 'lp:focus-symbol', 'last');
       while (got.at(-1)?.[0] !== 'last') await new Promise((r) => setTimeout(r, 20));
       got.pop();
       stop();
       const duplicate = await bridge.invoke('webview.create', { label: 'positions-mini' }).then(() => 'created', (e) => e);
       const outside = await bridge.invoke('webview.create', { label: 'x', url: 'http://127.0.0.1:8000/' }).then(() => 'created', (e) => e);
       return { got, labels, miniSize, duplicate, outside };`,
    );
    const x = await XDisplay.open();
    try {
      assert.deepEqual(result.labels, ['main', 'positions-mini']);
      assert.deepEqual(result.miniSize, { width: 380, height: 560 });
      assert.deepEqual(result.got, [[{ symbol: 'rb2605' }, 'main'], ['to-main', 'main']]);
      assert.match(String(result.duplicate), /already exists/);
      assert.match(String(result.outside), /only pages of the application/);
      const mini = await waitFor('the pop-out window', () => windowsOf(shell.proc.pid!).find((w) => w.title === '持仓监控'), PATIENCE_MS);
      assert.deepEqual([mini.width, mini.height, mini.x, mini.y], [380, 560, 40, 60]);

      // The main window closed by its close button leaves the pop-out window, and with it the
      // process: the pop-out answers a ping sent after the main window was gone, so the process
      // went on handling events after that close.
      const main = windowsOf(shell.proc.pid!).find((w) => w.title === TITLE)!;
      await x.requestClose(main.id);
      await waitFor('the main window to close', () => !windowsOf(shell.proc.pid!).some((w) => w.title === TITLE), PATIENCE_MS);
      await x.ping(mini.id);
      assert.equal(shell.proc.exitCode, null, 'the process ended while the pop-out window was open');
      assert.deepEqual(windowsOf(shell.proc.pid!).map((w) => w.title), ['持仓监控']);
      // Closing the last window ends the process.
      await x.requestClose(mini.id);
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
    } finally {
      x.close();
      await shell.stop();
    }
  });

  it('keeps foreign pages out of its windows and frames', async () => {
    const since = Date.now();
    const { result, shell } = await runHook<Record<string, unknown>>(
      profile.env,
      `const opened = window.open('http://127.0.0.1:8000/foreign-popup');
       location.href = 'http://127.0.0.1:8000/foreign-page';
       // The page's navigation starts from a timer queued before this one.
       await new Promise((r) => setTimeout(r, 0));
       const frame = document.createElement('iframe');
       frame.src = 'http://127.0.0.1:8000/foreign-frame';
       document.body.appendChild(frame);
       // A load the windows allow, asked for after the foreign ones: the shell decides in order, so
       // once it has loaded, the foreign ones were decided, and anything they had sent would come
       // before the request that follows.
       const marker = document.createElement('iframe');
       const loaded = new Promise((r) => marker.addEventListener('load', r, { once: true }));
       marker.src = document.querySelector('link[rel=stylesheet]').getAttribute('href');
       document.body.appendChild(marker);
       await loaded;
       const after = await fetch('http://127.0.0.1:8000/after-foreign').then((r) => r.status, (e) => String(e));
       setTimeout(() => window.__QINGSUN_BRIDGE__.invoke('window.close'), 300);
       return { location: location.href, opened: opened === null, after };`,
    );
    try {
      assert.deepEqual(result, { location: 'qingsun://app/index.html', opened: true, after: 200 });
      const seen = engine.requests.filter((r) => r.at >= since).map((r) => r.url);
      assert.ok(seen.includes('/after-foreign'), JSON.stringify(seen));
      assert.deepEqual(seen.filter((url) => url.startsWith('/foreign')), []);
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
    } finally {
      await shell.stop();
    }
  });

  it('restarts itself in place on relaunch, keeping its storage and nothing of the image before', async () => {
    const value = `kept-${Date.now()}`;
    // What the process holds at each start, read when its page reports in.
    const starts: Array<{ kept: string | null; fds: Map<number, string> }> = [];
    let pid = 0;
    const reports = await startReportServer(async (report, index) => {
      starts.push({ kept: (report as { kept: string | null }).kept, fds: descriptorsOf(pid) });
      // The first start's storage must be on the disk before the process replaces itself.
      if (index === 0) await waitFor('the stored value on the disk', () => storedOnDisk(profile, value), PATIENCE_MS);
      return { again: starts.length < 4 };
    });
    const reportUrl = reports.url;
    const shell = startShell(
      SHELL_TEST_HOOKS,
      profile.env,
      `const bridge = window.__QINGSUN_BRIDGE__;
       const kept = localStorage.getItem('qingsun.e2e.kept');
       if (kept === null) localStorage.setItem('qingsun.e2e.kept', ${JSON.stringify(value)});
       const { again } = await fetch(${JSON.stringify(reportUrl)}, { method: 'POST', body: JSON.stringify({ kept }) })
         .then((r) => r.json());
       if (again) {
         await bridge.invoke('process.relaunch');
         return 'still running after relaunch';
       }
       setTimeout(() => bridge.invoke('window.close'), 300);
       return 'done';`,
      { extraDescriptor: true },
    );
    pid = shell.proc.pid!;
    try {
      assert.equal(await shell.line('QINGSUN_TEST_RESULT ', 2 * PATIENCE_MS), '"done"');
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
      // One process, started four times, each start finding what the first stored.
      assert.deepEqual(starts.map((s) => s.kept), [null, value, value, value]);

      // The descriptor its parent gave it and every socket and pipe of an image end with that image.
      assert.match(starts[0].fds.get(3) ?? '', /^(socket|pipe):\[\d+\]$/);
      const unique = (s: (typeof starts)[number]) => [...s.fds].filter(([fd, target]) => fd > 2 && /^(socket|pipe):\[\d+\]$/.test(target));
      const named = (s: (typeof starts)[number], pattern: RegExp) => [...s.fds.values()].filter((t) => pattern.test(t));
      for (let i = 1; i < starts.length; i++) {
        const earlier = new Set(starts.slice(0, i).flatMap((s) => unique(s).map(([, target]) => target)));
        assert.deepEqual(unique(starts[i]).filter(([, target]) => earlier.has(target)), [], `start ${i + 1}`);
        // Files every image opens at start, once; and the one the restart itself reads.
        assert.equal(named(starts[i], /^\/dev\/urandom$/).length, named(starts[0], /^\/dev\/urandom$/).length, `start ${i + 1}`);
        assert.deepEqual(named(starts[i], /^\/proc\/\d+\/cmdline$/), [], `start ${i + 1}`);
      }
    } finally {
      await shell.stop();
      reports.close();
    }
  });

  it('answers typed assets, and unknown or broken paths with the entry document', async () => {
    const { result, shell } = await runHook<Record<string, unknown>>(
      profile.env,
      `const entry = await (await fetch('/index.html')).text();
       const answer = async (path) => {
         const r = await fetch(path);
         const text = await r.text();
         return [r.status, r.headers.get('content-type'), text === entry];
       };
       const out = {
         root: await answer('/'),
         module: await answer(document.querySelector('script[type=module]').getAttribute('src')),
         sheet: await answer(document.querySelector('link[rel=stylesheet]').getAttribute('href')),
       };
       for (const path of ['/trade/nowhere', '/%', '/%%32%65', '/assets/%', '/%zz']) out[path] = await answer(path);
       setTimeout(() => window.__QINGSUN_BRIDGE__.invoke('window.close'), 300);
       return out;`,
    );
    try {
      const entry = [200, 'text/html', true];
      assert.deepEqual(result, {
        root: entry,
        module: [200, 'text/javascript', false],
        sheet: [200, 'text/css', false],
        '/trade/nowhere': entry,
        '/%': entry,
        '/%%32%65': entry,
        '/assets/%': entry,
        '/%zz': entry,
      });
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
    } finally {
      await shell.stop();
    }
  });

  it('answers the bridge from the main frame only and refuses what it must not read or cannot draw', async () => {
    const refusedPath = join(profile.dir, 'home', 'never-chosen.md');
    const { result, shell } = await runHook<Record<string, unknown>>(
      profile.env,
      `const bridge = window.__QINGSUN_BRIDGE__;
       const message = JSON.stringify({ command: 'app.version', args: {} });
       // The message handler as any frame's own script reaches it, without the bridge script.
       const post = (win) => win.webkit.messageHandlers.qingsun.postMessage(message).then((r) => JSON.parse(r), (e) => 'rejected: ' + e);
       const frames = {};
       for (const [name, src] of [['blank', 'about:blank'], ['page', 'index.html#/framed']]) {
         const frame = document.createElement('iframe');
         const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
         frame.src = src;
         document.body.appendChild(frame);
         await loaded;
         frames[name] = { bridge: typeof frame.contentWindow.__QINGSUN_BRIDGE__, direct: await post(frame.contentWindow) };
       }
       const outcome = (p) => p.then(() => 'answered', (e) => e);
       const mib = 1024 * 1024;
       const out = {
         frames,
         top: await post(window),
         version: await bridge.invoke('app.version'),
         oversize: await outcome(bridge.invoke('app.version', { pad: 'x'.repeat(17 * mib) })),
         largeWrite: await outcome(bridge.invoke('write_text_file', { path: ${JSON.stringify(refusedPath)}, content: 'x'.repeat(15 * mib) })),
         geometry: await Promise.all([{ width: 1e12 }, { height: 1e300 }, { width: -5 }, { x: 1e12, y: 0 }, { minWidth: 1e300 }]
           .map((args) => outcome(bridge.invoke('webview.create', { label: 'probe', url: 'index.html', ...args })))),
         timeout: await outcome(bridge.invoke('updater.check', { timeout: 1e300 })),
         windows: await bridge.invoke('window.list'),
       };
       setTimeout(() => bridge.invoke('window.close'), 300);
       return out;`,
    );
    try {
      const notMain = { ok: false, error: "the bridge answers only the main frame of the application's pages" };
      assert.deepEqual(result.frames, { blank: { bridge: 'undefined', direct: notMain }, page: { bridge: 'undefined', direct: notMain } });
      assert.deepEqual(result.top, notMain);
      assert.equal(result.version, '0.2.3');
      assert.equal(result.oversize, 'the bridge message is larger than 16 MiB and was not read');
      assert.match(String(result.largeWrite), new RegExp(`^写入 ${refusedPath.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} 失败：.+$`));
      assert.equal(existsSync(refusedPath), false);
      assert.deepEqual(result.geometry, [
        "argument 'width' must be a number from 1 to 16384",
        "argument 'height' must be a number from 1 to 16384",
        "argument 'width' must be a number from 1 to 16384",
        "argument 'x' must be a number from -32767 to 32767",
        "argument 'minWidth' must be a number from 1 to 16384",
      ]);
      assert.equal(result.timeout, "argument 'timeout' must be a number from 1000 to 120000");
      assert.deepEqual(result.windows, ['main']);
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
      assert.doesNotMatch(shell.stderr.join(''), /CRITICAL/);
    } finally {
      await shell.stop();
    }
  });

  it('ignores browser zoom keys and Ctrl+wheel', async () => {
    let pid = 0;
    // The page says when it listens; the keys and the wheel go to it then, and a last key after them.
    const keys = await startReportServer(async () => {
      const win = await waitFor('the main window', () => windowsOf(pid).find((w) => w.width === 1440), PATIENCE_MS);
      execFileSync('xdotool', ['windowfocus', '--sync', win.id]);
      execFileSync('xdotool', ['mousemove', '--window', win.id, '700', '450']);
      for (const key of ['ctrl+plus', 'ctrl+equal', 'ctrl+KP_Add', 'ctrl+plus']) execFileSync('xdotool', ['key', key]);
      execFileSync('xdotool', ['keydown', 'ctrl', 'click', '--repeat', '3', '4', 'keyup', 'ctrl']);
      execFileSync('xdotool', ['key', 'Scroll_Lock']);
      return 'sent';
    });
    const shell = startShell(
      SHELL_TEST_HOOKS,
      profile.env,
      `const before = window.innerWidth;
       // Input reaches the page in the order it was made: after the last key, all of it is handled.
       const last = new Promise((r) => window.addEventListener('keydown', (e) => { if (e.key === 'ScrollLock') r(); }, true));
       await fetch(${JSON.stringify(keys.url)}, { method: 'POST' });
       await last;
       setTimeout(() => window.__QINGSUN_BRIDGE__.invoke('window.close'), 300);
       return { before, after: window.innerWidth, ratio: window.devicePixelRatio };`,
    );
    pid = shell.proc.pid!;
    try {
      const result = JSON.parse(await shell.line('QINGSUN_TEST_RESULT ', PATIENCE_MS)) as Record<string, number>;
      assert.deepEqual(result, { before: 1440, after: 1440, ratio: 1 });
    } finally {
      await shell.stop();
      keys.close();
    }
  });

  it('writes a file chosen in the save dialog, and only such a file', async () => {
    const target = join(profile.dir, 'home', '晨报.md');
    const other = join(profile.dir, 'home', 'other.md');
    writeFileSync(target, 'old content that is longer than the new one');
    const script = `const bridge = window.__QINGSUN_BRIDGE__;
       const refused = await bridge.invoke('write_text_file', { path: ${JSON.stringify(other)}, content: 'x' }).then(() => 'written', (e) => e);
       const path = await bridge.invoke('dialog.save', { title: '导出晨报', defaultPath: ${JSON.stringify(target)},
         filters: [{ name: 'Markdown', extensions: ['md'] }] });
       const written = await bridge.invoke('write_text_file', { path, content: '# 晨报\\r\\n第一行\\n' }).then(() => 'written', (e) => e);
       setTimeout(() => bridge.invoke('window.close'), 300);
       return { refused, path, written };`;
    const pending = runHook<Record<string, unknown>>(profile.env, script);
    // The dialog, then its overwrite question, each answered once it is on the screen.
    const chooser = await waitForSaveDialog('导出晨报');
    keysTo(chooser, ['key', '--clearmodifiers', 'Return']);
    const question = await waitForQuestion(chooser);
    keysTo(question, ['key', '--clearmodifiers', 'alt+r']); // "Replace"
    const { result, shell } = await pending;
    try {
      // the system's text for "permission denied", in the user's language
      assert.match(String(result.refused), new RegExp(`^写入 ${other.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} 失败：.+$`));
      assert.equal(result.path, target);
      assert.equal(result.written, 'written');
      assert.equal(readFileSync(target, 'utf8'), '# 晨报\r\n第一行\n');
      assert.equal(existsSync(other), false);
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
    } finally {
      await shell.stop();
    }
  });
});

describe('desktop shell against the simulated engine', { skip: ready ? false : 'needs an X display and build/qingsun' }, () => {
  let sim: SimHandle;
  let profile: Profile;

  before(async () => {
    sim = await retryWhileBusy(8000, () => startSim({ port: 8000, quiet: true, signalEveryMs: 300, newsEveryMs: 0 }));
    profile = makeProfile();
  });
  after(async () => {
    await sim?.close();
    profile?.remove();
  });

  it('reaches the engine from the shell origin: requests with a token, the event stream, the chat socket', async () => {
    const { result, shell } = await runHook<Record<string, unknown>>(
      profile.env,
      `const base = 'http://127.0.0.1:8000';
       const health = await fetch(base + '/api/health', { headers: { Authorization: 'Bearer e2e' } })
         .then(async (r) => [r.status, typeof (await r.json())], (e) => String(e));
       const signal = await new Promise((done) => {
         const es = new EventSource(base + '/api/events?token=e2e');
         es.addEventListener('signal', (e) => { es.close(); done(typeof JSON.parse(e.data)); });
         setTimeout(() => { es.close(); done('no signal'); }, 50000);
       });
       const chat = await new Promise((done) => {
         const ws = new WebSocket('ws://127.0.0.1:8000/ws/vuruzavav/chat?session=e2e-shell');
         ws.onopen = () => { ws.close(); done('open'); };
         ws.onerror = () => done('error');
         setTimeout(() => done('timeout'), 50000);
       });
       setTimeout(() => window.__QINGSUN_BRIDGE__.invoke('window.close'), 300);
       return { health, signal, chat };`,
    );
    assert.deepEqual(result, { health: [200, 'object'], signal: 'object', chat: 'open' });
    assert.deepEqual(await shell.exited, { code: 0, signal: null });
  });
});
