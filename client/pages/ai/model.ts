/**
 * The AI page's own rules, free of views: the route's query parameters, the question modes and how
 * a question is built from the composer, the chip keys, the chip picker's groups, the conversation
 * list rows and the storage figures.
 *
 * Everything the engine sends is read leniently: a missing or mistyped field gives the row or the
 * chip its fallback, never an exception.
 */
import type { ContextRef, Question, ResearchMode } from '../../core/chat/types';
import { arr, num, obj, str } from '../../core/read';

/* ------------------------------------------------------------------ question modes */

export type Mode = 'deep' | 'report';

export const MODES: Record<Mode, { label: string; prefix: string }> = {
  deep: {
    label: '深度研究',
    prefix:
      '【深度研究】先拆出这个问题需要哪几类数据，逐个用工具取证（行情报价 / 产业价差 / 信号 / 资讯），再下结论。结论里标明每个数来自哪个工具、数据属于哪个交易日；取不到的就说取不到，不要用相近的数据替代。问题：',
  },
  report: {
    label: '财报对比',
    prefix:
      '【财报对比】需要的是公司财务指标（毛利率 / 净利率 / 现金流等）的横向对比。先用工具确认手上有没有财务数据能力；没有就直说缺什么、能给什么替代，不要用行情或价差数据冒充财务指标。问题：',
  },
};

export function isMode(x: unknown): x is Mode {
  return x === 'deep' || x === 'report';
}

/* ------------------------------------------------------------------ chips */

/** The identity of a chip: "news:{id}", "signal:{dedup_key}", "research:{mode}", else "{type}:{symbol}". */
export function refKey(ref: ContextRef): string {
  switch (ref.type) {
    case 'news':
      return `news:${ref.id ?? ''}`;
    case 'signal':
      return `signal:${ref.dedup_key ?? ''}`;
    case 'research':
      return `research:${ref.mode ?? ''}`;
    default:
      return `${ref.type}:${ref.symbol ?? ''}`;
  }
}

export const marketChip = (symbol: string): ContextRef => ({ type: 'market', symbol, label: symbol });
export const positionChip = (symbol: string, name = symbol): ContextRef => ({ type: 'position', symbol, label: `${name} 持仓` });
export const newsChip = (id: string, label = '资讯原文'): ContextRef => ({ type: 'news', id, label });

/** The chip a `ref` parameter names ("market:…", "position:…", "news:…"), or null when it names none. */
export function chipOfRef(ref: string): ContextRef | null {
  const colon = ref.indexOf(':');
  if (colon < 0) return null;
  const kind = ref.slice(0, colon);
  const value = ref.slice(colon + 1);
  if (value.trim() === '') return null;
  if (kind === 'market') return marketChip(value);
  if (kind === 'position') return positionChip(value);
  if (kind === 'news') return newsChip(value);
  return null;
}

/* ------------------------------------------------------------------ route parameters */

export interface RouteParams {
  /** the composer text, when `q` is given */
  q: string | null;
  /** the chips the parameters give (they replace the chip list), or null when they give none */
  chips: ContextRef[] | null;
  /** the mode to open with (`research`), read only when the page opens */
  mode: Mode | null;
  /** `scope` is "cross" */
  cross: boolean;
  /** `auto` is present and not empty */
  auto: boolean;
  /** "{q}|{ref}|{news}": an automatic question is asked once per key */
  autoKey: string;
}

/**
 * Reads the query of "/ai". `ref` gives a chip of its kind; without a usable `ref`, `sym` gives a
 * market chip and `news` a news chip (which wins over `sym`).
 */
export function readParams(search: string): RouteParams {
  const p = new URLSearchParams(search);
  const q = p.get('q');
  const ref = p.get('ref');
  const sym = p.get('sym');
  const news = p.get('news');
  let chip = ref !== null ? chipOfRef(ref) : null;
  if (!chip && news !== null && news.trim() !== '') chip = newsChip(news);
  if (!chip && sym !== null && sym.trim() !== '') chip = marketChip(sym);
  const research = p.get('research');
  const auto = p.get('auto');
  return {
    q,
    chips: chip ? [chip] : null,
    mode: isMode(research) ? research : null,
    cross: p.get('scope') === 'cross',
    auto: auto !== null && auto !== '',
    autoKey: `${q ?? ''}|${ref ?? ''}|${news ?? ''}`,
  };
}

/* ------------------------------------------------------------------ sending */

/**
 * The question the composer sends: the user's words shown with the chips (plus a research chip
 * when a mode is set); the mode's instruction in front of the words sent; `research` = the mode,
 * else "cross" when the page was opened with scope=cross. Null when the text is blank.
 */
export function buildQuestion(text: string, chips: readonly ContextRef[], mode: Mode | null, cross: boolean): Question | null {
  const words = text.trim();
  if (words === '') return null;
  const refs: ContextRef[] = [...chips];
  if (mode) refs.push({ type: 'research', mode, label: MODES[mode].label });
  const research: ResearchMode | undefined = mode ?? (cross ? 'cross' : undefined);
  const q: Question = { text: words, refs };
  if (mode) q.sent = MODES[mode].prefix + words;
  if (research) q.research = research;
  return q;
}

/* ------------------------------------------------------------------ chip picker */

export interface PickerData {
  positions: ContextRef[];
  markets: ContextRef[];
  news: ContextRef[];
}

/** An id the engine gave as text or as a number; null otherwise. */
function idText(x: unknown): string | null {
  const s = str(x);
  if (s !== null) return s.trim() === '' ? null : s;
  const n = num(x);
  return n !== null ? String(n) : null;
}

/** The picker's three groups from the answers of `trade`, `watchlist` and `digest`. */
export function pickerData(trade: unknown, watchlist: unknown, digest: unknown): PickerData {
  const positions: ContextRef[] = [];
  for (const p of arr(obj(trade)?.positions)) {
    const o = obj(p);
    const symbol = str(o?.symbol);
    if (!o || !symbol || symbol.trim() === '') continue;
    const name = str(o.name);
    positions.push(positionChip(symbol, name && name.trim() !== '' ? name : symbol));
  }
  const markets: ContextRef[] = [];
  const seen = new Set<string>();
  for (const m of arr(obj(watchlist)?.markets)) {
    for (const e of arr(obj(m)?.entries)) {
      const symbol = str(obj(e)?.symbol);
      if (!symbol || symbol.trim() === '' || seen.has(symbol)) continue;
      seen.add(symbol);
      markets.push(marketChip(symbol));
    }
  }
  const news: ContextRef[] = [];
  for (const c of arr(obj(digest)?.clusters)) {
    for (const it of arr(obj(c)?.items)) {
      if (news.length >= 8) break;
      const o = obj(it);
      const id = idText(o?.id);
      if (!o || id === null) continue;
      news.push(newsChip(id, str(o.title) ?? ''));
    }
  }
  return { positions, markets, news };
}

/* ------------------------------------------------------------------ conversation list */

export interface SessionRow {
  id: string;
  /** may be empty */
  title: string;
  /** Unix seconds; 0 when unknown */
  updated_at: number;
  msg_count: number;
  /** "mobile", "pc" or another value */
  device: string;
  /** the conversation's text is saved on this computer */
  local: boolean;
  /** the engine's list holds it (false for rows only this computer knows, and for every row while offline) */
  onServer: boolean;
}

export interface LocalSummary {
  title: string;
  msg_count: number;
  updated_at: number;
}

const finiteOr = (x: unknown, fallback: number): number => num(x) ?? fallback;

/**
 * The list from the engine's answer (null when there was none) and this computer's saved
 * conversations: every engine row (its own title, time and count, else the local ones), then the
 * local conversations the engine does not list and that hold a message; newest first, ties by id.
 */
export function mergeRows(answer: unknown, localIds: readonly string[], summaryOf: (id: string) => LocalSummary | null): SessionRow[] {
  const local = new Set(localIds);
  const rows: SessionRow[] = [];
  const listed = new Set<string>();
  for (const s of arr(obj(answer)?.sessions)) {
    const o = obj(s);
    const id = str(o?.id);
    if (!o || !id || listed.has(id)) continue;
    listed.add(id);
    const here = local.has(id) ? summaryOf(id) : null;
    const title = str(o.title);
    rows.push({
      id,
      title: title !== null && title !== '' ? title : (here?.title ?? ''),
      updated_at: finiteOr(o.updated_at, here?.updated_at ?? 0),
      msg_count: Math.max(0, Math.floor(finiteOr(o.msg_count, here?.msg_count ?? 0))),
      device: str(o.device) ?? '',
      local: local.has(id),
      onServer: true,
    });
  }
  for (const id of localIds) {
    if (listed.has(id)) continue;
    const here = summaryOf(id);
    if (!here || here.msg_count < 1) continue;
    listed.add(id);
    rows.push({ id, title: here.title, updated_at: here.updated_at, msg_count: here.msg_count, device: 'pc', local: true, onServer: false });
  }
  return rows.sort(compareRows);
}

/** Newest first; ties by id ascending. */
export function compareRows(a: SessionRow, b: SessionRow): number {
  return b.updated_at - a.updated_at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/** The engine's `count`, else the number of rows. */
export function totalOf(answer: unknown, rows: readonly SessionRow[]): number {
  const n = num(obj(answer)?.count);
  return n !== null && n >= 0 ? Math.floor(n) : rows.length;
}

/** "手机", "电脑", or "另一台设备". */
export function deviceName(device: string): string {
  if (device === 'mobile') return '手机';
  if (device === 'pc') return '电脑';
  return '另一台设备';
}

/* ------------------------------------------------------------------ storage */

/** The budget shown for conversations saved on this computer (displayed, not enforced). */
export const STORAGE_BUDGET = 5 * 1024 * 1024;

/** "{MB, one decimal} MB" from 1 MB up, else "{KB rounded} KB". */
export function fmtBytes(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b >= 1024 * 1024) return `${(b / (1024 * 1024)).toFixed(1)} MB`;
  return `${Math.round(b / 1024)} KB`;
}

/** The bar's fill in percent: at least 2, at most 100. */
export function storageFill(bytes: number, budget = STORAGE_BUDGET): number {
  const share = Number.isFinite(bytes) && bytes > 0 ? (bytes / budget) * 100 : 0;
  return Math.min(100, Math.max(2, share));
}

/** Above 85 % of the budget the figures and the bar turn to the warn colour. */
export function storageWarn(bytes: number, budget = STORAGE_BUDGET): boolean {
  return bytes / budget > 0.85;
}
