import { memo, useMemo, useState } from 'react';
import { MixedText, iso } from '../../ui/Bidi';
import { Spinner } from '../../ui/Spinner';
import { Tag } from '../../ui/Tag';
import { Chevron, ToolCallCard } from './ToolCallCard';
import { durationText, readCall, summarize } from './model';
import './toolcalls.css';

export interface ToolCallListProps {
  /** the `tool_calls` of one assistant message (read leniently) */
  calls: unknown;
  /** "确认执行" on a card: the caller sends the token held for the call */
  onApprove: (id: string) => void;
  /** "拒绝" on a card: the caller refuses the call locally */
  onRefuse: (id: string) => void;
}

/** `#RRGGBB` at an opacity, for the halo of the summary dot. */
function tint(hex: string, alpha: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${alpha})`;
}

/**
 * The calls of one answer: a head row summing them up, and one card a call when expanded. The list
 * stays open while an outward call waits for the user, whatever the user toggled; the toggle is kept
 * for afterwards.
 */
function ToolCallListBody({ calls, onApprove, onRefuse }: ToolCallListProps) {
  const list: unknown[] = Array.isArray(calls) ? calls : [];
  const shown = useMemo(() => (Array.isArray(calls) ? calls.map(readCall) : []), [calls]);
  const s = useMemo(() => summarize(shown, iso), [shown]);
  const [toggled, setToggled] = useState<boolean | null>(null);
  if (list.length === 0) return null;

  const expanded = s.externalPending || (toggled ?? s.active);
  const total = s.totalMs > 0 ? durationText(s.totalMs) : '';
  return (
    <div className="tc-list" data-testid="tool-calls" data-alert={s.externalPending ? 'true' : undefined}>
      <button
        type="button"
        className="tc-head"
        title={expanded ? '收起工具调用明细' : '展开工具调用明细'}
        aria-expanded={expanded}
        onClick={() => setToggled(!expanded)}
      >
        <span
          className="tc-dot"
          data-testid="summary-dot"
          style={{ background: s.color, boxShadow: s.active ? `0 0 0 3px ${tint(s.color, 0.22)}` : 'none' }}
        />
        <span className="tc-count">{s.count} 个工具调用</span>
        {s.writes > 0 && (
          <Tag tone="warn" size="sm">
            含 {s.writes} 个写操作
          </Tag>
        )}
        <span className="tc-names">
          <MixedText>{s.names}</MixedText>
        </span>
        {s.running > 0 && <Spinner label="执行中" style={{ width: 10, height: 10, borderWidth: 1.5 }} />}
        <span className="tc-summary" data-testid="summary-word" style={{ color: s.color }}>
          <MixedText>{s.word}</MixedText>
        </span>
        {total && <span className="tc-dur">{total}</span>}
        <Chevron open={expanded} />
      </button>
      {expanded && (
        <div className="tc-body">
          {list.map((call, i) => (
            <ToolCallCard key={i} call={call} onApprove={onApprove} onRefuse={onRefuse} />
          ))}
        </div>
      )}
    </div>
  );
}

export const ToolCallList = memo(ToolCallListBody);
