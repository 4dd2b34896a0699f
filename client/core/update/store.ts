/**
 * The update state of the whole interface: one store, redrawn in every subscriber on each change.
 * The toast of the main window and the settings page's "关于" card both read it.
 */
import { useSyncExternalStore } from 'react';
import { inDesktopShell } from '../shell';
import { updateErrorMessage } from './errors';
import { bridgeUpdaterPort, type AvailableUpdate, type UpdateProgressEvent, type UpdaterPort } from './port';

export type UpdatePhase = 'idle' | 'checking' | 'none' | 'available' | 'dismissed' | 'downloading' | 'installing' | 'error';

export interface UpdateState {
  readonly phase: UpdatePhase;
  /** Version offered. */
  readonly version: string | null;
  /** Version running. */
  readonly currentVersion: string | null;
  /** Release notes of the offered version. */
  readonly notes: string | null;
  /** Fraction 0 to 1, or null while the size is unknown. */
  readonly progress: number | null;
  /** Bytes received so far. */
  readonly downloaded: number;
  /** Bytes announced, 0 when unknown. */
  readonly total: number;
  /** Message shown in the error phase. */
  readonly error: string;
}

export const INITIAL_UPDATE_STATE: UpdateState = Object.freeze({
  phase: 'idle',
  version: null,
  currentVersion: null,
  notes: null,
  progress: null,
  downloaded: 0,
  total: 0,
  error: '',
});

/** Host name of the site that offers the installers for download. */
export const DOWNLOAD_SITE_HOST = 'qingsun.vuruzavav.com';

export const MAC_UPDATE_MESSAGE = `Mac 版暂不支持自动更新 —— 请到 ${DOWNLOAD_SITE_HOST} 下载新版（安装包会覆盖旧版，数据不受影响）`;

/** Time-out handed to the updater for one check. */
export const CHECK_TIMEOUT_MS = 20_000;
/** Our own limit, a little later, in case the shell never answers at all. */
export const CHECK_GUARD_MS = CHECK_TIMEOUT_MS + 5_000;

/** Whether a user agent names a Mac. */
export function isMacUserAgent(userAgent: string): boolean {
  return /Macintosh|Mac OS X|MacIntel|\bMac\b/i.test(userAgent);
}

export interface UpdateStoreOptions {
  port?: UpdaterPort;
  /** Whether the page runs inside the desktop shell; asked at each operation. */
  inShell?: () => boolean;
  userAgent?: () => string;
}

function withGuard<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const guard = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('update check timed out')), ms);
  });
  return Promise.race([work, guard]).finally(() => clearTimeout(timer));
}

const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

export class UpdateStore {
  private state: UpdateState = INITIAL_UPDATE_STATE;
  private readonly listeners = new Set<() => void>();
  /** The update found by the last successful check, kept so that "重试" downloads it again. */
  private pendingUpdate: AvailableUpdate | null = null;
  /** Increases with every installation attempt; events of an earlier attempt are dropped. */
  private attempt = 0;
  private readonly port: UpdaterPort;
  private readonly inShell: () => boolean;
  private readonly userAgent: () => string;

  constructor(options: UpdateStoreOptions = {}) {
    this.port = options.port ?? bridgeUpdaterPort;
    this.inShell = options.inShell ?? inDesktopShell;
    this.userAgent = options.userAgent ?? (() => (typeof navigator === 'undefined' ? '' : navigator.userAgent));
  }

  get = (): UpdateState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Whether updates can run here at all (inside the desktop shell). */
  supported(): boolean {
    return this.inShell();
  }

  /** The offered version held for installation, or null. */
  pendingVersion(): string | null {
    return this.pendingUpdate?.version ?? null;
  }

  private set(patch: Partial<UpdateState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of Array.from(this.listeners)) l();
  }

  /** Asks the update server. Silent checks never show a failure. */
  check = async (silent = false): Promise<void> => {
    if (!this.inShell()) return;
    if (isMacUserAgent(this.userAgent())) {
      if (!silent) this.set({ phase: 'error', error: MAC_UPDATE_MESSAGE });
      return;
    }
    const { phase } = this.state;
    if (phase === 'checking' || phase === 'downloading') return;
    this.set({ phase: 'checking', error: '' });
    let running: string;
    let update: AvailableUpdate | null;
    try {
      [running, update] = await withGuard(
        (async () => {
          const version = await this.port.appVersion();
          return [version, await this.port.check(CHECK_TIMEOUT_MS)] as const;
        })(),
        CHECK_GUARD_MS,
      );
    } catch (error) {
      if (silent) this.set({ phase: 'idle' });
      else this.set({ phase: 'error', error: updateErrorMessage(error) });
      return;
    }
    this.pendingUpdate = update;
    if (update == null) {
      this.set({ phase: silent ? 'idle' : 'none', currentVersion: running });
      return;
    }
    this.set({
      phase: 'available',
      version: update.version,
      currentVersion: update.currentVersion || running,
      notes: update.notes || null,
    });
  };

  /** Downloads and installs the pending update; without one, checks (not silently) instead. */
  install = async (): Promise<void> => {
    const pending = this.pendingUpdate;
    if (pending == null) return this.check(false);
    const { phase } = this.state;
    // One download at a time: a second press while one runs changes nothing.
    if (phase === 'checking' || phase === 'downloading' || phase === 'installing') return;
    const mine = ++this.attempt;
    this.set({ phase: 'downloading', progress: 0, downloaded: 0, total: 0, error: '' });
    const onEvent = (event: UpdateProgressEvent): void => {
      if (mine !== this.attempt || this.state.phase !== 'downloading') return;
      switch (event.event) {
        case 'Started': {
          const total = count(event.data?.contentLength);
          this.set({ total, progress: total > 0 ? 0 : null });
          break;
        }
        case 'Progress': {
          const downloaded = this.state.downloaded + count(event.data?.chunkLength);
          const { total } = this.state;
          this.set({ downloaded, progress: total > 0 ? Math.min(1, downloaded / total) : null });
          break;
        }
        case 'Finished':
          this.set({ phase: 'installing', progress: 1 });
          break;
      }
    };
    try {
      await pending.downloadAndInstall(onEvent);
    } catch (error) {
      if (mine === this.attempt) this.set({ phase: 'error', error: updateErrorMessage(error) });
      return;
    }
    if (mine === this.attempt) this.set({ phase: 'installing' });
  };

  /** "稍后": hides the offer until the next start (or a check from the settings). */
  dismiss = (): void => {
    if (this.state.phase === 'available') this.set({ phase: 'dismissed' });
  };

  /** Leaves the error phase. */
  reset = (): void => {
    this.set({ phase: 'idle', error: '' });
  };

  /** The running version from the shell, or null outside it or when it cannot be read. */
  appVersion = async (): Promise<string | null> => {
    if (!this.inShell()) return null;
    try {
      const v = await this.port.appVersion();
      return typeof v === 'string' && v !== '' ? v : null;
    } catch {
      return null;
    }
  };
}

/** The one update store of this window. */
export const updateStore = new UpdateStore();

export const checkForUpdate = (silent = false): Promise<void> => updateStore.check(silent);
export const installUpdate = (): Promise<void> => updateStore.install();
export const dismissUpdate = (): void => updateStore.dismiss();
export const resetUpdate = (): void => updateStore.reset();

/** The update state, redrawn on every change. */
export function useUpdateState(store: UpdateStore = updateStore): UpdateState {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
