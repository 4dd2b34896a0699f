/**
 * What the update store needs from the platform updater, as a small interface so that the store
 * can be driven by a fake in tests. `bridgeUpdaterPort` is the real one: the desktop shell's
 * application version and its updater commands.
 */
import { BRIDGE_GLOBAL } from '../shell';
import type { HostEvent, QingsunBridge, UnlistenFn } from '../host';

/** Progress of a download-and-install, in arrival order. */
export type UpdateProgressEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data?: { chunkLength?: number | null } }
  | { event: 'Finished'; data?: unknown };

/** An update the updater offered. */
export interface AvailableUpdate {
  /** The version offered. */
  readonly version: string;
  /** The version running, as the updater sees it. */
  readonly currentVersion?: string | null;
  /** Release notes of the offered version. */
  readonly notes?: string | null;
  /** Downloads the package, verifies its signature and starts the installer. */
  downloadAndInstall(onEvent: (event: UpdateProgressEvent) => void): Promise<void>;
}

export interface UpdaterPort {
  /** The running application's version. */
  appVersion(): Promise<string>;
  /** Asks the update server; null when there is no newer version. */
  check(timeoutMs: number): Promise<AvailableUpdate | null>;
}

/** Bridge commands and the event the shell reports download progress on. */
export const UPDATER_CHECK_COMMAND = 'updater.check';
export const UPDATER_DOWNLOAD_AND_INSTALL_COMMAND = 'updater.download_and_install';
export const UPDATER_PROGRESS_EVENT = 'qingsun://updater-progress';

function bridge(): QingsunBridge {
  const found = typeof window === 'undefined' ? undefined : (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
  if (found == null) throw new Error('updater: not running inside the desktop shell');
  return found as QingsunBridge;
}

function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === 'string' ? reason : String(reason));
}

async function invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    return await bridge().invoke(command, args);
  } catch (reason) {
    throw asError(reason);
  }
}

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** Reads one progress event leniently; anything unrecognised is dropped. */
export function readProgressEvent(raw: unknown): UpdateProgressEvent | null {
  if (raw == null || typeof raw !== 'object') return null;
  const { event, data } = raw as { event?: unknown; data?: unknown };
  const fields = data != null && typeof data === 'object' ? (data as Record<string, unknown>) : {};
  const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);
  switch (event) {
    case 'Started':
      return { event: 'Started', data: { contentLength: num(fields.contentLength) } };
    case 'Progress':
      return { event: 'Progress', data: { chunkLength: num(fields.chunkLength) } };
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

/**
 * Reads the shell's answer to a check: null (or anything without a version) means no update;
 * otherwise `version`, `currentVersion` and the release notes (`notes`, or `body`).
 */
export function readCheckAnswer(raw: unknown): { version: string; currentVersion: string | null; notes: string | null } | null {
  if (raw == null || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const version = text(r.version);
  if (version == null) return null;
  return { version, currentVersion: text(r.currentVersion), notes: text(r.notes) ?? text(r.body) };
}

/**
 * The desktop shell's updater. The shell holds the update it found at the last check;
 * `updater.download_and_install` installs that one (the version is passed along so the shell can
 * refuse a mismatch) and reports progress on `UPDATER_PROGRESS_EVENT` to the calling window.
 */
export const bridgeUpdaterPort: UpdaterPort = {
  async appVersion() {
    const host = await import('../host');
    return host.getVersion();
  },

  async check(timeoutMs) {
    const answer = readCheckAnswer(await invoke(UPDATER_CHECK_COMMAND, { timeout: timeoutMs }));
    if (answer == null) return null;
    return {
      ...answer,
      async downloadAndInstall(onEvent) {
        const host = await import('../host');
        const unlisten: UnlistenFn = await host.listen<unknown>(UPDATER_PROGRESS_EVENT, (e: HostEvent<unknown>) => {
          const event = readProgressEvent(e.payload);
          if (event) onEvent(event);
        });
        try {
          await invoke(UPDATER_DOWNLOAD_AND_INSTALL_COMMAND, { version: answer.version });
        } finally {
          host.off(unlisten);
        }
      },
    };
  },
};
