import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import type { TradingSession } from '../records';
import { SessionChip, sessionChipView } from './SessionChip';
import { SessionStore } from './sessionStore';
import { colors } from './tokens';
import { iso } from '../ui/Bidi';

describe('session chip view', () => {
  it.each<[string, TradingSession | null, number | null, { main: string; countdown: string; title: string; dot: string } | null]>([
    ['before the first answer', null, null, null],
    ['unknown', { state: 'unknown', label: '时段未知' }, null, null],
    ['no state', { label: 'x' }, null, null],
    ['open with a label', { state: 'open', label: '日盘', next_label: '午休', trading_day: '2026-10-16' }, 90 * 60,
      { main: `交易中 · ${iso('日盘')}`, countdown: `${iso('午休')} 1:30`, title: '交易日 2026-10-16', dot: colors.down }],
    ['open without next label', { state: 'open', label: '夜盘' }, 20, { main: `交易中 · ${iso('夜盘')}`, countdown: '距收盘 不到 1 分', title: '', dot: colors.down }],
    ['open, remaining unknown', { state: 'open', label: '夜盘', next_label: '收盘' }, null, { main: `交易中 · ${iso('夜盘')}`, countdown: '', title: '', dot: colors.down }],
    ['open, time is up', { state: 'open', label: '日盘' }, 0, { main: `交易中 · ${iso('日盘')}`, countdown: '距收盘 即将', title: '', dot: colors.down }],
    ['break', { state: 'break', label: '小节休息', next_label: '10:30 续盘' }, 300, { main: iso('小节休息'), countdown: iso('10:30 续盘'), title: '', dot: colors.warn }],
    ['closed', { state: 'closed', label: '已收盘' }, 300, { main: iso('已收盘'), countdown: '', title: '', dot: colors.text4 }],
    ['holiday without night session', { state: 'holiday', label: '节假日', trading_day: '2026-10-08' }, null,
      { main: iso('节假日'), countdown: '', title: `交易日 ${iso('2026-10-08')} · 今天不开夜盘`, dot: colors.text4 }],
    ['holiday with night session', { state: 'holiday', label: '节假日', night_opens_ts: 1_790_000_000 }, null,
      { main: iso('节假日'), countdown: '', title: '', dot: colors.text4 }],
  ])('%s', (_name, s, remaining, want) => {
    const v = sessionChipView(s, remaining);
    if (want === null) expect(v).toBeNull();
    else expect(v).toMatchObject(want);
  });
});

describe('shared session data', () => {
  afterEach(() => vi.useRealTimers());

  it('the first chip fetches, then every 30 s and on becoming visible; chips count down every 15 s', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const fetchSession = vi.fn(async (): Promise<TradingSession> => ({ state: 'open', label: '日盘', next_change_in_s: 30 * 60 }));
    const store = new SessionStore(fetchSession);
    render(
      <>
        <SessionChip store={store} />
        <SessionChip store={store} />
      </>,
    );
    await act(async () => {});
    expect(fetchSession).toHaveBeenCalledTimes(1);
    expect(screen.getAllByText('距收盘 30 分')).toHaveLength(2);

    // answers keep coming at the same value; the chips count from each answer
    fetchSession.mockImplementation(async () => ({ state: 'open', label: '日盘', next_change_in_s: 10 * 60 }));
    await act(async () => void vi.advanceTimersByTime(15_000));
    expect(screen.getAllByText('距收盘 30 分')).toHaveLength(2); // 29.75 min rounds to 30
    await act(async () => void vi.advanceTimersByTime(15_000));
    expect(fetchSession).toHaveBeenCalledTimes(2);
    expect(screen.getAllByText('距收盘 10 分')).toHaveLength(2);
    await act(async () => void vi.advanceTimersByTime(15_000 * 20));
    expect(fetchSession).toHaveBeenCalledTimes(12);

    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    await act(async () => void document.dispatchEvent(new Event('visibilitychange')));
    expect(fetchSession).toHaveBeenCalledTimes(13);
  });

  it('one chip alone polls every 30 s, whatever its 15 s redraws', async () => {
    vi.useFakeTimers({ now: 0 });
    const fetchSession = vi.fn(async (): Promise<TradingSession> => ({ state: 'open', label: '日盘', next_change_in_s: 3600 }));
    render(<SessionChip store={new SessionStore(fetchSession)} />);
    await act(async () => {});
    expect(fetchSession).toHaveBeenCalledTimes(1);
    for (const [ms, calls] of [[15_000, 1], [15_000, 2], [15_000, 2], [15_000, 3], [60_000, 5]] as const) {
      await act(async () => void vi.advanceTimersByTime(ms));
      expect(fetchSession).toHaveBeenCalledTimes(calls);
    }
  });

  it('counts down from the answer without going below zero and stops polling when no chip is shown', async () => {
    vi.useFakeTimers({ now: 0 });
    const fetchSession = vi.fn(async (): Promise<TradingSession> => ({ state: 'open', label: '日盘', next_change_in_s: 100 }));
    const store = new SessionStore(fetchSession);
    const view = render(<SessionChip store={store} />);
    await act(async () => {});
    expect(store.remaining(40_000)).toBe(60);
    expect(store.remaining(500_000)).toBe(0);
    view.unmount();
    await act(async () => void vi.advanceTimersByTime(120_000));
    expect(fetchSession).toHaveBeenCalledTimes(1);
  });

  it('stays hidden while the session is unknown', async () => {
    const store = new SessionStore(async () => ({ state: 'unknown', label: '时段未知' }));
    render(<SessionChip store={store} />);
    await act(async () => {});
    expect(screen.queryByTestId('session-chip')).toBeNull();
  });
});
