import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { startSim, type SimHandle } from '../../../tools/engine-sim/index.ts';
import { failures, refusals } from '../../core/failures';
import { setBase } from '../../core/server';
import { setEventSourceFactory } from '../../core/stream';
import { FetchEventSource } from '../../core/testEventSource';
import { CurrentUser } from '../../core/user';
import type { User } from '../../core/records';
import { TradeModel } from './model';
import { TradePage } from './TradePage';
import type { ActionResult, PositionActions } from './PositionsCard';

// The page against the simulated engine over real sockets; a loaded machine needs patience.
describe('the trading desk against the simulated engine', { timeout: 60_000 }, () => {
  let sim: SimHandle;
  let requested: string[];
  const realFetch = globalThis.fetch;

  beforeAll(async () => {
    // A still clock: the engine neither moves prices nor closes positions between two reads of a test.
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
    // The engine's first check of the protective lines, now rather than 5 s into some test: seeded
    // positions already beyond a line close here, and with the clock still no later check closes any.
    sim.control.server.world.trading.tick();
  });
  afterAll(() => sim.close());
  beforeEach(() => {
    setBase(sim.url);
    sim.control.clearFaults();
    sim.control.clearDesk();
    requested = [];
    // Every request still goes to the simulator; the page's paths are only noted on the way.
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      requested.push(url.slice(sim.url.length));
      return realFetch(input, init);
    });
    setEventSourceFactory((url) => new FetchEventSource(url));
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    setEventSourceFactory(null);
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });

  const userWith = (user: User) => {
    const store = new CurrentUser(() => Promise.resolve(user));
    store.set(user);
    return store;
  };
  const admin = () => userWith({ username: 'admin', is_admin: true });

  function renderDesk(opts: { user?: CurrentUser; actions?: PositionActions; model?: TradeModel } = {}) {
    const model = opts.model ?? new TradeModel({ refreshMs: 3_600_000 });
    render(
      <MemoryRouter initialEntries={['/trade']}>
        <TradePage createModel={() => model} user={opts.user ?? admin()} actions={opts.actions} openMonitor={() => Promise.resolve('')} />
      </MemoryRouter>,
    );
    return model;
  }
  const tabs = () => screen.queryAllByRole('tab').map((t) => `${t.textContent}${t.getAttribute('aria-selected') === 'true' ? '*' : ''}`);
  const overviewLabels = () => within(screen.getByTestId('account-overview')).getAllByTestId('overview-cell').map((c) => c.firstChild?.textContent);
  const tradeReads = () => requested.filter((p) => p.startsWith('/api/vuruzavav/trade?') || p === '/api/vuruzavav/trade');
  const streamOpen = () => waitFor(() => expect(sim.control.state().sse_clients).toBeGreaterThan(0));

  async function openPaper() {
    await screen.findByText('盯盘 · 预警 · 纸上账户');
    fireEvent.click(screen.getByRole('tab', { name: '纸上账户' }));
    await screen.findByTestId('account-overview');
  }

  it('loads with a spinner, then shows the tabs and the option book of the engine, every snapshot read naming the book shown', async () => {
    renderDesk();
    expect(screen.getByText('正在加载…')).toBeTruthy();
    expect(screen.getByRole('status', { name: '加载中' })).toBeTruthy();
    await openPaper();
    expect(tabs()).toEqual(['盯盘', '纸上账户*', '日志']);
    expect(screen.getByTestId('status-chip').textContent).toContain('双引擎在线');
    await waitFor(() => expect(screen.getAllByTestId('book-card')).toHaveLength(3));
    expect(screen.getAllByTestId('book-card').map((c) => c.getAttribute('data-active'))).toEqual(['true', 'false', 'false']);
    expect(overviewLabels()).toEqual(['账户权益', '今日盈亏（含浮动）', '账户现金', '可开新仓', '已投权利金']);
    const engineSnap = await (await realFetch(`${sim.url}/api/vuruzavav/trade?book=option`)).json();
    expect(screen.getByText(`持仓（${engineSnap.positions.length} 笔在仓）`)).toBeTruthy();
    expect(screen.getAllByTestId('position-row')).toHaveLength(engineSnap.positions.length);
    // the paper report of the shown book fills the initial capital
    await waitFor(() => expect(screen.getAllByTestId('overview-sub')[0].textContent).toBe('初始 ¥2,000,000.00'));
    expect(tradeReads().every((p) => p === '/api/vuruzavav/trade?book=option')).toBe(true);
    expect(screen.queryByTestId('sample-notice')).toBeNull();
  });

  it('a picked book stays shown through the refresh a live event starts: the refresh reads that book', async () => {
    renderDesk();
    await openPaper();
    await streamOpen();
    fireEvent.click(await screen.findByText('加密'));
    await waitFor(() => expect(overviewLabels()).toEqual(['账户权益', '今日盈亏（含浮动）', '可用资金', '占用保证金', '风险度（保证金/权益）']));
    expect(screen.getByText('程序化出场：止损/止盈按规则自动执行')).toBeTruthy();
    // The engine's default book stays "option"; a refresh that forgot the book would show it again.
    sim.control.setDesk({ snapshots: { crypto: { equity: 123_456.78 } } });
    sim.control.fireSignal({ symbol: 'SC 原油主连' });
    await waitFor(() => expect(screen.getAllByTestId('overview-value')[0].textContent).toBe('¥123,456.78'));
    expect(screen.getAllByTestId('book-card').map((c) => c.getAttribute('data-active'))).toEqual(['false', 'true', 'false']);
    expect(tradeReads().slice(-2)).toEqual(['/api/vuruzavav/trade?book=crypto', '/api/vuruzavav/trade?book=crypto']);
  });

  it('a burst of live events costs at most two snapshot reads at a time and ends on the last state', async () => {
    renderDesk();
    await screen.findByText('盯盘 · 预警 · 纸上账户');
    await streamOpen();
    const before = tradeReads().length;
    sim.control.setDesk({ snapshots: { option: { equity: 7777 } } });
    for (let i = 0; i < 20; i++) sim.control.fireSignal({});
    fireEvent.click(screen.getByRole('tab', { name: '纸上账户' }));
    await waitFor(() => expect(screen.getAllByTestId('overview-value')[0].textContent).toBe('¥7,777.00'));
    // one read per event would be 20; coalesced they are far fewer
    expect(tradeReads().length - before).toBeLessThanOrEqual(10);
  });

  it("a sample snapshot is marked, its rows take no actions, and the engine's next answer replaces it", async () => {
    sim.control.setFaults('502@/api/vuruzavav/trade');
    const sent: string[] = [];
    const action = (name: string) => (): Promise<ActionResult> => {
      sent.push(name);
      return Promise.resolve({ ok: true });
    };
    const model = renderDesk({ actions: { toggleLock: action('lock'), close: action('close'), add: action('add'), setLines: action('lines') } });
    await openPaper();
    expect(screen.getByTestId('sample-notice').textContent).toContain('不会发送');
    expect(within(screen.getByTestId('account-overview')).getByText('样例数据')).toBeTruthy();
    expect(within(screen.getByTestId('positions-card')).getByText('样例')).toBeTruthy();
    expect(screen.getAllByTestId('position-row')).toHaveLength(3);
    fireEvent.click(screen.getAllByTestId('details-toggle')[0]);
    expect(screen.getByTestId('sample-row-note')).toBeTruthy();
    sim.control.clearFaults();
    act(() => model.refresh());
    await waitFor(() => expect(screen.queryByTestId('sample-notice')).toBeNull());
    // the engine's option book: its lock toggles take the action
    const locks = screen.getAllByTestId('lock-toggle') as HTMLButtonElement[];
    expect(locks.every((b) => !b.disabled)).toBe(true);
    fireEvent.click(locks[0]);
    expect(sent).toEqual(['lock']);
  });

  it('when the engine stops answering, its option rows give way to the marked sample and no lock is sent', async () => {
    // the engine answers a book whose rows are options, then stops answering
    const sent: string[] = [];
    const model = renderDesk({ actions: { toggleLock: () => (sent.push('lock'), Promise.resolve({ ok: true })) } });
    await openPaper();
    await waitFor(() => expect(screen.getAllByTestId('lock-toggle').length).toBeGreaterThan(0));
    sim.control.setFaults('502@/api/vuruzavav/trade');
    act(() => model.refresh());
    await screen.findByTestId('sample-notice');
    expect(screen.queryAllByTestId('lock-toggle')).toHaveLength(0);
    expect(sent).toEqual([]);
  });

  it('refused books leave the list as it was; a sample book list sends no capital', async () => {
    sim.control.setDesk({ booksOk: false });
    renderDesk();
    await openPaper();
    await waitFor(() => expect(requested).toContain('/api/vuruzavav/books'));
    expect(screen.queryAllByTestId('book-card')).toHaveLength(0);
    expect(screen.getByTestId('account-overview')).toBeTruthy();

    cleanup();
    sim.control.setDesk({});
    sim.control.setFaults('502@/api/vuruzavav/books');
    const model = renderDesk();
    await openPaper();
    await waitFor(() => expect(screen.getAllByTestId('book-card')).toHaveLength(3));
    expect(screen.getByTestId('books-sample-note')).toBeTruthy();
    expect(await model.setBookCapital('option', 50_000)).toBe(false);
    expect(requested.some((p) => p.includes('/capital'))).toBe(false);
  });

  it('the sort switch: another segment sorts descending, the same segment again flips it', async () => {
    sim.control.setDesk({
      snapshots: {
        option: {
          positions: [
            { code: 'A', instrument: 'option', unrealized_pnl: 10, unrealized_pct: null, notional: 5 },
            { code: 'B', instrument: 'option', unrealized_pnl: 30, unrealized_pct: 2 },
            { code: 'C', instrument: 'option', unrealized_pnl: null, unrealized_pct: 9, notional: 50 },
          ],
        },
      },
    });
    renderDesk();
    await openPaper();
    const order = () => screen.getAllByTestId('position-name').map((n) => n.textContent).join('');
    expect(order()).toBe('BAC');
    const seg = (label: string) => within(screen.getByTestId('sort-switch')).getByText((t) => t.startsWith(label));
    fireEvent.click(seg('浮盈'));
    expect(order()).toBe('CAB');
    fireEvent.click(seg('幅度'));
    expect(order()).toBe('CBA');
    fireEvent.click(seg('幅度'));
    expect(order()).toBe('ABC');
    fireEvent.click(seg('市值'));
    expect(order()).toBe('CAB');
  });

  it('an option row click shows its underlying on the live tab; "详情 ▾" expands it instead; a futures row expands', async () => {
    renderDesk();
    await openPaper();
    const row = screen.getAllByTestId('position-row')[0];
    expect(row.title).toMatch(/^点击查看 .+ 的 K 线（在图上可以直接拖止损止盈）$/);
    fireEvent.click(within(row).getByTestId('details-toggle'));
    expect(row.getAttribute('data-expanded')).toBe('true');
    expect(within(row).getByTestId('details-toggle').textContent).toBe('收起 ▴');
    expect(screen.getByTestId('position-details')).toBeTruthy();
    fireEvent.click(row);
    expect(tabs()).toEqual(['盯盘*', '纸上账户', '日志']);
    expect(screen.getByTestId('chart-slot').getAttribute('data-symbol')).toMatch(/^CN\./);

    fireEvent.click(screen.getByRole('tab', { name: '纸上账户' }));
    fireEvent.click(await screen.findByText('加密'));
    await screen.findByText('程序化出场：止损/止盈按规则自动执行');
    await waitFor(() => expect(screen.getAllByTestId('position-row')[0].title).toBe(''));
    const futuresRow = screen.getAllByTestId('position-row')[0];
    fireEvent.keyDown(futuresRow, { key: 'Enter' });
    expect(futuresRow.getAttribute('data-expanded')).toBe('true');
    fireEvent.click(screen.getAllByTestId('position-row')[1]);
    expect(screen.getAllByTestId('position-row').map((r) => r.getAttribute('data-expanded'))).toEqual(['false', 'true']);
  });

  it('the paper and log tabs need the paper permission; losing it on the log tab returns to the live tab', async () => {
    const none = userWith({ username: 'guest', is_admin: false, perms: { paper: 0 } });
    renderDesk({ user: none });
    await screen.findByText('盯盘 · 预警 · 纸上账户');
    expect(tabs()).toEqual(['盯盘*']);
    cleanup();

    const user = admin();
    const model = renderDesk({ user });
    await screen.findByText('盯盘 · 预警 · 纸上账户');
    fireEvent.click(screen.getByRole('tab', { name: '日志' }));
    expect(tabs()).toEqual(['盯盘', '纸上账户', '日志*']);
    act(() => user.set({ username: 'admin', is_admin: false, perms: { paper: 0 } }));
    expect(tabs()).toEqual(['盯盘*']);
    expect(model.getState().tab).toBe('live');
    expect(screen.queryByRole('tabpanel', { name: '日志' })).toBeNull();
  });

  it('a snapshot with missing and wrongly typed figures shows "--" and the fallbacks, and no position throws', async () => {
    sim.control.setDesk({
      snapshots: {
        option: {
          live: false,
          equity: 'x',
          premium_room: null,
          today: null,
          open_orders: [{ rule_id: 'r1', symbol: 'CN.SHFE.rb2701' }],
          missed_orders: [{}, {}],
          positions: [{ code: 'OPT', instrument: 'option', strike: 'bad', expiry: '2026-99-01', last_price: null, avg_price: 0, unrealized_pnl: null, stop: null, targets: null }, 42, null],
        },
      },
    });
    renderDesk();
    await openPaper();
    expect(screen.getByText('纸上 · 快照')).toBeTruthy();
    expect(screen.getByTestId('snapshot-notice').textContent).toBe('未接入实时交易台（config/trading.yaml 里 enabled: false）。 下方数字取自最后一次运行的落盘快照，不是当下持仓。');
    expect(screen.getByTestId('orders-notice').textContent).toBe('挂单 1 笔等成交：r1 rb2701 限价 0.00 ｜ 已撤 2 笔（挂价没等到 —— 这些信号没做到，不是亏损）');
    expect(screen.getAllByTestId('overview-value')[0].textContent).toBe('--');
    const row = screen.getAllByTestId('position-row');
    expect(row).toHaveLength(1);
    expect(row[0].textContent).toContain('行权 -- · 剩 -- 天');
    expect(row[0].textContent).toContain('--→待行情');
    expect(within(row[0]).getByTestId('position-levels').textContent).toBe('未设线');
  });

  it('an answer for the book no longer shown is dropped, even when it arrives last', async () => {
    const model = new TradeModel({ refreshMs: 3_600_000 });
    model.start();
    await waitFor(() => expect(model.getState().trade?.instrument).toBe('option'));
    sim.control.setFaults('delay=1500@~^/api/vuruzavav/trade\\?book=option');
    model.refresh();
    await waitFor(() => expect(tradeReads().filter((p) => p.endsWith('book=option')).length).toBe(2));
    // every snapshot shown from the pick on
    const shown: (string | undefined)[] = [];
    let last = model.getState().trade;
    const off = model.subscribe(() => {
      const t = model.getState().trade;
      if (t !== last) shown.push((last = t)?.instrument);
    });
    model.pickBook('crypto');
    await waitFor(() => expect(model.getState().trade?.instrument).toBe('futures'));
    // queued behind the slow read: it starts only once the option answer has been handled
    model.refresh();
    await waitFor(() => expect(tradeReads().filter((p) => p.endsWith('book=crypto')).length).toBe(2));
    await waitFor(() => expect(shown).toEqual(['futures', 'futures']));
    expect(model.getState().activeBook).toBe('crypto');
    off();
    model.stop();
  });

  it('an empty book shows its empty state in the futures words', async () => {
    renderDesk();
    await openPaper();
    fireEvent.click(await screen.findByText('美股'));
    await screen.findByText('当前无持仓');
    expect(screen.getByText('持仓（0 笔在仓）')).toBeTruthy();
    expect(screen.getByText('期货模式：开仓与出场都由规则引擎决定，本页不提供手工开仓。')).toBeTruthy();
  });
});
