import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import { checkIsolation, RLO } from '../ui/bidiCheck';
import { MarkdownView, markdownWork } from './MarkdownView';
import { parseMarkdown } from './parse';
import { sampleAnswer, tokenize } from './sampleAnswer';

const view = (c: HTMLElement) => c.querySelector('[data-testid="markdown"]') as HTMLElement;
/** The block elements, in order (they sit in runs of consecutive blocks). */
const blocksOf = (md: HTMLElement) => Array.from(md.querySelectorAll(':scope > .md-chunk > *'));

/** Every text node of the view sits in an element of the shared isolating style that holds only the answer's text. */
function textNodesIsolated(root: HTMLElement): boolean {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const box = n.parentElement?.closest('[dir]');
    if (!(box && root.contains(box) && box.getAttribute('dir') === 'auto' && box.classList.contains('bidi'))) return false;
  }
  return true;
}

describe('Markdown view', () => {
  it('renders every block kind with its element', () => {
    const text = [
      '# 一级',
      '###### 六级',
      '段落 **粗** 和 `码`',
      '',
      '- 甲',
      '- 乙',
      '7) 七',
      '9. 九',
      '> 引用',
      '***',
      '| 头1 | 头2 |',
      '|---|---|',
      '| 短 |',
      '| a | b | 多出来的 |',
    ].join('\n');
    const { container } = render(<MarkdownView text={text} />);
    const md = view(container);
    expect(md.hasAttribute('data-selectable')).toBe(true);
    expect(blocksOf(md).map((e) => e.tagName)).toEqual(['H1', 'H6', 'P', 'UL', 'OL', 'BLOCKQUOTE', 'HR', 'DIV']);
    expect(md.querySelector('strong')?.textContent).toBe('粗');
    expect(md.querySelector('code')?.textContent).toBe('码');
    expect(Array.from(md.querySelectorAll('ul li')).map((li) => li.textContent)).toEqual(['甲', '乙']);
    const ordered = md.querySelector('ol')!;
    expect(ordered.hasAttribute('start')).toBe(false); // numbered by the view from 1
    expect(Array.from(ordered.querySelectorAll('li')).map((li) => li.textContent)).toEqual(['七', '九']);
    expect(Array.from(md.querySelectorAll('th')).map((c) => c.textContent)).toEqual(['头1', '头2']);
    const rows = Array.from(md.querySelectorAll('tbody tr')).map((r) => Array.from(r.querySelectorAll('td')).map((c) => c.textContent));
    expect(rows).toEqual([
      ['短', ''],
      ['a', 'b'],
    ]);
    expect(textNodesIsolated(md)).toBe(true);
  });

  it('puts hostile text on the page as text only', () => {
    const hostile = [
      '<script>window.__owned = 1</script><img src=x onerror="window.__owned=2">',
      '[点我](javascript:alert(1)) ![图](http://example.invalid/x.png) <a href="javascript:alert(1)">a</a>',
      '# <iframe src="javascript:alert(1)"></iframe>',
      '- <style>body{display:none}</style>',
      '| <b>x</b> | \u202Egnirts\u202C |',
      '|---|---|',
      '> ```html',
      '```',
      '<svg onload=alert(1)>',
    ].join('\n');
    const { container } = render(<MarkdownView text={hostile} />);
    const md = view(container);
    expect(md.querySelectorAll('script, img, a, iframe, style, svg, b, [onerror], [onload], [href], [src]').length).toBe(0);
    for (const raw of ['<script>window.__owned = 1</script>', '[点我](javascript:alert(1))', '![图](http://example.invalid/x.png)', '<iframe src="javascript:alert(1)"></iframe>', '<svg onload=alert(1)>'])
      expect(md.textContent).toContain(raw);
    expect((window as unknown as { __owned?: number }).__owned).toBeUndefined();
    expect(textNodesIsolated(md)).toBe(true);
  });

  it('keeps a direction override inside the run of text it stands in', () => {
    // Every run of engine text ends in an override that is never closed.
    const text = [
      `# 标题${RLO}`,
      `段落${RLO}**粗${RLO}**\`码${RLO}\`尾${RLO}`,
      `- 项${RLO}`,
      `1. 一${RLO}`,
      `> 引用${RLO}`,
      `| 头${RLO} | 头二${RLO} |`,
      '|---|---|',
      `| 格${RLO} | 格二${RLO} |`,
    ].join('\n');
    const { container } = render(<MarkdownView text={text} />);
    const report = checkIsolation(view(container));
    expect(report.leaks).toEqual([]);
    expect(report.texts).toBe(12);
  });

  it('drops the answer\'s own isolation controls, which could close an isolation early', () => {
    const { container } = render(<MarkdownView text={`a\u2069${RLO}b **c\u2066** \`\u2068d\u2067\``} />);
    expect(view(container).textContent).toBe(`a${RLO}b c d`);
  });

  it('shows nothing for an answer that is not text', () => {
    for (const bad of [null, undefined, 42, { text: '# x' }, ['# x']]) {
      const { container, unmount } = render(<MarkdownView text={bad} />);
      expect(view(container).childElementCount).toBe(0);
      expect(view(container).textContent).toBe('');
      unmount();
    }
  });
});

describe('Markdown view while the answer streams', () => {
  const answer = sampleAnswer();
  // Fewer, longer tokens than the engine's 1,900 keep the test quick on a busy machine; the
  // benchmark streams all 1,900.
  const tokens = tokenize(answer, 600);

  it('renders finished blocks once and reads only the open tail per token', () => {
    const blocks = parseMarkdown(answer).length;
    markdownWork.blockRenders = 0;
    markdownWork.scanned = 0;
    let text = '';
    const { container, rerender } = render(<MarkdownView text={text} />);
    const md = view(container);

    const half = tokens.length >> 1;
    let frozen: Element[] = [];
    let mutations: MutationRecord[] = [];
    const observer = new MutationObserver((records) => mutations.push(...records));
    tokens.forEach((token, i) => {
      text += token;
      rerender(<MarkdownView text={text} />);
      if (i === half) {
        // Everything but the last two blocks is finished by now: watch it for the rest of the stream.
        frozen = blocksOf(md).slice(0, -2);
        for (const el of frozen) observer.observe(el, { subtree: true, childList: true, characterData: true, attributes: true });
      }
    });
    mutations = mutations.concat(observer.takeRecords());
    observer.disconnect();

    expect(frozen.length).toBeGreaterThan(40);
    expect(mutations).toEqual([]);
    const after = blocksOf(md);
    expect(frozen.every((el, i) => after[i] === el)).toBe(true);

    // A block is rendered again only when the token changed it: about one render a token, plus
    // each block once. Rendering every block per token would be about tokens × blocks / 2.
    expect(markdownWork.blockRenders).toBeLessThanOrEqual(tokens.length + 2 * blocks);
    // Reading from the top on every token would read the sum of all prefixes (about 7 million characters).
    let length = 0;
    let everyPrefix = 0;
    for (const t of tokens) everyPrefix += length += t.length;
    expect(markdownWork.scanned).toBeLessThan(everyPrefix / 20);

    // The streamed view ends exactly as the whole answer rendered at once.
    const whole = render(<MarkdownView text={answer} />);
    expect(md.innerHTML).toBe(view(whole.container).innerHTML);
  }, 120_000);

  it('reads the text anew when a final answer replaces the streamed one', () => {
    const { container, rerender } = render(<MarkdownView text={'# 流式\n\n一段还没说完'} />);
    rerender(<MarkdownView text={'# 最终\n\n完整的答案'} />);
    expect(blocksOf(view(container)).map((e) => e.textContent)).toEqual(['最终', '完整的答案']);
  });
});

describe('the tail at the end of the answer (the caret of a streaming answer)', () => {
  const caret = <span data-testid="tail">▍</span>;
  // the answer's last block → the element whose text the tail follows
  const cases: [string, string, string][] = [
    ['a paragraph', '# 标题\n\n第一段\n第二行', 'p'],
    ['a heading', '第一段\n\n## 小结', 'h2'],
    ['a quote', '> 引用一\n> 引用二', 'blockquote'],
    ['an unordered list', '- 甲\n- 乙', 'ul > li:last-child'],
    ['an ordered list', '1. 一\n2. 二\n3. 三', 'ol > li:last-child'],
  ];
  it.each(cases)('follows the text of %s, inside its last line', (_, text, holder) => {
    const { container } = render(<MarkdownView text={text} tail={caret} />);
    const tails = container.querySelectorAll('[data-testid="tail"]');
    expect(tails).toHaveLength(1);
    const blocks = blocksOf(view(container));
    const last = blocks[blocks.length - 1];
    const box = last.matches(holder) ? last : last.querySelector(`:scope${holder.slice(holder.indexOf(' '))}`);
    expect(box?.lastChild).toBe(tails[0]);
  });

  it.each([
    ['a table', '| a | b |\n|---|---|\n| 1 | 2 |'],
    ['a rule', '段落\n\n---'],
  ])('stands on its own line after %s, outside it', (_, text) => {
    const { container } = render(<MarkdownView text={text} tail={caret} />);
    const tail = container.querySelector('[data-testid="tail"]')!;
    expect(tail.closest('table, hr')).toBeNull();
    expect(tail.parentElement?.previousElementSibling?.matches('.md-table, hr')).toBe(true);
  });

  it('moves to each new last block while the answer streams and leaves no copy behind', () => {
    const answer = sampleAnswer();
    const tokens = tokenize(answer, 300);
    let text = '';
    const { container, rerender } = render(<MarkdownView text={text} tail={caret} />);
    for (const token of tokens) {
      text += token;
      rerender(<MarkdownView text={text} tail={caret} />);
      const tails = container.querySelectorAll('[data-testid="tail"]');
      expect(tails).toHaveLength(1);
      const blocks = blocksOf(view(container));
      expect(blocks[blocks.length - 1].contains(tails[0]) || blocks[blocks.length - 1] === tails[0].parentElement).toBe(true);
    }
    // without its tail the view is the answer rendered at once
    rerender(<MarkdownView text={text} />);
    const whole = render(<MarkdownView text={answer} />);
    expect(view(container).innerHTML).toBe(view(whole.container).innerHTML);
  }, 120_000);
});
