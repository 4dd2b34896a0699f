/**
 * The monitor's own window inside the desktop shell: always-on-top, the geometry kept after every
 * resize or move, closing, and bringing the main window to a symbol. Outside the shell every
 * window operation is skipped (the monitor still works as a page at "#/positions-mini").
 */
import { inDesktopShell } from '../../core/shell';
import { MONITOR_LABEL } from '../trade/monitor';
import { writeGeometry } from './settings';

export const FOCUS_EVENT = 'lp:focus-symbol';

const host = () => import('../../core/host');

export async function setAlwaysOnTop(on: boolean): Promise<void> {
  if (!inDesktopShell()) return;
  try {
    (await host()).currentWindow().setAlwaysOnTop(on).catch(() => {});
  } catch {
    // not this window's to change
  }
}

/** Closes the monitor's window (in a browser, the tab when the browser allows it). */
export async function closeWindow(): Promise<void> {
  if (!inDesktopShell()) {
    window.close();
    return;
  }
  try {
    await (await host()).currentWindow().close();
  } catch {
    window.close();
  }
}

/**
 * Tells the main window to show `uid` on its live watch tab, then unminimizes, shows and focuses
 * the first window that is not the monitor. Failures are ignored.
 */
export async function focusMainOn(uid: string): Promise<void> {
  if (!inDesktopShell()) return;
  try {
    const h = await host();
    await h.emit(FOCUS_EVENT, { uid });
    const label = (await h.listWindows()).find((l) => l !== MONITOR_LABEL);
    if (label === undefined) return;
    const main = new h.HostWindow(label);
    await main.unminimize();
    await main.show();
    await main.setFocus();
  } catch {
    // the main window may be gone; the monitor goes on
  }
}

/**
 * Keeps the window's inner size and outer position in local storage after every resize or move;
 * answers the function that stops listening.
 */
export function keepGeometry(): () => void {
  if (!inDesktopShell()) return () => {};
  let stopped = false;
  const stops: Array<() => void> = [];
  void (async () => {
    try {
      const h = await host();
      const win = h.currentWindow();
      let size = await win.innerSize();
      let pos = await win.outerPosition();
      const store = () => writeGeometry({ w: size.width, h: size.height, x: pos.x, y: pos.y });
      const a = await win.onResized((s) => {
        size = s;
        store();
      });
      const b = await win.onMoved((p) => {
        pos = p;
        store();
      });
      if (stopped) {
        a();
        b();
      } else stops.push(a, b);
    } catch {
      // no geometry this time
    }
  })();
  return () => {
    stopped = true;
    for (const s of stops.splice(0)) s();
  };
}
