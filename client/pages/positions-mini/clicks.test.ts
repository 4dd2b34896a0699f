import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ClickDiscriminator } from './clicks';

describe('single click versus double click on a card', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Each step: "click", "dbl" or a wait in ms; the outcome: the actions in order.
  it.each([
    ['one click', ['click', 200], ['single']],
    ['one click not yet due', ['click', 199], []],
    ['a double click (click, click, dblclick)', ['click', 80, 'click', 'dbl', 500], ['double']],
    ['two clicks further apart than 200 ms', ['click', 250, 'click', 250], ['single', 'single']],
    ['two quick clicks without a double click event', ['click', 100, 'click', 150, 50], ['single']],
    ['a double click, then a click', ['click', 'click', 'dbl', 50, 'click', 200], ['double', 'single']],
  ] as const)('%s', (_, steps, outcome) => {
    const seen: string[] = [];
    const d = new ClickDiscriminator(() => seen.push('single'), () => seen.push('double'));
    for (const s of steps) {
      if (s === 'click') d.click();
      else if (s === 'dbl') d.doubleClick();
      else vi.advanceTimersByTime(s);
    }
    expect(seen).toEqual(outcome);
  });

  it('a card that goes away drops its waiting click', () => {
    const single = vi.fn();
    const d = new ClickDiscriminator(single, () => {});
    d.click();
    d.cancel();
    vi.advanceTimersByTime(1000);
    expect(single).not.toHaveBeenCalled();
  });
});
