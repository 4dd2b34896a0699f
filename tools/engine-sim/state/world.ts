/** The whole simulated engine: one clock, one seed, and every model that answers the interface. */
import { createRng, type Rng } from '../rng.ts';
import { Accounts, type Principal, type UserSeed } from './accounts.ts';
import { Engine, type Signal } from './engine.ts';
import { Market } from './market.ts';
import { News, morningDigest } from './news.ts';
import { Research } from './research.ts';
import { Trading } from './trading.ts';
import { Desk } from './desk.ts';
import { PaperScenes } from './paperScene.ts';
import { WatchScenes } from './watchScene.ts';

export type WorldOptions = {
  seed: number;
  /** Unix seconds the simulated clock starts at (default: the real time) */
  startAt?: number;
  /** keep the clock at startAt */
  freezeClock?: boolean;
  alwaysOpen?: boolean;
  users: UserSeed[];
  accessToken: string | null;
  maxFailures: number;
  lockSeconds: number;
};

export const DEFAULT_PREFS = {
  alert_scope: 'all',
  alert_levels: ['high', 'normal', 'low'],
  quiet_hours: { enabled: false, start: '23:00', end: '07:30' },
  quiet_allow: 'high',
  badge_mode: 'unread',
  order_amount: null as number | null,
  max_total_premium_pct: null as number | null,
};

export class World {
  readonly rng: Rng;
  readonly live: Rng;
  readonly market: Market;
  readonly engine: Engine;
  readonly trading: Trading;
  /** scenes of the trading desk laid over the books (control API) */
  readonly desk = new Desk();
  /** prepared paper reports per book (control API) */
  readonly paper = new PaperScenes();
  /** scenes of the alert group over the engine's own (control API) */
  readonly watch = new WatchScenes();
  readonly news: News;
  readonly research: Research;
  readonly accounts: Accounts;
  private readonly realStart = Date.now();
  private readonly startAt: number;

  constructor(readonly opts: WorldOptions) {
    this.startAt = Math.floor(opts.startAt ?? Date.now() / 1000);
    const now = () => this.now();
    this.rng = createRng(opts.seed);
    this.live = this.rng.fork('live');
    this.market = new Market(opts.seed, this.startAt, now, !!opts.alwaysOpen);
    this.engine = new Engine(this.market, this.rng.fork('engine'), now);
    this.trading = new Trading(this.market, this.rng.fork('trading'), now);
    this.news = new News(this.rng.fork('news'), now);
    this.research = new Research(this.market, this.rng.fork('research'), now);
    this.accounts = new Accounts(opts.users, now, { maxFailures: opts.maxFailures, lockSeconds: opts.lockSeconds, accessToken: opts.accessToken });
  }

  now(): number {
    if (this.opts.freezeClock) return this.startAt;
    return Math.floor(this.startAt + (Date.now() - this.realStart) / 1000);
  }

  /** A new signal; the engine may open a position on it. */
  fireSignal(opts: { symbol?: string; rule_id?: string; direction?: string } = {}): Signal {
    const sig = this.engine.fire(this.live, opts);
    this.trading.onSignal(sig, this.live);
    return sig;
  }

  newsTick() {
    this.news.add(this.live, this.now());
  }

  morning() {
    const top = this.market.continuousOf(this.market.products()[0]);
    return morningDigest(this.now(), {
      unread: this.engine.signals.filter((s) => !s.read).length,
      positions: this.trading.positions.length,
      topSymbol: top.product.name + '主力',
      topPct: this.market.dayChangePct(top),
    });
  }

  userKey(p: Principal): string {
    return p.uid == null ? p.username : String(p.uid);
  }

  prefsOf(p: Principal) {
    const stored = this.accounts.prefs.get(this.userKey(p));
    const prefs = { ...DEFAULT_PREFS, ...(stored ?? {}) };
    const snap = this.trading.snapshot('option');
    const equity = snap?.equity ?? 0;
    const used = snap?.premium_used ?? 0;
    const cfgPct = 0.3;
    const maxPct = prefs.max_total_premium_pct ?? cfgPct;
    const configAmount = 50000;
    const amount = prefs.order_amount ?? configAmount;
    return {
      prefs,
      stored: !!stored,
      trading: {
        enabled: true, config_amount: configAmount, order_amount: amount, source: prefs.order_amount != null ? 'prefs' : 'config', premium_pct: 0.025,
        max_total_premium_pct: maxPct, config_max_total_premium_pct: cfgPct, premium_used: used, room: Math.max(0, Math.round(equity * maxPct - used)), min_fill_ratio: 0.6,
      },
    };
  }

  /** Validates and stores preferences; answers an error text or null. */
  savePrefs(p: Principal, body: unknown): string | null {
    if (!body || typeof body !== 'object' || Array.isArray(body)) return '偏好必须是一个对象';
    const b = body as Record<string, unknown>;
    const cur = { ...DEFAULT_PREFS, ...(this.accounts.prefs.get(this.userKey(p)) ?? {}) } as Record<string, unknown>;
    const hhmm = (v: unknown) => typeof v === 'string' && /^([01]\d|2[0-3]):[0-5]\d$/.test(v);
    for (const [k, v] of Object.entries(b)) {
      switch (k) {
        case 'alert_scope': if (v !== 'all' && v !== 'watched') return 'alert_scope 只能是 all 或 watched'; break;
        case 'alert_levels':
          if (!Array.isArray(v) || v.length === 0 || !v.every((x) => x === 'high' || x === 'normal' || x === 'low')) return 'alert_levels 不能为空';
          break;
        case 'quiet_hours': {
          const q = v as Record<string, unknown> | null;
          if (!q || typeof q !== 'object' || typeof q.enabled !== 'boolean' || !hhmm(q.start) || !hhmm(q.end)) return 'quiet_hours 格式不对';
          break;
        }
        case 'quiet_allow': if (!['none', 'high', 'all'].includes(v as string)) return 'quiet_allow 不对'; break;
        case 'badge_mode': if (!['unread', 'dot', 'off'].includes(v as string)) return 'badge_mode 不对'; break;
        case 'order_amount': if (v !== null && !(typeof v === 'number' && Number.isInteger(v) && v > 0 && v < 1e11)) return '单笔金额必须是正整数'; break;
        case 'max_total_premium_pct': if (v !== null && !(typeof v === 'number' && v > 0 && v <= 1)) return '总上限要在 0 到 100% 之间'; break;
        default: continue; // unknown fields are ignored
      }
      cur[k] = v;
    }
    this.accounts.prefs.set(this.userKey(p), cur);
    return null;
  }

  sessionsOf(p: Principal) {
    const key = this.userKey(p);
    let m = this.accounts.chatSessions.get(key);
    if (!m) {
      m = new Map();
      const now = this.now();
      m.set('mobile-7k2p9x-seed', { id: 'mobile-7k2p9x-seed', title: '原油夜盘放量怎么看', updated_at: now - 5400, msg_count: 6, device: 'mobile' });
      this.accounts.chatSessions.set(key, m);
    }
    return m;
  }

  storage(p: Principal) {
    return {
      signals: { total: this.engine.signals.length, read: this.engine.signals.filter((s) => s.read).length },
      chat_sessions: this.sessionsOf(p).size,
      prefs_stored: this.accounts.prefs.has(this.userKey(p)),
    };
  }
}
