import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startTransition } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { closePalette, isPaletteOpen } from '../palette/paletteStore';
import { PageHeader } from './PageHeader';

/**
 * Ctrl+K works "while a header is shown": from the moment the header is in the document, not from
 * some later task. The page is rendered the way the window renders it (no test `act`, which would
 * run every pending effect before the test looks), and the key is pressed at the first moment the
 * header can be seen: the mutation callback that reports its arrival.
 */
describe('Ctrl+K from the moment a header shows', () => {
  let host: HTMLDivElement;
  let root: Root;
  const actEnv = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
  let wasAct: boolean | undefined;

  beforeEach(() => {
    wasAct = actEnv.IS_REACT_ACT_ENVIRONMENT;
    actEnv.IS_REACT_ACT_ENVIRONMENT = false;
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    root.unmount();
    host.remove();
    actEnv.IS_REACT_ACT_ENVIRONMENT = wasAct;
    closePalette();
  });

  /** Resolves, at the first sight of the header, with whether Ctrl+K pressed right then opened the palette. */
  function pressOnArrival(): Promise<boolean> {
    return new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        if (host.querySelector('header h1') === null) return;
        watch.disconnect();
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true, cancelable: true }));
        resolve(isPaletteOpen());
      });
      watch.observe(host, { childList: true, subtree: true });
    });
  }

  const page = <MemoryRouter><PageHeader title="交易台" /></MemoryRouter>;
  it.each([
    ['the window starts', () => root.render(page)],
    ['a navigation (a transition) brings the page', () => startTransition(() => root.render(page))],
  ])('when %s', async (_when, show) => {
    const opened = pressOnArrival();
    show();
    expect(await opened).toBe(true);
  });
});
