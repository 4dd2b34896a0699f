import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { failures } from './failures';
import { defaultPreferences, PreferenceStore } from './prefs';
import { setBase } from './server';
import { startTestServer, type TestServer } from './testServer';

describe('the preference store against a real HTTP server', () => {
  let server: TestServer;
  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());
  beforeEach(() => {
    server.reset();
    setBase(server.base);
    for (const e of failures.list()) failures.clear(e.path);
  });
  const reads = () => server.requests.filter((r) => r.method === 'GET' && r.url === '/api/vuruzavav/prefs').length;

  it('reads on the first subscriber, again when the window becomes visible, and one read at a time', async () => {
    server.on('GET /api/vuruzavav/prefs', { body: { prefs: { badge_mode: 'dot' }, stored: true } });
    const doc = document.implementation.createHTMLDocument('t');
    let visibility: DocumentVisibilityState = 'visible';
    Object.defineProperty(doc, 'visibilityState', { get: () => visibility });
    const store = new PreferenceStore({ doc });
    expect(store.get().known).toBe(false);
    const hold = server.hold('GET /api/vuruzavav/prefs');
    const off = store.subscribe(() => undefined);
    await hold.arrived;
    // a second subscriber and a second load while the first runs send nothing more
    store.subscribe(() => undefined);
    const second = store.load();
    hold.release();
    expect(await second).toBe(true);
    expect(reads()).toBe(1);
    expect(store.get()).toMatchObject({ known: true, stored: true, prefs: { ...defaultPreferences(), badge_mode: 'dot' } });

    visibility = 'hidden';
    doc.dispatchEvent(new Event('visibilitychange'));
    visibility = 'visible';
    const again = server.hold('GET /api/vuruzavav/prefs');
    doc.dispatchEvent(new Event('visibilitychange'));
    await again.arrived;
    again.release();
    off();
    expect(reads()).toBe(2);
  });

  it('keeps what it knew when a read fails, and a failed save changes nothing', async () => {
    server.on('GET /api/vuruzavav/prefs', { body: { prefs: { alert_scope: 'watched' }, stored: true } });
    const store = new PreferenceStore({ doc: null });
    expect(await store.load()).toBe(true);
    const before = store.get().prefs;
    server.on('GET /api/vuruzavav/prefs', { status: 502, body: 'down' });
    expect(await store.load()).toBe(false);
    expect(store.get()).toMatchObject({ known: true, failed: true });
    expect(store.get().prefs).toBe(before);
    server.on('PUT /api/vuruzavav/prefs', { status: 503, body: { ok: false } });
    expect(await store.save({ ...before, badge_mode: 'off' })).toBe(false);
    expect(store.get().prefs).toBe(before);
    expect(store.get().saving).toBe(false);
  });
});
