/**
 * What the pop-out monitor keeps on this computer (local storage): the window's last geometry
 * ("lp.mini.geom"), the always-on-top switch ("lp.mini.onTop") and the view, timeframe and zoom
 * ("lp.mini.view"). Every stored value is checked on reading; anything unreadable counts as none
 * and gives the default. Storage that cannot be used (blocked, full) is skipped quietly.
 */

export const GEOM_KEY = 'lp.mini.geom';
export const ON_TOP_KEY = 'lp.mini.onTop';
export const VIEW_KEY = 'lp.mini.view';

export const TIMEFRAMES = ['1m', '5m', '15m', '30m', '1h', '1d'] as const;
export type Timeframe = (typeof TIMEFRAMES)[number];

/** The numbers of bars a card may draw, fewest first. */
export const ZOOMS = [20, 30, 40, 60, 80, 120, 160, 240] as const;

export interface View {
  tf: Timeframe;
  zoom: number;
}

export const DEFAULT_VIEW: View = { tf: '1m', zoom: 120 };

/** The window's inner size and outer position as the shell reported them. */
export interface Geometry {
  w: number;
  h: number;
  x?: number;
  y?: number;
}

/** The default size of a window opened without a stored geometry. */
export const DEFAULT_SIZE = { width: 1040, height: 660 } as const;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function getItem(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function setItem(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // storage full or blocked: the setting lasts for this window only
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

function member(x: unknown, key: string): unknown {
  return x !== null && typeof x === 'object' && !Array.isArray(x) ? (x as Record<string, unknown>)[key] : undefined;
}

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function isTimeframe(v: unknown): v is Timeframe {
  return typeof v === 'string' && (TIMEFRAMES as readonly string[]).includes(v);
}

export function isZoom(v: unknown): v is number {
  return typeof v === 'number' && (ZOOMS as readonly number[]).includes(v);
}

/** The view from its stored text: each part checked on its own, an unknown one replaced by its default. */
export function parseView(text: string | null): View {
  const stored = parseJson(text);
  const tf = member(stored, 'tf');
  const zoom = member(stored, 'zoom');
  return { tf: isTimeframe(tf) ? tf : DEFAULT_VIEW.tf, zoom: isZoom(zoom) ? zoom : DEFAULT_VIEW.zoom };
}

/** The always-on-top switch from its stored text: off only for "0", on when missing or unreadable. */
export function parseOnTop(text: string | null): boolean {
  return text !== '0';
}

/** A stored geometry, or null unless its width is above 300 and its height above 200. */
export function parseGeometry(text: string | null): Geometry | null {
  const stored = parseJson(text);
  const w = member(stored, 'w');
  const h = member(stored, 'h');
  if (!isFiniteNumber(w) || !isFiniteNumber(h) || !(w > 300) || !(h > 200)) return null;
  const x = member(stored, 'x');
  const y = member(stored, 'y');
  const out: Geometry = { w: Math.round(w), h: Math.round(h) };
  // A position only as a pair: one coordinate alone would place the window half by chance.
  if (isFiniteNumber(x) && isFiniteNumber(y)) {
    out.x = Math.round(x);
    out.y = Math.round(y);
  }
  return out;
}

export const readView = (): View => parseView(getItem(VIEW_KEY));
export const writeView = (view: View): void => setItem(VIEW_KEY, JSON.stringify({ tf: view.tf, zoom: view.zoom }));
export const readOnTop = (): boolean => parseOnTop(getItem(ON_TOP_KEY));
export const writeOnTop = (on: boolean): void => setItem(ON_TOP_KEY, on ? '1' : '0');
export const readGeometry = (): Geometry | null => parseGeometry(getItem(GEOM_KEY));
export function writeGeometry(g: Geometry): void {
  setItem(GEOM_KEY, JSON.stringify(g));
}

/**
 * The zoom one step from `zoom` (−1: fewer bars, +1: more): from its place in the list (or that of
 * the first entry not below it, or the first entry), clamped to the list.
 */
export function stepZoom(zoom: number, step: number): number {
  let i = ZOOMS.findIndex((z) => z === zoom);
  if (i < 0) i = ZOOMS.findIndex((z) => z >= zoom);
  if (i < 0) i = 0;
  const j = Math.max(0, Math.min(ZOOMS.length - 1, i + Math.sign(step)));
  return ZOOMS[j];
}
