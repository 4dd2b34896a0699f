import { describe, expect, it } from 'vitest';
import { deepDiveRoute, signalQuestion, signalQuestionRoute } from './routes';
import { contextLine, signalDirection } from './signal';
import { iso, plainText } from '../ui/Bidi';

describe('"问为什么 →" route', () => {
  const signal = {
    symbol: 'SC 原油主连',
    timeframe: '15m',
    rule_id: 'trend-pullback-m15',
    dedup_key: 'SC:trend-pullback:20261015-0730',
  };

  it('asks why, leaves an empty line, and names the key', () => {
    expect(signalQuestion(signal)).toBe(
      '为什么 SC 原油主连 在 15m 触发 trend-pullback-m15？\n\n信号 dedup_key：SC:trend-pullback:20261015-0730',
    );
  });

  it('encodes Chinese, blanks, line breaks and colons in q and sym', () => {
    expect(signalQuestionRoute(signal)).toBe(
      '/ai?q=%E4%B8%BA%E4%BB%80%E4%B9%88%20SC%20%E5%8E%9F%E6%B2%B9%E4%B8%BB%E8%BF%9E%20%E5%9C%A8%2015m%20' +
        '%E8%A7%A6%E5%8F%91%20trend-pullback-m15%EF%BC%9F%0A%0A%E4%BF%A1%E5%8F%B7%20dedup_key%EF%BC%9A' +
        'SC%3Atrend-pullback%3A20261015-0730' +
        '&scope=cross&sym=SC%20%E5%8E%9F%E6%B2%B9%E4%B8%BB%E8%BF%9E&auto=1',
    );
  });

  it('keeps & = # ? inside values from breaking the query', () => {
    const route = signalQuestionRoute({ symbol: 'A&B=C#?', timeframe: '1m', rule_id: 'r', dedup_key: 'k' });
    const params = new URLSearchParams(route.slice('/ai?'.length));
    expect(params.get('sym')).toBe('A&B=C#?');
    expect(params.get('scope')).toBe('cross');
    expect(params.get('auto')).toBe('1');
    expect([...params.keys()]).toEqual(['q', 'scope', 'sym', 'auto']);
  });

  it('never throws on missing fields or a lone surrogate', () => {
    expect(signalQuestionRoute({})).toBe(
      `/ai?q=${encodeURIComponent('为什么  在  触发 ？\n\n信号 dedup_key：')}&scope=cross&sym=&auto=1`,
    );
    expect(() => signalQuestionRoute({ symbol: 'X\uD800', rule_id: 7 })).not.toThrow();
    expect(signalQuestionRoute({ symbol: 'X\uD800' })).toContain('&sym=X%EF%BF%BD&');
  });
});

describe('"深聊" route', () => {
  it.each([
    [
      { symbol: 'CN.INE.sc2612', reason: '监测中 · 日线 +1.85%' },
      '/ai?q=CN.INE.sc2612%20%E7%9B%91%E6%B5%8B%E4%B8%AD%20%C2%B7%20%E6%97%A5%E7%BA%BF%20%2B1.85%25' +
        '&scope=cross&ref=market%3ACN.INE.sc2612&sym=CN.INE.sc2612',
    ],
    [
      { symbol: 'PTA 加工费', reason: 'x' },
      '/ai?q=PTA%20%E5%8A%A0%E5%B7%A5%E8%B4%B9%20x&scope=cross&ref=market%3APTA%20%E5%8A%A0%E5%B7%A5%E8%B4%B9' +
        '&sym=PTA%20%E5%8A%A0%E5%B7%A5%E8%B4%B9',
    ],
    [{ symbol: 'CN.SHFE.cu2611' }, '/ai?q=CN.SHFE.cu2611%20&scope=cross&ref=market%3ACN.SHFE.cu2611&sym=CN.SHFE.cu2611'],
    [{ symbol: null, reason: 5 }, '/ai?q=%20&scope=cross&ref=market%3A&sym='],
  ])('%j', (row, route) => {
    expect(deepDiveRoute(row)).toBe(route);
    const params = new URLSearchParams(route.slice('/ai?'.length));
    expect(params.get('ref')).toBe(`market:${typeof row.symbol === 'string' ? row.symbol : ''}`);
  });
});

describe('signal words', () => {
  it.each([
    ['long', '偏多', 'up'],
    ['short', '偏空', 'down'],
    ['neutral', '异动', 'primary'],
    [undefined, '异动', 'primary'],
  ])('direction %s', (d, label, tone) => {
    expect(signalDirection(d)).toEqual({ label, tone });
  });

  it.each([
    [{ ema20: 574.2, rsi14: 58.3 }, 'ema20 574 · rsi14 58.30'],
    [{ atr14: 99.999, vol_ratio: 1.9 }, 'atr14 100.00 · vol_ratio 1.90'],
    [{ a: 100, b: -100.4, c: -99.5 }, 'a 100 · b -100 · c -99.50'],
    [{ ema20: null, rsi14: 58.3, bad: '12', inf: Infinity }, 'rsi14 58.30'],
    [{ ema20: null }, ''],
    [null, ''],
    [[1, 2], ''],
  ])('context %j reads %j', (ctx, line) => {
    expect(plainText(contextLine(ctx))).toBe(line);
  });

  it('marks every context name as the engine\'s words', () => {
    expect(contextLine({ ema20: 574.2, '\u202e名': 1 })).toBe(`${iso('ema20')} 574 · ${iso('\u202e名')} 1.00`);
  });
});
