/**
 * Days to an option's expiry, by one rule wherever they are shown (the desk's positions table, the
 * pop-out monitor): the `expiry` date (YYYY-MM-DD) taken as local midnight, minus now, in days,
 * rounded up, never below 0.
 */
import { DASH } from '../format';

const DAY_MS = 86_400_000;

/** Local midnight of a "YYYY-MM-DD" text in milliseconds since the epoch, or null for any other text or an impossible date. */
export function localMidnight(date: unknown): number | null {
  if (typeof date !== 'string') return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date.trim());
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const t = new Date(y, mo - 1, d);
  if (t.getFullYear() !== y || t.getMonth() !== mo - 1 || t.getDate() !== d) return null;
  return t.getTime();
}

/** Whole days from `nowMs` to the expiry's local midnight, rounded up, never below 0; null when the date is missing or unreadable. */
export function daysToExpiry(expiry: unknown, nowMs: number = Date.now()): number | null {
  const at = localMidnight(expiry);
  if (at === null || !Number.isFinite(nowMs)) return null;
  return Math.max(0, Math.ceil((at - nowMs) / DAY_MS));
}

/** The days to expiry as text: "12", or "--" when unknown. */
export function fmtDaysToExpiry(expiry: unknown, nowMs: number = Date.now()): string {
  const days = daysToExpiry(expiry, nowMs);
  return days === null ? DASH : String(days);
}
