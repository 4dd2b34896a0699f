import { describe, expect, it } from 'vitest';
import { daysToExpiry, fmtDaysToExpiry, localMidnight } from './expiry';

/** A local clock time, whatever the machine's zone. */
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();

describe('days to expiry: local midnight of the expiry date minus now, rounded up, never below 0', () => {
  it.each<[string, unknown, number, number | null]>([
    ['exactly four days before', '2026-10-20', at(2026, 10, 16), 4],
    ['a second after midnight still counts the started day', '2026-10-20', at(2026, 10, 16, 0, 0, 1), 4],
    ['in the afternoon', '2026-10-20', at(2026, 10, 16, 15, 0), 4],
    ['the evening before', '2026-10-20', at(2026, 10, 19, 23, 59), 1],
    ['at the expiry midnight', '2026-10-20', at(2026, 10, 20), 0],
    ['during the expiry day', '2026-10-20', at(2026, 10, 20, 10, 0), 0],
    ['long after', '2026-10-20', at(2026, 12, 1), 0],
    ['across a month and a year end', '2027-01-02', at(2026, 12, 30, 12, 0), 3],
    ['blanks around the date', ' 2026-10-20 ', at(2026, 10, 16), 4],
    ['missing', undefined, at(2026, 10, 16), null],
    ['null', null, at(2026, 10, 16), null],
    ['a number', 20261020, at(2026, 10, 16), null],
    ['another form', '2026/10/20', at(2026, 10, 16), null],
    ['with a time', '2026-10-20T15:00:00', at(2026, 10, 16), null],
    ['an impossible day', '2026-02-30', at(2026, 2, 1), null],
    ['an impossible month', '2026-13-01', at(2026, 2, 1), null],
  ])('%s', (_what, expiry, now, days) => {
    expect(daysToExpiry(expiry, now)).toBe(days);
    expect(fmtDaysToExpiry(expiry, now)).toBe(days === null ? '--' : String(days));
  });

  it('takes the midnight of the machine zone, not UTC', () => {
    expect(localMidnight('2026-10-20')).toBe(at(2026, 10, 20));
    expect(daysToExpiry('2026-10-20', Number.NaN)).toBeNull();
  });
});
