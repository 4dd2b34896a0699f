/**
 * The chart history of a symbol: the engine's store holds far more signals than the live stream
 * shows, and a chart of 1,500 bars carries their markers. This adds, on top of the markers of the
 * stream's own signals, markers derived from the bars themselves (stable from one read to the next,
 * as they hang on bar close times): single and grouped markers with members and boxes, round trips
 * whose fills sit on loaded bars, one trade still open, fills that match no loaded bar, markers older
 * than the loaded bars and signals that fit no bar of the timeframe.
 */
import type * as R from '../../../client/core/records.ts';
import { hash01, hashString } from '../rng.ts';
import type { Bar } from './market.ts';
import type { Instrument } from './instruments.ts';

/** About one marker every 60 bars. */
const MARKER_RATE = 1 / 60;
const EXIT_KINDS = ['target', 'stop', 'horizon', 'forced', 'target', 'stop'];

export function withChartHistory(answer: R.MarkersAnswer, ins: Instrument, tf: string, bars: Bar[], seed: number): R.MarkersAnswer {
  if (bars.length < 40) return answer;
  const key = hashString(`${ins.code}|${tf}`, seed);
  const tick = ins.product.tick;
  const round = (v: number) => Number((Math.round(v / tick) * tick).toFixed(6));
  const markers: R.SignalMarker[] = [];
  const fills: R.FillMarker[] = [];
  const trades: R.TradeMark[] = [];
  const span = bars.length > 1 ? bars[1].close_ts - bars[0].close_ts : 60;
  const last = bars.length - 8;
  let openTrade = false;
  for (let i = 30; i < last; i++) {
    const b = bars[i];
    const slot = Math.floor(b.close_ts / 60);
    if (hash01(key, 1, slot) >= MARKER_RATE) continue;
    const long = hash01(key, 2, slot) < 0.55;
    const neutral = hash01(key, 3, slot) < 0.08;
    const direction = neutral ? 'neutral' : long ? 'long' : 'short';
    const count = hash01(key, 4, slot) < 0.3 ? 2 + Math.floor(hash01(key, 5, slot) * 3) : 1;
    const members = Array.from({ length: count }, (_, k) => ({
      dedup_key: `hist:${ins.code}:${tf}:${b.close_ts}:${k}`,
      trigger_price: round(b.low + (b.high - b.low) * hash01(key, 6 + k, slot)),
    }));
    const prices = members.map((m) => m.trigger_price);
    const lead = members[members.length - 1];
    markers.push({
      bucket_ts: b.close_ts, trigger_price: lead.trigger_price, direction, count, dedup_key: lead.dedup_key, members,
      box: count > 1 ? { high: Math.max(...prices, b.high), low: Math.min(...prices, b.low), from_ts: bars[Math.max(0, i - 6)].open_ts, to_ts: b.close_ts } : null,
    });
    if (neutral || hash01(key, 20, slot) >= 0.6) continue;
    // a paper round trip on this signal
    const entry = { bucket_ts: b.close_ts, price: b.close };
    fills.push({ kind: 'entry', bucket_ts: entry.bucket_ts, price: entry.price, signal_key: lead.dedup_key });
    const hold = 4 + Math.floor(hash01(key, 21, slot) * 40);
    if (i + hold >= bars.length - 1 && !openTrade) {
      openTrade = true;
      trades.push({ signal_key: lead.dedup_key, entry, exit: null, pnl_pct: null, open: true });
      continue;
    }
    const x = bars[Math.min(bars.length - 2, i + hold)];
    const kind = EXIT_KINDS[Math.floor(hash01(key, 22, slot) * EXIT_KINDS.length)];
    const exit = { bucket_ts: x.close_ts, price: x.close };
    fills.push({ kind, bucket_ts: exit.bucket_ts, price: exit.price, signal_key: lead.dedup_key });
    const pnl = ((exit.price - entry.price) / entry.price) * 100 * (long ? 1 : -1);
    trades.push({ signal_key: lead.dedup_key, entry, exit, pnl_pct: hash01(key, 23, slot) < 0.1 ? null : Number(pnl.toFixed(2)), open: false });
  }
  // the open position of the last hours, if none arose above
  if (!openTrade) {
    const b = bars[bars.length - 6];
    const k = `hist:${ins.code}:${tf}:${b.close_ts}:open`;
    markers.push({ bucket_ts: b.close_ts, trigger_price: b.close, direction: 'long', count: 1, dedup_key: k, members: [{ dedup_key: k, trigger_price: b.close }], box: null });
    fills.push({ kind: 'entry', bucket_ts: b.close_ts, price: b.close, signal_key: k });
    trades.push({ signal_key: k, entry: { bucket_ts: b.close_ts, price: b.close }, exit: null, pnl_pct: null, open: true });
  }
  // fills between bar closes (another timeframe's buckets) are not on this chart
  for (const j of [bars.length - 20, bars.length - 90]) {
    if (j <= 0) continue;
    const b = bars[j];
    fills.push({ kind: 'entry', bucket_ts: b.close_ts - Math.max(1, Math.floor(span / 2)), price: b.close, signal_key: `hist:${ins.code}:${tf}:off:${j}` });
  }
  // markers from before the first loaded bar, and signals that fit no bar
  const first = bars[0];
  for (let k = 1; k <= 3; k++) {
    const ts = first.close_ts - k * 7 * span;
    markers.push({ bucket_ts: ts, trigger_price: first.open, direction: k % 2 ? 'long' : 'short', count: 1, dedup_key: `hist:${ins.code}:${tf}:early:${k}`, members: [], box: null });
  }
  const dropped = [...(answer.dropped ?? []), { dedup_key: `hist:${ins.code}:${tf}:gap:1`, why: 'outside bars' }, { dedup_key: `hist:${ins.code}:${tf}:gap:2`, why: 'outside bars' }];
  return {
    ...answer,
    signals: (answer.signals ?? 0) + markers.reduce((s, m) => s + (m.count ?? 1), 0),
    markers: [...markers, ...(answer.markers ?? [])].sort((a, b) => (a.bucket_ts ?? 0) - (b.bucket_ts ?? 0)),
    fills: [...fills, ...(answer.fills ?? [])],
    trades: [...trades, ...(answer.trades ?? [])],
    dropped,
  };
}

/**
 * Bars the engine does not trust: the 碳酸锂 (lc) contracts report a repaired gap, so the desk warns
 * and stops computing averages; every other symbol answers `ok`.
 */
export function barsQuality(ins: Instrument): { ok: boolean; reason: string } {
  return ins.product.product === 'lc' ? { ok: false, reason: '近 3 天有 2 段缺口，已用前值补齐' } : { ok: true, reason: '' };
}
