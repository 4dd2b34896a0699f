import { memo } from 'react';
import { colors, toneSoft } from '../../core/frame/tokens';
import type { Subscription } from '../../core/records';
import { Card, CheckBox } from '../../core/ui';
import { engine, isolated } from '../../core/ui/Bidi';
import type { ViewMode } from './model';
import { categoryUnread } from './news';

const MODE_NOTES: Record<ViewMode, string | null> = {
  digest: null,
  timeline: '时间线：按时间倒序，不做归类。适合回溯，但需要你自己判断相关性。',
  unread: '未读：仅未读条目。AI 摘要不生成 —— 归类推送才有「为什么和你有关」。',
};

export interface ModeSelectorProps {
  mode: ViewMode;
  subscriptions: readonly Subscription[];
  onMode: (mode: ViewMode) => void;
}

/** The three views of the hub: the clustered push, the timeline and the unread items. */
export const ModeSelector = memo(function ModeSelector({ mode, subscriptions, onMode }: ModeSelectorProps) {
  const options: { value: ViewMode; label: string }[] = [
    { value: 'digest', label: '归类推送' },
    { value: 'timeline', label: '时间线' },
    { value: 'unread', label: `未读 ${categoryUnread(subscriptions)}` },
  ];
  const note = MODE_NOTES[mode];
  return (
    <Card padding={10}>
      <div role="radiogroup" aria-label="查看方式" style={{ display: 'grid', gridTemplateColumns: 'repeat(3, 1fr)', gap: 4 }}>
        {options.map((o) => {
          const on = o.value === mode;
          return (
            <button
              key={o.value}
              type="button"
              role="radio"
              aria-checked={on}
              onClick={() => onMode(o.value)}
              style={{
                height: 28,
                borderRadius: 7,
                fontSize: 12,
                cursor: 'pointer',
                whiteSpace: 'nowrap',
                background: on ? toneSoft.primary : colors.block,
                color: on ? colors.primarySoft : colors.text3,
                fontWeight: on ? 600 : 500,
              }}
            >
              {o.label}
            </button>
          );
        })}
      </div>
      {note && <div style={{ marginTop: 8, fontSize: 11.5, lineHeight: 1.6, color: colors.text4 }}>{note}</div>}
    </Card>
  );
});

interface RowProps {
  sub: Subscription;
  disabled: boolean;
  /** Its toggle is outstanding (clicks on any row are ignored meanwhile). */
  busy: boolean;
  onToggle: (id: string) => void;
}

function SubscriptionRow({ sub, disabled, busy, onToggle }: RowProps) {
  const enabled = sub.enabled === true;
  const unread = typeof sub.unread === 'number' && Number.isFinite(sub.unread) ? sub.unread : 0;
  const id = typeof sub.id === 'string' ? sub.id : null;
  return (
    <div data-testid="subscription" data-id={id ?? ''} aria-busy={busy || undefined} style={{ height: 28, display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
      <CheckBox
        checked={enabled}
        disabled={disabled || id === null}
        onChange={() => id !== null && onToggle(id)}
        style={{ flex: 1, minWidth: 0, height: 28, color: enabled ? colors.text2 : colors.text5 }}
      >
        <span {...isolated()} style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
          {engine(sub.label, engine(sub.id, '--'))}
        </span>
      </CheckBox>
      {unread !== 0 && (
        <span
          data-testid="subscription-unread"
          style={{
            flex: 'none',
            fontSize: 10.5,
            fontWeight: 600,
            padding: '1px 6px',
            borderRadius: 8,
            color: enabled ? colors.primarySoft : colors.text5,
            background: enabled ? toneSoft.primary : colors.block,
          }}
        >
          {unread}
        </span>
      )}
    </div>
  );
}

export interface SubscriptionCardsProps {
  subscriptions: readonly Subscription[];
  /** The list is the built-in sample: nothing can be sent from it. */
  sample: boolean;
  togglingId: string | null;
  onToggle: (id: string) => void;
}

const SAMPLE_TITLE = '引擎没有回包，这是内置的样例订阅，改动不会发送';

/** The subscriptions by category and by source, each a check box. */
export const SubscriptionCards = memo(function SubscriptionCards({ subscriptions, sample, togglingId, onToggle }: SubscriptionCardsProps) {
  const byCategory = subscriptions.filter((s) => s.kind === 'category');
  const byChannel = subscriptions.filter((s) => s.kind === 'channel');
  const list = (title: string, subs: readonly Subscription[]) => (
    <Card padding={12} aria-label={title} title={sample ? SAMPLE_TITLE : undefined}>
      <h2 style={{ fontSize: 13, fontWeight: 600, color: colors.text1, marginBottom: 4 }}>{title}</h2>
      {subs.map((s, i) => (
        <SubscriptionRow key={`${typeof s.id === 'string' ? s.id : ''}#${i}`} sub={s} disabled={sample} busy={s.id === togglingId} onToggle={onToggle} />
      ))}
    </Card>
  );
  return (
    <>
      {list('按类别', byCategory)}
      {list('按来源', byChannel)}
      <div style={{ fontSize: 11.5, color: colors.text5, padding: '0 4px' }}>管理 {subscriptions.length} 个订阅源</div>
    </>
  );
});
