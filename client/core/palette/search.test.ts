import { describe, expect, it } from 'vitest';
import {
  buildResults,
  flattenResults,
  indexChains,
  indexInstruments,
  indexNews,
  indexSignals,
  type GroupId,
  type SearchInput,
} from './search';
import { newsDiscussionRoute } from '../newsRoute';
import { iso, plainText } from '../ui/Bidi';

const NOW = 1_800_000_000;

const INSTRUMENTS = [
  // listed out of order on purpose: the tie-break order is the index's job
  { uid: 'CN.INE.sc2701', code: 'sc2701', name: '原油 2701', py: 'yy', exchange: 'INE' },
  { uid: 'CN.INE.scm', code: 'scm', name: '原油次主连', py: 'yyczl', exchange: 'INE', is_continuous: true },
  { uid: 'CN.INE.sc2612', code: 'sc2612', name: '原油 2612', py: 'yy', exchange: 'INE' },
  { uid: 'CN.INE.sc', code: 'sc', name: '原油主连', py: 'yyzl', exchange: 'INE', is_continuous: true },
  { uid: 'CN.SHFE.ss2601', code: 'ss2601', name: '生存', py: 'sc', exchange: 'SHFE' },
  { uid: 'CN.SHFE.rb2601', code: 'rb2601', name: '水产 2601', py: 'scx', exchange: 'SHFE' },
  { uid: 'CN.X.idx1', code: 'idx1', name: 'SC 原油指数', py: 'zs', exchange: 'X' },
  { uid: 'CN.DISC.ab2601', code: 'ab2601', name: '样本', py: 'yb', exchange: 'DISC' },
  { uid: 'CN.SHFE.au2610', code: 'au2610', name: '黄金 2610', py: 'hj', exchange: 'SHFE' },
  { uid: 'CN.DCE.m2601', code: 'm2601', name: '', py: '', exchange: 'DCE' },
  { uid: 'CN.CZCE.TA701', code: 'TA701', name: 'PTA 701', py: 'pta', exchange: 'CZCE' },
];

function signal(i: number, symbol: string, extra: Record<string, unknown> = {}) {
  return {
    dedup_key: `${symbol.split(' ')[0]}:rule-${i}:20261015-${i}`,
    rule_id: `rule-${i}`,
    symbol,
    fired_at: NOW - 60 * (i + 1) * 5,
    trigger_price: 500 + i,
    ...extra,
  };
}

const SIGNALS = Array.from({ length: 10 }, (_, i) => signal(i, i % 2 === 0 ? 'SC 原油主连' : 'TA PTA 主连'));

const DIGEST = {
  clusters: [
    {
      category: 'energy',
      items: [
        { id: 'n_2', title: 'OPEC+ 会议前瞻：原油减产或延长' },
        { id: 'n_3', title: '原油库存意外下降' },
      ],
    },
    {
      category: 'tech',
      items: Array.from({ length: 8 }, (_, i) => ({ id: `t_${i}`, title: `芯片出口新规 第${i}条` })),
    },
    { category: 'bad', items: 'not a list' },
  ],
};

const CHAINS = [
  { symbol: 'SC 原油主连', rule_id: 'trend-pullback-m15', phase: 'armed', stage: 2, chain_len: 3 },
  { symbol: 'TA PTA 主连', rule_id: 'range-break-1m', phase: 'fired', stage: 3, chain_len: 3 },
  { symbol: 'FU 燃料油主连', rule_id: 'trend-pullback-m15', phase: 'weird', stage: 3, chain_len: 3 },
  { symbol: 'MA 甲醇 2601', rule_id: 'ma-breakout', phase: 'idle', stage: 0, chain_len: 3 },
  ...Array.from({ length: 5 }, (_, i) => ({ symbol: `X${i}`, rule_id: `extra-${i}`, phase: 'idle', stage: 0, chain_len: 3 })),
];

function input(query: string, over: Partial<SearchInput> = {}): SearchInput {
  return {
    query,
    loading: false,
    recent: [],
    instruments: indexInstruments(INSTRUMENTS),
    signals: indexSignals(SIGNALS),
    news: indexNews(DIGEST),
    chains: indexChains(CHAINS),
    now: NOW,
    ...over,
  };
}

function shape(query: string, over: Partial<SearchInput> = {}): Array<[GroupId, number]> {
  return buildResults(input(query, over)).map((g) => [g.id, g.items.length]);
}

function titles(query: string, group: GroupId, over: Partial<SearchInput> = {}): string[] {
  return buildResults(input(query, over)).find((g) => g.id === group)?.items.map((i) => plainText(i.title)) ?? [];
}

describe('instrument ranking', () => {
  it('ranks exact code, code prefix, pinyin/name equality, pinyin prefix, name, then uid/code containment', () => {
    expect(titles('sc', 'instrument')).toEqual([
      '原油主连\u3000sc', // code equals
      '原油 2612\u3000sc2612', // code starts with, ordinary contracts by uid
      '原油 2701\u3000sc2701',
      '原油次主连\u3000scm', // code starts with, continuous after ordinary
      '生存\u3000ss2601', // py equals
      '水产 2601\u3000rb2601', // py starts with
      'SC 原油指数\u3000idx1', // name contains
      '样本\u3000ab2601', // uid contains
    ]);
  });

  it.each([
    ['upper case and blanks are ignored', '  SC2612 ', ['原油 2612\u3000sc2612']],
    ['exact uid', 'cn.shfe.au2610', ['黄金 2610\u3000au2610']],
    ['pinyin initials', 'hj', ['黄金 2610\u3000au2610']],
    ['Chinese name fragment', '黄金', ['黄金 2610\u3000au2610']],
    ['code stands in for a missing name', 'm2601', ['m2601\u3000m2601']],
  ])('%s', (_label, query, expected) => {
    expect(titles(query, 'instrument')).toEqual(expected);
  });

  it('keeps at most eight instruments', () => {
    const many = Array.from({ length: 20 }, (_, i) => ({ uid: `CN.X.a${100 + i}`, code: `a${100 + i}`, name: `品种${i}` }));
    const r = buildResults(input('a', { instruments: indexInstruments(many), signals: [] }));
    const inst = r.find((g) => g.id === 'instrument')!.items;
    expect(inst).toHaveLength(8);
    expect(inst[0].title).toBe(`${iso('品种0')}\u3000${iso('a100')}`);
  });

  it('keeps the tie-break order across reloads that add, drop or reorder instruments', () => {
    const uids = (list: Array<{ uid: string }>) => indexInstruments(list.map((x) => ({ ...x, code: x.uid }))).ordered.map((e) => e.uid);
    expect(uids([{ uid: 'b' }, { uid: 'a' }, { uid: 'c' }])).toEqual(['a', 'b', 'c']);
    expect(uids([{ uid: 'c' }, { uid: 'b' }])).toEqual(['b', 'c']);
    expect(uids([{ uid: 'c' }, { uid: 'aa' }, { uid: 'b' }, { uid: 'a' }])).toEqual(['a', 'aa', 'b', 'c']);
  });

  it('keeps continuous contracts after ordinary ones when a reload drops instruments', () => {
    const list = (n: number) =>
      Array.from({ length: n }, (_, i) => ({ uid: `u${String(i).padStart(2, '0')}`, code: `x${i}`, is_continuous: i < 3 }));
    indexInstruments(list(40));
    // the shorter list reuses the order of the longer one
    const ordered = indexInstruments(list(40).filter((_, i) => i < 3 || i >= 30)).ordered.map((e) => e.uid);
    expect(ordered).toEqual([...Array.from({ length: 10 }, (_, i) => `u${30 + i}`), 'u00', 'u01', 'u02']);
  });

  it('words the detail and the route by contract kind', () => {
    const items = buildResults(input('sc')).find((g) => g.id === 'instrument')!.items;
    expect(items[0]).toMatchObject({ detail: '主连 · 仅供看图', action: '/trade?sym=CN.INE.sc' });
    expect(items[1]).toMatchObject({ detail: `${iso('INE')} · 打开 K 线`, action: '/trade?sym=CN.INE.sc2612' });
  });

  it('with an empty query lists only recent instruments, in recent order', () => {
    const recent = ['CN.SHFE.au2610', 'CN.GONE.zz', 'CN.INE.sc2612', 'CN.INE.sc'];
    expect(titles('', 'instrument', { recent })).toEqual(['黄金 2610\u3000au2610', '原油 2612\u3000sc2612', '原油主连\u3000sc']);
    expect(titles('', 'instrument')).toEqual([]);
  });
});

describe('group shapes', () => {
  it.each<[string, string, Partial<SearchInput>, Array<[GroupId, number]>]>([
    [
      'empty query with three recents: three instruments, two signals, no news, six chains, six pages',
      '',
      { recent: ['CN.INE.sc', 'CN.INE.sc2612', 'CN.SHFE.au2610'] },
      [['instrument', 3], ['signal', 2], ['chain', 6], ['page', 6]],
    ],
    ['empty query without recents: five signals', '', {}, [['signal', 5], ['chain', 6], ['page', 6]]],
    [
      'eight instruments still leave one signal',
      'sc',
      {},
      [['instrument', 8], ['signal', 1], ['chain', 1], ['ai', 1]],
    ],
    ['one instrument leaves five signals', 'ta', {}, [['instrument', 1], ['signal', 5], ['chain', 1], ['ai', 1]]],
    ['no instrument: six signals', 'rule-', {}, [['signal', 6], ['ai', 1]]],
    ['news only with a query, at most six', '芯片', {}, [['news', 6], ['ai', 1]]],
    ['pages by label', '交易', {}, [['page', 1], ['ai', 1]]],
    ['no match: only the AI item', 'zzzz', {}, [['ai', 1]]],
    ['no AI item while loading', 'zzzz', { loading: true }, []],
    ['signals not loaded yet', '', { signals: null }, [['chain', 6], ['page', 6]]],
  ])('%s', (_label, query, over, expected) => {
    expect(shape(query, over)).toEqual(expected);
  });
});

describe('signals', () => {
  it('keeps the answered order and filters on symbol, rule and key', () => {
    const r = buildResults(input('ta:', { instruments: indexInstruments([]) }));
    const sig = r.find((g) => g.id === 'signal')!.items;
    expect(sig.map((s) => plainText(s.title))).toEqual([1, 3, 5, 7, 9].map((i) => `TA PTA 主连 · rule-${i}`));
  });

  it('words title, detail, hint and route', () => {
    const idx = indexSignals([
      { dedup_key: 'SC:trend-pullback:20261015-0730', rule_id: 'trend-pullback-m15', symbol: 'SC 原油主连', fired_at: NOW - 180, trigger_price: 578.4, tentative: true },
      { symbol: null, fired_at: 'soon', trigger_price: 'x' },
    ]);
    const r = buildResults(input('', { signals: idx }));
    expect(r.find((g) => g.id === 'signal')!.items).toEqual([
      {
        key: expect.any(String),
        group: 'signal',
        title: `${iso('SC 原油主连')} · ${iso('trend-pullback-m15')}`,
        detail: '3 分钟前 · 触发价 578.4',
        hint: '待确认',
        action: '/trade?focus=SC%3Atrend-pullback%3A20261015-0730',
      },
      { key: expect.any(String), group: 'signal', title: '-- · --', detail: '-- · 触发价 --', action: '/trade?focus=' },
    ]);
  });
});

describe('news, chains, pages and the AI item', () => {
  it('news items go to the discussion route', () => {
    const news = buildResults(input('原油')).find((g) => g.id === 'news')!.items;
    expect(news.map((n) => n.title)).toEqual([iso('OPEC+ 会议前瞻：原油减产或延长'), iso('原油库存意外下降')]);
    expect(news[0]).toMatchObject({ detail: '就这条去问 AI', action: newsDiscussionRoute({ id: 'n_2', title: 'OPEC+ 会议前瞻：原油减产或延长' }) });
  });

  it('chains show the phase label, or the raw phase when unknown', () => {
    const chains = buildResults(input('trend-pullback')).find((g) => g.id === 'chain')!.items;
    expect(chains.map((c) => [c.title, c.detail, c.action])).toEqual([
      [`${iso('trend-pullback-m15')} · ${iso('SC 原油主连')}`, '已布防 · 第 2/3 段', '/trade'],
      [`${iso('trend-pullback-m15')} · ${iso('FU 燃料油主连')}`, `${iso('weird')} · 第 3/3 段`, '/trade'],
    ]);
  });

  it.each(['constructor', 'toString', '__proto__'])('an unknown phase named like an object property (%s) shows raw', (phase) => {
    const chains = indexChains([{ symbol: 'SC', rule_id: 'r', phase, stage: 1, chain_len: 3 }]);
    const items = buildResults(input('', { chains })).find((g) => g.id === 'chain')!.items;
    expect(items.map((c) => c.detail)).toEqual([`${iso(phase)} · 第 1/3 段`]);
  });

  it('pages match their label; an empty query lists all six with their paths', () => {
    const pages = buildResults(input('')).find((g) => g.id === 'page')!.items;
    expect(pages.map((p) => [p.title, p.detail, p.action])).toEqual([
      ['今日总览', '/', '/'],
      ['AI 对话', '/ai', '/ai'],
      ['交易台', '/trade', '/trade'],
      ['资讯中枢', '/news', '/news'],
      ['研究台', '/research', '/research'],
      ['设置', '/settings', '/settings'],
    ]);
    expect(titles('ai', 'page')).toEqual(['AI 对话']);
  });

  it('the AI item carries the trimmed query as typed, encoded in its route, and comes last', () => {
    const groups = buildResults(input('  原油 & Brent? '));
    const flat = flattenResults(groups);
    const last = flat[flat.length - 1];
    expect(groups[groups.length - 1].heading).toBe('没找到？交给 AI');
    expect(last.title).toBe(`把「${iso('原油 & Brent?')}」拿去问 AI →`);
    expect(last.action).toBe(`/ai?q=${encodeURIComponent('原油 & Brent?')}`);
  });

  it('flattens group by group in display order', () => {
    const groups = buildResults(input('sc'));
    expect(groups.map((g) => g.heading)).toEqual(['标的', '信号', '规则链路', '没找到？交给 AI']);
    expect(flattenResults(groups).map((i) => i.group)).toEqual([...Array(8).fill('instrument'), 'signal', 'chain', 'ai']);
  });
});

describe('lenient sources', () => {
  it.each([null, undefined, 42, 'x', {}, [null, 1, 'a', []]])('never throws on %j', (bad) => {
    const r = buildResults({
      query: 'qqq',
      loading: false,
      recent: [],
      instruments: indexInstruments(bad),
      signals: indexSignals(bad),
      news: indexNews(bad),
      chains: indexChains(bad),
      now: NOW,
    });
    expect(flattenResults(r).map((i) => i.group)).toEqual(['ai']);
  });
});
