/** Exchange clock (UTC+8), trading days and trading sessions. */

export const CN_OFFSET = 8 * 3600;
export const DAY = 86400;

/** Day number (days since 1970-01-01) of a Unix time in exchange time. */
export function cnDayIndex(ts: number): number {
  return Math.floor((ts + CN_OFFSET) / DAY);
}

/** Unix time of HH:MM on an exchange-time day number. */
export function cnTime(day: number, hour: number, minute = 0): number {
  return day * DAY - CN_OFFSET + hour * 3600 + minute * 60;
}

/** Weekday of a day number: 0 Sunday … 6 Saturday. */
export function weekday(day: number): number {
  return (day + 4) % 7; // 1970-01-01 was a Thursday
}

export function isWeekend(day: number): boolean {
  const w = weekday(day);
  return w === 0 || w === 6;
}

export function dayText(day: number): string {
  const d = new Date(day * DAY * 1000);
  const y = d.getUTCFullYear();
  const m = String(d.getUTCMonth() + 1).padStart(2, '0');
  const dd = String(d.getUTCDate()).padStart(2, '0');
  return `${y}-${m}-${dd}`;
}

export function dayFromText(text: string): number {
  return Math.floor(Date.parse(`${text}T00:00:00Z`) / 1000 / DAY);
}

export function nextBusinessDay(day: number): number {
  let d = day + 1;
  while (isWeekend(d)) d++;
  return d;
}

export function prevBusinessDay(day: number): number {
  let d = day - 1;
  while (isWeekend(d)) d--;
  return d;
}

/** Clock text HH:MM of a Unix time in exchange time. */
export function cnClock(ts: number): string {
  const s = (((ts + CN_OFFSET) % DAY) + DAY) % DAY;
  return `${String(Math.floor(s / 3600)).padStart(2, '0')}:${String(Math.floor((s % 3600) / 60)).padStart(2, '0')}`;
}

export function cnMonthDay(ts: number): string {
  return dayText(cnDayIndex(ts)).slice(5);
}

/** A trading session kind. */
export type SessionKind =
  | { kind: 'cn'; night: null | { endHour: number; endMinute: number }; financial?: boolean }
  | { kind: 'crypto' }
  | { kind: 'us' };

export type Segment = { start: number; end: number };

export type TradingDaySessions = { day: number; label: string; segments: Segment[] };

/**
 * Sessions of one trading day (a business day number). Domestic night sessions belong to the next
 * trading day: Friday night trades for Monday.
 */
export function sessionsOf(kind: SessionKind, day: number): TradingDaySessions {
  const label = dayText(day);
  if (kind.kind === 'crypto') {
    return { day, label, segments: [{ start: cnTime(day, 0), end: cnTime(day + 1, 0) }] };
  }
  if (kind.kind === 'us') {
    if (isWeekend(day)) return { day, label, segments: [] };
    return { day, label, segments: [{ start: cnTime(day, 21, 30), end: cnTime(day + 1, 4, 0) }] };
  }
  if (isWeekend(day)) return { day, label, segments: [] };
  const segments: Segment[] = [];
  if (kind.night) {
    const eve = prevBusinessDay(day);
    const { endHour, endMinute } = kind.night;
    const endDay = endHour < 12 ? eve + 1 : eve;
    segments.push({ start: cnTime(eve, 21), end: cnTime(endDay, endHour, endMinute) });
  }
  if (kind.financial) {
    segments.push({ start: cnTime(day, 9, 30), end: cnTime(day, 11, 30) });
    segments.push({ start: cnTime(day, 13), end: cnTime(day, 15) });
  } else {
    segments.push({ start: cnTime(day, 9), end: cnTime(day, 10, 15) });
    segments.push({ start: cnTime(day, 10, 30), end: cnTime(day, 11, 30) });
    segments.push({ start: cnTime(day, 13, 30), end: cnTime(day, 15) });
  }
  return { day, label, segments };
}

/** The trading day in progress at ts, or the next one to open. */
export function currentTradingDay(kind: SessionKind, ts: number): number {
  const today = cnDayIndex(ts);
  for (let d = today - 1; d <= today + 5; d++) {
    const s = sessionsOf(kind, d);
    if (s.segments.length === 0) continue;
    const last = s.segments[s.segments.length - 1];
    if (ts < last.end) return d;
  }
  return today;
}

export function inSession(kind: SessionKind, ts: number): boolean {
  const d = currentTradingDay(kind, ts);
  return sessionsOf(kind, d).segments.some((g) => ts >= g.start && ts < g.end);
}
