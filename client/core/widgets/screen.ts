/**
 * The pure part of the screen tables: reading rows, the separator and group rows, the status and
 * direction looks, the expiry colour, and the full list's search.
 */
import { field, num, readList, readScreenRow, str } from '../read';
import type { ScreenRow } from '../records';
import { colors } from '../frame/tokens';
import { iso } from '../ui/Bidi';

/** The readable rows of a list (anything that is not an object is left out). */
export function readRows(rows: unknown): ScreenRow[] {
  return readList(rows, readScreenRow);
}

/** A line of a table body: a data row, or a caption row across all columns (engine text in it marked with `iso`). */
export type TableLine = { kind: 'row'; row: ScreenRow; index: number } | { kind: 'caption'; text: string };

export const SHORT_CAPTION = '── 空头榜 ──';

/** Momentum lines: the rows in order, with "── 空头榜 ──" before the first row whose metric is below 0. */
export function momentumLines(rows: readonly ScreenRow[]): TableLine[] {
  const out: TableLine[] = [];
  let shortStarted = false;
  rows.forEach((row, index) => {
    const m = num(row.metric_pct);
    if (!shortStarted && m !== null && m < 0) {
      shortStarted = true;
      out.push({ kind: 'caption', text: SHORT_CAPTION });
    }
    out.push({ kind: 'row', row, index });
  });
  return out;
}

/** Spread lines: a "── {sector} ──" row whenever a row's non-empty sector differs from the previous row's. */
export function spreadLines(rows: readonly ScreenRow[]): TableLine[] {
  const out: TableLine[] = [];
  let prev = '';
  rows.forEach((row, index) => {
    const sector = str(row.sector) ?? '';
    if (sector !== '' && sector !== prev) out.push({ kind: 'caption', text: `── ${iso(sector)} ──` });
    prev = sector;
    out.push({ kind: 'row', row, index });
  });
  return out;
}

export interface SmallTagLook {
  label: string;
  color: string;
  background: string;
  title?: string;
}

/** Status tag of a spread row. */
export function spreadStatus(status: unknown): SmallTagLook {
  if (status === 'watch') return { label: '⚠ 关注', color: '#F59E0B', background: 'rgba(245,158,11,0.16)' };
  if (status === 'normal') return { label: '正常', color: colors.down, background: 'rgba(34,197,94,0.14)' };
  return { label: '参考', color: colors.text4, background: 'rgba(148,163,184,0.14)' };
}

/** Tag of a screen-hit line: 监测 for monitored rows, else the rule engine's direction. */
export function hitTag(row: Pick<ScreenRow, 'kind' | 'direction'>): SmallTagLook {
  if (row.kind === 'monitored') {
    return { label: '监测', color: colors.text3, background: colors.block, title: '引擎正在监测，条件尚未成立' };
  }
  const [label, color, background] =
    row.direction === 'long'
      ? ['偏多', colors.up, 'rgba(245,71,92,0.16)']
      : row.direction === 'short'
        ? ['偏空', colors.down, 'rgba(34,197,94,0.16)']
        : ['中性', colors.text3, colors.block];
  return { label, color, background, title: `规则引擎判定：${label}` };
}

/** Days left of an expiry row (0 when absent). */
export function expiryDays(row: Pick<ScreenRow, 'days'>): number {
  return num(row.days) ?? 0;
}

/** Colour of the days left: `up` at 1 or fewer, `warn` at 3 or fewer, `text2` otherwise. */
export function expiryColor(days: number): string {
  if (days <= 1) return colors.up;
  if (days <= 3) return colors.warn;
  return colors.text2;
}

/** "约 2 天" / "10 天". */
export function expiryLeftText(row: Pick<ScreenRow, 'days' | 'estimated'>): string {
  return `${row.estimated === true ? '约 ' : ''}${expiryDays(row)} 天`;
}

/** "约 {expiry}" when estimated, else `expiry`, else `trading_day` (the engine text marked with `iso`); "—" when none. */
export function expiryDateText(row: Pick<ScreenRow, 'expiry' | 'estimated' | 'trading_day'>): string {
  const expiry = str(row.expiry);
  if (row.estimated === true && expiry) return `约 ${iso(expiry)}`;
  const own = expiry || str(row.trading_day);
  return own ? iso(own) : '—';
}

/** A row as the full list searches it, keeping the `product` text that the row readers do not know. */
export interface ListRow {
  row: ScreenRow;
  haystack: string;
}

/** Reads the full list's rows and prepares "{name} {symbol} {product}" in lower case for the search. */
export function listRows(rows: unknown): ListRow[] {
  const out: ListRow[] = [];
  if (!Array.isArray(rows)) return out;
  for (const raw of rows) {
    const row = readScreenRow(raw);
    if (row === null) continue;
    const product = str(field(raw, 'product')) ?? '';
    out.push({ row, haystack: `${row.name ?? ''} ${row.symbol ?? ''} ${product}`.toLowerCase() });
  }
  return out;
}

/** The rows whose haystack contains the search text (trimmed, lower case); all rows for empty text. */
export function searchRows(rows: readonly ListRow[], search: string): ScreenRow[] {
  const q = search.trim().toLowerCase();
  return (q === '' ? rows : rows.filter((r) => r.haystack.includes(q))).map((r) => r.row);
}
