import { describe, expect, it } from 'vitest';
import type { CalendarEvent, SourceHealth } from '../../core/records';
import { plainText } from '../../core/ui/Bidi';
import { fmtClock } from '../../core/format';
import { CARRY_TEXT, NEVER_TEXT, NO_REASON, actualMark, calendarGroups, chipDot, chipTitle, heatWidths, recurrenceBadge, sourceBand } from './panels';

const row = (label: string, over: Partial<SourceHealth> = {}): SourceHealth => ({
  source: label.toLowerCase(),
  label,
  ok: true,
  stale: false,
  fetched: 10,
  fresh: 2,
  duration_ms: 0,
  error: null,
  fail_streak: 0,
  ...over,
});

describe('source classes and the band tone', () => {
  it.each<[string, Partial<SourceHealth>, 'up' | 'warn' | 'ok', string, 'ok' | 'warn' | 'up']>([
    ['down: not ok, not stale', { ok: false }, 'up', '1 个源失败', 'up'],
    ['never: not ok, stale', { ok: false, stale: true }, 'warn', '1 个源未回源', 'up'],
    ['carry: ok, stale', { stale: true }, 'warn', '1 个源未回源', 'warn'],
    ['fine', {}, 'ok', '全部正常', 'ok'],
    ['a missing ok reads as not ok', { ok: undefined }, 'up', '1 个源失败', 'up'],
    ['a string "true" is not true', { ok: 'true' as never, stale: 'true' as never }, 'up', '1 个源失败', 'up'],
  ])('%s', (_, over, tone, status, dot) => {
    const rows = [row('A'), row('B', over)];
    const band = sourceBand(rows, undefined);
    expect(band.tone).toBe(tone);
    expect(band.status).toBe(status);
    expect(chipDot(rows[1])).toBe(dot);
  });

  it('five sources, one down three rounds with an error', () => {
    const rows = [row('金十数据', { fetched: 86, fresh: 12 }), row('东方财富', { fetched: 120, fresh: 18 }), row('36氪', { fetched: 40, fresh: 9 }), row('新浪财经', { ok: false, fetched: 0, fresh: 0, error: 'HTTP 502 Bad Gateway', fail_streak: 3 }), row('华尔街见闻', { fetched: 64, fresh: 11 })];
    const band = sourceBand(rows, 1_800_000_000);
    expect(band.summary).toBe('4/5 正常 · 本轮抓取 310 条 · 新增 50');
    expect(band.status).toBe('1 个源失败');
    expect(band.reportTime).toBe(`报告生成于 ${fmtClock(1_800_000_000)}`);
    expect(band.problems).toHaveLength(1);
    expect(band.problems[0]).toMatchObject({ kind: 'down', streak: '连续 3 轮' });
    expect(plainText(band.problems[0].reason)).toBe('HTTP 502 Bad Gateway');
    expect(plainText(band.problems[0].reasonTitle ?? '')).toBe('HTTP 502 Bad Gateway');
  });

  it('problem lines: down rows first, then never rows, then carry rows, whatever the order received', () => {
    const rows = [
      row('Carry1', { stale: true }),
      row('Never1', { ok: false, stale: true }),
      row('Down1', { ok: false }),
      row('Fine'),
      row('Never2', { ok: false, stale: true, error: 'dns' }),
      row('Down2', { ok: false, error: 'timeout', fail_streak: 0 }),
    ];
    const band = sourceBand(rows, null);
    expect(band.problems.map((p) => [p.row.label, p.kind, p.streak, plainText(p.reason)])).toEqual([
      ['Down1', 'down', null, NO_REASON],
      ['Down2', 'down', null, 'timeout'],
      ['Never1', 'pending', null, NEVER_TEXT],
      ['Never2', 'pending', null, 'dns'],
      ['Carry1', 'pending', null, CARRY_TEXT],
    ]);
    expect(band.summary).toBe('1/6 正常 · 本轮抓取 60 条 · 新增 12');
    expect(band.reportTime).toBeNull();
  });

  it.each<[string, number[], string | null]>([
    ['the ms rule over positive values', [320, 610, 880, 5000, 410], '耗时 320ms–5.0s'],
    ['zeros are unknown, not fast', [0, 250, 0], '耗时 250ms–250ms'],
    ['all zero: no duration part', [0, 0, 0], null],
    ['negative and malformed values are ignored', [-5, NaN], null],
  ])('durations: %s', (_, ms, text) => {
    const band = sourceBand(ms.map((d, i) => row(`S${i}`, { duration_ms: d })), undefined);
    expect(band.duration).toBe(text);
  });

  it('no fresh items says 无新增; a chip tooltip is the error, else the counts', () => {
    const rows = [row('A', { fresh: 0 }), row('B', { ok: false, fresh: 0, error: '连接被拒绝' })];
    expect(sourceBand(rows, undefined).summary).toBe('1/2 正常 · 本轮抓取 20 条 · 无新增');
    expect(plainText(chipTitle(rows[0]))).toBe('A · 本轮抓取 10 条，新增 0 条');
    expect(plainText(chipTitle(rows[1]))).toBe('连接被拒绝');
  });
});

describe('the financial calendar', () => {
  const ev = (n: number, passed: boolean): CalendarEvent => ({ at: n, at_cn: `12-${n}`, title: `E${n}`, kind: 'once', passed });

  it('ten passed and ten upcoming, interleaved: the first three passed, then the first six upcoming, each in the order received', () => {
    const events = Array.from({ length: 20 }, (_, i) => ev(i, i % 2 === 1));
    const { passed, upcoming } = calendarGroups(events);
    expect(passed.map((e) => e.title)).toEqual(['E1', 'E3', 'E5']);
    expect(upcoming.map((e) => e.title)).toEqual(['E0', 'E2', 'E4', 'E6', 'E8', 'E10']);
  });

  it('an event without a boolean passed is upcoming', () => {
    const { passed, upcoming } = calendarGroups([{ title: 'x', passed: 'yes' as never }, { title: 'y' }]);
    expect(passed).toEqual([]);
    expect(upcoming).toHaveLength(2);
  });

  it.each([
    ['weekly', '每周'],
    ['monthly', '每月'],
    ['monthly_nth', '每月'],
    ['once', null],
    ['toString', null],
    [undefined, null],
  ])('recurrence %s → %s', (kind, badge) => {
    expect(recurrenceBadge(kind)).toBe(badge);
  });

  it.each([
    ['ok', '◦ '],
    ['pending', '… '],
    ['late', '— '],
    [undefined, '— '],
  ])('actual status %s', (status, mark) => {
    expect(actualMark(status)).toBe(mark);
  });
});

describe('hot word bars', () => {
  it.each<[string, unknown[], number[]]>([
    ['scaled to the largest heat', [14, 9, 7, 6, 5], [100, (9 / 14) * 100, 50, (6 / 14) * 100, (5 / 14) * 100]],
    ['one hotspot with heat 0: an empty bar, never NaN', [0], [0]],
    ['heat 0 everywhere', [0, 0], [0, 0]],
    ['malformed and negative heats draw empty bars', [null, 'x', -3, 4], [0, 0, 0, 100]],
  ])('%s', (_, heats, widths) => {
    const got = heatWidths(heats.map((heat) => ({ title: 't', heat: heat as number })));
    got.forEach((w, i) => expect(w).toBeCloseTo(widths[i], 6));
    expect(got.every(Number.isFinite)).toBe(true);
  });
});
