import { useEffect, useState } from 'react';
import { nowSec } from '../format';

/**
 * The current time in Unix seconds, re-read every `periodMs` while `active`. A fixed `pinned`
 * time (tests, snapshots) disables the timer.
 */
export function useNow(pinned: number | undefined, active: boolean, periodMs = 1000): number {
  const [now, setNow] = useState(() => pinned ?? nowSec());
  useEffect(() => {
    if (pinned !== undefined || !active) return undefined;
    setNow(nowSec());
    const id = window.setInterval(() => setNow(nowSec()), periodMs);
    return () => window.clearInterval(id);
  }, [pinned, active, periodMs]);
  return pinned ?? now;
}
