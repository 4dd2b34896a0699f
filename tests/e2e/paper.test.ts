/**
 * The paper account's report on the built desk in Chromium against the simulated engine: the
 * statistics in their option and futures forms, the per-rule table, the equity curve with its
 * "初始" point and a night-session day, the ledger-gap notices, the trade list with the request
 * each filter sends, and the CSV export's bytes as the browser downloads them. The browser's clock
 * stands at 07:30 in Beijing (still the day before in UTC). Saves a screenshot of each state under
 * /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { PATIENCE, buildInterface, expectText, expectValue, openBrowser, textOf, type BrowserSession } from './harness.ts';
import { logRequests, type RequestLog } from './requestLog.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';
// 2026-12-09 23:30 UTC: 2026-12-10 07:30 in Beijing.
const NOW_MS = Date.UTC(2026, 11, 9, 23, 30);

let build: string;
let sim: SimHandle;
let session: BrowserSession;
const pageErrors: string[] = [];

before(async () => {
  build = await buildInterface();
  sim = await startSim({
    port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, staticDir: build,
    startAt: Math.floor(NOW_MS / 1000), freezeClock: true,
  });
  sim.control.setPaper({
    books: {
      option: { form: 'option', curve: 'night', ledger: 'missing', fills: 'hostile', fillCount: 16 },
      crypto: { form: 'futures', stats: 'missing', curve: 'realized', ledger: 'short', fillCount: 6 },
    },
  });
  session = await openBrowser({ width: 1440, height: 900 });
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await session?.close();
  await sim?.close();
  if (build) rmSync(build, { recursive: true, force: true });
  assert.deepEqual(pageErrors, [], 'no page error');
});

const logs = new WeakMap<Page, RequestLog>();

/** The report requests the page has sent, path and query as sent. */
async function reportReads(page: Page): Promise<string[]> {
  return (await logs.get(page)!.since()).filter((s) => s.path === '/api/trade').map((s) => s.url);
}

/** The desk on its paper tab with the browser's clock at NOW_MS, every request logged. */
async function openPaper(): Promise<Page> {
  const page = await session.context.newPage();
  page.setDefaultTimeout(PATIENCE);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.clock.setFixedTime(NOW_MS);
  logs.set(page, await logRequests(page, sim.url));
  await page.goto(`${sim.url}/#/trade`);
  await page.getByText('盯盘 · 预警 · 纸上账户').waitFor();
  await page.getByRole('tab', { name: '纸上账户' }).click();
  await page.getByTestId('stat-cell').first().waitFor();
  return page;
}

describe('the paper report', () => {
  test('the option book: statistics, per-rule table, curve with "初始" and a night session, ledger gap', async () => {
    const page = await openPaper();
    await expectValue(() => reportReads(page), ['/api/trade?instrument=option&book=option&limit=1000'], 'one report read, all time, the book in its instrument');
    await expectText(page.getByTestId('paper-stats-note'), '期权 · 15 笔平仓 +2 笔不完整 · 不含浮动');
    const cells = await page.getByTestId('stat-cell').evaluateAll((els) => els.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(cells, [
      '胜率 55.6% 已平仓回合',
      '盈亏比 1.88 平均盈利 / 平均亏损',
      '盈利因子 2.35 总盈利 / 总亏损',
      '平均每笔 +¥123.46 金额 · 含双边手续费',
      '平均盈利 +¥410.20 单笔最大 +¥980.00',
      '平均亏损 -¥220.75 单笔最大 -¥512.30',
      '累计净额 +¥1,394.97 含 2 笔不完整 -¥86.50',
      '平均权利金 ¥2,876 单笔押注规模',
      '权利金回报 +4.3% 投入 ¥34,506',
      '最大回撤 3.5% 按每日权益（含浮动）',
      '夏普 -0.46 年化 · 23 个交易日',
      '止盈线命中 41.7% 止损 33%',
    ]);
    // the statistics' colours: the sharpe below 0 in `warn`, the average loss in `down`
    const colour = (i: number) => page.getByTestId('stat-value').nth(i).evaluate((e) => getComputedStyle(e).color);
    assert.deepEqual([await colour(10), await colour(5), await colour(4)], ['rgb(245, 165, 36)', 'rgb(34, 197, 94)', 'rgb(245, 71, 92)']);
    await expectText(page.getByTestId('exit-mix'), '出场构成 止损 4 27% 止盈 5 33% 提前离场 2 13% 强平 1 7%');
    // the curve: "初始", three days the last of which is the night session of tomorrow
    await expectText(page.getByTestId('equity-note'), '每日权益 · 现金 + 持仓市值（含浮动）');
    assert.equal(await page.getByTestId('equity-line').getAttribute('data-points'), '4');
    assert.deepEqual(await page.getByTestId('equity-x-label').allInnerTexts(), ['初始', '12-09', '12-11 夜盘']);
    await expectText(page.getByTestId('equity-footer'), '初始 起点 ¥200,000 → 现在 ¥201,100 区间 ¥200,000 ~ ¥201,300 +0.55% 12-11 夜盘');
    await expectText(page.getByTestId('equity-curve-note'), /^左端从初始资金 ¥200,000 起算/);
    await expectText(page.getByTestId('equity-ledger-note'), /但流水里缺了 2 笔平仓/);
    await expectText(page.getByTestId('ledger-notice'), /^成交流水缺了 2 笔平仓：au2606C560 \/ SR605P5600。/);
    // per rule: hostile rule ids stay text
    const rules = await page.getByTestId('rule-row').allInnerTexts();
    assert.equal(rules.length, 8);
    assert.match(rules.join('\n'), /=HYPERLINK\("http:\/\/x\.invalid","点我"\)/);
    assert.equal(await page.locator('[data-testid="paper-rules"] a, [data-testid="trade-list"] a').count(), 0, 'no links from engine text');
    await page.getByTestId('equity-curve').screenshot({ path: `${SHOTS}/paper-curve.png` });
    await page.getByTestId('paper-stats').screenshot({ path: `${SHOTS}/paper-stats.png` });
    await page.close();
  });

  test('the filters send their parameters; the views follow the filtered report', async () => {
    const page = await openPaper();
    const card = page.getByTestId('trade-list');
    await expectValue(() => page.getByTestId('fill-row').count(), 16, 'sixteen fills');
    const firstRow = async () => (await page.getByTestId('fill-row').first().locator('td').allInnerTexts()).map((t) => t.trim());
    assert.deepEqual((await firstRow()).slice(1), ['SR605P5600', '卖出平仓 · 止损', '2 张', '权利金 8.80估', '¥3.20', '-¥274.50', 'two lines · 止损']);
    const last = async () => (await reportReads(page)).at(-1);
    await card.getByRole('radio', { name: '今日' }).click();
    await expectValue(last, '/api/trade?days=1&instrument=option&book=option&limit=1000', 'today');
    await card.getByRole('button', { name: '规则' }).click();
    await card.getByRole('listbox').getByText('breakout,v2', { exact: true }).click();
    await expectValue(last, `/api/trade?days=1&rule_id=${encodeURIComponent('breakout,v2')}&instrument=option&book=option&limit=1000`, 'the rule');
    await expectValue(() => page.getByTestId('fill-row').count(), 2, 'the fills of that rule');
    await card.getByRole('button', { name: '合约' }).click();
    await card.getByRole('listbox').getByText('au2606C560', { exact: true }).click();
    await card.getByRole('radio', { name: '仅平仓' }).click();
    await expectValue(last, `/api/trade?days=1&symbol=au2606C560&rule_id=${encodeURIComponent('breakout,v2')}&closed_only=1&instrument=option&book=option&limit=1000`, 'symbol and closed only');
    await expectValue(() => page.getByTestId('fill-row').count(), 1, 'the closing fill');
    await card.getByRole('radio', { name: '按品种汇总' }).click();
    await expectValue(async () => (await page.getByTestId('symbol-row').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()), ['au2606C560 1 1 / 0 100.0% ¥3.20 +¥180.00 +8.8%'], 'per symbol');
    await card.screenshot({ path: `${SHOTS}/paper-trade-list-symbols.png` });
    // back to all time, all rules: the request drops the parameters again
    await card.getByRole('radio', { name: '全部时间' }).click();
    await card.getByRole('button', { name: '规则' }).click();
    await card.getByRole('listbox').getByText('全部规则', { exact: true }).click();
    await card.getByRole('button', { name: '合约' }).click();
    await card.getByRole('listbox').getByText('全部合约', { exact: true }).click();
    await card.getByRole('radio', { name: '全部', exact: true }).click();
    await expectValue(last, '/api/trade?instrument=option&book=option&limit=1000', 'no filter');
    await card.getByRole('radio', { name: '流水明细' }).click();
    await expectValue(() => page.getByTestId('fill-row').count(), 16, 'all fills again');
    await card.screenshot({ path: `${SHOTS}/paper-trade-list.png` });
    // the futures book: its instrument, its statistics without figures, its realized curve
    await page.getByText('加密', { exact: true }).click();
    await expectValue(last, '/api/trade?instrument=futures&book=crypto&limit=1000', 'the futures book');
    await expectText(page.getByTestId('paper-stats-note'), '期货 · 3 笔平仓 · 不含浮动');
    assert.equal(await textOf(page.getByTestId('stat-cell').nth(10)), '夏普 -- 样本不足');
    assert.equal(await textOf(page.getByTestId('stat-cell').nth(7)), '平均 R -- 价格盈亏 / 止损距离');
    await expectText(page.getByTestId('equity-note'), '已实现口径 · 平仓时点');
    await expectText(page.getByTestId('ledger-notice'), /^账本与流水差 \+¥128\.53：rb2605 缺 2 手平仓（开 5 \/ 流水 3 \/ 在仓 0）/);
    await page.getByTestId('paper-tab').screenshot({ path: `${SHOTS}/paper-futures.png` });
    await page.close();
  });

  test('"导出 CSV" downloads the fills as received: BOM, quoting, neutralised formulas, the local date in the name', async () => {
    const page = await openPaper();
    await expectValue(() => page.getByTestId('fill-row').count(), 16, 'sixteen fills');
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('export-csv').click()]);
    // 07:30 in Beijing: the local date, not UTC's (which is still the 9th)
    assert.equal(download.suggestedFilename(), '纸上交易明细_2026-12-10.csv');
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'a byte order mark');
    const text = bytes.toString('utf8').slice(1);
    // the engine's own answer, in its order
    const answer = (await (await fetch(`${sim.url}/api/trade?instrument=option&book=option&limit=1000`)).json()) as { fills: Record<string, unknown>[] };
    const keys = Object.keys(answer.fills[0]);
    const lines = text.split('\n');
    assert.equal(lines[0], keys.join(','));
    assert.equal(lines[0], 'id,ts,kind,instrument,symbol,side,qty,price,price_basis,fee,realized,rule_id,signal_key,note');
    // rows as received: the first is the engine's first fill (its newest), numbers as numbers
    assert.ok(lines[1].startsWith(`${answer.fills[0].id},${answer.fills[0].ts},`), lines[1]);
    assert.match(text, /,"breakout,v2",/);
    assert.match(text, /,"say ""hi""",/);
    assert.match(text, /,"'=HYPERLINK\(""http:\/\/x\.invalid"",""点我""\)",/);
    assert.match(text, /,'\+cmd\|calc,/);
    assert.match(text, /,'-2\+3,/);
    assert.match(text, /,'@SUM\(A1:A2\),/);
    assert.match(text, /,"two\nlines",/);
    assert.match(text, /,'=1\+1$/m);
    assert.match(text, /,-5$/m, 'a numeric text stays a number');
    assert.match(lines[1], /,-274\.5,/, 'negative numbers unprefixed');
    assert.doesNotMatch(text, /\r\n/);
    // sixteen rows, two of which run over two lines inside their quotes
    assert.equal(lines.length, 1 + 16 + (text.match(/"two\nlines"/g)?.length ?? 0) + (text.match(/"第一行\n第二行"/g)?.length ?? 0));
    await page.close();
  });
  test('a thousand fills: the list draws what is in view and scrolls down to the oldest', async () => {
    sim.control.setPaper({ books: { option: { form: 'option', fillCount: 1000 } } });
    try {
      const page = await openPaper();
      const box = page.getByTestId('fills-box');
      await expectValue(() => page.getByTestId('fills-table').getAttribute('data-rows'), '1000', 'a thousand fills');
      const drawn = await page.getByTestId('fill-row').count();
      assert.ok(drawn > 10 && drawn < 60, `rows drawn: ${drawn}`);
      const times = () => page.getByTestId('fill-row').evaluateAll((rows) => rows.map((r) => (r.querySelector('td') as HTMLElement).innerText));
      const top = await times();
      await box.evaluate((b) => b.scrollTo(0, b.scrollHeight));
      // the oldest fill, an hour before the second oldest, is the last row
      const oldest = new Date(NOW_MS - 1000 * 3600 * 1000).toLocaleString('sv-SE', { timeZone: 'Asia/Shanghai' }).slice(5, 16);
      await expectValue(async () => (await times()).at(-1), oldest, 'the oldest fill at the bottom');
      assert.notDeepEqual(await times(), top);
      // the header stays on top of the box
      const header = await page.getByTestId('fills-table').locator('thead th').first().boundingBox();
      const frame = await box.boundingBox();
      assert.ok(header && frame && Math.abs(header.y - frame.y) < 2, 'sticky header');
      await page.getByTestId('trade-list').screenshot({ path: `${SHOTS}/paper-trade-list-bottom.png` });
      await page.close();
    } finally {
      sim.control.setPaper({
        books: {
          option: { form: 'option', curve: 'night', ledger: 'missing', fills: 'hostile', fillCount: 16 },
          crypto: { form: 'futures', stats: 'missing', curve: 'realized', ledger: 'short', fillCount: 6 },
        },
      });
    }
  });
});
