/**
 * The interface's shared formatting rules. Every helper accepts anything (server fields may be
 * missing, null or of the wrong type) and answers "--" (or the rule's own empty form) instead of
 * throwing. Times on the wire are Unix seconds and are shown in exchange time (UTC+8) whatever the
 * machine's zone. Intl is always given "zh-CN": under LANG=C the web view's default locale is "C",
 * on which Intl throws.
 */
import { colors } from './frame/tokens';
import { cooldownLeft as readCooldownLeft } from './read';

export const DASH = '--';
export const LOCALE = 'zh-CN';
export const TIME_ZONE = 'Asia/Shanghai';
const UTC8_OFFSET_S = 8 * 3600;

/** The value as a finite number, or null. */
export function finite(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

const pad2 = (n: number): string => (n < 10 ? `0${n}` : String(n));

/** Sign colour: `up` (red) above 0, `down` (green) below 0, `text3` for 0 and anything else. */
export function signColor(v: unknown): string {
  const n = finite(v);
  if (n === null || n === 0) return colors.text3;
  return n > 0 ? colors.up : colors.down;
}

/** Signed percent: "+1.23%", "-0.50%", "0.00%"; "--" when not a number. */
export function fmtSignedPct(v: unknown, unit = '%'): string {
  const n = finite(v);
  if (n === null) return DASH;
  return `${n > 0 ? '+' : ''}${n.toFixed(2)}${unit}`;
}

const numberFormats = new Map<number, Intl.NumberFormat | null>();

function numberFormat(d: number): Intl.NumberFormat | null {
  if (!numberFormats.has(d)) {
    let f: Intl.NumberFormat | null = null;
    try {
      f = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: d, maximumFractionDigits: d, useGrouping: true });
    } catch {
      f = null;
    }
    numberFormats.set(d, f);
  }
  return numberFormats.get(d) ?? null;
}

function groupByHand(n: number, d: number): string {
  const fixed = Math.abs(n).toFixed(d);
  const [int, frac] = fixed.split('.');
  const grouped = int.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const sign = n < 0 && Number(fixed) !== 0 ? '-' : '';
  return sign + grouped + (frac !== undefined ? `.${frac}` : '');
}

/** A number in the zh-CN form with exactly `d` decimals and thousands separators: 12,345.60. */
export function fmtNum(v: unknown, d = 2): string {
  const n = finite(v);
  if (n === null) return DASH;
  const digits = Math.max(0, Math.min(20, Math.floor(finite(d) ?? 2)));
  const f = numberFormat(digits);
  return f ? f.format(n) : groupByHand(n, digits);
}

/** Calendar fields of an instant (Unix seconds) in UTC+8, computed by hand so the machine's zone never matters. */
export function utc8Parts(ts: unknown): { y: number; mo: number; d: number; h: number; mi: number; s: number; wd: number } | null {
  const n = finite(ts);
  if (n === null) return null;
  const t = new Date((Math.floor(n) + UTC8_OFFSET_S) * 1000);
  if (Number.isNaN(t.getTime())) return null;
  return {
    y: t.getUTCFullYear(),
    mo: t.getUTCMonth() + 1,
    d: t.getUTCDate(),
    h: t.getUTCHours(),
    mi: t.getUTCMinutes(),
    s: t.getUTCSeconds(),
    wd: t.getUTCDay(),
  };
}

/** Clock time in UTC+8: "09:05". */
export function fmtClock(ts: unknown): string {
  const p = utc8Parts(ts);
  return p ? `${pad2(p.h)}:${pad2(p.mi)}` : DASH;
}

/** Clock time with seconds in UTC+8: "09:05:07". */
export function fmtClockSec(ts: unknown): string {
  const p = utc8Parts(ts);
  return p ? `${pad2(p.h)}:${pad2(p.mi)}:${pad2(p.s)}` : DASH;
}

/** Date in UTC+8: "2026-10-16". */
export function fmtDate(ts: unknown): string {
  const p = utc8Parts(ts);
  return p ? `${String(p.y).padStart(4, '0')}-${pad2(p.mo)}-${pad2(p.d)}` : DASH;
}

/** Date and clock time in UTC+8: "2026-10-16 09:05". */
export function fmtDateTime(ts: unknown): string {
  const p = utc8Parts(ts);
  return p ? `${fmtDate(ts)} ${fmtClock(ts)}` : DASH;
}

/** The current time in Unix seconds. */
export function nowSec(): number {
  return Date.now() / 1000;
}

/** Relative time: "刚刚", "5 分钟前", "3 小时前", "2 天前", else the date. */
export function fmtRelative(ts: unknown, now: number = nowSec()): string {
  const n = finite(ts);
  if (n === null) return DASH;
  const d = Math.max(0, Math.floor(now - n));
  if (d < 60) return '刚刚';
  if (d < 3600) return `${Math.floor(d / 60)} 分钟前`;
  if (d < 86400) return `${Math.floor(d / 3600)} 小时前`;
  if (d < 604800) return `${Math.floor(d / 86400)} 天前`;
  return fmtDate(n);
}

/** Duration in seconds: "2 小时 5 分", "12 分", "40 秒"; "0 分" for nothing. */
export function fmtDuration(s: unknown): string {
  const n = finite(s);
  if (n === null || n <= 0) return '0 分';
  const h = Math.floor(n / 3600);
  const m = Math.floor((n % 3600) / 60);
  if (h > 0) return `${h} 小时 ${m} 分`;
  if (m > 0) return `${m} 分`;
  return `${Math.floor(n)} 秒`;
}

/** Milliseconds: "850ms" below one second, else "1.3s". */
export function fmtMs(ms: unknown): string {
  const n = finite(ms);
  if (n === null) return DASH;
  if (n < 1000) return `${Math.round(n)}ms`;
  return `${(n / 1000).toFixed(1)}s`;
}

/** Seconds left of a rule chain's cooldown: never negative, 0 when the chain names none, at most a week (the readers' rule). */
export function cooldownLeft(chain: unknown, now: number = nowSec()): number {
  return readCooldownLeft(chain, now);
}

const RATIO_NAMES: Record<number, string> = { 25: '1/4', 33: '1/3', 50: '1/2', 67: '2/3', 75: '3/4' };

/** Label of a close ratio: "全平", a named fraction ("平1/3"), else "平{p}%". */
export function fmtCloseRatio(r: unknown): string {
  const n = finite(r);
  if (n === null || n >= 0.999) return '全平';
  const p = Math.round(100 * n);
  return `平${RATIO_NAMES[p] ?? `${p}%`}`;
}

/**
 * Countdown to the next session change: "" when unknown, "即将" at or below 0,
 * "{h}:{mm}" with hours, "{m} 分" below an hour, "不到 1 分" when the minutes round to 0.
 */
export function fmtCountdown(s: unknown): string {
  const n = finite(s);
  if (n === null) return '';
  if (n <= 0) return '即将';
  let h = Math.floor(n / 3600);
  let m = Math.round((n - h * 3600) / 60);
  if (m >= 60) {
    h += Math.floor(m / 60);
    m %= 60;
  }
  if (h > 0) return `${h}:${pad2(m)}`;
  if (m > 0) return `${m} 分`;
  return '不到 1 分';
}
