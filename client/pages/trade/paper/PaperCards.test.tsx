import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { startSim, type PaperScene, type SimHandle } from '../../../../tools/engine-sim/index.ts';
import { failures, refusals } from '../../../core/failures';
import { setBase } from '../../../core/server';
import { CurrentUser } from '../../../core/user';
import { TradeModel } from '../model';
import { TradePage } from '../TradePage';

// The paper tab's statistics, trade list and curve against the simulated engine's paper scenes.
describe('the paper report on the desk', { timeout: 60_000 }, () => {
  let sim: SimHandle;
  let reports: string[];
  const realFetch = globalThis.fetch;

  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, freezeClock: true });
  });
  afterAll(() => sim.close());
  beforeEach(() => {
    setBase(sim.url);
    sim.control.clearFaults();
    sim.control.clearPaper();
    reports = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      const path = url.slice(sim.url.length);
      if (path.startsWith('/api/trade?')) reports.push(path);
      return realFetch(input, init);
    });
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });

  async function openPaper(scene?: PaperScene) {
    if (scene) sim.control.setPaper(scene);
    const user = new CurrentUser(() => Promise.resolve({ username: 'admin', is_admin: true }));
    user.set({ username: 'admin', is_admin: true });
    render(
      <MemoryRouter initialEntries={['/trade']}>
        <TradePage createModel={() => new TradeModel({ refreshMs: 3_600_000 })} user={user} openMonitor={() => Promise.resolve('')} />
      </MemoryRouter>,
    );
    await screen.findByText('盯盘 · 预警 · 纸上账户');
    await waitFor(() => expect(screen.getAllByTestId('book-card').length).toBeGreaterThan(0));
    fireEvent.click(screen.getByRole('tab', { name: '纸上账户' }));
  }
  const lastReport = () => reports[reports.length - 1];
  const cellTexts = () => screen.getAllByTestId('stat-cell').map((c) => [c.firstChild?.textContent, within(c).getByTestId('stat-value').textContent, within(c).getByTestId('stat-sub').textContent]);

  it('asks for the active book in its instrument, all time, and shows the option form of every card', async () => {
    await openPaper({ books: { option: { form: 'option', ledger: 'missing', curve: 'daily', fillCount: 12 } } });
    await waitFor(() => expect(screen.getAllByTestId('stat-cell')).toHaveLength(12));
    expect(reports).toEqual(['/api/trade?instrument=option&book=option&limit=1000']);
    expect(screen.getByTestId('paper-stats-note').textContent).toBe('期权 · 15 笔平仓 +2 笔不完整 · 不含浮动');
    expect(cellTexts().slice(0, 3)).toEqual([
      ['胜率', '55.6%', '已平仓回合'],
      ['盈亏比', '1.88', '平均盈利 / 平均亏损'],
      ['盈利因子', '2.35', '总盈利 / 总亏损'],
    ]);
    expect(screen.getByTestId('exit-mix').textContent).toBe('出场构成止损 4 27%止盈 5 33%提前离场 2 13%强平 1 7%');
    // the ledger gap: in the overview and under the curve
    expect(screen.getByTestId('ledger-notice').textContent).toMatch(/^成交流水缺了 2 笔平仓：au2606C560 \/ SR605P5600。账户里这几笔/);
    expect(screen.getByTestId('equity-ledger-note').textContent).toContain('但流水里缺了 2 笔平仓');
    expect(screen.getByTestId('equity-note').textContent).toBe('每日权益 · 现金 + 持仓市值（含浮动）');
    expect(screen.getByTestId('equity-line').getAttribute('data-points')).toBe('4');
    expect(screen.getAllByTestId('equity-x-label')[0].textContent).toBe('初始');
    expect(screen.getByTestId('equity-curve-note').textContent).toMatch(/^左端从初始资金 ¥200,000 起算/);
    // fills newest first, option fills in option words, a code without instrument included
    const rows = screen.getAllByTestId('fill-row');
    expect(rows).toHaveLength(12);
    const cells = (i: number) => Array.from(rows[i].querySelectorAll('td')).map((td) => td.textContent);
    expect(cells(0).slice(1)).toEqual(['m2605-C-3000', '卖出平仓 · 手动平仓', '2 张', '权利金 16.30', '¥3.20', '-¥247.50', 'gap_fill · 手动平仓']);
    expect(cells(3).slice(1, 5)).toEqual(['SR605P5600', '买入开仓', '2 张', '权利金 18.00']);
    expect(cells(5).slice(1, 5)).toEqual(['au2606C560', '买入开仓', '2 张', '权利金 16.50估']);
    expect(within(screen.getByTestId('paper-rules')).getAllByTestId('rule-row').map((r) => r.textContent)).toEqual([
      'trend_break样本不足250.0%+12.3%-¥40.50',
      'vol_squeeze样本不足250.0%-5.6%+¥40.50',
      'gap_fill样本不足250.0%---¥40.50',
    ]);
  });

  it('sends each filter as its request parameter and reads again; the per-symbol view follows the report', async () => {
    await openPaper({ books: { option: { form: 'option', fillCount: 12 } } });
    await waitFor(() => expect(screen.getAllByTestId('fill-row')).toHaveLength(12));
    const card = screen.getByTestId('trade-list');
    const radio = (name: string) => within(card).getByText(name, { selector: 'button' });
    const pick = async (dropdown: string, option: string) => {
      fireEvent.click(card.querySelector(`button[aria-label="${dropdown}"]`)!);
      const list = await waitFor(() => card.querySelector('[role="listbox"]') as HTMLElement);
      fireEvent.click(within(list).getByText(option));
    };
    fireEvent.click(radio('近 7 日'));
    await waitFor(() => expect(lastReport()).toBe('/api/trade?days=7&instrument=option&book=option&limit=1000'));
    await pick('合约', 'SR605P5600');
    await waitFor(() => expect(lastReport()).toBe('/api/trade?days=7&symbol=SR605P5600&instrument=option&book=option&limit=1000'));
    await waitFor(() => expect(screen.getAllByTestId('fill-row')).toHaveLength(4));
    fireEvent.click(radio('仅平仓'));
    await waitFor(() => expect(lastReport()).toBe('/api/trade?days=7&symbol=SR605P5600&closed_only=1&instrument=option&book=option&limit=1000'));
    fireEvent.click(radio('全部时间'));
    await pick('合约', '全部合约');
    await pick('规则', 'vol_squeeze');
    await waitFor(() => expect(lastReport()).toBe('/api/trade?rule_id=vol_squeeze&closed_only=1&instrument=option&book=option&limit=1000'));
    await waitFor(() => expect(screen.getAllByTestId('fill-row')).toHaveLength(2));
    fireEvent.click(radio('按品种汇总'));
    expect(screen.getAllByTestId('symbol-row').map((r) => r.textContent)).toEqual(['SR605P560021 / 150.0%¥6.40+¥40.50+8.8%']);
  });

  it('shows the futures form with missing statistics, the realized curve and its own notes', async () => {
    await openPaper({ books: { crypto: { form: 'futures', stats: 'missing', curve: 'realized', ledger: 'short' } } });
    fireEvent.click(await screen.findByText('加密'));
    await waitFor(() => expect(screen.getByTestId('paper-stats-note').textContent).toBe('期货 · 6 笔平仓 · 不含浮动'));
    expect(lastReport()).toBe('/api/trade?instrument=futures&book=crypto&limit=1000');
    expect(cellTexts().map((c) => c[0])).toContain('平均 R');
    expect(cellTexts().find((c) => c[0] === '夏普')).toEqual(['夏普', '--', '样本不足']);
    expect(screen.getByTestId('equity-note').textContent).toBe('已实现口径 · 平仓时点');
    expect(screen.getAllByTestId('equity-curve-note').map((n) => n.textContent)).toEqual(['这是「平仓时点已实现」口径，不含持仓浮动 —— 日权益快照从引擎下次落盘开始积累。']);
    expect(screen.getByTestId('ledger-notice').textContent).toMatch(/^账本与流水差 \+¥128\.53：rb2605 缺 2 手平仓（开 5 \/ 流水 3 \/ 在仓 0）。/);
    expect(screen.queryByTestId('equity-ledger-note')).toBeNull();
    const futures = (i: number) => Array.from(screen.getAllByTestId('fill-row')[i].querySelectorAll('td')).map((td) => td.textContent);
    expect([0, 1, 2, 3].map((i) => futures(i).slice(1, 4).join(' '))).toEqual(['au2606 平多 · 手动平仓 1', 'au2606 开多 1', 'SC2604 平空 · 合约到期 1', 'SC2604 开空 1']);
  });

  it('a failed read gives the empty report: dashes, the empty lists and no export', async () => {
    sim.control.setFaults('502@/api/trade');
    await openPaper();
    await waitFor(() => expect(screen.getByTestId('equity-note').textContent).toBe('已实现口径 · 平仓时点'));
    expect(cellTexts()[0]).toEqual(['胜率', '--', '已平仓回合']);
    expect(screen.getByText('暂无成交记录')).toBeTruthy();
    expect(screen.getByText('有平仓记录后按规则聚合')).toBeTruthy();
    expect(screen.getByText('净值按日记录，从引擎下一次落盘开始积累（之前只有平仓时点的已实现曲线）')).toBeTruthy();
    expect((screen.getByTestId('export-csv') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTestId('ledger-notice')).toBeNull();
  });
});
