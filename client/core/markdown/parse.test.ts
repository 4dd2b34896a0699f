import { describe, expect, it } from 'vitest';
import { parseInline, parseMarkdown, tableCells, type Block, type Span } from './parse';
import { MarkdownStream } from './stream';

const p = (text: string): Block => ({ kind: 'paragraph', text });
const h = (level: number, text: string): Block => ({ kind: 'heading', level, text });
const ul = (...items: string[]): Block => ({ kind: 'ul', items });
const ol = (...items: string[]): Block => ({ kind: 'ol', items });
const q = (text: string): Block => ({ kind: 'quote', text });
const hr: Block = { kind: 'hr' };
const table = (head: string[], ...rows: string[][]): Block => ({ kind: 'table', head, rows });

describe('block rules, first match wins', () => {
  const cases: Array<[string, string, Block[]]> = [
    ['empty text', '', []],
    ['only blank lines', '\n   \n\t\n', []],
    ['CR LF line ends', 'a\r\nb\r\n\r\n# c\r\n', [p('a b'), h(1, 'c')]],
    ['a lone CR is not a line end', 'a\rb', [p('a\rb')]],
    // rules
    ['rule ---', '---', [hr]],
    ['rule *** with blanks around', '  ***  ', [hr]],
    ['four dashes are a paragraph', '----', [p('----')]],
    ['spaced dashes are a list item', '- - -', [ul('- -')]],
    // headings
    ['heading levels 1 to 6', '# a\n## b\n###### f', [h(1, 'a'), h(2, 'b'), h(6, 'f')]],
    ['heading text trimmed', '###   spaced out   ', [h(3, 'spaced out')]],
    ['seven hashes are a paragraph', '####### x', [p('####### x')]],
    ['hash without white space is a paragraph', '#tag', [p('#tag')]],
    ['indented hash is not a heading', '  # x', [p('# x')]],
    ['hash with no text is a paragraph', '#   ', [p('#')]],
    ['tab after the hashes', '##\tx', [h(2, 'x')]],
    // tables
    ['table', '| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |', [table(['a', 'b'], ['1', '2'], ['3', '4'])]],
    ['table with leading blanks and bare separator', '  |a|b|\n --- | --- \n|x|y|', [table(['a', 'b'], ['x', 'y'])]],
    ['table rows end at a line not starting and ending with a bar', '|a|\n|-|\n|1|\n2|\nafter', [table(['a'], ['1']), p('2| after')]],
    ['second line without "-" is paragraph text', '| a | b |\n| : | : |', [p('| a | b |'), p('| : | : |')]],
    ['second line with other characters is paragraph text', '| a |\n|-x-|', [p('| a |'), p('|-x-|')]],
    ['a table head alone is a paragraph', '| a | b |', [p('| a | b |')]],
    ['escaped bar inside a cell', '| a \\| b | c |\n|---|---|', [table(['a | b', 'c'])]],
    ['ragged rows kept as read (the view pads and drops)', '|a|b|\n|-|-|\n|1|\n|1|2|3|', [table(['a', 'b'], ['1'], ['1', '2', '3'])]],
    // quotes
    ['quote lines joined', '> one\n>two\n  >  three', [q('one two  three')]],
    ['an empty quote line', '>\n> x', [q(' x')]],
    // lists
    ['unordered markers', '- a\n* b\n+ c', [ul('a', 'b', 'c')]],
    ['indented items belong to the list', '- a\n   - b', [ul('a', 'b')]],
    ['marker without white space is text', '-a\n*b*', [p('-a *b*')]],
    ['ordered with "." and ")" numbered from the view', '3) x\n3. y\n10. z', [ol('x', 'y', 'z')]],
    ['digits without white space are text', '1.5 percent', [p('1.5 percent')]],
    ['list ends at a line without a marker', '- a\ncontinued', [ul('a'), p('continued')]],
    ['kinds of list do not mix', '- a\n1. b', [ul('a'), ol('b')]],
    // paragraphs
    ['paragraph lines joined with single blanks', 'one\n  two  \nthree', [p('one two three')]],
    ['paragraph ends at a blank line', 'a\n\nb', [p('a'), p('b')]],
    ['paragraph ends at ">" in the first column', 'a\n> b', [p('a'), q('b')]],
    ['indented ">" continues the paragraph', 'a\n  > b', [p('a > b')]],
    ['paragraph ends at a heading, rule, list or table row', 'a\n# h\nb\n---\nc\n- l\nd\n2. n\ne\n|t|', [p('a'), h(1, 'h'), p('b'), hr, p('c'), ul('l'), p('d'), ol('n'), p('e'), p('|t|')]],
    ['"#" without white space continues the paragraph', 'a\n#b', [p('a #b')]],
  ];
  it.each(cases)('%s', (_name, input, blocks) => {
    expect(parseMarkdown(input)).toEqual(blocks);
  });
});

describe('hostile text stays text', () => {
  const cases: Array<[string, string, Block[]]> = [
    ['HTML tags', '<script>alert(1)</script>\n<img src=x onerror=alert(1)>', [p('<script>alert(1)</script> <img src=x onerror=alert(1)>')]],
    ['links and images', '[点我](javascript:alert(1)) ![x](http://evil/x.png)', [p('[点我](javascript:alert(1)) ![x](http://evil/x.png)')]],
    ['an unterminated fence', '```js\nconst a = 1;\n# still a heading', [p('```js const a = 1;'), h(1, 'still a heading')]],
    ['a fence in a list item', '- ```\n- b', [ul('```', 'b')]],
    ['bidi overrides kept as characters', '\u202Eevil\u202C text\n# \u2067x', [p('\u202Eevil\u202C text'), h(1, '\u2067x')]],
    ['NUL and other controls', 'a\u0000b\u0007', [p('a\u0000b\u0007')]],
  ];
  it.each(cases)('%s', (_name, input, blocks) => {
    expect(parseMarkdown(input)).toEqual(blocks);
  });

  it('reads huge inputs in one pass', () => {
    const lines = 200_000;
    expect(parseMarkdown('- x\n'.repeat(lines))).toEqual([{ kind: 'ul', items: Array(lines).fill('x') }]);
    const bars = '|'.repeat(500_000);
    expect(parseMarkdown(bars)).toEqual([p(bars)]);
    const stars = '**'.repeat(300_000);
    expect(parseInline(stars)).toEqual([{ kind: 'text', text: stars }]);
    const ticks = '`a'.repeat(300_000);
    const spans = parseInline(ticks);
    expect(spans.length).toBe(300_000);
    expect(spans[0]).toEqual({ kind: 'code', text: 'a' });
    const opener = `**${'a'.repeat(1_000_000)}`;
    expect(parseInline(opener)).toEqual([{ kind: 'text', text: opener }]);
  });
});

describe('table cells', () => {
  it.each<[string, string[]]>([
    ['| a \\| b | c |', ['a | b', 'c']],
    ['|a|', ['a']],
    ['||', ['']],
    ['| a | | b |', ['a', '', 'b']],
    ['a | b', ['a', 'b']],
    ['| \\|x\\| |', ['|x|']],
  ])('%s', (line, cells) => {
    expect(tableCells(line)).toEqual(cells);
  });
});

describe('inline spans', () => {
  const t = (text: string): Span => ({ kind: 'text', text });
  const b = (text: string): Span => ({ kind: 'bold', text });
  const c = (text: string): Span => ({ kind: 'code', text });
  it.each<[string, Span[]]>([
    ['**a**', [b('a')]],
    ['****', [t('****')]],
    ['`x`', [c('x')]],
    ['``', [t('``')]],
    ['plain', [t('plain')]],
    ['x **bold** y `code` z', [t('x '), b('bold'), t(' y '), c('code'), t(' z')]],
    ['**a*b**', [t('**a*b**')]],
    ['***a***', [t('*'), b('a'), t('*')]],
    ['`**not bold**`', [c('**not bold**')]],
    ['**`not code`**', [b('`not code`')]],
    ['**unclosed', [t('**unclosed')]],
    ['`unclosed', [t('`unclosed')]],
    ['a ` b `c` d', [t('a '), c(' b '), t('c` d')]],
    ['<b>x</b>', [t('<b>x</b>')]],
  ])('%s', (input, spans) => {
    expect(parseInline(input)).toEqual(spans);
  });
});

describe('reading while the text streams', () => {
  const answer = [
    '# 今日要点',
    '',
    '原油**偏强**，关注 `SC2601`。',
    '第二行接着上一段。',
    '',
    '| 品种 | 涨跌 |',
    '|---|---:|',
    '| SC | +1.2% |',
    '| AU | -0.3% |',
    '',
    '> 引用一行',
    '> 引用两行',
    '- 甲',
    '- 乙',
    '1. 一',
    '2) 二',
    '***',
    '结尾段落',
  ].join('\r\n');

  it('gives the blocks of the whole text at every length, streamed one character at a time', () => {
    const s = new MarkdownStream();
    for (let i = 0; i <= answer.length; i++) {
      const text = answer.slice(0, i);
      const v = s.update(text);
      expect([...v.done, ...v.tail]).toEqual(parseMarkdown(text));
    }
    expect(s.restarts).toBe(0);
  });

  it('keeps finished blocks as the same objects and reads only the open tail', () => {
    const s = new MarkdownStream();
    const first = s.update('# a\n\npara\n');
    expect(first.done).toEqual([h(1, 'a')]);
    expect(first.tail).toEqual([p('para')]);
    const heading = first.done[0];
    const before = s.scanned;
    const next = s.update('# a\n\npara\nmore\n\n- x');
    expect(next.done[0]).toBe(heading);
    expect(next.done).toEqual([h(1, 'a'), p('para more')]);
    expect(next.tail).toEqual([ul('x')]);
    // Only what follows "# a\n\n" was read again.
    expect(s.scanned - before).toBe('para\nmore\n\n- x'.length);
  });

  it('starts again when the text is replaced rather than continued', () => {
    const s = new MarkdownStream();
    s.update('# a\n\nstreamed\n\nmore');
    const v = s.update('# b\n\nfinal');
    expect([...v.done, ...v.tail]).toEqual([h(1, 'b'), p('final')]);
    expect(s.restarts).toBe(1);
    expect([...s.update('').done, ...s.update('').tail]).toEqual([]);
  });
});
