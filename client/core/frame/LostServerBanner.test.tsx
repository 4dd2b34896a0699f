import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { FailureRegistry, type FailureEntry } from '../failures';
import { failedPathsText, LostServerBanner, sinceText } from './LostServerBanner';
import { iso } from '../ui/Bidi';

const entry = (path: string, since = 0, message = '502 Bad Gateway'): FailureEntry => ({ path, message, since, status: 502 });

describe('banner texts', () => {
  it.each([
    [['/api/health'], `取数失败：${iso('/api/health')}`],
    [['/a', '/b', '/c'], `取数失败：${iso('/a')}、${iso('/b')}、${iso('/c')}`],
    [['/a', '/b', '/c', '/d'], `取数失败：${iso('/a')}、${iso('/b')}、${iso('/c')} 等 4 项`],
    [['/a', '/b', '/c', '/d', '/e', '/f'], `取数失败：${iso('/a')}、${iso('/b')}、${iso('/c')} 等 6 项`],
  ])('%j → %s', (paths, want) => expect(failedPathsText(paths.map((p) => entry(p)))).toBe(want));

  it('gives the earliest since in UTC+8 and the first entry message', () => {
    const t = (h: number, m: number) => Date.UTC(2026, 9, 16, h, m);
    const list = [entry('/a', t(2, 10), 'Failed to fetch'), entry('/b', t(1, 5), '401 Unauthorized')];
    expect(sinceText(list)).toBe(`自 09:05 起 · ${iso('Failed to fetch')}`);
  });
});

describe('lost-server banner', () => {
  afterEach(() => vi.useRealTimers());

  it('shows while failures are recorded and reloads with 重新连接', async () => {
    const reg = new FailureRegistry(() => Date.UTC(2026, 9, 16, 0, 30));
    const onReload = vi.fn();
    render(<LostServerBanner registry={reg} probe={() => {}} onReload={onReload} />);
    expect(screen.queryByRole('alert')).toBeNull();
    for (const p of ['/api/health', '/api/me', '/api/meta', '/api/chains']) act(() => reg.record(p, 'Failed to fetch'));
    const banner = screen.getByRole('alert');
    expect(banner.textContent).toContain('后端未连接 · 当前显示的是本地样本数据');
    expect(banner.textContent).toContain('取数失败：/api/health、/api/me、/api/meta 等 4 项');
    expect(banner.textContent).toContain('自 08:30 起 · Failed to fetch');
    await userEvent.setup().click(screen.getByRole('button', { name: '重新连接' }));
    expect(onReload).toHaveBeenCalledTimes(1);
    for (const p of ['/api/health', '/api/me', '/api/meta', '/api/chains']) act(() => reg.clear(p));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('probes every 60 s while shown, restarts the period when the count changes, and stops when empty', () => {
    vi.useFakeTimers();
    const reg = new FailureRegistry();
    const probe = vi.fn();
    render(<LostServerBanner registry={reg} probe={probe} />);
    vi.advanceTimersByTime(120_000);
    expect(probe).not.toHaveBeenCalled();

    act(() => reg.record('/a', 'x'));
    vi.advanceTimersByTime(59_999);
    expect(probe).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(1);
    expect(probe).toHaveBeenCalledTimes(1);

    vi.advanceTimersByTime(40_000);
    act(() => reg.record('/b', 'y')); // count changes: the 60 s start again
    vi.advanceTimersByTime(59_000);
    expect(probe).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1_000);
    expect(probe).toHaveBeenCalledTimes(2);

    act(() => reg.record('/b', 'other message')); // same count: period unchanged
    vi.advanceTimersByTime(60_000);
    expect(probe).toHaveBeenCalledTimes(3);

    act(() => {
      reg.clear('/a');
      reg.clear('/b');
    });
    vi.advanceTimersByTime(300_000);
    expect(probe).toHaveBeenCalledTimes(3);
  });
});
