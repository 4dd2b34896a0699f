/**
 * A scripted updater for tests: each check answers what the test queued (an update, none, or a
 * failure), and each download is driven by the test through the progress events it sends.
 */
import type { AvailableUpdate, UpdateProgressEvent, UpdaterPort } from './port';
import { UpdateStore } from './store';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** One running download: the test sends events and ends it. */
export interface FakeDownload {
  send(event: UpdateProgressEvent): void;
  finish(): void;
  fail(reason: unknown): void;
}

export interface FakeUpdate extends AvailableUpdate {
  /** Every download started on this update, oldest first. */
  readonly downloads: FakeDownload[];
}

export function fakeUpdate(fields: { version: string; currentVersion?: string | null; notes?: string | null }): FakeUpdate {
  const downloads: FakeDownload[] = [];
  return {
    ...fields,
    downloads,
    downloadAndInstall(onEvent) {
      const done = deferred<void>();
      downloads.push({ send: onEvent, finish: () => done.resolve(), fail: (r) => done.reject(r) });
      return done.promise;
    },
  };
}

type CheckAnswer = AvailableUpdate | null | { fail: unknown } | 'hang';

export class FakeUpdater implements UpdaterPort {
  running = '0.2.3';
  /** Timeouts of the checks asked so far. */
  readonly checks: number[] = [];
  private readonly answers: CheckAnswer[] = [];
  /** Answer of checks beyond the queued ones. */
  fallback: CheckAnswer = null;
  /** Checks that the test answers itself (when the queued answer is 'manual'). */
  readonly manual: Deferred<AvailableUpdate | null>[] = [];

  answer(...answers: (CheckAnswer | 'manual')[]): this {
    this.answers.push(...(answers as CheckAnswer[]));
    return this;
  }

  async appVersion(): Promise<string> {
    return this.running;
  }

  check(timeoutMs: number): Promise<AvailableUpdate | null> {
    this.checks.push(timeoutMs);
    const next = (this.answers.length ? this.answers.shift() : this.fallback) as CheckAnswer | 'manual';
    if (next === 'manual') {
      const d = deferred<AvailableUpdate | null>();
      this.manual.push(d);
      return d.promise;
    }
    if (next === 'hang') return new Promise(() => {});
    if (next && typeof next === 'object' && 'fail' in next) return Promise.reject(next.fail);
    return Promise.resolve(next as AvailableUpdate | null);
  }
}

export function shellStore(port: UpdaterPort, userAgent = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0'): UpdateStore {
  return new UpdateStore({ port, inShell: () => true, userAgent: () => userAgent });
}

/** Lets pending promise callbacks run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
