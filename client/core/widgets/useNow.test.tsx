import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { fmtDuration } from '../format';
import { cooldownFigures } from './chain';
import { useNow } from './useNow';

const START = 1_800_000_000; // Unix seconds

/** A view of one figure that follows the clock, counting how often it is drawn. */
function Probe({ until, shown, draws }: { until: number; shown: boolean; draws: { n: number } }) {
  const figure = (t: number) => fmtDuration(until - t);
  const now = useNow(undefined, true, 1000, shown ? figure : undefined);
  draws.n++;
  return <span data-testid="figure">{figure(now)}</span>;
}

const setHidden = (hidden: boolean) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
};

describe('following the clock', () => {
  afterEach(() => {
    vi.useRealTimers();
    Reflect.deleteProperty(document, 'visibilityState');
  });

  it('draws again only when the figure shown changes, and each time it does', () => {
    vi.useFakeTimers({ now: START * 1000 });
    const draws = { n: 0 };
    // A cooldown ending 2 min 30 s from now: "2 分" down to 120 s left, "1 分" down to 60 s, then seconds.
    render(<Probe until={START + 150} shown draws={draws} />);
    expect(screen.getByTestId('figure').textContent).toBe('2 分');
    const first = draws.n;
    act(() => vi.advanceTimersByTime(30_000));
    expect(draws.n).toBe(first);
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByTestId('figure').textContent).toBe('1 分');
    expect(draws.n).toBe(first + 1);
    act(() => vi.advanceTimersByTime(59_000));
    expect(draws.n).toBe(first + 1);
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByTestId('figure').textContent).toBe('59 秒');
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByTestId('figure').textContent).toBe('58 秒');
    expect(draws.n).toBe(first + 3);
  });

  it('without a figure given, every reading of the clock draws', () => {
    vi.useFakeTimers({ now: START * 1000 });
    const draws = { n: 0 };
    render(<Probe until={START + 150} shown={false} draws={draws} />);
    const first = draws.n;
    for (let i = 0; i < 5; i++) act(() => vi.advanceTimersByTime(1_000));
    expect(draws.n).toBe(first + 5);
  });

  it('compares with what is drawn for the data of the last draw, not the data of an earlier one', () => {
    vi.useFakeTimers({ now: START * 1000 });
    const draws = { n: 0 };
    const view = render(<Probe until={START + 150} shown draws={draws} />);
    // New data with the clock where it was: "1 分". A second later it reads "1 分" too: nothing to draw.
    view.rerender(<Probe until={START + 61} shown draws={draws} />);
    expect(screen.getByTestId('figure').textContent).toBe('1 分');
    const after = draws.n;
    act(() => vi.advanceTimersByTime(1_000));
    expect(draws.n).toBe(after);
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByTestId('figure').textContent).toBe('59 秒');
  });

  it('draws nothing while the document is hidden and catches up when it is shown', () => {
    vi.useFakeTimers({ now: START * 1000 });
    const draws = { n: 0 };
    render(<Probe until={START + 30} shown draws={draws} />);
    expect(screen.getByTestId('figure').textContent).toBe('30 秒');
    act(() => setHidden(true));
    const hidden = draws.n;
    act(() => vi.advanceTimersByTime(10_000));
    expect(draws.n).toBe(hidden);
    act(() => setHidden(false));
    expect(screen.getByTestId('figure').textContent).toBe('20 秒');
    expect(draws.n).toBe(hidden + 1);
  });
});

describe('what chain lists show that moves with the clock', () => {
  it.each<[string, unknown[], string]>([
    ['no chains', [], ''],
    ['one cooling, one not, one past its end', [{ cooldown_until: START + 3 * 3600 + 120 }, {}, { cooldown_until: START - 5 }], '3 小时 2 分\n\n'],
    ['seconds in the last minute', [{ cooldown_until: START + 42 }], '42 秒'],
    ['wrong types and null read as none', [null, { cooldown_until: 'soon' }, { cooldown_until: null }], '\n\n'],
  ])('%s', (_name, chains, want) => {
    expect(cooldownFigures(chains as never, START)).toBe(want);
  });
});
