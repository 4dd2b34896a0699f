/**
 * The instruments last shown on the trading desk chart, most recent first, kept in local storage.
 * The trading desk pushes each symbol that becomes its chart symbol; the palette offers the list
 * when nothing has been typed.
 */

export const RECENT_SYMBOLS_KEY = 'lumen.recentSymbols';
export const RECENT_SYMBOLS_MAX = 5;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored uids: only text entries, at most five; an unreadable value counts as empty. */
export function readRecentSymbols(): string[] {
  let raw: string | null = null;
  try {
    raw = storage()?.getItem(RECENT_SYMBOLS_KEY) ?? null;
  } catch {
    return [];
  }
  if (raw == null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((v): v is string => typeof v === 'string').slice(0, RECENT_SYMBOLS_MAX);
}

/**
 * Moves the uid to the front (duplicates removed, the list cut to five) and stores the list.
 * An empty uid is ignored; a failed write is ignored. Answers the new list.
 */
export function pushRecentSymbol(uid: string): string[] {
  const current = readRecentSymbols();
  if (typeof uid !== 'string' || uid === '') return current;
  const next = [uid, ...current.filter((u) => u !== uid)].slice(0, RECENT_SYMBOLS_MAX);
  try {
    storage()?.setItem(RECENT_SYMBOLS_KEY, JSON.stringify(next));
  } catch {
    /* storage full or unavailable: the list simply is not remembered */
  }
  return next;
}
