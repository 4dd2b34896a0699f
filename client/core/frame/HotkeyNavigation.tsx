import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { NAVIGATE_EVENT } from '../keyboard';

/** Follows "hotkeys:navigate": shows the route path carried by the event. */
export function HotkeyNavigation() {
  const navigate = useNavigate();
  useEffect(() => {
    const onNavigate = (e: Event) => {
      const path = (e as CustomEvent<unknown>).detail;
      if (typeof path === 'string' && path.startsWith('/')) navigate(path);
    };
    window.addEventListener(NAVIGATE_EVENT, onNavigate);
    return () => window.removeEventListener(NAVIGATE_EVENT, onNavigate);
  }, [navigate]);
  return null;
}
