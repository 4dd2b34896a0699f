/**
 * What the chart's layers draw and its texts say, as plain functions of the data: which markers and
 * fills sit on loaded bars, how a marker looks, where fill labels go, the selected signal's lines,
 * the protective lines, the footer and the legend.
 */
import { colors } from '../../../core/frame/tokens';
import type { FillMarker, IndicatorLine, MacdLines, SignalMarker, TradeMark } from '../../../core/records';
import type { PositionLine } from './types';

export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const list = <T>(v: readonly T[] | null | undefined): readonly T[] => (Array.isArray(v) ? v : []);

const closeSets = new WeakMap<readonly unknown[], ReadonlySet<number>>();

/** The `close_ts` of the bars that have one, once per bar list. */
export function closeTimeSet(bars: readonly ({ close_ts?: unknown } | null | undefined)[]): ReadonlySet<number> {
  let set = closeSets.get(bars);
  if (!set) {
    const s = new Set<number>();
    for (let i = 0; i < bars.length; i++) {
      const t = num(bars[i]?.close_ts);
      if (t !== null) s.add(t);
    }
    closeSets.set(bars, (set = s));
  }
  return set;
}

/** Markers and fills that belong to a bar of the current list (their `bucket_ts` is its `close_ts`). */
export function matchMarks(
  closeTimes: ReadonlySet<number>,
  markers: readonly SignalMarker[] | null | undefined,
  fills: readonly FillMarker[] | null | undefined,
): { markers: SignalMarker[]; fills: FillMarker[] } {
  const on = (ts: unknown) => {
    const t = num(ts);
    return t !== null && closeTimes.has(t);
  };
  return {
    markers: list(markers).filter((m) => m && on(m.bucket_ts)),
    fills: list(fills).filter((f) => f && on(f.bucket_ts)),
  };
}

/** Colour of a signal direction: long `up`, short `down`, anything else `text3`. */
export function directionColor(direction: unknown): string {
  return direction === 'long' ? colors.up : direction === 'short' ? colors.down : colors.text3;
}

/** Colour of a fill kind; an unknown kind is drawn as a horizon exit. */
export function fillColor(kind: unknown): string {
  switch (kind) {
    case 'entry':
      return colors.primary;
    case 'stop':
      return colors.down;
    case 'target':
      return colors.up;
    case 'forced':
      return colors.warn;
    default:
      return colors.text3;
  }
}

export interface MarkerGlyph {
  color: string;
  /** "B", "S" or "" (neutral). */
  letter: string;
  /** A pill "{letter}×{count}" for grouped markers, else a disc. */
  pill: boolean;
  text: string;
  /** Disc radius. */
  radius: number;
}

export function countOf(m: SignalMarker | null | undefined): number {
  const c = num(m?.count);
  return c === null ? 1 : c;
}

export function markerGlyph(m: SignalMarker): MarkerGlyph {
  const letter = m.direction === 'long' ? 'B' : m.direction === 'short' ? 'S' : '';
  const count = countOf(m);
  const pill = count > 1;
  return {
    color: directionColor(m.direction),
    letter,
    pill,
    text: pill ? `${letter || '·'}×${count}` : letter,
    radius: letter ? 9 : 5,
  };
}

/** The marker is the selected signal, itself or through one of its members. */
export function isSelected(m: SignalMarker, selected: string | null | undefined): boolean {
  if (!selected) return false;
  return m.dedup_key === selected || list(m.members).some((x) => x?.dedup_key === selected);
}

const pnlText = (p: number) => `${p >= 0 ? '+' : ''}${p.toFixed(2)}%`;

/** The label of a fill: its price (entries) or the round trip's result (exits), worded for the selected signal. */
export function fillLabel(fill: FillMarker, selected: string | null | undefined, trade: TradeMark | undefined): string {
  const price = num(fill.price);
  const priceText = price === null ? '--' : price.toFixed(2);
  const pnl = num(trade?.pnl_pct);
  const entry = fill.kind === 'entry';
  if (selected && fill.signal_key === selected) {
    return `${entry ? '开仓' : '离场'} ${priceText}${pnl !== null ? ` ${pnlText(pnl)}` : ''}`;
  }
  if (entry) return priceText;
  return pnl !== null ? pnlText(pnl) : priceText;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** The rectangle a marker keeps free for itself: 20 px wide (44 grouped) and 22 px high, centred. */
export function markerFootprint(x: number, y: number, count: number): Rect {
  const w = count > 1 ? 44 : 20;
  return { x: x - w / 2, y: y - 11, w, h: 22 };
}

export interface LabelRequest {
  x: number;
  y: number;
  entry: boolean;
  /** Text width in px. */
  textWidth: number;
}

export interface LabelPlace {
  box: Rect;
  /** A leader line from the fill to the label. */
  leader: boolean;
}

/** Vertical offsets tried for a label's centre, counted downwards for an entry and upwards for an exit. */
export const LABEL_OFFSETS = [20, 40, 60, -20, -40];
export const LABEL_HEIGHT = 18;

/**
 * Places fill labels in order: each at the first offset where its box (text + 14 by 18 px, kept
 * 2 px inside the canvas sideways) meets no reserved rectangle and no earlier label; none when
 * nothing fits. Placed labels are added to `reserved`.
 */
export function placeLabels(requests: readonly LabelRequest[], reserved: Rect[], canvasWidth: number): (LabelPlace | null)[] {
  return requests.map((r) => {
    const w = r.textWidth + 14;
    const x = Math.max(2, Math.min(canvasWidth - 2 - w, r.x - w / 2));
    for (const off of LABEL_OFFSETS) {
      const cy = r.entry ? r.y + off : r.y - off;
      const box = { x, y: cy - LABEL_HEIGHT / 2, w, h: LABEL_HEIGHT };
      if (reserved.some((o) => overlaps(o, box))) continue;
      reserved.push(box);
      return { box, leader: Math.abs(cy - r.y) - LABEL_HEIGHT / 2 > 11 };
    }
    return null;
  });
}

export interface PriceLineLook {
  price: number;
  color: string;
  title: string;
  /** 0 solid, 1 dotted, 2 dashed, 4 sparse dotted (the kit's line styles). */
  style: 0 | 1 | 2 | 4;
  width: 1 | 2;
}

const FILL_TITLES: Record<string, string> = { entry: '开仓', stop: '止损', target: '止盈', horizon: '到期', forced: '强平' };

/** The selected signal's trigger and its fills as price lines (none when its marker is not on the chart). */
export function selectedLines(selected: string | null | undefined, markers: readonly SignalMarker[], fills: readonly FillMarker[]): PriceLineLook[] {
  if (!selected) return [];
  const marker = markers.find((m) => isSelected(m, selected));
  if (!marker) return [];
  const member = list(marker.members).find((x) => x?.dedup_key === selected);
  const out: PriceLineLook[] = [];
  const trigger = num(member?.trigger_price) ?? num(marker.trigger_price);
  if (trigger !== null) out.push({ price: trigger, color: directionColor(marker.direction), title: '触发', style: 2, width: 1 });
  for (const f of fills) {
    const price = num(f.price);
    if (f.signal_key !== selected || price === null) continue;
    const kind = typeof f.kind === 'string' ? f.kind : '';
    out.push({ price, color: colors.primarySoft, title: FILL_TITLES[kind] ?? kind, style: 1, width: 1 });
  }
  return out;
}

/** The price lines of the protective lines given; lines without a price above 0 are left out. */
export function positionLineLooks(lines: readonly PositionLine[] | null | undefined): { line: PositionLine; look: PriceLineLook }[] {
  const out: { line: PositionLine; look: PriceLineLook }[] = [];
  for (const line of list(lines)) {
    const price = num(line?.price);
    if (price === null || price <= 0) continue;
    const label = typeof line.label === 'string' ? line.label : '';
    if (line.kind === 'entry') out.push({ line, look: { price, color: colors.text4, title: label, style: 2, width: 1 } });
    else if (line.kind === 'stop') out.push({ line, look: { price, color: colors.up, title: label, style: 0, width: 2 } });
    else if (line.kind === 'target') {
      const armed = line.armed !== false;
      out.push({ line, look: { price, color: colors.ok, title: armed ? label : `${label} · 待回踩`, style: armed ? 0 : 4, width: 2 } });
    }
  }
  return out;
}

/** The line nearest to the pointer within 7 px (vertically), or -1. */
export function hitLine(ys: readonly (number | null)[], pointerY: number): number {
  let best = -1;
  let bestD = 7;
  ys.forEach((y, i) => {
    if (y === null) return;
    const d = Math.abs(y - pointerY);
    if (d <= bestD && (best === -1 || d < bestD)) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

/** A press becomes a drag once the pointer has moved 3 px or more from where it went down. */
export const DRAG_THRESHOLD = 3;
export function movedEnough(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD;
}

export const FOOTER_SEPARATOR = '　·　';

export interface FooterInput {
  total: number | null | undefined;
  bars: number;
  markers: readonly SignalMarker[];
  matchedMarkers: number;
  /** Matched markers in the visible range; null until a range is known. */
  inView: number | null;
  matchedFills: number;
  trades: readonly TradeMark[];
  dropped: number;
}

export function footerText(f: FooterInput): string {
  const parts: string[] = [];
  const total = num(f.total);
  if (total !== null && total > f.bars) parts.push(`库里共 ${total} 根`);
  if (f.bars >= 1 && f.bars < 20) parts.push(`仅 ${f.bars} 根，不足 20 根暂不画标注`);
  else {
    const inView = f.inView ?? f.matchedMarkers;
    let text = `标注 图上 ${inView} · 已加载 ${f.matchedMarkers} · 库里 ${f.markers.length} 条`;
    if (f.matchedMarkers > inView) text += ` 其中 ${f.matchedMarkers - inView} 条在视野外`;
    if (f.markers.length > f.matchedMarkers) text += ` 库里另 ${f.markers.length - f.matchedMarkers} 条在更早的未加载区间`;
    parts.push(text);
  }
  if (f.matchedFills > 0) {
    const closed = f.trades.filter((t) => !t?.open).length;
    const open = f.trades.length - closed;
    parts.push(`交易 ${f.trades.length} 笔（离场 ${closed}${open > 0 ? `，持仓中 ${open}` : ''}）`);
  }
  const folded = f.markers.reduce((s, m) => s + Math.max(0, countOf(m) - 1), 0);
  if (folded > 0) parts.push(`${folded} 条已折叠进 ×N 标记`);
  if (f.dropped > 0) parts.push(`⚠ ${f.dropped} 条落不到本周期序列`);
  parts.push('选一条信号看它的触发价');
  return parts.join(FOOTER_SEPARATOR);
}

/** The last value of a line at or before bar `index` that is not null. */
export function lastValue(line: IndicatorLine | null | undefined, index: number): number | null {
  const values = list(line?.values);
  for (let i = Math.min(index, values.length - 1); i >= 0; i--) {
    const v = num(values[i]);
    if (v !== null) return v;
  }
  return null;
}

/** The MACD has something to draw: at least one `dif` value. */
export function hasMacd(macd: MacdLines | null | undefined): boolean {
  return list(macd?.dif).some((v) => num(v) !== null);
}

/** Reference lines drawn as steps: a point stays when it differs from the last kept one; the last point always stays. */
export function stepPoints<T extends { value: number }>(points: readonly T[]): T[] {
  const out: T[] = [];
  points.forEach((p, i) => {
    const last = out[out.length - 1];
    if (!last || last.value !== p.value || i === points.length - 1) out.push(p);
  });
  return out;
}

/**
 * The points of an indicator line over the first `n` bars: one per bar whose value is a number, as
 * bar indices and values; reduced to steps (as `stepPoints`) for reference lines.
 */
export function linePoints(values: unknown, n: number, steps: boolean): { index: Int32Array; value: Float64Array } {
  const given = Array.isArray(values) ? values : [];
  const m = Math.min(n, given.length);
  const index = new Int32Array(m);
  const value = new Float64Array(m);
  let k = 0;
  let lastI = -1;
  let lastV = 0;
  for (let i = 0; i < m; i++) {
    const v = num(given[i]);
    if (v === null) continue;
    lastI = i;
    lastV = v;
    // a step point stays when its value differs from the last kept one
    if (steps && k > 0 && value[k - 1] === v) continue;
    index[k] = i;
    value[k] = v;
    k++;
  }
  // and the last point always stays
  if (steps && k > 0 && index[k - 1] !== lastI) {
    index[k] = lastI;
    value[k] = lastV;
    k++;
  }
  return { index: index.subarray(0, k), value: value.subarray(0, k) };
}

/** Reference line colour: gold for a "1d" average, grey for the others. */
export function refColor(label: unknown): string {
  return typeof label === 'string' && /^1d\b/.test(label) ? '#E8C15A' : '#9AA4B2';
}

export const MA_COLORS = ['#E6C07B', '#61AFEF', '#C678DD', '#98C379', '#E06C75', '#56B6C2'];
export const VMA_COLORS = ['#E6C07B', '#8B949E'];
