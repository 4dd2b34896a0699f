import { useMemo, type CSSProperties, type KeyboardEvent, type MouseEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { fmtClock, fmtNum, fmtRelative } from '../format';
import { colors, monoFamily } from '../frame/tokens';
import { readSignal } from '../read';
import type { Signal } from '../records';
import { Tag } from '../ui/Tag';
import { EngineText, MixedText, engine, isolated } from '../ui/Bidi';
import { signalQuestionRoute } from './routes';
import { contextLine, signalDirection } from './signal';

export interface SignalCardProps {
  /** One signal as the engine sent it; read leniently. */
  signal: unknown;
  /** The card is the selected one. */
  selected?: boolean;
  /** The page's read mark; defaults to the signal's own `read`. */
  read?: boolean;
  /** The card was clicked: the page focuses the chart on this signal. */
  onFocus?: (signal: Signal) => void;
  /** "问为什么 →" was clicked with its "/ai?…" path; by default the app navigates there. */
  onOpen?: (path: string) => void;
  /** Fixed "now" in Unix seconds for the relative time. */
  now?: number;
  style?: CSSProperties;
}

const PRIMARY_TINT = 'rgba(76,125,255,0.10)';

/** One fired signal: direction, symbol, time, rule, trigger price, context and the way to ask why. */
export function SignalCard({ signal, selected = false, read, onFocus, onOpen, now, style }: SignalCardProps) {
  const s = useMemo<Signal>(() => readSignal(signal) ?? {}, [signal]);
  const navigate = useNavigate();
  const isRead = read ?? s.read === true;
  const dir = signalDirection(s.direction);
  const ctx = contextLine(s.context);

  const focus = () => onFocus?.(s);
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      focus();
    }
  };
  const ask = (e: MouseEvent<HTMLButtonElement>) => {
    e.stopPropagation();
    const path = signalQuestionRoute(s);
    if (onOpen) onOpen(path);
    else void navigate(path);
  };

  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="signal-card"
      data-selected={selected ? 'true' : 'false'}
      data-read={isRead ? 'true' : 'false'}
      title="点一下，主图跳到这个标的并标出它的触发价"
      onClick={focus}
      onKeyDown={onKey}
      style={{
        position: 'relative',
        padding: '10px 12px 10px 14px',
        borderRadius: 10,
        background: selected ? PRIMARY_TINT : isRead ? colors.surface : colors.card,
        border: `1px solid ${selected ? colors.primary : colors.lineStrong}`,
        cursor: 'pointer',
        minWidth: 0,
        overflow: 'hidden',
        display: 'flex',
        flexDirection: 'column',
        gap: 4,
        ...style,
      }}
    >
      {!isRead && (
        <span
          data-testid="unread-bar"
          style={{ position: 'absolute', left: 0, top: 0, bottom: 0, width: 2.5, background: colors.up }}
        />
      )}
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 }}>
        <Tag tone={dir.tone} size="sm">
          {dir.label}
        </Tag>
        <span
          {...isolated()}
          title={s.symbol}
          style={{
            fontFamily: monoFamily,
            fontWeight: 600,
            fontSize: 13,
            color: colors.text1,
            overflow: 'hidden',
            textOverflow: 'ellipsis',
            whiteSpace: 'nowrap',
            minWidth: 0,
          }}
        >
          {engine(s.symbol, '--')}
        </span>
        <span className="tnum" style={{ marginLeft: 'auto', fontSize: 11, color: colors.text4, flex: 'none' }}>
          {fmtClock(s.fired_at)}
        </span>
      </div>
      <div
        style={{
          fontFamily: monoFamily,
          fontSize: 11,
          color: colors.text3,
          overflow: 'hidden',
          textOverflow: 'ellipsis',
          whiteSpace: 'nowrap',
        }}
      >
        <EngineText fallback="--">{s.rule_id}</EngineText>
        {' · '}
        <EngineText fallback="--">{s.timeframe}</EngineText>
      </div>
      <div style={{ display: 'flex', alignItems: 'baseline', gap: 6, flexWrap: 'wrap' }}>
        <span className="tnum" style={{ fontSize: 15, fontWeight: 700, color: colors.text1 }}>
          {fmtNum(s.trigger_price)}
        </span>
        <span style={{ fontSize: 11, color: colors.text4 }}>触发价</span>
        {s.priority === 'high' && (
          <Tag tone="up" size="sm">
            高优先
          </Tag>
        )}
        {s.tentative === true && (
          <Tag tone="warn" size="sm">
            盘中预报
          </Tag>
        )}
      </div>
      {ctx !== '' && (
        <div
          data-testid="signal-context"
          title={ctx}
          className="tnum"
          style={{ fontSize: 11, color: colors.text3, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
        >
          <MixedText>{ctx}</MixedText>
        </div>
      )}
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, fontSize: 11, color: colors.text5 }}>
        <span className="tnum" style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
          <EngineText fallback="--">{s.trading_day}</EngineText>
          {` · ${fmtRelative(s.fired_at, now)}`}
        </span>
        <button
          type="button"
          onClick={ask}
          onKeyDown={(e) => e.stopPropagation()}
          style={{ marginLeft: 'auto', color: colors.primarySoft, fontSize: 11.5, flex: 'none' }}
        >
          问为什么 →
        </button>
      </div>
    </div>
  );
}
