/**
 * The application frame of the built interface in Chromium against the simulated engine: routes,
 * sidebar and Alt+digit navigation, the header's ask-AI box, the lost-server banner when the engine
 * goes away and comes back, and the login overlay's password and token flows with accounts on.
 * Saves one screenshot of each page frame under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { buildInterface, deadPort, expectText, logFetches, openBrowser, PATIENCE, serveDir, waitFor, type BrowserSession, type StaticServer } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';

const hashOf = (page: Page) => page.evaluate(() => location.hash);
const titleOf = (page: Page) => page.locator('header h1').innerText();

async function expectRoute(page: Page, hash: string, title: string, what: string): Promise<void> {
  await waitFor(async () => (await hashOf(page)) === hash, PATIENCE, `${what}: hash ${hash} (now ${await hashOf(page)})`);
  await waitFor(async () => (await titleOf(page)) === title, PATIENCE, `${what}: header title ${title}`);
}

/** The number of entries the lost-server banner reports: the count after "等", else the paths listed; 0 without a banner. */
async function bannerCountOf(page: Page): Promise<number> {
  // One look at the page: the banner may go between two questions.
  const line = await page.evaluate(() => document.querySelector('[data-testid="lost-server-banner"] span')?.textContent ?? null);
  if (line === null) return 0;
  const m = /^取数失败：(.*?)(?: 等 (\d+) 项)?$/.exec(line);
  assert.ok(m, line);
  return m[2] ? Number(m[2]) : m[1].split('、').length;
}

/** The text of the lost-server banner, '' without one. */
const bannerTextOf = (page: Page) => page.evaluate(() => document.querySelector('[data-testid="lost-server-banner"]')?.textContent ?? '');

/** Leaves any text field, so keys go to the window. */
const blur = (page: Page) => page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());

/** 2026-12-14 11:00 in UTC+8, a trading Monday. */
const MONDAY_11H = Date.UTC(2026, 11, 14, 3, 0, 0) / 1000;

const PAGES: { path: string; title: string; shot: string }[] = [
  { path: '/', title: '今日', shot: 'today' },
  { path: '/ai', title: 'AI 对话', shot: 'ai' },
  { path: '/trade', title: '交易台', shot: 'trade' },
  { path: '/news', title: '资讯中枢', shot: 'news' },
  { path: '/research', title: '研究台', shot: 'research' },
  { path: '/settings', title: '设置', shot: 'settings' },
];

let build: string;
let session: BrowserSession;

before(async () => {
  build = await buildInterface();
  session = await openBrowser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await session?.close();
  if (build) rmSync(build, { recursive: true, force: true });
});

describe('routes, navigation and the header', () => {
  let sim: SimHandle;
  let page: Page;

  before(async () => {
    // A Monday, 11:00 in Beijing: the morning session runs until 11:30.
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, startAt: MONDAY_11H, freezeClock: true, staticDir: build });
    page = session.page;
    await page.goto(`${sim.url}/#/`);
    await expectRoute(page, '#/', '今日', 'start');
  });

  after(async () => {
    await sim?.close();
  });

  test('sidebar entries, the gear button and Alt+1…5 show their pages; the entry of the page is current', async () => {
    const nav = page.locator('nav[aria-label="主导航"]');
    for (const [label, path, title] of [
      ['交易台', '/trade', '交易台'],
      ['资讯中枢', '/news', '资讯中枢'],
      ['研究台', '/research', '研究台'],
      ['AI 对话', '/ai', 'AI 对话'],
      ['今日', '/', '今日'],
    ]) {
      const link = nav.locator('a', { hasText: label });
      await link.click();
      await expectRoute(page, `#${path}`, title, `click ${label}`);
      assert.equal(await link.getAttribute('aria-current'), 'page', `${label} is current`);
      assert.equal(await nav.locator('a[aria-current="page"]').count(), 1, 'one current entry');
    }
    // The inactive entries lead nowhere: after one is clicked, the gear button's page comes straight after "/".
    await nav.getByText('自动化').click();
    await page.getByRole('button', { name: '设置', exact: true }).click();
    await expectRoute(page, '#/settings', '设置', 'gear button');
    assert.equal(await nav.locator('a[aria-current="page"]').count(), 0, 'settings has no sidebar entry');
    await page.goBack();
    await expectRoute(page, '#/', '今日', 'back from settings, past the inactive entry');

    for (const [digit, path, title] of [
      ['3', '/trade', '交易台'],
      ['1', '/', '今日'],
      ['4', '/news', '资讯中枢'],
      ['2', '/ai', 'AI 对话'],
      ['5', '/research', '研究台'],
    ]) {
      await blur(page);
      await page.keyboard.press(`Alt+${digit}`);
      await expectRoute(page, `#${path}`, title, `Alt+${digit}`);
    }
  });

  test('Alt+digit typed into the ask-AI box does not navigate', async () => {
    await page.evaluate(() => (location.hash = '#/news'));
    await expectRoute(page, '#/news', '资讯中枢', 'news');
    const box = page.getByPlaceholder('问 AI —— 回车带着这句话去对话页');
    await box.click();
    for (const digit of ['1', '3', '5']) await page.keyboard.press(`Alt+${digit}`);
    assert.equal(await box.evaluate((el) => el === document.activeElement), true, 'the box keeps the focus');
    // Outside the box Alt+3 navigates; Back then returns to the news page: the keys typed into the box went nowhere.
    await blur(page);
    await page.keyboard.press('Alt+3');
    await expectRoute(page, '#/trade', '交易台', 'Alt+3 outside the box');
    await page.goBack();
    await expectRoute(page, '#/news', '资讯中枢', 'back');
  });

  test('an unknown route goes to "/" and replaces its history entry', async () => {
    await page.evaluate(() => (location.hash = '#/research'));
    await expectRoute(page, '#/research', '研究台', 'research');
    await page.evaluate(() => (location.hash = '#/nowhere'));
    await expectRoute(page, '#/', '今日', 'redirect');
    // Back skips the replaced "/nowhere" and returns to the page before it.
    await page.goBack();
    await expectRoute(page, '#/research', '研究台', 'back');
  });

  test('Enter in the ask-AI box goes to "/ai?q=" with the trimmed text percent-encoded; Escape clears the box', async () => {
    await page.evaluate(() => (location.hash = '#/trade'));
    await expectRoute(page, '#/trade', '交易台', 'trade');
    const box = page.getByPlaceholder('问 AI —— 回车带着这句话去对话页');

    // Blank text stays (Back at the end shows that it added no page).
    await box.fill('   ');
    await box.press('Enter');
    assert.equal(await hashOf(page), '#/trade', 'blank text stays');

    await box.fill('先不问');
    await box.press('Escape');
    assert.equal(await box.inputValue(), '');
    assert.equal(await box.evaluate((el) => el === document.activeElement), false, 'Escape leaves the box');
    assert.equal(await hashOf(page), '#/trade');

    const text = '原油 & 黄金 #1?a=b 100%';
    await box.fill(`  ${text}  `);
    await box.press('Enter');
    await expectRoute(page, `#/ai?q=${encodeURIComponent(text)}`, 'AI 对话', 'ask box');
    const q = await page.evaluate(() => new URLSearchParams(location.hash.split('?')[1]).get('q'));
    assert.equal(q, text, 'the page reads back the text as typed');
    assert.equal(await page.getByPlaceholder('问 AI —— 回车带着这句话去对话页').inputValue(), '');
    await page.goBack();
    await expectRoute(page, '#/trade', '交易台', 'back: the blank Enter went nowhere');
  });

  test('every page frame shows its header title (screenshots at 1440×900)', async () => {
    for (const { path, title, shot } of PAGES) {
      await page.evaluate((p) => (location.hash = `#${p}`), path);
      await expectRoute(page, `#${path}`, title, path);
      assert.equal(await page.locator('header h1').count(), 1, `${path}: one header`);
      // The session chip shows once the engine's trading session has arrived.
      await waitFor(async () => (await page.getByTestId('session-chip').count()) === 1, PATIENCE, 'session chip');
      await page.screenshot({ path: join(SHOTS, `frame-${shot}.png`) });
    }
    assert.equal(await page.getByTestId('lost-server-banner').count(), 0, 'no banner with the engine up');
    // The engine's session: open, 30 minutes to the 11:30 close.
    // The chip counts down from the answer's moment; each 30 s answer starts it again at 30 分.
    const chip = page.getByTestId('session-chip');
    await expectText(chip, '交易中 · 日盘上午交易中 11:30 收盘 30 分', 'the session chip');
    assert.equal(await chip.getAttribute('title'), '交易日 2026-12-14');
    assert.deepEqual(session.errors, []);
  });
});

describe('lost-server banner', () => {
  let sim: SimHandle;
  let site: StaticServer;
  let page: Page;
  const failedPaths = new Set<string>();
  // An engine without accounts takes any token.
  const TOKEN = 'any-token';

  before(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true });
    // The interface on its own origin, pointed at the engine through local storage, as in the shell.
    site = await serveDir(build);
    page = await session.context.newPage();
    // The page's clock, so that the test can hold it still while it relies on "within a minute".
    await page.clock.install();
    // Requests of the operations table carry the stored token; the login overlay's own probes of the
    // address go around the table, carry none, and record nothing.
    page.on('requestfailed', (r) => {
      const u = new URL(r.url());
      if (u.origin === sim.url && r.headers().authorization === `Bearer ${TOKEN}`) failedPaths.add(u.pathname + u.search);
    });
    await page.goto(`${site.url}/#/`);
    await page.evaluate(
      ([base, token]) => {
        localStorage.setItem('lumen.apiBase', base);
        localStorage.setItem('lumen.token', token);
      },
      [sim.url, TOKEN],
    );
  });

  after(async () => {
    await page?.close();
    await site?.close();
    await sim?.close();
  });

  const banner = () => page.getByTestId('lost-server-banner');
  const bannerText = () => banner().innerText();
  const bannerCount = () => bannerCountOf(page);

  test('appears when the engine stops, lists three paths and the count, and clears when it is back', async () => {
    await page.reload();
    await expectRoute(page, '#/', '今日', 'start');
    // The engine without accounts answers its local administrator.
    await waitFor(async () => /local\s+管理员/.test(await page.getByTestId('user-card').innerText()), PATIENCE, 'engine user');
    assert.equal(await banner().count(), 0);

    await sim.control.stopListening();
    failedPaths.clear();
    await page.reload();
    await expectRoute(page, '#/', '今日', 'reload without engine');

    // The first connection failure opens the login overlay in its bad-address state.
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').innerText(), '登录工作台');
    assert.equal(await dialog.getByRole('status').innerText(), '连不上这个地址 —— 检查引擎是否在跑、地址是否写对（含 http://）');
    assert.equal(await dialog.locator('input').first().inputValue(), sim.url, 'the address field holds the current base');
    assert.match(await dialog.getByTestId('login-loopback-hint').innerText(), /运行这个程序的这台电脑/);
    // From the overlay's closing until the palette's reads below have failed, less than a minute
    // passes for the page, however slow the machine: its clock stands still.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
    await dialog.getByRole('button', { name: '稍后' }).click();
    await dialog.waitFor({ state: 'detached' });

    await banner().waitFor();
    const first = await bannerText();
    assert.match(first, /后端未连接 · 当前显示的是本地样本数据/);
    assert.match(first, /自 \d{2}:\d{2} 起 · \S/);
    // The fallback user is a member without permissions: no "AI 对话" entry, yet Alt+2 still opens the page.
    await expectText(page.getByTestId('user-card'), /local 子账号/, 'the fallback user');
    const nav = page.locator('nav[aria-label="主导航"]');
    assert.equal(await nav.locator('a', { hasText: 'AI 对话' }).count(), 0);
    assert.equal(await page.getByTestId('session-chip').count(), 0, 'no session chip without a session');
    await blur(page);
    await page.keyboard.press('Alt+2');
    await expectRoute(page, '#/ai', 'AI 对话', 'Alt+2 without the permission');
    await nav.locator('a', { hasText: '今日' }).click();
    await expectRoute(page, '#/', '今日', 'back to today');

    // The palette's four reads fail as well: more than three paths now.
    await blur(page);
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('搜标的、信号、资讯、页面…').waitFor();
    const paletteReads = ['/api/signals?limit=80', '/api/chains', '/api/vuruzavav/news/digest', '/api/meta'];
    await waitFor(async () => paletteReads.every((p) => failedPaths.has(p)), PATIENCE, 'the palette reads to fail');
    await waitFor(async () => (await bannerCount()) === failedPaths.size, PATIENCE, 'one entry per failed path');
    const line = await banner().locator('span').first().innerText();
    const m = /^取数失败：(.*) 等 (\d+) 项$/.exec(line);
    assert.ok(m, line);
    const listed = m[1].split('、');
    assert.equal(listed.length, 3, line);
    for (const p of listed) assert.ok(failedPaths.has(p), `${p} is a failed request`);
    assert.equal(Number(m[2]), failedPaths.size, `count of ${[...failedPaths].join(' ')}`);
    // Connection failures within a minute of the overlay's last showing do not bring it back.
    assert.equal(await page.getByRole('dialog', { name: '登录工作台' }).count(), 0);
    await page.keyboard.press('Escape');
    await page.getByPlaceholder('搜标的、信号、资讯、页面…').waitFor({ state: 'detached' });
    await page.clock.resume();

    // Back again: the palette's reads succeed and their entries leave the banner at once.
    const before = await bannerCount();
    await sim.control.startListening();
    await page.keyboard.press('Control+k');
    await waitFor(
      async () => {
        const text = await bannerTextOf(page);
        return (await bannerCount()) <= before - paletteReads.length && paletteReads.every((p) => !text.includes(p));
      },
      PATIENCE,
      'the palette reads to clear their entries',
    );
    await page.keyboard.press('Escape');

    // "重新连接" reloads the page: with the engine answering, every entry is gone.
    await banner().getByRole('button', { name: '重新连接' }).click();
    await expectRoute(page, '#/', '今日', 'after reconnect');
    await waitFor(async () => (await page.getByTestId('session-chip').count()) === 1, PATIENCE, 'session chip');
    assert.equal(await banner().count(), 0, 'banner gone');
    assert.equal(await page.getByRole('dialog').count(), 0, 'no login overlay');
  });

  test('the 60 s probe asks health, engine, prefs and session again and clears their entries', async () => {
    const PROBED = ['/api/health', '/api/vuruzavav/engine', '/api/vuruzavav/prefs', '/api/vuruzavav/session?scope=commodity'];
    const probe = await session.context.newPage();
    const failed = new Set<string>();
    probe.on('requestfailed', (r) => {
      const u = new URL(r.url());
      if (u.origin === sim.url && r.headers().authorization === `Bearer ${TOKEN}`) failed.add(u.pathname + u.search);
    });
    const log = await logFetches(probe);
    const count = () => bannerCountOf(probe);
    const listed = () => bannerTextOf(probe);

    /**
     * Moves the clock on by 61 s until the banner's probe has run and answers what the timers asked.
     * The probe's period starts again whenever the number of entries changes: an answer to another
     * timer (the session chip's) that lands during a jump can put the probe off to the next one.
     * Only the probe reads prefs on this page, so prefs marks its run.
     */
    const runProbe = async (): Promise<string[]> => {
      for (let jump = 1; jump <= 5; jump++) {
        const mark = await log.mark();
        await probe.clock.fastForward(61_000);
        const asked = await log.since(mark, sim.url, true);
        if (asked.includes('/api/vuruzavav/prefs')) return asked;
      }
      throw new Error('the probe did not run in five periods');
    };

    try {
      await probe.clock.install();
      await sim.control.stopListening();
      // A page without reads of its own: the frame's reads and the probe are all that go out.
      await probe.goto(`${site.url}/#/news`);
      await expectRoute(probe, '#/news', '资讯中枢', 'news without engine');
      await waitFor(async () => failed.has(PROBED[3]) && (await count()) === failed.size, PATIENCE, 'the frame\'s reads to fail and be listed');

      // Still no engine: the probe asks the four and each gets an entry.
      let asked = await runProbe();
      for (const p of PROBED) assert.ok(asked.includes(p), `probe asked ${p} (asked: ${asked.join(' ')})`);
      await waitFor(async () => PROBED.every((p) => failed.has(p)) && (await count()) === failed.size, PATIENCE, `an entry for each probed path (failed: ${[...failed].join(' ')})`);

      // The engine is back: the next probe asks them again and their entries go.
      await sim.control.startListening();
      asked = await runProbe();
      for (const p of PROBED) assert.ok(asked.includes(p), `probe asked ${p} (asked: ${asked.join(' ')})`);
      const others = [...failed].filter((p) => !PROBED.includes(p));
      await waitFor(
        async () => {
          const text = await listed();
          return (await count()) === others.length && PROBED.every((p) => !text.includes(p));
        },
        PATIENCE,
        `the entries of ${others.join(' ')} alone`,
      );
    } finally {
      await sim.control.startListening();
      await probe.close();
    }
  });
});

describe('login overlay with accounts on', () => {
  const TOKEN = 'sim-access-token-7f3a';
  const STATUS_LOG = 'qs.e2e.loginStatus';
  let sim: SimHandle;
  let page: Page;

  before(async () => {
    sim = await startSim({
      port: 0,
      quiet: true,
      signalEveryMs: 0,
      newsEveryMs: 0,
      auth: true,
      staticDir: build,
      accessToken: TOKEN,
      maxFailures: 2,
      users: [
        { username: 'admin', password: 'admin-pass-1', admin: true },
        { username: 'zhang', password: 'zhang-pass-1' },
        { username: 'trader', password: 'trader-pass-1' },
      ],
    });
    page = await session.context.newPage();
    // Each status line the login overlay shows, with the password field's value at that moment, in
    // session storage (which outlives the reload after a good login).
    await page.addInitScript((key) => {
      new MutationObserver(() => {
        const dialog = document.querySelector('[role="dialog"][aria-labelledby="login-title"]');
        const status = dialog?.querySelector('[role="status"]')?.textContent;
        if (!dialog || !status) return;
        const password = dialog.querySelector<HTMLInputElement>('input[type="password"]')?.value ?? null;
        const seen = JSON.parse(sessionStorage.getItem(key) ?? '[]') as { status: string; password: string | null }[];
        const last = seen.at(-1);
        if (last?.status === status && last.password === password) return;
        seen.push({ status, password });
        sessionStorage.setItem(key, JSON.stringify(seen));
      }).observe(document, { subtree: true, childList: true, characterData: true });
    }, STATUS_LOG);
  });

  after(async () => {
    await page?.close();
    await sim?.close();
  });

  const dialog = () => page.getByRole('dialog');
  const status = () => dialog().getByRole('status');
  const field = (label: string) => dialog().locator('label', { hasText: label }).locator('input');

  async function openFresh(): Promise<void> {
    await page.goto(`${sim.url}/#/`);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    // Without a stored token the frame asks the engine, which wants a password.
    await dialog().waitFor();
    assert.equal(await dialog().locator('h2').innerText(), '登录工作台');
  }

  /**
   * Submits the overlay with Enter and waits for the page to reload itself; answers the status line
   * the overlay showed just before, with the password field's value at that moment. The overlay
   * shows its success for 400 ms only, too short to be sure of catching from outside on a loaded
   * machine, so the page itself notes each status it shows (see `before`).
   */
  async function submitExpectingReload(input: string): Promise<{ status: string; password: string | null }> {
    await page.evaluate((key) => sessionStorage.removeItem(key), STATUS_LOG);
    const reloaded = page.waitForEvent('load');
    await field(input).press('Enter');
    await reloaded;
    const seen = await page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? '[]') as { status: string; password: string | null }[], STATUS_LOG);
    const last = seen.at(-1);
    assert.ok(last, 'the overlay showed a status');
    return last;
  }

  async function submitAndRead(): Promise<string> {
    await dialog().getByRole('button', { name: /^(登录|保存并连接)$/ }).click();
    await waitFor(async () => {
      const t = (await status().count()) ? await status().innerText() : '';
      return t !== '' && t !== '正在连接…';
    }, PATIENCE, 'a result');
    return status().innerText();
  }

  test('password mode: wrong password, lock after repeated failures, bad address, rejected ticket', async () => {
    const dead = await deadPort();
    await openFresh();
    assert.equal(await dialog().getByTestId('login-auth-modes').innerText(), '这个引擎支持：账号密码 · 访问令牌');
    assert.equal(await field('用户名').inputValue(), 'admin', 'the default user name');
    assert.equal(await field('密码').evaluate((el) => el === document.activeElement), true, 'the password field has the focus');

    const cases: { what: string; user: string; password: string; address?: string; faults?: string; message: string }[] = [
      { what: 'wrong password', user: 'trader', password: 'nope', message: '用户名或密码不对' },
      // The engine locks the name at its second failure (maxFailures 2).
      { what: 'locked', user: 'trader', password: 'nope-again', message: '试错次数太多，等几分钟再试' },
      { what: 'locked, even with the right password', user: 'trader', password: 'trader-pass-1', message: '试错次数太多，等几分钟再试' },
      { what: 'unknown user', user: 'nobody', password: 'x', message: '用户名或密码不对' },
      {
        what: 'nothing listens at the address',
        user: 'admin',
        password: 'admin-pass-1',
        address: `http://127.0.0.1:${dead}`,
        message: '连不上这个地址 —— 检查引擎是否在跑、地址是否写对（含 http://）',
      },
      { what: 'ticket refused', user: 'admin', password: 'admin-pass-1', faults: '401@/api/meta', message: '票据被拒 —— 重新登录一次' },
    ];
    for (const c of cases) {
      await field('引擎地址').fill(c.address ?? '');
      await field('用户名').fill(c.user);
      await field('密码').fill(c.password);
      if (c.faults) sim.control.setFaults(c.faults);
      try {
        assert.equal(await submitAndRead(), c.message, c.what);
      } finally {
        sim.control.clearFaults();
      }
      const hint = dialog().getByTestId('login-loopback-hint');
      if (c.address) {
        assert.equal(
          await hint.innerText(),
          '127.0.0.1 指的是运行这个程序的这台电脑。引擎在另一台机器上时， 要填那台机器的局域网地址，例如http://192.168.1.20:8000。',
        );
      } else assert.equal(await hint.count(), 0, `${c.what}: no loopback hint`);
    }
    // No case above may have reloaded the page or closed the overlay.
    assert.equal(await dialog().count(), 1);
  });

  test('password mode: a good login stores the token and user, reloads, and the user card shows the name', async () => {
    await openFresh();
    // The address as a user might type it: no scheme, a trailing slash, blanks.
    await field('引擎地址').fill(`  127.0.0.1:${sim.port}/ `);
    await field('用户名').fill('zhang');
    await field('密码').fill('zhang-pass-1');
    // Success, with the password field cleared; then the page reloads by itself and comes back
    // without the overlay.
    assert.deepEqual(await submitExpectingReload('密码'), { status: '登录成功，界面即将刷新', password: '' });
    await expectRoute(page, '#/', '今日', 'after login');
    const card = page.getByTestId('user-card');
    await waitFor(async () => (await card.innerText()).includes('zhang'), PATIENCE, 'user card name');
    assert.match(await card.innerText(), /子账号/);
    assert.equal(await dialog().count(), 0);
    const stored = await page.evaluate(() => ['lumen.user', 'lumen.token', 'lumen.apiBase'].map((k) => localStorage.getItem(k)));
    assert.equal(stored[0], 'zhang');
    assert.ok(stored[1] && stored[1].length > 8, 'a token is stored');
    assert.equal(stored[2], sim.url, 'the address normalised');
    assert.equal(await page.getByTestId('lost-server-banner').count(), 0, 'every read succeeds with the token');

    // Next time the overlay shows, it offers the stored address and the last user name.
    await page.evaluate(() => window.dispatchEvent(new Event('lumen:show-login')));
    await dialog().waitFor();
    assert.equal(await field('引擎地址').inputValue(), sim.url);
    assert.equal(await field('用户名').inputValue(), 'zhang');
    await dialog().getByRole('button', { name: '稍后' }).click();
    await dialog().waitFor({ state: 'detached' });
  });

  test('token mode: a wrong token is refused, the engine token connects', async () => {
    await openFresh();
    await dialog().getByRole('button', { name: '改用访问令牌连接' }).click();
    assert.equal(await dialog().locator('h2').innerText(), '连接引擎');
    assert.equal(await field('访问令牌').getAttribute('placeholder'), 'VURUZAVAV_TOKEN 的值');

    await field('访问令牌').fill('not-the-token');
    assert.equal(await submitAndRead(), '地址通了但令牌不对');

    await field('访问令牌').fill(TOKEN);
    assert.equal((await submitExpectingReload('访问令牌')).status, '登录成功，界面即将刷新');
    await expectRoute(page, '#/', '今日', 'after connect');
    const card = page.getByTestId('user-card');
    await waitFor(async () => (await card.innerText()).includes('管理员'), PATIENCE, 'user card role');
    assert.equal(await dialog().count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('lumen.token')), TOKEN);
    assert.equal(await page.getByTestId('lost-server-banner').count(), 0);
  });

  test('a 401 on any read opens the overlay at once, above the palette', async () => {
    // Continues logged in with the engine token from the test before.
    assert.equal(await page.evaluate(() => localStorage.getItem('lumen.token')), TOKEN);
    sim.control.setFaults('401@/api/chains');
    try {
      await blur(page);
      await page.keyboard.press('Control+k');
      const login = page.getByRole('dialog', { name: '登录工作台' });
      await login.waitFor();
      assert.equal(await page.getByRole('dialog', { name: '全局搜索' }).count(), 1, 'the palette stays below');
      // The palette's delayed focus of its search field (a timer of a few ms, started when it opened)
      // leaves the overlay's password field alone: a longer timer started now runs after it.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
      assert.equal(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.type), 'password');
      // The overlay is what a click in the middle of the window reaches.
      const box = (await login.boundingBox())!;
      const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('[role="dialog"]')?.getAttribute('aria-labelledby'), [
        box.x + box.width / 2,
        box.y + 20,
      ]);
      assert.equal(hit, 'login-title');
      await login.getByRole('button', { name: '稍后' }).click();
      await login.waitFor({ state: 'detached' });
    } finally {
      sim.control.clearFaults();
    }
  });
});
