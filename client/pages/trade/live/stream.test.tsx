import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { api, paths, type ApiClient } from '../../../core/api';
import { failures } from '../../../core/failures';
import type { Signal } from '../../../core/records';
import { setBase } from '../../../core/server';
import { startTestServer, type RecordedRequest, type TestServer } from '../../../core/testServer';
import { EMPTY_RANGE, EMPTY_TODAY, SignalStream, type SignalStreamProps } from './SignalStream';
import {
  deskDayStart,
  INITIAL_FILTERS,
  openingStreamQuery,
  rangeBounds,
  ruleOptions,
  SignalStreamModel,
  type StreamFilters,
} from './stream';

/** Unix seconds of a Beijing wall-clock time. */
const bj = (y: number, mo: number, d: number, h: number, mi = 0, s = 0) => Date.UTC(y, mo - 1, d, h - 8, mi, s) / 1000;

/** 21:30 Beijing time: night trading has begun, and "today" still starts at 20:00 of the day before. */
const NOW = bj(2026, 10, 15, 21, 30);
const TODAY_START = bj(2026, 10, 14, 20);

/* ------------------------------------------------------------------ a small engine */

type Sig = Required<Pick<Signal, 'dedup_key' | 'rule_id' | 'symbol' | 'direction' | 'timeframe' | 'fired_at' | 'trigger_price' | 'trading_day' | 'read'>>;

const RULES = ['range-break-1m', 'ma-breakout', 'volume-spike'];

function sig(i: number, over: Partial<Sig> = {}): Sig {
  return {
    dedup_key: `K${i}`,
    rule_id: RULES[i % RULES.length],
    symbol: i % 2 ? 'CN.INE.sc888' : 'CN.CZCE.TA888',
    direction: i % 2 ? 'long' : 'short',
    timeframe: '1m',
    fired_at: TODAY_START + i * 30,
    trigger_price: 500 + i,
    trading_day: '2026-10-15',
    read: false,
    ...over,
  };
}

/**
 * The engine's signal store as the stream reads it: pages newest first from `offset`, the filters
 * and bounds of the query, and read marks.
 */
class Engine {
  constructor(public signals: Sig[]) {}

  static of(count: number, from = 0): Engine {
    return new Engine(Array.from({ length: count }, (_, i) => sig(from + i)));
  }

  fire(i: number): Sig {
    const s = sig(i, { fired_at: TODAY_START + i * 30 });
    this.signals.push(s);
    return s;
  }

  page(url: string) {
    const q = new URL(url, 'http://x').searchParams;
    const n = (k: string) => (q.has(k) ? Number(q.get(k)) : null);
    let rows = this.signals.slice().sort((a, b) => b.fired_at - a.fired_at);
    if (q.get('rule_id')) rows = rows.filter((s) => s.rule_id === q.get('rule_id'));
    if (q.get('symbol')) rows = rows.filter((s) => s.symbol === q.get('symbol'));
    const since = n('since');
    const until = n('until');
    if (since !== null) rows = rows.filter((s) => s.fired_at >= since);
    if (until !== null) rows = rows.filter((s) => s.fired_at <= until);
    const limit = n('limit') ?? 50;
    const offset = n('offset') ?? 0;
    const page = rows.slice(offset, offset + limit);
    return {
      total: rows.length,
      offset,
      limit,
      has_older: offset + page.length < rows.length,
      unread: rows.filter((s) => !s.read).length,
      first_at: rows.at(-1)?.fired_at ?? null,
      last_at: rows[0]?.fired_at ?? null,
      signals: page.map((s) => ({ ...s })),
    };
  }

  mark(body: string) {
    const b = JSON.parse(body) as { keys?: string[]; all?: boolean };
    for (const s of this.signals) if (b.all === true || b.keys?.includes(s.dedup_key)) s.read = true;
    return { ok: true };
  }

  serve(server: TestServer): this {
    server.on('GET /api/signals', (req) => ({ body: this.page(req.url) }));
    server.on('POST /api/vuruzavav/signals/read', (req) => ({ body: this.mark(req.body) }));
    return this;
  }
}

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.close());

function reset() {
  server.reset();
  for (const e of failures.list()) failures.clear(e.path);
  setBase(server.base);
}
beforeEach(reset);
afterEach(reset);

/** The real operations table, with the calls the model makes noted as they are made. */
function recorded(): { api: ApiClient; calls: [string, unknown[]][]; answers: Promise<unknown>[] } {
  const calls: [string, unknown[]][] = [];
  const answers: Promise<unknown>[] = [];
  const proxy = new Proxy(api, {
    get(target, name, receiver) {
      const value: unknown = Reflect.get(target, name, receiver);
      if (typeof value !== 'function') return value;
      return (...args: unknown[]) => {
        calls.push([String(name), args]);
        const answer = (value as (...a: unknown[]) => Promise<unknown>).apply(target, args);
        answers.push(answer);
        return answer;
      };
    },
  });
  return { api: proxy, calls, answers };
}

const signalReads = () => server.requests.filter((r) => r.method === 'GET' && r.url.startsWith('/api/signals'));
const writes = () => server.requests.filter((r) => r.method === 'POST');
const offsetOf = (r: RecordedRequest) => Number(new URL(r.url, 'http://x').searchParams.get('offset') ?? 0);
const heldKeys = (m: SignalStreamModel) => (m.getState().page?.signals ?? []).map((s) => s.dedup_key);

/** A started model holding the engine's opening page. */
async function opened(opts: { refreshMs?: number } = {}) {
  const rec = recorded();
  const model = new SignalStreamModel({ api: rec.api, now: () => NOW, refreshMs: opts.refreshMs ?? 3_600_000 });
  model.start();
  model.adopt(await api.signals(openingStreamQuery(NOW)));
  return { model, ...rec };
}

let started: { model: SignalStreamModel; answers: Promise<unknown>[] }[] = [];
afterEach(async () => {
  // Every request a test started is answered before the next test's engine is served, so that a
  // late read mark cannot land there.
  for (const { model } of started) model.stop();
  server.reset();
  await Promise.allSettled(started.flatMap((o) => o.answers));
  started = [];
});
async function openModel(opts: { refreshMs?: number } = {}) {
  const o = await opened(opts);
  started.push(o);
  return o;
}

/* ------------------------------------------------------------------ pure parts */

describe('the desk day and the ranges', () => {
  it.each([
    ['21:30, night trading under way', bj(2026, 10, 15, 21, 30), 1, bj(2026, 10, 14, 20)],
    ['just after midnight', bj(2026, 10, 15, 0, 5), 1, bj(2026, 10, 14, 20)],
    ['19:59', bj(2026, 10, 15, 19, 59), 1, bj(2026, 10, 14, 20)],
    ['20:00 sharp', bj(2026, 10, 15, 20, 0), 1, bj(2026, 10, 14, 20)],
    ['07:59, the UTC day still the one before', bj(2026, 10, 16, 7, 59), 1, bj(2026, 10, 15, 20)],
    ['three days', bj(2026, 10, 15, 21, 30), 3, bj(2026, 10, 12, 20)],
    ['seven days across a month', bj(2026, 10, 3, 9, 0), 7, bj(2026, 9, 26, 20)],
    ['thirty days', bj(2026, 10, 15, 21, 30), 30, bj(2026, 9, 15, 20)],
  ])('%s', (_name, now, days, start) => {
    expect(deskDayStart(now, days)).toBe(start);
  });

  it.each<[string, string, string, string, { since: number | null; until: number | null }]>([
    ['all time', '0', '', '', { since: null, until: null }],
    ['today', '1', '', '', { since: TODAY_START, until: null }],
    ['3 days', '3', '', '', { since: bj(2026, 10, 12, 20), until: null }],
    ['7 days', '7', '', '', { since: bj(2026, 10, 8, 20), until: null }],
    ['30 days', '30', '', '', { since: bj(2026, 9, 15, 20), until: null }],
    ['custom, both dates', 'custom', '2026-10-01', '2026-10-03', { since: bj(2026, 10, 1, 0), until: bj(2026, 10, 3, 23, 59, 59) }],
    ['custom, only the to-date', 'custom', '', '2026-10-03', { since: null, until: bj(2026, 10, 3, 23, 59, 59) }],
    ['custom, only the from-date', 'custom', '2026-10-01', '', { since: bj(2026, 10, 1, 0), until: null }],
    ['custom, no dates', 'custom', '', '', { since: null, until: null }],
    ['custom, a day that does not exist', 'custom', '2026-02-30', 'yesterday', { since: null, until: null }],
    ['an unknown key', '5', '', '', { since: null, until: null }],
  ])('%s', (_name, range, from, to, bounds) => {
    expect(rangeBounds(range, from, to, NOW)).toEqual(bounds);
  });

  it('the opening read is the first 200 of today; the rule list is the held rules, distinct and sorted, with the chosen one', () => {
    expect(paths.signals(openingStreamQuery(NOW))).toBe(`/api/signals?limit=200&since=${TODAY_START}`);
    const held = [sig(1), sig(2), sig(3), sig(4), { rule_id: 7 }, null, { rule_id: '' }];
    expect(ruleOptions(held)).toEqual(['ma-breakout', 'range-break-1m', 'volume-spike']);
    expect(ruleOptions([], 'zz-rule')).toEqual(['zz-rule']);
    expect(ruleOptions('not a list' as unknown as unknown[])).toEqual([]);
  });
});

/* ------------------------------------------------------------------ the model */

describe('reading and paging', () => {
  it('holds a page in ascending time whatever the engine sends, each dedup key once', async () => {
    const engine = Engine.of(5).serve(server);
    const { model } = await openModel();
    expect(heldKeys(model)).toEqual(['K0', 'K1', 'K2', 'K3', 'K4']);
    expect(model.getState().page).toMatchObject({ total: 5, offset: 0, unread: 5, has_older: false });
    expect(model.getState().sample).toBe(false);
    // an engine that repeats a signal within a page
    server.on('GET /api/signals', (req) => {
      const page = engine.page(req.url);
      return { body: { ...page, signals: [...page.signals, page.signals[1]] } };
    });
    model.setFilters({ range: '0' });
    await waitFor(() => expect(model.getState().replacing).toBe(false));
    expect(heldKeys(model)).toEqual(['K0', 'K1', 'K2', 'K3', 'K4']);
  });

  it('pages twice at offsets 200 and 400; a signal that a new one pushed into the next page is held once; then the refresh rests', async () => {
    const engine = Engine.of(650).serve(server);
    const { model } = await openModel();
    expect(heldKeys(model)).toHaveLength(200);
    model.loadOlder();
    expect(model.getState().loadingOlder).toBe(true);
    model.loadOlder(); // a second press while it runs reads nothing more
    await waitFor(() => expect(model.getState().loadingOlder).toBe(false));
    expect(heldKeys(model)).toHaveLength(400);
    // A new signal arrives: the engine's pages shift by one, so the next page begins with the last held one.
    engine.fire(650);
    model.loadOlder();
    await waitFor(() => expect(model.getState().loadingOlder).toBe(false));
    expect(signalReads().map(offsetOf)).toEqual([0, 200, 400]);
    const keys = heldKeys(model);
    expect(keys).toHaveLength(599);
    expect(new Set(keys).size).toBe(599);
    expect(keys).toEqual(Array.from({ length: 599 }, (_, i) => `K${i + 51}`));
    expect(model.getState().page).toMatchObject({ offset: 400, has_older: true, total: 651 });

    // Paged into the past: neither a live event nor the refresh reads again.
    model.onLiveSignal();
    model.refresh();
    expect(model.getState().replacing).toBe(false);
    // A filter change goes back to the first page, and the refresh works again.
    model.setFilters({ rule: 'ma-breakout' });
    await waitFor(() => expect(model.getState().replacing).toBe(false));
    expect(model.getState().page?.offset).toBe(0);
    expect(signalReads().at(-1)?.url).toBe(`/api/signals?limit=200&rule_id=ma-breakout&since=${TODAY_START}`);
    engine.fire(651); // rule 651 % 3 = 0: "range-break-1m"
    engine.fire(652); // "ma-breakout"
    model.onLiveSignal();
    expect(model.getState().replacing).toBe(true);
    await waitFor(() => expect(heldKeys(model).at(-1)).toBe('K652'));
  });

  it('at the first page the timer reads the first page again', async () => {
    const engine = Engine.of(3).serve(server);
    const { model } = await openModel({ refreshMs: 25 });
    engine.fire(3);
    await waitFor(() => expect(heldKeys(model)).toEqual(['K0', 'K1', 'K2', 'K3']));
    expect(signalReads().slice(1).every((r) => r.url === `/api/signals?limit=200&since=${TODAY_START}`)).toBe(true);
  });

  it.each<[string, Partial<StreamFilters>, string]>([
    ['a custom range with only a to-date sends until alone', { range: 'custom', to: '2026-10-03' }, `/api/signals?limit=200&until=${bj(2026, 10, 3, 23, 59, 59)}`],
    ['a custom range without dates sends no bounds', { range: 'custom' }, '/api/signals?limit=200'],
    ['all time sends no bounds', { range: '0' }, '/api/signals?limit=200'],
    ['rule, symbol and 3 days', { rule: 'ma-breakout', symbol: 'SC 原油主连', range: '3' }, `/api/signals?limit=200&rule_id=ma-breakout&symbol=SC+%E5%8E%9F%E6%B2%B9%E4%B8%BB%E8%BF%9E&since=${bj(2026, 10, 12, 20)}`],
  ])('%s', async (_name, patch, url) => {
    Engine.of(3).serve(server);
    const { model } = await openModel();
    model.setFilters(patch);
    expect(model.getState().filters).toEqual({ ...INITIAL_FILTERS, ...patch });
    await waitFor(() => expect(model.getState().replacing).toBe(false));
    expect(signalReads().at(-1)?.url).toBe(url);
  });

  it('only the latest replace read lands, an older read made under other filters is dropped, and nothing lands after stop', async () => {
    Engine.of(300).serve(server);
    const { model, answers } = await openModel();
    const older = server.hold('GET /api/signals');
    model.loadOlder();
    await older.arrived;
    const first = server.hold('GET /api/signals');
    model.setFilters({ range: '0' });
    await first.arrived;
    model.setFilters({ rule: 'volume-spike' });
    await waitFor(() => expect(model.getState().replacing).toBe(false));
    const wanted = heldKeys(model);
    expect(wanted.length).toBe(100);
    first.release();
    older.release();
    await Promise.all(answers);
    expect(heldKeys(model)).toEqual(wanted);
    expect(model.getState().loadingOlder).toBe(false);

    const late = server.hold('GET /api/signals');
    model.setFilters({ rule: '' });
    await late.arrived;
    model.stop();
    late.release();
    await Promise.all(answers);
    expect(heldKeys(model)).toEqual(wanted);
  });
});

describe('the focus search', () => {
  it('finds a held signal without reading', async () => {
    Engine.of(5).serve(server);
    const { model, calls } = await openModel();
    expect((await model.findFocus('K3'))?.trigger_price).toBe(503);
    expect(calls.filter(([name]) => name === 'signals')).toHaveLength(0);
  });

  it('finds an older signal by one read of 2000 without filters, which becomes the stream', async () => {
    // 250 signals before today's desk day and 10 in it
    new Engine([...Array.from({ length: 250 }, (_, i) => sig(i, { fired_at: TODAY_START - 100_000 + i })), ...Array.from({ length: 10 }, (_, i) => sig(300 + i))]).serve(server);
    const { model } = await openModel();
    model.setFilters({ rule: 'ma-breakout' });
    await waitFor(() => expect(model.getState().replacing).toBe(false));
    const found = await model.findFocus('K7');
    expect(found?.dedup_key).toBe('K7');
    expect(signalReads().at(-1)?.url).toBe('/api/signals?limit=2000');
    expect(heldKeys(model)).toHaveLength(260);
    expect(model.getState().page).toMatchObject({ total: 260, offset: 0 });
  });

  it('a key found nowhere answers null and leaves the stream as it was', async () => {
    Engine.of(5).serve(server);
    const { model } = await openModel();
    expect(await model.findFocus('no-such-key')).toBeNull();
    expect(heldKeys(model)).toEqual(['K0', 'K1', 'K2', 'K3', 'K4']);
  });
});

describe('read marks', () => {
  it('a pick marks the signal read at once and sends its key once; the unread count never goes below 0; a failed write keeps the mark', async () => {
    const engine = Engine.of(4).serve(server);
    engine.signals[0].read = true;
    const { model, calls, answers } = await openModel();
    expect(model.getState().page?.unread).toBe(3);
    model.markRead('K2');
    expect(model.getState().page?.unread).toBe(2);
    expect(model.getState().page?.signals?.find((s) => s.dedup_key === 'K2')?.read).toBe(true);
    model.markRead('K2'); // already read
    model.markRead('K0'); // read before
    model.markRead('nope');
    expect(calls.filter(([n]) => n === 'markSignalsRead')).toEqual([['markSignalsRead', [['K2']]]]);
    await waitFor(() => expect(writes()).toHaveLength(1));
    expect(JSON.parse(writes()[0].body)).toEqual({ keys: ['K2'] });

    server.on('POST /api/vuruzavav/signals/read', { status: 500, body: { detail: 'boom' } });
    const unread = { ...model.getState().page!, unread: 0 };
    model.adopt(unread);
    model.markRead('K3');
    expect(model.getState().page?.unread).toBe(0);
    await waitFor(() => expect(writes()).toHaveLength(2));
    await Promise.all(answers);
    expect(model.getState().page?.signals?.find((s) => s.dedup_key === 'K3')?.read).toBe(true);
  });

  it('"全部标为已读" sends once while it runs, then reads the first page again', async () => {
    Engine.of(4).serve(server);
    const { model, calls } = await openModel();
    const hold = server.hold('POST /api/vuruzavav/signals/read');
    void model.markAllRead();
    void model.markAllRead();
    expect(model.getState().markingAll).toBe(true);
    await hold.arrived;
    expect(calls.filter(([n]) => n === 'markAllSignalsRead')).toHaveLength(1);
    hold.release();
    await waitFor(() => expect(model.getState().page?.unread).toBe(0));
    expect(model.getState().markingAll).toBe(false);
    expect(JSON.parse(writes()[0].body)).toEqual({ all: true });
    expect(writes()).toHaveLength(1);
  });

  it('no write is sent from the sample page the connection layer answers when the engine fails', async () => {
    server.on('GET /api/signals', { status: 502, body: 'bad gateway' });
    const { model, calls } = await openModel();
    expect(model.getState().sample).toBe(true);
    const key = heldKeys(model)[0]!;
    model.markRead(key);
    expect(model.getState().page?.signals?.[0].read).toBe(true);
    await model.markAllRead();
    expect(calls.filter(([n]) => n === 'markSignalsRead' || n === 'markAllSignalsRead')).toEqual([]);
    // the engine back: the next first page is the engine's own, and marks are sent again
    Engine.of(2).serve(server);
    model.setFilters({ range: '0' });
    await waitFor(() => expect(model.getState().sample).toBe(false));
    model.markRead('K1');
    expect(calls.filter(([n]) => n === 'markSignalsRead')).toEqual([['markSignalsRead', [['K1']]]]);
  });
});

/* ------------------------------------------------------------------ the column */

function renderStream(model: SignalStreamModel, props: Partial<SignalStreamProps> = {}) {
  const onPick = vi.fn();
  const view = (p: Partial<SignalStreamProps>) => (
    <MemoryRouter>
      <SignalStream model={model} symbolOptions={[]} selected={null} onPick={onPick} now={NOW} {...props} {...p} />
    </MemoryRouter>
  );
  const r = render(view({}));
  return { onPick, rerender: (p: Partial<SignalStreamProps>) => r.rerender(view(p)) };
}

const cards = () => screen.queryAllByTestId('stream-card').map((c) => c.getAttribute('data-dedup-key'));
const text = (id: string) => screen.getByTestId(id).textContent;
/** The options of the open drop-down list. */
const options = () => Array.from(document.querySelectorAll<HTMLElement>('[role="listbox"] [role="option"]'));

describe('the signal stream column', () => {
  it('shows the counts and the cards newest on top; a picked card is reported, marked read and highlighted when selected', async () => {
    const engine = Engine.of(3).serve(server);
    engine.signals[0].read = true;
    const { model } = await openModel();
    const { onPick, rerender } = renderStream(model);
    expect(screen.getByText('信号流')).toBeTruthy();
    expect(text('stream-total')).toBe('3 条');
    expect(text('stream-unread')).toBe('2 条未读 · 已同步');
    expect(screen.getByText('全部标为已读').getAttribute('title')).toBe('把所有已落库的预警标为已读（不只是这一页）');
    expect(cards()).toEqual(['K2', 'K1', 'K0']);
    expect(text('stream-end')).toBe('已经到最早了');

    fireEvent.click(within(screen.getAllByTestId('stream-card')[0]).getByTestId('signal-card'));
    expect(onPick).toHaveBeenCalledTimes(1);
    expect(onPick.mock.calls[0][0]).toMatchObject({ dedup_key: 'K2', symbol: 'CN.CZCE.TA888' });
    expect(text('stream-unread')).toBe('1 条未读 · 已同步');
    await waitFor(() => expect(writes().map((w) => w.body)).toEqual(['{"keys":["K2"]}']));

    rerender({ selected: 'K1' });
    expect(screen.getAllByTestId('signal-card').map((c) => c.getAttribute('data-selected'))).toEqual(['false', 'true', 'false']);
    expect(screen.getAllByTestId('signal-card').map((c) => c.getAttribute('data-read'))).toEqual(['true', 'false', 'true']);

    fireEvent.click(screen.getByText('全部标为已读'));
    expect((screen.getByText('全部标为已读') as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(text('stream-unread')).toBe('全部已读 · 已同步'));
    expect(screen.queryByText('全部标为已读')).toBeNull();
  });

  it('an empty today offers three days: a spinner while that read runs, then the other empty text', async () => {
    Engine.of(0).serve(server);
    const { model } = await openModel();
    renderStream(model);
    expect(screen.getByText(EMPTY_TODAY)).toBeTruthy();
    expect(text('stream-total')).toBe('0 条');
    const hold = server.hold('GET /api/signals');
    fireEvent.click(screen.getByText('看近 3 天'));
    await hold.arrived;
    expect(screen.getByLabelText('加载中')).toBeTruthy();
    expect(screen.getByTitle('时间范围').textContent).toBe('近 3 天');
    hold.release();
    await screen.findByText(EMPTY_RANGE);
    expect(signalReads().at(-1)?.url).toBe(`/api/signals?limit=200&since=${bj(2026, 10, 12, 20)}`);
    expect(screen.queryByLabelText('加载中')).toBeNull();
  });

  it('pages into older signals with a button that says it is loading, until the earliest', async () => {
    Engine.of(260).serve(server);
    const { model } = await openModel();
    renderStream(model);
    expect(cards()).toHaveLength(200);
    const hold = server.hold('GET /api/signals');
    fireEvent.click(screen.getByText('加载更早的'));
    await hold.arrived;
    const busy = screen.getByText('加载中…') as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    hold.release();
    await screen.findByText('已经到最早了');
    expect(cards()).toHaveLength(260);
    expect(cards().slice(0, 2)).toEqual(['K259', 'K258']);
    expect(cards().at(-1)).toBe('K0');
    expect(screen.queryByText('加载更早的')).toBeNull();
  });

  it('filters by rule, symbol and dates from the drop-downs', async () => {
    Engine.of(6).serve(server);
    const { model } = await openModel();
    renderStream(model, { symbolOptions: [{ value: 'CN.INE.sc888', label: 'sc888 · INE', hint: '主连' }] });
    const choose = async (dropdown: string, option: string) => {
      fireEvent.click(screen.getByTitle(dropdown));
      fireEvent.click(options().find((o) => o.textContent?.startsWith(option))!);
      await waitFor(() => expect(model.getState().replacing).toBe(false));
    };
    fireEvent.click(screen.getByTitle('按规则筛选'));
    expect(options().map((o) => o.textContent)).toEqual(['全部规则', 'ma-breakout', 'range-break-1m', 'volume-spike']);
    fireEvent.click(screen.getByTitle('按规则筛选'));
    await choose('按规则筛选', 'volume-spike');
    expect(cards()).toEqual(['K5', 'K2']);
    await choose('按标的筛选', 'sc888 · INE');
    expect(cards()).toEqual(['K5']);
    expect(screen.getByTitle('按标的筛选').textContent).toBe('sc888 · INE');
    await choose('时间范围', '指定日期…');
    expect(screen.getByTitle('从这一天起')).toBeTruthy();
    fireEvent.change(screen.getByTitle('到这一天止'), { target: { value: '2026-10-13' } });
    await waitFor(() => expect(model.getState().replacing).toBe(false));
    expect(signalReads().at(-1)?.url).toBe(`/api/signals?limit=200&rule_id=volume-spike&symbol=CN.INE.sc888&until=${bj(2026, 10, 13, 23, 59, 59)}`);
    await screen.findByText(EMPTY_RANGE);
  });

  it.each<[string, unknown, { total: string; unread: string; cards: number; empty?: string }]>([
    ['not an object', '"oops"', { total: '-- 条', unread: '全部已读 · 已同步', cards: 0, empty: EMPTY_TODAY }],
    ['null', null, { total: '-- 条', unread: '全部已读 · 已同步', cards: 0, empty: EMPTY_TODAY }],
    ['fields of the wrong type', { total: '12', unread: '3', has_older: 'yes', signals: 'many' }, { total: '-- 条', unread: '全部已读 · 已同步', cards: 0, empty: EMPTY_TODAY }],
    ['negative counts', { total: -2, unread: -1, signals: [] }, { total: '-2 条', unread: '全部已读 · 已同步', cards: 0, empty: EMPTY_TODAY }],
    [
      'signals spoiled field by field',
      {
        total: 4,
        unread: 4,
        has_older: true,
        signals: [null, 7, 'x', {}, { dedup_key: 9, fired_at: 'soon', trigger_price: 'high', context: 'none', symbol: ['a'] }, { dedup_key: '<b>K</b>', fired_at: null, rule_id: '\u202eevil', trigger_price: null }],
      },
      { total: '4 条', unread: '4 条未读 · 已同步', cards: 3 },
    ],
  ])('an engine answer with %s shows dashes or the empty state', async (_name, body, want) => {
    server.on('GET /api/signals', { body });
    const { model } = await openModel();
    renderStream(model, { selected: '<b>K</b>' });
    expect(text('stream-total')).toBe(want.total);
    expect(text('stream-unread')).toBe(want.unread);
    expect(cards()).toHaveLength(want.cards);
    if (want.empty) expect(screen.getByText(want.empty)).toBeTruthy();
    if (want.cards > 0) {
      expect(screen.getAllByText('--').length).toBeGreaterThan(0);
      expect(document.querySelector('b')).toBeNull();
      expect(screen.getByText('加载更早的')).toBeTruthy();
      // the cards are still picked and marked without trouble
      for (const card of screen.getAllByTestId('signal-card')) fireEvent.click(card);
    }
  });
});
