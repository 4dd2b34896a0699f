/**
 * The engine self-check and the chain health card, as pure derivations over the health record,
 * the heartbeat and the chain states. Every input may be missing or partly unusable (records
 * come through the lenient readers); nothing here throws.
 */
import { fmtDuration, utc8Parts } from '../../core/format';
import { num, str } from '../../core/read';
import { iso } from '../../core/ui/Bidi';
import type { ChainState, EngineHealth, EngineHeartbeat, FeedHealth, SilentRule, SymbolHealth } from '../../core/records';

/** A heartbeat this many seconds old still counts as alive; one second more is lost. */
export const BEAT_ALIVE_S = 120;

/** How many tail-month symbols the notice names before " 等 {count} 个". */
export const TAIL_NAMES = 4;

export type NoticeKind = 'lagging' | 'doubtful' | 'quarantined' | 'verified' | 'tailMonth';
export type NoticeTone = 'up' | 'warn' | 'neutral';

export interface Notice {
  kind: NoticeKind;
  tone: NoticeTone;
  /** The bold lead of the first line, e.g. "数据滞后：". */
  lead: string;
  /** The rest of the first line (engine text in it marked with `iso`, as in `second`). */
  first: string;
  second: string;
}

export interface FeedLine {
  name: string;
  connected: boolean;
  /** "32s", "9m" or "--". */
  lag: string;
}

export interface SelfCheck {
  feedsOk: number;
  feedsTotal: number;
  feeds: FeedLine[];
  lagging: SymbolHealth[];
  tailMonth: SymbolHealth[];
  verified: SymbolHealth[];
  doubtful: SymbolHealth[];
  quarantined: SymbolHealth[];
  silent: SilentRule[];
  armedChains: number;
  /** Seconds since the last beat (never negative); null without a usable heartbeat. */
  beatAge: number | null;
  beatLost: boolean;
  enabledRules: number;
  /** "数据链路 3/3 正常 · 预警引擎心跳正常 · 无静默规则". */
  summary: string;
  /** Status of the row "数据链路". */
  feedsFine: boolean;
  /** Status of the row "预警链路". */
  alertsFine: boolean;
  notices: Notice[];
}

const list = <T>(x: readonly T[] | null | undefined): readonly T[] => (Array.isArray(x) ? x : []);
const flag = (x: unknown): boolean => x === true;
const hasNote = (s: SymbolHealth): boolean => s.note != null && typeof s.note === 'object';
/** A symbol's name in a notice, marked for isolation. */
const symbolName = (s: SymbolHealth): string => iso(str(s.symbol));
const lagOf = (s: SymbolHealth): number | null => num(s.lag_s);

/** A feed's lag as shown in the self-check: "{n}s" below a minute, else "{minutes rounded}m". */
export function fmtFeedLag(seconds: number | null): string {
  if (seconds === null) return '--';
  if (seconds < 60) return `${Math.floor(seconds)}s`;
  return `${Math.round(seconds / 60)}m`;
}

/**
 * The smallest lag over the symbols of a feed: a feed named with "合约" owns the symbols named
 * with "主连" or "CRYPTO", any other feed all symbols. Absent lags count as 0; null when the
 * feed owns no symbol.
 */
export function feedLag(feed: FeedHealth, symbols: readonly SymbolHealth[]): number | null {
  const contracts = (str(feed.name) ?? '').includes('合约');
  let best: number | null = null;
  for (const s of symbols) {
    if (contracts) {
      const name = str(s.symbol) ?? '';
      if (!name.includes('主连') && !name.includes('CRYPTO')) continue;
    }
    const lag = lagOf(s) ?? 0;
    if (best === null || lag < best) best = lag;
  }
  return best;
}

/** The stale symbols that are expired, then dormant, then idle, each symbol once. */
export function tailMonthOf(symbols: readonly SymbolHealth[]): SymbolHealth[] {
  const stale = symbols.filter((s) => flag(s.stale));
  const out: SymbolHealth[] = [];
  const seen = new Set<unknown>();
  for (const key of ['expired', 'dormant', 'idle'] as const) {
    for (const s of stale) {
      if (!flag(s[key])) continue;
      const id = str(s.symbol) ?? s;
      if (seen.has(id)) continue;
      seen.add(id);
      out.push(s);
    }
  }
  return out;
}

/** Whole seconds since the heartbeat's last beat, at least 0; null without a beat time. */
export function beatAgeOf(beat: EngineHeartbeat | null | undefined, now: number): number | null {
  const last = num(beat?.last_beat);
  if (last === null || !Number.isFinite(now)) return null;
  return Math.max(0, Math.floor(now) - last);
}

/** When a verified mark wants a new look: "已过期", "{h} 小时后重新确认", "{m} 分钟后重新确认". */
export function expiryText(expiresAt: number, now: number): string {
  const left = expiresAt - now;
  if (left <= 0) return '已过期';
  if (left >= 3600) return `${Math.round(left / 3600)} 小时后重新确认`;
  return `${Math.max(1, Math.round(left / 60))} 分钟后重新确认`;
}

/** "MM-DD HH:mm" in exchange time (UTC+8). */
export function fmtMonthDayTime(ts: unknown): string {
  const p = utc8Parts(ts);
  if (!p) return '--';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(p.mo)}-${two(p.d)} ${two(p.h)}:${two(p.mi)}`;
}

export const NOTICE_TEXT = {
  lagging: '这些品种本来有成交，现在没有新行情 —— 值得查一下。',
  doubtful: '。 链路是通的，是价格本身不对 —— 这批 K 线不参与指标计算，图上不画均线与 MACD。',
  quarantined: '这段之后的数据判定不可信（无成交却在跳价），已移出主目录、不再参与指标与回测。 数据停在这里是设计，不是断流。',
  tailMonth:
    '合约到期或流动性枯竭之后就不会再出新 K 线 —— 这不是数据断了， 所以不进待办。判定依据：持仓归零、已过合约月份，或停了 6 小时以上 且最后 20 分钟成交极少。',
} as const;

/** The notice boxes, in their fixed order, each only when its list is not empty. */
export function noticesOf(
  parts: Pick<SelfCheck, 'lagging' | 'doubtful' | 'quarantined' | 'verified' | 'tailMonth'>,
  now: number,
): Notice[] {
  const out: Notice[] = [];
  const { lagging, doubtful, quarantined, verified, tailMonth } = parts;
  if (lagging.length) {
    out.push({
      kind: 'lagging',
      tone: 'up',
      lead: '数据滞后：',
      first: lagging.map((s) => `${symbolName(s)}（滞后 ${fmtDuration(lagOf(s))}）`).join('、'),
      second: NOTICE_TEXT.lagging,
    });
  }
  if (doubtful.length) {
    const notes = doubtful.map((s) => str(s.quality_note) ?? '').filter((t) => t !== '').map((t) => iso(t));
    out.push({
      kind: 'doubtful',
      tone: 'warn',
      lead: '行情不可信：',
      first: doubtful.map(symbolName).join('、'),
      second: notes.join('；') + NOTICE_TEXT.doubtful,
    });
  }
  if (quarantined.length) {
    out.push({
      kind: 'quarantined',
      tone: 'neutral',
      lead: '历史已隔离：',
      first: quarantined.map((s) => `${symbolName(s)}（${fmtMonthDayTime(s.quarantine_cut)} 之后）`).join('、'),
      second: NOTICE_TEXT.quarantined,
    });
  }
  if (verified.length) {
    const reasons: string[] = [];
    for (const s of verified) {
      const own = str(s.note?.reason) ?? '';
      const reason = own === '' ? '' : iso(own);
      const expires = num(s.note?.expires_at);
      const text = expires === null ? reason : `${reason}（${expiryText(expires, now)}）`;
      if (text !== '') reasons.push(text);
    }
    out.push({
      kind: 'verified',
      tone: 'neutral',
      lead: '已核实：',
      first: verified.map((s) => `${symbolName(s)}（${fmtDuration(lagOf(s))}未更新）`).join('、'),
      second: reasons.join('；'),
    });
  }
  if (tailMonth.length) {
    const named = tailMonth
      .slice(0, TAIL_NAMES)
      .map((s) => `${symbolName(s)}（${fmtDuration(lagOf(s))}未更新）`)
      .join('、');
    out.push({
      kind: 'tailMonth',
      tone: 'neutral',
      lead: '尾月合约（非故障）：',
      first: tailMonth.length > TAIL_NAMES ? `${named} 等 ${tailMonth.length} 个` : named,
      second: NOTICE_TEXT.tailMonth,
    });
  }
  return out;
}

/** Everything the live form of the self-check panel shows. `now` is Unix seconds. */
export function deriveSelfCheck(
  health: EngineHealth | null | undefined,
  beat: EngineHeartbeat | null | undefined,
  chains: readonly ChainState[] | null | undefined,
  now: number,
): SelfCheck {
  const feedList = list(health?.feeds);
  const symbols = list(health?.symbols);
  const feeds: FeedLine[] = feedList.map((f) => ({
    name: str(f.name) ?? '--',
    connected: flag(f.connected),
    lag: fmtFeedLag(feedLag(f, symbols)),
  }));
  const feedsOk = feeds.filter((f) => f.connected).length;
  const feedsTotal = feeds.length;

  const lagging = symbols.filter(
    (s) => flag(s.stale) && !flag(s.idle) && !flag(s.expired) && !flag(s.dormant) && !hasNote(s) && !flag(s.suspect),
  );
  const tailMonth = tailMonthOf(symbols);
  const verified = symbols.filter((s) => flag(s.stale) && hasNote(s) && !flag(s.expired));
  const doubtful = symbols.filter((s) => flag(s.suspect));
  const quarantined = symbols.filter((s) => {
    const cut = num(s.quarantine_cut);
    return cut !== null && cut !== 0;
  });
  const silent = [...list(beat?.silent_rules)];
  const armedChains = list(chains).filter((c) => c.phase === 'armed' || c.phase === 'fired').length;

  const beatAge = beat ? beatAgeOf(beat, now) : null;
  const beatLost = beatAge === null || beatAge > BEAT_ALIVE_S;
  const enabledRules = num(beat?.enabled_rules) ?? 0;

  const summary = [
    `数据链路 ${feedsOk}/${feedsTotal} 正常`,
    beatLost ? '预警引擎无心跳' : '预警引擎心跳正常',
    silent.length ? `${silent.length} 条规则疑似静默` : '无静默规则',
  ].join(' · ');

  const parts = { lagging, doubtful, quarantined, verified, tailMonth };
  return {
    feedsOk,
    feedsTotal,
    feeds,
    ...parts,
    silent,
    armedChains,
    beatAge,
    beatLost,
    enabledRules,
    summary,
    feedsFine: feedsOk === feedsTotal && lagging.length === 0,
    alertsFine: !beatLost && silent.length === 0,
    notices: noticesOf(parts, now),
  };
}

/* ------------------------------------------------------------------ chain health card */

export interface CheckRow {
  /** Engine text in it marked with `iso`. */
  name: string;
  ok: boolean;
  /** Seconds; 0 for none. */
  lag: number;
}

/** The chain health card's check rows: the feeds, news fetching, the alert engine, the first two symbols. */
export function checkRows(health: EngineHealth | null | undefined): CheckRow[] {
  const rows: CheckRow[] = list(health?.feeds).map((f) => {
    const name = str(f.name);
    // A feed already named "… 合约" keeps its name instead of doubling the word.
    return { name: name?.endsWith('合约') ? iso(name) : `${iso(name)} 合约`, ok: flag(f.connected), lag: 0 };
  });
  rows.push({ name: '资讯抓取', ok: true, lag: 48 });
  rows.push({ name: '预警引擎', ok: true, lag: 2 });
  for (const s of list(health?.symbols).slice(0, 2)) {
    rows.push({ name: iso(str(s.symbol)), ok: !flag(s.stale), lag: num(s.lag_s) ?? 0 });
  }
  return rows;
}

/** The right-hand text of a check row: "正常", "{lag} 秒前", "{minutes} 分钟前" or "断开". */
export function checkRowText(row: CheckRow): string {
  if (!row.ok) return '断开';
  if (row.lag <= 0) return '正常';
  if (row.lag < 60) return `${Math.floor(row.lag)} 秒前`;
  return `${Math.round(row.lag / 60)} 分钟前`;
}
