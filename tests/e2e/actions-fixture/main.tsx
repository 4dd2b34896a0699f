// The trading desk page with its position actions wired the way the application wires them (the
// page's model refreshes after each write), fed from a real engine (the simulator). Every write
// the page sends is recorded on `window.qsWrites` with its method, path and body. Query: engine
// (address).
import { useState, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { HashRouter } from 'react-router-dom';
import { api } from '../../../client/core/api';
import { setBase } from '../../../client/core/server';
import { CurrentUser } from '../../../client/core/user';
import { usePositionActions } from '../../../client/pages/trade/actions/positionActions';
import { TradeModel } from '../../../client/pages/trade/model';
import { TradePage } from '../../../client/pages/trade/TradePage';
import '../../../client/styles.css';

const q = new URLSearchParams(location.search);
setBase(q.get('engine') ?? '');

type Write = { method: string; path: string; body: string };
const writes: Write[] = [];
const notices: string[] = [];
Object.assign(window, { qsWrites: writes, qsNotices: notices });
const send = window.fetch.bind(window);
window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  const method = (init?.method ?? 'GET').toUpperCase();
  if (method !== 'GET') {
    const url = new URL(input instanceof Request ? input.url : String(input), location.href);
    writes.push({ method, path: decodeURIComponent(url.pathname), body: typeof init?.body === 'string' ? init.body : '' });
  }
  return send(input, init);
};

const admin = { username: 'admin', is_admin: true };

function Desk() {
  const [model] = useState(() => new TradeModel());
  const [user] = useState(() => {
    const u = new CurrentUser(() => Promise.resolve(admin));
    u.set(admin);
    return u;
  });
  const s = useSyncExternalStore(model.subscribe, model.getState, model.getState);
  const actions = usePositionActions({ api, trade: s.trade, sample: s.tradeSample, refresh: () => model.refresh(), notice: (t) => notices.push(t) });
  return <TradePage createModel={() => model} user={user} actions={actions} openMonitor={() => Promise.resolve('')} />;
}

createRoot(document.getElementById('root')!).render(
  <HashRouter>
    <Desk />
  </HashRouter>,
);
