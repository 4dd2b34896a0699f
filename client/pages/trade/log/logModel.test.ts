import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { waitFor } from '@testing-library/react';
import { ApiClient } from '../../../core/api';
import { failures, refusals } from '../../../core/failures';
import { setBase } from '../../../core/server';
import { deadBase, startTestServer, type TestServer } from '../../../core/testServer';
import { TradeLogModel, type LogTimers } from './logModel';

/** A clock the test moves by hand: timers fire only when `advance` passes them. */
class ManualTimers implements LogTimers {
  now = 0;
  private jobs: { at: number; every: number | null; fn: () => void; id: number }[] = [];
  private next = 1;

  every(ms: number, fn: () => void) {
    return this.add(ms, ms, fn);
  }

  after(ms: number, fn: () => void) {
    return this.add(ms, null, fn);
  }

  private add(ms: number, every: number | null, fn: () => void) {
    const id = this.next++;
    this.jobs.push({ at: this.now + ms, every, fn, id });
    return () => {
      this.jobs = this.jobs.filter((j) => j.id !== id);
    };
  }

  /** Number of timers waiting (repeating ones included). */
  get pending(): number {
    return this.jobs.length;
  }

  advance(ms: number) {
    const end = this.now + ms;
    for (;;) {
      const due = this.jobs.filter((j) => j.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      this.now = due.at;
      if (due.every === null) this.jobs = this.jobs.filter((j) => j !== due);
      else due.at += due.every;
      due.fn();
    }
    this.now = end;
  }
}

const ANSWER = {
  ok: true,
  total: 152,
  detail: '',
  rows: [{ id: 1, ts: 1_760_000_000, count: 150, result: 'reject', reason: 'premium_cap' }, { id: 2, ts: 1_760_000_100, count: 2, result: 'fail' }],
  stats: { rejected_today: 152, reasons: [{ reason: 'premium_cap', label: '权利金总额到顶', count: 150 }] },
};

describe('the action log model against a real HTTP server', () => {
  let server: TestServer;
  let timers: ManualTimers;
  let model: TradeLogModel;

  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());
  beforeEach(() => {
    server.reset();
    setBase(server.base);
    server.on('GET /api/vuruzavav/trade-log', { body: ANSWER });
    timers = new ManualTimers();
    model = new TradeLogModel({ api: new ApiClient(), timers });
  });
  afterEach(() => {
    model.stop();
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });

  const logReads = () => server.requests.filter((r) => r.url.startsWith('/api/vuruzavav/trade-log')).map((r) => r.url.slice('/api/vuruzavav/trade-log'.length));
  const settled = () => waitFor(() => expect(model.getState().loading).toBe(false));

  it('reads nothing until the tab is active, then at once and every 15 s; leaving the tab or the page stops the timer', async () => {
    model.start();
    timers.advance(60_000);
    expect(model.getState().loading).toBe(true);
    model.setActive(true);
    await waitFor(() => expect(logReads()).toEqual(['?days=1&limit=300']));
    await settled();
    expect(model.getState().answer?.total).toBe(152);
    timers.advance(15_000);
    await waitFor(() => expect(logReads()).toHaveLength(2));
    timers.advance(15_000);
    await waitFor(() => expect(logReads()).toHaveLength(3));
    await settled();

    model.setActive(false);
    expect(timers.pending).toBe(0);
    // Coming back reads at once, loading first.
    model.setActive(true);
    expect(model.getState().loading).toBe(true);
    await waitFor(() => expect(logReads()).toHaveLength(4));
    await settled();
    model.stop();
    expect(timers.pending).toBe(0);
  });

  it.each<[string, (m: TradeLogModel) => void, string]>([
    ['seven days', (m) => m.setDays(7), '?days=7&limit=300'],
    ['thirty days', (m) => m.setDays(30), '?days=30&limit=300'],
    ['rejected only', (m) => m.setResult('reject'), '?days=1&result=reject&limit=300'],
    ['fills only', (m) => m.setResult('fill'), '?days=1&result=fill&limit=300'],
    ['a reason', (m) => m.setReason('premium_cap'), '?days=1&reason=premium_cap&limit=300'],
    ['a reason and a result over seven days', (m) => (m.setDays(7), m.setResult('skip'), m.setReason('dup licate')), '?days=7&result=skip&reason=dup+licate&limit=300'],
  ])('a filter reads at once: %s', async (_, act, query) => {
    model.start();
    model.setActive(true);
    await settled();
    act(model);
    expect(model.getState().loading).toBe(true);
    await waitFor(() => expect(logReads().at(-1)).toBe(query));
    await settled();
  });

  it('typing sends one read when the text has settled for 300 ms, trimmed; "清空筛选" keeps the days', async () => {
    model.start();
    model.setActive(true);
    await settled();
    model.setDays(7);
    await waitFor(() => expect(logReads()).toHaveLength(2));
    for (const t of ['S', 'SC', 'SC ', 'SC 原', ' SC 原油 ']) {
      model.typeSymbol(t);
      timers.advance(299);
    }
    // Nothing settled yet, so nothing was asked (the settled text is what a read sends).
    expect(model.getState().symbol).toBe('');
    expect(model.getState().symbolText).toBe(' SC 原油 ');
    timers.advance(1);
    await waitFor(() => expect(logReads()).toHaveLength(3));
    expect(logReads()[2]).toBe(`?days=7&symbol=${encodeURIComponent('SC 原油').replace('%20', '+')}&limit=300`);
    // The same settled text again (blanks only around it) does not read.
    model.typeSymbol('SC 原油 ');
    timers.advance(300);
    model.setResult('fail');
    await waitFor(() => expect(logReads()).toHaveLength(4));
    expect(logReads()[3]).toContain('result=fail');

    expect(model.hasFilters()).toBe(true);
    model.clearFilters();
    await waitFor(() => expect(logReads()).toHaveLength(5));
    expect(logReads()[4]).toBe('?days=7&limit=300');
    expect(model.hasFilters()).toBe(false);
    expect(model.getState().days).toBe(7);
  });

  it('a symbol typed and cleared before it settled is still cleared by "清空筛选" without a read', async () => {
    model.start();
    model.setActive(true);
    await settled();
    model.typeSymbol('cu');
    expect(model.hasFilters()).toBe(true);
    model.clearFilters();
    timers.advance(1000);
    model.setDays(30);
    await waitFor(() => expect(logReads()).toHaveLength(2));
    expect(logReads()[1]).toBe('?days=30&limit=300');
  });

  it('an answer overtaken by a later read is dropped', async () => {
    model.start();
    model.setActive(true);
    await settled();
    const slow = server.hold('GET /api/vuruzavav/trade-log?days=7&limit=300');
    model.setDays(7);
    await slow.arrived;
    server.on('GET /api/vuruzavav/trade-log?days=30&limit=300', { body: { ...ANSWER, total: 30 } });
    model.setDays(30);
    await waitFor(() => expect(model.getState().answer?.total).toBe(30));
    server.on('GET /api/vuruzavav/trade-log?days=7&limit=300', { body: { ...ANSWER, total: 7 } });
    slow.release();
    // A sync point after the held answer: the next read's answer lands, the held one never did.
    server.on('GET /api/vuruzavav/trade-log?days=1&limit=300', { body: { ...ANSWER, total: 1 } });
    model.setDays(1);
    await waitFor(() => expect(model.getState().answer?.total).toBe(1));
    expect(logReads().filter((q) => q === '?days=7&limit=300')).toHaveLength(1);
  });

  it.each<[string, () => Promise<void> | void, { status: number | null; message: RegExp }]>([
    ['an error status', () => server.on('GET /api/vuruzavav/trade-log', { status: 502, statusText: 'Bad Gateway', body: 'no' }), { status: 502, message: /^502 Bad Gateway$/ }],
    ['a body that is not JSON', () => server.on('GET /api/vuruzavav/trade-log', { body: '{not json' }), { status: null, message: /./ }],
    ['an answer that is no log', () => server.on('GET /api/vuruzavav/trade-log', { body: [1, 2] }), { status: null, message: /^$/ }],
    ['no server', async () => setBase(await deadBase()), { status: null, message: /./ }],
  ])('a failed read keeps its failure: %s', async (_, breakIt, want) => {
    await breakIt();
    model.start();
    model.setActive(true);
    await settled();
    const s = model.getState();
    expect(s.failure?.status ?? null).toBe(want.status);
    expect(s.failure?.message ?? '').toMatch(want.message);
    expect(s.answer?.ok).toBe(false);
    expect(s.answer?.rows).toEqual([]);
  });

  it('the engine’s own ok: false is no failure', async () => {
    server.on('GET /api/vuruzavav/trade-log', { body: { ok: false, detail: '日志库还没建好' } });
    model.start();
    model.setActive(true);
    await settled();
    expect(model.getState().failure).toBeNull();
    expect(model.getState().answer).toEqual({ ok: false, detail: '日志库还没建好' });
  });
});
