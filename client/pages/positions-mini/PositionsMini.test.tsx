import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { failures, refusals } from '../../core/failures';
import type { Position } from '../../core/records';
import { setBase } from '../../core/server';
import { startTestServer, type TestServer } from '../../core/testServer';
import { MINUS } from './cards';
import { MonitorModel } from './model';
import { LOST_ENGINE_TEXT, PositionsMini } from './PositionsMini';
import { VIEW_KEY } from './settings';

const option = (i: number, over: Partial<Position> = {}): Position => ({
  instrument: 'option', code: `rb26${String(i).padStart(2, '0')}C3100`, symbol: `RB26${i}-C-3100`, underlying: `CN.SHFE.rb26${String(i).padStart(2, '0')}`,
  is_call: true, qty: 6, avg_price: 50, last_price: 48, unrealized_pnl: -120, unrealized_pct: -4, entry_underlying: 3000,
  mark_underlying: 3100, stop: 2900, targets: [{ price: 3300, ratio: 0.5, armed: true }], expiry: '2099-01-01', ...over,
});

const snapshot = (positions: Position[]) => ({ live: true, equity: 1_771_812.15, realized_pnl_today: -5385.61, unrealized_pnl: 0, positions });

const bars = Array.from({ length: 60 }, (_, i) => ({ open_ts: i * 60, close_ts: i * 60 + 60, open: 3000 + i, high: 3003 + i, low: 2998 + i, close: 3001 + i }));

describe('the pop-out position monitor', { timeout: 30_000 }, () => {
  let srv: TestServer;
  beforeAll(async () => {
    srv = await startTestServer();
  });
  afterAll(() => srv.close());
  beforeEach(() => {
    srv.reset();
    setBase(srv.base);
    srv.on('GET /api/bars', { body: { bars } });
  });
  afterEach(() => {
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });

  const show = (opts: { focusMain?: (uid: string) => void; close?: () => void } = {}) =>
    render(<PositionsMini createModel={() => new MonitorModel({ snapshotMs: 3_600_000, barsMs: 3_600_000 })} focusMain={opts.focusMain ?? (() => {})} close={opts.close ?? (() => {})} />);
  const cards = () => screen.queryAllByTestId('mini-card');
  const requests = (prefix: string) => srv.requests.filter((r) => r.url.startsWith(prefix));

  it('lays 13 positions out 4 × 3 on two pages; the arrow keys turn them and the near-stop page is marked', async () => {
    // the thirteenth sits 0.99 % from its stop
    srv.on('GET /api/vuruzavav/trade', { body: snapshot([...Array.from({ length: 12 }, (_, i) => option(i)), option(12, { is_call: false, stop: 3050, mark_underlying: 3020 })]) });
    show();
    await waitFor(() => expect(cards()).toHaveLength(12));
    expect(screen.getByTestId('mini-layout').textContent).toBe('4 × 3 · 每页 12 笔');
    expect(screen.getByTestId('mini-count').textContent).toBe('13 笔在仓 · 1 个临近止损');
    expect(screen.getByTestId('mini-page').textContent).toBe('1/2');
    const dots = screen.getAllByTestId('mini-page-dot');
    expect(dots.map((d) => [d.getAttribute('aria-current'), d.getAttribute('data-near-stop'), d.title])).toEqual([
      ['page', 'false', '第 1 页'],
      [null, 'true', '第 2 页 · 有临近止损'],
    ]);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(screen.getByTestId('mini-page').textContent).toBe('2/2');
    expect(cards()[0].getAttribute('data-near-stop')).toBe('true');
    expect(within(cards()[0]).getByTestId('mini-near-stop').textContent).toBe('临近止损');
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(screen.getByTestId('mini-page').textContent).toBe('2/2');
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    await waitFor(() => expect(cards()).toHaveLength(12));
    // the bars are read once per distinct underlying, with the view's timeframe and 240 bars
    await waitFor(() => expect(requests('/api/bars')).toHaveLength(13));
    expect(requests('/api/bars').every((r) => /timeframe=1m&limit=240$/.test(r.url))).toBe(true);
  });

  it('shows no sample when the engine is away: the banner, no card, and nothing to close', async () => {
    srv.on('GET /api/vuruzavav/trade', { status: 502, body: 'down' });
    show();
    expect(await screen.findByText(LOST_ENGINE_TEXT)).toBeTruthy();
    expect(screen.getByText('没有在仓')).toBeTruthy();
    expect(cards()).toHaveLength(0);
    expect(screen.getByTestId('mini-equity').textContent).toBe('--');
    expect(screen.queryByTestId('mini-refreshed')).toBeNull();
  });

  it('keeps the held snapshot when a later read fails', async () => {
    srv.on('GET /api/vuruzavav/trade', { body: snapshot([option(1), option(2)]) });
    show();
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(screen.getByTestId('mini-unrealized').textContent).toBe('+0.00');
    expect(screen.getByTestId('mini-realized').textContent).toBe(`${MINUS}5,385.61`);
    srv.on('GET /api/vuruzavav/trade', { status: 502, body: 'down' });
    fireEvent.click(screen.getByTestId('mini-refresh'));
    expect(await screen.findByText(LOST_ENGINE_TEXT)).toBeTruthy();
    expect(cards()).toHaveLength(2);
  });

  it('closes by code from a menu in the desk\'s order, one close at a time, and shows a refusal', async () => {
    srv.on('GET /api/vuruzavav/trade', { body: snapshot([option(1), option(2)]) });
    const closed: string[] = [];
    show({ close: () => closed.push('window') });
    await waitFor(() => expect(cards()).toHaveLength(2));
    const [first, second] = cards();
    fireEvent.mouseEnter(first);
    fireEvent.mouseEnter(second);
    fireEvent.click(within(first).getByTestId('mini-close-button'));
    let items = within(first).getAllByTestId('mini-close-choice');
    expect(items.map((b) => b.textContent)).toEqual(['平 1/32 手', '平 1/23 手', '全平6 手']);

    // Escape closes the open menu and leaves the window open
    fireEvent.keyDown(window, { key: 'Escape' });
    expect([within(first).queryByTestId('mini-close-menu'), closed]).toEqual([null, []]);
    fireEvent.click(within(first).getByTestId('mini-close-button'));
    items = within(first).getAllByTestId('mini-close-choice');

    const held = srv.hold('POST /api/vuruzavav/trade/positions/rb2601C3100/close');
    srv.on('POST /api/vuruzavav/trade/positions/rb2601C3100/close', { body: { ok: true } });
    const reads = requests('/api/vuruzavav/trade').length;
    fireEvent.click(items[1]);
    await held.arrived;
    expect(items[1].textContent).toContain('平仓中…');
    // every card's close waits while one runs
    expect((within(second).getByTestId('mini-close-button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(items[2]);
    held.release();
    await waitFor(() => expect(within(first).queryByTestId('mini-close-menu')).toBeNull());
    const sent = requests('/api/vuruzavav/trade/positions/');
    expect(sent.map((r) => [r.method, r.url, JSON.parse(r.body)])).toEqual([['POST', '/api/vuruzavav/trade/positions/rb2601C3100/close', { ratio: 0.5 }]]);
    await waitFor(() => expect(requests('/api/vuruzavav/trade').length).toBeGreaterThan(reads));

    srv.on('POST /api/vuruzavav/trade/positions/rb2602C3100/close', { body: { ok: false, error: '<b>不在交易时段</b>' } });
    fireEvent.click(within(second).getByTestId('mini-close-button'));
    fireEvent.click(within(second).getAllByTestId('mini-close-choice')[2]);
    const error = await within(second).findByTestId('mini-close-error');
    expect(error.textContent).toBe('<b>不在交易时段</b>');
    expect(screen.getByTestId('mini-message').textContent).toBe('<b>不在交易时段</b>');
    expect(JSON.parse(requests('/api/vuruzavav/trade/positions/rb2602C3100/close')[0].body)).toEqual({});
    fireEvent.mouseDown(document.body);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closed).toEqual(['window']);
  });

  it('a click shows the volatility index after 200 ms; a double click brings the main window to the symbol instead', async () => {
    srv.on('GET /api/vuruzavav/trade', { body: snapshot([option(1), option(2)]) });
    srv.on('GET /api/vuruzavav/vix', { body: { ok: true, bars: [] } });
    const focused: string[] = [];
    show({ focusMain: (uid) => focused.push(uid) });
    await waitFor(() => expect(cards()).toHaveLength(2));
    const [first, second] = cards();

    fireEvent.click(second);
    fireEvent.click(second);
    fireEvent.doubleClick(second);
    await waitFor(() => expect(focused).toEqual(['CN.SHFE.rb2602']));

    fireEvent.click(first);
    expect(await within(first).findByText('没有这个品种的隐波')).toBeTruthy();
    expect(first.title).toBe('单击：切回价格 · 双击：主窗跳到 CN.SHFE.rb2601');
    // the double click's first clicks never switched the second card
    expect(requests('/api/vuruzavav/vix').map((r) => r.url)).toEqual(['/api/vuruzavav/vix?uid=CN.SHFE.rb2601&limit=250']);
    expect(second.title).toBe('单击：看 VIX 隐波 · 双击：主窗跳到 CN.SHFE.rb2602');
    // off and on again: no second read
    fireEvent.click(first);
    await waitFor(() => expect(first.title).toContain('看 VIX 隐波'));
    fireEvent.click(first);
    await waitFor(() => expect(first.title).toContain('切回价格'));
    expect(requests('/api/vuruzavav/vix')).toHaveLength(1);
  });

  it('zooms by keys, buttons and the wheel and keeps the view', async () => {
    srv.on('GET /api/vuruzavav/trade', { body: snapshot([option(1)]) });
    show();
    await waitFor(() => expect(cards()).toHaveLength(1));
    const zoom = () => screen.getByTestId('mini-zoom').textContent;
    fireEvent.keyDown(window, { key: '+' });
    expect(zoom()).toBe('80 根');
    fireEvent.keyDown(window, { key: '-' });
    fireEvent.keyDown(window, { key: '-' });
    expect(zoom()).toBe('160 根');
    const wheel = new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true });
    act(() => void screen.getByTestId('mini-cards').dispatchEvent(wheel));
    expect([zoom(), wheel.defaultPrevented]).toEqual(['120 根', true]);
    fireEvent.click(screen.getByRole('button', { name: '15m' }));
    expect(JSON.parse(localStorage.getItem(VIEW_KEY)!)).toEqual({ tf: '15m', zoom: 120 });
    await waitFor(() => expect(requests('/api/bars?symbol=CN.SHFE.rb2601&timeframe=15m')).toHaveLength(1));
    for (let i = 0; i < 6; i++) fireEvent.click(screen.getByTestId('mini-zoom-in'));
    expect(zoom()).toBe('20 根');
    expect((screen.getByTestId('mini-zoom-in') as HTMLButtonElement).disabled).toBe(true);
  });

  it('reads nothing more once closed', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      srv.on('GET /api/vuruzavav/trade', { body: snapshot([option(1)]) });
      const view = render(<PositionsMini createModel={() => new MonitorModel()} focusMain={() => {}} close={() => {}} />);
      await waitFor(() => expect(cards()).toHaveLength(1));
      view.unmount();
      const count = srv.requests.length;
      vi.advanceTimersByTime(120_000);
      expect(srv.requests.length).toBe(count);
    } finally {
      vi.useRealTimers();
    }
  });
});
