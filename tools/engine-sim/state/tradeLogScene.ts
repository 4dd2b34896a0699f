/**
 * Scenes of the trade action log ("/api/vuruzavav/trade-log") laid over the books' own log:
 *
 * - `rows: "showcase"`: the log answers from a fixed set of rows placed relative to the clock,
 *   with every result ("fill", "reject", "fail", "skip") and tone, merged rows of 3, 99 and 150
 *   records, a manual source, rows without code, symbol, source or metrics, a room at or below 0,
 *   a row two days and one twenty days back, and a row whose `ts` is not a number. The filters
 *   (days, result, reason, symbol or code by substring, limit) apply as on the real log; `total`
 *   counts the records (merged rows by their `count`), `stats` follow the rows in range.
 * - `ok: false` (with an optional `detail`): the engine says it has no log to give.
 * - `stats: false`: the answer has no stats.
 *
 * Set through the control API ("/__sim/trade-log") or `sim.control.setTradeLog`.
 */

export type TradeLogScene = {
  rows?: 'showcase';
  ok?: boolean;
  detail?: string;
  stats?: boolean;
};

export type TradeLogQuery = { days: number; result?: string | null; kind?: string | null; reason?: string | null; symbol?: string | null; limit: number };

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** Reads a scene from a control request body; unknown fields are ignored. */
export function parseTradeLogScene(body: unknown): TradeLogScene {
  const b = isRecord(body) ? body : {};
  const scene: TradeLogScene = {};
  if (b.rows === 'showcase') scene.rows = 'showcase';
  if (typeof b.ok === 'boolean') scene.ok = b.ok;
  if (typeof b.detail === 'string') scene.detail = b.detail;
  if (typeof b.stats === 'boolean') scene.stats = b.stats;
  return scene;
}

type Row = Record<string, unknown> & { id: number; ts: unknown; count: number; result: string; reason: string; symbol?: string; code?: string };

const LEDGER = { equity: 1_980_000, premium_cap: 594_000, premium_used: 598_000.4, premium_room: -4000.4, cash: 1_400_000 };

/** The showcase rows, newest first, placed relative to `now` (Unix seconds). */
export function showcaseRows(now: number): Row[] {
  return [
    {
      id: 9001, ts: now - 120, first_ts: now - 4000, count: 150, result: 'reject', result_label: '拒绝', tone: 'amber', kind_label: '开仓请求',
      symbol: 'SC 原油主连', code: 'sc2702-C-520', source: 'trend-pullback-m15', reason: 'premium_cap', reason_label: '权利金总额到顶',
      detail: '已投权利金达到权益的 30%', metrics: { ...LEDGER, ref_price: 512.3 },
    },
    {
      id: 9002, ts: now - 300, first_ts: now - 900, count: 3, result: 'fail', result_label: '失败', tone: 'red', kind_label: '平仓',
      symbol: 'AU 沪金主连', code: 'au2702C620', source: 'desk', reason: 'order_error', reason_label: '下单失败',
      detail: '交易所拒单：价格超出涨跌停\n\n请稍后再试', metrics: { notional: 12345.6, qty: 3 },
    },
    {
      id: 9003, ts: now - 600, first_ts: now - 600, count: 1, result: 'fill', result_label: '成交', tone: 'green', kind_label: '开仓',
      symbol: 'CU 沪铜主连', code: 'cu2702C80000', source: 'range-break-1m', reason: 'entry', reason_label: '按信号开仓',
      detail: '买入 2 手 @ 312.5', metrics: { qty: 2, price: 312.5, notional: 625, fee: 10, realized: 0 },
    },
    {
      id: 9004, ts: now - 900, first_ts: now - 1500, count: 99, result: 'fail', result_label: '失败', tone: 'red', kind_label: '开仓请求',
      symbol: 'RB 螺纹钢主连', source: 'ma-breakout', reason: 'timeout', reason_label: '下单超时', detail: '',
    },
    {
      id: 9005, ts: now - 1200, first_ts: now - 1200, count: 1, result: 'skip', result_label: '跳过', tone: 'gray', kind_label: '开仓请求',
      symbol: 'M 豆粕主连', code: 'm2705-P-2900', reason: 'duplicate', reason_label: '同一信号已开过', detail: '同一信号已开过',
    },
    {
      id: 9006, ts: now - 2 * 86400, first_ts: now - 2 * 86400, count: 1, result: 'reject', result_label: '拒绝', tone: 'amber', kind_label: '开仓请求',
      code: 'TA705', source: 'range-break-1m', reason: 'liquidity', reason_label: '流动性不足', detail: '盘口太薄', metrics: { ref_price: 5876.5 },
    },
    {
      id: 9007, ts: now - 20 * 86400, first_ts: now - 20 * 86400, count: 1, result: 'fill', result_label: '成交', tone: 'green', kind_label: '平仓',
      symbol: 'IF 沪深300主连', code: 'IO2702-C-4200', source: 'desk', reason: 'target', reason_label: '触发止盈', detail: '卖出 4 手 @ 88',
      metrics: { qty: 4, price: 88, realized: 1234.5, fee: 20 },
    },
    {
      id: 9008, ts: 'soon', count: 1, result: 'reject', result_label: '拒绝', tone: 'amber', kind_label: '开仓请求',
      symbol: 'SI 工业硅主连', reason: 'min_fill', reason_label: '缩量后不足实付下限', metrics: null,
    },
  ];
}

/** Today's start (00:00 in UTC+8) of a Unix time. */
function dayStart(now: number): number {
  const local = now + 8 * 3600;
  return local - (((local % 86400) + 86400) % 86400) - 8 * 3600;
}

export class TradeLogScenes {
  scene: TradeLogScene = {};

  set(scene: TradeLogScene): void {
    this.scene = scene;
  }

  clear(): void {
    this.scene = {};
  }

  /** The log answer under the scene: `real` is the books' own answer, made only when needed. */
  answer(q: TradeLogQuery, now: number, real: () => Record<string, unknown>): Record<string, unknown> {
    const s = this.scene;
    if (s.ok === false) return { ok: false, since: 0, total: 0, rows: [], stats: null, detail: s.detail ?? '' };
    const base = s.rows === 'showcase' ? this.showcase(q, now) : real();
    return s.stats === false ? { ...base, stats: null } : base;
  }

  private showcase(q: TradeLogQuery, now: number): Record<string, unknown> {
    const since = now - Math.max(1, q.days) * 86400;
    const inRange = showcaseRows(now).filter((r) => typeof r.ts !== 'number' || r.ts >= since);
    let rows = inRange;
    if (q.result) rows = rows.filter((r) => r.result === q.result);
    if (q.kind) rows = rows.filter((r) => r.kind_label === q.kind || r.result === q.kind);
    if (q.reason) rows = rows.filter((r) => r.reason === q.reason);
    const sym = q.symbol;
    if (sym) rows = rows.filter((r) => (r.symbol ?? '').includes(sym) || (r.code ?? '').includes(sym));
    const today = dayStart(now);
    const todays = inRange.filter((r) => typeof r.ts === 'number' && r.ts >= today);
    const counts = new Map<string, { label: string; count: number }>();
    for (const r of inRange) {
      if (r.result === 'fill') continue;
      const c = counts.get(r.reason) ?? { label: String(r.reason_label ?? r.reason), count: 0 };
      c.count += r.count;
      counts.set(r.reason, c);
    }
    const reasons = [...counts.entries()].sort((a, b) => b[1].count - a[1].count).map(([reason, c]) => ({ reason, label: c.label, count: c.count }));
    const refusals = reasons.reduce((a, r) => a + r.count, 0);
    return {
      ok: true,
      since,
      total: rows.reduce((a, r) => a + r.count, 0),
      detail: '',
      rows: rows.slice(0, q.limit),
      stats: {
        rejected_today: todays.filter((r) => r.result === 'reject' || r.result === 'fail').reduce((a, r) => a + r.count, 0),
        filled_today: todays.filter((r) => r.result === 'fill').length,
        signals_today: 12,
        keep_days: 30,
        log_total: 12345,
        top_reason: reasons[0] ? { label: reasons[0].label, count: reasons[0].count, share: reasons[0].count / Math.max(1, refusals) } : null,
        reasons,
      },
    };
  }
}
