import type { TradingSession } from '../records';
import { fmtCountdown, finite } from '../format';
import { StatusDot } from '../ui/StatusDot';
import { MixedText, iso } from '../ui/Bidi';
import { Chip } from './Chip';
import { sessionStore, useSession, type SessionStore } from './sessionStore';
import { colors } from './tokens';

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
/** Engine text marked for isolation; nothing for none. */
const mark = (t: string): string => (t ? iso(t) : '');

/**
 * What the chip shows for a session answer and the seconds left (null when unknown); null = hidden.
 * The engine's words in the texts are marked with `iso` (a tooltip ending in engine text needs no mark).
 */
export function sessionChipView(s: TradingSession | null, remaining: number | null) {
  const state = text(s?.state);
  if (!s || state === '' || state === 'unknown') return null;
  const open = state === 'open';
  const label = text(s.label);
  const main = open ? `交易中 · ${mark(label)}` : mark(label);
  let countdown = '';
  if (open) {
    if (remaining !== null) countdown = `${mark(text(s.next_label)) || '距收盘'} ${fmtCountdown(remaining)}`;
  } else {
    countdown = mark(text(s.next_label));
  }
  const tips: string[] = [];
  const day = text(s.trading_day);
  const noNight = state === 'holiday' && finite(s.night_opens_ts) === null;
  if (day) tips.push(`交易日 ${noNight ? iso(day) : day}`);
  if (noNight) tips.push('今天不开夜盘');
  const dot = open ? colors.down : state === 'break' ? colors.warn : colors.text4;
  return { open, main, countdown, title: tips.join(' · '), dot };
}

/** The trading session chip of the page header; hidden while the session is unknown. */
export function SessionChip({ store = sessionStore }: { store?: SessionStore }) {
  const { snap, remaining } = useSession(store);
  const view = sessionChipView(snap.data, remaining);
  if (!view) return null;
  return (
    <Chip title={view.title || undefined} testId="session-chip">
      <StatusDot color={view.dot} live={view.open} size={6} />
      <span>
        <MixedText>{view.main}</MixedText>
      </span>
      {view.countdown !== '' && (
        <span className="tnum" style={{ fontSize: 10.5, color: colors.text4 }}>
          <MixedText>{view.countdown}</MixedText>
        </span>
      )}
    </Chip>
  );
}
