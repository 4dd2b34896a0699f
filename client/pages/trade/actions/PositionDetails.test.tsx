import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState, useSyncExternalStore } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { startSim, type SimHandle } from '../../../../tools/engine-sim/index.ts';
import { api } from '../../../core/api';
import { failures, refusals } from '../../../core/failures';
import type { Position, TradeSnapshot } from '../../../core/records';
import { setBase } from '../../../core/server';
import { plainText } from '../../../core/ui/Bidi';
import { CurrentUser } from '../../../core/user';
import { TradeModel } from '../model';
import { TradePage } from '../TradePage';
import { usePositionActions } from './positionActions';

// The desk with its position actions against the simulated engine over real sockets: each test
// gets a fresh engine, since the actions change its books.
describe('the position actions of the desk against the simulated engine', { timeout: 60_000 }, () => {
  let sim: SimHandle;
  let writes: { path: string; body: string }[];
  const realFetch = globalThis.fetch;

  beforeEach(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true, alwaysOpen: true, startAt: Math.floor(Date.UTC(2026, 11, 9, 2, 30) / 1000) });
    sim.control.server.world.trading.tick();
    setBase(sim.url);
    writes = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (init?.method === 'POST' || init?.method === 'PUT') writes.push({ path: decodeURIComponent(url.slice(sim.url.length)), body: String(init.body ?? '') });
      return realFetch(input, init);
    });
  });
  afterEach(async () => {
    cleanup();
    vi.restoreAllMocks();
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
    await sim.close();
  });

  const admin = () => {
    const store = new CurrentUser(() => Promise.resolve({ username: 'admin', is_admin: true }));
    store.set({ username: 'admin', is_admin: true });
    return store;
  };

  /** The page as the app wires it: the actions built from the page's model. */
  function Desk({ model, notices }: { model: TradeModel; notices: string[] }) {
    const [user] = useState(admin);
    const s = useSyncExternalStore(model.subscribe, model.getState, model.getState);
    const actions = usePositionActions({ api, trade: s.trade, sample: s.tradeSample, refresh: () => model.refresh(), notice: (t) => notices.push(plainText(t)) });
    return <TradePage createModel={() => model} user={user} actions={actions} openMonitor={() => Promise.resolve('')} />;
  }

  async function openDesk() {
    const model = new TradeModel({ refreshMs: 3_600_000 });
    const notices: string[] = [];
    render(
      <MemoryRouter initialEntries={['/trade']}>
        <Desk model={model} notices={notices} />
      </MemoryRouter>,
    );
    await screen.findByText('盯盘 · 预警 · 纸上账户');
    fireEvent.click(screen.getByRole('tab', { name: '纸上账户' }));
    await waitFor(() => expect(screen.getAllByTestId('position-row').length).toBeGreaterThan(0));
    return { model, notices };
  }
  const engineBook = async (): Promise<TradeSnapshot> => (await realFetch(`${sim.url}/api/vuruzavav/trade?book=option`)).json();
  const enginePos = async (code: string): Promise<Position | undefined> => (await engineBook()).positions?.find((p) => p.code === code);
  /** Expands the row of the position and answers it. */
  async function expand(i = 0): Promise<{ pos: Position; panel: HTMLElement }> {
    const row = screen.getAllByTestId('position-row')[i];
    const code = within(row).getByTestId('position-name').textContent ?? '';
    fireEvent.click(within(row).getByTestId('details-toggle'));
    const pos = (await enginePos(code))!;
    return { pos, panel: screen.getByTestId('position-details') };
  }

  it('the partial close menu offers the lots of each share and closes half of the position', async () => {
    await openDesk();
    const { pos, panel } = await expand();
    const held = pos.qty!;
    fireEvent.click(within(panel).getByText('平仓 ▾'));
    const items = within(panel).getAllByTestId('close-choice');
    const lots = (r: number) => (r >= 1 ? held : Math.max(1, Math.min(held, Math.ceil(held * r - 1e-9))));
    expect(items.map((b) => b.textContent)).toEqual([`平 1/3${lots(1 / 3)} 手`, `平 1/2${lots(1 / 2)} 手`, `全平${held} 手`]);
    fireEvent.click(items[1]);
    // while it runs the item reads "…" and the panel's writes and close-all wait
    expect(items[1].textContent).toContain('…');
    expect((within(panel).getByTestId('add-button') as HTMLButtonElement).disabled).toBe(true);
    expect((within(panel).getByTestId('lines-clear') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId('close-all') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(items[0]);
    await waitFor(() => expect(screen.queryByTestId('close-menu')).toBeNull());
    expect(writes).toEqual([{ path: `/api/vuruzavav/trade/positions/${pos.symbol}/close`, body: '{"ratio":0.5}' }]);
    expect((await enginePos(pos.code!))?.qty).toBe(held - lots(0.5));
    // the refresh after the close shows the engine's lots
    await waitFor(() => expect(screen.getAllByTestId('position-row').some((r) => within(r).queryByText(String(held - lots(0.5))) !== null)).toBe(true));
  });

  it('the lines editor saves what changed, keeps what is typed through a refresh, refuses to save over lines changed meanwhile, and clears', async () => {
    const { model } = await openDesk();
    const { pos, panel } = await expand();
    const save = within(panel).getByTestId('lines-save') as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    // an empty new row changes nothing
    fireEvent.click(within(panel).getByText('+ 加一条止盈'));
    expect(save.disabled).toBe(true);
    const rows = within(panel).getAllByTestId('target-row');
    const last = rows[rows.length - 1];
    expect(within(last).getAllByTestId('ratio-choice').map((b) => b.getAttribute('aria-pressed'))).toEqual(['true', 'false', 'false', 'false']);
    const ref = pos.entry_underlying!;
    const stop = Number((pos.is_call ? ref * 0.99 : ref * 1.01).toFixed(0));
    const target = Number((pos.is_call ? ref * 1.03 : ref * 0.97).toFixed(0));
    fireEvent.change(within(panel).getByTestId('stop-input'), { target: { value: String(stop) } });
    fireEvent.change(within(last).getByTestId('target-input'), { target: { value: String(target) } });
    fireEvent.click(within(last).getByText('全平'));
    expect(within(last).getByTestId('field-distance').textContent).toBe(`${pos.is_call ? '+' : ''}${(((target - ref) / ref) * 100).toFixed(2)}%`);
    expect(save.disabled).toBe(false);

    // the engine's lines change and the snapshot is read again: what was typed stays
    await realFetch(`${sim.url}/api/vuruzavav/trade/positions/${encodeURIComponent(pos.symbol!)}/lines`, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: '{"stop":12345.67}' });
    writes = [];
    act(() => model.refresh());
    await waitFor(() => expect(within(screen.getAllByTestId('position-row')[0]).getByTestId('position-levels').textContent).toContain('12,345.67'));
    expect((within(panel).getByTestId('stop-input') as HTMLInputElement).value).toBe(String(stop));

    // the stored lines changed since the editor opened: the save says so and sends nothing
    fireEvent.click(save);
    await within(panel).findByText('这笔持仓的线刚被改过（图上拖动或引擎），这次没保存 —— 先看一眼新的线再决定');
    expect(writes).toEqual([]);
    expect((within(panel).getByTestId('stop-input') as HTMLInputElement).value).toBe(String(stop));
    expect(within(panel).getByTestId('lines-latest').textContent).toContain('止损 12,345.67');
    // the user keeps what they typed and saves it over the new lines
    fireEvent.click(within(panel).getByText('仍按我填的保存'));
    expect(save.textContent).toBe('…');
    await within(panel).findByText('已保存');
    expect(within(panel).queryByTestId('lines-stale')).toBeNull();
    const stored = (pos.targets ?? []).map((t) => ({ price: t.price, ratio: t.ratio ?? 1 }));
    expect(writes.map((w) => [w.path, JSON.parse(w.body)])).toEqual([
      [`/api/vuruzavav/trade/positions/${pos.symbol}/lines`, { stop, targets: [...stored, { price: target, ratio: 1 }] }],
    ]);
    const after = await enginePos(pos.code!);
    expect(after?.stop).toBe(stop);
    expect(after?.targets?.map((t) => t.price)).toEqual([...stored.map((t) => t.price), target]);

    // its own save is no change under the editor: the next save goes out
    await waitFor(() => expect(within(screen.getAllByTestId('position-row')[0]).getByTestId('position-levels').textContent).not.toContain('12,345.67'));
    writes = [];
    fireEvent.change(within(panel).getByTestId('stop-input'), { target: { value: String(stop - 1) } });
    fireEvent.click(save);
    await within(panel).findByText('已保存');
    expect(writes.map((w) => JSON.parse(w.body).stop)).toEqual([stop - 1]);

    // a line dragged meanwhile, then "用最新的线": the editor takes the stored lines and has nothing to save
    await realFetch(`${sim.url}/api/vuruzavav/trade/positions/${encodeURIComponent(pos.symbol!)}/lines`, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: '{"stop":23456.5}' });
    act(() => model.refresh());
    await waitFor(() => expect(within(screen.getAllByTestId('position-row')[0]).getByTestId('position-levels').textContent).toContain('23,456.50'));
    writes = [];
    fireEvent.change(within(panel).getByTestId('stop-input'), { target: { value: String(stop - 2) } });
    fireEvent.click(save);
    await within(panel).findByTestId('lines-stale');
    fireEvent.click(within(panel).getByText('用最新的线'));
    expect((within(panel).getByTestId('stop-input') as HTMLInputElement).value).toBe('23456.5');
    expect(within(panel).queryByTestId('lines-error')).toBeNull();
    expect(save.disabled).toBe(true);
    expect(writes).toEqual([]);

    fireEvent.click(within(panel).getByTestId('lines-clear'));
    await within(panel).findByText('线已清除');
    expect((within(panel).getByTestId('stop-input') as HTMLInputElement).value).toBe('');
    expect(within(panel).queryAllByTestId('target-row')).toHaveLength(0);
    expect((await enginePos(pos.code!))?.targets).toEqual([]);
  });

  it('add by amount estimates the lots, sends the amount and words the fill', async () => {
    await openDesk();
    const { pos, panel } = await expand();
    const input = within(panel).getByTestId('add-amount');
    const button = within(panel).getByTestId('add-button') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    const amount = Math.ceil(pos.last_price! * pos.multiplier! * 2.5);
    fireEvent.change(input, { target: { value: String(amount) } });
    expect(within(panel).getByTestId('add-estimate').textContent).toBe(`≈ ${Math.floor(amount / (pos.last_price! * pos.multiplier!))} 手`);
    fireEvent.click(button);
    const message = await within(panel).findByTestId('add-message');
    expect(message.textContent).toMatch(/^已加 2 手 @ [\d,]+\.\d\d，费 10\.00 元$/);
    expect((input as HTMLInputElement).value).toBe('');
    expect(writes).toEqual([{ path: `/api/vuruzavav/trade/positions/${pos.symbol}/add`, body: `{"amount":${amount}}` }]);
    expect((await enginePos(pos.code!))?.qty).toBe(pos.qty! + 2);
    // typing clears the message
    fireEvent.change(input, { target: { value: '1' } });
    expect(within(panel).queryByTestId('add-message')).toBeNull();
  });

  it('the lock keeps a position out of close-all: confirmation, then the result naming what was skipped', async () => {
    const { notices } = await openDesk();
    const before = await engineBook();
    const n = before.positions!.length;
    const locks = () => screen.getAllByTestId('lock-toggle');
    const lockedCount = locks().filter((b) => b.getAttribute('data-locked') === 'true').length;
    const open = locks().find((b) => b.getAttribute('data-locked') === 'false')!;
    const code = within(open.closest('[data-testid="position-row"]') as HTMLElement).getByTestId('position-name').textContent;
    const hadStop = before.positions!.find((p) => p.code === code)?.stop != null;
    expect(open.textContent).toBe('锁');
    expect(open.title).toBe('点击锁定：一键全平时跳过这一笔（逐笔平仓不受影响）');
    fireEvent.click(open);
    await waitFor(() => expect(locks().filter((b) => b.getAttribute('data-locked') === 'true')).toHaveLength(lockedCount + 1));
    const locked = locks().find((b) => b.getAttribute('data-locked') === 'true')!;
    expect(locked.textContent).toBe('已锁');
    expect(locked.title).toBe('已锁定：一键全平会跳过它。点击解锁');
    // a position locked without a stop line brings the engine's warning
    expect(notices).toEqual(hadStop ? [] : ['已锁定，但这笔没有止损线 —— 自动出场暂停期间请自己盯着']);
    expect(writes).toEqual([{ path: `/api/vuruzavav/trade/positions/${code}/lock`, body: '{"locked":true}' }]);

    fireEvent.click(screen.getByText('全部平仓'));
    const bar = screen.getByTestId('close-all-confirm');
    expect(bar.textContent).toBe(`确认平掉全部 ${n} 笔？按最新报价成交，不在交易时段的会被拒取消确认全平`);
    fireEvent.click(within(bar).getByText('取消'));
    expect(screen.queryByTestId('close-all-confirm')).toBeNull();
    expect(writes.filter((w) => w.path.endsWith('close-all'))).toEqual([]);

    fireEvent.click(screen.getByText('全部平仓'));
    fireEvent.click(screen.getByText('确认全平'));
    expect(screen.getByTestId('close-all').textContent).toBe('全平中…');
    const result = await screen.findByTestId('close-all-result');
    const skipped = lockedCount + 1;
    expect(plainText(result.textContent ?? '')).toBe(`已全平 ${n - skipped} 笔，跳过 ${skipped} 笔锁定×`);
    expect(result.getAttribute('data-tone')).toBe('ok');
    await waitFor(() => expect(screen.getAllByTestId('position-row')).toHaveLength(skipped));

    // again: only locked ones are left
    fireEvent.click(screen.getByText('全部平仓'));
    fireEvent.click(screen.getByText('确认全平'));
    await waitFor(() => expect(plainText(screen.getByTestId('close-all-text').textContent ?? '')).toBe(`${skipped} 笔已锁定，全平跳过了它们（要平就先解锁）`));
    expect(screen.getByTestId('close-all-result').getAttribute('data-tone')).toBe('up');
    fireEvent.click(screen.getByTitle('收起'));
    expect(screen.queryByTestId('close-all-result')).toBeNull();
    expect(writes.filter((w) => w.path.endsWith('close-all'))).toHaveLength(2);
  });

  it('a panel of figures missing or of the wrong type shows "--" and its fallbacks; a futures row has the futures texts', async () => {
    sim.control.setDesk({
      snapshots: {
        option: {
          positions: [
            { code: 'BAD', symbol: 'BAD', instrument: 'option', qty: 'x', avg_price: null, last_price: '?', targets: 'no', stop: {}, pick_note: 5, rule_id: 'r1', expiry: 7, entry_underlying: null, mark_underlying: 'x', unrealized_pnl: 'a', notional: null },
            { name: '螺纹主连', symbol: 'rb888', instrument: 'futures', direction: 'long', stop: 3500, target: 3800, multiplier: 10, qty: 3 },
            { code: 'W1', symbol: 'W1', instrument: 'option', is_call: true, qty: 2, entry_underlying: 500, mark_underlying: 510, spikes_blocked: 2 },
            { code: 'W2', symbol: 'W2', instrument: 'option', is_call: false, qty: 2, entry_underlying: 500, mark_underlying: 490 },
          ],
          pending: [{ code: 'W1', state: 'confirm', label: '止损\u202E', line: 495, span: 1, need: 3 }, { code: 'W2', state: 'pullback', line: 480 }],
          line_guard: { confirm_bars: 3, buffer_pct: 'x' },
        },
      },
    });
    await openDesk();
    const [bad, fut] = screen.getAllByTestId('position-row');
    fireEvent.click(within(bad).getByTestId('details-toggle'));
    let panel = screen.getByTestId('position-details');
    const figures = within(panel).getAllByTestId('details-figure').map((f) => f.textContent);
    expect(figures).toEqual(['开仓成本--', '最新权利金待行情当次运行没取到报价', '标的价--', '成交标的价未记录旧持仓无记录', '名义市值--', '浮盈亏--', '剩余-- 天']);
    expect(within(panel).queryAllByTestId('close-choice')).toHaveLength(0);
    fireEvent.click(within(panel).getByText('平仓 ▾'));
    expect(within(panel).getAllByTestId('close-choice').map((b) => b.textContent)).toEqual(['平 1/31 手', '平 1/21 手', '全平0 手']);
    expect(within(panel).getByTestId('lines-explain').textContent).toContain('连续 3 根收盘都站在线外才执行（穿透 ≥ 0.05%）');
    expect(within(panel).getByTestId('pick-line').textContent).toBe('来源：r1');
    expect((within(panel).getByTestId('stop-input') as HTMLInputElement).value).toBe('');

    fireEvent.click(within(fut).getByTestId('details-toggle'));
    panel = screen.getByTestId('position-details');
    expect(within(panel).getByTestId('futures-lines').textContent).toBe('期货模式由规则引擎决定出场 · 止损 3,500.00 · 止盈 3,800.00');
    expect(within(panel).getByTestId('futures-figures').textContent).toBe('合约乘数 10 · 手数 3');
    expect(within(panel).queryByTestId('lines-editor')).toBeNull();

    // a confirmation in progress and a target crossed: the waiting badges; the engine's label isolated
    const [, , w1, w2] = screen.getAllByTestId('position-row');
    fireEvent.click(within(w1).getByTestId('details-toggle'));
    panel = screen.getByTestId('position-details');
    const badge = within(panel).getByTestId('waiting-badge');
    expect(badge.textContent).toBe('止损\u202E 495.00 已穿透，确认中 1/3 根 1m bar');
    expect(badge.querySelector('bdi')?.textContent).toBe('止损\u202E');
    expect(within(panel).getByTestId('lines-explain').textContent).toMatch(/现价 510\.00，成交 500\.00。.*连续 3 根收盘都站在线外才执行（穿透 ≥ 0\.05%）。.*已挡掉 2 次插针。$/);
    fireEvent.click(within(w2).getByTestId('details-toggle'));
    expect(within(screen.getByTestId('position-details')).getByTestId('waiting-badge').textContent).toBe(
      '止盈 480.00 已被价格越过 —— 方向翻转为「回落触线即平」，价格回到它附近就了结（这就是"画在成本与现价之间当保底"该有的行为）',
    );
  });

  it('the confirmation withdraws itself after 6 s', async () => {
    await openDesk();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      fireEvent.click(screen.getByText('全部平仓'));
      expect(screen.getByTestId('close-all-confirm')).toBeTruthy();
      act(() => vi.advanceTimersByTime(5_900));
      expect(screen.getByTestId('close-all-confirm')).toBeTruthy();
      act(() => vi.advanceTimersByTime(200));
      expect(screen.queryByTestId('close-all-confirm')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
