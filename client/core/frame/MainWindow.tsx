import type { ReactNode } from 'react';
import { HotkeyNavigation } from './HotkeyNavigation';
import { LoginOverlay } from './LoginOverlay';
import { LostServerBanner } from './LostServerBanner';
import { Sidebar } from './Sidebar';
import { colors } from './tokens';

export interface MainWindowProps {
  /** The routed page. */
  children?: ReactNode;
  /** Layers above the layout (the command palette, the update toast). */
  overlays?: ReactNode;
}

/**
 * The main window: a full-height row without page scroll — the sidebar, then the main column
 * (the lost-server banner, then the routed page, which scrolls itself) — with the palette, the
 * login overlay and the hotkey navigation listener above.
 */
export function MainWindow({ children, overlays }: MainWindowProps) {
  return (
    <div style={{ display: 'flex', height: '100%', width: '100%', overflow: 'hidden', background: colors.canvas }}>
      <Sidebar />
      <main style={{ flex: 1, minWidth: 0, height: '100%', display: 'flex', flexDirection: 'column', overflow: 'hidden' }}>
        <LostServerBanner />
        <div style={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column', overflow: 'hidden' }}>{children}</div>
      </main>
      {overlays}
      <LoginOverlay startupCheck />
      <HotkeyNavigation />
    </div>
  );
}
