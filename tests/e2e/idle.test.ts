/**
 * An idle Today page draws nothing, in Chromium against the simulated engine (every instrument
 * trading, so the session chip is live): its live dots pulse when they become live and then rest, so
 * no animation keeps the web view drawing; a dot that goes out and comes back live pulses again.
 * Saves a screenshot of the resting page under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { buildInterface, expectText, openBrowser, PATIENCE, waitFor, type BrowserSession } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';

let build: string;
let sim: SimHandle;
let session: BrowserSession;

before(async () => {
  build = await buildInterface();
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: build });
  session = await openBrowser({ width: 1440, height: 900 });
  session.page.setDefaultTimeout(PATIENCE);
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await session?.close();
  await sim?.close();
  if (build) rmSync(build, { recursive: true, force: true });
});

/** The page's running animations, as "name on element (test id of the nearest marked ancestor)". */
const running = (page: Page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === 'running')
      .map((a) => {
        const el = (a.effect as KeyframeEffect | null)?.target as Element | null;
        const owner = el?.closest('[data-testid]')?.getAttribute('data-testid') ?? '?';
        return `${(a as CSSAnimation).animationName ?? a.constructor.name} on ${el?.className || el?.tagName || '?'} (${owner})`;
      }),
  );

describe('the idle Today page', () => {
  test('its live dots pulse, then rest: nothing keeps drawing; a dot live again pulses again', async () => {
    const page = session.page;
    await page.goto(`${sim.url}/#/`);
    const status = page.getByTestId('status-chip');
    await expectText(status, '双引擎在线');
    await expectText(page.getByTestId('session-chip'), /交易中/);
    await page.getByTestId('selfcheck-summary').waitFor();

    // While they are new the live dots pulse; then nothing runs any more.
    const live = await page.locator('[data-live="true"]').count();
    assert.ok(live >= 2, `live dots on the page: ${live}`);
    await waitFor(async () => (await running(page)).length === 0, PATIENCE, 'an idle page without running animations');
    const rest = await page.locator('[data-live="true"]').evaluateAll((els) => els.map((el) => getComputedStyle(el).opacity));
    assert.deepEqual(rest, rest.map(() => '1'), 'resting dots are fully drawn');
    await page.screenshot({ path: join(SHOTS, 'idle-today-resting.png') });

    // The engine's health goes, then comes back: the status chip's dot is live again and pulses.
    sim.control.setFaults('500@/api/health');
    await page.getByTestId('morning-refresh').click();
    await expectText(status, /只读模式|有异常/);
    sim.control.clearFaults();
    await page.getByTestId('morning-refresh').click();
    await expectText(status, '双引擎在线');
    const again = await waitFor(
      async () => {
        const pulses = (await running(page)).filter((a) => a.endsWith('(status-chip)'));
        return pulses.length > 0 && pulses;
      },
      PATIENCE,
      'a pulse on the status chip',
    );
    assert.match(String(again), /^lp-pulse on dot-live/);
  });
});
