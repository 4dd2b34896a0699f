/**
 * Global search of the command palette: ranks instruments, signals, news headlines, rule chains and
 * pages against one query and answers the groups in display order.
 *
 * The work is split in two: `index*` functions run once per data load and precompute everything
 * that does not depend on the query (lower-cased search keys, titles, details, routes, the
 * tie-break order of instruments); `buildResults` runs on every keystroke and only compares
 * strings and slices. Engine records are read leniently: any field may be missing or mistyped.
 */
import { fmtRelative } from '../format';
import { newsDiscussionRoute } from '../newsRoute';
import { iso } from '../ui/Bidi';

export type GroupId = 'instrument' | 'signal' | 'news' | 'chain' | 'page' | 'ai';

export interface ResultItem {
  key: string;
  group: GroupId;
  /** Engine text in it is marked with `iso` (shown through `MixedText`). */
  title: string;
  /** As the title. */
  detail: string;
  hint?: string;
  /** A route inside the URL fragment. */
  action: string;
}

export interface ResultGroup {
  id: GroupId;
  heading: string;
  items: ResultItem[];
}

export const GROUP_HEADINGS: Record<GroupId, string> = {
  instrument: '标的',
  signal: '信号',
  news: '资讯',
  chain: '规则链路',
  page: '页面',
  ai: '没找到？交给 AI',
};

export const INSTRUMENT_LIMIT = 8;
export const NEWS_LIMIT = 6;
export const CHAIN_LIMIT = 6;
/** The instruments and signals together stop growing at these sizes (at least one signal is listed). */
export const SIGNAL_STOP_WITH_QUERY = 6;
export const SIGNAL_STOP_WITHOUT_QUERY = 5;

export const PAGES: ReadonlyArray<{ label: string; path: string }> = [
  { label: '今日总览', path: '/' },
  { label: 'AI 对话', path: '/ai' },
  { label: '交易台', path: '/trade' },
  { label: '资讯中枢', path: '/news' },
  { label: '研究台', path: '/research' },
  { label: '设置', path: '/settings' },
];

const PHASE_LABELS: Record<string, string> = {
  idle: '待命',
  progressing: '推进中',
  armed: '已布防',
  fired: '已触发',
  cooldown: '冷却中',
  expired: '已失效',
};

// ---------------------------------------------------------------------------------------------
// Lenient field readers

type Rec = Record<string, unknown>;

function asRecord(v: unknown): Rec | null {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Rec) : null;
}

function asList(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}

function text(v: unknown): string {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return '';
}

function finite(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

/** Engine text in a title or detail, marked for isolation (`iso`); "--" for none. */
const shown = (s: string): string => (s === '' ? '--' : iso(s));

// ---------------------------------------------------------------------------------------------
// Indexes, built once per data load

export interface IndexedInstrument {
  uid: string;
  /** Lower-cased search keys. */
  uidKey: string;
  codeKey: string;
  pyKey: string;
  nameKey: string;
  continuous: boolean;
  item: ResultItem;
}

export interface InstrumentIndex {
  /** Sorted for ties: ordinary contracts before continuous ones, then by uid in locale order. */
  ordered: IndexedInstrument[];
  byUid: Map<string, IndexedInstrument>;
}

let collator: Intl.Collator | null = null;
function compareUid(a: string, b: string): number {
  if (!collator) {
    try {
      collator = new Intl.Collator('zh-CN');
    } catch {
      return a < b ? -1 : a > b ? 1 : 0;
    }
  }
  return collator.compare(a, b);
}

/**
 * The locale order of the uids as ranks. Locale comparison is the costly part of indexing, and the
 * instrument list rarely changes between loads, so the ranks of the last load are reused whenever
 * they cover every uid.
 */
let lastRanks: Map<string, number> = new Map();
function uidRanks(uids: string[]): Map<string, number> {
  if (uids.every((u) => lastRanks.has(u))) return lastRanks;
  const sorted = [...uids].sort(compareUid);
  const ranks = new Map<string, number>();
  sorted.forEach((u, i) => ranks.set(u, i));
  lastRanks = ranks;
  return ranks;
}

/** Index the instruments of the meta record (`symbols`). Entries without a uid or code are left out. */
export function indexInstruments(symbols: unknown): InstrumentIndex {
  const rows: IndexedInstrument[] = [];
  const seen = new Set<string>();
  for (const raw of asList(symbols)) {
    const r = asRecord(raw);
    if (!r) continue;
    const uid = text(r.uid);
    const code = text(r.code);
    if (uid === '' && code === '') continue;
    const id = uid || code;
    if (seen.has(id)) continue;
    seen.add(id);
    const name = text(r.name);
    const continuous = r.is_continuous === true;
    rows.push({
      uid: id,
      uidKey: uid.toLowerCase(),
      codeKey: code.toLowerCase(),
      pyKey: text(r.py).toLowerCase(),
      nameKey: name.toLowerCase(),
      continuous,
      item: {
        key: `instrument:${id}`,
        group: 'instrument',
        title: `${shown(name || code || uid)}\u3000${shown(code)}`,
        detail: continuous ? '主连 · 仅供看图' : `${shown(text(r.exchange))} · 打开 K 线`,
        action: `/trade?sym=${encodeURIComponent(id)}`,
      },
    });
  }
  const rank = uidRanks(rows.map((r) => r.uid));
  // One number per row: continuous contracts after ordinary ones, each kind in uid order. The ranks
  // may come from an earlier, longer list, so the offset of continuous contracts is that list's size.
  const offset = Math.max(rows.length, rank.size);
  const order = new Map<IndexedInstrument, number>();
  for (const r of rows) order.set(r, (r.continuous ? offset : 0) + rank.get(r.uid)!);
  rows.sort((a, b) => order.get(a)! - order.get(b)!);
  const ordered = rows;
  const byUid = new Map<string, IndexedInstrument>();
  for (const e of ordered) byUid.set(e.uid, e);
  return { ordered, byUid };
}

export interface IndexedSignal {
  key: string;
  firedAt: number | null;
  priceText: string;
  item: Omit<ResultItem, 'detail'>;
}

/** Index the signals of a signal page (`signals`), kept in the order answered (newest first). */
export function indexSignals(signals: unknown): IndexedSignal[] {
  const out: IndexedSignal[] = [];
  asList(signals).forEach((raw, i) => {
    const r = asRecord(raw);
    if (!r) return;
    const symbol = text(r.symbol);
    const rule = text(r.rule_id);
    const dedup = text(r.dedup_key);
    const price = finite(r.trigger_price);
    out.push({
      key: `${symbol} ${rule} ${dedup}`.toLowerCase(),
      firedAt: finite(r.fired_at),
      priceText: price === null ? '--' : String(price),
      item: {
        key: `signal:${i}:${dedup}`,
        group: 'signal',
        title: `${shown(symbol)} · ${shown(rule)}`,
        ...(r.tentative === true ? { hint: '待确认' } : {}),
        action: `/trade?focus=${encodeURIComponent(dedup)}`,
      },
    });
  });
  return out;
}

export interface IndexedNews {
  key: string;
  item: ResultItem;
}

/** Index the items of every cluster of the news digest, cluster by cluster. */
export function indexNews(digest: unknown): IndexedNews[] {
  const out: IndexedNews[] = [];
  const d = asRecord(digest);
  if (!d) return out;
  for (const c of asList(d.clusters)) {
    const cluster = asRecord(c);
    if (!cluster) continue;
    for (const raw of asList(cluster.items)) {
      const r = asRecord(raw);
      if (!r) continue;
      const title = text(r.title);
      if (title === '') continue;
      const id = text(r.id);
      out.push({
        key: title.toLowerCase(),
        item: {
          key: `news:${out.length}:${id}`,
          group: 'news',
          title: shown(title),
          detail: '就这条去问 AI',
          action: newsDiscussionRoute({ id, title }),
        },
      });
    }
  }
  return out;
}

export interface IndexedChain {
  key: string;
  item: ResultItem;
}

/** Index the chain states (`chains` of the chains answer). */
export function indexChains(chains: unknown): IndexedChain[] {
  const out: IndexedChain[] = [];
  asList(chains).forEach((raw, i) => {
    const r = asRecord(raw);
    if (!r) return;
    const symbol = text(r.symbol);
    const rule = text(r.rule_id);
    const phase = text(r.phase);
    const label = Object.prototype.hasOwnProperty.call(PHASE_LABELS, phase) ? PHASE_LABELS[phase] : shown(phase);
    const stage = finite(r.stage);
    const len = finite(r.chain_len);
    out.push({
      key: `${symbol} ${rule}`.toLowerCase(),
      item: {
        key: `chain:${i}:${symbol}:${rule}`,
        group: 'chain',
        title: `${shown(rule)} · ${shown(symbol)}`,
        detail: `${label} · 第 ${stage === null ? '--' : stage}/${len === null ? '--' : len} 段`,
        action: '/trade',
      },
    });
  });
  return out;
}

const PAGE_ENTRIES = PAGES.map((p) => ({
  key: p.label.toLowerCase(),
  item: { key: `page:${p.path}`, group: 'page' as const, title: p.label, detail: p.path, action: p.path },
}));

// ---------------------------------------------------------------------------------------------
// Results, built on every keystroke

export interface SearchInput {
  /** The text as typed. */
  query: string;
  /** True while the reads made on opening are outstanding. */
  loading: boolean;
  /** Recent instrument uids, most recent first. */
  recent: readonly string[];
  instruments: InstrumentIndex;
  /** Null while the signals have not arrived. */
  signals: readonly IndexedSignal[] | null;
  news: readonly IndexedNews[];
  chains: readonly IndexedChain[];
  /** Current time in Unix seconds, for the age of signals. */
  now: number;
}

function matchInstruments(q: string, index: InstrumentIndex, recent: readonly string[]): ResultItem[] {
  if (q === '') {
    const out: ResultItem[] = [];
    for (const uid of recent) {
      const e = index.byUid.get(uid);
      if (e && !out.includes(e.item)) out.push(e.item);
      if (out.length >= INSTRUMENT_LIMIT) break;
    }
    return out;
  }
  // One bucket per rank; instruments arrive in tie-break order, so each bucket is already sorted.
  const buckets: ResultItem[][] = [[], [], [], [], [], []];
  for (const e of index.ordered) {
    let rank: number;
    if (e.codeKey === q || e.uidKey === q) rank = 0;
    else if (e.codeKey.startsWith(q)) rank = 1;
    else if (e.pyKey === q || e.nameKey === q) rank = 2;
    else if (e.pyKey.startsWith(q)) rank = 3;
    else if (e.nameKey.includes(q)) rank = 4;
    else if (e.uidKey.includes(q) || e.codeKey.includes(q)) rank = 5;
    else continue;
    const bucket = buckets[rank];
    if (bucket.length < INSTRUMENT_LIMIT) bucket.push(e.item);
    if (rank === 0 && bucket.length >= INSTRUMENT_LIMIT) break;
  }
  const out: ResultItem[] = [];
  for (const b of buckets) {
    for (const item of b) {
      if (out.length >= INSTRUMENT_LIMIT) return out;
      out.push(item);
    }
  }
  return out;
}

/** The groups to show, in display order; empty groups are left out. */
export function buildResults(input: SearchInput): ResultGroup[] {
  const typed = input.query.trim();
  const q = typed.toLowerCase();
  const groups: ResultGroup[] = [];
  const add = (id: GroupId, items: ResultItem[]) => {
    if (items.length > 0) groups.push({ id, heading: GROUP_HEADINGS[id], items });
  };

  const instruments = matchInstruments(q, input.instruments, input.recent);
  add('instrument', instruments);

  const signals: ResultItem[] = [];
  const stopAt = q === '' ? SIGNAL_STOP_WITHOUT_QUERY : SIGNAL_STOP_WITH_QUERY;
  for (const s of input.signals ?? []) {
    if (q !== '' && !s.key.includes(q)) continue;
    signals.push({ ...s.item, detail: `${fmtRelative(s.firedAt, input.now)} · 触发价 ${s.priceText}` });
    if (instruments.length + signals.length >= stopAt) break;
  }
  add('signal', signals);

  if (q !== '') {
    const news: ResultItem[] = [];
    for (const n of input.news) {
      if (!n.key.includes(q)) continue;
      news.push(n.item);
      if (news.length >= NEWS_LIMIT) break;
    }
    add('news', news);
  }

  const chains: ResultItem[] = [];
  for (const c of input.chains) {
    if (q !== '' && !c.key.includes(q)) continue;
    chains.push(c.item);
    if (chains.length >= CHAIN_LIMIT) break;
  }
  add('chain', chains);

  add(
    'page',
    PAGE_ENTRIES.filter((p) => q === '' || p.key.includes(q)).map((p) => p.item),
  );

  if (q !== '' && !input.loading) {
    add('ai', [
      {
        key: 'ai',
        group: 'ai',
        title: `把「${iso(typed)}」拿去问 AI →`,
        detail: '',
        action: `/ai?q=${encodeURIComponent(typed)}`,
      },
    ]);
  }
  return groups;
}

/** The items in keyboard order: group by group, the AI item last. */
export function flattenResults(groups: readonly ResultGroup[]): ResultItem[] {
  const out: ResultItem[] = [];
  for (const g of groups) for (const item of g.items) out.push(item);
  return out;
}

/** Empty indexes, for sources that have not been read yet. */
export const EMPTY_INSTRUMENTS: InstrumentIndex = { ordered: [], byUid: new Map() };
