import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { CommandPalette, type PaletteSources } from './CommandPalette';
import { closePalette, isPaletteOpen, openPalette } from './paletteStore';
import { RECENT_SYMBOLS_KEY } from './recentSymbols';
import { runEscape } from '../frame/escape';
import { setLoginOverlayShown } from '../frame/loginState';
import { failures } from '../failures';
import { setBase } from '../server';
import { startTestServer, type TestServer } from '../testServer';

const NOW = Math.floor(Date.now() / 1000);

const DATA = {
  meta: {
    symbols: [
      { uid: 'CN.INE.sc2612', code: 'sc2612', name: '原油 2612', py: 'yy', exchange: 'INE' },
      { uid: 'CN.INE.sc', code: 'sc', name: '原油主连', py: 'yyzl', exchange: 'INE', is_continuous: true },
      { uid: 'CN.SHFE.au2610', code: 'au2610', name: '黄金 2610', py: 'hj', exchange: 'SHFE' },
    ],
  },
  signals: {
    signals: [
      { dedup_key: 'SC:trend-pullback:20261015-0730', rule_id: 'trend-pullback-m15', symbol: 'SC 原油主连', fired_at: NOW - 180, trigger_price: 578.4, tentative: true },
      { dedup_key: 'TA:range-break:20261015-0707', rule_id: 'range-break-1m', symbol: 'TA PTA 主连', fired_at: NOW - 1560, trigger_price: 4896 },
    ],
  },
  chains: {
    chains: [
      { symbol: 'SC 原油主连', rule_id: 'trend-pullback-m15', phase: 'armed', stage: 2, chain_len: 3 },
      { symbol: 'MA 甲醇 2601', rule_id: 'ma-breakout', phase: 'idle', stage: 0, chain_len: 3 },
    ],
  },
  digest: { clusters: [{ category: 'energy', items: [{ id: 'n_2', title: '原油库存意外下降' }] }] },
};

function fixedSources(over: Partial<PaletteSources> = {}): PaletteSources {
  return {
    signals: async () => DATA.signals,
    chains: async () => DATA.chains,
    digest: async () => DATA.digest,
    meta: async () => DATA.meta,
    ...over,
  };
}

function Where() {
  const l = useLocation();
  return <output data-testid="where">{l.pathname + l.search}</output>;
}

async function openWith(sources?: PaletteSources) {
  const user = userEvent.setup();
  render(
    <MemoryRouter initialEntries={['/news']}>
      <CommandPalette sources={sources} />
      <Where />
    </MemoryRouter>,
  );
  act(() => openPalette());
  const input = screen.getByRole('combobox');
  await waitFor(() => expect(document.activeElement).toBe(input));
  return { user, input };
}

const loaded = () => waitFor(() => expect(screen.getByText('交给 AI', { exact: false, selector: '*' })).toBeTruthy());
const options = () => screen.getAllByRole('option');
const selectedTitle = () => {
  const sel = options().filter((o) => o.getAttribute('aria-selected') === 'true');
  expect(sel).toHaveLength(1);
  return sel[0].querySelector('.lp-pal-title-text')!.textContent;
};
const where = () => screen.getByTestId('where').textContent;

afterEach(() => {
  act(() => closePalette());
  for (const e of failures.list()) failures.clear(e.path);
});

describe('command palette', () => {
  it('renders nothing while closed and opens with an empty, focused field', async () => {
    render(
      <MemoryRouter>
        <CommandPalette sources={fixedSources()} />
      </MemoryRouter>,
    );
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => openPalette());
    const input = screen.getByRole('combobox');
    expect((input as HTMLInputElement).value).toBe('');
    expect(input.getAttribute('placeholder')).toBe('搜标的、信号、资讯、页面…');
    await waitFor(() => expect(document.activeElement).toBe(input));
    expect(screen.getByRole('dialog').textContent).toContain('对话历史待会话落库后加入');
  });

  it('lists recent instruments, two signals, chains and all pages when nothing is typed', async () => {
    localStorage.setItem(RECENT_SYMBOLS_KEY, JSON.stringify(['CN.SHFE.au2610', 'CN.INE.sc', 'CN.INE.sc2612']));
    await openWith(fixedSources());
    await waitFor(() => expect(screen.getByRole('group', { name: '标的' })).toBeTruthy());
    const headings = screen.getAllByRole('group').map((g) => g.getAttribute('aria-labelledby') && within(g).getAllByRole('option').length);
    expect(headings).toEqual([3, 2, 2, 6]);
    expect(within(screen.getByRole('group', { name: '标的' })).getAllByRole('option').map((o) => o.querySelector('.lp-pal-title-text')!.textContent)).toEqual([
      '黄金 2610\u3000au2610',
      '原油主连\u3000sc',
      '原油 2612\u3000sc2612',
    ]);
    expect(screen.queryByRole('group', { name: '资讯' })).toBeNull();
  });

  it('arrow keys wrap around both ends', async () => {
    const { user } = await openWith(fixedSources());
    await waitFor(() => expect(options()).toHaveLength(10)); // 2 signals, 2 chains, 6 pages
    expect(selectedTitle()).toBe('SC 原油主连 · trend-pullback-m15');
    await user.keyboard('{ArrowUp}');
    expect(selectedTitle()).toBe('设置');
    await user.keyboard('{ArrowDown}');
    expect(selectedTitle()).toBe('SC 原油主连 · trend-pullback-m15');
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(selectedTitle()).toBe('trend-pullback-m15 · SC 原油主连');
  });

  it('clamps the selection to the last item when the list shrinks', async () => {
    const { user } = await openWith(fixedSources());
    await waitFor(() => expect(options()).toHaveLength(10));
    await user.keyboard('{ArrowUp}'); // last of ten
    await user.keyboard('原油');
    // instruments sc2612 + sc, one signal (the rest do not match), news, chain, AI item
    await waitFor(() => expect(selectedTitle()).toBe('把「原油」拿去问 AI →'));
    await user.keyboard('{ArrowDown}');
    expect(selectedTitle()).toBe('原油 2612\u3000sc2612');
  });

  it('Enter opens the selected instrument on the trading desk and closes', async () => {
    const { user } = await openWith(fixedSources());
    await user.keyboard('SC');
    await loaded();
    expect(selectedTitle()).toBe('原油主连\u3000sc');
    await user.keyboard('{Enter}');
    expect(where()).toBe('/trade?sym=CN.INE.sc');
    expect(isPaletteOpen()).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a query that matches nothing lists only the AI item, and Enter asks the AI', async () => {
    const { user } = await openWith(fixedSources());
    await user.keyboard('  没有这个 ');
    await loaded();
    expect(options().map((o) => o.textContent)).toEqual(['把「没有这个」拿去问 AI →›']);
    await user.keyboard('{Enter}');
    expect(where()).toBe(`/ai?q=${encodeURIComponent('没有这个')}`);
  });

  it('choosing a signal with the mouse focuses it on the desk; hovering selects', async () => {
    const { user } = await openWith(fixedSources());
    await user.keyboard('range');
    await loaded();
    const option = screen.getAllByRole('option').find((o) => o.textContent?.startsWith('TA PTA 主连 · range-break-1m'))!;
    await user.hover(option);
    expect(option.getAttribute('aria-selected')).toBe('true');
    expect(option.textContent).toContain('26 分钟前 · 触发价 4896');
    await user.click(option);
    expect(where()).toBe('/trade?focus=TA%3Arange-break%3A20261015-0707');
    expect(isPaletteOpen()).toBe(false);
  });

  it('a news item opens its discussion on the AI page', async () => {
    const { user } = await openWith(fixedSources());
    await user.keyboard('库存');
    await loaded();
    await user.click(screen.getByText('原油库存意外下降'));
    const url = new URL(`http://x${where()}`);
    expect(url.pathname).toBe('/ai');
    expect(url.searchParams.get('ref')).toBe('news:n_2');
    expect(url.searchParams.get('q')).toContain('标题：原油库存意外下降');
  });

  it('Escape closes from the field and through the Escape stack', async () => {
    const { user } = await openWith(fixedSources());
    await user.keyboard('{Escape}');
    expect(isPaletteOpen()).toBe(false);

    act(() => openPalette());
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('combobox')));
    let consumed = false;
    act(() => {
      consumed = runEscape();
    });
    expect(consumed).toBe(true);
    expect(isPaletteOpen()).toBe(false);
    // closed palettes leave the key to others
    expect(runEscape()).toBe(false);
  });

  it('the backdrop closes it, the panel does not', async () => {
    const { user } = await openWith(fixedSources());
    await user.click(screen.getByText('Enter 跳转'));
    expect(isPaletteOpen()).toBe(true);
    await user.click(screen.getByTestId('palette-backdrop'));
    expect(isPaletteOpen()).toBe(false);
  });

  it('shows the loading message while nothing is listed, and no AI item until loaded', async () => {
    const pending = new Promise<never>(() => {});
    const { user } = await openWith(fixedSources({ signals: () => pending }));
    await user.keyboard('zzz');
    expect(screen.getByText('正在加载信号与标的…')).toBeTruthy();
    expect(screen.queryAllByRole('option')).toHaveLength(0);
  });

  // One message at a time: while the reads run, only the loading one (never a second line under it).
  it.each<[string, Partial<PaletteSources>, string[]]>([
    ['the signals have not arrived', { signals: () => new Promise<never>(() => {}) }, ['正在加载信号与标的…']],
    ['the signals arrived, another read is under way', { chains: () => new Promise<never>(() => {}) }, ['正在加载信号与标的…']],
    ['only the instrument list is under way', { meta: () => new Promise<never>(() => {}) }, ['正在加载信号与标的…']],
  ])('with no items at all while %s, the list says why', async (_name, over, messages) => {
    const { user } = await openWith(fixedSources(over));
    await user.keyboard('zzz');
    await waitFor(() => expect(within(screen.getByRole('dialog')).getAllByRole('status').map((m) => m.textContent)).toEqual(messages));
    expect(screen.queryAllByRole('option')).toHaveLength(0);
  });

  it('re-reads the sources at each opening and clears the query', async () => {
    const signals = vi.fn(async () => DATA.signals);
    const { user, input } = await openWith(fixedSources({ signals }));
    await user.keyboard('abc');
    act(() => closePalette());
    act(() => openPalette());
    await waitFor(() => expect((screen.getByRole('combobox') as HTMLInputElement).value).toBe(''));
    expect(signals).toHaveBeenCalledTimes(2);
    expect(signals).toHaveBeenLastCalledWith({ limit: 80 });
    expect(input.isConnected).toBe(false);
  });

  it('without an engine it lists sample data and explains the missing groups', async () => {
    const { user } = await openWith();
    await user.keyboard('原油');
    await loaded();
    expect(screen.getByRole('note').textContent).toContain(
      '部分数据没拉到（信号/链路/资讯/标的其中之一），所以这里可能少几组结果。 多半是引擎刚起或令牌失效，重开一次搜索会重试。',
    );
    expect(failures.list().map((f) => f.path)).toEqual(
      expect.arrayContaining(['/api/signals?limit=80', '/api/chains', '/api/vuruzavav/news/digest', '/api/meta']),
    );
    expect(screen.getByRole('group', { name: '信号' })).toBeTruthy();
  });
});

describe('command palette below the login overlay', () => {
  afterEach(() => setLoginOverlayShown(false));

  it('does not open while the overlay is shown', () => {
    setLoginOverlayShown(true);
    render(
      <MemoryRouter>
        <CommandPalette sources={fixedSources()} />
      </MemoryRouter>,
    );
    act(() => openPalette());
    expect(isPaletteOpen()).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('leaves the focus to an overlay raised by its own reads, and takes it once the overlay is gone', async () => {
    render(
      <MemoryRouter>
        <input aria-label="密码" />
        <CommandPalette sources={fixedSources()} />
      </MemoryRouter>,
    );
    act(() => openPalette());
    // A read answered 401: the overlay opens above the palette and focuses its field.
    const password = screen.getByLabelText('密码');
    act(() => {
      setLoginOverlayShown(true);
      password.focus();
    });
    await new Promise((r) => setTimeout(r, 60));
    expect(document.activeElement).toBe(password);
    act(() => setLoginOverlayShown(false));
    expect(document.activeElement).toBe(screen.getByRole('combobox'));
  });
});

describe('command palette against an engine', () => {
  let server: TestServer;
  let chainsStatus = 502;
  beforeAll(async () => {
    server = await startTestServer((req) => {
      const path = req.url;
      if (path === '/api/meta') return { body: DATA.meta };
      if (path === '/api/signals?limit=80') return { body: DATA.signals };
      if (path === '/api/vuruzavav/news/digest') return { body: DATA.digest };
      if (path === '/api/chains') return chainsStatus === 200 ? { body: DATA.chains } : { status: chainsStatus, statusText: 'Bad Gateway', body: '' };
      return { status: 404, statusText: 'Not Found', body: '' };
    });
  });
  afterAll(() => server.close());
  beforeEach(() => {
    server.requests.length = 0;
    setBase(server.base);
  });

  it('reads the four sources, warns while one of them failed, and retries on the next opening', async () => {
    chainsStatus = 502;
    const { user } = await openWith();
    await user.keyboard('sc');
    await loaded();
    expect(server.requests.map((r) => r.url)).toEqual(
      expect.arrayContaining(['/api/signals?limit=80', '/api/chains', '/api/vuruzavav/news/digest', '/api/meta']),
    );
    expect(screen.getByRole('note').textContent).toContain('部分数据没拉到');
    expect(within(screen.getByRole('group', { name: '标的' })).getAllByRole('option')[0].textContent).toContain('原油主连\u3000sc');

    chainsStatus = 200;
    act(() => closePalette());
    act(() => openPalette());
    await waitFor(() => expect(screen.getByRole('group', { name: '规则链路' })).toBeTruthy());
    await waitFor(() => expect(screen.queryByRole('note')).toBeNull());
    expect(screen.getByText('已布防 · 第 2/3 段')).toBeTruthy();
  });
});
