import { act, fireEvent, render, screen } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { FakeUpdater, fakeUpdate, settle, shellStore } from './fakeUpdater';
import { INITIAL_UPDATE_STATE, UpdateStore, type UpdateState } from './store';
import { DISMISS_TOOLTIP, UPDATE_TOAST_Z_INDEX, UpdateToast, downloadFigures } from './UpdateToast';

/** Matches the element whose whole text is the given one (the version inside it is an element of its own). */
const wholeText = (text: string) => (_: string, el: Element | null) => el?.textContent === text && [...el.children].every((c) => c.textContent !== text);

const MB = 1024 * 1024;

function toast(): HTMLElement {
  return screen.getByRole('status', { name: '应用更新' });
}

/** A rendered toast over a store that offers `update`. */
async function offered(update = fakeUpdate({ version: '0.3.0', currentVersion: '0.2.3', notes: '修复：行情断线重连\n新增：持仓监控置顶' })) {
  const port = new FakeUpdater().answer(update);
  const store = shellStore(port);
  render(<UpdateToast store={store} />);
  await act(() => store.check(true));
  return { port, store, update };
}

describe('update toast', () => {
  it('stays hidden while idle, checking and up to date', async () => {
    const port = new FakeUpdater().answer('manual', null);
    const store = shellStore(port);
    const { container } = render(<UpdateToast store={store} />);
    expect(container.innerHTML).toBe('');
    let pending!: Promise<void>;
    act(() => void (pending = store.check(false)));
    expect(store.get().phase).toBe('checking');
    expect(container.innerHTML).toBe('');
    await act(async () => {
      await settle();
      port.manual[0].resolve(null);
      await pending;
    });
    expect(store.get().phase).toBe('none');
    expect(container.innerHTML).toBe('');
  });

  it('never shows outside the desktop shell', async () => {
    const port = new FakeUpdater().answer(fakeUpdate({ version: '0.3.0' }));
    const store = new UpdateStore({ port, inShell: () => false });
    const { container } = render(<UpdateToast store={store} />);
    await act(() => store.check(false));
    await act(() => store.install());
    expect(container.innerHTML).toBe('');
  });

  it('offers the new version with its notes, "稍后" and "立即更新"', async () => {
    const { store } = await offered();
    const t = toast();
    expect(t.getAttribute('data-update-phase')).toBe('available');
    expect(screen.getByText(wholeText('发现新版本 0.3.0'))).toBeTruthy();
    expect(screen.getByText('当前 0.2.3 · 下载后自动安装并重启')).toBeTruthy();
    const notes = screen.getByTestId('update-notes');
    expect(notes.textContent).toBe('修复：行情断线重连\n新增：持仓监控置顶');
    expect(notes.style.whiteSpace).toBe('pre-wrap');
    expect(notes.style.maxHeight).toBe('96px');
    expect(notes.style.overflowY).toBe('auto');
    expect(screen.getByTestId('update-dot').style.background).toBe('var(--primary)');

    const buttons = Array.from(t.querySelectorAll('button')).map((b) => [b.textContent, b.style.flexGrow]);
    expect(buttons).toEqual([
      ['×', expect.any(String)],
      ['稍后', '1'],
      ['立即更新', '1.4'],
    ]);
    const x = screen.getByRole('button', { name: DISMISS_TOOLTIP });
    expect(x.getAttribute('title')).toBe('稍后（下次启动再提醒）');
    fireEvent.click(x);
    expect(store.get().phase).toBe('dismissed');
    expect(screen.queryByRole('status', { name: '应用更新' })).toBeNull();
  });

  it('shows "—" for an unknown running version, no notes box without notes, and notes as plain text', async () => {
    const port = new FakeUpdater().answer(fakeUpdate({ version: '1.0.0', notes: '<img src=x onerror=alert(1)>' }));
    port.running = '';
    const store = shellStore(port);
    render(<UpdateToast store={store} />);
    await act(() => store.check(false));
    expect(screen.getByText('当前 — · 下载后自动安装并重启')).toBeTruthy();
    expect(screen.getByTestId('update-notes').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(toast().querySelector('img')).toBeNull();

    const bare = shellStore(new FakeUpdater().answer(fakeUpdate({ version: '1.0.0' })));
    const { container } = render(<UpdateToast store={bare} />);
    await act(() => bare.check(false));
    expect(container.querySelector('[data-testid="update-notes"]')).toBeNull();
  });

  it('follows a download with a known size, then the installation', async () => {
    const { store, update } = await offered();
    fireEvent.click(screen.getByRole('button', { name: '立即更新' }));
    expect(screen.getByText('正在下载更新')).toBeTruthy();
    expect(screen.getByText('下载中请勿关闭应用')).toBeTruthy();
    expect(screen.getByText('下载完成后自动安装')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByTestId('update-percent').textContent).toBe('0%');

    const dl = update.downloads[0];
    act(() => dl.send({ event: 'Started', data: { contentLength: 48 * MB } }));
    act(() => dl.send({ event: 'Progress', data: { chunkLength: 12.34 * MB } }));
    expect(screen.getByTestId('update-percent').textContent).toBe('26%');
    expect(screen.getByTestId('update-size').textContent).toBe('12.3M / 48.0M');
    const bar = screen.getByTestId('update-bar');
    expect(parseFloat(bar.style.width)).toBeCloseTo(25.708, 2);
    expect(bar.style.transition).toContain('180ms');
    expect(bar.style.background).toBe('var(--primary)');

    act(() => dl.send({ event: 'Finished' }));
    expect(store.get().phase).toBe('installing');
    expect(screen.getByText('正在安装，应用会自动重启')).toBeTruthy();
    expect(screen.getByText('安装完成后会自己打开，不用手动操作')).toBeTruthy();
    expect(screen.getByText('正在启动安装程序…')).toBeTruthy();
    expect(screen.getByTestId('update-dot').style.background).toBe('var(--ok)');
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('shows an indeterminate bar at 30 % and the megabytes when no size is sent', async () => {
    const { update } = await offered();
    fireEvent.click(screen.getByRole('button', { name: '立即更新' }));
    const dl = update.downloads[0];
    act(() => dl.send({ event: 'Started', data: {} }));
    expect(screen.getByTestId('update-bar').style.width).toBe('30%');
    expect(screen.getByTestId('update-percent').textContent).toBe('下载中');
    expect(screen.getByTestId('update-size').textContent).toBe('');
    act(() => dl.send({ event: 'Progress', data: { chunkLength: 1.55 * MB } }));
    expect(screen.getByTestId('update-bar').style.width).toBe('30%');
    expect(screen.getByTestId('update-size').textContent).toBe('1.6M');
  });

  it('words a failure and offers "关闭" and "重试", which downloads again', async () => {
    const { store, update } = await offered();
    fireEvent.click(screen.getByRole('button', { name: '立即更新' }));
    await act(async () => {
      update.downloads[0].fail(new Error('minisign: signature mismatch'));
      await settle();
    });
    expect(screen.getByText('更新失败')).toBeTruthy();
    expect(screen.getByText('安装包验签失败，已中止。请联系维护者重新发布')).toBeTruthy();
    expect(screen.getByTestId('update-dot').style.background).toBe('var(--up)');
    const buttons = Array.from(toast().querySelectorAll('button')).map((b) => [b.textContent, b.style.flexGrow]);
    expect(buttons).toEqual([
      ['关闭', '1'],
      ['重试', '1.4'],
    ]);

    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(update.downloads).toHaveLength(2);
    expect(screen.getByText('正在下载更新')).toBeTruthy();
    await act(async () => {
      update.downloads[1].fail('Permission denied');
      await settle();
    });
    expect(screen.getByText('没有安装权限（可能被安全软件拦截）')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(store.get()).toMatchObject({ phase: 'idle', error: '' });
    expect(screen.queryByRole('status', { name: '应用更新' })).toBeNull();
  });

  it('sits fixed at the bottom right with the card look, below the palette and the login overlay', async () => {
    await offered();
    const s = toast().style;
    expect([s.position, s.right, s.bottom, s.width]).toEqual(['fixed', '20px', '20px', '392px']);
    expect(s.background).toBe('var(--card)');
    expect(s.border).toBe('1px solid var(--line-strong)');
    expect(s.borderRadius).toBe('var(--radius-card-lg)');
    expect(s.padding).toBe('14px 16px 13px');
    expect(s.boxShadow).toBe('0 18px 48px rgba(0,0,0,0.55)');
    expect(s.gap).toBe('10px');

    const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));
    const palette = readFileSync(here('../palette/palette.css'), 'utf8').match(/z-index:\s*(\d+)/);
    const login = readFileSync(here('../frame/LoginOverlay.tsx'), 'utf8').match(/zIndex:\s*(\d+)/);
    expect(palette && login).toBeTruthy();
    expect(UPDATE_TOAST_Z_INDEX).toBeLessThan(Number(palette![1]));
    expect(UPDATE_TOAST_Z_INDEX).toBeLessThan(Number(login![1]));
    expect(Number(s.zIndex)).toBe(UPDATE_TOAST_Z_INDEX);
  });
});

describe('download figures', () => {
  const at = (patch: Partial<UpdateState>): UpdateState => ({ ...INITIAL_UPDATE_STATE, phase: 'downloading', ...patch });
  it.each<[string, Partial<UpdateState>, { percent: string; size: string }]>([
    ['at the start', { progress: 0 }, { percent: '0%', size: '' }],
    ['known size, nothing yet', { progress: 0, total: 10 * MB }, { percent: '0%', size: '0.0M / 10.0M' }],
    ['known size, rounding', { progress: 0.996, downloaded: 9.96 * MB, total: 10 * MB }, { percent: '100%', size: '10.0M / 10.0M' }],
    ['known size, half', { progress: 0.5, downloaded: 5 * MB, total: 10 * MB }, { percent: '50%', size: '5.0M / 10.0M' }],
    ['unknown size, nothing yet', { progress: null }, { percent: '下载中', size: '' }],
    ['unknown size, some bytes', { progress: null, downloaded: 0.04 * MB }, { percent: '下载中', size: '0.0M' }],
    ['unknown size, megabytes', { progress: null, downloaded: 123.45 * MB }, { percent: '下载中', size: '123.5M' }],
  ])('%s', (_name, patch, want) => {
    expect(downloadFigures(at(patch))).toEqual(want);
  });
});
