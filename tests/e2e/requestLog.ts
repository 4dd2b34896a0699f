/**
 * Every request a page sends to the engine, in order, with its method and body: what a write
 * carried, and the reads that came after it.
 */
import type { Page } from 'playwright-core';

export interface Sent {
  method: string;
  /** Path without the query, decoded. */
  path: string;
  /** Path and query as sent. */
  url: string;
  /** The body when it is text, else "". */
  body: string;
}

export interface RequestLog {
  /** How many requests the page has sent so far; pass it to `since`. */
  mark(): Promise<number>;
  /** The requests to `origin` sent after `mark`, in order. */
  since(mark?: number): Promise<Sent[]>;
  /** The writes (every method but GET) to `origin` sent after `mark`. */
  writes(mark?: number): Promise<Sent[]>;
}

/** Logs every fetch of the page at the moment it is called, before any answer. Install before the page is loaded. */
export async function logRequests(page: Page, origin: string): Promise<RequestLog> {
  await page.addInitScript(() => {
    const log: { method: string; url: string; body: string }[] = [];
    const send = window.fetch.bind(window);
    Object.defineProperty(window, '__qsRequests', { value: log });
    window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      let url = 'invalid:';
      try {
        url = new URL(input instanceof Request ? input.url : String(input), location.href).href;
      } catch {
        // an address the browser refuses: the request fails on its own below
      }
      const method = (init?.method ?? (input instanceof Request ? input.method : 'GET')).toUpperCase();
      log.push({ method, url, body: typeof init?.body === 'string' ? init.body : '' });
      return send(input, init);
    };
  });
  const read = () => page.evaluate(() => ((window as unknown as { __qsRequests?: { method: string; url: string; body: string }[] }).__qsRequests ?? []).map((e) => ({ ...e })));
  const since = async (mark = 0): Promise<Sent[]> =>
    (await read())
      .slice(mark)
      .filter((e) => e.url.startsWith(`${origin}/`))
      .map((e) => {
        const u = new URL(e.url);
        return { method: e.method, path: decodeURIComponent(u.pathname), url: u.pathname + u.search, body: e.body };
      });
  return {
    mark: async () => (await read()).length,
    since,
    writes: async (mark = 0) => (await since(mark)).filter((s) => s.method !== 'GET'),
  };
}
