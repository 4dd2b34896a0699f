import { describe, expect, it } from 'vitest';
import {
  MODES,
  buildQuestion,
  fmtBytes,
  mergeRows,
  pickerData,
  readParams,
  refKey,
  storageFill,
  storageWarn,
  totalOf,
  type LocalSummary,
} from './model';

describe('route parameters', () => {
  it.each([
    ['ref=position:RB', [{ type: 'position', symbol: 'RB', label: 'RB 持仓' }]],
    ['ref=market:CN.INE.sc2612', [{ type: 'market', symbol: 'CN.INE.sc2612', label: 'CN.INE.sc2612' }]],
    ['ref=news:17&sym=X', [{ type: 'news', id: '17', label: '资讯原文' }]],
    ['news=17&sym=X', [{ type: 'news', id: '17', label: '资讯原文' }]],
    ['sym=X', [{ type: 'market', symbol: 'X', label: 'X' }]],
    // a ref that names nothing usable counts as no ref
    ['ref=bogus:1&sym=X', [{ type: 'market', symbol: 'X', label: 'X' }]],
    ['ref=market:&news=9', [{ type: 'news', id: '9', label: '资讯原文' }]],
    [`ref=${encodeURIComponent('market:SC 原油主连')}`, [{ type: 'market', symbol: 'SC 原油主连', label: 'SC 原油主连' }]],
    ['q=hello', null],
    ['sym=&news=', null],
  ])('?%s gives the chips %j', (search, chips) => {
    expect(readParams(`?${search}`).chips).toEqual(chips);
  });

  it.each([
    ['research=deep', 'deep'],
    ['research=report', 'report'],
    ['research=quick', null],
    ['research=cross', null],
    ['', null],
  ])('?%s opens in the mode %s', (search, mode) => {
    expect(readParams(`?${search}`).mode).toBe(mode);
  });

  it('reads q, scope and auto; the automatic key is "{q}|{ref}|{news}" of the raw values', () => {
    const q = '为什么 SC 在 1h 触发 break？\n\n信号 dedup_key：k1';
    const p = readParams(`?q=${encodeURIComponent(q)}&scope=cross&sym=SC&auto=1`);
    expect(p).toMatchObject({ q, cross: true, auto: true, autoKey: `${q}||` });
    expect(readParams('?q=a&ref=news:3&news=4&auto=').autoKey).toBe('a|news:3|4');
    expect(readParams('?q=a&auto=').auto).toBe(false);
    expect(readParams('?q=a&scope=other').cross).toBe(false);
    expect(readParams('').q).toBeNull();
    // malformed escapes are read as text, never thrown
    expect(readParams('?q=%E0%A4%A&auto=1').q).toBeTypeOf('string');
  });
});

describe('a question built from the composer', () => {
  const chip = { type: 'market' as const, symbol: 'SC', label: 'SC' };

  it('in the mode "deep": the words shown with a research chip, the instruction in front of the words sent', () => {
    expect(buildQuestion('  原油怎么看 ', [chip], 'deep', true)).toEqual({
      text: '原油怎么看',
      refs: [chip, { type: 'research', mode: 'deep', label: '深度研究' }],
      sent: `${MODES.deep.prefix}原油怎么看`,
      research: 'deep',
    });
    expect(MODES.deep.prefix.startsWith('【深度研究】先拆出这个问题需要哪几类数据')).toBe(true);
    expect(MODES.report.prefix.startsWith('【财报对比】需要的是公司财务指标')).toBe(true);
  });

  it.each([
    ['report', true, 'report'],
    [null, true, 'cross'],
    [null, false, undefined],
  ] as const)('mode %s with scope=cross %s asks with research %s', (mode, cross, research) => {
    expect(buildQuestion('x', [], mode, cross)?.research).toBe(research);
  });

  it('a blank text is no question', () => {
    expect(buildQuestion(' \n ', [chip], 'deep', true)).toBeNull();
  });
});

describe('chip picker', () => {
  it('positions, the first occurrence of each watched symbol, the first 8 news items; malformed entries skipped', () => {
    const trade = { positions: [{ symbol: 'sc2702C600', name: 'SC 看涨' }, { symbol: 'au' }, { name: 'no symbol' }, 'junk'] };
    const watchlist = {
      markets: [
        { entries: [{ symbol: 'A' }, { symbol: 'B' }, { symbol: 7 }] },
        { entries: [{ symbol: 'A' }, { symbol: 'C' }] },
        { entries: 'not a list' },
      ],
    };
    const items = (from: number, n: number) => Array.from({ length: n }, (_, i) => ({ id: from + i, title: `t${from + i}` }));
    const digest = { clusters: [{ items: [...items(1, 5), { title: 'no id' }] }, { items: items(10, 5) }] };
    const d = pickerData(trade, watchlist, digest);
    expect(d.positions).toEqual([
      { type: 'position', symbol: 'sc2702C600', label: 'SC 看涨 持仓' },
      { type: 'position', symbol: 'au', label: 'au 持仓' },
    ]);
    expect(d.markets.map((c) => c.symbol)).toEqual(['A', 'B', 'C']);
    expect(d.news.map((c) => [c.id, c.label])).toEqual([
      ['1', 't1'], ['2', 't2'], ['3', 't3'], ['4', 't4'], ['5', 't5'], ['10', 't10'], ['11', 't11'], ['12', 't12'],
    ]);
    expect(pickerData(null, 'x', [1])).toEqual({ positions: [], markets: [], news: [] });
  });

  it('chip identities', () => {
    expect(refKey({ type: 'news', id: '5', label: '' })).toBe('news:5');
    expect(refKey({ type: 'signal', dedup_key: 'k', label: '' })).toBe('signal:k');
    expect(refKey({ type: 'research', mode: 'deep', label: '' })).toBe('research:deep');
    expect(refKey({ type: 'position', symbol: 'RB', label: '' })).toBe('position:RB');
    expect(refKey({ type: 'market', symbol: 'RB', label: '' })).toBe('market:RB');
  });
});

describe('the conversation list from the engine and this computer', () => {
  const locals: Record<string, LocalSummary | null> = {
    'web-a': { title: '本机 A', msg_count: 4, updated_at: 300 },
    'web-b': { title: '本机 B', msg_count: 2, updated_at: 100 },
    'web-empty': null,
    'web-zero': { title: '', msg_count: 0, updated_at: 500 },
  };
  const summaryOf = (id: string) => locals[id] ?? null;

  it('engine rows take their own fields, else the local ones; local-only rows follow; newest first, ties by id', () => {
    const answer = {
      sessions: [
        { id: 'web-a', title: '', updated_at: 'late', msg_count: null, device: 'pc' },
        { id: 'mobile-1', title: '手机上问的', updated_at: 200, msg_count: 6, device: 'mobile' },
        { id: 'mobile-1', title: 'duplicate', updated_at: 999, msg_count: 1, device: 'mobile' },
        { id: 'tab-1', title: '平板', updated_at: 100, msg_count: 3.7 },
        { title: 'no id', updated_at: 1000 },
        'junk',
      ],
      count: 9,
    };
    const rows = mergeRows(answer, Object.keys(locals), summaryOf);
    expect(rows).toEqual([
      { id: 'web-a', title: '本机 A', updated_at: 300, msg_count: 4, device: 'pc', local: true, onServer: true },
      { id: 'mobile-1', title: '手机上问的', updated_at: 200, msg_count: 6, device: 'mobile', local: false, onServer: true },
      { id: 'tab-1', title: '平板', updated_at: 100, msg_count: 3, device: '', local: false, onServer: true },
      { id: 'web-b', title: '本机 B', updated_at: 100, msg_count: 2, device: 'pc', local: true, onServer: false },
    ]);
    expect(totalOf(answer, rows)).toBe(9);
    expect(totalOf({ sessions: [] }, rows)).toBe(4);
  });

  it('without an answer: the conversations saved here that hold a message', () => {
    const rows = mergeRows(null, Object.keys(locals), summaryOf);
    expect(rows.map((r) => [r.id, r.device, r.local, r.onServer])).toEqual([
      ['web-a', 'pc', true, false],
      ['web-b', 'pc', true, false],
    ]);
    expect(mergeRows({ sessions: 'x' }, [], summaryOf)).toEqual([]);
  });
});

describe('storage figures', () => {
  it.each([
    [0, '0 KB', 2],
    [1536, '2 KB', 2],
    [1024 * 1024 - 1, '1024 KB', 20],
    [1024 * 1024, '1.0 MB', 20],
    [5 * 1024 * 1024, '5.0 MB', 100],
    [8 * 1024 * 1024, '8.0 MB', 100],
    [Number.NaN, '0 KB', 2],
  ])('%s bytes: "%s", the bar at %s %%', (bytes, text, fill) => {
    expect(fmtBytes(bytes)).toBe(text);
    expect(Math.round(storageFill(bytes))).toBe(fill);
  });

  it('warns above 85 % of 5 MB', () => {
    expect(storageWarn(0.85 * 5 * 1024 * 1024)).toBe(false);
    expect(storageWarn(0.86 * 5 * 1024 * 1024)).toBe(true);
  });
});
