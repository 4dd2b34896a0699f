import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeUpdater, fakeUpdate, shellStore } from './fakeUpdater';
import { UpdateStore } from './store';
import { CHECK_PERIOD_MS, FIRST_CHECK_DELAY_MS, startUpdateTimer } from './timer';
import { UpdateToast } from './UpdateToast';

/** Matches the element whose whole text is the given one (the version inside it is an element of its own). */
const wholeText = (text: string) => (_: string, el: Element | null) => el?.textContent === text && [...el.children].every((c) => c.textContent !== text);

const HOUR = 3_600_000;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('update timer', () => {
  it('checks silently 4 s after start, then every 6 h counted from start', async () => {
    const port = new FakeUpdater().answer(null, { fail: 'timed out' }, null);
    const store = shellStore(port);
    const stop = startUpdateTimer(store);

    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(port.checks).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(port.checks).toHaveLength(1);
    expect(store.get().phase).toBe('idle'); // silent: no "none"

    // The period is independent of the first check: the next tick is at 6 h, not 6 h + 4 s.
    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS - FIRST_CHECK_DELAY_MS - 1);
    expect(port.checks).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(port.checks).toHaveLength(2);
    expect(store.get()).toMatchObject({ phase: 'idle', error: '' }); // a silent failure shows nothing

    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS);
    expect(port.checks).toHaveLength(3);

    stop();
    await vi.advanceTimersByTimeAsync(3 * CHECK_PERIOD_MS);
    expect(port.checks).toHaveLength(3);
    expect(CHECK_PERIOD_MS).toBe(6 * HOUR);
  });

  it('stops before the first check when stopped early', async () => {
    const port = new FakeUpdater();
    const stop = startUpdateTimer(shellStore(port));
    stop();
    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS * 2);
    expect(port.checks).toHaveLength(0);
  });

  it('does nothing outside the desktop shell', async () => {
    const port = new FakeUpdater();
    const store = new UpdateStore({ port, inShell: () => false });
    const stop = startUpdateTimer(store);
    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS * 2);
    expect(port.checks).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
    stop();
  });

  it.each(['available', 'dismissed', 'downloading', 'installing'] as const)('skips ticks while %s', async (phase) => {
    const update = fakeUpdate({ version: '0.3.0' });
    const port = new FakeUpdater();
    port.fallback = update;
    const store = shellStore(port);
    startUpdateTimer(store);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(store.get().phase).toBe('available');
    if (phase === 'dismissed') store.dismiss();
    if (phase === 'downloading' || phase === 'installing') void store.install();
    if (phase === 'installing') update.downloads[0].send({ event: 'Finished' });
    expect(store.get().phase).toBe(phase);

    await vi.advanceTimersByTimeAsync(3 * CHECK_PERIOD_MS);
    expect(port.checks).toHaveLength(1);
    expect(store.get().phase).toBe(phase);
  });

  it.each([
    ['none', null],
    ['error', { fail: 'boom' }],
  ] as const)('checks again at the next tick after a manual check left "%s"', async (phase, answer) => {
    const port = new FakeUpdater().answer(answer);
    const store = shellStore(port);
    await store.check(false);
    expect(store.get().phase).toBe(phase);
    startUpdateTimer(store);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(port.checks).toHaveLength(2);
  });

  it('after "稍后" the timer does not bring the toast back in the same run; a manual check does', async () => {
    const update = fakeUpdate({ version: '0.3.0', notes: '新增持仓监控' });
    const port = new FakeUpdater();
    port.fallback = update;
    const store = shellStore(port);
    render(<UpdateToast store={store} />);
    startUpdateTimer(store);

    await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS));
    expect(screen.getByText(wholeText('发现新版本 0.3.0'))).toBeTruthy();

    act(() => screen.getByRole('button', { name: '稍后' }).click());
    expect(screen.queryByText(wholeText('发现新版本 0.3.0'))).toBeNull();

    await act(() => vi.advanceTimersByTimeAsync(4 * CHECK_PERIOD_MS));
    expect(screen.queryByText(wholeText('发现新版本 0.3.0'))).toBeNull();
    expect(port.checks).toHaveLength(1);

    await act(() => store.check(false));
    expect(screen.getByText(wholeText('发现新版本 0.3.0'))).toBeTruthy();
  });
});
