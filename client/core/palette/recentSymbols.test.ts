import { describe, expect, it, vi } from 'vitest';
import { pushRecentSymbol, readRecentSymbols, RECENT_SYMBOLS_KEY } from './recentSymbols';

describe('recent symbols', () => {
  it.each<[string, string | null, string[]]>([
    ['missing key', null, []],
    ['not JSON', '{oops', []],
    ['not a list', '{"a":1}', []],
    ['a JSON string', '"CN.INE.sc"', []],
    ['non-text entries dropped, first five kept', '[1,"a",null,"b",{"x":1},"c","d","e","f"]', ['a', 'b', 'c', 'd', 'e']],
  ])('reading %s', (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem(RECENT_SYMBOLS_KEY, stored);
    expect(readRecentSymbols()).toEqual(expected);
  });

  it('pushes to the front, removes duplicates and keeps five', () => {
    for (const uid of ['a', 'b', 'c', 'd', 'e']) pushRecentSymbol(uid);
    expect(readRecentSymbols()).toEqual(['e', 'd', 'c', 'b', 'a']);
    pushRecentSymbol('f');
    expect(readRecentSymbols()).toEqual(['f', 'e', 'd', 'c', 'b']);
    pushRecentSymbol('c');
    expect(readRecentSymbols()).toEqual(['c', 'f', 'e', 'd', 'b']);
    pushRecentSymbol('');
    expect(JSON.parse(localStorage.getItem(RECENT_SYMBOLS_KEY)!)).toEqual(['c', 'f', 'e', 'd', 'b']);
  });

  it('a malformed stored value is replaced on the next push', () => {
    localStorage.setItem(RECENT_SYMBOLS_KEY, 'garbage');
    expect(pushRecentSymbol('CN.INE.sc')).toEqual(['CN.INE.sc']);
    expect(readRecentSymbols()).toEqual(['CN.INE.sc']);
  });

  it('a failed write is ignored', () => {
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    try {
      expect(() => pushRecentSymbol('x')).not.toThrow();
    } finally {
      spy.mockRestore();
    }
  });
});
