import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, windowKind } from './App';
import { installKeyboard } from './core/keyboard';
import './styles.css';

const kind = windowKind();

// The keyboard layer belongs to the main window only; the pop-out monitor has its own keys.
if (kind === 'main') installKeyboard();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App kind={kind} />
    </StrictMode>,
  );
}
