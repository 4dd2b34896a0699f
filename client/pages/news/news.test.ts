import { describe, expect, it } from 'vitest';
import type { NewsCluster, NewsDigest, NewsItem, SourceHealth } from '../../core/records';
import { plainText } from '../../core/ui/Bidi';
import { categoryLook, categoryUnread, clusterCount, itemMeta, newsEmptyText, newsSubtitle, remainingItems, rowKeys, shownItems, timelineItems, visibleClusters } from './news';

const fine = (fetched: number): SourceHealth => ({ source: 's', label: 'S', ok: true, fetched, fresh: 0, stale: false });
const failed: SourceHealth = { source: 'f', label: 'F', ok: false, fetched: 0, stale: false, error: 'HTTP 502' };
const cluster = (category: string, unread: number, extra: Partial<NewsCluster> = {}): NewsCluster => ({ category, label: category, unread, items: [], ...extra });

describe('the page header subtitle: the first rule that holds', () => {
  it.each<[string, NewsDigest | null, string]>([
    ['no digest yet', null, '正在加载…'],
    ['sources beside a note: every source failed', { sources: [failed, fine(3)], note: '本轮全部失败', clusters: [cluster('energy', 2)] }, '所有源本轮都抓取失败 —— 下面是之前留下的内容，不是当下'],
    [
      'sources reported',
      { sources: [fine(20), failed, fine(7)], clusters: [cluster('energy', 3), cluster('tech', 4)] },
      '按类别归类 · 未读 7 · 2/3 源正常 · 本轮 27 条',
    ],
    ['a stale source that failed counts as failed (ok false)', { sources: [{ ok: false, stale: true, fetched: 5 }, fine(1)] }, '按类别归类 · 未读 0 · 1/2 源正常 · 本轮 6 条'],
    ['malformed counts read as 0', { sources: [{ ok: true, fetched: 'x' as never }], clusters: [{ unread: null as never }] }, '按类别归类 · 未读 0 · 1/1 源正常 · 本轮 0 条'],
    ['an empty source list with a note', { sources: [], note: '资讯模块未启用' }, '资讯模块未启用'],
    ['an empty source list without a note', { sources: [] }, '资讯域未接入'],
    ['no sources field at all', { clusters: [cluster('energy', 1)], note: 'ignored' }, '资讯源状态未知 —— 这一版后端没返回源健康'],
    ['an empty note beside sources is not all-failed', { sources: [fine(1)], note: '' }, '按类别归类 · 未读 0 · 1/1 源正常 · 本轮 1 条'],
  ])('%s', (_, digest, text) => {
    expect(plainText(newsSubtitle(digest))).toBe(text);
  });
});

describe('the centre column empty text: the first rule that holds', () => {
  it.each<[string, NewsDigest, string, string]>([
    ['empty source list, its note', { sources: [], note: '未配置' }, 'all', '未配置'],
    ['empty source list, no note', { sources: [] }, 'energy', '资讯域未接入 —— 去 check 一下 news.yaml 与数据库路径'],
    ['all failed', { sources: [failed], note: 'x' }, 'all', '所有源本轮都没抓到，库里也没有可展示的内容 —— 看上面的源健康带'],
    ['sources fine, filter all', { sources: [fine(0)] }, 'all', '本轮所有源都通了，但一条都没返回 —— 看上面的源健康带'],
    ['sources fine, a category chosen', { sources: [fine(0)] }, 'metals', '该类别下本轮没有条目，切到「全部」看其他类别'],
    ['no sources field', {}, 'all', '暂无可展示的条目'],
  ])('%s', (_, digest, filter, text) => {
    expect(plainText(newsEmptyText(digest, filter))).toBe(text);
  });

  it('a filter whose category left the digest shows no cluster', () => {
    const d: NewsDigest = { clusters: [cluster('energy', 1), cluster('tech', 0)] };
    expect(visibleClusters(d, 'all')).toHaveLength(2);
    expect(visibleClusters(d, 'tech').map((c) => c.category)).toEqual(['tech']);
    expect(visibleClusters(d, 'metals')).toEqual([]);
  });
});

describe('paging figures of a cluster', () => {
  const items = (n: number): NewsItem[] => Array.from({ length: n }, (_, i) => ({ id: `n_${i}` }));
  it.each<[string, Partial<NewsCluster>, number, string, number]>([
    ['no total: exactly its items, no more button', {}, 3, '3 条', 0],
    ['total 45 with 5 shown', { total: 45 }, 5, '5 / 45 条', 40],
    ['all 45 shown', { total: 45 }, 45, '45 条', 0],
    ['more shown than the total (duplicates): never below 0', { total: 45 }, 46, '45 条', 0],
    ['a total that is not a number', { total: 'many' as never }, 2, '2 条', 0],
  ])('%s', (_, extra, shown, count, remaining) => {
    const c = cluster('energy', 0, { ...extra, items: items(shown) });
    expect(clusterCount(c, shown)).toBe(count);
    expect(remainingItems(c, shown)).toBe(remaining);
  });

  it('an expanded list replaces the cluster items', () => {
    const c = cluster('energy', 0, { items: items(2) });
    const longer = items(42);
    expect(shownItems(c, new Map())).toBe(c.items);
    expect(shownItems(c, new Map([['energy', longer]]))).toBe(longer);
    expect(shownItems({}, new Map())).toEqual([]);
  });

  it('row keys keep every duplicate and stay stable when a page is appended', () => {
    const first = [{ id: 'a' }, { id: 'b' }, { id: 'b' }, {}, { id: 'c' }];
    const keys = rowKeys(first);
    expect(new Set(keys).size).toBe(first.length);
    const grown = rowKeys([...first, { id: 'c' }, { id: 'a' }, {}]);
    expect(grown.slice(0, first.length)).toEqual(keys);
    expect(new Set(grown).size).toBe(8);
  });
});

describe('item rows and categories', () => {
  const NOW = 1_800_000_000;
  it.each<[string, NewsItem, string]>([
    ['channel first', { channel: '金十数据', source: 'jin10', published_at: NOW - 90 }, '金十数据 · 1 分钟前'],
    ['source key without a channel', { source: 'jin10', published_at: NOW - 7200 }, 'jin10 · 2 小时前'],
    ['neither', { published_at: NOW - 10 }, '来源未知 · 刚刚'],
    ['empty texts count as missing', { channel: '', source: '', published_at: NOW - 90 }, '来源未知 · 1 分钟前'],
    ['no time', { channel: 'X' }, 'X · --'],
  ])('meta: %s', (_, item, text) => {
    expect(plainText(itemMeta(item, NOW))).toBe(text);
  });

  it.each([
    ['macro', 'warn', true],
    ['energy', 'cyan', true],
    ['metals', 'purple', true],
    ['tech', 'purple', true],
    ['finance', 'primary', true],
    ['general', 'default', true],
    ['crypto', 'default', false],
    ['constructor', 'default', false],
    [undefined, 'default', false],
  ])('category %s: tone %s, accent %s', (category, tone, accent) => {
    const look = categoryLook(category);
    expect(look.tone).toBe(tone);
    expect(look.accent !== null).toBe(accent);
  });

  it('the unread view counts category subscriptions only, missing counts as 0', () => {
    expect(
      categoryUnread([
        { kind: 'category', unread: 3 },
        { kind: 'category' },
        { kind: 'channel', unread: 9 },
        { kind: 'category', unread: 2 },
      ]),
    ).toBe(5);
  });
});

describe('the timeline view', () => {
  it('lists the items of the visible clusters once each, newest first, expanded lists included, timeless items last', () => {
    const clusters: NewsCluster[] = [
      cluster('energy', 0, { items: [{ id: 'a', published_at: 10 }, { id: 'b', published_at: 30 }] }),
      cluster('tech', 0, { items: [{ id: 'c', published_at: 20 }, { id: 'a', published_at: 10 }, { id: 'x' }] }),
    ];
    const expanded = new Map([['energy', [{ id: 'a', published_at: 10 }, { id: 'b', published_at: 30 }, { id: 'd', published_at: 40 }, { id: 'b', published_at: 30 }]]]);
    expect(timelineItems(clusters, expanded).map((i) => i.id)).toEqual(['d', 'b', 'c', 'a', 'x']);
    expect(timelineItems([], new Map())).toEqual([]);
  });
});
