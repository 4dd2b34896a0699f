import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostEvent, QingsunBridge, UnlistenFn } from '../host';
import { BRIDGE_GLOBAL } from '../shell';
import { updateErrorMessage } from './errors';
import {
  UPDATER_CHECK_COMMAND,
  UPDATER_DOWNLOAD_AND_INSTALL_COMMAND,
  UPDATER_PROGRESS_EVENT,
  bridgeUpdaterPort,
  readCheckAnswer,
  readProgressEvent,
  type UpdateProgressEvent,
} from './port';
import { UpdateStore } from './store';

/** A stand-in for the shell's bridge that records the calls and lets the test answer them. */
class ScriptedBridge implements QingsunBridge {
  readonly label = 'main';
  readonly calls: [string, Record<string, unknown> | undefined][] = [];
  readonly handlers = new Map<string, (e: HostEvent<unknown>) => void>();
  answers: Record<string, (args?: Record<string, unknown>) => Promise<unknown>> = {};

  invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push([command, args]);
    const answer = this.answers[command];
    return answer ? answer(args) : Promise.reject(`unknown command ${command}`);
  }
  async listen(event: string, handler: (e: HostEvent<unknown>) => void): Promise<UnlistenFn> {
    this.handlers.set(event, handler);
    return () => this.handlers.delete(event);
  }
  once = this.listen;
  async unlisten(event: string) {
    this.handlers.delete(event);
  }
  async emit() {}
  async emitTo() {}
  /** The shell sends a progress event to this window. */
  progress(payload: unknown) {
    this.handlers.get(UPDATER_PROGRESS_EVENT)?.({ event: UPDATER_PROGRESS_EVENT, payload, windowLabel: 'main', id: 1 });
  }
}

function install(): ScriptedBridge {
  const b = new ScriptedBridge();
  (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL] = b;
  return b;
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
});

describe('the shell updater through the bridge', () => {
  it('checks with the time-out and reads the offered update', async () => {
    const b = install();
    b.answers[UPDATER_CHECK_COMMAND] = async () => ({ version: '0.3.0', currentVersion: '0.2.3', body: '说明' });
    const update = await bridgeUpdaterPort.check(20_000);
    expect(b.calls).toEqual([[UPDATER_CHECK_COMMAND, { timeout: 20_000 }]]);
    expect(update).toMatchObject({ version: '0.3.0', currentVersion: '0.2.3', notes: '说明' });
  });

  it('downloads with progress on the event, then stops listening', async () => {
    const b = install();
    b.answers[UPDATER_CHECK_COMMAND] = async () => ({ version: '0.3.0' });
    let finish!: () => void;
    b.answers[UPDATER_DOWNLOAD_AND_INSTALL_COMMAND] = () => new Promise<void>((res) => (finish = res));
    const update = await bridgeUpdaterPort.check(20_000);
    const events: UpdateProgressEvent[] = [];
    const done = update!.downloadAndInstall((e) => events.push(e));
    await vi.waitFor(() => expect(b.calls).toHaveLength(2));
    expect(b.calls[1]).toEqual([UPDATER_DOWNLOAD_AND_INSTALL_COMMAND, { version: '0.3.0' }]);
    b.progress({ event: 'Started', data: { contentLength: 100 } });
    b.progress({ event: 'Progress', data: { chunkLength: 40 } });
    b.progress({ event: 'Bogus' });
    b.progress('not an object');
    b.progress({ event: 'Finished' });
    finish();
    await done;
    expect(events).toEqual([
      { event: 'Started', data: { contentLength: 100 } },
      { event: 'Progress', data: { chunkLength: 40 } },
      { event: 'Finished' },
    ]);
    expect(b.handlers.has(UPDATER_PROGRESS_EVENT)).toBe(false);
  });

  it('turns a rejected text into an error the store can word, and stops listening', async () => {
    const b = install();
    b.answers[UPDATER_CHECK_COMMAND] = async () => ({ version: '0.3.0' });
    b.answers[UPDATER_DOWNLOAD_AND_INSTALL_COMMAND] = () => Promise.reject('signature verification failed');
    const update = await bridgeUpdaterPort.check(20_000);
    const failure = await update!.downloadAndInstall(() => {}).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(updateErrorMessage(failure)).toBe('安装包验签失败，已中止。请联系维护者重新发布');
    expect(b.handlers.has(UPDATER_PROGRESS_EVENT)).toBe(false);
  });

  it('drives the real store: version from the shell, a failed check worded', async () => {
    const b = install();
    b.answers['app.version'] = async () => '0.2.3';
    b.answers[UPDATER_CHECK_COMMAND] = async () => null;
    const store = new UpdateStore({ userAgent: () => 'X11; Linux x86_64' });
    await store.check(false);
    expect(store.get()).toMatchObject({ phase: 'none', currentVersion: '0.2.3' });
    expect(await store.appVersion()).toBe('0.2.3');
    b.answers[UPDATER_CHECK_COMMAND] = () => Promise.reject('error sending request: operation timed out');
    await store.check(false);
    expect(store.get()).toMatchObject({ phase: 'error', error: '连不上更新服务器（检查网络，或稍后再试）' });
  });
});

describe('reading what the shell sends', () => {
  it.each<[unknown, ReturnType<typeof readCheckAnswer>]>([
    [null, null],
    [undefined, null],
    ['0.3.0', null],
    [{}, null],
    [{ version: '' }, null],
    [{ version: 3 }, null],
    [{ version: '0.3.0' }, { version: '0.3.0', currentVersion: null, notes: null }],
    [{ version: '0.3.0', currentVersion: 7, notes: ['x'] }, { version: '0.3.0', currentVersion: null, notes: null }],
    [{ version: '0.3.0', notes: 'n', body: 'b' }, { version: '0.3.0', currentVersion: null, notes: 'n' }],
  ])('check answer %j', (raw, want) => {
    expect(readCheckAnswer(raw)).toEqual(want);
  });

  it.each<[unknown, UpdateProgressEvent | null]>([
    [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Started', data: { contentLength: 10 } }],
    [{ event: 'Started' }, { event: 'Started', data: { contentLength: null } }],
    [{ event: 'Started', data: { contentLength: '10' } }, { event: 'Started', data: { contentLength: null } }],
    [{ event: 'Progress', data: { chunkLength: -5 } }, { event: 'Progress', data: { chunkLength: null } }],
    [{ event: 'Progress', data: { chunkLength: Number.NaN } }, { event: 'Progress', data: { chunkLength: null } }],
    [{ event: 'Finished', data: null }, { event: 'Finished' }],
    [{ event: 'started' }, null],
    [null, null],
  ])('progress event %j', (raw, want) => {
    expect(readProgressEvent(raw)).toEqual(want);
  });
});
