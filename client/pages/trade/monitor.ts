/**
 * Opening the pop-out position monitor from the desk. Answers the text shown next to the button:
 * empty on success.
 */
import { inDesktopShell } from '../../core/shell';
import { DEFAULT_SIZE, readGeometry, readOnTop } from '../positions-mini/settings';

export const MONITOR_LABEL = 'positions-mini';
export const NO_WINDOWS_TEXT = '浏览器预览没有独立窗口能力，直接打开 #/positions-mini 看';

function errorText(err: unknown): string {
  return err instanceof Error ? err.message || err.name : String(err);
}

/** Brings the monitor window to the front, or creates it with its stored geometry. */
export async function openMonitor(): Promise<string> {
  if (!inDesktopShell()) return NO_WINDOWS_TEXT;
  try {
    const host = await import('../../core/host');
    const open = await host.getWindow(MONITOR_LABEL);
    if (open) {
      await open.show();
      await open.unminimize();
      await open.setFocus();
      return '';
    }
    // The stored geometry is the inner size and outer position the shell reported, in its units.
    const geom = readGeometry();
    await host.createWindow(MONITOR_LABEL, {
      url: 'index.html#/positions-mini',
      title: '持仓监控',
      width: geom?.w ?? DEFAULT_SIZE.width,
      height: geom?.h ?? DEFAULT_SIZE.height,
      x: geom?.x,
      y: geom?.y,
      minWidth: 620,
      minHeight: 420,
      resizable: true,
      alwaysOnTop: readOnTop(),
      focus: true,
    });
    return '';
  } catch (err) {
    return `建窗失败：${errorText(err)}`;
  }
}
