import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { api } from '../../../core/api';
import { failures, refusals } from '../../../core/failures';
import type { Position } from '../../../core/records';
import { setBase } from '../../../core/server';
import { startTestServer, type TestServer } from '../../../core/testServer';
import { plainText } from '../../../core/ui/Bidi';
import type { TradeSnapshot } from '../../../core/records';
import { storedLines } from './editor';
import { closeAllResult, createPositionActions, LINES_MOVED, LINES_POSITION_GONE, withFlags, type PositionActionDeps } from './positionActions';

describe('the close-all result', () => {
  it.each([
    ['two locked positions and nothing else', { ok: true, closed: 0, skipped: [{ code: 'a' }, { code: 'b' }], results: [] }, '2 笔已锁定，全平跳过了它们（要平就先解锁）', 'up'],
    ['nothing to close and no answer', null, '引擎没有响应，一笔都没平', 'up'],
    ['nothing closed, the engine says why', { ok: false, error: '不在交易时段' }, '不在交易时段', 'up'],
    ['everything closed', { ok: true, closed: 4, skipped: [], results: [{ ok: true, code: 'a' }] }, '已全平 4 笔', 'ok'],
    ['closed beside locked ones', { closed: 2, skipped: [{}], results: [] }, '已全平 2 笔，跳过 1 笔锁定', 'ok'],
    [
      'three closed and one failed',
      { closed: 3, results: [{ ok: true, code: 'a' }, { ok: false, code: 'm2601-C-3000', error: '无报价' }, { ok: true, code: 'b' }, { ok: true, code: 'c' }] },
      '已平 3 笔，还剩 1 笔没平掉：m2601-C-3000：无报价',
      'warn',
    ],
    ['nothing closed, two failed', { closed: 0, results: [{ ok: false, code: 'a', error: 'x' }, { ok: false }] }, '一笔都没平掉：a：x；--：--', 'up'],
    ['counts and lists of the wrong type', { closed: '3', skipped: 'all', results: { ok: false } }, '引擎没有响应，一笔都没平', 'up'],
  ])('%s', (_name, answer, text, tone) => {
    const r = closeAllResult(answer);
    expect(plainText(r.text)).toBe(text);
    expect(r.tone).toBe(tone);
  });

  it('isolates the engine codes and errors it lists', () => {
    const r = closeAllResult({ closed: 0, results: [{ ok: false, code: 'x\u202E', error: 'e' }] });
    expect(r.text).toBe('一笔都没平掉：\u2068x\u202E\u2069：\u2068e\u2069');
  });
});

describe('the position writes against an engine', () => {
  let server: TestServer;
  let log: string[];
  let sample: boolean;
  const pos: Position = { symbol: 'SR 白糖 2605C6000', code: 'SR605C6000', qty: 7 };

  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());
  beforeEach(() => {
    server.reset();
    setBase(server.base);
    log = [];
    sample = false;
  });
  afterEach(() => {
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });

  const deps = (extra: Partial<PositionActionDeps> = {}): PositionActionDeps => ({
    api,
    isSample: () => sample,
    refresh: () => log.push('refresh'),
    adopt: (t) => log.push(`adopt ${String(t.equity)}`),
    notice: (text) => log.push(`notice ${plainText(text)}`),
    ...extra,
  });
  const sent = () => server.requests.filter((r) => r.method !== 'OPTIONS').map((r) => `${r.method} ${decodeURIComponent(r.url)} ${r.body}`);
  const P = '/api/vuruzavav/trade/positions';

  type Case = [string, (a: ReturnType<typeof createPositionActions>) => Promise<unknown>, string, unknown, unknown, unknown];
  const cases: Case[] = [
    ['save lines', (a) => a.saveLines(pos, { stop: 5900, targets: [{ price: 6300, ratio: 0.5 }] }), `PUT ${P}/SR 白糖 2605C6000/lines {"stop":5900,"targets":[{"price":6300,"ratio":0.5}]}`, { ok: true }, { ok: true, message: '已保存' }, { ok: false, error: '设置失败' }],
    ['clear lines', (a) => a.clearLines(pos), `PUT ${P}/SR 白糖 2605C6000/lines {"stop":null,"targets":[]}`, { ok: true }, { ok: true, message: '线已清除' }, { ok: false, error: '清除失败' }],
    ['add', (a) => a.add(pos, 50000), `POST ${P}/SR 白糖 2605C6000/add {"amount":50000}`, { ok: true, fill: { qty: 3, price: 120.5, fee: 15 } }, { ok: true, message: '已加 3 手 @ 120.50，费 15.00 元' }, { ok: false, error: '加仓失败' }],
    ['add without a fill', (a) => a.add(pos, 800), `POST ${P}/SR 白糖 2605C6000/add {"amount":800}`, { ok: true }, { ok: true, message: '已加仓' }, { ok: false, error: '加仓失败' }],
    ['close a third', (a) => a.close(pos, 1 / 3), `POST ${P}/SR 白糖 2605C6000/close {"ratio":0.3333333333333333}`, { ok: true }, { ok: true }, { ok: false, error: '平仓失败' }],
    ['close all of it', (a) => a.close(pos, 1), `POST ${P}/SR 白糖 2605C6000/close {}`, { ok: true, closed_qty: 7 }, { ok: true }, { ok: false, error: '平仓失败' }],
  ];

  it.each(cases)('%s: the request, the success text, the refusal text and the default failure, each followed by a refresh', async (_name, act, request, okAnswer, okResult, failResult) => {
    const a = createPositionActions(deps());
    const path = request.split(' ').slice(1, -1).join(' ');
    const route = `${request.split(' ')[0]} ${encodeURI(path).replace(/#/g, '%23')}`;
    server.on(route, { body: okAnswer });
    expect(await act(a)).toEqual(okResult);
    server.on(route, { body: { ok: false, error: '不在交易时段' } });
    expect(await act(a)).toEqual({ ok: false, error: '\u2068不在交易时段\u2069' });
    server.on(route, { status: 502, body: 'bad gateway' });
    expect(await act(a)).toEqual(failResult);
    expect(sent()).toEqual([request, request, request]);
    expect(log).toEqual(['refresh', 'refresh', 'refresh']);
  });

  describe('a save compares the lines the editor started from with the latest snapshot', () => {
    const lined: Position = { ...pos, stop: 5900, targets: [{ price: 6300, ratio: 0.5 }, { price: 6500, ratio: 1 }] };
    const opened = storedLines(lined);
    const typed = { stop: 5950, targets: [{ price: 6300, ratio: 0.5 }] };
    const body = `PUT ${P}/SR 白糖 2605C6000/lines {"stop":5950,"targets":[{"price":6300,"ratio":0.5}]}`;
    const snap = (...positions: Position[]): TradeSnapshot => ({ instrument: 'option', positions: [{ symbol: 'other', stop: 1 }, ...positions] });
    type SaveCase = [string, TradeSnapshot | null | undefined, unknown, string[]];
    const saveCases: SaveCase[] = [
      ['unchanged: sent', snap({ ...lined }), { ok: true, message: '已保存' }, [body]],
      ['unchanged but for flags the editor does not edit: sent', snap({ ...lined, targets: [{ price: 6300, ratio: 0.5, armed: false }, { price: 6500 }] }), { ok: true, message: '已保存' }, [body]],
      ['the stop dragged on the chart: nothing sent', snap({ ...lined, stop: 5920 }), { ok: false, error: LINES_MOVED, stale: true }, []],
      ['a target triggered and dropped by the engine: nothing sent', snap({ ...lined, targets: [{ price: 6500, ratio: 1 }] }), { ok: false, error: LINES_MOVED, stale: true }, []],
      ["a target's ratio changed from the chart: nothing sent", snap({ ...lined, targets: [{ price: 6300, ratio: 1 / 3 }, { price: 6500, ratio: 1 }] }), { ok: false, error: LINES_MOVED, stale: true }, []],
      ['the position gone from the snapshot: nothing sent', snap(), { ok: false, error: LINES_POSITION_GONE }, []],
      ['no snapshot known: the position handed over is the latest', undefined, { ok: true, message: '已保存' }, [body]],
    ];
    it.each(saveCases)('%s', async (_name, latest, result, requests) => {
      const a = createPositionActions(deps({ latest: () => latest }));
      server.on(`PUT ${P}/${encodeURIComponent('SR 白糖 2605C6000')}/lines`, { body: { ok: true } });
      expect(await a.saveLines(lined, typed, opened)).toEqual(result);
      expect(sent()).toEqual(requests);
      expect(log).toEqual(requests.length > 0 ? ['refresh'] : []);
    });

    it('clearing sends no line and no list, so it goes out whatever the lines are now', async () => {
      const a = createPositionActions(deps({ latest: () => snap({ ...lined, stop: 1 }) }));
      server.on(`PUT ${P}/${encodeURIComponent('SR 白糖 2605C6000')}/lines`, { body: { ok: true } });
      expect(await a.clearLines(lined)).toEqual({ ok: true, message: '线已清除' });
      expect(sent()).toEqual([`PUT ${P}/SR 白糖 2605C6000/lines {"stop":null,"targets":[]}`]);
    });
  });

  it('the lock goes by code: it adopts the snapshot of its answer, shows its warning, and a refusal shows nothing', async () => {
    const a = createPositionActions(deps());
    server.on(`POST ${P}/SR605C6000/lock`, { body: { ok: true, trade: { equity: 42, positions: [] }, warning: '已锁定，但这笔没有止损线' } });
    expect(await a.toggleLock(pos, true)).toEqual({ ok: true });
    expect(log).toEqual(['adopt 42', 'notice 已锁定，但这笔没有止损线']);
    server.on(`POST ${P}/SR605C6000/lock`, { body: { ok: true } });
    expect(await a.toggleLock(pos, false)).toEqual({ ok: true });
    expect(log.slice(2)).toEqual(['refresh']);
    server.on(`POST ${P}/SR605C6000/lock`, { body: { ok: false, error: 'no' } });
    expect(await a.toggleLock(pos, true)).toEqual({ ok: false });
    expect(log).toHaveLength(3);
    // without a code, the symbol is the key
    server.on(`POST ${P}/X/lock`, { body: { ok: true } });
    await a.toggleLock({ symbol: 'X' }, true);
    expect(sent().map((s) => s.split(' ').slice(1).join(' '))).toEqual([
      `${P}/SR605C6000/lock {"locked":true}`,
      `${P}/SR605C6000/lock {"locked":false}`,
      `${P}/SR605C6000/lock {"locked":true}`,
      `${P}/X/lock {"locked":true}`,
    ]);
  });

  it('close-all adopts the snapshot of its answer, else refreshes, and words the result', async () => {
    const a = createPositionActions(deps());
    server.on(`POST ${P}/close-all`, { body: { ok: true, closed: 2, skipped: [], results: [], trade: { equity: 7 } } });
    expect(await a.closeAll()).toEqual({ text: '已全平 2 笔', tone: 'ok' });
    server.on(`POST ${P}/close-all`, { status: 500, body: {} });
    expect(await a.closeAll()).toEqual({ text: '引擎没有响应，一笔都没平', tone: 'up' });
    expect(log).toEqual(['adopt 7', 'refresh']);
    expect(sent()).toEqual([`POST ${P}/close-all {}`, `POST ${P}/close-all {}`]);
  });

  it('sends nothing while the snapshot is the sample', async () => {
    sample = true;
    const a = createPositionActions(deps());
    const results = await Promise.all([a.saveLines(pos, { stop: 1 }), a.clearLines(pos), a.add(pos, 1000), a.close(pos, 1), a.toggleLock(pos, true)]);
    expect(results.map((r) => r.ok)).toEqual([false, false, false, false, false]);
    expect(await a.closeAll()).toBeNull();
    expect(sent()).toEqual([]);
    expect(log).toEqual([]);
  });

  it('a second press while the first runs sends nothing: lines, add and close share the busy flag, close-all has its own', async () => {
    const seen: { busy: boolean; closingAll: boolean }[] = [];
    const flags = { busy: false, closingAll: false };
    const a = withFlags(createPositionActions(deps()), flags, (f) => seen.push(f));
    const route = `POST ${P}/${encodeURIComponent('SR 白糖 2605C6000')}/close`;
    server.on(route, { body: { ok: true } });
    const held = server.hold(route);
    const first = a.close(pos, 0.5);
    expect(flags.busy).toBe(true);
    expect(await a.close(pos, 0.5)).toBeNull();
    expect(await a.setLines(pos, { stop: 1 })).toBeNull();
    expect(await a.add(pos, 1)).toBeNull();
    expect(await a.closeAll()).toBeNull();
    await held.arrived;
    held.release();
    expect(await first).toEqual({ ok: true });
    expect(flags.busy).toBe(false);
    server.on(`POST ${P}/close-all`, { body: { ok: true, closed: 1 } });
    const all = server.hold(`POST ${P}/close-all`);
    const running = a.closeAll();
    expect(await a.closeAll()).toBeNull();
    await all.arrived;
    all.release();
    expect(await running).toEqual({ text: '已全平 1 笔', tone: 'ok' });
    expect(sent()).toEqual([`POST ${P}/SR 白糖 2605C6000/close {"ratio":0.5}`, `POST ${P}/close-all {}`]);
    expect(seen).toEqual([
      { busy: true, closingAll: false },
      { busy: false, closingAll: false },
      { busy: false, closingAll: true },
      { busy: false, closingAll: false },
    ]);
  });
});

