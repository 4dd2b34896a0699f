/**
 * What the news hub's side panels show, as pure functions: the source health band's tone, summary,
 * status and problem list; the calendar's two groups; the hot words' bar widths.
 */
import { fmtClock, fmtMs } from '../../core/format';
import type { CalendarEvent, Hotspot, SourceHealth } from '../../core/records';
import { sourceClass, type SourceClass } from '../../core/sourceHealth';
import { iso } from '../../core/ui/Bidi';

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/* ------------------------------------------------------------------ source health band */

export const NO_SOURCE_HEALTH =
  '这一版后端没有返回源健康 —— 本轮抓取是否完整无从判断。 重启后端（scripts/serve 或 watch --web）后这里会给出逐源状态。';
export const CARRY_TEXT = '源是通的，但这些数字来自上次运行 —— 本进程还没抓过它';
export const NEVER_TEXT = '本进程还没抓过它，且没有上次成功记录';
export const NO_REASON = '未给原因';

export type BandTone = 'up' | 'warn' | 'ok';

export interface ProblemLine {
  row: SourceHealth;
  kind: 'down' | 'pending';
  /** "连续 {n} 轮" for a down row that failed more than once in a row, else null. */
  streak: string | null;
  /** The reason shown (engine text marked), or the interface's own words. */
  reason: string;
  /** The full error as a tooltip (marked), when the reason is the engine's error. */
  reasonTitle: string | null;
}

export interface SourceBand {
  tone: BandTone;
  /** "{fine}/{rows} 正常 · 本轮抓取 {fetched} 条 · 新增 {fresh}|无新增" */
  summary: string;
  /** The status at the right, in the tone colour. */
  status: string;
  /** "耗时 {min}–{max}" over positive durations, or null when none is positive. */
  duration: string | null;
  /** "报告生成于 {HH:MM}", or null without `generated_at`. */
  reportTime: string | null;
  problems: ProblemLine[];
}

/**
 * The band for a source list. Only call with a non-empty list: an absent `sources` field shows
 * the warning card and an empty list shows nothing.
 */
export function sourceBand(rows: readonly SourceHealth[], generatedAt: unknown): SourceBand {
  const classes = rows.map((r) => sourceClass(r));
  const n = (c: SourceClass) => classes.filter((x) => x === c).length;
  const down = n('down');
  const pending = n('never') + n('carry');
  const tone: BandTone = down > 0 ? 'up' : pending > 0 ? 'warn' : 'ok';
  const fetched = rows.reduce((s, r) => s + count(r.fetched), 0);
  const fresh = rows.reduce((s, r) => s + count(r.fresh), 0);
  const summary = [`${n('fine')}/${rows.length} 正常`, `本轮抓取 ${fetched} 条`, fresh > 0 ? `新增 ${fresh}` : '无新增'].join(' · ');
  const status = down > 0 ? `${down} 个源失败` : pending > 0 ? `${pending} 个源未回源` : '全部正常';
  const durations = rows.map((r) => count(r.duration_ms)).filter((d) => d > 0);
  const duration = durations.length ? `耗时 ${fmtMs(Math.min(...durations))}–${fmtMs(Math.max(...durations))}` : null;
  const reportTime = typeof generatedAt === 'number' && Number.isFinite(generatedAt) ? `报告生成于 ${fmtClock(generatedAt)}` : null;

  const problems: ProblemLine[] = [];
  rows.forEach((row, i) => {
    if (classes[i] !== 'down') return;
    const streak = count(row.fail_streak);
    const error = typeof row.error === 'string' && row.error !== '' ? row.error : null;
    problems.push({
      row,
      kind: 'down',
      streak: streak > 0 ? `连续 ${streak} 轮` : null,
      reason: error !== null ? iso(error) : NO_REASON,
      reasonTitle: error !== null ? iso(error) : null,
    });
  });
  for (const cls of ['never', 'carry'] as const) {
    rows.forEach((row, i) => {
      if (classes[i] !== cls) return;
      const error = typeof row.error === 'string' && row.error !== '' ? row.error : null;
      const reason = row.ok === true ? CARRY_TEXT : error !== null ? iso(error) : NEVER_TEXT;
      problems.push({ row, kind: 'pending', streak: null, reason, reasonTitle: row.ok !== true && error !== null ? iso(error) : null });
    });
  }
  return { tone, summary, status, duration, reportTime, problems };
}

/** A chip's dot colour token: `ok` for a fine row, `warn` for a reachable stale one, `up` otherwise. */
export function chipDot(row: SourceHealth): 'ok' | 'warn' | 'up' {
  if (row.ok !== true) return 'up';
  return row.stale === true ? 'warn' : 'ok';
}

/** A chip's tooltip: the error, else "{label} · 本轮抓取 {fetched} 条，新增 {fresh} 条". */
export function chipTitle(row: SourceHealth): string {
  if (typeof row.error === 'string' && row.error !== '') return iso(row.error);
  return `${iso(sourceLabel(row))} · 本轮抓取 ${count(row.fetched)} 条，新增 ${count(row.fresh)} 条`;
}

/** A row's name: its label, else its key. */
export function sourceLabel(row: SourceHealth): string {
  if (typeof row.label === 'string' && row.label !== '') return row.label;
  return typeof row.source === 'string' ? row.source : '';
}

/* ------------------------------------------------------------------ financial calendar */

export interface CalendarGroups {
  /** The first three passed events, in the answer's order. */
  passed: CalendarEvent[];
  /** The first six upcoming ones, in the answer's order. */
  upcoming: CalendarEvent[];
}

/** Passed events come first whatever the answer's order; an event without `passed: true` is upcoming. */
export function calendarGroups(events: readonly CalendarEvent[]): CalendarGroups {
  const passed: CalendarEvent[] = [];
  const upcoming: CalendarEvent[] = [];
  for (const e of events) {
    if (e.passed === true) {
      if (passed.length < 3) passed.push(e);
    } else if (upcoming.length < 6) upcoming.push(e);
  }
  return { passed, upcoming };
}

const RECURRENCE: Record<string, string> = { weekly: '每周', monthly: '每月', monthly_nth: '每月' };

/** The badge of an event's recurrence, or null ("once" and unknown kinds have none). */
export function recurrenceBadge(kind: unknown): string | null {
  return typeof kind === 'string' && Object.hasOwn(RECURRENCE, kind) ? RECURRENCE[kind] : null;
}

/** The mark before an event's actual value: "◦ " published, "… " pending, "— " otherwise. */
export function actualMark(status: unknown): string {
  if (status === 'ok') return '◦ ';
  if (status === 'pending') return '… ';
  return '— ';
}

/* ------------------------------------------------------------------ hot words */

/** Bar widths in percent of the largest heat (the scale is at least 1: heat 0 everywhere draws empty bars). */
export function heatWidths(hotspots: readonly Hotspot[]): number[] {
  const heats = hotspots.map((h) => Math.max(0, count(h.heat)));
  const scale = Math.max(1, ...heats);
  return heats.map((h) => (h / scale) * 100);
}
