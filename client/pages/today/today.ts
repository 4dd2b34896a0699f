/**
 * Small pure helpers of the Today page: the greeting and the header's long date (local clock), the
 * engine age, the focus card's titles and hints, and the news glance's figures.
 */
import { DASH, LOCALE, fmtRelative } from '../../core/format';
import { num, str } from '../../core/read';
import { iso } from '../../core/ui/Bidi';
import { sourceClass } from '../../core/sourceHealth';
import type { EngineHealth, Filter, NewsDigest, SourceHealth } from '../../core/records';

/* ------------------------------------------------------------------ greeting and header */

// The greeting and the header's date speak of the user's own day, so they follow the machine's
// clock and zone; every other time of the interface is exchange time (UTC+8).

/** The hour (0–23) of an instant on the local clock; 12 for an instant no date can hold. */
export function localHour(ms: number): number {
  const h = new Date(ms).getHours();
  return Number.isNaN(h) ? 12 : h;
}

/** The greeting for the hour the page opens at. */
export function greetingFor(hour: number): string {
  if (hour < 6) return '夜深了';
  if (hour < 11) return '早上好';
  if (hour < 14) return '中午好';
  if (hour < 18) return '下午好';
  return '晚上好';
}

const WEEKDAYS = ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六'];

/** Today's date in the Chinese long form on the local clock, e.g. "10月16日星期四". */
export function longDate(ms: number): string {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return DASH;
  try {
    // Made on each call: the zone is the machine's as it is now.
    return new Intl.DateTimeFormat(LOCALE, { month: 'long', day: 'numeric', weekday: 'long' }).format(d);
  } catch {
    // Intl unusable: the hand-made form
    return `${d.getMonth() + 1}月${d.getDate()}日${WEEKDAYS[d.getDay()]}`;
  }
}

/** The header subtitle: the long date, then " · {age of started_at}更新" when the engine says when it started. */
export function headerSubtitle(health: EngineHealth | null, nowMs: number): string {
  const date = longDate(nowMs);
  const started = num(health?.started_at);
  if (started === null) return date;
  const at = num(health?.now_ts) ?? nowMs / 1000;
  return `${date} · ${fmtRelative(started, at)}更新`;
}

/* ------------------------------------------------------------------ focus card */

export const FILTER_TEXTS: Record<string, { title: string; hint: string }> = {
  momentum: { title: '期货多空动量榜', hint: '15 日收益率排序 · 全池上榜 · 数据源日线' },
  spread: { title: '产业价差与跨品种比价', hint: '主力合约收盘价实时计算 · 按板块分段 · 缺腿的公式不显示' },
  'near-expiry': { title: '期权临期品种', hint: '剩余 ≤15 天 · 按品种聚合 · 只给最近到期日与剩余天数' },
};

const OTHER_FILTER = { title: '今日重点品种', hint: 'AI 已总结 · 预警命中 · 我的筛选器' };

/** Title and hint of the focus card for the active filter. */
export function filterTexts(id: string): { title: string; hint: string; special: boolean } {
  const own = Object.hasOwn(FILTER_TEXTS, id) ? FILTER_TEXTS[id] : null;
  return own ? { ...own, special: true } : { ...OTHER_FILTER, special: false };
}

/** The active filter's name for the full list's title, "全部" when it is not in the list. */
export function filterName(filters: readonly Filter[], id: string): string {
  const f = filters.find((x) => x.id === id);
  return f ? (str(f.name) ?? '全部') : '全部';
}

/* ------------------------------------------------------------------ news glance */

/** Sum of the clusters' unread counts (0 without a digest). */
export function unreadTotal(digest: NewsDigest | null): number {
  let total = 0;
  for (const c of digest?.clusters ?? []) total += num(c.unread) ?? 0;
  return total;
}

export interface SourceLine {
  tone: 'up' | 'warn' | 'ok';
  /** Engine text in it (source names) marked with `iso`. */
  text: string;
}

/**
 * The source health line of the news glance, or null when the digest lists no sources: sources
 * that failed now (down), failed without a running collector (never), answered from the last run
 * (carry), and the fine rest.
 */
export function sourceLine(sources: readonly SourceHealth[] | null | undefined): SourceLine | null {
  const all = Array.isArray(sources) ? sources : [];
  if (all.length === 0) return null;
  const down: SourceHealth[] = [];
  let never = 0;
  let carry = 0;
  let fine = 0;
  for (const s of all) {
    const cls = sourceClass(s);
    if (cls === 'down') down.push(s);
    else if (cls === 'never') never++;
    else if (cls === 'carry') carry++;
    else fine++;
  }
  if (down.length) {
    const labels = down.map((s) => iso(str(s.label) ?? str(s.source))).join('、');
    const streak = Math.max(0, ...down.map((s) => num(s.fail_streak) ?? 0));
    return { tone: 'up', text: `${labels} 未抓到${streak > 0 ? `（连续 ${streak} 轮）` : ''} · 其余 ${fine} 个源正常` };
  }
  if (never + carry > 0) return { tone: 'warn', text: `${never + carry} 个源本轮没回源，数字来自上次运行` };
  const fetched = all.reduce((sum, s) => sum + (num(s.fetched) ?? 0), 0);
  return { tone: 'ok', text: `${all.length} 个源全通 · 本轮抓取 ${fetched} 条` };
}
