// The live watch tab's signal stream column alone on a page, in four states side by side: fed from
// a real engine (the simulator) with a selected card; an empty today; a custom date range; and an
// older page being read. Query: engine (address). `window.qsStream.scrollTo(key)` asks the first
// column to scroll a card into its middle; `window.qsStream.ready` turns true once it has its page.
import { useEffect, useState, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { api, type ApiClient } from '../../../client/core/api';
import { arr, field, str } from '../../../client/core/read';
import { setBase } from '../../../client/core/server';
import { SignalStream, type StreamSymbolOption } from '../../../client/pages/trade/live/SignalStream';
import { openingStreamQuery, SignalStreamModel } from '../../../client/pages/trade/live/stream';
import '../../../client/styles.css';

const q = new URLSearchParams(location.search);
setBase(q.get('engine') ?? '');
const now = () => Math.floor(Date.now() / 1000);

const hooks = { ready: false, scrollTo: (_key: string) => {} };
Object.assign(window, { qsStream: hooks });

/** An engine that never answers a signal page: the column stays in the middle of a read. */
const stalled = new Proxy(api, {
  get(target, name, receiver) {
    if (name === 'signals') return () => new Promise(() => {});
    return Reflect.get(target, name, receiver) as unknown;
  },
}) as ApiClient;

function Column({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 6, height: 640 }}>
      <div style={{ color: '#5A6377', fontSize: 11 }}>{title}</div>
      {children}
    </div>
  );
}

function Live({ symbols }: { symbols: StreamSymbolOption[] }) {
  const [model] = useState(() => new SignalStreamModel());
  const [selected, setSelected] = useState<string | null>(null);
  const [scrollTo, setScrollTo] = useState<{ key: string; seq: number } | null>(null);
  useEffect(() => {
    model.start();
    let seq = 0;
    hooks.scrollTo = (key) => setScrollTo({ key, seq: ++seq });
    void api.signals(openingStreamQuery(now())).then((raw) => {
      model.adopt(raw);
      model.setFilters({ range: '3' });
      const unsub = model.subscribe(() => {
        const st = model.getState();
        if (st.filters.range === '3' && !st.replacing) {
          const held = st.page?.signals ?? [];
          setSelected(held.at(-2)?.dedup_key ?? null);
          hooks.ready = true;
          unsub();
        }
      });
    });
    return () => model.stop();
  }, [model]);
  return <SignalStream model={model} symbolOptions={symbols} selected={selected} onPick={(s) => setSelected(s.dedup_key ?? null)} scrollTo={scrollTo} style={{ flex: 1 }} />;
}

function Custom({ symbols }: { symbols: StreamSymbolOption[] }) {
  const [model] = useState(() => new SignalStreamModel());
  useEffect(() => {
    model.start();
    model.adopt({ total: 0, offset: 0, limit: 200, has_older: false, unread: 0, signals: [] });
    model.setFilters({ range: 'custom', to: '2026-10-14' });
    return () => model.stop();
  }, [model]);
  return <SignalStream model={model} symbolOptions={symbols} selected={null} onPick={() => {}} style={{ flex: 1 }} />;
}

function Empty() {
  const [model] = useState(() => new SignalStreamModel({ api: stalled }));
  useEffect(() => {
    model.adopt({ total: 0, offset: 0, limit: 200, has_older: false, unread: 0, signals: [] });
  }, [model]);
  return <SignalStream model={model} symbolOptions={[]} selected={null} onPick={() => {}} style={{ flex: 1 }} />;
}

function Older() {
  const [model] = useState(() => new SignalStreamModel({ api: stalled }));
  useEffect(() => {
    model.start();
    const t = now();
    model.adopt({
      total: 812,
      offset: 0,
      limit: 200,
      has_older: true,
      unread: 0,
      signals: [
        { dedup_key: 'a', rule_id: 'range-break-1m', symbol: 'CN.SHFE.rb888', direction: 'short', timeframe: '1m', fired_at: t - 600, trigger_price: 3212, trading_day: '2026-10-15', read: true, context: {} },
        { dedup_key: 'b', rule_id: 'volume-spike', symbol: 'CN.INE.sc888', direction: 'neutral', timeframe: '5m', fired_at: t - 300, trigger_price: 578.4, trading_day: '2026-10-15', read: true, tentative: true },
      ],
    });
    model.loadOlder();
    return () => model.stop();
  }, [model]);
  return <SignalStream model={model} symbolOptions={[]} selected={null} onPick={() => {}} style={{ flex: 1 }} />;
}

function App() {
  const [symbols, setSymbols] = useState<StreamSymbolOption[]>([]);
  useEffect(() => {
    void api.meta().then((meta) => {
      setSymbols(
        arr(field(meta, 'symbols')).flatMap((s) => {
          const uid = str(field(s, 'uid'));
          return uid ? [{ value: uid, label: `${str(field(s, 'code')) ?? uid} · ${str(field(s, 'exchange')) ?? '--'}`, hint: field(s, 'is_continuous') === true ? '主连' : undefined }] : [];
        }),
      );
    });
  }, []);
  return (
    <MemoryRouter>
      <div style={{ display: 'flex', gap: 16, padding: 16, alignItems: 'stretch' }}>
        <Column title="引擎 · 近 3 天 · 选中一条">
          <Live symbols={symbols} />
        </Column>
        <Column title="今天没有信号">
          <Empty />
        </Column>
        <Column title="指定日期">
          <Custom symbols={symbols} />
        </Column>
        <Column title="正在读更早的">
          <Older />
        </Column>
      </div>
    </MemoryRouter>
  );
}

createRoot(document.getElementById('root')!).render(<App />);
