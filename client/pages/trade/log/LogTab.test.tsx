import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { ApiClient } from '../../../core/api';
import { runEscape } from '../../../core/frame/escape';
import { failures, refusals } from '../../../core/failures';
import { setBase } from '../../../core/server';
import { startTestServer, type Answer, type TestServer } from '../../../core/testServer';
import type { TradeLogRow } from '../../../core/records';
import { LogDrawer } from './LogDrawer';
import { TradeLogModel } from './logModel';
import { LogTab } from './LogTab';
import { MODE_TEXT } from './logView';

const ROW: TradeLogRow = {
  id: 1, ts: 1_760_576_707, first_ts: 1_760_573_107, count: 150, result: 'reject', result_label: '拒绝', tone: 'amber', kind_label: '开仓请求',
  symbol: 'SC 原油主连', code: 'sc2702', source: 'trend', reason: 'premium_cap', reason_label: '权利金总额到顶', detail: '<b>已投</b>到顶',
  metrics: { premium_room: -4000, premium_cap: 594000 },
};

describe('the log tab’s words for what the read answered', () => {
  let server: TestServer;
  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());
  beforeEach(() => {
    server.reset();
    setBase(server.base);
  });
  afterEach(() => {
    cleanup();
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });

  function renderTab(engineLive: boolean) {
    render(
      <MemoryRouter initialEntries={['/trade']}>
        <Routes>
          <Route path="/trade" element={<LogTab active engineLive={engineLive} createModel={() => new TradeLogModel({ api: new ApiClient() })} />} />
          <Route path="/settings" element={<div>设置页</div>} />
        </Routes>
      </MemoryRouter>,
    );
  }

  it.each<[string, Answer, boolean, string]>([
    ['a failed read while the engine is live is worded by its status', { status: 502, statusText: 'Bad Gateway', body: '' }, true, '动作日志读取失败：引擎回了 502 Bad Gateway'],
    ['a 401 likewise', { status: 401, statusText: 'Unauthorized', body: '' }, true, '动作日志读取失败：引擎回了 401 Unauthorized'],
    ['an unreadable answer while live', { body: '<html>' }, true, '动作日志读取失败：引擎没有应答，或应答无法读取'],
    ['a failed read without a live engine names the mode', { status: 502, statusText: 'Bad Gateway', body: '' }, false, MODE_TEXT],
    ['the engine’s ok: false with its detail', { body: { ok: false, detail: '日志库没有打开' } }, true, '日志库没有打开'],
    ['the engine’s ok: false without a detail', { body: { ok: false, detail: '' } }, true, MODE_TEXT],
    ['no rows today', { body: { ok: true, total: 0, rows: [], stats: null } }, true, '今天还没有动作记录 —— 有信号被拒、手动操作失败或成交，都会出现在这里'],
  ])('%s', async (_, answer, live, want) => {
    server.on('GET /api/vuruzavav/trade-log', answer);
    renderTab(live);
    await screen.findByText(want);
    expect(screen.getByTestId('log-note').textContent).toBe('共 0 条');
    // The cards have no stats to show.
    expect(screen.getAllByTestId('log-summary-value').map((v) => v.textContent)).toEqual(['—', '—', '—', '—']);
  });

  it('rows with the merged tag; the drawer opens on a click and closes by Escape, the layer and ✕, and goes to the settings', async () => {
    server.on('GET /api/vuruzavav/trade-log', { body: { ok: true, total: 151, rows: [ROW, { ...ROW, id: 2, count: 1, symbol: undefined }], stats: null } });
    renderTab(true);
    const rows = await screen.findAllByTestId('log-row');
    expect(screen.getByTestId('log-note').textContent).toBe('共 151 条 · 合并为 2 行');
    expect(within(rows[0]).getByTestId('log-count').textContent).toBe('×99+');
    expect(within(rows[1]).queryByTestId('log-count')).toBeNull();
    expect(rows[0].textContent).toContain('余量 ¥-4,000 / 上限 ¥594,000');
    // Without a symbol the code stands in, once.
    expect(rows[1].textContent).toContain('sc2702');
    expect(rows[1].textContent).not.toContain('sc2702 sc2702');

    fireEvent.click(rows[0]);
    const drawer = await screen.findByRole('dialog', { name: '开仓请求记录' });
    expect(within(drawer).getByTestId('log-drawer-merged').textContent).toContain('共 150 条');
    // Engine text is text, never markup.
    expect(drawer.querySelector('b')).toBeNull();
    expect(drawer.textContent).toContain('<b>已投</b>到顶');
    act(() => {
      expect(runEscape()).toBe(true);
    });
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(rows[0]);
    fireEvent.click(screen.getByTestId('log-drawer-layer'));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(rows[0]);
    fireEvent.click(within(screen.getByRole('dialog')).getByTitle('关闭'));
    expect(screen.queryByRole('dialog')).toBeNull();
    // A click inside the panel does not close it.
    fireEvent.click(rows[0]);
    fireEvent.click(screen.getByTestId('log-drawer-record'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '去调上限 / 设置' }));
    await screen.findByText('设置页');
  });
});

describe('the drawer belongs to the tab', () => {
  let server: TestServer;
  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());
  afterEach(cleanup);

  it('another tab chosen from elsewhere closes the drawer; the row stays for the next visit', async () => {
    setBase(server.base);
    server.on('GET /api/vuruzavav/trade-log', { body: { ok: true, total: 150, rows: [ROW], stats: null } });
    const model = new TradeLogModel({ api: new ApiClient() });
    const tab = (active: boolean) => (
      <MemoryRouter>
        <LogTab active={active} engineLive createModel={() => model} />
      </MemoryRouter>
    );
    const { rerender } = render(tab(true));
    fireEvent.click(await screen.findByTestId('log-row'));
    await screen.findByRole('dialog');
    rerender(tab(false));
    expect(screen.queryByRole('dialog')).toBeNull();
    rerender(tab(true));
    expect(screen.getAllByTestId('log-row')).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('copying the diagnosis', () => {
  afterEach(cleanup);

  it('reads 已复制 after a copy and returns to its label; a refused clipboard leaves the label', async () => {
    const copied: string[] = [];
    let refuse = false;
    const copy = vi.fn((t: string) => {
      if (refuse) return Promise.reject(new Error('denied'));
      copied.push(t);
      return Promise.resolve();
    });
    render(<LogDrawer row={ROW} onClose={() => {}} onSettings={() => {}} copy={copy} />);
    refuse = true;
    fireEvent.click(screen.getByRole('button', { name: '复制诊断信息' }));
    await waitFor(() => expect(copy).toHaveBeenCalledTimes(1));
    await Promise.resolve();
    expect(screen.getByRole('button', { name: '复制诊断信息' })).toBeTruthy();

    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: '复制诊断信息' }));
    await screen.findByRole('button', { name: '已复制' });
    expect(copied[0].split('\n')[0]).toBe('拒绝 · 开仓请求 · SC 原油主连 sc2702');
    expect(copied[0]).not.toMatch(/\n\n/);
    await screen.findByRole('button', { name: '复制诊断信息' }, { timeout: 5000 });
  });
});
