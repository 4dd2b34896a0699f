/**
 * The chat socket with a scripted assistant. Keywords in the question choose the script (see README):
 * an outward action that needs confirmation, a write, a refused or blocked or failing tool, an error,
 * a slow answer for cancelling, or the default read-tool answer in Markdown.
 */
import { randomBytes } from 'node:crypto';
import type { IncomingMessage } from 'node:http';
import http from 'node:http';
import type { Socket } from 'node:net';
import { WebSocketServer, type WebSocket } from 'ws';
import { matchingRules, type FaultState } from './faults.ts';
import type { Principal } from './state/accounts.ts';
import type { World } from './state/world.ts';

export const CHAT_PATH = '/ws/vuruzavav/chat';

/** The first sentence of the morning digest card's review prompt, which gets its own script. */
export const MORNING_PROMPT_START = '你是我的交易助理。下面是今天晨报里需要我拍板的事项。';

type Invocation = { tool: string; ok: boolean; refused?: boolean; data?: unknown; error?: string; duration_ms: number };
type Pending = { session: string; id: string; tool: string; args: Record<string, unknown>; question: string; expires: number };

type HubOptions = {
  tokenMs: number;
  llmConfigured: boolean;
  transform: (v: unknown) => unknown;
  authenticate: (token: string | null) => Principal | null;
  faults: () => FaultState;
  /** how long a turn waits for a confirmation before ending with the token pending */
  confirmWaitMs: number;
};

class Cancelled extends Error {}

/** One connected conversation. */
class Conversation {
  turn: { cancelled: boolean } | null = null;
  /** confirmation tokens the running turn waits for */
  private waiters = new Map<string, (p: Pending) => void>();

  constructor(
    readonly hub: ChatHub,
    readonly ws: WebSocket,
    readonly session: string,
  ) {}

  send(event: Record<string, unknown>) {
    if (this.ws.readyState === this.ws.OPEN) this.ws.send(JSON.stringify(this.hub.opts.transform(event)));
  }

  private async pause(turn: { cancelled: boolean }, ms: number) {
    if (ms > 0) await new Promise((r) => setTimeout(r, ms));
    if (turn.cancelled || this.ws.readyState !== this.ws.OPEN) throw new Cancelled();
  }

  private async stream(turn: { cancelled: boolean }, text: string, slow = 1) {
    for (const piece of splitTokens(text)) {
      await this.pause(turn, this.hub.opts.tokenMs * slow);
      this.send({ type: 'token', text: piece });
    }
  }

  onMessage(raw: string) {
    let msg: Record<string, unknown>;
    try {
      const v = JSON.parse(raw);
      if (!v || typeof v !== 'object' || Array.isArray(v)) throw new Error('not an object');
      msg = v;
      this.hub.record(this.session, msg);
    } catch {
      this.send({ type: 'error', message: '收到的消息不是合法 JSON' });
      return;
    }
    if (msg.type === 'cancel') {
      if (this.turn) this.turn.cancelled = true;
      this.turn = null;
      this.send({ type: 'cancelled' });
      return;
    }
    if (msg.type !== 'chat') {
      this.send({ type: 'error', message: `不认识的消息类型：${String(msg.type)}` });
      return;
    }
    const confirm = typeof msg.confirm_token === 'string' ? msg.confirm_token : '';
    const text = typeof msg.text === 'string' ? msg.text : '';
    if (confirm) {
      const waiter = this.waiters.get(confirm);
      if (!waiter && this.turn) {
        // the token stays good: confirm again once this turn is over
        this.send({ type: 'error', message: '上一轮还没答完，等它结束再确认' });
        return;
      }
      const p = this.hub.redeem(confirm, this.session);
      if (!p) {
        this.send({ type: 'error', message: '确认令牌无效或已过期，请重新发起这次操作' });
        return;
      }
      if (waiter) waiter(p);
      else void this.run((t) => this.confirmed(t, p, []));
      return;
    }
    if (!text.trim()) {
      this.send({ type: 'error', message: '问题是空的' });
      return;
    }
    if (this.turn) {
      this.send({ type: 'error', message: '上一轮还没答完，先停掉或等它结束' });
      return;
    }
    const research = typeof msg.research === 'string' ? msg.research : '';
    const history = Array.isArray(msg.history) ? msg.history.length : 0;
    const lower = text.startsWith(MORNING_PROMPT_START) ? '' : text.toLowerCase();
    if (/反复断线|flap/.test(lower)) {
      // gone before answering, and the next two connections of this conversation close as they open
      this.hub.dropAfterOpen(this.session, 2);
      this.ws.terminate();
      return;
    }
    if (!/中途断线|drop mid/.test(lower) && /没回音|断线|\bdrop\b/.test(lower) && this.hub.dropOnce(`${this.session}\n${text}`)) {
      // the engine goes down as the question arrives: no answer of any kind; asked again, it answers
      this.ws.terminate();
      return;
    }
    this.hub.addHistory(this.session, 1);
    void this.run((t) => this.answer(t, text, research, history));
  }

  private async run(body: (turn: { cancelled: boolean }) => Promise<void>) {
    const turn = { cancelled: false };
    this.turn = turn;
    try {
      await body(turn);
      this.hub.addHistory(this.session, 1);
    } catch (e) {
      if (!(e instanceof Cancelled)) this.send({ type: 'error', message: `助手出错：${e instanceof Error ? e.message : String(e)}` });
    } finally {
      if (this.turn === turn) this.turn = null;
    }
  }

  private callId(): string {
    return `call_${randomBytes(6).toString('hex')}`;
  }

  private async tool(turn: { cancelled: boolean }, name: string, risk: 'read' | 'write' | 'external', args: Record<string, unknown>, result: () => Invocation, invocations: Invocation[]) {
    const id = this.callId();
    await this.pause(turn, this.hub.opts.tokenMs * 2);
    this.send({ type: 'tool_call', id, name, risk, args });
    await this.pause(turn, this.hub.opts.tokenMs * 6);
    const inv = result();
    invocations.push(inv);
    this.send({ type: 'tool_result', id, ok: inv.ok, refused: !!inv.refused, data: inv.data ?? null, error: inv.error ?? null, duration_ms: inv.duration_ms });
    return id;
  }

  private async answer(turn: { cancelled: boolean }, text: string, research: string, history: number) {
    const w = this.hub.world;
    const q = text.toLowerCase();
    const has = (re: RegExp) => re.test(q);
    const invocations: Invocation[] = [];

    if (text.startsWith(MORNING_PROMPT_START)) {
      await this.morningReview(turn, text, invocations);
      return;
    }

    if (has(/全部事件|所有事件|every event/)) {
      await this.everyEvent(turn, text);
      return;
    }

    if (has(/长答|完整格式|long answer/)) {
      this.send({ type: 'routed', domain: 'research' });
      const pieces = longAnswerTokens();
      for (const piece of pieces) {
        await this.pause(turn, this.hub.opts.tokenMs / 4);
        this.send({ type: 'token', text: piece });
      }
      this.send({ type: 'done', answer: LONG_ANSWER, invocations });
      return;
    }

    if (has(/坏帧|malformed/)) {
      this.send({ type: 'routed', domain: 'general' });
      await this.stream(turn, '下面夹着几帧坏数据，');
      for (const raw of ['{"type": "token", "text": ', JSON.stringify({ text: '没有 type' }), JSON.stringify(['token', 'x']), 'null', '"token"', JSON.stringify({ type: 7, text: 'type 不是文字' })]) {
        await this.pause(turn, this.hub.opts.tokenMs);
        this.sendRaw(raw);
      }
      await this.stream(turn, '它们都该被丢掉，这句话照常显示。');
      this.send({ type: 'done', answer: '下面夹着几帧坏数据，它们都该被丢掉，这句话照常显示。', invocations });
      return;
    }

    if (has(/中途断线|drop mid/)) {
      this.send({ type: 'routed', domain: 'trading' });
      await this.stream(turn, '先看一下引擎状态，然后');
      await this.pause(turn, this.hub.opts.tokenMs * 2);
      this.send({ type: 'tool_call', id: this.callId(), name: 'trading.engine_status', risk: 'read', args: {} });
      await this.pause(turn, this.hub.opts.tokenMs * 2);
      this.ws.terminate();
      throw new Cancelled();
    }

    if (has(/重置|\breset\b/)) {
      this.send({ type: 'routed', domain: 'general' });
      await this.stream(turn, '这段回答会被重置掉');
      await this.pause(turn, this.hub.opts.tokenMs * 2);
      this.hub.history.delete(this.session);
      this.send({ type: 'ready', session: this.session, reset: true, history: 0, llm: this.hub.llm() });
      return;
    }

    if (has(/就绪|resume/)) {
      this.send({ type: 'routed', domain: 'general' });
      await this.stream(turn, '说到一半，引擎重新就绪了');
      await this.pause(turn, this.hub.opts.tokenMs * 2);
      this.send({ type: 'ready', session: this.session, reset: false, history: this.hub.history.get(this.session) ?? 1, llm: this.hub.llm() });
      return;
    }

    if (has(/稍后确认|confirm later/)) {
      this.send({ type: 'routed', domain: 'trading' });
      const tool = 'notify.push';
      const args = { channel: 'bark', title: '稍后确认的推送', body: text.slice(0, 60) };
      const id = this.callId();
      await this.stream(turn, '这条推送要你确认，');
      this.send({ type: 'tool_call', id, name: tool, risk: 'external', args });
      const token = this.hub.issue({ session: this.session, id, tool, args, question: text });
      await this.pause(turn, this.hub.opts.tokenMs);
      this.send({ type: 'confirmation', id, token });
      const answer = '这条推送要你确认，不急，想好了再点「确认执行」。';
      await this.stream(turn, '不急，想好了再点「确认执行」。');
      this.send({ type: 'done', answer, invocations, pending: { tool, token } });
      return;
    }

    if (has(/出错|报错|\berror\b/)) {
      this.send({ type: 'routed', domain: 'general' });
      await this.stream(turn, '我先看一下');
      await this.pause(turn, this.hub.opts.tokenMs * 2);
      this.send({ type: 'error', message: '模型服务暂时不可用（模拟错误），稍后再问一次' });
      throw new Cancelled();
    }

    if (has(/下单|开仓|推送|发送|对外|external/)) {
      this.send({ type: 'routed', domain: 'trading' });
      const pushing = has(/推送|发送/);
      const tool = pushing ? 'notify.push' : 'trading.place_order';
      const ins = w.market.continuousOf(w.market.products()[0]);
      const args = pushing
        ? { channel: 'bark', title: '原油主连触发放量突破', body: text.slice(0, 60) }
        : { symbol: ins.symbol, side: 'buy', amount: 50000, reason: text.slice(0, 60) };
      const intro = `这是一次**对外动作**（${pushing ? '推送到手机' : '纸上账户下单'}），需要你先确认。\n\n`;
      await this.stream(turn, intro);
      const wait = '点卡片上的「确认执行」我就去做；不想做就点拒绝。\n\n';
      // the turn stays open until the confirmation arrives; after a while it ends with the token pending
      const r = await this.externalCall(turn, tool, args, text, invocations, () => outcome(tool));
      if (!r.ran) {
        this.send({ type: 'done', answer: `${intro}${wait}`, invocations, pending: { tool, token: r.token } });
        return;
      }
      const answer = doneText(tool, args);
      await this.stream(turn, answer);
      this.send({ type: 'done', answer: `${intro}${answer}`, invocations });
      return;
    }

    if (has(/格式|markdown/)) {
      this.send({ type: 'routed', domain: 'general' });
      await this.stream(turn, MARKDOWN_SHOWCASE);
      this.send({ type: 'done', answer: MARKDOWN_SHOWCASE, invocations });
      return;
    }

    if (has(/慢|长文|slow/)) {
      this.send({ type: 'routed', domain: 'research' });
      const para = '这是一段很长的分析，用来演示流式输出和中途停止。市场结构、资金流向、期限结构和波动率会依次展开。\n\n';
      await this.stream(turn, `## 长篇分析\n\n${para.repeat(30)}`, 3);
      this.send({ type: 'done', answer: '', invocations });
      return;
    }

    if (has(/大结果|big result/)) {
      // a read whose result is far over 64 KB: a client shows its beginning and says it was cut
      this.send({ type: 'routed', domain: 'trading' });
      await this.tool(turn, 'trading.list_signals', 'read', { limit: 2000, since: '30d' }, () => ({ tool: 'trading.list_signals', ok: true, data: bigSignalList(2000), duration_ms: 420 }), invocations);
      const answer = '近 30 天的信号一共 **2000** 条，结果很长，卡片里只显示开头一部分。';
      await this.stream(turn, answer);
      this.send({ type: 'done', answer, invocations });
      return;
    }

    if (has(/拦截|blocked/)) {
      this.send({ type: 'routed', domain: 'trading' });
      const id = this.callId();
      await this.pause(turn, this.hub.opts.tokenMs * 2);
      this.send({ type: 'tool_call', id, name: 'trading.close_all', risk: 'write', args: { book: 'option' } });
      await this.pause(turn, this.hub.opts.tokenMs * 2);
      this.send({ type: 'blocked', id, reason: '风控拦截：AI 不能一键全平，请在交易台手动操作' });
      const answer = '全平被风控拦下了。要平仓请在**交易台**手动操作。';
      await this.stream(turn, answer);
      this.send({ type: 'done', answer, invocations: [{ tool: 'trading.close_all', ok: false, refused: true, error: '风控拦截', duration_ms: 0 }] });
      return;
    }

    if (has(/拒绝|refuse/)) {
      this.send({ type: 'routed', domain: 'trading' });
      await this.tool(turn, 'rules.update', 'write', { rule_id: 'range-break-1m', enabled: false }, () => ({ tool: 'rules.update', ok: false, refused: true, error: '你的账号没有「规则管理」权限', duration_ms: 12 }), invocations);
      const answer = '改规则被拒绝了：你的账号没有「规则管理」权限，请联系管理员。';
      await this.stream(turn, answer);
      this.send({ type: 'done', answer, invocations });
      return;
    }

    if (has(/失败|fail/)) {
      this.send({ type: 'routed', domain: 'research' });
      await this.tool(turn, 'research.macro', 'read', { force: true }, () => ({ tool: 'research.macro', ok: false, error: '数据源超时（模拟）', duration_ms: 8000 }), invocations);
      const answer = '大类资产数据这次没取到（数据源超时），稍后再试。';
      await this.stream(turn, answer);
      this.send({ type: 'done', answer, invocations });
      return;
    }

    if (has(/锁仓|改线|止损|写入|write/)) {
      this.send({ type: 'routed', domain: 'trading' });
      const pos = w.trading.positions.find((p) => p.instrument === 'option');
      const args = pos ? { symbol: pos.symbol, stop: pos.stop ?? Number((pos.entry_underlying * 0.98).toFixed(2)) } : { symbol: 'none' };
      await this.tool(turn, 'trading.set_lines', 'write', args, () => {
        if (!pos) return { tool: 'trading.set_lines', ok: false, error: '没有期权持仓', duration_ms: 5 };
        const r = w.trading.setLines(pos.symbol, { stop: args.stop });
        return { tool: 'trading.set_lines', ok: r.status === 200, data: r.body, error: r.status === 200 ? undefined : String((r.body as { error?: string }).error), duration_ms: 40 };
      }, invocations);
      const answer = pos ? `已把 **${pos.code}** 的止损设在 \`${args.stop}\`（标的价）。` : '现在没有期权持仓，线没处可设。';
      await this.stream(turn, answer);
      this.send({ type: 'done', answer, invocations });
      return;
    }

    const domain = has(/研究|财报|价差|宏观|research/) ? 'research' : has(/新闻|资讯|news/) ? 'news' : has(/持仓|仓位|交易|信号|trade|position/) ? 'trading' : 'general';
    this.send({ type: 'routed', domain });
    await this.tool(turn, 'trading.engine_status', 'read', {}, () => {
      const h = w.engine.health({ password: false, token: false });
      return { tool: 'trading.engine_status', ok: true, data: { live: h.live, healthy: h.healthy, signals_fired: h.signals_fired, feeds: h.feeds.length }, duration_ms: 23 };
    }, invocations);
    if (domain === 'news') {
      await this.tool(turn, 'news.digest', 'read', { limit: 5 }, () => ({ tool: 'news.digest', ok: true, data: { clusters: w.news.digest().clusters.length }, duration_ms: 61 }), invocations);
    }
    if (domain === 'trading') {
      await this.tool(turn, 'trading.positions', 'read', { book: 'option' }, () => ({ tool: 'trading.positions', ok: true, data: { count: w.trading.positions.length }, duration_ms: 17 }), invocations);
    }
    const answer = this.markdownAnswer(text, domain, research, history);
    await this.stream(turn, answer);
    this.send({ type: 'done', answer, invocations });
  }

  /**
   * An outward call inside a running turn: announce it, hand out the confirmation token, and wait
   * (up to confirmWaitMs) for the token to come back. Answers whether it ran.
   */
  private async externalCall(turn: { cancelled: boolean }, tool: string, args: Record<string, unknown>, question: string, invocations: Invocation[], run: () => unknown): Promise<{ ran: boolean; token: string }> {
    const id = this.callId();
    await this.pause(turn, this.hub.opts.tokenMs * 2);
    this.send({ type: 'tool_call', id, name: tool, risk: 'external', args });
    const token = this.hub.issue({ session: this.session, id, tool, args, question });
    // the waiter is in place before the token goes out, so a quick confirmation is never missed
    let got: Pending | null = null;
    this.waiters.set(token, (p) => (got = p));
    try {
      await this.pause(turn, this.hub.opts.tokenMs * 2);
      this.send({ type: 'confirmation', id, token });
      await this.stream(turn, '点卡片上的「确认执行」我就去做；不想做就点拒绝。\n\n');
      const until = Date.now() + this.hub.opts.confirmWaitMs;
      while (!got && Date.now() < until) await this.pause(turn, 25);
    } finally {
      this.waiters.delete(token);
    }
    if (!got) return { ran: false, token };
    await this.pause(turn, this.hub.opts.tokenMs);
    this.send({ type: 'tool_call', id, name: tool, risk: 'external', args });
    await this.pause(turn, this.hub.opts.tokenMs * 4);
    const data = run();
    invocations.push({ tool, ok: true, data, duration_ms: 300 });
    this.send({ type: 'tool_result', id, ok: true, refused: false, data, error: null, duration_ms: 300 });
    return { ran: true, token };
  }

  /** The morning digest review: check the engine, fix a feed (with confirmation), close the normal items. */
  private async morningReview(turn: { cancelled: boolean }, text: string, invocations: Invocation[]) {
    const w = this.hub.world;
    this.send({ type: 'routed', domain: 'trading' });
    const items = [...text.matchAll(/^(\d+)\. 【(.+?)】(.+?) —— (.*)$/gm)].map((m) => ({ n: Number(m[1]), label: m[2], title: m[3], detail: m[4] }));
    const feedLine = /数据源=(\S+)/.exec(text);
    await this.stream(turn, '先到引擎里取证。\n\n');
    await this.tool(turn, 'trading.engine_status', 'read', {}, () => {
      const h = w.engine.health({ password: false, token: false });
      return { tool: 'trading.engine_status', ok: true, data: { live: h.live, feeds: h.feeds, lagging: h.symbols.filter((x) => x.lag_s > 60).map((x) => x.symbol) }, duration_ms: 31 };
    }, invocations);
    await this.tool(turn, 'trading.list_signals', 'read', { limit: 20 }, () => ({ tool: 'trading.list_signals', ok: true, data: { recent: w.engine.signals.slice(-5).map((x) => x.dedup_key) }, duration_ms: 18 }), invocations);
    let fixed = false;
    if (feedLine) {
      await this.stream(turn, `数据源「${feedLine[1]}」看起来是假死，我需要踢它重连 —— 这一步要你确认。\n\n`);
      const r = await this.externalCall(turn, 'trading.reconnect_feed', { feed: feedLine[1] }, text, invocations, () => ({ feed: feedLine[1], reconnected: true }));
      fixed = r.ran;
    }
    const normal = items.find((it) => !/数据源|资讯源/.test(it.title) && it.n > 1);
    if (normal) {
      await this.tool(turn, 'trading.mark_symbol_ok', 'write', { symbol: 'MA 甲醇主连', reason: '夜盘清淡，非故障' }, () => ({ tool: 'trading.mark_symbol_ok', ok: true, data: { marked: true }, duration_ms: 12 }), invocations);
    }
    const blocks = (items.length ? items : [{ n: 1, label: '交易', title: '晨报没有条目', detail: '' }]).map((it) => [
      `### 第 ${it.n} 项：${it.title}`,
      `**现状**：${/数据源|资讯源/.test(it.title) ? (fixed ? '这一路已重连，最新一轮抓取正常' : '这一路仍在失败，重连没有得到确认') : `引擎存活，最近 ${w.engine.signals.length} 条信号里有相关记录`}`,
      `**判定**：${it === normal ? '正常 —— 已核实并标记' : '需要干预'}`,
      `**建议动作**：${it === normal ? '无需动作' : '看一下交易台上的持仓与止损线'}`,
      `**要我拍板**：${it === normal ? '否' : '是，定一下是否减仓'}`,
    ].join('\n\n'));
    const answer = `${blocks.join('\n\n')}\n\n**今天必须我亲自处理的**：${items.filter((it) => it !== normal).map((it) => `第 ${it.n} 项`).join('、') || '无'}`;
    await this.stream(turn, answer);
    this.send({ type: 'done', answer: `先到引擎里取证。\n\n${answer}`, invocations });
  }

  private async confirmed(turn: { cancelled: boolean }, p: Pending, invocations: Invocation[]) {
    await this.pause(turn, this.hub.opts.tokenMs);
    this.send({ type: 'tool_call', id: p.id, name: p.tool, risk: 'external', args: p.args });
    await this.pause(turn, this.hub.opts.tokenMs * 6);
    const data = outcome(p.tool);
    const inv: Invocation = { tool: p.tool, ok: true, data, duration_ms: 120 };
    invocations.push(inv);
    this.send({ type: 'tool_result', id: p.id, ok: true, refused: false, data, error: null, duration_ms: 120 });
    const answer = doneText(p.tool, p.args);
    await this.stream(turn, answer);
    this.send({ type: 'done', answer, invocations });
  }

  /** Sends a frame as it stands (malformed frames on purpose). */
  sendRaw(raw: string) {
    if (this.ws.readyState === this.ws.OPEN) this.ws.send(raw);
  }

  /**
   * One turn with every event the socket knows: two "routed" messages, tokens, calls of every risk
   * (and one the engine does not classify, one without risk), a call announced twice under one id,
   * results that succeed, are refused and fail, a blocked call, calls left for "done" to pair by
   * name (two of the same tool, a third of it without invocation), and an outward call whose
   * confirmation is still pending when "done" ends the turn.
   */
  private async everyEvent(turn: { cancelled: boolean }, text: string) {
    const step = () => this.pause(turn, this.hub.opts.tokenMs);
    const call = async (name: string, risk: string | undefined, args: Record<string, unknown>) => {
      const id = this.callId();
      await step();
      this.send(risk === undefined ? { type: 'tool_call', id, name, args } : { type: 'tool_call', id, name, risk, args });
      return id;
    };
    const result = async (id: string, ok: boolean, refused: boolean, data: unknown, error: string | null, ms: number) => {
      await step();
      this.send({ type: 'tool_result', id, ok, refused, data, error, duration_ms: ms });
    };
    this.send({ type: 'routed', domain: 'trading' });
    await this.stream(turn, '先把每一类工具都走一遍。\n\n');
    const status = await call('trading.engine_status', 'read', {});
    await step();
    this.send({ type: 'tool_call', id: status, name: 'trading.engine_status', risk: 'read', args: {} });
    await result(status, true, false, { live: true, healthy: true }, null, 23);
    const lines = await call('trading.set_lines', 'write', { symbol: 'SC 原油主连', stop: 612.5 });
    await result(lines, false, true, null, '你的账号没有「改线」权限', 9);
    const macro = await call('research.macro', 'read', { force: true });
    await result(macro, false, false, null, '数据源超时（模拟）', 8000);
    const closeAll = await call('trading.close_all', 'write', { book: 'option' });
    await step();
    this.send({ type: 'blocked', id: closeAll, reason: '风控拦截：AI 不能一键全平' });
    const purge = await call('storage.purge', 'delete', { older_than_days: 30 });
    await result(purge, true, false, { removed: 12 }, null, 40);
    await this.stream(turn, '第一段到这里。');
    this.send({ type: 'routed', domain: 'research' });
    await this.stream(turn, '再取几个报价，');
    await call('news.digest', undefined, { limit: 5 });
    await call('quote.get', 'read', { symbol: 'SC 原油主连' });
    await call('quote.get', 'read', { symbol: 'AU 沪金主连' });
    await call('quote.get', 'read', { symbol: 'CU 沪铜主连' });
    const tool = 'notify.push';
    const args = { channel: 'bark', title: '全部事件演示', body: text.slice(0, 60) };
    const push = await call(tool, 'external', args);
    const token = this.hub.issue({ session: this.session, id: push, tool, args, question: text });
    await step();
    this.send({ type: 'confirmation', id: push, token });
    await this.stream(turn, '最后一步推送要你确认。');
    const invocations: Invocation[] = [
      { tool: 'trading.engine_status', ok: true, data: { live: true, healthy: true }, duration_ms: 23 },
      { tool: 'trading.set_lines', ok: false, refused: true, error: '你的账号没有「改线」权限', duration_ms: 9 },
      { tool: 'research.macro', ok: false, error: '数据源超时（模拟）', duration_ms: 8000 },
      { tool: 'trading.close_all', ok: false, refused: true, error: '风控拦截', duration_ms: 0 },
      { tool: 'storage.purge', ok: true, data: { removed: 12 }, duration_ms: 40 },
      { tool: 'news.digest', ok: true, data: { clusters: 6 }, duration_ms: 61 },
      { tool: 'quote.get', ok: true, data: { symbol: 'SC 原油主连', last: 612.4 }, duration_ms: 12 },
      { tool: 'quote.get', ok: false, error: '沪金报价暂缺', duration_ms: 15 },
    ];
    this.send({ type: 'done', answer: '再取几个报价，最后一步推送要你确认。', invocations, pending: { tool, token } });
  }

  private markdownAnswer(text: string, domain: string, research: string, history: number): string {
    const w = this.hub.world;
    const snap = w.trading.snapshot('option');
    const rows = (snap?.positions ?? []).slice(0, 5).map((p) => `| ${p.code} | ${p.direction === 'long' ? '多' : '空'} | ${p.qty} | ${p.avg_price} | ${p.last_price ?? '--'} | ${p.unrealized_pnl ?? '--'} |`);
    const sig = w.engine.signals[w.engine.signals.length - 1];
    const mode = research === 'deep' ? '（深度研究）' : research === 'report' ? '（财报模式）' : research === 'cross' ? '（跨市场）' : '';
    return [
      `## 结论${mode}`,
      '',
      `关于「${text.slice(0, 40)}」：引擎运行正常，${domain === 'trading' ? '下面是持仓概况' : '下面是要点'}。${history ? `（参考了前面 ${history} 条对话）` : ''}`,
      '',
      '### 要点',
      '',
      `- 最新信号：**${sig?.symbol ?? '--'}** \`${sig?.rule_id ?? '--'}\`，方向 ${sig?.direction ?? '--'}`,
      `- 期权账户权益：${snap?.equity ?? '--'} 元，未实现盈亏 ${snap?.unrealized_pnl ?? '--'} 元`,
      '- 风险提示：夜盘流动性偏弱，注意滑点',
      '',
      '1. 先看趋势是否延续',
      '2. 再看量能是否配合',
      '',
      '| 合约 | 方向 | 手数 | 均价 | 现价 | 浮盈 |',
      '|---|---|---|---|---|---|',
      ...(rows.length ? rows : ['| -- | -- | -- | -- | -- | -- |']),
      '',
      '```python',
      '# 简单的仓位估算',
      'lots = amount // (price * multiplier)',
      '```',
      '',
      '> 以上仅为模拟引擎生成的示例回答。',
    ].join('\n');
  }
}

/** Every construct the answer view meets, including ones it must show as plain text. */
export const MARKDOWN_SHOWCASE = [
  '# 一级标题',
  '## 二级标题',
  '### 三级标题',
  '',
  '普通段落，含**粗体**、*斜体*、`行内代码`和一个[正常链接](https://example.com/report)。',
  '这个[可疑链接](javascript:alert(1))和 <b>原样的标签</b> <img src=x onerror=alert(1)> 都只能当文字。',
  '',
  '- 无序一',
  '- 无序二',
  '  - 嵌套',
  '',
  '1. 有序一',
  '2. 有序二',
  '',
  '| 品种 | 方向 | 涨跌 |',
  '|:---|:---:|---:|',
  '| 原油 | 多 | +1.22% |',
  '| PTA | 空 | -0.35% |',
  '',
  '```ts',
  'const lots = Math.floor(amount / (price * multiplier));',
  '```',
  '',
  '> 引用：以上为示例。',
  '',
  '---',
  '',
  '末尾没有闭合的 **粗体',
].join('\n');

/**
 * A long answer (7,600 UTF-16 code units, streamed as 1,900 tokens of four) with every block kind
 * of the answer view (headings of six levels, paragraphs running over several lines, both list
 * kinds, tables, quotes, rules) and text that must stay text: markup, script, links, images,
 * unbalanced emphasis, escaped table bars and a right-to-left override.
 */
export const LONG_ANSWER_CHARS = 7600;
export const LONG_ANSWER_TOKEN_CHARS = 4;

function buildLongAnswer(): string {
  const section = (n: number) => [
    `## ${n}. 品种复盘：${['原油', '沪金', '沪铜', 'PTA', '甲醇', '螺纹钢'][n % 6]}`,
    '',
    `这一节看第 ${n} 组数据。**结论先行**：趋势延续，量能\`放大\`，但夜盘流动性偏弱，`,
    '  续行的一句仍属于同一段，注意滑点和跳空。',
    '',
    '- 现价相对 20 日均线偏离 **1.8%**',
    '* 持仓量连续三日增加',
    '+ 期限结构维持 `backwardation`',
    '',
    '1. 先看趋势是否延续',
    '2) 再看量能是否配合',
    '3. 最后确认止损位置',
    '',
    '| 合约 | 方向 | 说明 |',
    '|:---|:---:|---:|',
    `| SC${2700 + n} | 多 | 价差 a \\| b 不拆开 |`,
    '| AU 主连 | 空 | 多出的格子会被丢掉 | 多余 |',
    '| CU 主连 |',
    '',
    '> 风险提示：以上为模拟引擎生成的示例，',
    '> 不构成任何投资建议。',
    '',
    n % 2 ? '---' : '***',
    '',
  ];
  const head = [
    '# 完整格式演示',
    '',
    '#### 四级标题',
    '##### 五级标题',
    '###### 六级标题',
    '####### 七个井号只是文字',
    '#没有空格也只是文字',
    ' # 缩进的井号也只是文字',
    '',
    '这些都只能当文字：<script>alert(1)</script> <img src=x onerror=alert(1)> <b>粗</b>',
    '[可疑链接](javascript:alert(1)) 和 [正常链接](https://example.com/report) 与 ![图片](https://example.com/x.png)',
    '<a href="https://evil.example" onclick="alert(1)">点这里</a> "><svg onload=alert(1)> &lt;b&gt; {{constructor}} __proto__',
    '\u202e反向文字\u202c 之后的文字方向照常。****四个星号、``两个反引号、末尾没有闭合的 **粗体',
    '',
    '| 第二行没有横线 |',
    '| 所以这是段落 |',
    '',
    '1.没有空格不是列表',
    '',
  ];
  let text = head.join('\n');
  for (let n = 1; text.length + 700 < LONG_ANSWER_CHARS; n++) text += `\n${section(n).join('\n')}`;
  const tail = '\n\n结尾段落：全文到此结束，下面用重复的说明补足长度。';
  const filler = '补足长度的说明文字。';
  text += tail;
  while (text.length < LONG_ANSWER_CHARS) text += filler;
  return text.slice(0, LONG_ANSWER_CHARS);
}

export const LONG_ANSWER = buildLongAnswer();

export function longAnswerTokens(): string[] {
  const out: string[] = [];
  for (let i = 0; i < LONG_ANSWER.length; i += LONG_ANSWER_TOKEN_CHARS) out.push(LONG_ANSWER.slice(i, i + LONG_ANSWER_TOKEN_CHARS));
  return out;
}

/** What an outward tool answers once confirmed. */
function outcome(tool: string): Record<string, unknown> {
  if (tool === 'notify.push') return { delivered: true, channel: 'bark' };
  if (tool === 'trading.reconnect_feed') return { reconnected: true };
  return { order_id: `sim-${randomBytes(4).toString('hex')}`, status: 'filled' };
}

function doneText(tool: string, args: Record<string, unknown>): string {
  if (tool === 'notify.push') return '已推送到手机。';
  return `已按你的确认执行：**${String(args.symbol ?? '')}** 买入 ${String(args.amount ?? '')} 元。`;
}

/** Splits text into small pieces the way a model streams tokens. */
export function splitTokens(text: string): string[] {
  const out: string[] = [];
  let i = 0;
  let k = 0;
  while (i < text.length) {
    const n = 2 + (k++ % 4);
    out.push(text.slice(i, i + n));
    i += n;
  }
  return out;
}

export class ChatHub {
  private wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private conversations = new Set<Conversation>();
  private pending = new Map<string, Pending>();
  /** messages the engine holds per conversation (reported in "ready") */
  readonly history = new Map<string, number>();
  /** every frame received, in order (at most the last 1,000): for tests that count what a client sent */
  readonly received: { session: string; frame: Record<string, unknown> }[] = [];
  /** connections to close right after they open, per conversation ("*": any) */
  private flaky = new Map<string, number>();

  constructor(
    readonly world: World,
    readonly opts: HubOptions,
  ) {}

  get size(): number {
    return this.conversations.size;
  }

  record(session: string, frame: Record<string, unknown>) {
    this.received.push({ session, frame });
    if (this.received.length > 1000) this.received.splice(0, this.received.length - 1000);
  }

  /** The next `times` connections of `session` ("*": of any conversation) close right after they open, before "ready". */
  dropAfterOpen(session: string, times: number) {
    if (times > 0) this.flaky.set(session, times);
    else this.flaky.delete(session);
  }

  private droppedOnce = new Set<string>();

  /** True the first time a key is seen: a question that drops the connection does so once. */
  dropOnce(key: string): boolean {
    if (this.droppedOnce.has(key)) return false;
    this.droppedOnce.add(key);
    return true;
  }

  private takeFlaky(session: string): boolean {
    for (const key of [session, '*']) {
      const n = this.flaky.get(key) ?? 0;
      if (n > 0) {
        if (n === 1) this.flaky.delete(key);
        else this.flaky.set(key, n - 1);
        return true;
      }
    }
    return false;
  }

  llm() {
    return this.opts.llmConfigured ? { configured: true, missing_env: [] } : { configured: false, missing_env: ['LLM_API_KEY'] };
  }

  addHistory(session: string, n: number) {
    this.history.set(session, (this.history.get(session) ?? 0) + n);
  }

  issue(p: Omit<Pending, 'expires'>): string {
    const token = randomBytes(18).toString('base64url');
    this.pending.set(token, { ...p, expires: Date.now() + 10 * 60_000 });
    return token;
  }

  /** A confirmation token is good once, for its own conversation, for ten minutes. */
  redeem(token: string, session: string): Pending | null {
    const p = this.pending.get(token);
    if (!p || p.session !== session || p.expires < Date.now()) return null;
    this.pending.delete(token);
    return p;
  }

  upgrade(req: IncomingMessage, socket: Socket, head: Buffer) {
    const url = new URL(req.url ?? '/', 'http://sim.local');
    const refuse = (status: number) => {
      socket.write(`HTTP/1.1 ${status} ${http.STATUS_CODES[status] ?? ''}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      socket.destroy();
    };
    if (url.pathname !== CHAT_PATH) return refuse(404);
    const rules = matchingRules(this.opts.faults(), url.pathname + url.search, 'GET');
    if (rules.some((r) => r.drop)) return socket.destroy();
    const st = rules.find((r) => r.status);
    if (st) return refuse(st.status!);
    const token = url.searchParams.get('token') ?? (/^Bearer\s+(.+)$/i.exec(String(req.headers.authorization ?? ''))?.[1] ?? null);
    if (!this.opts.authenticate(token)) return refuse(401);
    const session = url.searchParams.get('session') || 'default';
    const delay = rules.reduce((a, r) => Math.max(a, r.delayMs ?? 0), 0);
    const malformed = rules.some((r) => r.malformed);
    const accept = () => this.accept(req, socket, head, session, malformed);
    if (delay > 0) setTimeout(accept, delay);
    else accept();
  }

  private accept(req: IncomingMessage, socket: Socket, head: Buffer, session: string, malformed: boolean) {
    if (socket.destroyed) return;
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      if (this.takeFlaky(session)) {
        ws.terminate();
        return;
      }
      if (malformed) {
        // frames a client must drop: not JSON, and JSON without a type
        ws.send('{"type": "token", "text": ');
        ws.send(JSON.stringify({ text: 'no type' }));
      }
      const conv = new Conversation(this, ws, session);
      this.conversations.add(conv);
      ws.on('message', (data) => conv.onMessage(data.toString()));
      ws.on('close', () => {
        if (conv.turn) conv.turn.cancelled = true;
        this.conversations.delete(conv);
      });
      ws.on('error', () => ws.terminate());
      conv.send({ type: 'ready', session, reset: false, history: this.history.get(session) ?? 0, llm: this.llm() });
    });
  }

  dropAll() {
    for (const c of this.conversations) c.ws.terminate();
    this.conversations.clear();
  }

  close() {
    this.dropAll();
    this.wss.close();
  }
}

/** A list of n signal records, about 90 bytes each as JSON (2,000 of them: well over 64 KB). */
export function bigSignalList(n: number): { signals: Record<string, unknown>[]; count: number } {
  const signals = Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    symbol: ['SC 原油主连', '沪金主连', '螺纹钢主连', '铁矿石主连'][i % 4],
    rule_id: ['range-break-1m', 'vol-spike-5m', 'ma-cross-15m'][i % 3],
    direction: i % 2 === 0 ? 'long' : 'short',
    ts: 1_790_000_000 + i * 60,
  }));
  return { signals, count: n };
}
