/**
 * Scenes of the news hub laid over the simulated collector: which source health rows the digest
 * reports (or none at all), its note, a digest without clusters or without a report time, large
 * categories for paging (with overlapping pages), the answer of the subscription toggle, hostile
 * third-party text, hotspots without heat and a calendar of any shape. Set through the control API
 * ("/__sim/news-scene") or `sim.control.setNews`; the world's own answers stay as they are without one.
 */
import { cnDayIndex, cnTime, dayText } from '../calendar.ts';

export type NewsScene = {
  /** the digest's source list: 'default' (as without a scene), 'classes' (six rows, one or more of every class:
   *  three fine rows, a down row with fail_streak 3 and an error, a never row (ok false, stale true, no error) and
   *  a carry row (ok true, stale true); positive durations 320/610/880/5000/410 ms), 'absent' (no `sources`
   *  field), 'empty' (sources: []), 'allFailed' (every row ok false with an error, and a non-empty `note`),
   *  'fine' (every row ok, every duration 0) */
  sources?: 'default' | 'classes' | 'absent' | 'empty' | 'allFailed' | 'fine';
  /** replaces the digest's `note` ('' or absent: no note field, except with sources 'allFailed') */
  note?: string;
  /** drop `generated_at` from the digest */
  noGeneratedAt?: boolean;
  /** no clusters at all (clusters: []) */
  noClusters?: boolean;
  /** every category holds this many items (synthetic, deterministic, distinct ids and times) instead of the
   *  world's; the digest shows the first 3 of each cluster and `total` = this number */
  itemsPerCategory?: number;
  /** clusterItems pages overlap: a page with offset > 0 starts with the item at offset - 1, at most `limit` items */
  clusterDuplicates?: boolean;
  /** answer of the subscription toggle: 'list' (the full new list), 'null' (200 with `null`, nothing changes),
   *  'empty' (200 with `[]`, nothing changes) */
  toggleAnswer?: 'list' | 'null' | 'empty';
  /** hostile third-party text in titles, channels, labels, relevance sentences, source labels and errors,
   *  hotspot titles, keyword hits, subscription labels and calendar titles, notes and products */
  hostile?: boolean;
  /** every hotspot with heat 0 (same titles) */
  heatZero?: boolean;
  /** the calendar: 'default' (as without a scene), 'mixed' (10 passed and 10 upcoming events interleaved),
   *  'note' (the mixed list and a non-empty `note`), 'empty' (events: []), 'passedOnly', 'upcomingOnly' */
  calendar?: 'default' | 'mixed' | 'note' | 'empty' | 'passedOnly' | 'upcomingOnly';
};

const SOURCE_MODES = ['default', 'classes', 'absent', 'empty', 'allFailed', 'fine'] as const;
const TOGGLE_ANSWERS = ['list', 'null', 'empty'] as const;
const CALENDAR_MODES = ['default', 'mixed', 'note', 'empty', 'passedOnly', 'upcomingOnly'] as const;

/** Largest itemsPerCategory a scene accepts. */
export const MAX_ITEMS_PER_CATEGORY = 2000;

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function oneOf<T extends string>(v: unknown, allowed: readonly T[]): T | undefined {
  return typeof v === 'string' && (allowed as readonly string[]).includes(v) ? (v as T) : undefined;
}

/** Reads a scene from a control request body; unknown fields and values of the wrong type are ignored. */
export function parseNewsScene(body: unknown): NewsScene {
  const b = isRecord(body) ? body : {};
  const scene: NewsScene = {};
  const sources = oneOf(b.sources, SOURCE_MODES);
  if (sources) scene.sources = sources;
  if (typeof b.note === 'string') scene.note = b.note;
  for (const k of ['noGeneratedAt', 'noClusters', 'clusterDuplicates', 'hostile', 'heatZero'] as const) if (typeof b[k] === 'boolean') scene[k] = b[k];
  if (typeof b.itemsPerCategory === 'number' && Number.isFinite(b.itemsPerCategory) && b.itemsPerCategory >= 0) {
    scene.itemsPerCategory = Math.min(MAX_ITEMS_PER_CATEGORY, Math.floor(b.itemsPerCategory));
  }
  const toggle = oneOf(b.toggleAnswer, TOGGLE_ANSWERS);
  if (toggle) scene.toggleAnswer = toggle;
  const calendar = oneOf(b.calendar, CALENDAR_MODES);
  if (calendar) scene.calendar = calendar;
  return scene;
}

/** Third-party text a page must show as text: markup, Markdown, URL-special characters, a line feed, an override, length. */
export const NEWS_HOSTILE_TEXTS: readonly string[] = [
  '<img src=x onerror=alert(1)>',
  '**bold** & #hash',
  'A&B #1 ? 50% off\n第二行',
  '\u202e反向文字\u202c',
  '超长标题'.repeat(50),
  '<script>alert(1)</script>',
];

/** The hostile text for a key (stable: the same key always gets the same text). */
export function hostileText(key: string): string {
  let h = 0;
  for (let i = 0; i < key.length; i++) h = (h * 31 + key.charCodeAt(i)) >>> 0;
  return NEWS_HOSTILE_TEXTS[h % NEWS_HOSTILE_TEXTS.length];
}

type SourceRow = {
  source: string; label: string; ok: boolean; fetched: number; fresh: number; duration_ms: number;
  error: string | null; fail_streak: number; stale: boolean;
};

const row = (source: string, label: string, over: Partial<SourceRow>): SourceRow => ({
  source, label, ok: true, fetched: 0, fresh: 0, duration_ms: 0, error: null, fail_streak: 0, stale: false, ...over,
});

/** Source rows of the scene's `sources` mode ('default' and 'absent' are the caller's). */
export function sceneSources(mode: 'classes' | 'empty' | 'allFailed' | 'fine'): SourceRow[] {
  switch (mode) {
    case 'empty':
      return [];
    case 'classes':
      return [
        row('jin10', '金十数据', { fetched: 24, fresh: 6, duration_ms: 320 }),
        row('eastmoney', '东方财富', { fetched: 31, fresh: 4, duration_ms: 610 }),
        row('kr36', '36氪', { fetched: 0, fresh: 0, duration_ms: 880 }),
        row('sina', '新浪财经', { ok: false, duration_ms: 5000, error: 'HTTP 502 Bad Gateway', fail_streak: 3 }),
        row('wscn', '华尔街见闻', { stale: true, fetched: 12, fresh: 0, duration_ms: 410 }),
        row('cls', '财联社', { ok: false, stale: true }),
      ];
    case 'allFailed':
      return [
        row('jin10', '金十数据', { ok: false, error: 'connect ETIMEDOUT', fail_streak: 1 }),
        row('eastmoney', '东方财富', { ok: false, error: 'HTTP 503 Service Unavailable', fail_streak: 2 }),
        row('kr36', '36氪', { ok: false, error: 'HTTP 429 Too Many Requests', fail_streak: 1 }),
        row('sina', '新浪财经', { ok: false, error: 'HTTP 502 Bad Gateway', fail_streak: 4 }),
        row('wscn', '华尔街见闻', { ok: false, error: 'getaddrinfo ENOTFOUND', fail_streak: 1 }),
      ];
    case 'fine':
      return [
        row('jin10', '金十数据', { fetched: 24, fresh: 3 }),
        row('eastmoney', '东方财富', { fetched: 18, fresh: 2 }),
        row('kr36', '36氪', { fetched: 9, fresh: 0 }),
        row('sina', '新浪财经', { fetched: 15, fresh: 1 }),
        row('wscn', '华尔街见闻', { fetched: 21, fresh: 5 }),
      ];
  }
}

/** The digest note of an all-failed round when the scene names none. */
export const ALL_FAILED_NOTE = '本轮所有资讯源都抓取失败，下面是库里之前的内容';

/** The calendar note of the 'note' mode. */
export const CALENDAR_NOTE = '日历源本周没有更新 —— 事件表可能不全，以交易所公告为准';

type Plan = { d: number; h: number; m: number; title: string; kind: string; importance: string; products: string[]; note?: string; actual?: { status: string; text: string; source: string } };

/** Ten passed (days before today) and ten upcoming events (days after), interleaved and not in time order. */
const MIXED: Plan[] = [
  { d: 2, h: 20, m: 30, title: '美国 11 月非农就业', kind: 'monthly', importance: 'high', products: ['au', 'ag'], note: '前值 22.7 万', actual: { status: 'pending', text: '', source: '—' } },
  { d: -3, h: 9, m: 30, title: '中国 11 月 CPI、PPI', kind: 'monthly', importance: 'high', products: ['IF', 'T'], actual: { status: 'ok', text: 'CPI 同比 0.2%，好于预期', source: '统计局' } },
  { d: -1, h: 23, m: 30, title: 'EIA 原油库存', kind: 'weekly', importance: 'high', products: ['sc', 'fu'], note: '每周三晚', actual: { status: 'ok', text: '库存 −120 万桶', source: '金十数据' } },
  { d: 5, h: 9, m: 15, title: 'LPR 报价', kind: 'monthly_nth', importance: 'high', products: ['T', 'IF'], note: '每月第三个工作日' },
  { d: 1, h: 16, m: 30, title: 'API 原油库存', kind: 'weekly', importance: 'normal', products: ['sc'] },
  { d: -5, h: 3, m: 0, title: '美联储利率决议', kind: 'once', importance: 'high', products: ['au', 'ag', 'cu'], actual: { status: 'other', text: '维持利率不变，点阵图待解读', source: '—' } },
  { d: 3, h: 3, m: 0, title: '欧洲央行利率决议', kind: 'once', importance: 'high', products: [] },
  { d: -2, h: 21, m: 30, title: '美国初请失业金人数', kind: 'weekly', importance: 'normal', products: ['au'], actual: { status: 'pending', text: '等待公布', source: '—' } },
  { d: -4, h: 10, m: 0, title: '中国 11 月社会消费品零售总额', kind: 'monthly', importance: 'normal', products: [], note: '口径调整' },
  { d: 4, h: 17, m: 0, title: '欧元区 12 月 PMI 初值', kind: 'monthly', importance: 'normal', products: ['IF'] },
  { d: 6, h: 14, m: 0, title: '上期所铜库存周报', kind: 'weekly', importance: 'normal', products: ['cu', 'al'], note: '周五收盘后' },
  { d: -1, h: 15, m: 0, title: '郑商所棉花仓单日报', kind: 'once', importance: 'normal', products: ['CF'], actual: { status: 'ok', text: '仓单减少 36 张', source: '郑商所' } },
  { d: -6, h: 9, m: 30, title: '中国 11 月外汇储备', kind: 'monthly_nth', importance: 'normal', products: ['T'], actual: { status: 'ok', text: '3.26 万亿美元', source: '外汇局' } },
  { d: 2, h: 22, m: 0, title: '美国 11 月零售销售', kind: 'monthly', importance: 'high', products: ['au'] },
  { d: 7, h: 10, m: 0, title: '中国 11 月工业增加值', kind: 'monthly_nth', importance: 'normal', products: ['rb', 'i'], note: '与社零同日' },
  { d: -3, h: 16, m: 0, title: '马棕油出口数据', kind: 'weekly', importance: 'normal', products: ['p'], note: '船运机构', actual: { status: 'ok', text: '出口环比 +4.1%', source: '—' } },
  { d: 1, h: 11, m: 0, title: '国务院常务会议', kind: 'once', importance: 'normal', products: [] },
  { d: -2, h: 8, m: 0, title: 'OPEC 月报', kind: 'monthly', importance: 'high', products: ['sc'], actual: { status: 'ok', text: '上调明年需求预测', source: 'OPEC' } },
  { d: 5, h: 21, m: 30, title: '美国 11 月 PCE 物价指数', kind: 'monthly', importance: 'high', products: ['au', 'IF'], actual: { status: 'pending', text: '', source: '—' } },
  { d: -7, h: 14, m: 30, title: '大商所铁矿石交割量', kind: 'once', importance: 'normal', products: ['i'], actual: { status: 'stale', text: '数据源未回', source: '—' } },
];

export type SceneEvent = {
  at: number; at_cn: string; title: string; kind: string; importance: string; passed: boolean;
  actual?: { status: string; text: string; source: string }; products: string[]; note?: string;
};

/** The mixed calendar around `now`: passed events lie on days before today, upcoming ones on days after. */
export function mixedCalendar(now: number): SceneEvent[] {
  const today = cnDayIndex(now);
  return MIXED.map((e) => {
    const at = cnTime(today + e.d, e.h, e.m);
    const ev: SceneEvent = {
      at, at_cn: `${dayText(today + e.d).slice(5)} ${String(e.h).padStart(2, '0')}:${String(e.m).padStart(2, '0')}`,
      title: e.title, kind: e.kind, importance: e.importance, passed: at < now, products: e.products,
    };
    if (e.actual) ev.actual = { ...e.actual };
    if (e.note) ev.note = e.note;
    return ev;
  });
}
