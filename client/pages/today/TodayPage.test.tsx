import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { READ_ONLY_NOTE } from './SelfCheckPanel';
import { EMPTY_HITS, EMPTY_MONITORED } from './FocusCard';
import { FULL_LIST_FAILED, TodayModel } from './model';
import { TodayPage } from './TodayPage';
import { longDate } from './today';
import { failures } from '../../core/failures';
import { setBase } from '../../core/server';
import { startTestServer, type RouteAnswer, type TestServer } from '../../core/testServer';

let server: TestServer;

const NOW = Math.floor(Date.now() / 1000);

/** The answers of a working engine; every read of this page is a GET. */
function defaultRoutes(): [string, RouteAnswer][] {
  return [
    [
      'GET /api/health',
      {
        body: {
          live: true,
          healthy: true,
          now_ts: NOW,
          started_at: NOW - 2 * 3600,
          feeds: [
            { name: 'OKX 合约', connected: true },
            { name: '国内期货', connected: true },
          ],
          symbols: [
            { symbol: 'SC 原油主连', lag_s: 32, stale: false },
            { symbol: 'TA PTA 主连', lag_s: 41, stale: false },
          ],
        },
      },
    ],
    ['GET /api/vuruzavav/engine', () => ({ body: { alive: true, last_beat: Math.floor(Date.now() / 1000) - 5, enabled_rules: 9, silent_rules: [] } })],
    ['GET /api/chains', { body: { live: true, chains: [{ symbol: 'SC 原油主连', rule_id: 'trend', phase: 'armed', stage: 2, chain_len: 3 }] } }],
    [
      'GET /api/vuruzavav/filters',
      {
        body: [
          { id: 'focussed', name: '重点品种', conditions: [] },
          { id: 'momentum', name: '多空动量', conditions: [{}, {}] },
          { id: 'spread', name: '产业价差', conditions: [] },
          { id: 'near-expiry', name: '临期期权', conditions: [] },
          { id: 'u-7', name: '我的量比', conditions: [{}, {}, {}] },
        ],
      },
    ],
    [
      'GET /api/vuruzavav/screen?filter=focussed',
      {
        body: {
          filter_id: 'focussed',
          rows: [
            { symbol: 'CN.INE.sc2612', name: '原油 sc2612', direction: 'long', metric: '+1.85%', metric_pct: 1.85, reason: '放量突破', trading_day: '2026-10-16' },
            { symbol: 'CN.CZCE.TA701', name: 'PTA TA701', direction: 'short', metric: '-0.62%', metric_pct: -0.62, reason: '冷却中', trading_day: '2026-10-16' },
          ],
        },
      },
    ],
    [
      'GET /api/vuruzavav/screen?filter=momentum',
      {
        body: {
          filter_id: 'momentum',
          note: '15 日涨跌幅排序',
          rows: [
            { rank: 1, name: '碳酸锂', symbol: 'CN.GFEX.lc2702', price: 73400, metric_pct: 12.5, dev20: 3.1 },
            { rank: 2, name: '螺纹钢', symbol: 'CN.SHFE.rb2702', price: 3210, metric_pct: 4.2, dev20: 1.1 },
            { rank: 3, name: '甲醇', symbol: 'CN.CZCE.MA702', price: 2467, metric_pct: -3.3, dev20: -2 },
          ],
        },
      },
    ],
    ['GET /api/vuruzavav/screen?filter=spread', { body: { filter_id: 'spread', rows: [] } }],
    [
      'GET /api/vuruzavav/screen?filter=near-expiry',
      {
        body: {
          filter_id: 'near-expiry',
          rows: [{ symbol: 'x' }],
          products: [
            { name: '沪铜期权', symbol: 'cu', days: 1, expiry: '2026-10-17' },
            { name: '豆粕期权', symbol: 'm', days: 4, expiry: '2026-10-20' },
          ],
          products_note: '按品种聚合',
        },
      },
    ],
    ['GET /api/vuruzavav/screen?filter=u-7', { body: { filter_id: 'u-7', rows: [], note: '' } }],
    [
      'GET /api/vuruzavav/digest',
      {
        body: {
          generated_at: NOW - 600,
          items: [
            { domain: 'trade', title: '原油夜盘放量', detail: '持仓 2 笔', href: '/trade', urgent: true },
            { domain: 'research', title: '铜矿比到极值', detail: '看一看' },
          ],
        },
      },
    ],
    [
      'GET /api/vuruzavav/news/digest',
      {
        body: {
          clusters: [
            { category: 'energy', label: '能源化工', relevance: '与持仓 SC 相关', unread: 3 },
            { category: 'tech', label: '科技', relevance: '算力', unread: 4 },
          ],
          hotspots: [
            { title: '原油', heat: 14, source: '金十数据' },
            { title: '降息', heat: 9, source: '' },
            { title: '算力', heat: 8, source: '36氪' },
            { title: '黄金', heat: 5, source: '新浪财经' },
          ],
          sources: [
            { label: '金十数据', ok: true, fetched: 40 },
            { label: '东方财富', ok: true, fetched: 22 },
          ],
        },
      },
    ],
  ];
}

/** The request targets received so far, in order. */
const seen = () => server.requests.map((r) => r.url);

/** A working engine again: nothing held back, recorded or failed. */
function reset() {
  server.reset();
  for (const [route, answer] of defaultRoutes()) server.on(route, answer);
  for (const e of failures.list()) failures.clear(e.path);
  setBase(server.base);
}

beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.close());
beforeEach(reset);
afterEach(reset);

function Where() {
  const loc = useLocation();
  return <div data-testid="where">{`${loc.pathname}${loc.search}`}</div>;
}

function renderPage(createModel?: () => TodayModel) {
  return render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route path="/" element={<TodayPage createModel={createModel} />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const focusCard = () => screen.getByTestId('focus-card');
const chip = (name: string) => within(focusCard()).getByRole('button', { name: new RegExp(`^${name}`) });
const showAll = () => within(focusCard()).queryByRole('button', { name: '全部 →' });

async function opened() {
  await screen.findByTestId('selfcheck');
  await waitFor(() => expect(screen.getAllByTestId('hit-line')).toHaveLength(2));
}

describe('opening the page', () => {
  it('shows the loading header until the health record arrives, then the whole page from the six reads', async () => {
    const held = server.hold('GET /api/health');
    renderPage();
    expect(screen.getByRole('heading', { name: '今日' })).toBeTruthy();
    expect(screen.getByTestId('page-subtitle').textContent).toBe('正在加载…');
    expect(screen.getAllByRole('status', { name: '加载中' }).length).toBeGreaterThan(0);
    await held.arrived;
    held.release();
    await opened();

    const paths = seen();
    for (const p of [
      '/api/health',
      '/api/chains',
      '/api/vuruzavav/filters',
      '/api/vuruzavav/digest',
      '/api/vuruzavav/news/digest',
      '/api/vuruzavav/engine',
      '/api/vuruzavav/screen?filter=focussed',
    ]) {
      expect(paths.filter((x) => x === p)).toHaveLength(1);
    }
    expect(screen.getByTestId('page-subtitle').textContent).toBe(`${longDate(Date.now())} · 2 小时前更新`);
    expect(screen.getByTestId('status-chip').textContent).toBe('双引擎在线');
    expect(screen.getByTestId('selfcheck-summary').textContent).toBe('数据链路 2/2 正常 · 预警引擎心跳正常 · 无静默规则');
    expect(screen.getByTestId('selfcheck-alerts').textContent).toMatch(/watch · \d+ 秒前/);
    expect(screen.getByTestId('selfcheck-alerts').textContent).toContain('· 启用规则 9 条 · 已布防 1 链路');
    expect(screen.queryByTestId('silent-strip')).toBeNull();

    // the digest's items as text, and their routes
    const morning = screen.getByTestId('morning-card');
    expect(within(morning).getByText('原油夜盘放量')).toBeTruthy();
    expect(morning.textContent).toContain('今天有 1 件事需要你决策。');

    // rail
    expect(within(screen.getByTestId('news-glance')).getByText('未读 7')).toBeTruthy();
    expect(screen.getByTestId('source-line').textContent).toBe('2 个源全通 · 本轮抓取 62 条');
    expect(screen.getByTestId('source-line').dataset.tone).toBe('ok');
    expect(within(screen.getByTestId('chain-health')).getByText('6/6 项')).toBeTruthy();
    expect(screen.getAllByTestId('chain-line')[0].textContent).toContain('已布防');
  });

  it('the read-only engine turns the self-check, the chain health and the status chip into their read-only forms', async () => {
    server.on('GET /api/health', { body: { live: false, healthy: true, feeds: [{ name: 'x', connected: true }] } });
    const first = renderPage();
    await screen.findByTestId('selfcheck-readonly');
    expect(screen.getByText('未接入实时引擎')).toBeTruthy();
    expect(screen.getByText('只读')).toBeTruthy();
    expect(screen.getByText(READ_ONLY_NOTE)).toBeTruthy();
    expect(screen.queryByText('运行自检')).toBeNull();
    expect(within(screen.getByTestId('chain-health')).getByText('未接入')).toBeTruthy();
    expect(screen.getByTestId('chain-health').textContent).toContain('当前为独立只读模式，链路状态取不到。用 watch --web 启动可获得实时链路。');
    expect(screen.getByTestId('status-chip').textContent).toBe('只读模式');

    first.unmount();
    server.on('GET /api/health', { body: { live: false, note: '引擎说：只读 <b>模式</b>' } });
    const second = renderPage();
    await waitFor(() => expect(second.container.textContent).toContain('引擎说：只读 <b>模式</b>'));
    expect(second.container.querySelector('b')?.textContent).not.toBe('模式');
  });

  it('a lost heartbeat, silent rules and lagging symbols are worded', async () => {
    server.on('GET /api/vuruzavav/engine', {
      body: { last_beat: NOW - 121, enabled_rules: 3, silent_rules: [{ rule_id: 'ma-breakout', symbol: 'MA 甲醇 2601', last_fired_at: NOW - 18 * 3600, quiet_h: 18, note: '近 18h 无触发' }] },
    });
    server.on('GET /api/health', {
      body: {
        live: true,
        healthy: false,
        feeds: [{ name: 'OKX 合约', connected: false }],
        symbols: [{ symbol: 'CN.SHFE.au2610', stale: true, lag_s: 540 }],
      },
    });
    renderPage();
    await screen.findByTestId('selfcheck');
    await waitFor(() => expect(screen.getByTestId('selfcheck-summary').textContent).toContain('预警引擎无心跳'));
    expect(screen.getByTestId('selfcheck-summary').textContent).toBe('数据链路 0/1 正常 · 预警引擎无心跳 · 1 条规则疑似静默');
    expect(screen.getByTestId('selfcheck-alerts').textContent).toContain('watch · 心跳丢失');
    expect(screen.getByTestId('selfcheck-alerts').textContent).toContain('· ◆ 疑似静默 · MA 甲醇 2601 18h 未触发');
    expect(within(screen.getByTestId('selfcheck-feeds')).getByText('待查')).toBeTruthy();
    expect(screen.getByTestId('feed-line').textContent).toBe('OKX 合约 · --');
    expect(screen.getByTestId('notice-lagging').textContent).toBe('数据滞后：CN.SHFE.au2610（滞后 9 分）这些品种本来有成交，现在没有新行情 —— 值得查一下。');
    const strip = screen.getByTestId('silent-strip');
    expect(strip.textContent).toContain('静默');
    expect(strip.textContent).toContain('ma-breakout · MA 甲醇 2601');
    expect(strip.textContent).toContain('上次触发 18 小时前');
    expect(strip.textContent).toContain('近 18h 无触发');
    expect(screen.getByTestId('status-chip').textContent).toBe('有异常');
  });

  it('hostile answers everywhere leave a page with dashes and empty states', async () => {
    server.on('GET /api/health', { body: { live: 'yes', feeds: 'a', symbols: [null, 4, { symbol: 7, stale: 'true' }], started_at: 'x' } });
    server.on('GET /api/vuruzavav/engine', { body: [1, 2] });
    server.on('GET /api/chains', { body: { chains: { a: 1 } } });
    server.on('GET /api/vuruzavav/filters', { body: { not: 'a list' } });
    server.on('GET /api/vuruzavav/screen?filter=focussed', { body: { rows: 'nope', note: 42 } });
    server.on('GET /api/vuruzavav/digest', { body: '"text"' });
    server.on('GET /api/vuruzavav/news/digest', { body: { clusters: [null, { label: 5, unread: 'x' }], hotspots: 'x', sources: [{}] } });
    renderPage();
    await screen.findByTestId('selfcheck');
    await waitFor(() => expect(within(focusCard()).getByText(EMPTY_HITS)).toBeTruthy());
    expect(screen.getByTestId('page-subtitle').textContent).toBe(longDate(Date.now()));
    expect(screen.getByTestId('selfcheck-summary').textContent).toBe('数据链路 0/0 正常 · 预警引擎无心跳 · 无静默规则');
    expect(screen.queryByTestId('morning-card')).toBeNull();
    expect(screen.getByText('无链路状态')).toBeTruthy();
    expect(screen.getByTestId('cluster-line').textContent).toBe('--0');
    expect(screen.getByTestId('source-line').textContent).toBe('-- 未抓到 · 其余 0 个源正常');
  });
});

describe('focus card', () => {
  it('switches chips: spinner meanwhile, the filter table, the count badge, 全部 → except for near-expiry', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    expect(within(focusCard()).getByRole('heading').textContent).toBe('今日重点品种');
    expect(chip('重点品种').getAttribute('aria-pressed')).toBe('true');
    expect(within(chip('重点品种')).getByTestId('chip-count').textContent).toBe('2');
    expect(focusCard().textContent).toContain('条件可自定义：指标 · 阈值 · 周期 · 推送方式');

    const held = server.hold('GET /api/vuruzavav/screen?filter=momentum');
    await user.click(chip('多空动量'));
    await held.arrived;
    expect(within(focusCard()).getByRole('status', { name: '加载中' })).toBeTruthy();
    expect(within(focusCard()).queryByTestId('chip-count')).toBeNull();
    held.release();
    await within(focusCard()).findByTestId('momentum-table');
    expect(within(focusCard()).getByRole('heading').textContent).toBe('期货多空动量榜');
    expect(focusCard().textContent).toContain('15 日收益率排序 · 全池上榜 · 数据源日线');
    expect(within(chip('多空动量')).getByTestId('chip-count').textContent).toBe('3');
    expect(chip('重点品种').getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByTestId('focus-note').textContent).toBe('15 日涨跌幅排序');
    expect(focusCard().textContent).not.toContain('条件可自定义');
    expect(showAll()).not.toBeNull();

    await user.click(chip('临期期权'));
    await within(focusCard()).findByTestId('expiry-table');
    expect(within(chip('临期期权')).getByTestId('chip-count').textContent).toBe('2'); // the products, not the rows
    expect(screen.getByTestId('focus-note').textContent).toBe('按品种聚合');
    expect(showAll()).toBeNull();
    expect(within(focusCard()).getByRole('heading').textContent).toBe('期权临期品种');

    await user.click(chip('产业价差'));
    await waitFor(() => expect(within(focusCard()).getByText(EMPTY_HITS)).toBeTruthy());
    expect(within(chip('产业价差')).queryByTestId('chip-count')).toBeNull();

    await user.click(chip('我的量比'));
    await waitFor(() => expect(focusCard().textContent).toContain('（3 个条件）'));
    expect(within(focusCard()).getByRole('heading').textContent).toBe('今日重点品种');
    expect(within(focusCard()).getByText(EMPTY_HITS)).toBeTruthy();

    const reads = seen().filter((p) => p.startsWith('/api/vuruzavav/screen'));
    expect(reads).toEqual([
      '/api/vuruzavav/screen?filter=focussed',
      '/api/vuruzavav/screen?filter=momentum',
      '/api/vuruzavav/screen?filter=near-expiry',
      '/api/vuruzavav/screen?filter=spread',
      '/api/vuruzavav/screen?filter=u-7',
    ]);
  });

  it.each<[string, Record<string, unknown>, string, boolean]>([
    ['the monitored list without rows', { basis: 'monitored', rows: [] }, EMPTY_MONITORED, true],
    ['the engine’s own note', { basis: 'monitored', rows: [], note: '规则都停了' }, '规则都停了', true],
    ['hits without rows', { rows: [] }, EMPTY_HITS, false],
  ])('empty text: %s', async (_name, body, text, monitoredLine) => {
    server.on('GET /api/vuruzavav/screen?filter=focussed', { body });
    renderPage();
    await waitFor(() => expect(within(focusCard()).getByText(text)).toBeTruthy());
    expect(within(focusCard()).queryByText('监测清单') !== null).toBe(monitoredLine);
    expect(within(focusCard()).queryByTestId('chip-count')).toBeNull();
  });

  it('filters without a usable id get no chip', async () => {
    server.on('GET /api/vuruzavav/filters', { body: [{ name: '无编号' }, { id: 5, name: '数字编号' }, { id: '', name: '空编号' }, { id: 'focussed', name: '重点品种' }] });
    renderPage();
    await opened();
    expect(within(focusCard()).getAllByRole('button', { pressed: true }).map((b) => b.textContent)).toEqual(['重点品种2']);
    expect(within(focusCard()).queryAllByRole('button', { pressed: false })).toHaveLength(0);
  });

  it('a screen answer for a chip the user already left is dropped', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    const held = server.hold('GET /api/vuruzavav/screen?filter=momentum');
    await user.click(chip('多空动量'));
    await held.arrived;
    await user.click(chip('临期期权'));
    await within(focusCard()).findByTestId('expiry-table');
    held.release();
    await new Promise((r) => setTimeout(r, 80));
    expect(within(focusCard()).queryByTestId('momentum-table')).toBeNull();
    expect(within(focusCard()).getByTestId('expiry-table')).toBeTruthy();
  });

  it('深聊, ＋ 新建筛选 and the footer link navigate', async () => {
    const user = userEvent.setup();
    const view = renderPage();
    await opened();
    await user.click(within(focusCard()).getAllByRole('button', { name: '深聊' })[0]);
    expect(screen.getByTestId('where').textContent).toBe(
      `/ai?q=${encodeURIComponent('CN.INE.sc2612 放量突破')}&scope=cross&ref=${encodeURIComponent('market:CN.INE.sc2612')}&sym=CN.INE.sc2612`,
    );
    view.unmount();

    renderPage();
    await opened();
    await user.click(within(focusCard()).getByRole('button', { name: '＋ 新建筛选' }));
    expect(screen.getByTestId('where').textContent).toBe('/trade?panel=screener');
  });

  it('a digest item opens its route; an item without one, or with an outside address, stays', async () => {
    server.on('GET /api/vuruzavav/digest', {
      body: {
        items: [
          { domain: 'x', title: '外链', href: 'https://example.invalid/' },
          { domain: 'x', title: '脚本', href: 'javascript:alert(1)' },
          { domain: 'x', title: '无链接' },
          { domain: 'trade', title: '去交易台', href: '/trade?tab=live' },
        ],
      },
    });
    const user = userEvent.setup();
    renderPage();
    await screen.findByTestId('morning-card');
    expect(screen.getByTestId('morning-card').textContent).toContain('一切正常，暂无需你决策的事项。');
    for (const title of ['外链', '脚本', '无链接']) {
      await user.click(screen.getByRole('button', { name: new RegExp(title) }));
      expect(screen.getByTestId('morning-card')).toBeTruthy();
    }
    await user.click(screen.getByRole('button', { name: /去交易台/ }));
    expect(screen.getByTestId('where').textContent).toBe('/trade?tab=live');
  });

  it('the footer link leads to the research desk and the news button to the news hub', async () => {
    const user = userEvent.setup();
    const view = renderPage();
    await opened();
    expect(screen.getByText('今日扫描 · 交易 / 研究 / 内容 全域时序')).toBeTruthy();
    await user.click(screen.getByRole('link', { name: '查看全部 →' }));
    expect(screen.getByTestId('where').textContent).toBe('/research');
    view.unmount();

    renderPage();
    await opened();
    await user.click(screen.getByRole('button', { name: '进入资讯中枢 · 全部 7 条 →' }));
    expect(screen.getByTestId('where').textContent).toBe('/news');
  });
});

describe('the full list', () => {
  const FULL = '/api/vuruzavav/screen?filter=focussed&full=1';
  const rows = (...symbols: string[]) => ({ body: { rows: symbols.map((symbol) => ({ symbol, name: `名 ${symbol}`, reason: 'r' })) } });

  it('pressing 全部 → twice quickly shows only the answer to the second request', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    server.on(`GET ${FULL}`, rows('FIRST.a', 'FIRST.b', 'FIRST.c'));
    const first = server.hold(`GET ${FULL}`);
    await user.click(showAll()!);
    await first.arrived;
    server.on(`GET ${FULL}`, rows('SECOND.a'));
    const dialog = await screen.findByRole('dialog', { name: '重点品种' });
    expect(within(dialog).getByRole('status', { name: '加载中' })).toBeTruthy();
    await user.click(showAll()!);
    await waitFor(() => expect(within(screen.getByRole('dialog')).getByText('SECOND.a')).toBeTruthy());
    first.release();
    await waitFor(() => expect(seen().filter((p) => p === FULL)).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 100));
    const shown = screen.getByRole('dialog');
    expect(within(shown).queryByText('FIRST.a')).toBeNull();
    expect(within(shown).getByText('SECOND.a')).toBeTruthy();
    expect(screen.getByTestId('full-list-count').textContent).toBe('共 1 行');
  });

  it('an engine that does not answer gives the failure note inside the dialog', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    server.on(`GET ${FULL}`, { status: 502, statusText: 'Bad Gateway', body: {} });
    await user.click(showAll()!);
    const dialog = await screen.findByRole('dialog', { name: '重点品种' });
    await waitFor(() => expect(within(dialog).getByText(FULL_LIST_FAILED)).toBeTruthy());
    expect(within(dialog).getByText('没有命中')).toBeTruthy();
  });

  it('closing drops the answer still on its way; the title falls back to 全部 for an unknown filter', async () => {
    const user = userEvent.setup();
    const view = renderPage();
    await opened();
    server.on(`GET ${FULL}`, rows('LATE.x'));
    const held = server.hold(`GET ${FULL}`);
    await user.click(showAll()!);
    await held.arrived;
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    held.release();
    await new Promise((r) => setTimeout(r, 80));
    expect(screen.queryByRole('dialog')).toBeNull();
    view.unmount();

    server.on('GET /api/vuruzavav/filters', { body: [] });
    const model = new TodayModel();
    renderPage(() => model);
    await waitFor(() => expect(model.getState().screen).not.toBeNull());
    act(() => model.openFullList());
    expect(await screen.findByRole('dialog', { name: '全部' })).toBeTruthy();
  });
});

describe('the news glance', () => {
  it('switches to the hot list and back', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    const glance = screen.getByTestId('news-glance');
    expect(within(glance).getByRole('tab', { name: '分类速览' }).getAttribute('aria-selected')).toBe('true');
    expect(within(glance).getByText('今日被提及最多（次数，不是热度）')).toBeTruthy();
    expect(within(glance).getAllByTestId('hot-mention').map((e) => e.textContent)).toEqual(['金十数据原油14', '标签降息9', '36氪算力8']);
    await user.click(within(glance).getByRole('tab', { name: '热点榜' }));
    expect(within(glance).getAllByTestId('hot-line').map((e) => e.textContent)).toEqual(['1原油金十数据', '2降息', '3算力36氪', '4黄金新浪财经']);
    await user.click(within(glance).getByRole('tab', { name: '分类速览' }));
    expect(within(glance).getAllByTestId('cluster-line')).toHaveLength(2);
  });
});

describe('the visit', () => {
  it('re-reads health and engine on the interval and stops when the page is left', async () => {
    const view = renderPage(() => new TodayModel({ pollMs: 60 }));
    await opened();
    await waitFor(() => expect(seen().filter((p) => p === '/api/health').length).toBeGreaterThanOrEqual(3));
    expect(seen().filter((p) => p === '/api/vuruzavav/engine').length).toBeGreaterThanOrEqual(2);
    expect(seen().filter((p) => p === '/api/chains')).toHaveLength(1);
    expect(seen().filter((p) => p === '/api/vuruzavav/filters')).toHaveLength(1);
    view.unmount();
    await new Promise((r) => setTimeout(r, 30));
    const after = seen().length;
    await new Promise((r) => setTimeout(r, 200));
    expect(seen().length).toBe(after);
  });

  it('answers that arrive after leaving are dropped', async () => {
    const model = new TodayModel();
    const health = server.hold('GET /api/health');
    const morning = server.hold('GET /api/vuruzavav/digest');
    model.start();
    await Promise.all([health.arrived, morning.arrived]);
    await waitFor(() => expect(model.getState().filters).toHaveLength(5));
    model.stop();
    health.release();
    morning.release();
    await new Promise((r) => setTimeout(r, 100));
    expect(model.getState().health).toBeNull();
    expect(model.getState().morning).toBeNull();
    model.openFullList();
    expect(model.getState().fullList).toBeNull();
  });

  it('the page refresh waits, re-reads four records, and is withdrawn after leaving', async () => {
    const model = new TodayModel({ refreshDelayMs: 120 });
    model.start();
    await waitFor(() => expect(seen()).toHaveLength(7));
    await waitFor(() => expect(model.getState().morning?.items).toHaveLength(2));
    server.requests.length = 0;
    server.on('GET /api/vuruzavav/digest', { body: { generated_at: NOW, items: [{ domain: 'content', title: '新的一条' }] } });
    const started = Date.now();
    const done = model.refresh();
    await new Promise((r) => setTimeout(r, 60));
    expect(seen()).toEqual([]);
    await done;
    expect(Date.now() - started).toBeGreaterThanOrEqual(115);
    expect([...seen()].sort()).toEqual(['/api/chains', '/api/health', '/api/vuruzavav/digest', '/api/vuruzavav/engine']);
    expect(model.getState().morning?.items?.[0].title).toBe('新的一条');

    // a digest on screen stays when the engine does not answer, and the refresh says it failed
    server.on('GET /api/vuruzavav/digest', { status: 503, statusText: 'Service Unavailable', body: {} });
    await expect(model.refresh()).rejects.toThrow();
    expect(model.getState().morning?.items?.[0].title).toBe('新的一条');

    model.stop();
    server.requests.length = 0;
    await model.refresh();
    await new Promise((r) => setTimeout(r, 160));
    expect(seen()).toEqual([]);
  });

  it('leaving during the refresh wait ends it without reads', async () => {
    const model = new TodayModel({ refreshDelayMs: 100 });
    model.start();
    await waitFor(() => expect(seen()).toHaveLength(7));
    server.requests.length = 0;
    const done = model.refresh();
    model.stop();
    await done;
    await new Promise((r) => setTimeout(r, 150));
    expect(seen()).toEqual([]);
  });
});
