/**
 * The interface's side of the desktop shell: application information, the save dialog and
 * `write_text_file`, windows, events between windows and restart.
 *
 * Load it on first use (`await import('…/core/host')`), never at start, and only after
 * `inDesktopShell()` said yes: outside the shell every call rejects with `HostUnavailableError`.
 *
 * Sizes and positions are logical pixels (CSS pixels of the screen at scale 1).
 */
import { BRIDGE_GLOBAL } from './shell';

/** What the shell injects at document start as `window.__QINGSUN_BRIDGE__`. */
export interface QingsunBridge {
  /** Label of the window this page is in ("main", "positions-mini"). */
  readonly label: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): Promise<UnlistenFn>;
  once(event: string, handler: (event: HostEvent<unknown>) => void): Promise<UnlistenFn>;
  unlisten(event: string): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(target: string, event: string, payload?: unknown): Promise<void>;
}

export interface HostEvent<T> {
  event: string;
  payload: T;
  /** Label of the window that sent the event. */
  windowLabel: string;
  id: number;
}

export type UnlistenFn = () => void;

export interface Size {
  width: number;
  height: number;
}

export interface Position {
  x: number;
  y: number;
}

export interface DialogFilter {
  name: string;
  /** Without the dot: ["md"], ["csv"]. */
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  /** A file name ("晨报-2026-01-05.md") or an absolute path whose folder the dialog opens in. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface WindowOptions {
  /** A page of the application, e.g. "index.html#/positions-mini". */
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  minWidth?: number;
  minHeight?: number;
  resizable?: boolean;
  alwaysOnTop?: boolean;
  focus?: boolean;
  center?: boolean;
  visible?: boolean;
}

/** Raised (as a rejection) when the page does not run inside the desktop shell. */
export class HostUnavailableError extends Error {
  constructor(what: string) {
    super(`${what}：不在桌面壳内运行`);
    this.name = 'HostUnavailableError';
  }
}

/** The events the shell sends a window about its own geometry. */
export const RESIZED_EVENT = 'qingsun://resized';
export const MOVED_EVENT = 'qingsun://moved';

function bridge(what: string): QingsunBridge {
  const found = typeof window === 'undefined' ? undefined : (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
  if (found == null) throw new HostUnavailableError(what);
  return found as QingsunBridge;
}

/** Rejections of the shell are texts; they become Errors carrying that text as message. */
function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === 'string' ? reason : String(reason));
}

async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge(command);
  try {
    return (await b.invoke(command, args)) as T;
  } catch (reason) {
    throw asError(reason);
  }
}

/** Drops undefined members so that absent options stay absent on the wire. */
function defined(record: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) if (value !== undefined) out[key] = value;
  return out;
}

// ---- application -------------------------------------------------------------------------------

export const getVersion = (): Promise<string> => invoke<string>('app.version');
export const getIdentifier = (): Promise<string> => invoke<string>('app.identifier');
export const getPlatformVersion = (): Promise<string> => invoke<string>('app.platform_version');

// ---- save dialog and the host command ----------------------------------------------------------

/** The native save dialog: answers the chosen path, or null when the user cancelled. */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  const path = await invoke<string | null>('dialog.save', defined({ ...options }));
  return typeof path === 'string' ? path : null;
}

/**
 * Writes `content` to `path` (a path the save dialog answered). Rejects with the shell's message
 * "写入 {path} 失败：{system error text}".
 */
export async function writeTextFile(path: string, content: string): Promise<void> {
  await invoke<null>('write_text_file', { path, content });
}

// ---- events between windows --------------------------------------------------------------------

export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  const b = bridge('listen');
  try {
    return await b.listen(event, handler as (event: HostEvent<unknown>) => void);
  } catch (reason) {
    throw asError(reason);
  }
}

export async function once<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  const b = bridge('once');
  try {
    return await b.once(event, handler as (event: HostEvent<unknown>) => void);
  } catch (reason) {
    throw asError(reason);
  }
}

/** Removes every handler of `event` in this window. */
export async function unlisten(event: string): Promise<void> {
  const b = bridge('unlisten');
  try {
    await b.unlisten(event);
  } catch (reason) {
    throw asError(reason);
  }
}

/** Calls an unlisten function from `listen`/`once`, or does nothing for null. */
export function off(unlistenFn: UnlistenFn | null | undefined): void {
  if (unlistenFn) unlistenFn();
}

/** Sends an event to every window listening to it (this one included). */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke<null>('event.emit', defined({ event, payload }));
}

/** Sends an event to the window labelled `target` only. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke<null>('event.emit_to', defined({ target, event, payload }));
}

// ---- windows -----------------------------------------------------------------------------------

/** A handle on one window of the shell, by label. */
export class HostWindow {
  constructor(readonly label: string) {}

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(command, { label: this.label, ...args });
  }

  show = (): Promise<void> => this.call('window.show');
  unminimize = (): Promise<void> => this.call('window.unminimize');
  setFocus = (): Promise<void> => this.call('window.set_focus');
  setAlwaysOnTop = (alwaysOnTop: boolean): Promise<void> => this.call('window.set_always_on_top', { alwaysOnTop });
  close = (): Promise<void> => this.call('window.close');
  title = (): Promise<string> => this.call('window.title');
  innerSize = (): Promise<Size> => this.call('window.inner_size');
  outerSize = (): Promise<Size> => this.call('window.outer_size');
  innerPosition = (): Promise<Position> => this.call('window.inner_position');
  outerPosition = (): Promise<Position> => this.call('window.outer_position');
  scaleFactor = (): Promise<number> => this.call('window.scale_factor');
  isVisible = (): Promise<boolean> => this.call('window.is_visible');
  isMinimized = (): Promise<boolean> => this.call('window.is_minimized');
  isMaximized = (): Promise<boolean> => this.call('window.is_maximized');
  isFocused = (): Promise<boolean> => this.call('window.is_focused');
  isAlwaysOnTop = (): Promise<boolean> => this.call('window.is_always_on_top');

  /** Size changes of this window (inner size). Only the window itself is told about them. */
  onResized(handler: (size: Size) => void): Promise<UnlistenFn> {
    return this.onOwn<Size>(RESIZED_EVENT, handler);
  }

  /** Moves of this window (outer position). Only the window itself is told about them. */
  onMoved(handler: (position: Position) => void): Promise<UnlistenFn> {
    return this.onOwn<Position>(MOVED_EVENT, handler);
  }

  private async onOwn<T>(event: string, handler: (value: T) => void): Promise<UnlistenFn> {
    if (bridge(event).label !== this.label) {
      throw new Error(`窗口 ${this.label} 的尺寸和位置变化只通知它自己`);
    }
    return listen<T>(event, (e) => {
      if (e.windowLabel === this.label) handler(e.payload);
    });
  }
}

/** The window this page is in. */
export function currentWindow(): HostWindow {
  return new HostWindow(bridge('currentWindow').label);
}

/** Labels of the open windows. */
export async function listWindows(): Promise<string[]> {
  const labels = await invoke<unknown>('window.list');
  return Array.isArray(labels) ? labels.filter((l): l is string => typeof l === 'string') : [];
}

/** The window labelled `label`, or null when none is open. */
export async function getWindow(label: string): Promise<HostWindow | null> {
  return (await listWindows()).includes(label) ? new HostWindow(label) : null;
}

/** Opens a new window showing a page of the application. Rejects when the label is taken. */
export async function createWindow(label: string, options: WindowOptions = {}): Promise<HostWindow> {
  await invoke<string>('webview.create', defined({ label, ...options }));
  return new HostWindow(label);
}

// ---- process -----------------------------------------------------------------------------------

/** Ends this process and starts the same executable again. */
export async function relaunch(): Promise<void> {
  await invoke<null>('process.relaunch');
}
