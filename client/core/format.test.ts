import { describe, expect, it } from 'vitest';
import {
  cooldownLeft, fmtClock, fmtClockSec, fmtCloseRatio, fmtCountdown, fmtDate, fmtDuration, fmtMs,
  fmtNum, fmtRelative, fmtSignedPct, signColor,
} from './format';
import { colors } from './frame/tokens';

// 2026-10-15 23:30:05 UTC = 2026-10-16 07:30:05 in UTC+8
const TS = Date.UTC(2026, 9, 15, 23, 30, 5) / 1000;
const junk = [null, undefined, NaN, 'abc', '12', {}, [], true];

describe('sign colour', () => {
  it.each([
    [1, colors.up], [0.0001, colors.up], [-3, colors.down], [0, colors.text3],
    ...junk.map((v) => [v, colors.text3] as [unknown, string]),
  ])('%s → %s', (v, want) => expect(signColor(v)).toBe(want));
});

describe('signed percent', () => {
  it.each([
    [1.234, undefined, '+1.23%'], [-0.5, undefined, '-0.50%'], [0, undefined, '0.00%'],
    [12, ' pt', '+12.00 pt'], [Infinity, undefined, '--'],
    ...junk.map((v) => [v, undefined, '--'] as [unknown, string | undefined, string]),
  ])('%s %s → %s', (v, unit, want) => expect(fmtSignedPct(v, unit)).toBe(want));
});

describe('number in zh-CN form', () => {
  it.each([
    [1234567.891, undefined, '1,234,567.89'], [0, undefined, '0.00'], [-4896, 0, '-4,896'],
    [0.5, 3, '0.500'], [79612.8, 1, '79,612.8'], [Infinity, 2, '--'],
    ...junk.map((v) => [v, 2, '--'] as [unknown, number | undefined, string]),
  ])('%s (d=%s) → %s', (v, d, want) => expect(fmtNum(v, d)).toBe(want));
});

describe('clock time and date in UTC+8 whatever the machine zone', () => {
  it.each([
    [TS, '07:30', '07:30:05', '2026-10-16'],
    // 16:00 UTC is midnight in UTC+8: the next day
    [Date.UTC(2026, 0, 31, 16, 0, 0) / 1000, '00:00', '00:00:00', '2026-02-01'],
    [Date.UTC(2026, 11, 31, 15, 59, 59) / 1000, '23:59', '23:59:59', '2026-12-31'],
    [null, '--', '--', '--'], [NaN, '--', '--', '--'], ['x', '--', '--', '--'],
  ])('%s → %s / %s / %s', (ts, clock, clockSec, date) => {
    expect(fmtClock(ts)).toBe(clock);
    expect(fmtClockSec(ts)).toBe(clockSec);
    expect(fmtDate(ts)).toBe(date);
  });
});

describe('relative time', () => {
  const now = TS;
  it.each([
    [now, '刚刚'], [now - 59, '刚刚'], [now + 500, '刚刚'], [now - 60, '1 分钟前'], [now - 3599, '59 分钟前'],
    [now - 3600, '1 小时前'], [now - 86399, '23 小时前'], [now - 86400, '1 天前'], [now - 604799, '6 天前'],
    [now - 604800, '2026-10-09'], [null, '--'], [NaN, '--'], [Infinity, '--'], ['1', '--'],
  ])('%s → %s', (ts, want) => expect(fmtRelative(ts, now)).toBe(want));
});

describe('duration', () => {
  it.each([
    [0, '0 分'], [-5, '0 分'], [null, '0 分'], [NaN, '0 分'], [Infinity, '0 分'], ['60', '0 分'],
    [0.5, '0 秒'], [45.9, '45 秒'], [60, '1 分'], [3599, '59 分'], [3600, '1 小时 0 分'], [7380, '2 小时 3 分'],
  ])('%s → %s', (s, want) => expect(fmtDuration(s)).toBe(want));
});

describe('milliseconds', () => {
  it.each([[0, '0ms'], [12.4, '12ms'], [999.4, '999ms'], [1000, '1.0s'], [1250, '1.3s'], [61000, '61.0s'], [null, '--'], [NaN, '--']])(
    '%s → %s', (ms, want) => expect(fmtMs(ms)).toBe(want),
  );
});

describe('cooldown left', () => {
  it.each([
    [{ cooldown_until: 1240.9 }, 1000, 240], [{ cooldown_until: 900 }, 1000, 0], [{}, 1000, 0],
    [{ cooldown_until: null }, 1000, 0], [null, 1000, 0], ['chain', 1000, 0],
    // what a duration text can hold: a week at most, nothing below a whole second
    [{ cooldown_until: 1e308 }, 1000, 7 * 24 * 3600], [{ cooldown_until: 1000.5 }, 1000, 0], [{ cooldown_until: -5 }, 1000, 0],
    [{ cooldown_until: 2000 }, NaN, 0],
  ])('%j at %s → %s', (chain, now, want) => expect(cooldownLeft(chain, now)).toBe(want));
});

describe('close ratio', () => {
  it.each([
    [null, '全平'], [NaN, '全平'], [1, '全平'], [0.999, '全平'], [1.5, '全平'],
    [0.25, '平1/4'], [1 / 3, '平1/3'], [0.5, '平1/2'], [2 / 3, '平2/3'], [0.75, '平3/4'],
    [0.1, '平10%'], [0.4, '平40%'], [0.9985, '平100%'],
  ])('%s → %s', (r, want) => expect(fmtCloseRatio(r)).toBe(want));
});

describe('session countdown', () => {
  it.each([
    [null, ''], [undefined, ''], [NaN, ''], [0, '即将'], [-10, '即将'],
    [119.5 * 60, '2:00'], [90 * 60, '1:30'], [30, '1 分'], [20, '不到 1 分'],
    [59.5 * 60, '1:00'], [3600, '1:00'], [3600 + 5 * 60, '1:05'], [25 * 60, '25 分'], [5 * 3600 + 59 * 60 + 40, '6:00'],
  ])('%s s → %s', (s, want) => expect(fmtCountdown(s)).toBe(want));
});
