import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { startSim, type SimHandle } from '../../../tools/engine-sim/index.ts';
import { failures, refusals } from '../../core/failures';
import { installKeyboard } from '../../core/keyboard';
import { setBase } from '../../core/server';
import { setEventSourceFactory } from '../../core/stream';
import { FetchEventSource } from '../../core/testEventSource';
import { CurrentUser } from '../../core/user';
import { LiveModel } from './live/liveModel';
import { TradeModel } from './model';
import { TradePage } from './TradePage';
import { chartHint, lastCloseView } from './LiveTab';

describe('the live watch tab’s small rules', () => {
  it.each([
    ['no bars', [], { close: '—', change: null, up: true }],
    ['one bar', [{ close: 598.7 }], { close: '598.70', change: null, up: true }],
    ['a rise', [{ close: 100 }, { close: 101.5 }], { close: '101.50', change: '+1.50%', up: true }],
    ['no change', [{ close: 100 }, { close: 100 }], { close: '100.00', change: '+0.00%', up: true }],
    ['a fall', [{ close: 100 }, { close: 99 }], { close: '99.00', change: '-1.00%', up: false }],
    ['a broken last bar', [{ close: 100 }, { close: 'x' }], { close: '—', change: null, up: true }],
    ['a broken previous bar', [null, { close: 5 }], { close: '5.00', change: null, up: true }],
  ])('the toolbar’s last close with %s', (_, bars, expected) => {
    expect(lastCloseView(bars)).toEqual(expected);
  });

  it('picks the hint under the chart, first match wins', () => {
    expect(chartHint(false, true, 3, true)).toBe('只读模式 · 无实时行情');
    expect(chartHint(true, true, 3, true)).toMatch(/^在图上按住并上下拖/);
    expect(chartHint(true, false, 3, true)).toBe('线可以直接拖：拖动只改线，松手才落库。点一下某条线，能改它"平多少"或者删掉它（只删这一条）；越界会被后端拒绝并弹回。');
    expect(chartHint(true, false, 0, true)).toMatch(/^点「✚ 画线」/);
    expect(chartHint(true, false, 0, false)).toBe('点图中的标记可反选右栏信号；点预警组格子的标的名切回主图。');
  });
});

// The page against the simulated engine over real sockets.
describe('the live watch tab against the simulated engine', { timeout: 60_000 }, () => {
  let sim: SimHandle;

  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true, alwaysOpen: true });
  });
  afterAll(() => sim.close());
  beforeEach(() => {
    setBase(sim.url);
    sim.control.clearFaults();
    setEventSourceFactory((url) => new FetchEventSource(url));
  });
  afterEach(() => {
    cleanup();
    setEventSourceFactory(null);
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });

  let where = '';
  function Where() {
    const l = useLocation();
    where = `${l.pathname}${l.search}`;
    return null;
  }

  function renderDesk(path = '/trade') {
    const user = new CurrentUser(() => Promise.resolve({ username: 'admin', is_admin: true }));
    user.set({ username: 'admin', is_admin: true });
    const live = new LiveModel({ refreshMs: 3_600_000 });
    render(
      <MemoryRouter initialEntries={[path]}>
        <TradePage createModel={() => new TradeModel({ refreshMs: 3_600_000 })} createLive={() => live} user={user} openMonitor={() => Promise.resolve('')} />
        <Where />
      </MemoryRouter>,
    );
    return live;
  }
  const chart = () => screen.getByTestId('price-chart-stand-in');
  const symbolButton = () => screen.getByRole('button', { name: '标的' });
  const engineMeta = async () => (await (await fetch(`${sim.url}/api/meta`)).json()) as { symbols: { uid: string; code: string; is_continuous: boolean }[] };

  it('opens on the newest signal’s symbol, walks the symbol list with the arrow keys and wraps, never while typing', async () => {
    const page = (await (await fetch(`${sim.url}/api/signals?limit=200`)).json()) as { signals: { symbol: string; fired_at: number }[] };
    const newest = [...page.signals].sort((a, b) => b.fired_at - a.fired_at)[0];
    const live = renderDesk();
    await waitFor(() => expect(chart().getAttribute('data-symbol')).not.toBe(''));
    const meta = await engineMeta();
    if (newest && meta.symbols.some((s) => s.uid === newest.symbol)) expect(live.getState().symbol).toBe(newest.symbol);
    await waitFor(() => expect(Number(chart().getAttribute('data-bars'))).toBeGreaterThan(0));
    expect(symbolButton().textContent).toContain(meta.symbols.find((s) => s.uid === live.getState().symbol)?.code);

    // Walk once round the list: every symbol once, back at the start.
    const start = live.getState().symbol;
    const seen = new Set<string>();
    for (let i = 0; i < meta.symbols.length; i++) {
      fireEvent.keyDown(window, { key: 'ArrowRight' });
      seen.add(live.getState().symbol);
    }
    expect(seen.size).toBe(meta.symbols.length);
    expect(live.getState().symbol).toBe(start);
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    const before = live.getState().symbol;
    expect(before).not.toBe(start);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(live.getState().symbol).toBe(start);

    // In a text field the arrows move the caret, not the chart.
    const input = document.createElement('input');
    document.body.appendChild(input);
    input.focus();
    fireEvent.keyDown(input, { key: 'ArrowRight' });
    expect(live.getState().symbol).toBe(start);
    input.remove();
    await waitFor(() => expect(chart().getAttribute('data-symbol')).toBe(start));
  });

  it('takes the symbol from the address and drops it from there; the timeframe switch and Escape to the grid', async () => {
    const meta = await engineMeta();
    const target = meta.symbols[meta.symbols.length - 1].uid;
    const uninstall = installKeyboard();
    onTestFinished(uninstall);
    renderDesk(`/trade?sym=${encodeURIComponent(target)}&panel=screener`);
    await waitFor(() => expect(chart().getAttribute('data-symbol')).toBe(target));
    await waitFor(() => expect(where).toBe('/trade?panel=screener'));
    await waitFor(() => expect(Number(chart().getAttribute('data-bars'))).toBeGreaterThan(0));

    fireEvent.click(screen.getByRole('radio', { name: '5m' }));
    await waitFor(() => expect(chart().getAttribute('data-timeframe')).toBe('5m'));
    await waitFor(() => expect(Number(chart().getAttribute('data-bars'))).toBeGreaterThan(0));

    act(() => {
      fireEvent.keyDown(window, { key: 'Escape' });
    });
    expect(screen.getByTestId('grid-slot')).toBeTruthy();
    expect(screen.queryByTestId('live-toolbar')).toBeNull();
    // In the grid the arrows do nothing.
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    fireEvent.click(screen.getByTitle('回到单标的主图'));
    await waitFor(() => expect(chart().getAttribute('data-symbol')).toBe(target));
    expect(chart().getAttribute('data-timeframe')).toBe('5m');
  });

  it('a live signal for the chart’s symbol refreshes its bars; one for another symbol is only counted', async () => {
    const requested: string[] = [];
    const realFetch = globalThis.fetch;
    const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      requested.push(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
      return realFetch(input, init);
    });
    try {
      const live = renderDesk();
      await waitFor(() => expect(Number(chart().getAttribute('data-bars'))).toBeGreaterThan(0));
      await waitFor(() => expect(sim.control.state().sse_clients).toBeGreaterThan(0));
      // The engine names the signal's symbol in its display form; the chart is put on that form.
      sim.control.fireSignal({ symbol: live.getState().symbol });
      await waitFor(() => expect(live.getState().liveTick.count).toBe(1));
      const display = live.getState().liveTick.symbol;
      act(() => live.showSymbol(display));
      await waitFor(() => expect(live.getState().loading).toBe(false));
      const barsReads = () => requested.filter((u) => u.includes('/api/bars?')).length;
      const before = barsReads();
      sim.control.fireSignal({ symbol: 'CN.SHFE.rb2605' });
      await waitFor(() => expect(live.getState().liveTick.count).toBe(2));
      expect(barsReads()).toBe(before);
      sim.control.fireSignal({ symbol: display });
      await waitFor(() => expect(barsReads()).toBe(before + 1));
      expect(live.getState().liveTick).toEqual({ symbol: display, count: 3 });
    } finally {
      spy.mockRestore();
    }
  });

  it('the chart’s line gestures write the position’s lines and read the snapshot again; draw mode and its Escape', async () => {
    const requested: { method: string; url: string; body: string }[] = [];
    const realFetch = globalThis.fetch;
    const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      requested.push({ method: init?.method ?? 'GET', url: url.slice(sim.url.length), body: typeof init?.body === 'string' ? init.body : '' });
      return realFetch(input, init);
    });
    onTestFinished(() => spy.mockRestore());
    const uninstall = installKeyboard();
    onTestFinished(uninstall);
    const snap = (await (await realFetch(`${sim.url}/api/vuruzavav/trade?book=option`)).json()) as { positions: { symbol: string; underlying: string; stop: number | null }[] };
    const pos = snap.positions.find((p) => typeof p.underlying === 'string' && p.underlying !== '');
    expect(pos).toBeTruthy();
    const live = renderDesk();
    await waitFor(() => expect(chart().getAttribute('data-symbol')).not.toBe(''));
    act(() => live.showSymbol(pos!.underlying));
    await waitFor(() => expect(Number(chart().getAttribute('data-lines'))).toBeGreaterThan(0));
    const props = () => (globalThis as { lastChartProps?: { onMoveLine: (id: string, kind: string, price: number) => void; drawMode?: boolean } }).lastChartProps!;

    const trades = () => requested.filter((r) => r.url.startsWith('/api/vuruzavav/trade?')).length;
    const before = trades();
    act(() => props().onMoveLine(pos!.symbol, 'stop', 1234.5));
    await waitFor(() => expect(trades()).toBe(before + 1));
    const put = requested.filter((r) => r.method === 'PUT');
    expect(put.map((r) => [r.url, JSON.parse(r.body)])).toEqual([[`/api/vuruzavav/trade/positions/${encodeURIComponent(pos!.symbol)}/lines`, { stop: 1234.5 }]]);
    expect(screen.queryByTestId('line-error')).toBeNull();

    // A refused write shows its error under the chart, and the snapshot is read again all the same.
    sim.control.setFaults('500@PUT:/api/vuruzavav/trade/positions');
    act(() => props().onMoveLine(pos!.symbol, 'stop', 1200));
    await waitFor(() => expect(screen.getByTestId('line-error').textContent).toBe('设线失败：设线失败'));
    await waitFor(() => expect(trades()).toBe(before + 2));
    sim.control.clearFaults();

    // Draw mode: the button toggles it, Escape leaves it first and only then opens the grid.
    fireEvent.click(screen.getByTestId('draw-line'));
    expect(screen.getByTestId('draw-line').textContent).toBe('✚ 拖住不放（Esc 取消）');
    expect(screen.queryByTestId('line-error')).toBeNull();
    expect(props().drawMode).toBe(true);
    expect(screen.getByTestId('chart-hint').textContent).toMatch(/^在图上按住并上下拖/);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('draw-line').textContent).toBe('✚ 画线');
    expect(screen.queryByTestId('grid-slot')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('grid-slot')).toBeTruthy();
  });

  it('a line drawn on an underlying with two option positions asks which one it is for, then writes that one’s lines', async () => {
    const requested: { method: string; url: string; body: string }[] = [];
    const realFetch = globalThis.fetch;
    const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      requested.push({ method: init?.method ?? 'GET', url: url.slice(sim.url.length), body: typeof init?.body === 'string' ? init.body : '' });
      return realFetch(input, init);
    });
    onTestFinished(() => {
      spy.mockRestore();
      sim.control.clearDesk();
    });
    const snap = (await (await realFetch(`${sim.url}/api/vuruzavav/trade?book=option`)).json()) as { positions: Record<string, unknown>[] };
    const first = snap.positions.find((p) => typeof p.underlying === 'string' && p.underlying !== '')!;
    const second = { ...first, symbol: `${String(first.symbol)}-B`, code: `${String(first.code ?? first.symbol)}-B`, strike: 999 };
    sim.control.setDesk({ snapshots: { option: { positions: [first, second] } } });
    const live = renderDesk();
    await waitFor(() => expect(chart().getAttribute('data-symbol')).not.toBe(''));
    act(() => live.showSymbol(String(first.underlying)));
    await waitFor(() => expect(screen.getByTestId('draw-line')).toBeTruthy());
    fireEvent.click(screen.getByTestId('draw-line'));
    const props = () => (globalThis as { lastChartProps?: { onCreateLine: (price: number) => void } }).lastChartProps!;
    act(() => props().onCreateLine(1.5));
    const dialog = await screen.findByTestId('line-choice');
    const buttons = Array.from(dialog.querySelectorAll('button')).map((b) => b.textContent ?? '');
    expect(buttons).toHaveLength(3);
    expect(buttons[2]).toBe('取消');
    expect(requested.filter((r) => r.method === 'PUT')).toEqual([]);
    fireEvent.click(dialog.querySelectorAll('button')[1]);
    await waitFor(() => expect(requested.filter((r) => r.method === 'PUT')).toHaveLength(1));
    expect(requested.find((r) => r.method === 'PUT')!.url).toBe(`/api/vuruzavav/trade/positions/${encodeURIComponent(second.symbol)}/lines`);
    await waitFor(() => expect(screen.queryByTestId('line-choice')).toBeNull());
  });
});
