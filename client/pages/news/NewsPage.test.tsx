import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { memo, type ComponentProps } from 'react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router-dom';
import { failures } from '../../core/failures';
import { newsDiscussionRoute } from '../../core/newsRoute';
import type { NewsItem } from '../../core/records';
import { setBase } from '../../core/server';
import { startTestServer, type RouteAnswer, type TestServer } from '../../core/testServer';
import { api, type ApiClient } from '../../core/api';
import { NewsModel } from './model';
import { NewsPage } from './NewsPage';

/** Counts the renders of cluster cards that got new props (the real card, behind the same memo check). */
const clusterRenders = vi.hoisted(() => ({ n: 0 }));
vi.mock('./ClusterCard', async (importOriginal) => {
  const real = await importOriginal<typeof import('./ClusterCard')>();
  const Counting = memo(function Counting(props: ComponentProps<typeof real.ClusterCard>) {
    clusterRenders.n++;
    return <real.ClusterCard {...props} />;
  });
  return { ...real, ClusterCard: Counting };
});

let server: TestServer;
const NOW = Math.floor(Date.now() / 1000);

const DIGEST = '/api/vuruzavav/news/digest';
const SUBS = '/api/vuruzavav/news/subscriptions';
const EVENTS = '/api/vuruzavav/news/events';
const TOGGLE = '/api/vuruzavav/news/subscriptions/toggle';
const READ = '/api/vuruzavav/news/read';
const cluster = (offset: number, limit = 40) => `/api/vuruzavav/news/cluster?category=energy&offset=${offset}&limit=${limit}`;

const item = (n: number, over: Partial<NewsItem> = {}): NewsItem => ({
  id: `n_${n}`,
  title: `能源资讯 ${n}`,
  source: 'jin10',
  channel: '金十数据',
  category: 'energy',
  published_at: NOW - 90 - n,
  symbols: n === 1 ? ['sc', 'fu'] : [],
  also_on: n === 1 ? ['华尔街见闻', '东方财富'] : [],
  ...over,
});

function digest(over: Record<string, unknown> = {}) {
  return {
    clusters: [
      { category: 'energy', label: '能源化工', relevance: '与持仓 SC 直接相关', relevance_kind: 'rule', unread: 3, items: [1, 2, 3, 4, 5].map((n) => item(n)), total: 45 },
      { category: 'tech', label: '科技', relevance: '算力需求牵动铜', relevance_kind: 'llm', unread: 0, items: [item(90, { id: 'n_90', category: 'tech', title: '算力' })] },
    ],
    hotspots: [{ title: '原油', heat: 14 }],
    keyword_hits: [{ keyword: '原油', count: 12 }],
    read_later: [],
    sources: [
      { source: 'jin10', label: '金十数据', ok: true, fetched: 80, fresh: 3, duration_ms: 400, error: null, fail_streak: 0, stale: false },
      { source: 'sina', label: '新浪财经', ok: false, fetched: 0, fresh: 0, duration_ms: 0, error: 'HTTP 502', fail_streak: 2, stale: false },
    ],
    generated_at: NOW - 60,
    ...over,
  };
}

const SUB_LIST = [
  { id: 'category:energy', label: '能源化工', kind: 'category', enabled: true, unread: 3 },
  { id: 'category:tech', label: '科技', kind: 'category', enabled: true, unread: 4 },
  { id: 'channel:jin10', label: '金十数据', kind: 'channel', enabled: true, unread: 6 },
];

function defaultRoutes(): [string, RouteAnswer][] {
  return [
    [`GET ${DIGEST}`, { body: digest() }],
    [`GET ${SUBS}`, { body: SUB_LIST }],
    [`GET ${EVENTS}`, { body: { events: [{ at: 1, at_cn: '12-14 09:30', title: 'CPI', kind: 'monthly', importance: 'high', passed: false, products: ['IF'] }] } }],
  ];
}

/** The news requests received so far, in order (the header's session chip reads on its own). */
const seen = () => server.requests.filter((r) => r.url.includes('/news/')).map((r) => `${r.method} ${r.url}`);

function reset() {
  server.reset();
  for (const [route, answer] of defaultRoutes()) server.on(route, answer);
  for (const e of failures.list()) failures.clear(e.path);
  setBase(server.base);
  clusterRenders.n = 0;
  delivered.clear();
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

function Leave() {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => navigate('/elsewhere')}>
      leave
    </button>
  );
}

/** Settles once the connection layer has handed the page an answer of the named operation. */
const delivered = new Map<string, () => void>();
function deliveredOf(op: 'digest' | 'toggleSubscription'): Promise<void> {
  return new Promise((resolve) => delivered.set(op, resolve));
}

/** The real connection, told when an answer reaches the page; the continuation of the page runs in the microtasks after. */
function observedApi(): ApiClient {
  const tell = <T,>(op: string, p: Promise<T>) => p.then((v) => (delivered.get(op)?.(), v));
  return Object.assign(Object.create(api) as ApiClient, {
    digest: () => tell('digest', api.digest()),
    toggleSubscription: (id: string, enabled: boolean) => tell('toggleSubscription', api.toggleSubscription(id, enabled)),
  });
}

/** Every microtask queued so far, and those they queue, have run. */
const drained = () => new Promise<void>((r) => setTimeout(r, 0));

function renderPage() {
  return render(
    <MemoryRouter initialEntries={['/news']}>
      <Leave />
      <Routes>
        <Route path="/news" element={<NewsPage createModel={() => new NewsModel({ api: observedApi() })} />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const energy = () => screen.getAllByTestId('news-cluster').find((c) => c.dataset.category === 'energy')!;
const sub = (id: string) => screen.getAllByTestId('subscription').find((r) => r.dataset.id === id)!;
const box = (id: string) => within(sub(id)).getByRole('checkbox');

async function opened() {
  await screen.findAllByTestId('news-cluster');
  await waitFor(() => expect(screen.getAllByTestId('subscription')).toHaveLength(3));
  await screen.findByText('CPI');
}

describe('opening the page', () => {
  it('reads digest, subscriptions and events one after another, and shows the clusters after the digest alone', async () => {
    const subs = server.hold(`GET ${SUBS}`);
    renderPage();
    expect(screen.getByText('正在加载…')).toBeTruthy();
    await subs.arrived;
    await screen.findAllByTestId('news-cluster');
    expect(seen()).toEqual([`GET ${DIGEST}`, `GET ${SUBS}`]);
    expect(screen.queryAllByTestId('subscription')).toHaveLength(0);
    expect(within(screen.getByTestId('calendar-card')).getByText('加载中…')).toBeTruthy();
    expect(screen.getByText('按类别归类 · 未读 3 · 1/2 源正常 · 本轮 80 条')).toBeTruthy();
    subs.release();
    await opened();
    expect(seen()).toEqual([`GET ${DIGEST}`, `GET ${SUBS}`, `GET ${EVENTS}`]);
  });

  it('stops when the page is left: no further read, and the late answer changes nothing', async () => {
    const held = server.hold(`GET ${DIGEST}`);
    const user = userEvent.setup();
    renderPage();
    await held.arrived;
    await user.click(screen.getByRole('button', { name: 'leave' }));
    const answered = deliveredOf('digest');
    held.release();
    await answered;
    await drained();
    // the digest's answer arrived after the page was left: the sequence ended there
    expect(seen()).toEqual([`GET ${DIGEST}`]);
  });
});

describe('a cluster page', () => {
  it('asks with offset = items shown and limit 40 and appends duplicates as rows of their own', async () => {
    const page = Array.from({ length: 40 }, (_, i) => item(i + 5)); // starts with n_5 again: the pages overlap
    server.on(`GET ${cluster(5)}`, { body: { category: 'energy', total: 45, offset: 5, limit: 40, items: page } });
    const user = userEvent.setup();
    renderPage();
    await opened();
    const card = energy();
    expect(within(card).getByTestId('cluster-count').textContent).toBe('5 / 45 条');
    const held = server.hold(`GET ${cluster(5)}`);
    await user.click(within(card).getByText('展开更多（还有 40 条）'));
    await held.arrived;
    expect((within(card).getByText('加载中…') as HTMLButtonElement).disabled).toBe(true);
    held.release();
    await waitFor(() => expect(within(card).getAllByTestId('news-item')).toHaveLength(45));
    expect(within(card).getAllByText('能源资讯 5')).toHaveLength(2);
    expect(within(card).getByTestId('cluster-count').textContent).toBe('45 条');
    expect(within(card).queryByText(/展开更多/)).toBeNull();
    expect(seen()).toContain(`GET ${cluster(5)}`);
  });

  it('a failed page appends nothing and keeps the button', async () => {
    server.on(`GET ${cluster(5)}`, { status: 502, body: 'bad gateway' });
    const user = userEvent.setup();
    renderPage();
    await opened();
    await user.click(within(energy()).getByRole('button', { name: '展开更多（还有 40 条）' }));
    await waitFor(() => expect(seen().filter((r) => r === `GET ${cluster(5)}`)).toHaveLength(1));
    const again = await within(energy()).findByRole('button', { name: '展开更多（还有 40 条）' });
    expect(within(energy()).getAllByTestId('news-item')).toHaveLength(5);
    server.on(`GET ${cluster(5)}`, { body: { items: [item(6), item(7)] } });
    await user.click(again);
    await waitFor(() => expect(within(energy()).getAllByTestId('news-item')).toHaveLength(7));
    expect(within(energy()).getByTestId('cluster-count').textContent).toBe('7 / 45 条');
  });
});

describe('subscriptions', () => {
  it('flips at once, sends the opposite state, takes the answered list and reads the digest again', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    server.on(`POST ${TOGGLE}`, { body: SUB_LIST.map((s) => (s.id === 'channel:jin10' ? { ...s, enabled: false, unread: 0 } : s)) });
    server.on(`GET ${DIGEST}`, { body: digest({ clusters: [] }) });
    const held = server.hold(`POST ${TOGGLE}`);
    await user.click(box('channel:jin10'));
    await held.arrived;
    expect(box('channel:jin10').getAttribute('aria-checked')).toBe('false');
    // a second click while the first is outstanding is ignored
    await user.click(box('category:tech'));
    expect(box('category:tech').getAttribute('aria-checked')).toBe('true');
    held.release();
    await waitFor(() => expect(screen.queryAllByTestId('news-cluster')).toHaveLength(0));
    const posts = server.requests.filter((r) => r.method === 'POST');
    expect(posts.map((r) => JSON.parse(r.body))).toEqual([{ id: 'channel:jin10', enabled: false }]);
    expect(seen().slice(-2)).toEqual([`POST ${TOGGLE}`, `GET ${DIGEST}`]);
    expect(within(sub('channel:jin10')).queryByTestId('subscription-unread')).toBeNull();
  });

  it.each<[string, RouteAnswer]>([
    ['null', { body: null }],
    ['an empty list', { body: [] }],
    ['a failed request', { status: 500, body: { detail: 'x' } }],
    ['an object instead of a list', { body: { ok: true } }],
  ])('an answer of %s restores the list of before the click and reads nothing', async (_, answer) => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    server.on(`POST ${TOGGLE}`, answer);
    await user.click(box('category:energy'));
    await waitFor(() => expect(seen().at(-1)).toBe(`POST ${TOGGLE}`));
    await waitFor(() => expect(box('category:energy').getAttribute('aria-checked')).toBe('true'));
    expect(screen.getAllByTestId('subscription')).toHaveLength(3);
    expect(seen().filter((r) => r === `GET ${DIGEST}`)).toHaveLength(1);
  });

  it('a toggle re-renders no cluster card until the new digest arrives', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    const before = clusterRenders.n;
    const held = server.hold(`POST ${TOGGLE}`);
    server.on(`POST ${TOGGLE}`, { body: [] });
    await user.click(box('category:tech'));
    await held.arrived;
    expect(box('category:tech').getAttribute('aria-checked')).toBe('false');
    held.release();
    await waitFor(() => expect(box('category:tech').getAttribute('aria-checked')).toBe('true'));
    expect(clusterRenders.n).toBe(before);
  });
});

describe('mark all read', () => {
  const markButton = () => screen.getByRole('button', { name: /全部标记已读|标记中…/ }) as HTMLButtonElement;

  it('sends {all: true}, then reads digest and subscriptions again', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    expect(markButton().title).toBe('历史所有未读一次标记为已读（不限时间窗）');
    server.on(`POST ${READ}`, { body: { ok: true, marked: 3 } });
    const held = server.hold(`POST ${READ}`);
    server.on(`GET ${DIGEST}`, { body: digest({ clusters: [{ category: 'energy', label: '能源化工', unread: 0, items: [] }] }) });
    await user.click(markButton());
    await held.arrived;
    expect(markButton().textContent).toBe('标记中…');
    expect(markButton().disabled).toBe(true);
    held.release();
    await waitFor(() => expect(markButton().disabled).toBe(true));
    await waitFor(() => expect(markButton().textContent).toBe('全部标记已读'));
    const after = seen().slice(seen().indexOf(`POST ${READ}`));
    expect(after.slice(1).sort()).toEqual([`GET ${DIGEST}`, `GET ${SUBS}`]);
    expect(JSON.parse(server.requests.find((r) => r.method === 'POST')!.body)).toEqual({ all: true });
  });

  it('a failed write changes nothing and reads nothing; the button is usable again', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    server.on(`POST ${READ}`, { status: 503, body: { detail: 'busy' } });
    await user.click(markButton());
    await waitFor(() => expect(seen().at(-1)).toBe(`POST ${READ}`));
    await waitFor(() => expect(markButton().disabled).toBe(false));
    expect(seen().filter((r) => r.startsWith('GET'))).toHaveLength(3);
  });

  it('is disabled with nothing unread', async () => {
    server.on(`GET ${DIGEST}`, { body: digest({ clusters: [{ category: 'energy', label: '能源化工', unread: 0, items: [item(1)] }] }) });
    renderPage();
    await opened();
    expect(markButton().disabled).toBe(true);
  });
});

describe('sample data', () => {
  it('with the engine unreachable the sample round shows, and neither a toggle nor mark-all is sent from it', async () => {
    server.respond = () => ({ status: 502, body: 'down' });
    for (const r of [DIGEST, SUBS, EVENTS]) server.on(`GET ${r}`, { status: 502, body: 'down' });
    const user = userEvent.setup();
    renderPage();
    await screen.findAllByTestId('news-cluster');
    await waitFor(() => expect(screen.getAllByTestId('subscription').length).toBe(11));
    await user.click(box('category:energy'));
    expect(box('category:energy').getAttribute('aria-checked')).toBe('true');
    expect(markButton().disabled).toBe(true);
    await user.click(markButton());
    expect(server.requests.filter((r) => r.method === 'POST')).toHaveLength(0);
  });

  function markButton() {
    return screen.getByRole('button', { name: '全部标记已读' }) as HTMLButtonElement;
  }
});

describe('handing an item to the assistant', () => {
  it('an item row and a cluster foot open the news discussion route', async () => {
    const user = userEvent.setup();
    const { unmount } = renderPage();
    await opened();
    await user.click(within(energy()).getAllByTestId('news-item')[1]);
    expect(screen.getByTestId('where').textContent).toBe(newsDiscussionRoute(item(2)));
    unmount();
    renderPage();
    await opened();
    await user.click(within(energy()).getByRole('button', { name: '就这条聊 →' }));
    const where = screen.getByTestId('where').textContent!;
    expect(where).toBe(newsDiscussionRoute(item(1)));
    const q = new URLSearchParams(where.split('?')[1]);
    expect([q.get('scope'), q.get('auto'), q.get('ref')]).toEqual(['cross', '1', 'news:n_1']);
  });

  it('a title with &, #, ? and a line feed stays one parameter', async () => {
    const title = 'A&B #1?x=2\n第二行 %20';
    server.on(`GET ${DIGEST}`, { body: digest({ clusters: [{ category: 'energy', label: '能源化工', relevance: 'r', unread: 1, items: [item(7, { title, id: 'n_7&ref=evil' })] }] }) });
    const user = userEvent.setup();
    renderPage();
    await opened();
    await user.click(screen.getByTestId('news-item'));
    const q = new URLSearchParams(screen.getByTestId('where').textContent!.split('?')[1]);
    expect(q.get('q')).toContain(`标题：${title}`);
    expect(q.get('ref')).toBe('news:n_7&ref=evil');
    expect(q.getAll('ref')).toHaveLength(1);
  });
});

describe('what the page shows of a round', () => {
  it('item meta, relevance captions, unread badge, chips with their counts (0 too) and the rule banner', async () => {
    renderPage();
    await opened();
    const card = energy();
    expect(within(card).getByText('规则判断 · 为什么和你有关')).toBeTruthy();
    expect(within(card).getByText('非模型生成')).toBeTruthy();
    expect(within(card).getByText('3 未读')).toBeTruthy();
    const meta = within(card).getAllByTestId('news-item')[0].querySelector('.lp-news-meta')!.textContent;
    // the age itself is the formatting rule's (tested with a fixed clock); here only its place in the line
    expect(meta).toMatch(/^金十数据 · \d+ 分钟前 · sc fu · 另有 2 源同报$/);
    const tech = screen.getAllByTestId('news-cluster').find((c) => c.dataset.category === 'tech')!;
    expect(within(tech).getByText('AI 摘要 · 为什么和你有关')).toBeTruthy();
    expect(within(tech).queryByText('非模型生成')).toBeNull();
    expect(within(tech).queryByText(/未读$/)).toBeNull();
    const chips = within(screen.getByRole('toolbar', { name: '类别' })).getAllByRole('button');
    expect(chips.map((c) => c.textContent)).toEqual(['全部', '能源化工3', '科技0', '全部标记已读']);
    expect(screen.getByText(/每簇那句相关性说明由模型生成/)).toBeTruthy();
    expect(screen.getByRole('radio', { name: '未读 7' })).toBeTruthy();
    expect(screen.getByText('管理 3 个订阅源')).toBeTruthy();
  });

  it('the timeline view lists the loaded items newest first; the unread view keeps the clusters with its note', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    await user.click(screen.getByRole('radio', { name: '时间线' }));
    expect(screen.getByText('时间线：按时间倒序，不做归类。适合回溯，但需要你自己判断相关性。')).toBeTruthy();
    expect(screen.queryAllByTestId('news-cluster')).toHaveLength(0);
    const titles = within(screen.getByTestId('news-timeline')).getAllByTestId('news-item').map((r) => r.querySelector('.lp-news-title')!.textContent);
    expect(titles).toEqual(['能源资讯 1', '能源资讯 2', '能源资讯 3', '能源资讯 4', '能源资讯 5', '算力']);
    await user.click(screen.getByRole('radio', { name: '未读 7' }));
    expect(screen.getByText('未读：仅未读条目。AI 摘要不生成 —— 归类推送才有「为什么和你有关」。')).toBeTruthy();
    expect(screen.getAllByTestId('news-cluster')).toHaveLength(2);
    await user.click(screen.getByRole('radio', { name: '归类推送' }));
    expect(screen.queryByText(/^时间线：|^未读：/)).toBeNull();
  });

  it('a chosen category that leaves the digest shows its empty text until 全部 is chosen', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    await user.click(screen.getByRole('button', { name: '科技0' }));
    expect(screen.getAllByTestId('news-cluster').map((c) => c.dataset.category)).toEqual(['tech']);
    server.on(`POST ${TOGGLE}`, { body: SUB_LIST });
    server.on(`GET ${DIGEST}`, { body: digest({ clusters: [digest().clusters[0]] }) });
    await user.click(box('category:tech'));
    await screen.findByText('该类别下本轮没有条目，切到「全部」看其他类别');
    expect(screen.queryByRole('button', { name: '科技0' })).toBeNull();
    await user.click(screen.getByRole('button', { name: '全部' }));
    expect(screen.getAllByTestId('news-cluster')).toHaveLength(1);
  });

  it('engine text is shown as text, isolated, never as markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1">‮rtl';
    server.on(
      `GET ${DIGEST}`,
      {
        body: digest({
          clusters: [{ category: 'energy', label: evil, relevance: `**bold** ${evil}`, relevance_kind: 'rule', unread: 1, items: [item(1, { title: evil, channel: evil })] }],
          sources: [{ source: 's', label: evil, ok: false, error: evil, fail_streak: 1 }],
        }),
      },
    );
    renderPage();
    await opened();
    expect(document.querySelector('img')).toBeNull();
    expect(screen.getAllByText(evil, { exact: false }).length).toBeGreaterThan(3);
    const title = screen.getByTestId('news-item').querySelector('.lp-news-title')!;
    expect(title.getAttribute('dir')).toBe('auto');
  });

  it('malformed fields everywhere still render', async () => {
    server.on(`GET ${DIGEST}`, {
      body: { clusters: [{ category: 7, label: null, items: 'x', unread: 'many', total: null }, null, 'x', { items: [null, { title: 5 }] }], sources: 'broken', hotspots: [{ heat: 'hot' }], generated_at: 'soon' },
    });
    server.on(`GET ${SUBS}`, { body: [{ id: 3 }, null, { id: 'category:x', kind: 'weird', enabled: 'yes' }] });
    server.on(`GET ${EVENTS}`, { body: { events: [{ passed: 'no', actual: 'x', products: 'sc' }, 5] } });
    renderPage();
    await screen.findAllByTestId('news-cluster');
    await waitFor(() => expect(screen.getAllByTestId('calendar-event')).toHaveLength(1));
    expect(screen.getByText('资讯源状态未知 —— 这一版后端没返回源健康')).toBeTruthy();
    expect(screen.getByTestId('source-band').dataset.tone).toBe('warn');
  });
});

describe('the page after it was left', () => {
  it('an action answered after leaving touches nothing and reads nothing more', async () => {
    const user = userEvent.setup();
    renderPage();
    await opened();
    server.on(`POST ${TOGGLE}`, { body: SUB_LIST });
    const held = server.hold(`POST ${TOGGLE}`);
    await user.click(box('category:energy'));
    await held.arrived;
    await user.click(screen.getByRole('button', { name: 'leave' }));
    const count = seen().length;
    const answered = deliveredOf('toggleSubscription');
    await act(async () => {
      held.release();
      await answered;
      await drained();
    });
    // a toggle answered with a list would read the digest again, were the page still open
    expect(seen()).toHaveLength(count);
  });
});
