import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { App, windowKind } from './App';
import { installKeyboard } from './core/keyboard';
import { API_BASE_KEY } from './core/server';
import { startTestServer, type TestServer } from './core/testServer';

let srv: TestServer;
beforeAll(async () => {
  srv = await startTestServer();
  srv.on('GET /api/me', { body: { uid: 7, username: 'lin', role: 'member', is_admin: false, perms: { ai: 0, paper: 1 } } });
  srv.on('GET /api/health', { body: { live: true, healthy: true, auth: { password: true, token: true } } });
  srv.on('GET /api/meta', { body: { live: true, now_ts: 0, symbols: [], timeframes: ['1m'] } });
  srv.on('GET /api/vuruzavav/session', {
    body: { state: 'open', label: '日盘', scope: 'commodity', trading_day: '2026-10-16', next_change_in_s: 5400, next_label: '距午休' },
  });
  // What the Today page reads when it opens: a quiet engine with nothing to show.
  srv.on('GET /api/vuruzavav/engine', { body: { alive: true, last_beat_ts: Math.floor(Date.now() / 1000), enabled_rules: 0 } });
  srv.on('GET /api/chains', { body: { live: true, chains: [] } });
  srv.on('GET /api/vuruzavav/filters', { body: [] });
  srv.on('GET /api/vuruzavav/screen', (req) => ({ body: { filter_id: new URL(req.url, 'http://x').searchParams.get('filter'), rows: [] } }));
  srv.on('GET /api/vuruzavav/digest', { body: { greeting: '', items: [] } });
  srv.on('GET /api/vuruzavav/news/digest', { body: { clusters: [], sources: [] } });
  // What the AI page reads when it opens: no saved conversations.
  srv.on('GET /api/vuruzavav/chat/sessions', { body: { sessions: [], count: 0 } });
  // What the trading desk reads when it opens: an empty option book, no signals.
  srv.on('GET /api/vuruzavav/trade', { body: { live: true, mode: 'option', positions: [] } });
  srv.on('GET /api/vuruzavav/books', { body: { ok: true, books: [] } });
  srv.on('GET /api/signals', { body: { signals: [], total: 0 } });
});
afterAll(() => srv.close());

describe('window kind', () => {
  it.each([
    ['#/positions-mini', 'positions-mini'], ['#/positions-mini?x=1', 'positions-mini'], ['#/', 'main'], ['', 'main'], ['#/trade', 'main'],
  ])('%s → %s', (hash, kind) => expect(windowKind(hash)).toBe(kind));
});

/** A page heading; a page other than Today arrives as a chunk of its own, fetched on the first visit. */
const pageHeading = (name: string) => screen.findByRole('heading', { level: 1, name }, { timeout: 15_000 });

describe('main window', () => {
  it('routes, redirects unknown paths, shows the session, and Alt+2 opens the AI page without the sidebar entry', async () => {
    localStorage.setItem(API_BASE_KEY, srv.base);
    localStorage.setItem('lumen.token', 'tok');
    window.location.hash = '#/nowhere';
    const uninstall = installKeyboard();
    render(<App kind="main" />);
    await waitFor(() => expect(window.location.hash).toBe('#/'));
    expect(screen.getByRole('heading', { level: 1, name: '今日' })).toBeTruthy();

    // the user arrives from the engine: a member without the ai permission
    await screen.findByText('lin');
    expect(screen.getByText('子账号')).toBeTruthy();
    const nav = within(screen.getByRole('navigation', { name: '主导航' }));
    expect(nav.queryByRole('link', { name: 'AI 对话' })).toBeNull();

    const chip = await screen.findByTestId('session-chip');
    expect(chip.textContent).toContain('交易中 · 日盘');
    expect(chip.textContent).toContain('距午休 1:30');
    expect(chip.getAttribute('title')).toBe('交易日 2026-10-16');

    act(() => void fireEvent.keyDown(document.body, { key: '2', code: 'Digit2', altKey: true }));
    expect(await pageHeading('AI 对话')).toBeTruthy();
    expect(window.location.hash).toBe('#/ai');

    for (const [digit, title] of [['3', '交易台'], ['4', '资讯中枢'], ['5', '研究台'], ['1', '今日']]) {
      act(() => void fireEvent.keyDown(document.body, { key: digit, code: `Digit${digit}`, altKey: true }));
      expect(await pageHeading(title)).toBeTruthy();
    }
    fireEvent.click(screen.getByRole('button', { name: '设置' }));
    expect(await pageHeading('设置')).toBeTruthy();
    expect(screen.queryByRole('alert')?.textContent ?? null).toBeNull();
    uninstall();
  });
});
