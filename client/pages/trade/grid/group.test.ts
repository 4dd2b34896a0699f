import { describe, expect, it } from 'vitest';
import {
  SEEN_KEY, addSeen, caption, cellLine, cellTitle, dayChange, emptyMarketText, isUnseen, lastTradingDay, loadSeen, membershipSignature, pinWarning, readGroup,
  saveSeen, shortName, shortPrice, unseenCount,
} from './group';
import { legendItems, linePath, placeBars, sharePoints, timeShift } from './miniSeries';

describe('short names of uids', () => {
  it.each([
    ['CN.SHFE.au2606', 'au2606'],
    ['CN.INE.sc888', 'sc888'],
    ['CRYPTO.OKX.BTC-USDT-SWAP', 'BTC-USDT-SWAP'],
    ['CRYPTO.BINANCE.BTCUSDT.PERP', 'BTCUSDT'],
    ['CRYPTO.OKX.ETH.PERP.PERP', 'ETH.PERP'],
    ['CRYPTO.OKX', 'CRYPTO.OKX'],
    ['CRYPTO', 'CRYPTO'],
    ['US.OKX.XNVDA', 'NVDA'],
    ['US.OKX.XXOM', 'XOM'],
    ['US.NASDAQ.AAPL', 'AAPL'],
    ['US.NASDAQ.AAPL.extra', 'AAPL'],
    ['SC 原油主连', 'SC 原油主连'],
    ['', ''],
  ])('%s → %s', (uid, name) => {
    expect(shortName(uid)).toBe(name);
  });

  it('a missing uid is "--"', () => {
    expect(shortName(undefined)).toBe('--');
    expect(shortName(42)).toBe('--');
  });
});

describe('short price forms', () => {
  it.each([
    [0.123456, '0.1235'],
    [0.99999, '1.0000'],
    [1, '1.00'],
    [99.994, '99.99'],
    [99.996, '100.00'],
    [100, '100.0'],
    [612.34, '612.3'],
    [96800.26, '96800.3'],
    [1234567.8, '1234567.8'],
    [0, '0.0000'],
    [-5.5, '-5.50'],
    [-250, '-250.0'],
    [null, '--'],
    ['12', '--'],
    [Number.NaN, '--'],
    [Infinity, '--'],
  ])('%s → %s', (v, text) => {
    expect(shortPrice(v)).toBe(text);
  });
});

describe('the membership signature', () => {
  const group = (markets: unknown) => readGroup({ slots: 9, markets });
  it.each([
    ['two markets', [{ key: 'CN', entries: [{ symbol: 'a' }, { symbol: 'b' }] }, { key: 'US', entries: [{ symbol: 'c' }] }], 'a,b|c'],
    ['an empty market between', [{ key: 'CN', entries: [{ symbol: 'a' }] }, { key: 'CRYPTO', entries: [] }, { key: 'US', entries: [{ symbol: 'c' }] }], 'a||c'],
    ['entries without a symbol left out', [{ key: 'CN', entries: [{ symbol: 'a' }, { dedup_key: 'k' }, null, { symbol: 7 }] }], 'a'],
    ['a market without a key left out', [{ entries: [{ symbol: 'x' }] }, { key: 'CN', entries: [{ symbol: 'a' }] }], 'a'],
    ['no markets', [], ''],
    ['markets not a list', 'x', ''],
  ])('%s', (_, markets, sig) => {
    expect(membershipSignature(group(markets))).toBe(sig);
  });

  it('changes with the order, not with other fields', () => {
    const a = group([{ key: 'CN', entries: [{ symbol: 'a', pinned: true }, { symbol: 'b' }] }]);
    const b = group([{ key: 'CN', entries: [{ symbol: 'a', pinned: false, fired_at: 5 }, { symbol: 'b', dedup_key: 'z' }] }]);
    const c = group([{ key: 'CN', entries: [{ symbol: 'b' }, { symbol: 'a' }] }]);
    expect(membershipSignature(a)).toBe(membershipSignature(b));
    expect(membershipSignature(a)).not.toBe(membershipSignature(c));
  });
});

describe('reading the group', () => {
  it.each([
    [{ slots: 9 }, 9],
    [{ slots: 0 }, 9],
    [{ slots: null }, 9],
    [{ slots: '6' }, 9],
    [{ slots: 4 }, 4],
    [{ slots: 12 }, 9],
    [null, 9],
  ])('slots of %j → %d', (answer, slots) => {
    expect(readGroup(answer).slots).toBe(slots);
  });

  it('keeps labels only as sent and pinned_over_slots at 0 or above', () => {
    const g = readGroup({ markets: [{ key: 'CN', label: '国内期货', pinned_over_slots: 3, entries: [] }, { key: 'US', pinned_over_slots: -2 }] });
    expect(g.markets.map((m) => [m.key, m.label, m.pinnedOver])).toEqual([['CN', '国内期货', 3], ['US', null, 0]]);
  });
});

describe('the "分时" day and the day change', () => {
  const bars = [
    { open: 90, close: 91, trading_day: '2026-12-10' },
    { open: 100, close: 101, trading_day: '2026-12-11' },
    { open: 101, close: 99, trading_day: '2026-12-11' },
    { open: 99, close: 102, trading_day: '2026-12-11' },
  ];
  it('keeps only the bars of the last bar’s trading day', () => {
    expect(lastTradingDay(bars).map((b) => b.close)).toEqual([101, 99, 102]);
    expect(lastTradingDay([{ close: 1 }, { close: 2 }])).toHaveLength(2);
    expect(lastTradingDay([])).toEqual([]);
  });

  it.each([
    ['from the first bar of the last day', bars, '+2.00%', true],
    ['a fall', [...bars, { open: 102, close: 95, trading_day: '2026-12-11' }], '-5.00%', false],
    ['no change shows "+"', [{ open: 50, close: 50, trading_day: 'd' }], '+0.00%', true],
    ['no trading day', [{ open: 50, close: 51 }], '—', null],
    ['an open of 0', [{ open: 0, close: 51, trading_day: 'd' }], '—', null],
    ['a broken close', [{ open: 50, close: 'x', trading_day: 'd' }], '—', null],
    ['no bars', [], '—', null],
  ])('%s', (_, list, text, up) => {
    expect(dayChange(list)).toEqual({ text, up });
  });
});

describe('the seen set', () => {
  function memory(initial: string | null = null, failing = false): Storage {
    const map = new Map<string, string>();
    if (initial !== null) map.set(SEEN_KEY, initial);
    return {
      getItem: (k: string) => {
        if (failing) throw new Error('denied');
        return map.get(k) ?? null;
      },
      setItem: (k: string, v: string) => {
        if (failing) throw new Error('quota');
        map.set(k, v);
      },
    } as unknown as Storage;
  }

  it.each([
    ['nothing stored', null, []],
    ['not JSON', '{oops', []],
    ['not a list', '{"a":1}', []],
    ['a list with junk', '["a", 1, null, "", "b"]', ['a', 'b']],
  ])('reads %s', (_, stored, list) => {
    expect(loadSeen(memory(stored))).toEqual(list);
  });

  it('ignores storage errors both ways', () => {
    const s = memory(null, true);
    expect(loadSeen(s)).toEqual([]);
    expect(() => saveSeen(['a'], s)).not.toThrow();
  });

  it('keeps the last 500 keys in insertion order', () => {
    let list: string[] = [];
    for (let i = 0; i < 503; i++) list = addSeen(list, `k${i}`);
    expect(list).toHaveLength(500);
    expect(list[0]).toBe('k3');
    expect(list[499]).toBe('k502');
    const s = memory();
    saveSeen(list, s);
    expect(loadSeen(s)).toEqual(list);
    // A key added again moves to the end rather than standing twice.
    expect(addSeen(['a', 'b', 'c'], 'a')).toEqual(['b', 'c', 'a']);
  });

  it('counts the unseen entries of a market: a dedup key not in the set', () => {
    const g = readGroup({ markets: [{ key: 'CN', entries: [{ symbol: 'a', dedup_key: 'k1' }, { symbol: 'b', dedup_key: 'k2' }, { symbol: 'c' }, { symbol: 'd', dedup_key: '' }] }] });
    const seen = new Set(['k2']);
    expect(g.markets[0].entries.map((e) => isUnseen(e, seen))).toEqual([true, false, false, false]);
    expect(unseenCount(g.markets[0], seen)).toBe(1);
    expect(unseenCount(undefined, seen)).toBe(0);
  });
});

describe('texts of the header and the cells', () => {
  const market = (entries: unknown[], extra: Record<string, unknown> = {}) =>
    readGroup({ markets: [{ key: 'CN', label: '国内期货', entries, ...extra }] }).markets[0];

  it.each([
    ['a market without entries', market([]), 'CN', 9, '5m', '国内期货预警组：尚未接入行情（不是"还没有信号"）'],
    ['no such market', undefined, 'US', 9, '5m', 'US预警组：尚未接入行情（不是"还没有信号"）'],
    ['entries', market([{ symbol: 'a' }, { symbol: 'b' }]), 'CN', 9, '15m', '国内期货预警组 2/9 格 · 周期 15m · 最近触发的标的，一标的一格 · 钉住的排前面'],
    ['slots 0 counts as 9', market([{ symbol: 'a' }]), 'CN', 0, '分时', '国内期货预警组 1/9 格 · 周期 分时 · 最近触发的标的，一标的一格 · 钉住的排前面'],
    ['pins over the slots', market([{ symbol: 'a' }], { pinned_over_slots: 3 }), 'CN', 9, '5m', '国内期货预警组 1/9 格 · 周期 5m · 最近触发的标的，一标的一格 · 钉住的排前面　⚠️ 钉住超出 3 个，多出的挤到了后面'],
    ['no label', readGroup({ markets: [{ key: 'CN', entries: [{ symbol: 'a' }] }] }).markets[0], 'CN', 9, '5m', '预警组 1/9 格 · 周期 5m · 最近触发的标的，一标的一格 · 钉住的排前面'],
    ['no label and no entries', readGroup({ markets: [{ key: 'CN', entries: [] }] }).markets[0], 'CN', 9, '5m', 'CN预警组：尚未接入行情（不是"还没有信号"）'],
  ])('caption: %s', (_, m, key, slots, tf, text) => {
    expect(caption(m, key, slots, tf)).toBe(text);
  });

  it('explains an empty market by its key', () => {
    expect(emptyMarketText('CRYPTO')).toBe('盯盘进程以 --futures-only 启动，未订阅加密；且本机到 OKX / Binance 的行情接口不通，接上也拿不到 K 线。');
    expect(emptyMarketText('US')).toBe('美股走 OKX 代币化股票（7×24）。在预警组里钉住 US.OKX.* 标的，或给它们配规则后这里才有数据。');
    expect(emptyMarketText('CN')).toBe('当前没有规则盯的标的触发信号。');
    expect(emptyMarketText('XX')).toBe('当前没有规则盯的标的触发信号。');
  });

  const now = 1_800_000_000;
  it.each([
    ['watched with a rule', { symbol: 'CN.X.a', known: true, watched: true, rule_id: 'ma-breakout', fired_at: now - 120 }, { left: 'ma-breakout', warn: false, right: '2 分钟前' }, 'CN.X.a · 双击打开大图'],
    ['watched without a rule', { symbol: 'CN.X.a', known: true, watched: true, pinned: true }, { left: '手动钉住', warn: false, right: '等待触发' }, 'CN.X.a · 双击打开大图'],
    ['known, no rule watches', { symbol: 'CN.X.a', known: true, watched: false }, { left: '无规则盯', warn: true, right: '无规则' }, 'CN.X.a（无规则盯，图会是空的） · 双击打开大图'],
    ['not registered', { symbol: 'CN.X.a', known: false, watched: false, fired_at: null }, { left: '未注册', warn: true, right: '无规则' }, 'CN.X.a（未注册） · 双击打开大图'],
  ])('a cell %s', (_, entry, line, title) => {
    expect(cellLine(entry, now)).toEqual(line);
    expect(cellTitle(entry)).toBe(title);
  });

  it('the warning after a pin no rule watches names the short name', () => {
    expect(pinWarning('US.OKX.XNVDA')).toBe('已钉住 NVDA，但它没有被任何规则盯：重启盯盘进程后才会采集');
  });
});

describe('the mini chart’s data', () => {
  it('shifts bars to exchange time except crypto and US, keeping the first bar of a time', () => {
    expect(timeShift('CN.SHFE.au888')).toBe(8 * 3600);
    expect(timeShift('CRYPTO.OKX.BTC-USDT-SWAP')).toBe(0);
    expect(timeShift('US.NASDAQ.AAPL')).toBe(0);
    const bars = [
      { close_ts: 60, open: 1, high: 2, low: 0.5, close: 1.5, volume: 10 },
      { close_ts: 60, open: 9, high: 9, low: 9, close: 9, volume: 9 },
      { close_ts: 120, open: 1.5, high: 2, low: 1, close: 1.2 },
      { close_ts: 180, open: null, high: 2, low: 1, close: 1.2 },
      null,
      { close_ts: 240, open: 1.2, high: 1.4, low: 1.1, close: 1.3, volume: -4 },
    ];
    const placed = placeBars(bars as never, 100);
    expect(placed.map((b) => [b.i, b.time, b.open, b.volume])).toEqual([[0, 160, 1, 10], [2, 220, 1.5, 0], [5, 340, 1.2, 0]]);
    // Lines by the position of their bar among the placed ones; reference lines reduced to steps.
    const path = (values: unknown[], steps = false) => {
      const p = linePath({ values: values as number[] }, placed, steps);
      return [Array.from(p.index), Array.from(p.value)];
    };
    expect(path([1, 5, 2, 2, null, 3])).toEqual([[0, 1, 2], [1, 2, 3]]);
    expect(path([7, 0, 7, 0, 0, 7], true)).toEqual([[0, 2], [7, 7]]);
    expect(path([7, 0, 7, 0, 0, 8], true)).toEqual([[0, 2], [7, 8]]);
    expect(path([null, 0, 'x'])).toEqual([[], []]);
  });

  it('takes time-share points with a price above 0, first per time; the average where above 0', () => {
    const pts = sharePoints([{ ts: 10, price: 5, avg: 4.9 }, { ts: 10, price: 6, avg: 6 }, { ts: 20, price: 0, avg: 5 }, { ts: 30, price: 5.2, avg: 0 }, { ts: 40, price: 5.3, avg: null }], 0);
    expect(pts.price).toEqual([{ time: 10, value: 5 }, { time: 30, value: 5.2 }, { time: 40, value: 5.3 }]);
    expect(pts.avg).toEqual([{ time: 10, value: 4.9 }]);
  });

  it('the legend shows each line’s last value, VMA rounded', () => {
    expect(
      legendItems([
        { line: { label: 'MA5', values: [600.12, 612.34, null] }, color: 'a' },
        { line: { label: 'MA20', values: [null, null] }, color: 'b' },
        { line: { label: 'VMA20', values: [1234.6] }, color: 'c', round: true },
      ]),
    ).toEqual([{ label: 'MA5', value: '612.3', color: 'a' }, { label: 'VMA20', value: '1235', color: 'c' }]);
  });
});
