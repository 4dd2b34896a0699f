/**
 * The main window's keyboard layer: one listener on the window. Keys typed into inputs, text
 * areas, selects and editable elements are left alone. Escape goes to the Escape stack; Alt+1…5
 * raise "hotkeys:navigate" with the page's route, which the frame's listener follows.
 */
import { runEscape } from './frame/escape';

/** Window event asking the main window to show a route; detail: the route path. */
export const NAVIGATE_EVENT = 'hotkeys:navigate';

/** The routes reachable with Alt+digit. */
export const HOTKEY_ROUTES: Readonly<Record<string, string>> = {
  '1': '/',
  '2': '/ai',
  '3': '/trade',
  '4': '/news',
  '5': '/research',
};

/** The hotkey hint of a route ("Alt+3"), or null when the route has none. */
export function hotkeyOf(path: string): string | null {
  for (const [digit, route] of Object.entries(HOTKEY_ROUTES)) if (route === path) return `Alt+${digit}`;
  return null;
}

/** Whether the key was meant for a text field (input, text area, select or editable element). */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const el = target as HTMLElement;
  const tag = el.tagName.toUpperCase();
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (el.isContentEditable) return true;
  // jsdom and some engines do not compute isContentEditable; read the attribute up the tree.
  const editable = el.closest?.('[contenteditable]');
  if (editable) {
    const v = editable.getAttribute('contenteditable');
    return v !== 'false';
  }
  return false;
}

/** The digit of an Alt+digit key, taken from the physical key so layouts and Alt-modified characters don't matter. */
function digitOf(e: KeyboardEvent): string | null {
  const m = /^(?:Digit|Numpad)([0-9])$/.exec(e.code ?? '');
  if (m) return m[1];
  return /^[0-9]$/.test(e.key) ? e.key : null;
}

export function navigateByHotkey(path: string, target: Window = window): void {
  target.dispatchEvent(new CustomEvent<string>(NAVIGATE_EVENT, { detail: path }));
}

export function handleKeydown(e: KeyboardEvent, target: Window = window): void {
  if (isTypingTarget(e.target)) return;
  if (e.key === 'Escape' || e.key === 'Esc') {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (runEscape()) e.preventDefault();
    return;
  }
  if (e.altKey && !e.ctrlKey && !e.metaKey) {
    const digit = digitOf(e);
    const path = digit ? HOTKEY_ROUTES[digit] : undefined;
    if (path) {
      e.preventDefault();
      navigateByHotkey(path, target);
    }
  }
}

/** Installs the keyboard layer on the window; answers the uninstaller. */
export function installKeyboard(target: Window = window): () => void {
  const listener = (e: KeyboardEvent) => handleKeydown(e, target);
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}
