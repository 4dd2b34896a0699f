/**
 * Telling a single click from a double click on a card: a click waits `delayMs` (200 ms) before it
 * counts as single; a double click within that time cancels the waiting click and counts as double
 * instead. One discriminator per card; `cancel` drops a waiting click (the card went away).
 */
export const CLICK_DELAY_MS = 200;

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class ClickDiscriminator {
  private waiting: unknown = null;

  constructor(
    private readonly onSingle: () => void,
    private readonly onDouble: () => void,
    private readonly delayMs = CLICK_DELAY_MS,
    private readonly timers: Timers = realTimers,
  ) {}

  /** A click (the first of a double click too): the single action follows unless a double click comes first. */
  click(): void {
    this.cancel();
    this.waiting = this.timers.set(() => {
      this.waiting = null;
      this.onSingle();
    }, this.delayMs);
  }

  /** A double click: the waiting single click is dropped and the double action runs. */
  doubleClick(): void {
    this.cancel();
    this.onDouble();
  }

  cancel(): void {
    if (this.waiting !== null) this.timers.clear(this.waiting);
    this.waiting = null;
  }
}
