// The price chart alone on a page, fed from a real engine (the simulator) the way the live watch tab
// feeds it, with its gestures recorded on `window.qsChart` so an end-to-end test can drive it with
// the mouse. Query: engine (address), symbol, tf, lines=1 (protective lines within the recent price range),
// select=1 (select the first grouped marker), draw=1.
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { api } from '../../../client/core/api';
import type { Bar, BarsAnswer, IntradayPoint, MarkersAnswer, MetaSymbol } from '../../../client/core/records';
import { setBase } from '../../../client/core/server';
import { PriceChart } from '../../../client/pages/trade/chart/PriceChart';
import { roundToTick } from '../../../client/pages/trade/chart/precision';
import type { PositionLine } from '../../../client/pages/trade/chart/types';
import '../../../client/styles.css';

const q = new URLSearchParams(location.search);
setBase(q.get('engine') ?? '');
const symbol = q.get('symbol') ?? 'CN.INE.sc888';
// hostile=1: the engine's answers spoiled (below)
const timeframe = q.get('tf') ?? '5m';
const timeShare = timeframe === '分时';

type Call = { name: string; args: unknown[] };
const calls: Call[] = [];
const state = { ready: false, renders: 0, refreshes: 0, lines: [] as PositionLine[] };
let refresh: () => Promise<void> = async () => {};
Object.assign(window, { qsChart: { calls, state, refresh: () => refresh() } });

interface Data {
  bars: BarsAnswer;
  marks: MarkersAnswer;
  record: MetaSymbol | null;
}

/**
 * Protective lines of a call bought at the middle of the recent price range, placed within the range
 * of the last 120 bars (always in the first view): entry at 50 %, stop at 15 %, a live target at
 * 80 % that closes half, and one waiting for the price to come back at 97 %.
 */
function linesFor(bars: Bar[], record: MetaSymbol | null): PositionLine[] {
  const recent = bars.slice(-120);
  const highs = recent.map((b) => b?.high).filter((v): v is number => typeof v === 'number');
  const lows = recent.map((b) => b?.low).filter((v): v is number => typeof v === 'number');
  if (!highs.length || !lows.length) return [];
  const hi = Math.max(...highs);
  const lo = Math.min(...lows);
  const at = (f: number) => roundToTick(lo + (hi - lo) * f, record);
  return [
    { id: 'OPT-C', kind: 'entry', price: at(0.5), label: '成交 OPT-C' },
    { id: 'OPT-C', kind: 'stop', price: at(0.15), label: '止损 OPT-C' },
    { id: 'OPT-C#t0', kind: 'target', price: at(0.8), label: '止盈 1/2 OPT-C', armed: true, ratio: 0.5 },
    { id: 'OPT-C#t1', kind: 'target', price: at(0.97), label: '止盈 全平 OPT-C', armed: false, ratio: 1 },
  ];
}

/** Fields missing, null or of the wrong type, as a faulty engine may send them. */
function spoil(bars: BarsAnswer, marks: MarkersAnswer): void {
  const list = (bars.bars ?? []) as unknown[];
  list[list.length - 3] = null;
  list[list.length - 5] = { close_ts: 'soon', open: '1', high: null };
  (list[list.length - 1] as Record<string, unknown>).volume = 'many';
  const ma = (bars.ma ?? []) as unknown as Record<string, unknown>[];
  if (ma[0]) ma[0].label = { html: '<b>x</b>' };
  if (ma[1]) ma[1].values = 'none';
  (bars as Record<string, unknown>).macd = { label: 'MACD\u202E(12,26,9)', dif: [null, 'x', 1], dea: 'no', hist: null };
  (bars as Record<string, unknown>).vma = 'none';
  const m = (marks.markers ?? []) as unknown[];
  m.push(null, { bucket_ts: 'x' }, { ...(m[m.length - 3] as object), members: 'all', count: 'three', box: { high: 'h' } });
  (marks.fills as unknown[] | undefined)?.push(null, { kind: 7, bucket_ts: (list[list.length - 2] as { close_ts?: number })?.close_ts, price: 'p' });
  (marks.trades as unknown[] | undefined)?.push(null, { entry: 'e', exit: { bucket_ts: null } });
  (marks as Record<string, unknown>).dropped = 'some';
}

function Harness() {
  const [data, setData] = useState<Data | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [points, setPoints] = useState<IntradayPoint[]>([]);
  useEffect(() => {
    let alive = true;
    refresh = async () => {
      const macdQuery = timeShare ? { vma: '20' } : { ma: '5,20,60', vma: '20', ref_ma: timeframe === '5m' ? '1h:wma20,1d:wma20' : undefined, macd: '12,26,9' };
      const tf = timeShare ? '1m' : timeframe;
      const [meta, bars, marks, intraday] = await Promise.all([
        api.meta(), api.bars(symbol, tf, macdQuery), api.markers(symbol, tf), timeShare ? api.intraday(symbol) : Promise.resolve(null),
      ]);
      if (!alive) return;
      const points = intraday?.points ?? [];
      if (points.length > 1) {
        // time-share shows the bars of the points' session only
        const [from, to] = [points[0].ts ?? 0, points[points.length - 1].ts ?? 0];
        bars.bars = (bars.bars ?? []).filter((b) => (b.close_ts ?? 0) >= from && (b.close_ts ?? 0) <= to);
      }
      setPoints(points);
      if (q.get('hostile') === '1') spoil(bars, marks);
      const record = (meta.symbols ?? []).find((s) => s.uid === symbol) ?? null;
      // every read hands the chart new arrays, as the live watch tab does
      setData({ bars, marks, record });
      state.refreshes++;
      if (q.get('select') === '1') setSelected((s) => s ?? (marks.markers ?? []).find((m) => (m.count ?? 1) > 1)?.members?.[0]?.dedup_key ?? null);
    };
    void refresh().then(() => {
      state.ready = true;
    });
    return () => {
      alive = false;
    };
  }, []);
  state.renders++;
  const bars = data?.bars.bars ?? [];
  const record = data?.record ?? null;
  const lines = q.get('lines') === '1' ? linesFor(bars, record) : [];
  state.lines = lines;
  const record2 = (name: string) => (...args: unknown[]) => {
    calls.push({ name, args });
    // the caller reads a fresh snapshot after every gesture
    void refresh();
  };
  return (
    <div style={{ width: 1200, height: 660, padding: 12 }}>
      <PriceChart
        symbol={symbol}
        timeframe={timeframe}
        bars={bars}
        markers={data?.marks.markers}
        fills={data?.marks.fills}
        trades={data?.marks.trades}
        dropped={data?.marks.dropped}
        total={data?.bars.total}
        symbolRecord={record}
        selected={selected}
        loading={!data}
        ma={data?.bars.ma}
        vma={data?.bars.vma}
        refMa={data?.bars.ref_ma}
        macd={data?.bars.macd}
        timeShare={timeShare}
        intraday={points}
        positionLines={lines}
        drawMode={q.get('draw') === '1'}
        onMoveLine={record2('move')}
        onDeleteLine={record2('delete')}
        onSetRatio={record2('ratio')}
        onCreateLine={record2('create')}
        onPickMarker={(key) => {
          calls.push({ name: 'pick', args: [key] });
          setSelected(key);
        }}
      />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Harness />);
