// @vitest-environment node
/** The chat scripts that show the client's harder cases, and the session list's failure modes. */
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { LONG_ANSWER, LONG_ANSWER_CHARS } from '../chat.ts';
import { parseFaultList } from '../faults.ts';
import { startSim, type SimHandle } from '../index.ts';
import { call, openChat, type ChatEvent } from './helpers.ts';

let sim: SimHandle;
beforeAll(async () => {
  sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, chatTokenMs: 1, confirmWaitMs: 60_000 });
});
afterAll(() => sim.close());
afterEach(() => sim.control.clearFaults());

const closed = (c: Awaited<ReturnType<typeof openChat>>) => new Promise<void>((r) => (c.ws.readyState === c.ws.CLOSED ? r() : c.ws.once('close', () => r())));

describe('chat scripts', () => {
  it('"全部事件" sends every event kind in one turn and leaves a confirmation pending that is honoured once', async () => {
    const c = await openChat(sim.url, 'web-every-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '全部事件' });
    const done = await c.until((e) => e.type === 'done');
    const evs = c.events;
    expect(new Set(evs.map((e) => e.type))).toEqual(new Set(['ready', 'routed', 'token', 'tool_call', 'tool_result', 'blocked', 'confirmation', 'done']));
    expect(evs.filter((e) => e.type === 'routed').map((e) => e.domain)).toEqual(['trading', 'research']);
    const calls = evs.filter((e) => e.type === 'tool_call');
    expect(calls.map((e) => e.risk)).toEqual(['read', 'read', 'write', 'read', 'write', 'delete', undefined, 'read', 'read', 'read', 'external']);
    // the first call is announced twice under one id
    expect(calls[0].id).toBe(calls[1].id);
    const results = evs.filter((e) => e.type === 'tool_result');
    expect(results.map((e) => [e.ok, e.refused])).toEqual([[true, false], [false, true], [false, false], [true, false]]);
    expect(evs.find((e) => e.type === 'blocked')?.id).toBe(calls[4].id);
    const confirmation = evs.find((e) => e.type === 'confirmation')!;
    expect(confirmation.id).toBe(calls[10].id);
    expect(done.pending).toEqual({ tool: 'notify.push', token: confirmation.token });
    expect(done.invocations.filter((i: { tool: string }) => i.tool === 'quote.get')).toHaveLength(2);

    const mark = c.events.length;
    c.send({ type: 'chat', text: '', confirm_token: confirmation.token });
    const again = await c.until((e) => e.type === 'done', mark);
    expect(c.events.slice(mark).find((e) => e.type === 'tool_call')).toMatchObject({ id: confirmation.id, risk: 'external' });
    expect(again.answer).toBe('已推送到手机。');
    const late = c.events.length;
    c.send({ type: 'chat', text: '', confirm_token: confirmation.token });
    expect((await c.until((e) => e.type === 'error', late)).message).toMatch(/令牌无效/);
    c.close();
  });

  it('"长答" streams 1,900 tokens of four code units with every block kind and hostile text', async () => {
    const c = await openChat(sim.url, 'web-long-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '来一个长答' });
    const done = await c.until((e) => e.type === 'done', 0, 20_000);
    const tokens = c.events.filter((e) => e.type === 'token').map((e) => e.text as string);
    expect(tokens).toHaveLength(1900);
    expect(tokens.every((t) => t.length === 4)).toBe(true);
    expect(tokens.join('')).toBe(LONG_ANSWER);
    expect(done.answer).toBe(LONG_ANSWER);
    expect(LONG_ANSWER).toHaveLength(LONG_ANSWER_CHARS);
    for (const re of [/^# /m, /^## /m, /^#### /m, /^##### /m, /^###### /m, /^- /m, /^\* /m, /^\+ /m, /^1\. /m, /^2\) /m, /^\|:---\|/m, /\\\|/, /^> /m, /^---$/m, /^\*\*\*$/m, /^ {2}续行/m]) {
      expect(LONG_ANSWER).toMatch(re);
    }
    for (const hostile of ['<script>alert(1)</script>', 'onerror=alert(1)', '](javascript:alert(1))', '![图片]', '\u202e', '****', '``', '<a href=']) {
      expect(LONG_ANSWER).toContain(hostile);
    }
    c.close();
  });

  it('"坏帧" puts frames a client must drop between good tokens', async () => {
    const c = await openChat(sim.url, 'web-bad-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '坏帧' });
    const done = await c.until((e) => e?.type === 'done');
    const bad = c.events.filter((e) => typeof e !== 'object' || e === null || Array.isArray(e) || typeof (e as ChatEvent).type !== 'string' || e.type === '(not json)');
    expect(bad).toHaveLength(6);
    expect(c.events.filter((e) => e?.type === 'token').map((e) => e.text).join('')).toBe(done.answer);
    c.close();
  });

  it('"断线" cuts the socket as the question arrives, once; asked again the question is answered', async () => {
    const c = await openChat(sim.url, 'web-drop-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '断线了吗' });
    await closed(c);
    expect(c.events.map((e) => e.type)).toEqual(['ready']);
    const d = await openChat(sim.url, 'web-drop-x');
    await d.until((e) => e.type === 'ready');
    d.send({ type: 'chat', text: '断线了吗' });
    expect((await d.until((e) => e.type === 'done')).answer).toMatch(/^## 结论/);
    d.close();
  });

  it('"中途断线" cuts the socket in mid-turn; the engine keeps the question in its history', async () => {
    const c = await openChat(sim.url, 'web-mid-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '中途断线' });
    await closed(c);
    expect(c.events.map((e) => e.type)).toEqual(expect.arrayContaining(['routed', 'token', 'tool_call']));
    expect(c.events.some((e) => e.type === 'done')).toBe(false);
    const d = await openChat(sim.url, 'web-mid-x');
    expect((await d.until((e) => e.type === 'ready')).history).toBe(1);
    d.close();
  });

  it('"反复断线" cuts the socket and closes the next two connections right after they open', async () => {
    const c = await openChat(sim.url, 'web-flap-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '反复断线' });
    await closed(c);
    for (let i = 0; i < 2; i++) {
      const d = await openChat(sim.url, 'web-flap-x');
      await closed(d);
      expect(d.events).toEqual([]);
    }
    const e = await openChat(sim.url, 'web-flap-x');
    await e.until((x) => x.type === 'ready');
    e.close();
  });

  it.each([
    ['重置', { reset: true, history: 0 }],
    ['就绪', { reset: false, history: 1 }],
  ])('"%s" sends "ready" in mid-turn', async (text, ready) => {
    const c = await openChat(sim.url, `web-ready-${ready.reset}`);
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text });
    await c.until((e) => e.type === 'routed');
    const mark = c.events.findIndex((e) => e.type === 'routed');
    const again = await c.until((e) => e.type === 'ready', mark);
    expect(again).toMatchObject({ ...ready, llm: { configured: true } });
    expect(c.events.slice(mark).some((e) => e.type === 'token')).toBe(true);
    c.close();
  });

  it('"稍后确认" ends the turn at once with the confirmation pending; the token works after a reconnect', async () => {
    const c = await openChat(sim.url, 'web-later-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '稍后确认' });
    const done = await c.until((e) => e.type === 'done');
    expect(done.pending.tool).toBe('notify.push');
    c.close();
    const d = await openChat(sim.url, 'web-later-x');
    await d.until((e) => e.type === 'ready');
    d.send({ type: 'chat', text: '', confirm_token: done.pending.token });
    expect((await d.until((e) => e.type === 'done')).answer).toBe('已推送到手机。');
    d.close();
  });

  it('records the frames each conversation sent', async () => {
    const c = await openChat(sim.url, 'web-rec-x');
    await c.until((e) => e.type === 'ready');
    c.send({ type: 'chat', text: '你好', history: [{ role: 'user', content: '早' }], research: 'deep' });
    await c.until((e) => e.type === 'done');
    c.send({ type: 'cancel' });
    await c.until((e) => e.type === 'cancelled');
    expect(sim.control.server.chat.received.filter((r) => r.session === 'web-rec-x').map((r) => r.frame)).toEqual([
      { type: 'chat', text: '你好', history: [{ role: 'user', content: '早' }], research: 'deep' },
      { type: 'cancel' },
    ]);
    c.close();
  });
});

describe('conversation list failure modes', () => {
  it('reads a method in a fault item', () => {
    expect(parseFaultList('502@POST:/api/vuruzavav/chat/sessions,404@delete:~/chat/sessions/web-x$').rules).toEqual([
      { status: 502, method: 'POST', prefix: '/api/vuruzavav/chat/sessions' },
      { status: 404, method: 'DELETE', regex: '/chat/sessions/web-x$' },
    ]);
  });

  it('a registration can fail while the list still answers, and a delete of one conversation can be refused', async () => {
    sim.control.setFaults('502@POST:/api/vuruzavav/chat/sessions,404@DELETE:~/chat/sessions/web-local-only$');
    const save = await call(sim.url, '/api/vuruzavav/chat/sessions', { method: 'POST', body: { id: 'web-s1', title: '原油', msg_count: 2, device: 'pc' } });
    expect(save.status).toBe(502);
    const list = await call(sim.url, '/api/vuruzavav/chat/sessions');
    expect(list.status).toBe(200);
    expect(list.json.sessions.map((s: { id: string }) => s.id)).not.toContain('web-s1');
    expect((await call(sim.url, '/api/vuruzavav/chat/sessions/web-local-only', { method: 'DELETE' })).status).toBe(404);
    expect((await call(sim.url, '/api/vuruzavav/chat/sessions/mobile-7k2p9x-seed', { method: 'DELETE' })).json).toEqual({ ok: true, deleted: 1 });
    sim.control.setFaults('503@/api/vuruzavav/chat/sessions');
    expect((await call(sim.url, '/api/vuruzavav/chat/sessions')).status).toBe(503);
  });
});
