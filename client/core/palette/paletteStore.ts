import { useSyncExternalStore } from 'react';
import { isLoginOverlayShown } from '../frame/loginState';

/** Whether the command palette is open: one flag for the whole window. */
let open = false;
const listeners = new Set<() => void>();

function set(next: boolean): void {
  if (next === open) return;
  open = next;
  for (const l of [...listeners]) l();
}

/**
 * Opens the palette, except while the login overlay is shown: the palette lies below the overlay,
 * and a search field opened there would take the keys meant for the overlay's fields.
 */
export const openPalette = (): void => {
  if (isLoginOverlayShown()) return;
  set(true);
};
export const closePalette = (): void => set(false);
export const togglePalette = (): void => (open ? closePalette() : openPalette());
export const isPaletteOpen = (): boolean => open;

export function subscribePalette(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function usePaletteOpen(): boolean {
  return useSyncExternalStore(subscribePalette, isPaletteOpen, isPaletteOpen);
}
