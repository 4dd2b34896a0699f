import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, windowKind } from './App';
import { installKeyboard } from './core/keyboard';
import { startUpdateTimer } from './core/update/timer';
import './styles.css';

const kind = windowKind();

// The keyboard layer and the update timer belong to the main window only; the pop-out monitor has
// its own keys and never offers updates.
if (kind === 'main') {
  installKeyboard();
  startUpdateTimer();
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App kind={kind} />
    </StrictMode>,
  );
}
