/**
 * A small engine for the Today page's tests: a real HTTP server on a loopback port whose answers
 * are set per request path (query included), with the means to hold an answer back until the test
 * releases it, so late answers can be produced on purpose.
 */
import { failures } from '../../core/failures';
import { setBase } from '../../core/server';
import { startTestServer, type Answer, type TestServer } from '../../core/testServer';

export type Route = Answer | (() => Answer | Promise<Answer>);

export interface TodayEngine {
  server: TestServer;
  routes: Map<string, Route>;
  /** The request targets received so far, in order. */
  seen(): string[];
  /** Answers of this path wait until the returned function is called (one hold per request). */
  hold(path: string): { release: () => void; arrived: Promise<void> };
  reset(): void;
  close(): Promise<void>;
}

export const NOW = Math.floor(Date.now() / 1000);

/** The answers of a working engine. */
export function defaultRoutes(): [string, Route][] {
  return [
    [
      '/api/health',
      {
        body: {
          live: true,
          healthy: true,
          now_ts: NOW,
          started_at: NOW - 2 * 3600,
          feeds: [
            { name: 'OKX 合约', connected: true },
            { name: '国内期货', connected: true },
          ],
          symbols: [
            { symbol: 'SC 原油主连', lag_s: 32, stale: false },
            { symbol: 'TA PTA 主连', lag_s: 41, stale: false },
          ],
        },
      },
    ],
    ['/api/vuruzavav/engine', () => ({ body: { alive: true, last_beat: Math.floor(Date.now() / 1000) - 5, enabled_rules: 9, silent_rules: [] } })],
    ['/api/chains', { body: { live: true, chains: [{ symbol: 'SC 原油主连', rule_id: 'trend', phase: 'armed', stage: 2, chain_len: 3 }] } }],
    [
      '/api/vuruzavav/filters',
      {
        body: [
          { id: 'focussed', name: '重点品种', conditions: [] },
          { id: 'momentum', name: '多空动量', conditions: [{}, {}] },
          { id: 'spread', name: '产业价差', conditions: [] },
          { id: 'near-expiry', name: '临期期权', conditions: [] },
          { id: 'u-7', name: '我的量比', conditions: [{}, {}, {}] },
        ],
      },
    ],
    [
      '/api/vuruzavav/screen?filter=focussed',
      {
        body: {
          filter_id: 'focussed',
          rows: [
            { symbol: 'CN.INE.sc2612', name: '原油 sc2612', direction: 'long', metric: '+1.85%', metric_pct: 1.85, reason: '放量突破', trading_day: '2026-10-16' },
            { symbol: 'CN.CZCE.TA701', name: 'PTA TA701', direction: 'short', metric: '-0.62%', metric_pct: -0.62, reason: '冷却中', trading_day: '2026-10-16' },
          ],
        },
      },
    ],
    [
      '/api/vuruzavav/screen?filter=momentum',
      {
        body: {
          filter_id: 'momentum',
          note: '15 日涨跌幅排序',
          rows: [
            { rank: 1, name: '碳酸锂', symbol: 'CN.GFEX.lc2702', price: 73400, metric_pct: 12.5, dev20: 3.1 },
            { rank: 2, name: '螺纹钢', symbol: 'CN.SHFE.rb2702', price: 3210, metric_pct: 4.2, dev20: 1.1 },
            { rank: 3, name: '甲醇', symbol: 'CN.CZCE.MA702', price: 2467, metric_pct: -3.3, dev20: -2 },
          ],
        },
      },
    ],
    ['/api/vuruzavav/screen?filter=spread', { body: { filter_id: 'spread', rows: [] } }],
    [
      '/api/vuruzavav/screen?filter=near-expiry',
      {
        body: {
          filter_id: 'near-expiry',
          rows: [{ symbol: 'x' }],
          products: [
            { name: '沪铜期权', symbol: 'cu', days: 1, expiry: '2026-10-17' },
            { name: '豆粕期权', symbol: 'm', days: 4, expiry: '2026-10-20' },
          ],
          products_note: '按品种聚合',
        },
      },
    ],
    ['/api/vuruzavav/screen?filter=u-7', { body: { filter_id: 'u-7', rows: [], note: '' } }],
    [
      '/api/vuruzavav/digest',
      {
        body: {
          generated_at: NOW - 600,
          items: [
            { domain: 'trade', title: '原油夜盘放量', detail: '持仓 2 笔', href: '/trade', urgent: true },
            { domain: 'research', title: '铜矿比到极值', detail: '看一看' },
          ],
        },
      },
    ],
    [
      '/api/vuruzavav/news/digest',
      {
        body: {
          clusters: [
            { category: 'energy', label: '能源化工', relevance: '与持仓 SC 相关', unread: 3 },
            { category: 'tech', label: '科技', relevance: '算力', unread: 4 },
          ],
          hotspots: [
            { title: '原油', heat: 14, source: '金十数据' },
            { title: '降息', heat: 9, source: '' },
            { title: '算力', heat: 8, source: '36氪' },
            { title: '黄金', heat: 5, source: '新浪财经' },
          ],
          sources: [
            { label: '金十数据', ok: true, fetched: 40 },
            { label: '东方财富', ok: true, fetched: 22 },
          ],
        },
      },
    ],
  ];
}

export async function startTodayEngine(): Promise<TodayEngine> {
  const routes = new Map<string, Route>(defaultRoutes());
  const holds = new Map<string, { gate: Promise<void>; arrived: () => void }[]>();
  const releases: (() => void)[] = [];
  const server = await startTestServer(async (req) => {
    // The answer is the one set when the request arrived, even when it is delivered late.
    const route = routes.get(req.url) ?? routes.get(req.url.split('?')[0]);
    const answer: Answer = !route
      ? { status: 404, statusText: 'Not Found', body: { detail: 'Not Found' } }
      : typeof route === 'function'
        ? await route()
        : route;
    const held = holds.get(req.url)?.shift();
    if (held) {
      held.arrived();
      await held.gate;
    }
    return answer;
  });
  return {
    server,
    routes,
    seen: () => server.requests.map((r) => r.url),
    hold(path) {
      let release!: () => void;
      let arrived!: () => void;
      const gate = new Promise<void>((r) => (release = r));
      const arrival = new Promise<void>((r) => (arrived = r));
      releases.push(release);
      const queue = holds.get(path) ?? [];
      queue.push({ gate, arrived });
      holds.set(path, queue);
      return { release, arrived: arrival };
    },
    reset() {
      routes.clear();
      for (const [k, v] of defaultRoutes()) routes.set(k, v);
      holds.clear();
      for (const r of releases.splice(0)) r();
      server.requests.length = 0;
      for (const e of failures.list()) failures.clear(e.path);
      setBase(server.base);
    },
    close: () => server.close(),
  };
}
