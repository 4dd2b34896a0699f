import { useSyncExternalStore } from 'react';

/** Whether the command palette is open: one flag for the whole window. */
let open = false;
const listeners = new Set<() => void>();

function set(next: boolean): void {
  if (next === open) return;
  open = next;
  for (const l of [...listeners]) l();
}

export const openPalette = (): void => set(true);
export const closePalette = (): void => set(false);
export const togglePalette = (): void => set(!open);
export const isPaletteOpen = (): boolean => open;

export function subscribePalette(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function usePaletteOpen(): boolean {
  return useSyncExternalStore(subscribePalette, isPaletteOpen, isPaletteOpen);
}
