/**
 * The news discussion route: hands one news item to the AI page with a fixed reading prompt.
 * The news hub, the command palette and the research desk all open a news item through it.
 */

export interface NewsRef {
  id?: unknown;
  title?: unknown;
}

function text(v: unknown): string {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return '';
}

/** The twelve-line prompt that asks the assistant to read the item and give a short digest first. */
export function newsDiscussionPrompt(item: NewsRef): string {
  return [
    '就这条资讯聊。先用 read_news 把原文读出来（id 见下），然后**先给一段提炼**，提炼完就停，等我追问：',
    '',
    `资讯 id：${text(item.id)}`,
    `标题：${text(item.title)}`,
    '',
    '提炼按这个结构，每条一两句，不要展开成文章：',
    '1. 核心事实 —— 发生了什么，谁对谁；',
    '2. 品种与方向 —— 涉及哪些品种，多/空/中性，力度估计（强/中/弱）；',
    '3. 对盘面的含义 —— 结合当前行情说，别只复述新闻；',
    '4. 后续要盯什么 —— 数据、事件或时间点。',
    '',
    '我接下来的追问会基于这段提炼，不用每轮都重新读原文。',
  ].join('\n');
}

/** "/ai?q={prompt}&scope=cross&auto=1&ref=news:{id}", prompt and reference percent-encoded. */
export function newsDiscussionRoute(item: NewsRef): string {
  const prompt = encodeURIComponent(newsDiscussionPrompt(item));
  const ref = encodeURIComponent(`news:${text(item.id)}`);
  return `/ai?q=${prompt}&scope=cross&auto=1&ref=${ref}`;
}
