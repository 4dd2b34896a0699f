/**
 * The desk's log tab ("日志") of the built interface in Chromium against the simulated engine's
 * showcase log (every result and tone, rows merged from 3, 99 and 150 records, missing fields):
 * reads only while the tab shows, the summary cards, the filters with the requests they send, the
 * symbol settling after 300 ms of the page's clock, "清空筛选" keeping the days, the record drawer
 * closed by Escape, its layer and "✕", the copied diagnosis, and a failed read worded by its failure.
 * Saves a screenshot of each state under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { browserSuite, expectText, expectValue, logFetches, PATIENCE, textOf, type FetchLog } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';
// 2026-12-09 10:30:00 in exchange time; the engine's clock stands still there.
const NOW = Math.floor(Date.UTC(2026, 11, 9, 2, 30) / 1000);

const suite = browserSuite(SHOTS);
let sim: SimHandle;


const LOG = '/api/vuruzavav/trade-log';

/** A fresh page on the desk with its clock held by the test and its requests logged. */
async function deskPage(): Promise<{ page: Page; fetches: FetchLog; errors: string[] }> {
  const page = await suite.session.context.newPage();
  page.setDefaultTimeout(PATIENCE);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.clock.install();
  const fetches = await logFetches(page);
  await page.goto(`${sim.url}/#/trade`);
  await page.getByText('盯盘 · 预警 · 纸上账户').waitFor();
  // From here the page's timers run only when the test moves its clock.
  const t = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(t + 1000);
  return { page, fetches, errors };
}

const logReads = async (fetches: FetchLog, mark: number) => (await fetches.since(mark, sim.url)).filter((p) => p.startsWith(LOG)).map((p) => p.slice(LOG.length));
const note = (page: Page) => page.getByTestId('log-note');
const cardValues = (page: Page) => page.getByTestId('log-summary').evaluateAll((cards) => cards.map((c) => (c as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));
const rowTexts = (page: Page) => page.getByTestId('log-row').evaluateAll((rows) => rows.map((r) => (r as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));

describe('the action log tab against the simulated engine', () => {
  before(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: suite.build, startAt: NOW, freezeClock: true });
    sim.control.setTradeLog({ rows: 'showcase' });
  });
  after(async () => {
    await sim?.close();
  });

  test('reads only while the tab shows: at once, every 15 s, not on another tab; the summary cards and merged rows', async () => {
    const { page, fetches, errors } = await deskPage();
    const start = await fetches.mark();
    await page.getByRole('tab', { name: '纸上账户' }).click();
    await page.getByTestId('account-overview').waitFor();
    await page.clock.fastForward(16_000);
    assert.deepEqual(await logReads(fetches, start), [], 'no read before the tab shows');

    await page.getByRole('tab', { name: '日志' }).click();
    await expectText(note(page), '共 255 条 · 合并为 6 行');
    assert.deepEqual(await logReads(fetches, start), ['?days=1&limit=300']);
    await expectValue(
      () => cardValues(page),
      [
        '今日被拒 / 失败 252 条 被风控或额度拦下的，不含「跳过」',
        '今日成交 1 / 12 信号 12 条，成交率 8%',
        '头号原因 权利金总额到顶 150 条 · 占 59%',
        '日志保留 30 天 共 12,345 条 · 落盘 SQLite',
      ],
      'the summary cards',
    );
    const rows = await rowTexts(page);
    assert.equal(rows.length, 6);
    assert.equal(rows[0], '10:28:00 拒绝 开仓请求 SC 原油主连 sc2702-C-520 trend-pullback-m15 权利金总额到顶×99+ 余量 ¥-4,000 / 上限 ¥594,000 ›');
    assert.match(rows[1], /^10:25:00 失败 平仓 AU 沪金主连 au2702C620 desk 下单失败×3 名义 ¥12,346 ›$/);
    assert.match(rows[2], /^10:20:00 成交 开仓 CU 沪铜主连 cu2702C80000 range-break-1m 按信号开仓 2 手 @ 312.5 ›$/);
    assert.match(rows[3], /^10:15:00 失败 开仓请求 RB 螺纹钢主连 ma-breakout 下单超时×99 — ›$/);
    assert.match(rows[4], /^10:10:00 跳过 开仓请求 M 豆粕主连 m2705-P-2900 手动 同一信号已开过 — ›$/);
    // A time that is no number, no code, no metrics.
    assert.equal(rows[5], '— 拒绝 开仓请求 SI 工业硅主连 手动 缩量后不足实付下限 — ›');
    await page.screenshot({ path: join(SHOTS, 'trade-log.png'), fullPage: true });

    let mark = await fetches.mark();
    await page.clock.fastForward(15_000);
    assert.deepEqual(await logReads(fetches, mark), ['?days=1&limit=300'], 'the 15 s read');

    // Another tab stops the reads; coming back reads at once.
    await page.getByRole('tab', { name: '纸上账户' }).click();
    await page.getByTestId('account-overview').waitFor();
    mark = await fetches.mark();
    await page.clock.fastForward(31_000);
    assert.deepEqual(await logReads(fetches, mark), [], 'no read on the paper tab');
    await page.getByRole('tab', { name: '日志' }).click();
    await expectValue(() => logReads(fetches, mark), ['?days=1&limit=300'], 'the read on coming back');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the filters send their requests; the symbol settles after 300 ms; "清空筛选" keeps the days', async () => {
    const { page, fetches, errors } = await deskPage();
    await page.getByRole('tab', { name: '日志' }).click();
    await expectText(note(page), '共 255 条 · 合并为 6 行');
    const log = page.getByTestId('log-card');
    assert.equal(await log.getByRole('button', { name: '清空筛选' }).count(), 0);

    let mark = await fetches.mark();
    await log.getByRole('radio', { name: '7 天' }).click();
    await expectText(note(page), '共 256 条 · 合并为 7 行');
    await log.getByRole('radio', { name: '失败' }).click();
    await expectText(note(page), '共 102 条 · 合并为 2 行');
    await log.getByRole('button', { name: '原因' }).click();
    const options = await page.getByRole('listbox', { name: '原因' }).getByRole('option').allInnerTexts();
    assert.deepEqual(options, ['全部原因', '权利金总额到顶（150）', '下单超时（99）', '下单失败（3）', '同一信号已开过（1）', '流动性不足（1）', '缩量后不足实付下限（1）']);
    await page.getByRole('option', { name: '下单超时（99）' }).click();
    await expectText(note(page), '共 99 条 · 合并为 1 行');
    assert.deepEqual(await logReads(fetches, mark), ['?days=7&limit=300', '?days=7&result=fail&limit=300', '?days=7&result=fail&reason=timeout&limit=300']);
    await page.screenshot({ path: join(SHOTS, 'trade-log-filtered.png'), fullPage: true });

    // Typing: nothing is asked until 300 ms of the page's clock pass after the last key.
    await log.getByRole('button', { name: '清空筛选' }).click();
    await expectText(note(page), '共 256 条 · 合并为 7 行');
    mark = await fetches.mark();
    const field = log.getByRole('textbox', { name: '标的 / 合约代码' });
    await field.pressSequentially(' au2');
    await page.clock.runFor(299);
    assert.deepEqual(await logReads(fetches, mark), [], 'nothing before the text settled');
    await page.clock.runFor(1);
    await expectValue(() => logReads(fetches, mark), ['?days=7&symbol=au2&limit=300'], 'one read of the settled text');
    await expectText(note(page), '共 3 条 · 合并为 1 行');

    // "清空筛选" clears the result, the reason and the symbol, not the days.
    mark = await fetches.mark();
    await log.getByRole('radio', { name: '成交' }).click();
    await expectText(note(page), '共 0 条');
    await expectText(page.getByTestId('log-empty'), '这个区间没有记录');
    await log.getByRole('button', { name: '清空筛选' }).click();
    await expectText(note(page), '共 256 条 · 合并为 7 行');
    assert.equal(await field.inputValue(), '');
    assert.equal(await log.getByRole('radio', { name: '7 天' }).getAttribute('aria-checked'), 'true');
    assert.equal(await log.getByRole('radio', { name: '全部' }).getAttribute('aria-checked'), 'true');
    assert.equal(await log.getByRole('button', { name: '清空筛选' }).count(), 0);
    assert.deepEqual((await logReads(fetches, mark)).slice(-1), ['?days=7&limit=300']);

    // Thirty days reach the fill twenty days back.
    await log.getByRole('radio', { name: '30 天' }).click();
    await expectText(note(page), '共 257 条 · 合并为 8 行');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the drawer: the record, the merged range, the ledger, closed by Escape, the layer and ✕; the copied diagnosis', async () => {
    const { page, errors } = await deskPage();
    await suite.session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: sim.url });
    await page.getByRole('tab', { name: '日志' }).click();
    await expectText(note(page), '共 255 条 · 合并为 6 行');
    const first = page.getByTestId('log-row').first();

    await first.click();
    const drawer = page.getByRole('dialog', { name: '开仓请求记录' });
    await drawer.waitFor();
    await expectText(drawer.getByTestId('log-drawer-reason'), '权利金总额到顶');
    assert.equal(await textOf(drawer.getByTestId('log-drawer-merged')), '09:23:20 → 10:28:00 之间同样的记录共 150 条（已合并显示）');
    assert.match(await textOf(drawer), /^开仓请求记录 拒绝 · 10:28:00 ✕/);
    const metrics = drawer.getByTestId('log-drawer-metrics');
    assert.equal(
      await textOf(metrics),
      '当时的账本 权益 ¥1,980,000 权利金上限 ¥594,000 已投权利金 ¥598,000 可开新仓 ¥-4,000 现金 ¥1,400,000 信号参考价 512.3',
    );
    const roomColor = await metrics.getByTestId('log-metric').nth(3).locator('div').nth(1).evaluate((e) => getComputedStyle(e).color);
    assert.equal(roomColor, 'rgb(245, 71, 92)', 'no room left is shown in up');
    assert.equal(
      await textOf(drawer.getByTestId('log-drawer-record')),
      '这条记录 标的 SC 原油主连 合约 sc2702-C-520 来源 trend-pullback-m15 时间 2026/12/9 10:28:00 原因码 premium_cap',
    );
    const box = await drawer.boundingBox();
    assert.ok(box && Math.round(box.width) === 520 && Math.round(box.x + box.width) === 1440 && Math.round(box.height) === 900, `the panel's box ${JSON.stringify(box)}`);
    await page.screenshot({ path: join(SHOTS, 'trade-log-drawer.png') });

    // The diagnosis on the clipboard, then the label for 1.6 s.
    await drawer.getByRole('button', { name: '复制诊断信息' }).click();
    await drawer.getByRole('button', { name: '已复制' }).waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(
      copied,
      [
        '拒绝 · 开仓请求 · SC 原油主连 sc2702-C-520',
        '时间 2026/12/9 10:28:00',
        '原因 权利金总额到顶（premium_cap）',
        '说明 已投权利金达到权益的 30%',
        '权益 ¥1,980,000',
        '权利金上限 ¥594,000',
        '已投权利金 ¥598,000',
        '可开新仓 ¥-4,000',
        '现金 ¥1,400,000',
        '信号参考价 512.3',
      ].join('\n'),
    );
    await page.clock.fastForward(1_600);
    await drawer.getByRole('button', { name: '复制诊断信息' }).waitFor();

    // A refresh underneath does not change the record shown.
    sim.control.setTradeLog({ rows: 'showcase', stats: false });
    await page.clock.fastForward(15_000);
    await expectText(page.getByTestId('log-summary-value').first(), '—');
    assert.equal(await textOf(drawer.getByTestId('log-drawer-merged')), '09:23:20 → 10:28:00 之间同样的记录共 150 条（已合并显示）');
    sim.control.setTradeLog({ rows: 'showcase' });

    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'detached' });
    await first.click();
    await drawer.waitFor();
    await page.mouse.click(200, 450);
    await drawer.waitFor({ state: 'detached' });
    await first.click();
    await drawer.getByRole('button', { name: '关闭' }).click();
    await drawer.waitFor({ state: 'detached' });

    // A fill's card, and a failed manual close with a detail over two lines.
    await page.getByTestId('log-row').nth(2).click();
    const fill = page.getByRole('dialog', { name: '开仓记录' });
    assert.equal(await textOf(fill.getByTestId('log-drawer-metrics')), '这笔成交 这一单手数 2 成交/报价 312.5 名义金额 ¥625 手续费 ¥10 这笔已实现 ¥0');
    await page.keyboard.press('Escape');
    await fill.waitFor({ state: 'detached' });
    // The drawer's button goes to the settings page.
    await page.getByTestId('log-row').nth(1).click();
    await page.getByRole('dialog', { name: '平仓记录' }).getByRole('button', { name: '去调上限 / 设置' }).click();
    await page.waitForURL(/#\/settings$/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('hostile engine text stays text in the rows, the drop-down and the drawer', async () => {
    sim.control.setFaults({ rules: [], hostile: true });
    try {
      const { page, errors } = await deskPage();
      await page.getByRole('tab', { name: '日志' }).click();
      await expectValue(async () => (await page.getByTestId('log-row').count()) > 0, true, 'the rows');
      await page.getByTestId('log-card').getByRole('button', { name: '原因' }).click();
      await page.getByRole('listbox', { name: '原因' }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByTestId('log-row').first().click();
      await page.getByRole('dialog').waitFor();
      await page.screenshot({ path: join(SHOTS, 'trade-log-hostile.png') });
      const injected = await page.evaluate(() => document.querySelectorAll('[data-testid="log-tab"] img, [data-testid="log-tab"] svg[onload], [role="dialog"] img, [role="dialog"] script, [role="listbox"] img').length);
      assert.equal(injected, 0, 'no markup from the engine');
      assert.deepEqual(suite.dialogs, []);
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      sim.control.clearFaults();
    }
  });

  test('a failed read while the engine is live is worded by its failure; the engine’s own refusal by its detail', async () => {
    const { page, fetches, errors } = await deskPage();
    await page.getByRole('tab', { name: '日志' }).click();
    await expectText(note(page), '共 255 条 · 合并为 6 行');

    sim.control.setFaults(`503@${LOG}`);
    const mark = await fetches.mark();
    await page.clock.fastForward(15_000);
    assert.deepEqual(await logReads(fetches, mark), ['?days=1&limit=300']);
    await expectText(page.getByTestId('log-failure'), '动作日志读取失败：引擎回了 503 Service Unavailable');
    assert.equal(await page.getByText('当前模式读不到动作日志（未接实时引擎）').count(), 0);
    await expectValue(() => page.getByTestId('log-summary-value').allInnerTexts(), ['—', '—', '—', '—'], 'the cards without stats');
    await expectText(note(page), '共 0 条');
    await page.screenshot({ path: join(SHOTS, 'trade-log-failed.png'), fullPage: true });

    // The engine answers again at the next read.
    sim.control.clearFaults();
    await page.clock.fastForward(15_000);
    await expectText(note(page), '共 255 条 · 合并为 6 行');

    // The engine refuses with its own words, or without any.
    sim.control.setTradeLog({ ok: false, detail: '动作日志库没有打开' });
    await page.getByTestId('log-card').getByRole('radio', { name: '7 天' }).click();
    await expectText(page.getByTestId('log-empty'), '动作日志库没有打开');
    sim.control.setTradeLog({ ok: false });
    await page.getByTestId('log-card').getByRole('radio', { name: '今日' }).click();
    await expectText(page.getByTestId('log-empty'), '当前模式读不到动作日志（未接实时引擎）');
    sim.control.setTradeLog({ rows: 'showcase' });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
