import { afterEach, describe, expect, it, vi } from 'vitest';
import { UPDATE_NETWORK_MESSAGE, UPDATE_SIGNATURE_MESSAGE } from './errors';
import { FakeUpdater, fakeUpdate, settle, shellStore } from './fakeUpdater';
import {
  CHECK_GUARD_MS,
  CHECK_TIMEOUT_MS,
  DOWNLOAD_SITE_HOST,
  INITIAL_UPDATE_STATE,
  MAC_UPDATE_MESSAGE,
  UpdateStore,
  isMacUserAgent,
  type UpdatePhase,
  type UpdateState,
} from './store';

const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

/** A store that found `update` and is now in "available". */
async function offering(update = fakeUpdate({ version: '0.3.0' })) {
  const port = new FakeUpdater().answer(update);
  const store = shellStore(port);
  await store.check(false);
  expect(store.get().phase).toBe('available');
  return { port, store, update };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('check', () => {
  const update = fakeUpdate({ version: '0.3.0', currentVersion: '0.2.9', notes: '修复若干问题' });
  it.each<[string, boolean, unknown, Partial<UpdateState>]>([
    ['no update, manual', false, null, { phase: 'none', currentVersion: '0.2.3', version: null, error: '' }],
    ['no update, silent', true, null, { phase: 'idle', currentVersion: '0.2.3', version: null, error: '' }],
    ['update, manual', false, update, { phase: 'available', version: '0.3.0', currentVersion: '0.2.9', notes: '修复若干问题' }],
    ['update, silent', true, update, { phase: 'available', version: '0.3.0', currentVersion: '0.2.9', notes: '修复若干问题' }],
    ['failure, manual', false, { fail: new Error('Could not fetch a valid release JSON from the remote') }, { phase: 'error', error: UPDATE_NETWORK_MESSAGE }],
    ['failure, silent', true, { fail: new Error('Could not fetch a valid release JSON from the remote') }, { phase: 'idle', error: '' }],
    ['failure with a bare text, manual', false, { fail: 'server answered 500' }, { phase: 'error', error: 'server answered 500' }],
  ])('%s', async (_name, silent, answer, expected) => {
    const port = new FakeUpdater().answer(answer as never);
    const store = shellStore(port);
    const seen: UpdatePhase[] = [];
    store.subscribe(() => seen.push(store.get().phase));
    await store.check(silent);
    expect(store.get()).toMatchObject(expected);
    expect(seen[0]).toBe('checking');
    expect(port.checks).toEqual([CHECK_TIMEOUT_MS]);
  });

  it('takes the running version when the update does not name the current one, and null notes when absent', async () => {
    const { store } = await offering(fakeUpdate({ version: '0.3.0' }));
    expect(store.get()).toMatchObject({ version: '0.3.0', currentVersion: '0.2.3', notes: null });
  });

  it('clears an earlier error when a new check starts', async () => {
    const port = new FakeUpdater().answer({ fail: 'boom' }, 'manual');
    const store = shellStore(port);
    await store.check(false);
    expect(store.get()).toMatchObject({ phase: 'error', error: 'boom' });
    void store.check(false);
    expect(store.get()).toMatchObject({ phase: 'checking', error: '' });
  });

  it('ignores a second check while one is checking', async () => {
    const port = new FakeUpdater().answer('manual');
    const store = shellStore(port);
    const first = store.check(false);
    await settle();
    await store.check(false);
    await store.check(true);
    expect(port.checks).toHaveLength(1);
    port.manual[0].resolve(null);
    await first;
    expect(store.get().phase).toBe('none');
  });

  it('ignores a check while downloading', async () => {
    const { port, store } = await offering();
    void store.install();
    expect(store.get().phase).toBe('downloading');
    await store.check(false);
    expect(port.checks).toHaveLength(1);
    expect(store.get().phase).toBe('downloading');
  });

  it('does nothing outside the desktop shell', async () => {
    const port = new FakeUpdater().answer(fakeUpdate({ version: '9.9.9' }));
    const store = new UpdateStore({ port, inShell: () => false, userAgent: () => 'x' });
    const listener = vi.fn();
    store.subscribe(listener);
    await store.check(false);
    await store.install();
    expect(port.checks).toHaveLength(0);
    expect(listener).not.toHaveBeenCalled();
    expect(store.get()).toEqual(INITIAL_UPDATE_STATE);
    expect(await store.appVersion()).toBeNull();
  });

  it('on a Mac sends the user to the download site, and stays silent for the timer', async () => {
    expect(MAC_UPDATE_MESSAGE).toBe(`Mac 版暂不支持自动更新 —— 请到 ${DOWNLOAD_SITE_HOST} 下载新版（安装包会覆盖旧版，数据不受影响）`);
    const port = new FakeUpdater().answer(fakeUpdate({ version: '0.3.0' }));
    const store = shellStore(port, MAC_UA);
    await store.check(true);
    expect(store.get().phase).toBe('idle');
    await store.check(false);
    expect(store.get()).toMatchObject({ phase: 'error', error: MAC_UPDATE_MESSAGE });
    expect(port.checks).toHaveLength(0);
  });

  it.each([
    [MAC_UA, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36', true],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0', false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', false],
  ])('user agent %s names a Mac: %s', (ua, mac) => {
    expect(isMacUserAgent(ua)).toBe(mac);
  });

  it('gives up with the network message when the shell never answers', async () => {
    vi.useFakeTimers();
    const port = new FakeUpdater().answer('hang');
    const store = shellStore(port);
    const done = store.check(false);
    await vi.advanceTimersByTimeAsync(CHECK_GUARD_MS - 1);
    expect(store.get().phase).toBe('checking');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(store.get()).toMatchObject({ phase: 'error', error: UPDATE_NETWORK_MESSAGE });
  });

  it('forgets the offered update once the server offers none', async () => {
    const port = new FakeUpdater().answer(fakeUpdate({ version: '0.3.0' }), null);
    const store = shellStore(port);
    await store.check(false);
    await store.check(false);
    expect(store.pendingVersion()).toBeNull();
    await store.install(); // nothing pending: checks instead
    expect(port.checks).toHaveLength(3);
  });
});

describe('install', () => {
  it('follows the progress with a known size, then installs', async () => {
    const { store, update } = await offering();
    const done = store.install();
    expect(store.get()).toMatchObject({ phase: 'downloading', progress: 0, downloaded: 0, total: 0, error: '' });
    const dl = update.downloads[0];
    const steps: [Parameters<typeof dl.send>[0], Partial<UpdateState>][] = [
      [{ event: 'Started', data: { contentLength: 4000 } }, { total: 4000, progress: 0, downloaded: 0 }],
      [{ event: 'Progress', data: { chunkLength: 1000 } }, { downloaded: 1000, progress: 0.25 }],
      [{ event: 'Progress', data: { chunkLength: 2000 } }, { downloaded: 3000, progress: 0.75 }],
      [{ event: 'Progress', data: {} }, { downloaded: 3000, progress: 0.75 }],
      // A server that sends more than it announced never shows more than 100 %.
      [{ event: 'Progress', data: { chunkLength: 2000 } }, { downloaded: 5000, progress: 1, phase: 'downloading' }],
      [{ event: 'Finished' }, { phase: 'installing', progress: 1 }],
    ];
    for (const [event, expected] of steps) {
      dl.send(event);
      expect(store.get()).toMatchObject(expected);
    }
    dl.finish();
    await done;
    expect(store.get().phase).toBe('installing');
  });

  it('shows an unknown size as null progress while counting the bytes', async () => {
    const { store, update } = await offering();
    void store.install();
    const dl = update.downloads[0];
    dl.send({ event: 'Started', data: {} });
    expect(store.get()).toMatchObject({ total: 0, progress: null });
    dl.send({ event: 'Progress', data: { chunkLength: 1_572_864 } });
    expect(store.get()).toMatchObject({ downloaded: 1_572_864, progress: null });
    dl.send({ event: 'Started', data: { contentLength: null } });
    expect(store.get()).toMatchObject({ total: 0, progress: null });
  });

  it('goes to "installing" when the operation returns even without a Finished event', async () => {
    const { store, update } = await offering();
    const done = store.install();
    update.downloads[0].finish();
    await done;
    expect(store.get().phase).toBe('installing');
  });

  it('keeps the update after a failure so that retrying downloads it again', async () => {
    const { port, store, update } = await offering();
    const first = store.install();
    update.downloads[0].send({ event: 'Started', data: { contentLength: 100 } });
    update.downloads[0].send({ event: 'Progress', data: { chunkLength: 60 } });
    update.downloads[0].fail(new Error('signature verification failed'));
    await first;
    expect(store.get()).toMatchObject({ phase: 'error', error: UPDATE_SIGNATURE_MESSAGE });
    expect(store.pendingVersion()).toBe('0.3.0');

    void store.install();
    expect(update.downloads).toHaveLength(2);
    expect(port.checks).toHaveLength(1);
    expect(store.get()).toMatchObject({ phase: 'downloading', progress: 0, downloaded: 0, total: 0, error: '' });
  });

  it('checks (not silently) when nothing is pending', async () => {
    const port = new FakeUpdater().answer({ fail: 'Permission denied' });
    const store = shellStore(port);
    await store.install();
    expect(port.checks).toHaveLength(1);
    expect(store.get()).toMatchObject({ phase: 'error', error: '没有安装权限（可能被安全软件拦截）' });
  });

  it('starts one download only, however often it is pressed', async () => {
    const { store, update } = await offering();
    void store.install();
    void store.install();
    expect(update.downloads).toHaveLength(1);
    update.downloads[0].send({ event: 'Finished' });
    void store.install();
    expect(update.downloads).toHaveLength(1);
  });

  it('keeps the update offered by a failed check for a retry', async () => {
    const { port, store, update } = await offering();
    port.answer({ fail: 'timed out' });
    await store.check(false);
    expect(store.get().phase).toBe('error');
    void store.install();
    expect(update.downloads).toHaveLength(1);
  });
});

describe('dismiss and reset', () => {
  it('dismisses only an offer', async () => {
    const { store } = await offering();
    store.dismiss();
    expect(store.get().phase).toBe('dismissed');

    for (const answer of [null, { fail: 'x' }]) {
      const s = shellStore(new FakeUpdater().answer(answer));
      await s.check(false);
      const before = s.get().phase;
      s.dismiss();
      expect(s.get().phase).toBe(before);
    }
    const idle = shellStore(new FakeUpdater());
    idle.dismiss();
    expect(idle.get().phase).toBe('idle');

    const { store: busy, update } = await offering();
    void busy.install();
    busy.dismiss();
    expect(busy.get().phase).toBe('downloading');
    update.downloads[0].send({ event: 'Finished' });
    busy.dismiss();
    expect(busy.get().phase).toBe('installing');
  });

  it('reset leaves the error phase for idle with no message', async () => {
    const store = shellStore(new FakeUpdater().answer({ fail: 'boom' }));
    await store.check(false);
    store.reset();
    expect(store.get()).toMatchObject({ phase: 'idle', error: '' });
  });

  it('a manual check after "稍后" offers the update again', async () => {
    const update = fakeUpdate({ version: '0.3.0' });
    const { port, store } = await offering(update);
    store.dismiss();
    port.answer(update);
    await store.check(false);
    expect(store.get().phase).toBe('available');
  });

  it('tells subscribers of every change until they unsubscribe', async () => {
    const { store } = await offering();
    const listener = vi.fn();
    const off = store.subscribe(listener);
    store.dismiss();
    expect(listener).toHaveBeenCalledTimes(1);
    off();
    store.reset();
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
