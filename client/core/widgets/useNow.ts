import { useEffect, useRef, useState } from 'react';
import { nowSec } from '../format';

/**
 * The current time in Unix seconds, re-read every `periodMs` while `active`. A fixed `pinned`
 * time (tests, snapshots) disables the timer.
 *
 * `shown` is what the caller draws from the time (its relative times, countdowns), as one text:
 * given it, a tick that leaves that text unchanged redraws nothing, so a card whose figures change
 * once a minute is drawn once a minute, however often the clock is read. While the document is
 * hidden the ticks redraw nothing either; it catches up as soon as it is shown again.
 */
export function useNow(pinned: number | undefined, active: boolean, periodMs = 1000, shown?: (now: number) => string): number {
  const [now, setNow] = useState(() => pinned ?? nowSec());
  const shownRef = useRef(shown);
  shownRef.current = shown;
  // The time the caller last drew with: a tick compares what it would draw now with that.
  const drawnRef = useRef(now);
  drawnRef.current = now;
  useEffect(() => {
    if (pinned !== undefined || !active) return undefined;
    const tick = () => {
      if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
      const t = nowSec();
      // Against what is drawn now, with the caller's current data: a redraw for new data counts.
      const view = shownRef.current;
      if (view !== undefined && view(t) === view(drawnRef.current)) return;
      setNow(t);
    };
    tick();
    const id = window.setInterval(tick, periodMs);
    const doc = typeof document !== 'undefined' ? document : null;
    doc?.addEventListener('visibilitychange', tick);
    return () => {
      window.clearInterval(id);
      doc?.removeEventListener('visibilitychange', tick);
    };
  }, [pinned, active, periodMs]);
  return pinned ?? now;
}

