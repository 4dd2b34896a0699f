// @vitest-environment node
/** Trading writes, the signal stream, the chat script, fault switches and determinism. */
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import { HOSTILE_PAYLOADS } from '../faults.ts';
import { startSim, type SimHandle } from '../index.ts';
import { call, openChat, openStream } from './helpers.ts';

let sim: SimHandle;
beforeAll(async () => {
  sim = await startSim({ port: 0, controlPort: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, chatTokenMs: 1, confirmWaitMs: 120_000 });
});
afterAll(() => sim.close());

const trade = async () => (await call(sim.url, '/api/vuruzavav/trade')).json;
const pos = (key: string) => `/api/vuruzavav/trade/positions/${encodeURIComponent(key)}`;

describe('trading writes', () => {
  it('close-all closes the unlocked positions and skips the locked ones', async () => {
    const before = await trade();
    const [a, b] = before.positions.filter((p: any) => !p.locked);
    const lock = await call(sim.url, `${pos(a.symbol)}/lock`, { method: 'POST', body: { locked: true } });
    expect(lock.json.trade.positions.find((p: any) => p.symbol === a.symbol).locked).toBe(true);
    const locked = before.positions.filter((p: any) => p.locked || p.symbol === a.symbol).map((p: any) => p.symbol).sort();
    const r = await call(sim.url, pos('close-all'), { method: 'POST', body: {} });
    expect(r.status).toBe(200);
    expect(r.json.ok).toBe(true);
    expect(r.json.closed).toBe(before.positions.length - locked.length);
    expect(r.json.skipped.map((s: any) => s.symbol).sort()).toEqual(locked);
    expect(r.json.results.every((x: any) => x.ok)).toBe(true);
    const after = await trade();
    expect(after.positions.map((p: any) => p.symbol).sort()).toEqual(locked);
    expect(after.positions.find((p: any) => p.symbol === b.symbol)).toBeUndefined();
    // a second close-all with only locked positions closes nothing
    const again = await call(sim.url, pos('close-all'), { method: 'POST', body: {} });
    expect(again.json.closed).toBe(0);
    expect(again.json.skipped).toHaveLength(locked.length);
  });

  it('a partial close takes ceil(held × ratio) lots, at least one; lines and add validate their input', async () => {
    const snap = await trade();
    const p = snap.positions[0];
    await call(sim.url, `${pos(p.symbol)}/add`, { method: 'POST', body: { amount: 50_000_000 } });
    const held = (await trade()).positions.find((x: any) => x.symbol === p.symbol).qty;
    const r = await call(sim.url, `${pos(p.symbol)}/close`, { method: 'POST', body: { ratio: 1 / 3 } });
    expect(r.json.closed_qty).toBe(Math.max(1, Math.ceil(held / 3)));
    expect((await trade()).positions.find((x: any) => x.symbol === p.symbol).qty).toBe(held - r.json.closed_qty);
    const bad: [string, unknown][] = [
      ['/lines', { stop: -1 }],
      ['/lines', { targets: [{ price: 100, ratio: 2 }] }],
      ['/add', { amount: 0 }],
      ['/close', { ratio: 0 }],
      ['/lock', { locked: 'yes' }],
    ];
    for (const [suffix, body] of bad) {
      const res = await call(sim.url, `${pos(p.symbol)}${suffix}`, { method: suffix === '/lines' ? 'PUT' : 'POST', body });
      expect(res.status, suffix).toBe(400);
      expect(res.json.ok).toBe(false);
      expect(typeof res.json.error).toBe('string');
    }
    expect((await call(sim.url, `${pos('no-such')}/close`, { method: 'POST', body: {} })).status).toBe(404);
    const lines = await call(sim.url, `${pos(p.symbol)}/lines`, { method: 'PUT', body: { stop: 10, targets: [{ price: 1e9, ratio: 0.5 }] } });
    expect(lines.json.ok).toBe(true);
    const now = (await trade()).positions.find((x: any) => x.symbol === p.symbol);
    expect(now.stop).toBe(10);
    expect(now.targets).toEqual([{ price: 1e9, ratio: 0.5, armed: expect.any(Boolean) }]);
  });
});

describe('signal stream', () => {
  it('pushes each fired signal as a "signal" event, and raw data as given', async () => {
    const s = await openStream(`${sim.url}/api/events`);
    expect(s.status).toBe(200);
    const r = await fetch(`${sim.control.url}/__sim/fire-signal`, { method: 'POST', body: JSON.stringify({ symbol: 'SC 原油主连', count: 3 }) });
    expect((await r.json()).signals).toHaveLength(3);
    await fetch(`${sim.control.url}/__sim/emit-raw-sse`, { method: 'POST', body: JSON.stringify({ data: '{not json' }) });
    const evs = await s.waitFor(4);
    expect(evs.map((e) => e.event)).toEqual(['signal', 'signal', 'signal', 'signal']);
    const sigs = evs.slice(0, 3).map((e) => JSON.parse(e.data));
    expect(new Set(sigs.map((x) => x.dedup_key)).size).toBe(3);
    expect(sigs.every((x) => x.symbol === 'SC 原油主连' && x.read === false)).toBe(true);
    expect(evs[3].data).toBe('{not json');
    const page = (await call(sim.url, '/api/signals?limit=3')).json;
    expect(page.signals.map((x: any) => x.dedup_key)).toEqual(sigs.map((x) => x.dedup_key).reverse());
    await s.close();
  });
});

describe('chat socket script', () => {
  it('answers with ready, routed, tokens, a read tool and done carrying the Markdown answer', async () => {
    const c = await openChat(sim.url, 'web-t1-abc');
    const ready = await c.until((e) => e.type === 'ready');
    expect(ready).toMatchObject({ reset: false, history: 0, llm: { configured: true } });
    c.send({ type: 'chat', text: '看看我的持仓', history: [{ role: 'user', content: '早' }] });
    const done = await c.until((e) => e.type === 'done');
    const types = c.events.map((e) => e.type);
    expect(types[1]).toBe('routed');
    expect(c.events[1].domain).toBe('trading');
    const streamed = c.events.filter((e) => e.type === 'token').map((e) => e.text).join('');
    expect(streamed).toBe(done.answer);
    expect(done.answer).toMatch(/^## /m);
    expect(done.answer).toMatch(/\|---\|/);
    expect(done.answer).toContain('```');
    const calls = c.events.filter((e) => e.type === 'tool_call');
    expect(calls.every((e) => e.risk === 'read')).toBe(true);
    expect(done.invocations.map((i: any) => i.tool)).toEqual(calls.map((e) => e.name));
    for (const call of calls) expect(c.events.find((e) => e.type === 'tool_result' && e.id === call.id)?.ok).toBe(true);
    c.close();
    const again = await openChat(sim.url, 'web-t1-abc');
    expect((await again.until((e) => e.type === 'ready')).history).toBe(2);
    again.close();
  });

  it('an outward action waits for its confirmation token and runs once the token comes back', async () => {
    const c = await openChat(sim.url, 'web-t2-abc');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '帮我下单买原油' });
    const callEv = await c.until((e) => e.type === 'tool_call');
    expect(callEv.risk).toBe('external');
    const conf = await c.until((e) => e.type === 'confirmation');
    expect(conf.id).toBe(callEv.id);
    // no done while the confirmation is outstanding
    await new Promise((r) => setTimeout(r, 100));
    expect(c.events.some((e) => e.type === 'done')).toBe(false);
    const mark = c.events.length;
    c.send({ type: 'chat', text: '', confirm_token: conf.token });
    const again = await c.until((e) => e.type === 'tool_call', mark);
    expect(again).toMatchObject({ id: callEv.id, name: callEv.name });
    const result = await c.until((e) => e.type === 'tool_result', mark);
    expect(result).toMatchObject({ id: callEv.id, ok: true });
    const done = await c.until((e) => e.type === 'done', mark);
    expect(done.invocations).toEqual([expect.objectContaining({ tool: callEv.name, ok: true })]);
    // a token is good once
    const m2 = c.events.length;
    c.send({ type: 'chat', text: '', confirm_token: conf.token });
    expect((await c.until((e) => e.type === 'error', m2)).message).toMatch(/令牌/);
    c.close();
  });

  it('an unconfirmed action ends its turn with the token pending, redeemable after a reconnect', async () => {
    // An engine that waits only briefly for the confirmation; the shared one waits long enough for any load.
    const brief = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, chatTokenMs: 1, confirmWaitMs: 300 });
    onTestFinished(() => brief.close());
    const c = await openChat(brief.url, 'web-t3-abc');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '推送到手机' });
    const done = await c.until((e) => e.type === 'done', 0, 60_000);
    expect(done.pending).toMatchObject({ tool: 'notify.push', token: expect.any(String) });
    c.close();
    const d = await openChat(brief.url, 'web-t3-abc');
    await d.until((e) => e.type === 'ready');
    d.send({ type: 'chat', text: '', confirm_token: done.pending.token });
    const fin = await d.until((e) => e.type === 'done');
    expect(fin.invocations[0]).toMatchObject({ tool: 'notify.push', ok: true });
    d.close();
  });

  it('the morning digest review checks the engine, asks before kicking a feed, and answers item by item', async () => {
    const c = await openChat(sim.url, 'web-morning-x');
    await c.until((e) => e.type === 'ready');
    const prompt = [
      '你是我的交易助理。下面是今天晨报里需要我拍板的事项。',
      '…（固定说明，含 trading.engine_status 与 last_error 等字样）',
      '晨报条目：',
      '1. 【交易】原油主力夜盘收涨 4.2% —— 持仓 3 笔。',
      '2. 【交易】资讯源「新浪财经」连续 3 轮抓取失败 —— 其余来源正常。',
      '   结构化明细：',
      '   - [feed_failing] HTTP 502 Bad Gateway | 数据源=sina 心跳已停1800s',
    ].join('\n');
    c.send({ type: 'chat', text: prompt, research: 'cross' });
    const conf = await c.until((e) => e.type === 'confirmation');
    const ext = c.events.find((e) => e.type === 'tool_call' && e.id === conf.id);
    expect(ext).toMatchObject({ name: 'trading.reconnect_feed', risk: 'external', args: { feed: 'sina' } });
    expect(c.events.filter((e) => e.type === 'tool_call').map((e) => e.name).slice(0, 2)).toEqual(['trading.engine_status', 'trading.list_signals']);
    c.send({ type: 'chat', text: '', confirm_token: conf.token });
    const done = await c.until((e) => e.type === 'done');
    expect(done.answer).toContain('### 第 1 项：原油主力夜盘收涨 4.2%');
    expect(done.answer).toContain('### 第 2 项：资讯源「新浪财经」连续 3 轮抓取失败');
    expect(done.answer).toMatch(/\*\*今天必须我亲自处理的\*\*：/);
    expect(done.invocations.map((i: any) => i.tool)).toEqual(['trading.engine_status', 'trading.list_signals', 'trading.reconnect_feed']);
    c.close();
  });

  const SCRIPTS: [string, string, (events: any[]) => void][] = [
    ['写入 止损', 'write', (ev) => expect(ev.find((e) => e.type === 'tool_call').risk).toBe('write')],
    ['请拒绝', 'refused', (ev) => expect(ev.find((e) => e.type === 'tool_result')).toMatchObject({ ok: false, refused: true })],
    ['会失败吗', 'failed', (ev) => expect(ev.find((e) => e.type === 'tool_result')).toMatchObject({ ok: false, refused: false })],
    ['拦截一下', 'blocked', (ev) => expect(ev.find((e) => e.type === 'blocked').reason).toBeTruthy()],
    ['来个大结果', 'big result', (ev) => expect(JSON.stringify(ev.find((e) => e.type === 'tool_result').data).length).toBeGreaterThan(64 * 1024)],
    ['markdown 格式', 'markdown', (ev) => expect(ev.find((e) => e.type === 'done').answer).toContain('javascript:alert(1)')],
  ];
  for (const [text, name, check] of SCRIPTS) {
    it(`keyword script: ${name}`, async () => {
      const c = await openChat(sim.url, `web-${name}-x`);
      await c.until((e) => e.type === 'ready');
      c.send({ type: 'chat', text });
      await c.until((e) => e.type === 'done');
      check(c.events);
      c.close();
    });
  }

  it('cancel stops a streaming answer with "cancelled"; the error keyword ends with "error"', async () => {
    const c = await openChat(sim.url, 'web-t4-abc');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '写一篇长文' });
    await c.until((e) => e.type === 'token');
    c.send({ type: 'cancel' });
    await c.until((e) => e.type === 'cancelled');
    const n = c.events.length;
    await new Promise((r) => setTimeout(r, 100));
    expect(c.events.slice(n).filter((e) => e.type === 'token')).toHaveLength(0);
    expect(c.events.some((e) => e.type === 'done')).toBe(false);
    c.send({ type: 'chat', text: '模拟出错' });
    expect((await c.until((e) => e.type === 'error', n)).message).toBeTruthy();
    c.send('not json' as unknown);
    c.ws.send('{broken');
    await c.until((e) => e.type === 'error' && /JSON/.test(e.message), n);
    c.close();
  });
});

describe('fault switches', () => {
  afterEach(() => sim.control.clearFaults());

  it('answers a path prefix with the chosen status and leaves other paths alone', async () => {
    const r = await fetch(`${sim.control.url}/__sim/faults`, { method: 'POST', body: JSON.stringify({ rules: [{ status: 502, prefix: '/api/vuruzavav/' }] }) });
    expect(r.status).toBe(200);
    expect((await call(sim.url, '/api/vuruzavav/trade')).status).toBe(502);
    expect((await call(sim.url, '/api/vuruzavav/news/digest')).status).toBe(502);
    expect((await call(sim.url, '/api/meta')).status).toBe(200);
    sim.control.setFaults('401@~^/api/(meta|bars),429@/api/signals');
    expect((await call(sim.url, '/api/meta')).status).toBe(401);
    expect((await call(sim.url, '/api/bars?symbol=x')).status).toBe(401);
    expect((await call(sim.url, '/api/signals?limit=1')).status).toBe(429);
    expect((await call(sim.url, '/api/chains')).status).toBe(200);
    expect((await fetch(`${sim.control.url}/__sim/faults`, { method: 'DELETE' })).status).toBe(200);
    expect((await call(sim.url, '/api/meta')).status).toBe(200);
  });

  it('malformed answers are 200 with a body that is not JSON; bad fault rules are refused', async () => {
    sim.control.setFaults('malformed@/api/meta');
    const r = await call(sim.url, '/api/meta');
    expect(r.status).toBe(200);
    expect(() => JSON.parse(r.text)).toThrow();
    const bad = await fetch(`${sim.control.url}/__sim/faults`, { method: 'POST', body: JSON.stringify({ list: 'explode@/api' }) });
    expect(bad.status).toBe(400);
  });

  it('hostile mode puts markup payloads into every text field, keys untouched', async () => {
    sim.control.setFaults({ hostile: true });
    const r = await call(sim.url, '/api/vuruzavav/news/digest');
    const item = r.json.clusters[0].items[0];
    expect(Object.keys(item)).toContain('title');
    const texts: string[] = [];
    const walk = (v: unknown) => {
      if (typeof v === 'string') texts.push(v);
      else if (Array.isArray(v)) v.forEach(walk);
      else if (v && typeof v === 'object') Object.values(v).forEach(walk);
    };
    walk(r.json);
    expect(texts.length).toBeGreaterThan(20);
    expect(texts.every((t) => HOSTILE_PAYLOADS.some((p) => t.includes(p)) || t.length > 5000)).toBe(true);
    expect(texts.some((t) => t.includes('<script>'))).toBe(true);
    expect(texts.some((t) => t.includes('\u202e'))).toBe(true);
  });

  it('hostile mode reaches the stream and the chat text, but the chat protocol fields stay intact', async () => {
    sim.control.setFaults({ hostile: true });
    const s = await openStream(`${sim.url}/api/events`);
    sim.control.fireSignal({ symbol: 'SC 原油主连' });
    const [ev] = await s.waitFor(1);
    expect(JSON.parse(ev.data).symbol).not.toBe('SC 原油主连');
    await s.close();
    const c = await openChat(sim.url, 'web-hostile-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '你好' });
    const done = await c.until((e) => e.type === 'done');
    expect(HOSTILE_PAYLOADS.some((p) => done.answer.includes(p)) || done.answer.length > 5000).toBe(true);
    expect(c.events.every((e) => ['ready', 'routed', 'token', 'tool_call', 'tool_result', 'done'].includes(e.type))).toBe(true);
    c.close();
  });

  it('reaches the chat socket too: refused upgrades, and frames a client must drop', async () => {
    sim.control.setFaults('502@/ws/');
    await expect(openChat(sim.url, 'web-f1-x')).rejects.toThrow(/502/);
    sim.control.setFaults('malformed@/ws/vuruzavav/chat');
    const c = await openChat(sim.url, 'web-f2-x');
    await c.until((e) => e.type === 'ready');
    expect(c.events[0]).toMatchObject({ type: '(not json)' });
    expect(c.events[1].type).toBeUndefined();
    c.close();
  });

  it('drop cuts the connection; delay slows the answer; stop and start listening', async () => {
    sim.control.setFaults('drop@/api/chains,delay=300@/api/vuruzavav/engine');
    await expect(fetch(`${sim.url}/api/chains`)).rejects.toThrow();
    const t0 = Date.now();
    expect((await call(sim.url, '/api/vuruzavav/engine')).status).toBe(200);
    expect(Date.now() - t0).toBeGreaterThanOrEqual(280);
    sim.control.clearFaults();
    const stop = await fetch(`${sim.control.url}/__sim/stop-listening`, { method: 'POST' });
    expect((await stop.json()).listening).toBe(false);
    await expect(fetch(`${sim.url}/api/health`)).rejects.toThrow();
    const state = await (await fetch(`${sim.control.url}/__sim/state`)).json();
    expect(state.listening).toBe(false);
    const foreign = await fetch(`${sim.control.url}/__sim/start-listening`, { method: 'POST', headers: { Origin: 'https://example.org' } });
    expect(foreign.status).toBe(403);
    expect((await (await fetch(`${sim.control.url}/__sim/state`)).json()).listening).toBe(false);
    await fetch(`${sim.control.url}/__sim/start-listening`, { method: 'POST' });
    expect((await call(sim.url, '/api/health')).status).toBe(200);
  });
});

describe('determinism', () => {
  it('the same seed and clock give the same answers; another seed gives others', async () => {
    const startAt = 1_797_000_000;
    const opts = { port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, startAt, freezeClock: true };
    const [a, b, c] = await Promise.all([startSim({ ...opts, seed: 7 }), startSim({ ...opts, seed: 7 }), startSim({ ...opts, seed: 8 })]);
    try {
      const paths = ['/api/signals?limit=50', '/api/bars?symbol=CN.SHFE.cu888&timeframe=15m&limit=200&ma=5', '/api/vuruzavav/trade', '/api/vuruzavav/news/digest', '/api/chains', '/api/vuruzavav/macro'];
      for (const p of paths) {
        const [x, y, z] = await Promise.all([call(a.url, p), call(b.url, p), call(c.url, p)]);
        expect(x.text, p).toBe(y.text);
        expect(x.text, p).not.toBe(z.text);
      }
      a.control.fireSignal();
      b.control.fireSignal();
      const [x, y] = await Promise.all([call(a.url, '/api/signals?limit=1'), call(b.url, '/api/signals?limit=1')]);
      expect(x.text).toBe(y.text);
    } finally {
      await Promise.all([a.close(), b.close(), c.close()]);
    }
  });
});

describe('static files', () => {
  it('serves the build on the same origin, falls back to index.html and stays inside its folder', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'sim-static-'));
    mkdirSync(join(dir, 'assets'));
    writeFileSync(join(dir, 'index.html'), '<!doctype html><title>青隼</title>');
    writeFileSync(join(dir, 'assets', 'app.js'), 'console.log(1)');
    writeFileSync(join(tmpdir(), 'sim-secret.txt'), 'secret');
    const s = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, staticDir: dir });
    try {
      const page = await fetch(`${s.url}/`);
      expect(page.headers.get('content-type')).toContain('text/html');
      expect(await page.text()).toContain('青隼');
      const js = await fetch(`${s.url}/assets/app.js`);
      expect(js.headers.get('content-type')).toContain('javascript');
      expect(await (await fetch(`${s.url}/some/route`)).text()).toContain('青隼');
      for (const evil of ['/../sim-secret.txt', '/%2e%2e/sim-secret.txt', '/assets/..%2f..%2fsim-secret.txt']) {
        expect(await (await fetch(`${s.url}${evil}`)).text()).not.toContain('secret');
      }
      expect((await call(s.url, '/api/meta')).status).toBe(200);
    } finally {
      await s.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
