/**
 * Opening the pop-out position monitor from the desk. Answers the text shown next to the button:
 * empty on success.
 */
import { inDesktopShell } from '../../core/shell';

export const MONITOR_LABEL = 'positions-mini';
export const NO_WINDOWS_TEXT = '浏览器预览没有独立窗口能力，直接打开 #/positions-mini 看';

function storedJson(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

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
    const geom = storedJson('lp.mini.geom') as Record<string, unknown> | null;
    const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
    const width = n(geom?.w) ?? n(geom?.width);
    const height = n(geom?.h) ?? n(geom?.height);
    const sized = width !== undefined && height !== undefined && width >= 620 && height >= 420;
    await host.createWindow(MONITOR_LABEL, {
      url: 'index.html#/positions-mini',
      title: '持仓监控',
      width: sized ? width : 1040,
      height: sized ? height : 660,
      x: n(geom?.x),
      y: n(geom?.y),
      minWidth: 620,
      minHeight: 420,
      resizable: true,
      alwaysOnTop: storedJson('lp.mini.onTop') === true,
      focus: true,
    });
    return '';
  } catch (err) {
    return `建窗失败：${errorText(err)}`;
  }
}
