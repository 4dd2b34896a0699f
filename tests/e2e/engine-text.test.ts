/**
 * Engine text in the built interface in Chromium, against the simulated engine with a few answers
 * replaced by hostile ones: a name ending in an unterminated right-to-left override cannot reorder
 * the symbol beside it (measured glyph by glyph), and very long names in the small screen tables
 * are cut inside the card instead of pushing price, percent and "深聊" out of it. Saves a
 * screenshot of each table under /tmp/qingsun-shots/.
 */
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { buildInterface, openBrowser, PATIENCE, type BrowserSession } from './harness.ts';
import { startSim, type SimHandle } from '../../tools/engine-sim/index.ts';

const SHOTS = '/tmp/qingsun-shots';
const RLO = '\u202e';
const LONG = '超长品种名称'.repeat(10);
const SYMBOL = 'CN.X.a1';

/** The screens the test answers itself; every other request goes to the simulator. */
const SCREENS: Record<string, unknown> = {
  momentum: {
    filter_id: 'momentum',
    rows: [
      { rank: 1, name: `原油${LONG}`, symbol: 'CN.INE.sc2612', price: 578.4, metric_pct: 3.2, dev20: 1.1 },
      { rank: 2, name: `名${RLO}`, symbol: SYMBOL, price: 1234, metric_pct: 1.5, dev20: -0.4 },
      { rank: 3, name: '沥青', symbol: 'CN.SHFE.bu2612', price: 3400, metric_pct: -1.2, dev20: -2 },
    ],
  },
  spread: {
    filter_id: 'spread',
    rows: [
      { symbol: `螺纹钢-铁矿石${LONG}`, formula: `RB - 1.6 × I - 0.5 × J ${LONG}`, metric: '1,234.5', note: `正常区间 800–1,200 ${LONG}`, status: 'watch', sector: `黑色${LONG}${LONG}` },
      { symbol: '豆粕-菜粕', formula: 'M - RM', metric: '312', note: '200–400', status: 'normal', sector: '农产品' },
    ],
  },
  'near-expiry': {
    filter_id: 'near-expiry',
    rows: [],
    products: [
      { name: `沪铜期权${LONG}`, symbol: 'CN.SHFE.cu2612', sector: `有色${LONG}`, days: 2, expiry: '2026-11-25', contracts: 48 },
      { name: '豆粕期权', symbol: 'CN.DCE.m2701', sector: '农产品', days: 9, expiry: '2026-12-07', contracts: 30 },
    ],
  },
};

let build: string;
let session: BrowserSession;
let sim: SimHandle;
let page: Page;

before(async () => {
  build = await buildInterface();
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, alwaysOpen: true, staticDir: build });
  session = await openBrowser({ width: 1440, height: 900 });
  page = session.page;
  page.setDefaultTimeout(PATIENCE);
  mkdirSync(SHOTS, { recursive: true });
  await page.route(/\/api\/vuruzavav\/screen\?filter=(momentum|spread|near-expiry)(&|$)/, (route) => {
    const id = new URL(route.request().url()).searchParams.get('filter') ?? '';
    void route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(SCREENS[id]) });
  });
  await page.route(/\/api\/meta$/, (route) =>
    void route.fulfill({
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify({ live: true, now_ts: 0, timeframes: ['1m'], symbols: [{ uid: SYMBOL, code: SYMBOL, name: `名${RLO}`, exchange: 'X' }] }),
    }),
  );
  await page.goto(`${sim.url}/#/`);
  await page.getByTestId('focus-card').waitFor();
});

after(async () => {
  await session?.close();
  await sim?.close();
  if (build) rmSync(build, { recursive: true, force: true });
});

const focus = () => page.getByTestId('focus-card');

async function showScreen(chipName: string, table: string): Promise<void> {
  await focus().locator(`button[title="${chipName}"]`).click();
  await focus().getByTestId(table).waitFor();
}

/**
 * Where the glyphs of an element's text stand, left to right on the screen, in the order of the
 * text: for text shown in its own order every x is larger than the one before.
 */
function glyphXs(page: Page, selector: string, text: string): Promise<number[]> {
  return page.evaluate(
    ([sel, want]) => {
      const el = Array.from(document.querySelectorAll(sel)).find((e) => e.textContent === want);
      const node = el?.firstChild;
      if (!node) return [];
      const range = document.createRange();
      const xs: number[] = [];
      for (let i = 0; i < want.length; i++) {
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        xs.push(range.getBoundingClientRect().left);
      }
      return xs;
    },
    [selector, text] as const,
  );
}

const increasing = (xs: number[]) => xs.length > 1 && xs.every((x, i) => i === 0 || x > xs[i - 1]);

describe('engine text in Chromium', () => {
  test('a name ending in an unterminated right-to-left override leaves the symbol beside it in its order', async () => {
    await showScreen('多空动量', 'momentum-table');
    const table = focus().getByTestId('momentum-table');
    await table.getByText(SYMBOL, { exact: true }).waitFor();
    const xs = await glyphXs(page, '[data-testid="momentum-table"] bdi', SYMBOL);
    assert.equal(xs.length, SYMBOL.length);
    assert.ok(increasing(xs), `"${SYMBOL}" drawn left to right: ${xs.join(', ')}`);
    const looks = await page.evaluate((name) => {
      const boxes = Array.from(document.querySelectorAll('[data-testid="momentum-table"] bdi'));
      const nameBox = boxes.find((b) => b.textContent === name)!;
      const symbolBox = boxes.find((b) => b.textContent === 'CN.X.a1')!;
      return {
        styles: [nameBox, symbolBox].map((b) => getComputedStyle(b).unicodeBidi),
        nameRight: nameBox.getBoundingClientRect().right,
        symbolLeft: symbolBox.getBoundingClientRect().left,
      };
    }, `名${RLO}`);
    assert.deepEqual(looks.styles, ['isolate', 'isolate']);
    assert.ok(looks.nameRight <= looks.symbolLeft, `the symbol stands right of the name: ${JSON.stringify(looks)}`);

    // The same pair in the command palette's title "{name}　{code}".
    await page.keyboard.press('Control+k');
    await page.getByRole('combobox').fill('CN.X');
    const option = page.getByRole('option').filter({ hasText: SYMBOL }).first();
    await option.waitFor();
    const inPalette = await glyphXs(page, '.lp-pal-title-text bdi', SYMBOL);
    assert.ok(increasing(inPalette), `"${SYMBOL}" in the palette drawn left to right: ${inPalette.join(', ')}`);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: '全局搜索' }).waitFor({ state: 'detached' });
  });

  for (const [chip, table] of [
    ['多空动量', 'momentum-table'],
    ['产业价差', 'spread-table'],
    ['临期期权', 'expiry-table'],
  ] as const) {
    test(`long names in the ${table}: cut with an ellipsis inside the card, full text as tooltip, no cell wraps`, async () => {
      await showScreen(chip, table);
      const box = focus().getByTestId(table);
      await box.locator('tbody tr').first().waitFor();
      await focus().scrollIntoViewIfNeeded();
      // Raw figures from the page; the checks are made here (no helper functions inside the page).
      const raw = await page.evaluate((id) => {
        const card = document.querySelector('[data-testid="focus-card"]')!.getBoundingClientRect();
        const scroll = document.querySelector(`[data-testid="${id}"]`) as HTMLElement;
        const area = scroll.getBoundingClientRect();
        const rows = Array.from(scroll.querySelectorAll('tbody tr')) as HTMLElement[];
        return {
          card: [card.left, card.right],
          area: [area.left, area.right],
          overflowX: scroll.scrollWidth - scroll.clientWidth,
          cells: rows.flatMap((tr) => Array.from(tr.children).map((td) => [td.textContent ?? '', td.getBoundingClientRect().left, td.getBoundingClientRect().right] as const)),
          buttons: Array.from(scroll.querySelectorAll('button'))
            .filter((b) => b.textContent === '深聊')
            .map((b) => [b.getBoundingClientRect().left, b.getBoundingClientRect().right] as const),
          heights: rows.filter((tr) => !tr.dataset.caption).map((tr) => Math.round(tr.getBoundingClientRect().height)),
          cuts: (Array.from(scroll.querySelectorAll('[data-cut]')) as HTMLElement[])
            .filter((el) => el.scrollWidth > el.clientWidth)
            .map((el) => ({ title: el.getAttribute('title') ?? '', text: el.textContent ?? '', ellipsis: getComputedStyle(el).textOverflow })),
        };
      }, table);
      const inside = ([l, r]: readonly [number, number]) =>
        l >= raw.area[0] - 0.5 && r <= raw.area[1] + 0.5 && l >= raw.card[0] && r <= raw.card[1];
      const m = {
        overflowX: raw.overflowX,
        // every cell of every row (buttons, figures, captions) lies within the visible box and the card
        outside: raw.cells.filter(([, l, r]) => !inside([l, r])).map(([text]) => text.slice(0, 20)),
        buttons: raw.buttons.map(inside),
        heights: raw.heights,
        cuts: raw.cuts,
      };
      await focus().screenshot({ path: join(SHOTS, `engine-text-${table}.png`) });
      assert.equal(m.overflowX, 0, 'the table is no wider than its box');
      assert.deepEqual(m.outside, [], 'no cell outside the visible box');
      assert.ok(m.buttons.length >= 2 && m.buttons.every(Boolean), `every 深聊 inside the card: ${m.buttons}`);
      assert.ok(Math.max(...m.heights) - Math.min(...m.heights) <= 1, `rows of one line: ${m.heights}`);
      assert.ok(m.cuts.length > 0, 'the long names are cut');
      for (const c of m.cuts) {
        assert.equal(c.ellipsis, 'ellipsis');
        assert.ok(c.text.includes(LONG), `a cut cell holds the long text: ${c.text.slice(0, 30)}`);
        assert.ok(c.title.replace(/[\u2068\u2069]/g, '').replace(/ /g, '') === c.text.replace(/ /g, ''), `the tooltip is the full text: ${c.title.slice(0, 30)}`);
      }
    });
  }

  test('the page raised no error', () => {
    assert.deepEqual(session.errors, []);
  });
});
