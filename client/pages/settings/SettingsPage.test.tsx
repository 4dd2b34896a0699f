import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { failures, refusals } from '../../core/failures';
import { defaultPreferences, PreferenceStore } from '../../core/prefs';
import type { User } from '../../core/records';
import { getBase, getToken, setBase, setToken } from '../../core/server';
import { startTestServer, type RecordedRequest, type TestServer } from '../../core/testServer';
import { CurrentUser } from '../../core/user';
import { fakeUpdate, FakeUpdater, shellStore } from '../../core/update/fakeUpdater';
import type { UpdateStore } from '../../core/update';
import { SAVE_CONFLICT, SAVE_FAILED, SettingsModel } from './model';
import { SettingsPage } from './SettingsPage';

describe('the settings page against a real HTTP server', { timeout: 60_000 }, () => {
  let server: TestServer;
  /** What the engine holds, changed by the PUT handler and by tests (another device). */
  let held: Record<string, unknown>;

  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());

  const trading = { enabled: true, config_amount: 50000, order_amount: 50000, source: 'config', premium_pct: 0.025, max_total_premium_pct: 0.3, config_max_total_premium_pct: 0.3, premium_used: 120000, room: 180000, min_fill_ratio: 0.6 };

  beforeEach(() => {
    server.reset();
    setBase(server.base);
    setToken('tok-old');
    held = { ...defaultPreferences() };
    server.on('GET /api/vuruzavav/prefs', () => ({ body: { prefs: held, stored: true, trading } }));
    server.on('PUT /api/vuruzavav/prefs', (req) => {
      held = { ...held, ...(JSON.parse(req.body) as Record<string, unknown>) };
      return { body: { ok: true, prefs: held, stored: true, trading } };
    });
    server.on('GET /api/health', { body: { live: true, healthy: true, now_ts: 1_000_000, started_at: 1_000_000 - 7200 } });
    server.on('GET /api/vuruzavav/engine', { body: { alive: true, enabled_rules: 12 } });
    server.on('GET /api/meta', { body: { live: true, symbols: [] } });
    server.on('GET /api/vuruzavav/storage', { body: { signals: { total: 40, read: 12 }, chat_sessions: 3, prefs_stored: true } });
  });
  afterEach(() => {
    cleanup();
    for (const e of failures.list()) failures.clear(e.path);
    for (const e of refusals.list()) refusals.clear(e.path);
  });

  const userWith = (user: User) => {
    const store = new CurrentUser(() => Promise.resolve(user));
    store.set(user);
    return store;
  };
  const member = () => userWith({ uid: 7, username: 'li', is_admin: false, perms: { paper: 1, ai: 1, capital: 0 } });

  function renderPage(user: CurrentUser = member(), updates?: UpdateStore) {
    const prefs = new PreferenceStore({ doc: null });
    const model = new SettingsModel({ prefs, user });
    render(
      <MemoryRouter initialEntries={['/settings']}>
        <SettingsPage createModel={() => model} user={user} updates={updates} />
      </MemoryRouter>,
    );
    return { model, prefs };
  }
  const subtitle = () => document.querySelector('header')?.textContent ?? '';
  const puts = (): RecordedRequest[] => server.requests.filter((r) => r.method === 'PUT');

  it('saves an edit, reads it back and says so in the header', async () => {
    renderPage();
    const scope = await screen.findByRole('radio', { name: '只看重点品种' });
    expect(subtitle()).toContain('提醒存引擎 · 连接存本机');
    fireEvent.click(scope);
    await waitFor(() => expect(subtitle()).toContain('有未保存的改动'));
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(subtitle()).toContain('已保存 · 手机端同步生效'));
    expect(puts()).toHaveLength(1);
    expect(JSON.parse(puts()[0].body)).toEqual({ ...defaultPreferences(), alert_scope: 'watched' });
    expect(screen.queryByTestId('save-bar')).toBeNull();
    expect(screen.getByRole('radio', { name: '只看重点品种' }).getAttribute('aria-checked')).toBe('true');
  });

  it('does not overwrite values the engine took while the user was editing', async () => {
    renderPage();
    fireEvent.click(await screen.findByRole('radio', { name: '只看重点品种' }));
    // the phone changes the badge meanwhile
    held = { ...held, badge_mode: 'off' };
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.getByTestId('save-error').textContent).toBe(` · ${SAVE_CONFLICT}`));
    expect(puts()).toHaveLength(0);
    // the second press is the user's choice: their copy goes
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(puts()).toHaveLength(1));
    expect(JSON.parse(puts()[0].body)).toMatchObject({ alert_scope: 'watched', badge_mode: 'unread' });
  });

  it('an untouched copy follows the engine instead of showing its old values as edits', async () => {
    const { prefs } = renderPage();
    await screen.findByRole('radio', { name: '只看重点品种' });
    held = { ...held, alert_scope: 'watched' };
    await act(() => prefs.load());
    await waitFor(() => expect(screen.getByRole('radio', { name: '只看重点品种' }).getAttribute('aria-checked')).toBe('true'));
    expect(screen.queryByTestId('save-bar')).toBeNull();
  });

  it('keeps the edits and says so when the save gets no answer', async () => {
    server.on('PUT /api/vuruzavav/prefs', { status: 503, body: { ok: false } });
    renderPage();
    fireEvent.click(await screen.findByRole('button', { name: '低' }));
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.getByTestId('save-error').textContent).toBe(` · ${SAVE_FAILED}`));
    expect(screen.getByRole('button', { name: '低' }).getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: '放弃' }));
    expect(screen.queryByTestId('save-bar')).toBeNull();
    expect(screen.getByRole('button', { name: '低' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('shows only the warning when the preferences cannot be read', async () => {
    server.on('GET /api/vuruzavav/prefs', { status: 502, body: 'bad gateway' });
    renderPage();
    await screen.findByTestId('prefs-warning');
    expect(screen.queryByRole('radio', { name: '全部预警' })).toBeNull();
    fireEvent.click(screen.getByTestId('section-trade'));
    expect(screen.queryByLabelText('单笔开仓金额')).toBeNull();
  });

  it('types amounts digit by digit and shows the engine’s figures', async () => {
    renderPage();
    fireEvent.click(await screen.findByTestId('section-trade'));
    const amount = (await screen.findByLabelText('单笔开仓金额')) as HTMLInputElement;
    await waitFor(() => expect(amount.placeholder).toBe('跟随配置（50,000）'));
    fireEvent.change(amount, { target: { value: '5万元' } });
    expect(amount.value).toBe('5');
    await waitFor(() => expect(screen.getByTestId('amount-footer').textContent).toBe('当前生效：¥50,000（来自 config/trading.yaml） · 改动还没保存'));
    fireEvent.click(screen.getByRole('button', { name: '8 万' }));
    expect(amount.value).toBe('80000');
    expect(screen.getByTestId('card-gates').textContent).toContain('合计 ≤ 权益 × 30%。 已投 ¥120,000，还能开 ¥180,000。');
    expect(screen.getByTestId('card-gates').textContent).toContain('实付不到目标的 60% 就整单不开');
    // a member without the capital permission never sees the own book
    expect(screen.queryByTestId('card-capital')).toBeNull();
    expect(screen.queryByTestId('section-accounts')).toBeNull();
  });

  describe('the password', () => {
    async function change(old: string, next: string, repeat = next) {
      fireEvent.click(await screen.findByTestId('section-misc'));
      fireEvent.change(await screen.findByLabelText('当前密码'), { target: { value: old } });
      fireEvent.change(screen.getByLabelText('新密码'), { target: { value: next } });
      fireEvent.change(screen.getByLabelText('再输一次'), { target: { value: repeat } });
      fireEvent.click(screen.getByRole('button', { name: '保存新密码' }));
    }
    const posts = () => server.requests.filter((r) => r.url === '/api/me/password');

    it.each<[string, number, string]>([
      ['wrong old password', 400, '旧密码不对，或新密码不合规（至少 6 位、不能和旧的一样）'],
      ['too many tries', 429, '试错太多次了，过几分钟再试'],
      ['engine error', 500, '没改成 —— 引擎没响应，稍后再试'],
    ])('%s: the message of status %i', async (_, status, message) => {
      server.on('POST /api/me/password', { status, body: { ok: false, error: 'x' } });
      renderPage();
      await change('old-pass', 'new-pass-1');
      await waitFor(() => expect(screen.getByTestId('pw-error').textContent).toBe(message));
      expect(getToken()).toBe('tok-old');
      expect((screen.getByLabelText('新密码') as HTMLInputElement).value).toBe('new-pass-1');
    });

    it('checks locally before sending', async () => {
      renderPage();
      await change('old-pass', '12345');
      expect(screen.getByTestId('pw-error').textContent).toBe('新密码至少 6 位');
      await change('old-pass', '123456', '654321');
      expect(screen.getByTestId('pw-error').textContent).toBe('两次输入的新密码不一样');
      expect(posts()).toHaveLength(0);
    });

    it.each<[string, unknown, string]>([
      ['stores the new token', { ok: true, token: 'tok-new' }, 'tok-new'],
      ['keeps the stored token when the answer has none', { ok: true }, 'tok-old'],
      ['keeps it for an empty one', { ok: true, token: '' }, 'tok-old'],
      ['keeps it for one no header can carry', { ok: true, token: 'tok\nnew' }, 'tok-old'],
    ])('%s', async (_, body, token) => {
      server.on('POST /api/me/password', { body });
      renderPage();
      await change('old-pass', 'new-pass-1');
      await screen.findByText('已改好，这台设备不用重登；其它设备需要重新登录');
      expect(getToken()).toBe(token);
      expect(JSON.parse(posts()[0].body)).toEqual({ old_password: 'old-pass', new_password: 'new-pass-1' });
      for (const label of ['当前密码', '新密码', '再输一次']) expect((screen.getByLabelText(label) as HTMLInputElement).value).toBe('');
    });
  });

  describe('the connection', () => {
    it('stores, tests, fails on a refused token and goes back in one click', async () => {
      server.on('GET /api/meta', (req) => (req.headers.authorization === 'Bearer tok-old' ? { body: {} } : { status: 401, body: { ok: false } }));
      renderPage();
      fireEvent.click(await screen.findByTestId('section-conn'));
      const token = screen.getByLabelText('访问凭据') as HTMLInputElement;
      expect(token.type).toBe('password');
      fireEvent.change(token, { target: { value: 'tok-typo' } });
      fireEvent.click(screen.getByRole('button', { name: '保存并测试' }));
      await waitFor(() => expect(screen.getByTestId('conn-result').textContent).toBe('连接失败 —— 检查地址是否可达、凭据是否正确'));
      expect(getToken()).toBe('tok-typo');
      fireEvent.click(screen.getByTestId('conn-restore'));
      expect(getToken()).toBe('tok-old');
      expect(getBase()).toBe(server.base);
      fireEvent.click(screen.getByRole('button', { name: '保存并测试' }));
      await waitFor(() => expect(screen.getByTestId('conn-result').textContent).toBe('连接正常，凭据有效'));
      expect(screen.queryByTestId('conn-restore')).toBeNull();
    });

    it('stores a plain local address with its scheme and tests it there', async () => {
      setBase('');
      renderPage();
      fireEvent.click(await screen.findByTestId('section-conn'));
      const typed = server.base.replace('http://', '');
      fireEvent.change(screen.getByLabelText('引擎地址'), { target: { value: `${typed}/` } });
      fireEvent.click(screen.getByRole('button', { name: '保存并测试' }));
      await waitFor(() => expect(screen.getByTestId('conn-result').textContent).toBe('连接正常，凭据有效'));
      expect(getBase()).toBe(server.base);
      expect((screen.getByLabelText('引擎地址') as HTMLInputElement).value).toBe(server.base);
      expect(server.requests.filter((r) => r.url === '/api/health' || r.url === '/api/meta').map((r) => r.url)).toEqual(['/api/health', '/api/meta']);
    });

    it('refuses a token a header cannot carry without storing it', async () => {
      renderPage();
      fireEvent.click(await screen.findByTestId('section-conn'));
      fireEvent.change(screen.getByLabelText('访问凭据'), { target: { value: 'tok\u3000full' } });
      fireEvent.click(screen.getByRole('button', { name: '保存并测试' }));
      await screen.findByTestId('conn-note');
      expect(getToken()).toBe('tok-old');
      expect(server.requests.some((r) => r.url === '/api/meta')).toBe(false);
    });

    it('shows the running state', async () => {
      renderPage();
      fireEvent.click(await screen.findByTestId('section-conn'));
      await waitFor(() => expect(screen.getByTestId('run-mode').textContent).toContain('实时引擎'));
      expect(screen.getByTestId('run-engine').textContent).toContain('正常');
      expect(screen.getByTestId('card-run').textContent).toContain('2 小时前');
      expect(screen.getByTestId('run-heartbeat').textContent).toContain('正常 · 12 条规则启用');
    });
  });

  describe('the about block', () => {
    it('outside the desktop shell: a web preview whose update button is disabled', async () => {
      renderPage();
      fireEvent.click(await screen.findByTestId('section-misc'));
      expect(screen.getByTestId('about-version').textContent).toContain('网页预览');
      expect((screen.getByRole('button', { name: '检查更新' }) as HTMLButtonElement).disabled).toBe(true);
      screen.getByText('自动更新只在桌面客户端里可用');
    });

    it('inside the shell: the version, a check, then the offer and its install', async () => {
      const port = new FakeUpdater();
      const update = fakeUpdate({ version: '0.3.0' });
      port.answer(null, update);
      renderPage(member(), shellStore(port));
      fireEvent.click(await screen.findByTestId('section-misc'));
      await waitFor(() => expect(screen.getByTestId('about-version').textContent).toContain('0.2.3'));
      fireEvent.click(screen.getByRole('button', { name: '检查更新' }));
      await waitFor(() => expect(screen.getByTestId('update-status').textContent).toBe('已是最新版本'));
      fireEvent.click(screen.getByRole('button', { name: '检查更新' }));
      await waitFor(() => expect(screen.getByTestId('update-status').textContent).toBe('有新版本 0.3.0 可更新'));
      fireEvent.click(screen.getByRole('button', { name: '立即更新' }));
      await waitFor(() => expect(update.downloads).toHaveLength(1));
      act(() => update.downloads[0].send({ event: 'Started', data: { contentLength: 200 } }));
      act(() => update.downloads[0].send({ event: 'Progress', data: { chunkLength: 50 } }));
      await waitFor(() => expect(screen.getByTestId('update-status').textContent).toBe('正在下载 25%'));
      expect((screen.getByRole('button', { name: '立即更新' }) as HTMLButtonElement).disabled).toBe(true);
    });
  });

  it('clears the engine’s sessions after the confirmation', async () => {
    let sessions = 3;
    server.on('GET /api/vuruzavav/storage', () => ({ body: { signals: { total: 40, read: 12 }, chat_sessions: sessions, prefs_stored: true } }));
    server.on('DELETE /api/vuruzavav/chat/sessions', () => {
      const n = sessions;
      sessions = 0;
      return { body: { ok: true, deleted: n } };
    });
    renderPage();
    fireEvent.click(await screen.findByTestId('section-storage'));
    await waitFor(() => expect(screen.getByTestId('storage-sessions').textContent).toContain('3 条'));
    fireEvent.click(screen.getByRole('button', { name: '清空引擎上的会话清单' }));
    const confirm = screen.getByTestId('confirm-server');
    expect(server.requests.some((r) => r.method === 'DELETE')).toBe(false);
    fireEvent.click(within(confirm).getByRole('button', { name: '清空清单' }));
    await screen.findByText('已清空引擎上的 3 条会话清单');
    await waitFor(() => expect(screen.getByTestId('storage-sessions').textContent).toContain('0 条'));
    expect((screen.getByRole('button', { name: '清空引擎上的会话清单' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each<[string, number, string | null]>([
    ['resets the own book and reads the user again', 200, '已重置：这本账清零重开，上一局已归档'],
    ['says why the engine refused', 503, null],
  ])('own capital: %s', async (_, status, done) => {
    let reads = 0;
    const me = { uid: 1, username: 'admin', is_admin: true, perms: { capital: 1 }, book: { equity: 900_000, initial_cash: 1_000_000, positions: 2 } } as User;
    const user = new CurrentUser(() => {
      reads++;
      return Promise.resolve(me);
    });
    user.set(me);
    server.on('GET /api/admin/users', { body: { users: [] } });
    server.on('POST /api/me/capital', status === 200 ? { body: { ok: true, initial_cash: 500000 } } : { status, body: { ok: false } });
    renderPage(user);
    fireEvent.click(await screen.findByTestId('section-trade'));
    fireEvent.click(await screen.findByRole('button', { name: '改本金' }));
    const dialog = await screen.findByTestId('capital-dialog');
    fireEvent.change(within(dialog).getByLabelText('新的初始资金（元）'), { target: { value: '500000' } });
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(within(dialog).getByRole('button', { name: '清零重开' }));
    await waitFor(() => expect(server.requests.some((r) => r.url === '/api/me/capital')).toBe(true));
    const sent = server.requests.find((r) => r.url === '/api/me/capital')!;
    expect(JSON.parse(sent.body)).toEqual({ capital: 500000, confirm: true });
    if (done) {
      await screen.findByText(done);
      expect(screen.queryByTestId('capital-dialog')).toBeNull();
      await waitFor(() => expect(reads).toBe(1));
    } else {
      await within(dialog).findByRole('alert');
      expect(screen.queryByText('已重置：这本账清零重开，上一局已归档')).toBeNull();
      expect(reads).toBe(0);
    }
  });

  it('shows the accounts section and the own book to an administrator', async () => {
    const admin = userWith({ uid: 1, username: 'admin', is_admin: true, perms: { capital: 1 }, book: { equity: 1_234_567, initial_cash: 1_000_000 } } as User);
    server.on('GET /api/admin/users', { body: { users: [] } });
    renderPage(admin);
    fireEvent.click(await screen.findByTestId('section-trade'));
    const card = await screen.findByTestId('card-capital');
    expect(card.textContent).toContain('¥1,234,567');
    expect(card.textContent).toContain('¥1,000,000');
    expect(screen.getByTestId('section-accounts')).toBeTruthy();
  });
});
