/**
 * The assistant's answers as restricted Markdown. Loaded only by the views that show an answer, so
 * it imports nothing from the pages.
 */
export { MarkdownView, markdownWork, type MarkdownViewProps } from './MarkdownView';
export { parseMarkdown, parseInline, parseLines, splitLines, tableCells, sameBlock, type Block, type Span } from './parse';
export { MarkdownStream, type StreamView } from './stream';
