/**
 * The pop-out position monitor in the real desktop shell against the simulated engine: opened from
 * the desk's "⧉ 监控窗" (a second press brings the same window forward), mapped above the main window
 * and kept on top, a position closed from a card's menu reaching the engine, and a double click on a
 * card bringing the main window's live watch to the card's underlying.
 *
 * Runs the test-hook build of the shell (QINGSUN_BUILD_DIR names another build folder); the script
 * runs in the main window, and the monitor's window is driven as a user would, with the pointer and
 * the keyboard (xdotool).
 */
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import {
  PATIENCE_MS,
  SHELL_TEST_HOOKS,
  TITLE,
  keysTo,
  makeProfile,
  retryWhileBusy,
  startReportServer,
  startShell,
  waitFor,
  windowsOf,
  type Profile,
} from './shell-harness';

const SHOTS = '/tmp/qingsun-shots';
const ready = Boolean(process.env.DISPLAY) && existsSync(SHELL_TEST_HOOKS);
// Under ./test nothing may be skipped quietly: a missing display or build is a failure there.
if (!ready && process.env.QINGSUN_E2E_STRICT) throw new Error('the shell monitor test needs an X display and the shell builds');

/** The top-level windows in the X server's stacking order, highest first (as xwininfo lists them). */
function stacking(): string[] {
  const out = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return [...out.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
}

function wmState(id: string): string {
  return execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { encoding: 'utf8' });
}

function shot(name: string): void {
  try {
    mkdirSync(SHOTS, { recursive: true });
    execFileSync('import', ['-window', 'root', join(SHOTS, name)]);
  } catch {
    // no picture, no harm
  }
}

interface Position {
  code: string;
  underlying: string;
}

describe('the pop-out position monitor in the desktop shell', { skip: ready ? false : 'needs an X display and the shell builds' }, () => {
  let sim: SimHandle;
  let profile: Profile;
  /** "METHOD /path?query" of every request the engine received, in order. */
  const requests: string[] = [];

  before(async () => {
    // The shell's page talks to 127.0.0.1:8000. A still clock: the engine closes no position by
    // itself while the test runs (its first check of the lines runs here, before the windows open).
    sim = await retryWhileBusy(8000, () => startSim({ port: 8000, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true }));
    sim.control.server.world.trading.tick();
    sim.control.server.server.on('request', (req: { method?: string; url?: string }) => requests.push(`${req.method} ${req.url}`));
    profile = makeProfile();
  });
  after(async () => {
    await sim?.close();
    profile?.remove();
  });

  it('opens from the desk above the main window, closes a position through the engine and brings the main window to a symbol', async () => {
    const trade = (await (await fetch(`${sim.url}/api/vuruzavav/trade`)).json()) as { positions: Position[] };
    // three option positions: one row of three cards filling the window
    assert.equal(trade.positions.length, 3, JSON.stringify(trade.positions.map((p) => p.code)));
    const [first, , third] = trade.positions;
    const open = () => sim.control.server.world.trading.positions.filter((p) => p.book === 'option').map((p) => p.code);

    let pid = 0;
    const seen: Record<string, unknown> = {};
    const reports = await startReportServer(async () => {
      const main = await waitFor('the main window', () => windowsOf(pid).find((w) => w.title === TITLE), PATIENCE_MS);
      const mini = await waitFor('the monitor window', () => windowsOf(pid).find((w) => w.title === '持仓监控'), PATIENCE_MS);
      seen.size = [mini.width, mini.height];
      // The monitor holds the snapshot once it reads the bars of its underlyings (the desk names
      // its book and reads other limits): then its cards are on the screen.
      const barsRead = (uid: string) => requests.some((r) => r.startsWith(`GET /api/bars?symbol=${encodeURIComponent(uid)}&timeframe=1m&limit=240`));
      await waitFor('the monitor\'s bars', () => trade.positions.every((p) => barsRead(p.underlying)), PATIENCE_MS);
      shot('monitor-shell-open.png');
      // Asked to stay on top, and mapped above the main window.
      seen.above = /_NET_WM_STATE_ABOVE/.test(wmState(mini.id));
      const order = stacking();
      seen.stackedAbove = order.indexOf(mini.id) >= 0 && order.indexOf(mini.id) < order.indexOf(main.id);

      // Closing the third card's position: the pointer over the card shows its "平仓 ▾" (the last
      // control of the window), the keyboard opens the menu and picks its last entry, "全平".
      execFileSync('xdotool', ['mousemove', '--window', mini.id, String(Math.round((mini.width * 5) / 6)), String(Math.round(mini.height / 2))]);
      keysTo(mini.id, ['key', '--clearmodifiers', 'shift+Tab'], ['key', 'Return']);
      shot('monitor-shell-menu.png');
      keysTo(mini.id, ['key', 'Tab', 'Tab', 'Tab', 'Return']);
      await waitFor('the position to be closed by the engine', () => !open().includes(third.code), PATIENCE_MS);

      // A double click on the first card: the main window is asked to show its underlying.
      execFileSync('xdotool', ['mousemove', '--window', mini.id, String(Math.round(mini.width / 4)), String(Math.round(mini.height / 2))]);
      execFileSync('xdotool', ['click', '--repeat', '2', '--delay', '60', '1']);
      shot('monitor-shell-double-click.png');
      return { uid: first.underlying };
    });

    const script = `
      const bridge = window.__QINGSUN_BRIDGE__;
      const until = async (what, probe, ms) => {
        const end = Date.now() + ms;
        for (;;) {
          const v = probe();
          if (v) return v;
          if (Date.now() > end) throw new Error('timed out waiting for ' + what);
          await new Promise((r) => setTimeout(r, 100));
        }
      };
      const got = [];
      await bridge.listen('lp:focus-symbol', (e) => got.push([e.payload, e.windowLabel]));
      location.hash = '#/trade';
      const tab = await until('the paper tab', () => [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.includes('纸上账户')), 120000);
      tab.click();
      const monitorButton = () => [...document.querySelectorAll('button')].find((b) => b.textContent.includes('监控窗'));
      await until('the monitor button', () => monitorButton() && !monitorButton().disabled, 120000);
      // A press, until the button is back: it is disabled while the window is being opened.
      const press = (b) => new Promise((done) => {
        let changes = 0;
        const mo = new MutationObserver((records) => {
          changes += records.length;
          if (changes >= 2 && !b.disabled) { mo.disconnect(); done(); }
        });
        mo.observe(b, { attributes: true, attributeFilter: ['disabled'] });
        b.click();
      });
      await press(monitorButton());
      const created = await bridge.invoke('window.list');
      const onTop = await bridge.invoke('window.is_always_on_top', { label: 'positions-mini' });
      // A second press brings the same window forward instead of making another one.
      await press(monitorButton());
      const again = await bridge.invoke('window.list');
      const text = document.querySelector('[data-testid="monitor-text"]')?.textContent ?? '';
      const { uid } = await fetch(${JSON.stringify('REPORT')}, { method: 'POST', body: '{}' }).then((r) => r.json());
      await until('the focus event', () => got.length > 0, 120000);
      const recent = () => JSON.parse(localStorage.getItem('lumen.recentSymbols') || '[]')[0];
      await until('the live watch on the symbol', () => recent() === uid, 120000);
      const liveTab = [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.includes('盯盘'));
      const result = { created, onTop, again, text, got, recent: recent(), liveSelected: liveTab?.getAttribute('aria-selected') };
      setTimeout(() => bridge.invoke('window.close', { label: 'positions-mini' }).finally(() => bridge.invoke('window.close')), 300);
      return result;`.replace(JSON.stringify('REPORT'), JSON.stringify(reports.url));

    const shell = startShell(SHELL_TEST_HOOKS, profile.env, script);
    pid = shell.proc.pid!;
    try {
      const result = await Promise.race([
        shell.line('QINGSUN_TEST_RESULT ', 4 * PATIENCE_MS).then((raw) => JSON.parse(raw) as Record<string, unknown>),
        shell.line('QINGSUN_TEST_ERROR ', 4 * PATIENCE_MS).then((e) => Promise.reject(new Error(`script failed: ${e}`))),
      ]);
      shot('monitor-shell-after.png');
      assert.deepEqual(result.created, ['main', 'positions-mini']);
      assert.deepEqual(result.again, ['main', 'positions-mini']);
      assert.equal(result.text, '');
      assert.equal(result.onTop, true);
      assert.deepEqual(seen, { size: [1040, 660], above: true, stackedAbove: true });
      // the engine closed the whole of the third position, and only that one
      assert.deepEqual(open(), trade.positions.filter((p) => p !== third).map((p) => p.code));
      assert.deepEqual(result.got, [[{ uid: first.underlying }, 'positions-mini']]);
      assert.equal(result.recent, first.underlying);
      assert.equal(result.liveSelected, 'true');
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
    } finally {
      await shell.stop();
      reports.close();
    }
  });
});
