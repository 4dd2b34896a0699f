/**
 * The desktop shell injects one global object into every page it serves, before any script runs.
 * Its presence is the interface's single test of running inside the shell; a plain browser has none.
 */
export const BRIDGE_GLOBAL = '__QINGSUN_BRIDGE__';

export function inDesktopShell(): boolean {
  return typeof window !== 'undefined' && BRIDGE_GLOBAL in window && (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL] != null;
}
