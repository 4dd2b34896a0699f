/**
 * The body of the morning card's run panel: the tool calls of the run with their confirmation
 * buttons, and the assistant's answer as Markdown. A chunk of its own, fetched when a run of today
 * is first shown, so the Markdown view never loads with the first start.
 */
import { useLayoutEffect, useRef } from 'react';
import type { ToolCall } from '../../core/chat/types';
import { ToolCallList } from '../../core/chat/toolcalls';
import { MarkdownView } from '../../core/markdown';

export interface DigestRunBodyProps {
  calls: ToolCall[];
  /** the answer's text; null shows no answer box */
  answer: string | null;
  running: boolean;
  onApprove: (id: string) => void;
  onRefuse: (id: string) => void;
}

/** The answer box: at most 200 px high while the answer streams (with a blinking "▍"), 280 px afterwards. */
function AnswerBox({ text, running }: { text: string; running: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  // While the answer grows, the box follows its end unless the user scrolled up to read.
  const following = useRef(true);
  useLayoutEffect(() => {
    const el = box.current;
    if (el && running && following.current) el.scrollTop = el.scrollHeight;
  }, [text, running]);
  return (
    <div
      ref={box}
      data-testid="morning-answer"
      className="dg-answer"
      onScroll={(e) => {
        const el = e.currentTarget;
        following.current = el.scrollHeight - el.scrollTop - el.clientHeight < 24;
      }}
      style={{ maxHeight: running ? 200 : 280 }}
    >
      <MarkdownView text={text} />
      {running && (
        <span className="dg-cursor" aria-hidden="true">
          ▍
        </span>
      )}
    </div>
  );
}

export function DigestRunBody({ calls, answer, running, onApprove, onRefuse }: DigestRunBodyProps) {
  return (
    <>
      {calls.length > 0 && <ToolCallList calls={calls} onApprove={onApprove} onRefuse={onRefuse} />}
      {answer !== null && <AnswerBox text={answer} running={running} />}
    </>
  );
}
