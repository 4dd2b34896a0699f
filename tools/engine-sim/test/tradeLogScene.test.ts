import { describe, expect, it } from 'vitest';
import { TradeLogScenes, parseTradeLogScene } from '../state/tradeLogScene.ts';

// 2026-12-09 10:30:00 in exchange time.
const NOW = Math.floor(Date.UTC(2026, 11, 9, 2, 30) / 1000);
const q = (over: Record<string, unknown> = {}) => ({ days: 1, limit: 300, ...over });
const real = () => ({ ok: true, total: 1, rows: [{ id: 1 }], stats: { keep_days: 30 } });

function showcase(over: Record<string, unknown> = {}) {
  const s = new TradeLogScenes();
  s.set({ rows: 'showcase' });
  return s.answer(q(over), NOW, real) as { total: number; rows: { id: number; count: number }[]; stats: Record<string, unknown> };
}

describe('the trade log scene', () => {
  it('reads its fields from a control body, ignoring the unknown and the wrongly typed', () => {
    expect(parseTradeLogScene({ rows: 'showcase', ok: false, detail: 'x', stats: false, other: 1 })).toEqual({ rows: 'showcase', ok: false, detail: 'x', stats: false });
    expect(parseTradeLogScene({ rows: 'all', ok: 'no', detail: 3, stats: 0 })).toEqual({});
    expect(parseTradeLogScene(null)).toEqual({});
  });

  it('without a scene the books answer; ok: false and no stats lay over it', () => {
    const s = new TradeLogScenes();
    expect(s.answer(q(), NOW, real)).toEqual(real());
    s.set({ stats: false });
    expect(s.answer(q(), NOW, real)).toEqual({ ...real(), stats: null });
    s.set({ ok: false, detail: '没有日志库' });
    expect(s.answer(q(), NOW, real)).toMatchObject({ ok: false, detail: '没有日志库', rows: [], stats: null });
    s.clear();
    expect(s.answer(q(), NOW, real)).toEqual(real());
  });

  it.each<[string, Record<string, unknown>, number[], number]>([
    ['today', {}, [9001, 9002, 9003, 9004, 9005, 9008], 255],
    ['seven days', { days: 7 }, [9001, 9002, 9003, 9004, 9005, 9006, 9008], 256],
    ['thirty days', { days: 30 }, [9001, 9002, 9003, 9004, 9005, 9006, 9007, 9008], 257],
    ['failures', { result: 'fail' }, [9002, 9004], 102],
    ['a reason', { days: 7, reason: 'liquidity' }, [9006], 1],
    ['a symbol by its name', { symbol: '沪金' }, [9002], 3],
    ['a symbol by its code', { days: 30, symbol: 'IO2702' }, [9007], 1],
    ['a limit', { limit: 2 }, [9001, 9002], 255],
  ])('showcase filtered: %s', (_, over, ids, total) => {
    const a = showcase(over);
    expect(a.rows.map((r) => r.id)).toEqual(ids);
    expect(a.total).toBe(total);
  });

  it('showcase stats follow the rows in range: merged counts, the top reason and its share', () => {
    const { stats } = showcase();
    expect(stats).toMatchObject({ rejected_today: 252, filled_today: 1, signals_today: 12, keep_days: 30, log_total: 12345 });
    expect(stats.top_reason).toEqual({ label: '权利金总额到顶', count: 150, share: 150 / 254 });
    expect((stats.reasons as { reason: string }[]).map((r) => r.reason)).toEqual(['premium_cap', 'timeout', 'order_error', 'duplicate', 'min_fill']);
  });
});
