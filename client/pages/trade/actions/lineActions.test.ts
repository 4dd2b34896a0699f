import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { api } from '../../../core/api';
import { failures, refusals } from '../../../core/failures';
import type { Position, TradeSnapshot } from '../../../core/records';
import { setBase } from '../../../core/server';
import { startTestServer, type TestServer } from '../../../core/testServer';
import { plainText } from '../../../core/ui/Bidi';
import {
  alreadyCrossed,
  choiceLabel,
  createLine,
  createNotice,
  deleteLine,
  LINE_GONE_DELETE,
  LINE_GONE_MOVE,
  LINE_GONE_RATIO,
  LOOKUP_CREATE,
  LOOKUP_DELETE,
  LOOKUP_MOVE,
  LOOKUP_RATIO,
  moveLine,
  NO_OPTION_HERE,
  NO_REFERENCE,
  parseLineId,
  setRatio,
  sideOf,
  type LineActionContext,
  type LineActionResult,
} from './lineActions';

const U = 'CN.DCE.m2605';
const call: Position = {
  symbol: 'm2605-C-3000', code: 'm2605-C-3000', instrument: 'option', is_call: true, underlying: U, entry_underlying: 3000, mark_underlying: 3050,
  stop: 2950, targets: [{ price: 3100, ratio: 0.5, armed: true }, { price: 3200, ratio: 1, armed: true }],
};
const put: Position = { symbol: 'm2605-P-3000', code: 'm2605-P-3000', instrument: 'option', is_call: false, underlying: 'CN.DCE.m2609', entry_underlying: 3000, mark_underlying: 2900, stop: null, targets: [] };
const trade: TradeSnapshot = { instrument: 'option', positions: [call, put] };

describe('the line ids and the side of a new line', () => {
  it.each([
    ['m2605-C-3000', { symbol: 'm2605-C-3000', target: null }],
    ['m2605-C-3000#t0', { symbol: 'm2605-C-3000', target: 0 }],
    ['m2605-C-3000#t12', { symbol: 'm2605-C-3000', target: 12 }],
    ['m2605-C-3000#x', { symbol: 'm2605-C-3000', target: null }],
  ])('%s', (id, want) => {
    expect(parseLineId(id)).toEqual(want);
  });

  it.each([
    // call: below the reference a stop, else a target; put: above a stop, else a target
    [true, 2990, 'stop'],
    [true, 3000, 'target'],
    [true, 3010, 'target'],
    [false, 3010, 'stop'],
    [false, 3000, 'target'],
    [false, 2990, 'target'],
  ] as const)('a %s line at %s against 3000 is a %s', (isCall, price, side) => {
    expect(sideOf(isCall, price, 3000)).toBe(side);
  });

  it.each([
    [true, 'stop', 3050, true],
    [true, 'stop', 3049, false],
    [false, 'stop', 3050, true],
    [false, 'stop', 3051, false],
    [true, 'target', 3050, true],
    [true, 'target', 3051, false],
    [false, 'target', 3050, true],
    [false, 'target', 3049, false],
  ] as const)('against a mark of 3050, is a %s %s at %s already crossed: %s', (isCall, side, price, crossed) => {
    expect(alreadyCrossed(isCall, side, price, 3050)).toBe(crossed);
  });

  it.each([
    ['a call stop below the entry', call, 'stop', 2980, '已把止损设在 2,980.00（m2605-C-3000，相对成交价 3,000.00）'],
    ['a call target above the mark', call, 'target', 3120, '已把止盈（全平）设在 3,120.00（m2605-C-3000，相对成交价 3,000.00） · 点这条线可以改成平 1/3、1/2，或者删掉'],
    [
      "a put's target above the current price",
      put,
      'target',
      2950,
      '已把止盈（全平）设在 2,950.00（m2605-P-3000，相对成交价 3,000.00） · 已在现价 2,900.00 外侧，下一根 1m 收盘即触发 · 点这条线可以改成平 1/3、1/2，或者删掉',
    ],
    ['an old position without the entry, by symbol', { symbol: 'S', is_call: true, mark_underlying: 100 }, 'stop', 101, '已把止损设在 101.00（S，相对成交价 —） · 已在现价 100.00 外侧，下一根 1m 收盘即触发'],
  ] as const)('the notice of %s', (_name, pos, side, price, text) => {
    expect(plainText(createNotice(pos, side, price))).toBe(text);
  });
});

describe('the chart gestures against an engine', () => {
  let server: TestServer;
  let ctx: LineActionContext;
  const P = '/api/vuruzavav/trade/positions';

  beforeAll(async () => {
    server = await startTestServer((req) => ({ body: req.url.includes('REFUSE') ? { ok: false, error: '止损要在成交价下方' } : { ok: true } }));
  });
  afterAll(() => server.close());
  beforeEach(() => {
    server.reset();
    server.respond = () => ({ body: { ok: true } });
    setBase(server.base);
    ctx = { trade, symbol: U, api };
  });
  afterEach(() => {
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });
  const sent = () => server.requests.filter((r) => r.method !== 'OPTIONS').map((r) => `${r.method} ${decodeURIComponent(r.url.slice(P.length))} ${r.body}`);
  const plain = (r: LineActionResult) => ({ ...r, ...(r.error !== undefined ? { error: plainText(r.error) } : {}), ...(r.notice !== undefined ? { notice: plainText(r.notice) } : {}) });

  type Case = [string, () => Promise<LineActionResult>, string | null, LineActionResult];
  const cases: Case[] = [
    ['move the stop', () => moveLine(ctx, 'm2605-C-3000', 'stop', 2960), 'PUT /m2605-C-3000/lines {"stop":2960}', { clearNotice: false, refresh: true }],
    ['move target 2', () => moveLine(ctx, 'm2605-C-3000#t1', 'target', 3250), 'PUT /m2605-C-3000/lines {"targets":[{"price":3100,"ratio":0.5},{"price":3250,"ratio":1}]}', { clearNotice: false, refresh: true }],
    ["move a call's target below the entry: sent as it is", () => moveLine(ctx, 'm2605-C-3000#t0', 'target', 2900), 'PUT /m2605-C-3000/lines {"targets":[{"price":2900,"ratio":0.5},{"price":3200,"ratio":1}]}', { clearNotice: false, refresh: true }],
    ['move a target of a position gone', () => moveLine(ctx, 'gone#t0', 'target', 1), null, { error: LOOKUP_MOVE, clearNotice: false, refresh: false }],
    ['move a target index past the list', () => moveLine(ctx, 'm2605-C-3000#t5', 'target', 1), null, { error: LOOKUP_MOVE, clearNotice: false, refresh: false }],
    ['delete the stop', () => deleteLine(ctx, 'm2605-C-3000', 'stop'), 'PUT /m2605-C-3000/lines {"stop":null}', { notice: '已删掉 m2605-C-3000 的止损线', clearNotice: true, refresh: true }],
    ['delete target 1', () => deleteLine(ctx, 'm2605-C-3000#t0', 'target'), 'PUT /m2605-C-3000/lines {"targets":[{"price":3200,"ratio":1}]}', { notice: '已删掉 m2605-C-3000 的第 1 条止盈线', clearNotice: true, refresh: true }],
    ['delete a target of a position gone', () => deleteLine(ctx, 'gone#t0', 'target'), null, { error: LOOKUP_DELETE, clearNotice: true, refresh: false }],
    ['set the ratio of target 2', () => setRatio(ctx, 'm2605-C-3000#t1', 1 / 3), 'PUT /m2605-C-3000/lines {"targets":[{"price":3100,"ratio":0.5},{"price":3200,"ratio":0.3333333333333333}]}', { notice: 'm2605-C-3000 第 2 条止盈线改为 平1/3', clearNotice: true, refresh: true }],
    ['set the ratio of a position gone', () => setRatio(ctx, 'gone#t1', 0.5), null, { error: LOOKUP_RATIO, clearNotice: true, refresh: false }],
    ['draw below the entry of a call: a stop', () => createLine(ctx, 2980), 'PUT /m2605-C-3000/lines {"stop":2980}', { notice: '已把止损设在 2,980.00（m2605-C-3000，相对成交价 3,000.00）', clearNotice: true, refresh: true, endDraw: true }],
    [
      'draw above the entry of a call: a target closing all, after the stored ones',
      () => createLine(ctx, 3080),
      'PUT /m2605-C-3000/lines {"targets":[{"price":3100,"ratio":0.5},{"price":3200,"ratio":1},{"price":3080,"ratio":1}]}',
      { notice: '已把止盈（全平）设在 3,080.00（m2605-C-3000，相对成交价 3,000.00） · 点这条线可以改成平 1/3、1/2，或者删掉', clearNotice: true, refresh: true, endDraw: true },
    ],
    ['draw on a symbol without an option position', () => createLine({ ...ctx, symbol: 'CN.SHFE.rb2605' }, 3000), null, { error: NO_OPTION_HERE, clearNotice: true, refresh: false, endDraw: true }],
    [
      'draw for a position without any reference price',
      () => createLine({ ...ctx, trade: { instrument: 'option', positions: [{ ...call, entry_underlying: 0, mark_underlying: null }] } }, 3000),
      null,
      { error: NO_REFERENCE, clearNotice: true, refresh: false },
    ],
  ];

  it.each(cases)('%s', async (_name, act, request, result) => {
    expect(plain(await act())).toEqual(result);
    expect(sent()).toEqual(request === null ? [] : [request]);
  });

  it.each([
    ['move', () => moveLine(ctx, 'REFUSE', 'stop', 1), { error: '止损要在成交价下方', clearNotice: false, refresh: true }, { error: '设线失败', clearNotice: false, refresh: true }],
    ['delete', () => deleteLine(ctx, 'REFUSE', 'stop'), { error: '止损要在成交价下方', clearNotice: true, refresh: true }, { error: '删线失败', clearNotice: true, refresh: true }],
    [
      'ratio',
      () => setRatio({ ...ctx, trade: { positions: [{ ...call, symbol: 'REFUSE' }] } }, 'REFUSE#t0', 1),
      { error: '止损要在成交价下方', clearNotice: true, refresh: true },
      { error: '改比例失败', clearNotice: true, refresh: true },
    ],
    [
      'draw: draw mode stays and nothing is read again',
      () => createLine({ ...ctx, trade: { instrument: 'option', positions: [{ ...call, symbol: 'REFUSE' }] } }, 2980),
      { error: '止损要在成交价下方', clearNotice: true, refresh: false },
      { error: '设线失败', clearNotice: true, refresh: false },
    ],
  ] as const)('a refused %s shows the engine error, else its own words', async (_name, act, refused, failed) => {
    server.respond = () => ({ body: { ok: false, error: '止损要在成交价下方' } });
    expect(plain(await act())).toEqual(refused);
    server.respond = () => ({ status: 503, body: 'down' });
    expect(plain(await act())).toEqual(failed);
  });

  describe('a target is found by the price and ratio the chart drew, not by its index', () => {
    // The chart drew [3100 平1/2, 3200 全平]; the first target has triggered and gone since.
    const drawnT0 = { price: 3100, ratio: 0.5 };
    const drawnT1 = { price: 3200, ratio: 1 };
    const now = (targets: unknown[]): LineActionContext => ({ ...ctx, trade: { instrument: 'option', positions: [{ ...call, targets: targets as never }] } });
    const shifted = () => now([{ price: 3200, ratio: 1 }]);
    const cases: Case[] = [
      ['move the second target after the first went', () => moveLine(shifted(), 'm2605-C-3000#t1', 'target', 3250, drawnT1), 'PUT /m2605-C-3000/lines {"targets":[{"price":3250,"ratio":1}]}', { clearNotice: false, refresh: true }],
      ['delete it', () => deleteLine(shifted(), 'm2605-C-3000#t1', 'target', drawnT1), 'PUT /m2605-C-3000/lines {"targets":[]}', { notice: '已删掉 m2605-C-3000 的第 1 条止盈线', clearNotice: true, refresh: true }],
      ['set its ratio', () => setRatio(shifted(), 'm2605-C-3000#t1', 0.5, drawnT1), 'PUT /m2605-C-3000/lines {"targets":[{"price":3200,"ratio":0.5}]}', { notice: 'm2605-C-3000 第 1 条止盈线改为 平1/2', clearNotice: true, refresh: true }],
      ['move the target that went: nothing sent, the lines read again', () => moveLine(shifted(), 'm2605-C-3000#t0', 'target', 3150, drawnT0), null, { error: LINE_GONE_MOVE, clearNotice: false, refresh: true }],
      ['delete it', () => deleteLine(shifted(), 'm2605-C-3000#t0', 'target', drawnT0), null, { error: LINE_GONE_DELETE, clearNotice: true, refresh: true }],
      ['set its ratio', () => setRatio(shifted(), 'm2605-C-3000#t0', 1, drawnT0), null, { error: LINE_GONE_RATIO, clearNotice: true, refresh: true }],
      ['a target the engine moved meanwhile', () => moveLine(now([{ price: 3100, ratio: 0.5 }, { price: 3210, ratio: 1 }]), 'm2605-C-3000#t1', 'target', 3300, drawnT1), null, { error: LINE_GONE_MOVE, clearNotice: false, refresh: true }],
      ['a target whose ratio changed meanwhile', () => deleteLine(now([{ price: 3100, ratio: 0.5 }, { price: 3200, ratio: 0.5 }]), 'm2605-C-3000#t1', 'target', drawnT1), null, { error: LINE_GONE_DELETE, clearNotice: true, refresh: true }],
      ['two alike: the one at the drawn index', () => deleteLine(now([{ price: 3200, ratio: 1 }, { price: 3200, ratio: 1 }, { price: 3300, ratio: 1 }]), 'm2605-C-3000#t1', 'target', drawnT1), 'PUT /m2605-C-3000/lines {"targets":[{"price":3200,"ratio":1},{"price":3300,"ratio":1}]}', { notice: '已删掉 m2605-C-3000 的第 2 条止盈线', clearNotice: true, refresh: true }],
      ['a stored target without a ratio is the drawn one without a ratio', () => setRatio(now([{ price: 3200 }]), 'm2605-C-3000#t0', 0.5, { price: 3200, ratio: null }), 'PUT /m2605-C-3000/lines {"targets":[{"price":3200,"ratio":0.5}]}', { notice: 'm2605-C-3000 第 1 条止盈线改为 平1/2', clearNotice: true, refresh: true }],
      ['the position gone: the lookup text as before', () => moveLine({ ...ctx, trade: { positions: [] } }, 'm2605-C-3000#t1', 'target', 3300, drawnT1), null, { error: LOOKUP_MOVE, clearNotice: false, refresh: false }],
      ['without the drawn line the index decides', () => moveLine(shifted(), 'm2605-C-3000#t0', 'target', 3150), 'PUT /m2605-C-3000/lines {"targets":[{"price":3150,"ratio":1}]}', { clearNotice: false, refresh: true }],
    ];
    it.each(cases)('%s', async (_name, act, request, result) => {
      expect(plain(await act())).toEqual(result);
      expect(sent()).toEqual(request === null ? [] : [request]);
    });
  });

  describe('a line drawn on an underlying with several option positions asks which one', () => {
    const second: Position = { ...call, symbol: 'm2605-P-3100', code: 'm2605-P-3100', is_call: false, strike: 3100, qty: -2, entry_underlying: 3020, stop: 3080, targets: [] };
    const two = (): LineActionContext => ({ ...ctx, trade: { instrument: 'option', positions: [call, put, second] } });
    const cases: Case[] = [
      [
        'none named: the choice, nothing sent, draw mode kept',
        () => createLine(two(), 2980),
        null,
        {
          choose: [
            { symbol: 'm2605-C-3000', code: 'm2605-C-3000', label: 'm2605-C-3000 · 认购' },
            { symbol: 'm2605-P-3100', code: 'm2605-P-3100', label: 'm2605-P-3100 · 认沽 3,100 · 2 手' },
          ],
          clearNotice: true,
          refresh: false,
        },
      ],
      ['the second named: its stop, judged against its own entry', () => createLine(two(), 3050, 'm2605-P-3100'), 'PUT /m2605-P-3100/lines {"stop":3050}', { notice: '已把止损设在 3,050.00（m2605-P-3100，相对成交价 3,020.00） · 已在现价 3,050.00 外侧，下一根 1m 收盘即触发', clearNotice: true, refresh: true, endDraw: true }],
      ['the first named: its target', () => createLine(two(), 3080, 'm2605-C-3000'), 'PUT /m2605-C-3000/lines {"targets":[{"price":3100,"ratio":0.5},{"price":3200,"ratio":1},{"price":3080,"ratio":1}]}', { notice: '已把止盈（全平）设在 3,080.00（m2605-C-3000，相对成交价 3,000.00） · 点这条线可以改成平 1/3、1/2，或者删掉', clearNotice: true, refresh: true, endDraw: true }],
      ['a position closed meanwhile', () => createLine(two(), 3080, 'gone'), null, { error: LOOKUP_CREATE, clearNotice: true, refresh: true }],
      ['a position on another underlying', () => createLine(two(), 3080, 'm2605-P-3000'), null, { error: LOOKUP_CREATE, clearNotice: true, refresh: true }],
      ['one position there: no question', () => createLine({ ...ctx, symbol: 'CN.DCE.m2609' }, 2950), 'PUT /m2605-P-3000/lines {"targets":[{"price":2950,"ratio":1}]}', { notice: '已把止盈（全平）设在 2,950.00（m2605-P-3000，相对成交价 3,000.00） · 已在现价 2,900.00 外侧，下一根 1m 收盘即触发 · 点这条线可以改成平 1/3、1/2，或者删掉', clearNotice: true, refresh: true, endDraw: true }],
    ];
    it.each(cases)('%s', async (_name, act, request, result) => {
      const r = await act();
      expect({ ...plain(r), ...(r.choose ? { choose: r.choose.map((c) => ({ ...c, label: plainText(c.label) })) } : {}) }).toEqual(result);
      expect(sent()).toEqual(request === null ? [] : [request]);
    });

    it.each([
      [{ symbol: 'S', strike: 2.5, is_call: true, qty: 3 }, 'S · 认购 2.50 · 3 手'],
      [{ code: 'C', symbol: 'S', strike: 'x' as never, qty: null }, 'C'],
      [{ code: 'C\u202E', is_call: false, strike: 3000 }, 'C\u202E · 认沽 3,000'],
    ] as [Position, string][])('labels %j', (pos, label) => {
      expect(plainText(choiceLabel(pos))).toBe(label);
    });
  });

  it('a sample snapshot sends no line', async () => {
    const s = { ...ctx, sample: true };
    const results = await Promise.all([moveLine(s, 'm2605-C-3000', 'stop', 1), deleteLine(s, 'm2605-C-3000', 'stop'), setRatio(s, 'm2605-C-3000#t0', 1), createLine(s, 2980)]);
    expect(results.every((r) => r.error !== undefined && !r.refresh && !r.endDraw)).toBe(true);
    expect(sent()).toEqual([]);
  });
});
