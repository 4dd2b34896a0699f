import { memo, useRef, type ReactElement, type ReactNode } from 'react';
import { engine, isolated } from '../ui/Bidi';
import { parseInline, sameBlock, type Block } from './parse';
import { MarkdownStream } from './stream';
import './markdown.css';

/** Work done by the views, read by the tests and the benchmarks: blocks rendered, characters read. */
export const markdownWork = { blockRenders: 0, scanned: 0 };

/**
 * Inline spans as text nodes, the engine's own isolation controls removed. Every element that holds
 * a block's text holds nothing but the answer's text and is a bidirectional isolate of the shared
 * style (`isolated()`), and so is every bold and code span inside it: a direction mark or override
 * in the answer cannot reorder anything outside its block, nor the text of a span after it. Plain
 * runs stay bare text nodes: an element each would cost the web view a good part of a streamed
 * token's layout.
 */
function Inline({ text }: { text: string }): ReactNode {
  return parseInline(text).map((s, i) =>
    s.kind === 'bold' ? (
      <strong key={i} {...isolated('md-b')}>
        {engine(s.text)}
      </strong>
    ) : s.kind === 'code' ? (
      <code key={i} {...isolated('md-code')}>
        {engine(s.text)}
      </code>
    ) : (
      engine(s.text)
    ),
  );
}

interface BlockProps {
  block: Block;
  /** shown at the end of the block's text (the answer's last block only) */
  tail?: ReactNode;
}

function BlockBody({ block, tail }: BlockProps) {
  markdownWork.blockRenders++;
  switch (block.kind) {
    case 'heading': {
      const H = `h${Math.min(6, Math.max(1, block.level))}` as 'h1';
      return (
        <H {...isolated(block.level <= 2 ? 'md-h md-h-big' : 'md-h')}>
          <Inline text={block.text} />
          {tail}
        </H>
      );
    }
    case 'paragraph':
      return (
        <p {...isolated('md-p')}>
          <Inline text={block.text} />
          {tail}
        </p>
      );
    case 'quote':
      return (
        <blockquote {...isolated('md-quote')}>
          <Inline text={block.text} />
          {tail}
        </blockquote>
      );
    case 'hr':
      return (
        <>
          <hr className="md-hr" />
          {tail != null && <div>{tail}</div>}
        </>
      );
    case 'ul':
    case 'ol': {
      const List = block.kind;
      const last = block.items.length - 1;
      return (
        <List className={`md-list md-${block.kind}`}>
          {block.items.map((item, i) => (
            <li key={i} {...isolated()}>
              <Inline text={item} />
              {i === last && tail}
            </li>
          ))}
        </List>
      );
    }
    case 'table':
      return (
        <>
          <div className="md-table">
            <table>
              <thead>
                <tr>
                  {block.head.map((cell, i) => (
                    <th key={i} {...isolated()}>
                      <Inline text={cell} />
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {block.rows.map((row, r) => (
                  <tr key={r}>
                    {block.head.map((_, i) => (
                      <td key={i} {...isolated()}>
                        <Inline text={row[i] ?? ''} />
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          {tail != null && <div>{tail}</div>}
        </>
      );
  }
}

/** One block; rendered again only when its content or its tail changes. */
const BlockView = memo(BlockBody, (a, b) => a.tail === b.tail && sameBlock(a.block, b.block));

/** Blocks are grouped by index in runs of this many; a run whose blocks are all finished is never visited again. */
const CHUNK = 16;

interface ChunkProps {
  /** index of the first block */
  from: number;
  /** the run's blocks; for a finished run the same array on every render */
  blocks: readonly Block[];
  /** the tail of the answer's last block, given to the last run only */
  tail?: ReactNode;
}

/**
 * A run of consecutive blocks in an element of its own: React skips a finished run as one, and the
 * browser lays out only the run that changed. A block's run depends only on its index, so a block
 * never moves to another parent when it finishes.
 */
const Chunk = memo(function Chunk({ from, blocks, tail }: ChunkProps) {
  const last = blocks.length - 1;
  return (
    <div className="md-chunk">
      {blocks.map((b, i) => (
        <BlockView key={from + i} block={b} tail={i === last ? tail : undefined} />
      ))}
    </div>
  );
});

export interface MarkdownViewProps {
  /** The answer; anything that is not text shows nothing. */
  text: unknown;
  /**
   * The object that holds the text (a message). When the one who appends to a streaming text
   * records what it appended on the holders (`recordAppend`), the view takes the new characters from
   * the record and does not read the whole text again.
   */
  source?: object;
  className?: string;
  /**
   * Shown inline at the end of the last block's text (the caret of a streaming answer). Give the
   * same element on every render: a new one renders the last block again.
   */
  tail?: ReactNode;
}

/**
 * The assistant's answer as blocks. While the text streams (grows at its end), finished blocks are
 * kept from the previous update and not rendered again; only the open tail is read and rendered, so
 * a token costs about the same at the end of a long answer as in a short one. The text inside is
 * selectable.
 */
export function MarkdownView({ text, source, className, tail: end }: MarkdownViewProps) {
  const stream = useRef<MarkdownStream | null>(null);
  const runs = useRef<{ done: readonly Block[] | null; finished: Array<readonly Block[]> }>({ done: null, finished: [] });
  if (stream.current === null) stream.current = new MarkdownStream();
  const before = stream.current.scanned;
  const { done, tail } = stream.current.update(typeof text === 'string' ? text : '', source);
  markdownWork.scanned += stream.current.scanned - before;

  const r = runs.current;
  if (r.done !== done) r.finished = []; // the stream started again
  r.done = done;
  const total = done.length + tail.length;
  const chunks: ReactElement[] = [];
  for (let from = 0, c = 0; from < total; from += CHUNK, c++) {
    const to = from + CHUNK;
    let blocks: readonly Block[];
    if (to <= done.length) blocks = r.finished[c] ??= done.slice(from, to);
    else blocks = done.slice(from, Math.min(to, done.length)).concat(tail.slice(Math.max(0, from - done.length), to - done.length));
    chunks.push(<Chunk key={c} from={from} blocks={blocks} tail={from + CHUNK >= total ? end : undefined} />);
  }
  return (
    <div className={className ? `md ${className}` : 'md'} data-selectable="" data-testid="markdown">
      {chunks}
    </div>
  );
}
