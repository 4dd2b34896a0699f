/**
 * The morning digest's texts and its review run, without any view: the domains and their tags, the
 * review prompt handed to the assistant, the Markdown export, and the run read back from the
 * conversation store's messages.
 *
 * Nothing here loads the conversation store or the Markdown view (only their types), so the card
 * that uses it stays in the first start.
 */
import { DASH, fmtRelative } from '../../core/format';
import { colors } from '../../core/frame/tokens';
import { num, str } from '../../core/read';
import type { MorningDigest, MorningIssue, MorningItem } from '../../core/records';
import type { ChatMessage, ToolCall } from '../../core/chat/types';

/* ------------------------------------------------------------------ domains */

export interface DomainLook {
  /** the card's tag, also the label in the prompt and the export */
  tag: string;
  color: string;
  background: string;
}

const DOMAINS: Record<string, DomainLook> = {
  trade: { tag: '交易', color: colors.up, background: 'rgba(245,71,92,0.16)' },
  research: { tag: '研究', color: colors.cyan, background: 'rgba(53,214,200,0.16)' },
  content: { tag: '内容', color: colors.primarySoft, background: 'rgba(76,125,255,0.16)' },
  structure: { tag: '跨期', color: colors.warn, background: 'rgba(245,165,36,0.16)' },
};

/** Tag text and colours of an item's domain; an unknown domain shows its raw value ("--" when it has none). */
export function domainLook(domain: unknown): DomainLook {
  const d = str(domain);
  if (d !== null && Object.hasOwn(DOMAINS, d)) return DOMAINS[d];
  return { tag: d === null || d === '' ? DASH : d, color: colors.text4, background: 'rgba(255,255,255,0.06)' };
}

/** An item's route inside the application ("/trade?…"); anything else (an outside address, a script URL) is no route. */
export function routeOf(href: unknown): string | null {
  const h = str(href);
  return h && h.startsWith('/') && !h.startsWith('//') ? h : null;
}

export function isUrgent(item: MorningItem): boolean {
  return item.urgent === true;
}

export function urgentCount(items: readonly MorningItem[]): number {
  return items.filter(isUrgent).length;
}

/** The greeting line: the number of items waiting for a decision, or that all is well. */
export function greetingLine(greeting: string, items: readonly MorningItem[]): string {
  const urgent = urgentCount(items);
  return urgent > 0 ? `${greeting}，青隼。今天有 ${urgent} 件事需要你决策。` : `${greeting}，青隼。一切正常，暂无需你决策的事项。`;
}

/* ------------------------------------------------------------------ the review prompt */

/** The sentence the review prompt begins with; the card recognises its run in the conversation by it. */
export const REVIEW_PROMPT_START = '你是我的交易助理。下面是今天晨报里需要我拍板的事项';

/** The prompt's fixed lines; each is followed by a line break, then come the item lines. */
export const REVIEW_PROMPT_HEAD: readonly string[] = [
  '你是我的交易助理。下面是今天晨报里需要我拍板的事项。',
  '',
  '**先取证，再判断。** 下面这几行只是线索，权威现状在引擎里 ——',
  '不要拿我给的描述当结论，按需要调工具核实：',
  '- trading.engine_status：引擎是否存活、各路数据源 connected / reconnects / last_error、',
  '  各品种滞后几秒；哪些规则静默',
  '- trading.list_signals：最近有没有新信号（用来区分"真没机会"和"链路断了"）',
  '- trading.rule_detail：某条规则为什么静默（口径、样本、最后评估时间）',
  '- trading.quote：相关品种当前价格',
  '- trading.reconnect_feed：踢某一路数据源重连 —— 这是你手上唯一能"修"的动作',
  '- trading.mark_symbol_ok：查清某品种"不是故障"（到期合约、量仓清零、冷门清淡）后，',
  '  把它标成已核实并写清理由。**不调它，自检条和待办不会变** —— 结论只写在回答里等于没处理',
  '',
  '然后逐项回答，每项四节齐全，一节都不许省：',
  '### 第 N 项：<一句话说清是什么问题>',
  '**现状**：<工具查到的具体数字/时间/错误信息；查不到就写"这项我查不到，因为…">',
  '**判定**：<正常 / 需要干预 / 现在判断不了 —— 附一句依据>',
  '**建议动作**：<具体到标的、规则、参数；确实不用动就写"无需动作">',
  '**要我拍板**：<是/否；是的话一句话说清我要定什么>',
  '',
  '硬规矩：',
  '1. 复述我给的描述不算处理 —— 现状那节必须是工具查回来的东西。',
  '2. 判断不了就直说判断不了，不要猜，也不要用"关注风险、注意仓位"这类话充数。',
  '3. 如果结论是"盯住某品种"或"加一条预警"，直接调 trading.create_alert 建单。',
  '',
  '4. **链路断了按这个顺序处理**：先看 engine_status 里那一路的',
  '   connected / reconnects / last_error 和相关品种的 lag_s，分清两种情况 ——',
  '   · 正在自愈：last_error 有内容、reconnects 在增长，或 lag 正在回落 → 等着，别动；',
  '   · 假死：connected 仍为 true，但 lag 持续变大、last_error 又空 →',
  '     调 trading.reconnect_feed 踢它，并写明踢了哪一路。',
  '   踢完最多再复查一次。仍不恢复、或属于进程级故障（引擎没起来、密钥失效、',
  '   网络不通），**不要反复重试**，直接告诉我需要我做什么 —— 说清要执行什么命令、',
  '   或要检查哪一项。你在引擎进程里，进程本身挂了你是救不了的，这时如实说。',
  '',
  '5. **判"正常"的项要闭环**：结论是"不用管"，就调 trading.mark_symbol_ok',
  '   把标的和理由写进去。不调的话自检条继续显示「待查」、待办继续挂着它，',
  '   我这边的观感就是"处理完了一点反应没有"。判"需要干预"的项不用调，继续挂着就行。',
  '',
  '最后单独一行：**今天必须我亲自处理的**：<有就列出，没有就写"无">。',
  '',
  '晨报条目：',
];

/** The items the prompt lists: the urgent ones when there are any, else all. */
export function listedItems(items: readonly MorningItem[]): MorningItem[] {
  const urgent = items.filter(isUrgent);
  return urgent.length > 0 ? urgent : [...items];
}

/** A text part of an issue: present and not empty. */
function textPart(v: unknown): string | null {
  const s = str(v);
  return s === null || s === '' ? null : s;
}

/** A number part of an issue: present and not zero. */
function numberPart(v: unknown): number | null {
  const n = num(v);
  return n === null || n === 0 ? null : n;
}

/** "   - [{code}] {text}", then " | " and the issue's parts that are present and not zero or empty. */
export function issueLine(issue: MorningIssue): string {
  const parts: string[] = [];
  const symbol = textPart(issue.symbol);
  const rule = textPart(issue.rule_id);
  const feed = textPart(issue.feed);
  const lag = numberPart(issue.lag_s);
  const age = numberPart(issue.age_s);
  const error = textPart(issue.last_error);
  if (symbol !== null) parts.push(`标的=${symbol}`);
  if (rule !== null) parts.push(`规则=${rule}`);
  if (feed !== null) parts.push(`数据源=${feed}`);
  if (lag !== null) parts.push(`滞后${lag}s`);
  if (age !== null) parts.push(`心跳已停${age}s`);
  if (error !== null) parts.push(`错误=${error}`);
  const head = `   - [${str(issue.code) ?? ''}] ${str(issue.text) ?? ''}`;
  return parts.length > 0 ? `${head} | ${parts.join(' ')}` : head;
}

/** One item's block of the prompt, numbered n. */
export function itemBlock(item: MorningItem, n: number): string {
  const lines = [`${n}. 【${domainLook(item.domain).tag}】${str(item.title) ?? ''} —— ${str(item.detail) ?? ''}`];
  const issues = Array.isArray(item.issues) ? item.issues : [];
  if (issues.length > 0) {
    lines.push('   结构化明细：');
    for (const issue of issues) lines.push(issueLine(issue));
  }
  return lines.join('\n');
}

/** The review prompt: the fixed lines, then the listed items renumbered from 1 (no line break after the last). */
export function reviewPrompt(items: readonly MorningItem[]): string {
  const head = REVIEW_PROMPT_HEAD.map((line) => `${line}\n`).join('');
  return head + listedItems(items).map((item, i) => itemBlock(item, i + 1)).join('\n');
}

/* ------------------------------------------------------------------ local clock */

export interface LocalParts {
  /** YYYY-MM-DD */
  date: string;
  /** HH:MM:SS, 24-hour */
  time: string;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Date and time of Unix seconds on this computer's clock; null when the value is not a time. */
export function localParts(sec: unknown): LocalParts | null {
  const n = num(sec);
  if (n === null) return null;
  const d = new Date(n * 1000);
  if (Number.isNaN(d.getTime())) return null;
  return {
    date: `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`,
    time: `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`,
  };
}

/* ------------------------------------------------------------------ the Markdown export */

export interface DigestFile {
  fileName: string;
  text: string;
}

/** The digest as a Markdown file: its name and its text. */
export function exportDigest(morning: MorningDigest, clock: (sec: unknown) => LocalParts | null = localParts): DigestFile {
  const at = clock(morning.generated_at);
  const date = at?.date ?? DASH;
  const items = Array.isArray(morning.items) ? morning.items : [];
  const lines = [`# Lumen Post 日报 · ${date}`, '', `> 生成于 ${at?.time ?? DASH} · 已汇总 ${items.length} 条数据源`, ''];
  for (const item of items) {
    lines.push(`## 【${domainLook(item.domain).tag}】${str(item.title) ?? ''}${isUrgent(item) ? ' 🔴 待决策' : ''}`, '', str(item.detail) ?? '', '');
  }
  return { fileName: `lumenpost-日报-${date}.md`, text: lines.join('\n') };
}

/* ------------------------------------------------------------------ the review run */

/** The card's review run, read from the conversation on every change. */
export interface ReviewRun {
  /** the review prompt's message */
  promptId: string;
  /** the assistant is still at it */
  running: boolean;
  /** the last assistant message after the prompt */
  answer: ChatMessage | null;
  /** the tool calls of every assistant message after the prompt, in order */
  toolCalls: ToolCall[];
  /** why the run ended early: the engine's error, or the notice that it was interrupted */
  error: string | null;
  /** the run ended early (an error or an interruption) */
  broken: boolean;
  /** Unix seconds the prompt was asked */
  at: number;
}

export interface RunSource {
  messages: readonly ChatMessage[];
  /** a turn is in progress in the store */
  turnActive: boolean;
  /** a question went out and nothing has answered it yet */
  asking: boolean;
  /** milliseconds since 1970 at which this run of the application started */
  startedMs: number;
  /**
   * Prompts that went out in this run of the application and were given up before anything
   * answered them (the question was cancelled): they no longer count as running.
   */
  givenUp?: ReadonlySet<string>;
}

/**
 * The review run: the last user message, when it is the review prompt, and what came after it.
 *
 * Running while a turn is active, while the prompt waits for its first answer, and while the prompt
 * has nothing after it yet and was asked in this run of the application (it has just been sent).
 * A run that ended with the engine's error, or with a notice that it was interrupted (a reload or a
 * lost connection in mid-turn), is broken; so is a prompt of an earlier run of the application that
 * nothing ever answered.
 */
export function reviewRun(src: RunSource, previous: ReviewRun | null = null): ReviewRun | null {
  const { messages } = src;
  let index = -1;
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i].role === 'user') {
      index = i;
      break;
    }
  }
  if (index < 0) return null;
  const prompt = messages[index];
  if (typeof prompt.content !== 'string' || !prompt.content.startsWith(REVIEW_PROMPT_START)) return null;
  const after = messages.slice(index + 1);

  let answer: ChatMessage | null = null;
  const callLists: ToolCall[][] = [];
  let notice: ChatMessage | null = null;
  for (const m of after) {
    if (m.role === 'assistant') {
      answer = m;
      if (Array.isArray(m.tool_calls) && m.tool_calls.length > 0) callLists.push(m.tool_calls);
    } else if (m.role === 'system' && notice === null && (m.tone === 'error' || m.tone === 'cancelled')) {
      notice = m;
    }
  }
  const at = num(prompt.created_at) ?? 0;
  const thisRun = at * 1000 >= src.startedMs;
  const unanswered = after.length === 0;
  const running = src.turnActive || src.asking || (unanswered && thisRun && !(src.givenUp?.has(prompt.id) ?? false));
  const neverAnswered = unanswered && !thisRun;
  const broken = !running && (notice !== null || neverAnswered);
  const error = broken && notice !== null && typeof notice.content === 'string' && notice.content !== '' ? notice.content : null;

  // The same list of calls as before while no message's calls changed: the list view is memoised on it.
  const flat = callLists.flat();
  const toolCalls = previous && previous.promptId === prompt.id && sameItems(previous.toolCalls, flat) ? previous.toolCalls : flat;
  return { promptId: prompt.id, running, answer, toolCalls, error, broken, at };
}

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

/** Whether Unix seconds fall on today's calendar date of this computer. */
export function isToday(sec: number, nowMs: number): boolean {
  const a = new Date(sec * 1000);
  const b = new Date(nowMs);
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** The run panel's title. */
export function runTitle(run: ReviewRun): string {
  if (run.running) return run.toolCalls.some((c) => c.status === 'pending') ? '有一个对外动作等你确认' : 'AI 正在逐条处理…';
  return run.broken ? '处理中断' : '处理完成';
}

/** "已调用 {done}/{all} 次工具", or null when the run called none. */
export function calledText(calls: readonly ToolCall[]): string | null {
  if (calls.length === 0) return null;
  return `已调用 ${calls.filter((c) => c.status === 'done').length}/${calls.length} 次工具`;
}

/** The process button's label. */
export function processLabel(run: ReviewRun | null): string {
  if (run === null) return '让 AI 逐条处理';
  return run.running ? '处理中…' : '再处理一遍';
}

/** The green note under the greeting, for a run that ended without an error (the two parts of its text). */
export function processedNote(run: ReviewRun, today: boolean, urgentLeft: number, nowSec: number): [string, string] {
  if (!today) return [`上次处理 · ${fmtRelative(run.at, nowSec)}`, '（那是当时的结论，今天还没跑）'];
  return ['这一轮已处理', urgentLeft > 0 ? `· 仍有 ${urgentLeft} 项未消，说明条件还在（结论见下方面板）` : '· 待办已清空'];
}
