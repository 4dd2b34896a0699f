import { describe, expect, it } from 'vitest';
import { colors } from '../frame/tokens';
import { fmtReturnPct, fmtSignedMoney, fmtWan, returnColor } from './money';

describe('万 form', () => {
  it.each([
    [1578174, '157.8 万'],
    [2000000, '200.0 万'],
    [10000, '1.0 万'],
    [-30000, '-3.0 万'],
    [9999.4, '9999'],
    [8120.4, '8120'],
    [1234567.8, '123.5 万'],
    [-12.4, '-12'],
    [-0.3, '0'],
    [0, '0'],
    [null, '--'],
    ['12000', '--'],
    [Number.NaN, '--'],
  ])('%s → %s', (v, text) => {
    expect(fmtWan(v)).toBe(text);
  });
});

describe('signed money', () => {
  it.each([
    [1400, '+¥1,400.00'],
    [-188.2, '-¥188.20'],
    [0, '¥0.00'],
    [-0.004, '¥0.00'],
    [1234567.891, '+¥1,234,567.89'],
    [undefined, '--'],
    ['5', '--'],
  ])('%s → %s', (v, text) => {
    expect(fmtSignedMoney(v)).toBe(text);
  });
});

describe('book return', () => {
  it.each([
    [-0.2109, '-21.09%', colors.down],
    [0.0512, '+5.12%', colors.up],
    [0, '+0.00%', colors.text3],
    [-0.00001, '+0.00%', colors.text3],
    [null, '--', colors.text3],
  ])('%s → %s', (v, text, color) => {
    expect(fmtReturnPct(v)).toBe(text);
    expect(returnColor(v)).toBe(color);
  });
});
