import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { loadConversation, saveConversation } from '../../core/chat/persist';
import { emptyState, reduce, type ReduceEnv } from '../../core/chat/reducer';
import type { ChatEvent, ConversationState } from '../../core/chat/types';
import { readEvent } from '../../core/chat/wire';
import { utc8Parts } from '../../core/format';
import { colors } from '../../core/frame/tokens';
import { readMorning } from '../../core/read';
import type { MorningDigest, MorningIssue, MorningItem } from '../../core/records';
import {
  REVIEW_PROMPT_START,
  calledText,
  domainLook,
  exportDigest,
  greetingLine,
  isToday,
  issueLine,
  localParts,
  processLabel,
  processedNote,
  reviewPrompt,
  reviewRun,
  runTitle,
  type LocalParts,
  type ReviewRun,
} from './digest';

const fixture = (name: string) => readFileSync(resolve(process.cwd(), 'client/pages/today/fixtures', name), 'utf8');
const DIGEST = readMorning(JSON.parse(fixture('digest.json'))) as MorningDigest;
const ITEMS = DIGEST.items ?? [];

/** Exchange time, whatever this computer's zone: the fixtures are written in it. */
const utc8Clock = (sec: unknown): LocalParts | null => {
  const p = utc8Parts(sec);
  const two = (n: number) => String(n).padStart(2, '0');
  return p && { date: `${p.y}-${two(p.mo)}-${two(p.d)}`, time: `${two(p.h)}:${two(p.mi)}:${two(p.s)}` };
};

describe('domains', () => {
  it.each([
    ['trade', '交易', colors.up, 'rgba(245,71,92,0.16)'],
    ['research', '研究', colors.cyan, 'rgba(53,214,200,0.16)'],
    ['content', '内容', colors.primarySoft, 'rgba(76,125,255,0.16)'],
    ['structure', '跨期', colors.warn, 'rgba(245,165,36,0.16)'],
    ['macro', 'macro', colors.text4, 'rgba(255,255,255,0.06)'],
    ['constructor', 'constructor', colors.text4, 'rgba(255,255,255,0.06)'],
    [undefined, '--', colors.text4, 'rgba(255,255,255,0.06)'],
    [42, '--', colors.text4, 'rgba(255,255,255,0.06)'],
  ])('%s → %s', (domain, tag, color, background) => {
    expect(domainLook(domain)).toEqual({ tag, color, background });
  });

  it('greets with the number of urgent items, or says that all is well', () => {
    expect(greetingLine('早上好', ITEMS)).toBe('早上好，青隼。今天有 2 件事需要你决策。');
    expect(greetingLine('晚上好', ITEMS.map((i) => ({ ...i, urgent: false })))).toBe('晚上好，青隼。一切正常，暂无需你决策的事项。');
    expect(greetingLine('夜深了', [])).toBe('夜深了，青隼。一切正常，暂无需你决策的事项。');
  });
});

describe('the review prompt', () => {
  it('is the fixed lines and then only the urgent items, renumbered (two of five urgent)', () => {
    expect(reviewPrompt(ITEMS)).toBe(fixture('review-prompt.txt'));
  });

  it('lists every item when none is urgent, with no line break after the last', () => {
    const calm = ITEMS.map((i) => ({ ...i, urgent: false }));
    const prompt = reviewPrompt(calm);
    const lines = prompt.slice(prompt.indexOf('晨报条目：\n') + '晨报条目：\n'.length).split('\n');
    expect(lines.filter((l) => /^\d+\. /.test(l))).toEqual([
      '1. 【交易】原油主力夜盘收涨 4.2%，触发「放量突破」告警 —— 纸面账户已开多 2 手。',
      '2. 【研究】铜金比走到 60 日分位极值 —— 可以看看是不是换仓窗口。',
      '3. 【内容】资讯源「新浪财经」连续 3 轮抓取失败 —— 能源类资讯可能漏掉一部分。',
      '4. 【跨期】沪铅近月比远月贵 210 —— 期限结构到极值且在动。',
      '5. 【macro】本周三晚 EIA 库存与美联储决议相隔不到 4 小时 —— 留意隔夜持仓。',
    ]);
    expect(prompt.endsWith('留意隔夜持仓。')).toBe(true);
    // an item with an empty issue list has no "结构化明细" line
    expect(lines[lines.indexOf('2. 【研究】铜金比走到 60 日分位极值 —— 可以看看是不是换仓窗口。') + 1]).toMatch(/^3\. /);
  });

  it('begins with the sentence the run is recognised by', () => {
    expect(reviewPrompt(ITEMS).startsWith(REVIEW_PROMPT_START)).toBe(true);
    expect(reviewPrompt([]).endsWith('晨报条目：\n')).toBe(true);
  });

  it.each<[string, MorningIssue, string]>([
    ['no parts: no bar', { code: 'c', text: 't' }, '   - [c] t'],
    ['lag 0 and an error', { code: 'c', text: 't', lag_s: 0, last_error: 'boom' }, '   - [c] t | 错误=boom'],
    [
      'every part, in order',
      { code: 'c', text: 't', last_error: 'e', age_s: 5, lag_s: 3, feed: 'f', rule_id: 'r', symbol: 's' },
      '   - [c] t | 标的=s 规则=r 数据源=f 滞后3s 心跳已停5s 错误=e',
    ],
    ['empty texts and zeros are left out', { code: 'c', text: 't', symbol: '', rule_id: '', feed: '', lag_s: 0, age_s: 0, last_error: '' }, '   - [c] t'],
    ['null numbers are left out', { code: 'c', text: 't', lag_s: null, age_s: null, feed: 'f' }, '   - [c] t | 数据源=f'],
    ['fractions as they are', { code: 'c', text: 't', lag_s: 1.5 }, '   - [c] t | 滞后1.5s'],
    ['no code, no text', {}, '   - [] '],
  ])('issue line: %s', (_name, issue, want) => {
    expect(issueLine(issue)).toBe(want);
  });
});

describe('the Markdown export', () => {
  it('writes the title, the time, and one block per item ending in a line break', () => {
    expect(exportDigest(DIGEST, utc8Clock)).toEqual({ fileName: 'lumenpost-日报-2026-10-16.md', text: fixture('export.md') });
  });

  it('marks no item when none is urgent', () => {
    const { text } = exportDigest({ ...DIGEST, items: ITEMS.map((i) => ({ ...i, urgent: false })) }, utc8Clock);
    expect(text).not.toContain('🔴');
    expect(text.match(/^## /gm)).toHaveLength(5);
  });

  it.each<[string, MorningDigest, string, string]>([
    ['no items', { generated_at: 1792107000, items: [] }, 'lumenpost-日报-2026-10-16.md', '# Lumen Post 日报 · 2026-10-16\n\n> 生成于 07:30:00 · 已汇总 0 条数据源\n'],
    ['no time', { items: [{ domain: 'x', title: 'a', detail: 'b' }] }, 'lumenpost-日报---.md', '# Lumen Post 日报 · --\n\n> 生成于 -- · 已汇总 1 条数据源\n\n## 【x】a\n\nb\n'],
    ['an item without texts', { generated_at: 1792107000, items: [{ urgent: true }] }, 'lumenpost-日报-2026-10-16.md', '# Lumen Post 日报 · 2026-10-16\n\n> 生成于 07:30:00 · 已汇总 1 条数据源\n\n## 【--】 🔴 待决策\n\n\n'],
  ])('%s', (_name, digest, fileName, text) => {
    expect(exportDigest(digest, utc8Clock)).toEqual({ fileName, text });
  });

  it('reads the date and time on this computer\'s clock', () => {
    const d = new Date(2027, 0, 5, 9, 4, 7);
    expect(localParts(d.getTime() / 1000)).toEqual({ date: '2027-01-05', time: '09:04:07' });
    expect(localParts(undefined)).toBeNull();
    expect(localParts(Number.MAX_VALUE)).toBeNull();
  });
});

/* ------------------------------------------------------------------ the run, from the store's states */

const PROMPT = reviewPrompt(ITEMS);
const STARTED = Date.UTC(2026, 9, 16, 0, 0, 0);

/** Runs events through the conversation store's reducer, the clock 1 s further for each. */
function states(events: ChatEvent[], from = STARTED + 60_000): ConversationState {
  let n = 0;
  let now = from;
  const env = (): ReduceEnv => ({ now: (now += 1000), newId: (p) => `${p}_${++n}` });
  return events.reduce((s, ev) => reduce(s, ev, env()), emptyState());
}

const ev = (frame: Record<string, unknown>): ChatEvent => {
  const e = readEvent(frame);
  if (!e) throw new Error(`not an event: ${JSON.stringify(frame)}`);
  return e;
};
const said = (text: string): ChatEvent => ({ type: 'user_said', text, refs: [] });
const call = (id: string, name: string, risk: string) => ev({ type: 'tool_call', id, name, risk, args: {} });
const result = (id: string) => ev({ type: 'tool_result', id, ok: true, refused: false, data: {}, error: null, duration_ms: 5 });
const token = (text: string) => ev({ type: 'token', text });
const done = (answer: string) => ev({ type: 'done', answer, invocations: [] });

interface Case {
  name: string;
  events: ChatEvent[];
  turnActive?: boolean;
  asking?: boolean;
  /** the prompt was sent before this run of the application started */
  earlier?: boolean;
  givenUp?: boolean;
  /** the state after a reload (saved and loaded again) */
  reloaded?: boolean;
  want: null | { title: string; running: boolean; broken: boolean; error: string | null; answer: string | null; calls: number; called: string | null };
}

const reviewEvents = [said(PROMPT), ev({ type: 'routed', domain: 'trade' }), token('先到引擎里取证。'), call('c1', 'trading.engine_status', 'read'), result('c1')];

const CASES: Case[] = [
  { name: 'an empty conversation', events: [], want: null },
  { name: 'another question last', events: [said(PROMPT), done('好'), said('铜价怎么看？')], want: null },
  {
    name: 'the prompt just sent, nothing after it yet',
    events: [said(PROMPT)],
    want: { title: 'AI 正在逐条处理…', running: true, broken: false, error: null, answer: null, calls: 0, called: null },
  },
  {
    name: 'the prompt waiting for its first answer',
    events: [said(PROMPT)],
    asking: true,
    earlier: true,
    want: { title: 'AI 正在逐条处理…', running: true, broken: false, error: null, answer: null, calls: 0, called: null },
  },
  {
    name: 'the prompt given up before any answer',
    events: [said(PROMPT)],
    givenUp: true,
    want: { title: '处理完成', running: false, broken: false, error: null, answer: null, calls: 0, called: null },
  },
  {
    name: 'a prompt of an earlier run that nothing answered',
    events: [said(PROMPT)],
    earlier: true,
    want: { title: '处理中断', running: false, broken: true, error: null, answer: null, calls: 0, called: null },
  },
  {
    name: 'a turn with a call that has run',
    events: reviewEvents,
    turnActive: true,
    want: { title: 'AI 正在逐条处理…', running: true, broken: false, error: null, answer: '先到引擎里取证。', calls: 1, called: '已调用 1/1 次工具' },
  },
  {
    name: 'an outward call waiting for the user',
    events: [...reviewEvents, call('c2', 'trading.reconnect_feed', 'external')],
    turnActive: true,
    want: { title: '有一个对外动作等你确认', running: true, broken: false, error: null, answer: '先到引擎里取证。', calls: 2, called: '已调用 1/2 次工具' },
  },
  {
    name: 'the outward call confirmed and running',
    events: [...reviewEvents, call('c2', 'trading.reconnect_feed', 'external'), ev({ type: 'confirmation', id: 'c2', token: 't' }), call('c2', 'trading.reconnect_feed', 'external')],
    turnActive: true,
    want: { title: 'AI 正在逐条处理…', running: true, broken: false, error: null, answer: '先到引擎里取证。', calls: 2, called: '已调用 1/2 次工具' },
  },
  {
    name: 'finished over two messages: the calls of both, the answer of the last',
    events: [...reviewEvents, ev({ type: 'routed', domain: 'research' }), call('c3', 'trading.mark_symbol_ok', 'write'), result('c3'), token('### 第 1 项'), done('### 第 1 项：完')],
    want: { title: '处理完成', running: false, broken: false, error: null, answer: '### 第 1 项：完', calls: 2, called: '已调用 2/2 次工具' },
  },
  {
    name: 'ended by the engine\'s error',
    events: [...reviewEvents, ev({ type: 'error', message: '模型服务暂时不可用' })],
    want: { title: '处理中断', running: false, broken: true, error: '模型服务暂时不可用', answer: '先到引擎里取证。', calls: 1, called: '已调用 1/1 次工具' },
  },
  {
    name: 'the question lost with the connection',
    events: [said(PROMPT), { type: 'question_lost', offer: { text: PROMPT, refs: [], sent: PROMPT } }],
    want: { title: '处理中断', running: false, broken: true, error: '问题发出后对话通道断开了，没有收到回答。可以重新发送。', answer: null, calls: 0, called: null },
  },
  {
    name: 'interrupted in mid-turn by a reload',
    events: [...reviewEvents, ev({ type: 'routed', domain: 'research' }), token('写到一半')],
    reloaded: true,
    want: { title: '处理中断', running: false, broken: true, error: '上一轮回答被中断了（页面切走或刷新），没有保留完整内容。', answer: '先到引擎里取证。', calls: 1, called: '已调用 1/1 次工具' },
  },
  {
    name: 'interrupted before any answer by a reload',
    events: [said(PROMPT)],
    reloaded: true,
    want: { title: '处理中断', running: false, broken: true, error: '上一轮回答被中断了（页面切走或刷新），没有保留完整内容。', answer: null, calls: 0, called: null },
  },
  {
    name: 'finished, then reloaded',
    events: [...reviewEvents, done('先到引擎里取证。结论：无需动作')],
    reloaded: true,
    want: { title: '处理完成', running: false, broken: false, error: null, answer: '先到引擎里取证。结论：无需动作', calls: 1, called: '已调用 1/1 次工具' },
  },
];

describe('the review run, from the conversation store', () => {
  it.each(CASES)('$name', ({ events, turnActive = false, asking = false, earlier = false, givenUp = false, reloaded = false, want }) => {
    let state = states(events);
    if (reloaded) {
      // Saved while the turn ran is never done: the copy of the last moment without a turn, as a reload finds it.
      const storage = window.localStorage;
      const frozen = { ...state, activeId: null };
      saveConversation(storage, 'web-x', frozen);
      // a streaming message stays streaming in the saved copy (it is dropped on loading)
      storage.setItem('yunxiu.chat.log.web-x', JSON.stringify({ v: 1, messages: state.messages, tokens: state.tokens, updated_at: 1 }));
      state = loadConversation(storage, 'web-x') ?? emptyState();
    }
    const prompt = state.messages.find((m) => m.role === 'user');
    const run = reviewRun({
      messages: state.messages,
      turnActive,
      asking,
      startedMs: earlier || reloaded ? Date.now() + 86_400_000 : STARTED,
      givenUp: givenUp && prompt ? new Set([prompt.id]) : undefined,
    });
    if (want === null) {
      expect(run).toBeNull();
      return;
    }
    expect(run).not.toBeNull();
    const r = run as ReviewRun;
    expect({
      title: runTitle(r),
      running: r.running,
      broken: r.broken,
      error: r.error,
      answer: r.answer?.content ?? null,
      calls: r.toolCalls.length,
      called: calledText(r.toolCalls),
    }).toEqual(want);
    expect(r.at).toBe(prompt?.created_at);
  });

  it('keeps the same list of calls while no call changed, and a new one when one did', () => {
    const s1 = states([...reviewEvents, token('更多')]);
    const src = { turnActive: true, asking: false, startedMs: STARTED };
    const first = reviewRun({ ...src, messages: s1.messages });
    const again = reviewRun({ ...src, messages: states([...reviewEvents, token('更多'), token('再多')]).messages.map((m, i) => (i === 1 ? { ...m, tool_calls: s1.messages[1].tool_calls } : m)) }, first);
    expect(again?.toolCalls).toBe(first?.toolCalls);
    const changed = reviewRun({ ...src, messages: states([...reviewEvents, call('c9', 'trading.quote', 'read')]).messages }, first);
    expect(changed?.toolCalls).not.toBe(first?.toolCalls);
    expect(changed?.toolCalls.map((c) => c.id)).toEqual(['c1', 'c9']);
  });

  it('labels the process button by the run', () => {
    const finished = reviewRun({ messages: states([...reviewEvents, done('结论')]).messages, turnActive: false, asking: false, startedMs: STARTED });
    const running = reviewRun({ messages: states(reviewEvents).messages, turnActive: true, asking: false, startedMs: STARTED });
    expect([processLabel(null), processLabel(running), processLabel(finished)]).toEqual(['让 AI 逐条处理', '处理中…', '再处理一遍']);
  });

  it('words the processed note for today\'s run and for an older one', () => {
    const run = reviewRun({ messages: states([...reviewEvents, done('结论')]).messages, turnActive: false, asking: false, startedMs: STARTED }) as ReviewRun;
    expect(processedNote(run, true, 2, run.at + 60)).toEqual(['这一轮已处理', '· 仍有 2 项未消，说明条件还在（结论见下方面板）']);
    expect(processedNote(run, true, 0, run.at + 60)).toEqual(['这一轮已处理', '· 待办已清空']);
    expect(processedNote(run, false, 2, run.at + 26 * 3600)).toEqual(['上次处理 · 1 天前', '（那是当时的结论，今天还没跑）']);
  });

  it.each([
    ['the same moment', true, 0],
    ['earlier the same day', true, -3600 * 1000],
    ['the last second of yesterday', false, 'yesterday-end'],
    ['the first second of today', true, 'today-start'],
    ['a week ago', false, -7 * 86_400_000],
  ] as const)('a run at %s is today\'s: %s', (_name, want, shift) => {
    const now = new Date(2026, 9, 16, 9, 30, 0).getTime();
    const at =
      shift === 'yesterday-end' ? new Date(2026, 9, 15, 23, 59, 59).getTime() : shift === 'today-start' ? new Date(2026, 9, 16, 0, 0, 0).getTime() : now + shift;
    expect(isToday(at / 1000, now)).toBe(want);
  });
});

describe('engine fields of any type', () => {
  it('never throws and shows nothing of the wrong type', () => {
    const odd = readMorning({ generated_at: 'x', items: [{ domain: 5, title: null, detail: ['x'], urgent: 'yes', issues: [{ code: 3, lag_s: '9' }] }, null, 7] });
    const items = odd?.items ?? [];
    expect(items).toHaveLength(1);
    expect(() => reviewPrompt(items as MorningItem[])).not.toThrow();
    expect(reviewPrompt(items as MorningItem[]).endsWith('1. 【--】 —— \n   结构化明细：\n   - [] ')).toBe(true);
    expect(exportDigest(odd as MorningDigest).text).toBe('# Lumen Post 日报 · --\n\n> 生成于 -- · 已汇总 1 条数据源\n\n## 【--】\n\n\n');
  });
});
