/**
 * "导出为日报" in the real desktop shell against the simulated engine: the shell's save dialog,
 * cancelled once (nothing written, "已取消导出"), then a place chosen in it, and the file's bytes
 * as `write_text_file` left them. Runs the test-hook build of the shell (QINGSUN_BUILD_DIR names
 * another build folder).
 */
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';
import { exportDigest } from '../../client/pages/today/digest.ts';
import type { MorningDigest } from '../../client/core/records.ts';
import {
  PATIENCE_MS,
  SHELL_TEST_HOOKS,
  dialogShown,
  keysTo,
  makeProfile,
  retryWhileBusy,
  startShell,
  waitFor,
  waitForSaveDialog,
  type Profile,
} from './shell-harness';

const SHOTS = '/tmp/qingsun-shots';

const ready = Boolean(process.env.DISPLAY) && existsSync(SHELL_TEST_HOOKS);
// Under ./test nothing may be skipped quietly: a missing display or build is a failure there.
if (!ready && process.env.QINGSUN_E2E_STRICT) throw new Error('the shell digest test needs an X display and the shell builds');

describe('the morning digest exported from the desktop shell', { skip: ready ? false : 'needs an X display and the shell builds' }, () => {
  let sim: SimHandle;
  let profile: Profile;

  before(async () => {
    // The shell's page talks to 127.0.0.1:8000.
    sim = await retryWhileBusy(8000, () => startSim({ port: 8000, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true }));
    // The digest names the open positions and unread signals, which the engine changes as it runs:
    // this one stays as it was at the start, so the page's copy and the test's are the same.
    const world = sim.control.server.world;
    const digest = world.morning();
    world.morning = () => structuredClone(digest);
    profile = makeProfile();
  });
  after(async () => {
    await sim?.close();
    profile?.remove();
  });

  it('a cancelled dialog writes nothing; a chosen place gets the Markdown text byte for byte', async () => {
    const home = join(profile.dir, 'home');
    const target = join(home, 'morning-digest.md');
    const script = `
      const until = async (what, probe, ms) => {
        const end = Date.now() + ms;
        for (;;) {
          const v = probe();
          if (v) return v;
          if (Date.now() > end) throw new Error('timed out waiting for ' + what);
          await new Promise((r) => setTimeout(r, 100));
        }
      };
      const exportButton = () => document.querySelector('[data-testid="morning-export"]');
      const status = () => document.querySelector('[data-testid="morning-status"]')?.textContent ?? null;
      const button = await until('the export button', exportButton, 60000);
      const hint = button.title;
      button.click();
      const cancelled = await until('the first status', status, 120000);
      await until('the button again', () => !exportButton().disabled, 10000);
      exportButton().click();
      const saved = await until('the second status', () => status() !== cancelled && status(), 120000);
      const digest = await (await fetch('http://127.0.0.1:8000/api/vuruzavav/digest')).json();
      setTimeout(() => window.__QINGSUN_BRIDGE__.invoke('window.close'), 300);
      return { hint, cancelled, saved, digest };`;
    const shell = startShell(SHELL_TEST_HOOKS, profile.env, script);
    try {
      // The first dialog (the shell titles it "保存" as the page gives no title): cancelled with Escape.
      const first = await waitForSaveDialog('保存');
      keysTo(first, ['key', '--clearmodifiers', 'Escape']);
      await waitFor('the dialog to close', () => !dialogShown(first), PATIENCE_MS);

      // The second: a path typed into the name field, then Return.
      const second = await waitForSaveDialog('保存', first);
      // a picture of the screen for the record: the dialog over the card, "导出中…" behind it
      try {
        mkdirSync(SHOTS, { recursive: true });
        execFileSync('import', ['-window', 'root', join(SHOTS, 'digest-shell-dialog.png')]);
      } catch {
        // no picture, no harm
      }
      keysTo(second, ['key', '--clearmodifiers', 'ctrl+a'], ['type', '--delay', '20', target], ['key', '--clearmodifiers', 'Return']);

      const result = await Promise.race([
        shell.line('QINGSUN_TEST_RESULT ', 240_000).then((raw) => JSON.parse(raw) as { hint: string; cancelled: string; saved: string; digest: MorningDigest }),
        shell.line('QINGSUN_TEST_ERROR ', 240_000).then((e) => Promise.reject(new Error(`script failed: ${e}`))),
      ]);
      assert.equal(result.hint, '选一个位置另存为 .md');
      assert.equal(result.cancelled, '已取消导出');
      assert.equal(result.saved, `已保存到 ${target}`);
      assert.deepEqual(readdirSync(home).filter((f) => f.endsWith('.md')), ['morning-digest.md'], 'the cancelled dialog wrote nothing');
      const bytes = readFileSync(target);
      // the shell runs on this machine's clock and zone, as this test does
      const want = exportDigest(result.digest);
      assert.ok(want.text.includes(' 🔴 待决策\n'), 'the digest has urgent items');
      assert.deepEqual(bytes, Buffer.from(want.text, 'utf8'));
      assert.notEqual(bytes[0], 0xef, 'no byte-order mark');
      assert.equal(bytes.includes(0x0d), false, 'no carriage return');
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
    } finally {
      await shell.stop();
    }
  });
});
