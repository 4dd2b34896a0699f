import { describe, expect, it } from 'vitest';
import { newsDiscussionPrompt, newsDiscussionRoute } from './newsRoute';

const EXPECTED_LINES = [
  '就这条资讯聊。先用 read_news 把原文读出来（id 见下），然后**先给一段提炼**，提炼完就停，等我追问：',
  '',
  '资讯 id：n_2',
  '标题：OPEC+ 会议前瞻：减产 & 延长?',
  '',
  '提炼按这个结构，每条一两句，不要展开成文章：',
  '1. 核心事实 —— 发生了什么，谁对谁；',
  '2. 品种与方向 —— 涉及哪些品种，多/空/中性，力度估计（强/中/弱）；',
  '3. 对盘面的含义 —— 结合当前行情说，别只复述新闻；',
  '4. 后续要盯什么 —— 数据、事件或时间点。',
  '',
  '我接下来的追问会基于这段提炼，不用每轮都重新读原文。',
];

describe('news discussion route', () => {
  const item = { id: 'n_2', title: 'OPEC+ 会议前瞻：减产 & 延长?' };

  it('the prompt is exactly twelve lines joined by line feeds', () => {
    expect(newsDiscussionPrompt(item)).toBe(EXPECTED_LINES.join('\n'));
  });

  it('the route carries the encoded prompt, scope cross, auto 1 and the reference', () => {
    const route = newsDiscussionRoute(item);
    const [path, query] = route.split('?');
    expect(path).toBe('/ai');
    expect(query.split('&').map((p) => p.split('=')[0])).toEqual(['q', 'scope', 'auto', 'ref']);
    const params = new URLSearchParams(query);
    expect(params.get('q')).toBe(EXPECTED_LINES.join('\n'));
    expect(params.get('scope')).toBe('cross');
    expect(params.get('auto')).toBe('1');
    expect(params.get('ref')).toBe('news:n_2');
    // "&" and "?" inside the title must not split the query
    expect(route).not.toContain(' ');
    expect(route.match(/&/g)).toHaveLength(3);
  });

  it('a malformed item still yields a route', () => {
    const params = new URLSearchParams(newsDiscussionRoute({ id: null, title: 7 }).split('?')[1]);
    expect(params.get('ref')).toBe('news:');
    expect(params.get('q')!.split('\n').slice(2, 4)).toEqual(['资讯 id：', '标题：7']);
  });
});
