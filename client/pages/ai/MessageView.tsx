import { memo } from 'react';
import { RESEND_LABEL } from '../../core/chat/reducer';
import { ToolCallList } from '../../core/chat/toolcalls';
import type { ChatMessage } from '../../core/chat/types';
import { colors } from '../../core/frame/tokens';
import { fmtClock } from '../../core/format';
import { MarkdownView } from '../../core/markdown';
import { engine, isolated } from '../../core/ui/Bidi';
import { Tag } from '../../core/ui/Tag';
import { ContextChip } from './ContextChip';

/** How often each message was rendered, by id (tests: only the streaming message renders per token). */
export const messageRenders = new Map<string, number>();

const DOMAINS: Record<string, string> = { trading: '交易', research: '资讯', content: '内容', cross: '跨域' };

/** The tag of the route the engine chose; any other value shown as it came. */
export function domainLabel(domain: string): string {
  return Object.hasOwn(DOMAINS, domain) ? DOMAINS[domain] : domain;
}

export interface MessageViewProps {
  message: ChatMessage;
  /** the message of the turn in progress: the blinking caret follows its text */
  active: boolean;
  onApprove: (id: string) => void;
  onRefuse: (id: string) => void;
  /** "重新发送" on a notice about a question that got no answer */
  onResend: (id: string) => void;
  /** a question is on its way: "重新发送" waits (given only to notices that offer it) */
  resendBlocked?: boolean;
}

/** The blinking caret at the end of the answer being written; one element, so the text's last block is not rendered again for it. */
const CARET = (
  <span className="ai-caret" data-testid="caret" aria-hidden="true">
    ▍
  </span>
);

function Avatar({ user }: { user: boolean }) {
  return (
    <span
      aria-hidden="true"
      style={{
        width: 26,
        height: 26,
        borderRadius: 8,
        flex: 'none',
        display: 'inline-flex',
        alignItems: 'center',
        justifyContent: 'center',
        fontSize: 12.5,
        fontWeight: 600,
        color: user ? colors.purple : '#fff',
        background: user ? 'rgba(183,155,255,0.16)' : `linear-gradient(135deg, ${colors.primary}, ${colors.purple})`,
      }}
    >
      {user ? '青' : '✦'}
    </span>
  );
}

function MessageBody({ message: m, active, onApprove, onRefuse, onResend, resendBlocked }: MessageViewProps) {
  messageRenders.set(m.id, (messageRenders.get(m.id) ?? 0) + 1);
  const content = typeof m.content === 'string' ? m.content : '';

  if (m.role === 'system') {
    return (
      <div
        data-testid="message"
        data-role="system"
        data-tone={m.tone}
        role={m.tone === 'error' ? 'alert' : undefined}
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 12,
          padding: '9px 12px',
          borderRadius: 10,
          background: 'rgba(245,71,92,0.08)',
          border: '1px solid rgba(245,71,92,0.22)',
          color: '#F7A1AB',
          fontSize: 12.5,
          lineHeight: 1.6,
        }}
      >
        <span {...isolated()} data-selectable="" style={{ flex: 1, minWidth: 0, overflowWrap: 'anywhere', whiteSpace: 'pre-wrap' }}>
          {engine(content)}
        </span>
        {m.resend && (
          <button
            type="button"
            className="ai-link"
            disabled={resendBlocked}
            title={resendBlocked ? '这一轮还没跑完' : undefined}
            onClick={() => onResend(m.id)}
            style={{ flex: 'none', fontSize: 12, color: colors.primarySoft }}
          >
            {RESEND_LABEL}
          </button>
        )}
      </div>
    );
  }

  const user = m.role === 'user';
  const domain = !user && typeof m.domain === 'string' && m.domain !== '' ? m.domain : null;
  const calls = Array.isArray(m.tool_calls) ? m.tool_calls : [];
  const refs = Array.isArray(m.refs) ? m.refs : [];
  return (
    <div data-testid="message" data-role={m.role} data-streaming={m.streaming ? 'true' : undefined} style={{ display: 'flex', gap: 12, minWidth: 0 }}>
      <Avatar user={user} />
      <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 8 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, height: 26, fontSize: 12.5 }}>
          <span style={{ color: colors.text1, fontWeight: 600 }}>{user ? '你' : '云岫'}</span>
          {domain !== null && (
            <Tag size="sm" tone="primary">
              <bdi {...isolated()}>{engine(domainLabel(domain))}</bdi>
            </Tag>
          )}
          <span className="tnum" style={{ color: colors.text5, fontSize: 11 }}>
            {fmtClock(m.created_at)}
          </span>
        </div>
        {refs.length > 0 && (
          <div data-testid="message-chips" style={{ display: 'flex', flexWrap: 'wrap', gap: 6 }}>
            {refs.map((r, i) => (
              <ContextChip key={i} chip={r} />
            ))}
          </div>
        )}
        {content !== '' ? <MarkdownView text={content} source={m} tail={active ? CARET : undefined} /> : active && <div>{CARET}</div>}
        {calls.length > 0 && <ToolCallList calls={calls} onApprove={onApprove} onRefuse={onRefuse} />}
      </div>
    </div>
  );
}

/**
 * One message of the conversation. The store replaces only the messages that change, so while an
 * answer streams only its own view renders again; every earlier message is skipped.
 */
export const MessageView = memo(MessageBody);
