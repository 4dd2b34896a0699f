/**
 * The silent update check of the main window: 4 s after start, then every 6 hours counted from
 * start (independent of the first check). A tick changes nothing while an offer is shown or was
 * put off with "稍后", or while a download or installation runs. Outside the desktop shell the
 * timer does nothing.
 */
import { updateStore, type UpdatePhase, type UpdateStore } from './store';

export const FIRST_CHECK_DELAY_MS = 4_000;
export const CHECK_PERIOD_MS = 6 * 60 * 60 * 1000;

const QUIET_PHASES: ReadonlySet<UpdatePhase> = new Set(['available', 'dismissed', 'downloading', 'installing']);

/** Starts the timer; answers a function that stops it. */
export function startUpdateTimer(store: UpdateStore = updateStore): () => void {
  if (!store.supported()) return () => {};
  const tick = (): void => {
    if (QUIET_PHASES.has(store.get().phase)) return;
    void store.check(true);
  };
  const first = setTimeout(tick, FIRST_CHECK_DELAY_MS);
  const period = setInterval(tick, CHECK_PERIOD_MS);
  return () => {
    clearTimeout(first);
    clearInterval(period);
  };
}
