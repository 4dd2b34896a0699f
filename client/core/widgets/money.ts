/**
 * Number forms of the trading desk: signed money ("+¥1,400.00") and the 万 form ("157.8 万").
 */
import { DASH, finite, fmtNum, signColor } from '../format';

/**
 * Signed money: "+" for positive, "-" for negative, nothing for zero, then "¥" and the absolute
 * value with two decimals and separators; "--" when not a number. The sign follows the value as
 * shown, so -0.004 reads ¥0.00 rather than -¥0.00.
 */
export function fmtSignedMoney(v: unknown): string {
  const n = finite(v);
  if (n === null) return DASH;
  const cents = Math.round(n * 100);
  const sign = cents > 0 ? '+' : cents < 0 ? '-' : '';
  return `${sign}¥${fmtNum(Math.abs(n), 2)}`;
}

/**
 * The 万 form: from 10000 in magnitude the value ÷ 10000 with one decimal and " 万"
 * (1578174 → "157.8 万"), else the value rounded to an integer without grouping (8120.4 → "8120");
 * "--" when not a number.
 */
export function fmtWan(v: unknown): string {
  const n = finite(v);
  if (n === null) return DASH;
  if (Math.abs(n) >= 10000) return `${(n / 10000).toFixed(1)} 万`;
  const r = Math.round(n);
  return String(r === 0 ? 0 : r);
}

/** A fraction as a signed percent with two decimals: 0 and above carry "+" (0 → "+0.00%"); "--" when not a number. */
export function fmtReturnPct(fraction: unknown): string {
  const n = finite(fraction);
  if (n === null) return DASH;
  const p = n * 100;
  const text = p.toFixed(2);
  return `${p >= 0 || text === '-0.00' ? '+' : ''}${text === '-0.00' ? '0.00' : text}%`;
}

/** Colour of a return fraction as shown: `up` above 0, `down` below 0, `text3` at (rounded) 0 and when unknown. */
export function returnColor(fraction: unknown): string {
  const n = finite(fraction);
  const shown = n === null ? 0 : Math.round(n * 10000);
  return signColor(shown);
}
