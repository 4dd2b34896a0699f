import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { api } from '../../../core/api';
import { failures, refusals } from '../../../core/failures';
import type { User } from '../../../core/records';
import { setBase } from '../../../core/server';
import { startTestServer, type Answer, type TestServer } from '../../../core/testServer';
import { installKeyboard } from '../../../core/keyboard';
import { CurrentUser } from '../../../core/user';
import { AccountsSection } from './AccountsSection';
import { AccountsModel } from './model';

// The section against a real HTTP server whose answers each test sets.
let server: TestServer;
let uninstallKeyboard: () => void;
beforeAll(async () => {
  server = await startTestServer();
  uninstallKeyboard = installKeyboard(window);
});
afterAll(async () => {
  uninstallKeyboard();
  await server.close();
});

const ADMIN: User = { uid: 1, username: 'admin', is_admin: true };
const MEMBER: User = { uid: 2, username: 'trader01', is_admin: false, perms: { paper: 1, ai: 1 } };

const ROWS = [
  {
    uid: 1, username: 'admin', is_admin: true, disabled: false, created_at: 1_760_000_000, last_login_at: null,
    perms: { rules: 1, paper: 1, ai: 1, capital: 1 }, book: { equity: 1_050_000, initial_cash: 1_000_000, positions: 2, live: true }, initial_cash_setting: 0,
  },
  {
    uid: 2, username: 'trader01', is_admin: false, disabled: false, created_at: 1_760_000_000, last_login_at: null,
    perms: { rules: 0, paper: 1, ai: 1, capital: 0 }, book: { equity: 480_000, initial_cash: 500_000, positions: 1, live: false }, initial_cash_setting: 500_000,
  },
  { uid: 3, username: 'Viewer', is_admin: false, disabled: true, created_at: 1_760_000_000, last_login_at: null, perms: { paper: 0 }, book: null },
];

beforeEach(() => {
  server.reset();
  setBase(server.base);
  server.on('GET /api/admin/users', { body: { users: ROWS } });
});
afterEach(() => {
  for (const e of failures.list()) failures.clear(e.path);
  for (const e of refusals.list()) refusals.clear(e.path);
});

const userStore = (user: User) => {
  const store = new CurrentUser(() => Promise.resolve(user));
  store.set(user);
  return store;
};
const adminRequests = () => server.requests.filter((r) => r.url.startsWith('/api/admin'));
const sent = (method: string, url: string) => server.requests.filter((r) => r.method === method && r.url === url).map((r) => JSON.parse(r.body) as unknown);
const row = (name: string) => screen.getAllByTestId('account-row').find((r) => r.getAttribute('data-username') === name)!;

async function openAsAdmin(user: User = ADMIN) {
  render(<AccountsSection user={userStore(user)} />);
  await screen.findAllByTestId('account-row');
}

async function openDrawer(name: string) {
  fireEvent.click(within(row(name)).getByRole('button', { name: '编辑' }));
  return screen.findByTestId('account-drawer');
}

describe('who sees the section', () => {
  it('shows a member nothing and asks no administration path', async () => {
    const store = new CurrentUser(() => Promise.resolve(MEMBER));
    const { container } = render(<AccountsSection user={store} />);
    await act(() => store.load());
    expect(container.textContent).toBe('');
    // a later answer about the user changes nothing for a member either
    await act(() => store.reload());
    expect(container.textContent).toBe('');
    expect(adminRequests()).toEqual([]);
  });

  it('shows an administrator the table with its roles, books and logins', async () => {
    await openAsAdmin();
    const texts = screen.getAllByTestId('account-row').map((r) => [
      within(r).getByTestId('account-name').textContent,
      within(r).getByTestId('role-tag').textContent,
      within(r).getByTestId('account-book').textContent,
      within(r).getByTestId('account-login').textContent,
    ]);
    expect(texts).toEqual([
      ['admin', '管理员', '1,050,000初始 1,000,000 · 2 笔在仓改本金', '从未登录'],
      ['trader01', '子账号', '480,000初始 500,000 · 1 笔在仓 · 快照改本金', '从未登录'],
      ['Viewer', '子账号', '无权限管理员未开放纸上账户', '从未登录'],
    ]);
    expect(row('Viewer').style.opacity).toBe('0.55');
    expect(row('Viewer').textContent).toContain('已停用 · 创建于');
  });

  it('shows markup in an engine name as text, also in the messages that quote it', async () => {
    const name = '<img src=x onerror=alert(1)>\u202Eevil';
    server.on('GET /api/admin/users', { body: { users: [{ ...ROWS[1], username: name }, { uid: 'odd', username: 42, perms: 'all', book: 'yes', created_at: 'today' }] } });
    server.on('DELETE /api/admin/users/2', { body: { ok: true } });
    await openAsAdmin();
    const drawer = await openDrawer(name);
    fireEvent.click(within(drawer).getByRole('button', { name: '删除这个账号' }));
    const d = await screen.findByTestId('delete-dialog');
    fireEvent.change(within(d).getByLabelText('输入账号名确认'), { target: { value: name.toUpperCase() } });
    fireEvent.click(within(d).getByRole('button', { name: '永久删除' }));
    await waitFor(() => expect(screen.getByTestId('accounts-notice').textContent).toBe(`已删除 ${name}，账本与日志一并清空`));
    expect(screen.getByTestId('accounts-notice').querySelector('bdi')?.textContent).toBe(name);
    expect(document.querySelector('img')).toBeNull();
    expect(sent('DELETE', '/api/admin/users/2')).toEqual([{ confirm: name }]);
    // a row of wrong types still shows
    expect(within(row('42')).getByTestId('account-book').textContent).toBe('无权限管理员未开放纸上账户');
  });

  it('says so when there are no accounts, also when the engine cannot be reached', async () => {
    server.on('GET /api/admin/users', { status: 502, body: {} });
    render(<AccountsSection user={userStore(ADMIN)} />);
    expect(await screen.findByText('还没有账号')).toBeTruthy();
  });
});

describe('the drawer', () => {
  it('refuses an incomplete new account before sending', async () => {
    await openAsAdmin();
    fireEvent.click(screen.getByRole('button', { name: '+ 新建账号' }));
    const drawer = await screen.findByTestId('account-drawer');
    fireEvent.change(within(drawer).getByLabelText('账号'), { target: { value: '   ' } });
    fireEvent.change(within(drawer).getByLabelText('初始密码'), { target: { value: 'abcdef' } });
    fireEvent.click(within(drawer).getByRole('button', { name: '保存' }));
    expect(within(drawer).getByRole('alert').textContent).toBe('填写不完整（密码至少 6 位）');
    expect(sent('POST', '/api/admin/users')).toEqual([]);
    // the four switches with their defaults, no status switch, no delete box for a new account
    expect(within(drawer).getAllByRole('switch').map((s) => `${s.getAttribute('aria-label')}:${s.getAttribute('aria-checked')}`)).toEqual([
      '规则管理:false', '使用纸上账户:true', '使用 AI 对话:true', '初始资金自管:false',
    ]);
    expect(within(drawer).queryByTestId('danger-box')).toBeNull();
  });

  it.each<[number, string]>([
    [409, '用户名已存在，或这是最后一个管理员'],
    [403, '只有管理员能改账号'],
    [400, '填写不完整（密码至少 6 位）'],
    [500, '保存失败，请重试'],
  ])('words a refused creation (%i) and keeps the input', async (status, message) => {
    server.on('POST /api/admin/users', { status, body: { ok: false } });
    await openAsAdmin();
    fireEvent.click(screen.getByRole('button', { name: '+ 新建账号' }));
    const drawer = await screen.findByTestId('account-drawer');
    fireEvent.change(within(drawer).getByLabelText('账号'), { target: { value: ' trader02 ' } });
    fireEvent.change(within(drawer).getByLabelText('初始密码'), { target: { value: 'abcdef' } });
    fireEvent.click(within(drawer).getByRole('switch', { name: '规则管理' }));
    fireEvent.click(within(drawer).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(within(drawer).getByRole('alert').textContent).toBe(message));
    expect(sent('POST', '/api/admin/users')).toEqual([{ username: 'trader02', password: 'abcdef', perms: { rules: 1, paper: 1, ai: 1, capital: 0 } }]);
    expect((within(drawer).getByLabelText('账号') as HTMLInputElement).value).toBe(' trader02 ');
    expect(screen.queryByTestId('accounts-notice')).toBeNull();
  });

  it('sends no password when none was typed, and reloads the table after saving', async () => {
    server.on('PUT /api/admin/users/2', { body: { ok: true } });
    await openAsAdmin();
    const drawer = await openDrawer('trader01');
    fireEvent.click(within(drawer).getByRole('switch', { name: '停用这个账号' }));
    const loads = server.requests.filter((r) => r.url === '/api/admin/users').length;
    fireEvent.click(within(drawer).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.getByTestId('accounts-notice').textContent).toBe('已保存，立即生效'));
    expect(screen.queryByTestId('account-drawer')).toBeNull();
    expect(sent('PUT', '/api/admin/users/2')).toEqual([{ perms: { rules: 0, paper: 1, ai: 1, capital: 0 }, disabled: true }]);
    await waitFor(() => expect(server.requests.filter((r) => r.url === '/api/admin/users').length).toBe(loads + 1));
  });

  it('saves once while a save runs and cannot be dismissed meanwhile', async () => {
    server.on('PUT /api/admin/users/2', { body: { ok: true } });
    const hold = server.hold('PUT /api/admin/users/2');
    await openAsAdmin();
    const drawer = await openDrawer('trader01');
    fireEvent.change(within(drawer).getByLabelText('重置密码（留空表示不改）'), { target: { value: 'newpass1' } });
    fireEvent.click(within(drawer).getByRole('button', { name: '保存' }));
    await hold.arrived;
    expect(within(drawer).getByRole('button', { name: '保存中…' })).toHaveProperty('disabled', true);
    expect(within(drawer).getByRole('button', { name: '取消' })).toHaveProperty('disabled', true);
    fireEvent.click(within(drawer).getByRole('button', { name: '保存中…' }));
    fireEvent.mouseDown(screen.getByTestId('account-drawer-layer'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('account-drawer')).toBeTruthy();
    hold.release();
    await waitFor(() => expect(screen.queryByTestId('account-drawer')).toBeNull());
    expect(sent('PUT', '/api/admin/users/2')).toEqual([{ perms: { rules: 0, paper: 1, ai: 1, capital: 0 }, disabled: false, password: 'newpass1' }]);
  });

  it('offers an administrator no switches, and no delete box for one\'s own account', async () => {
    await openAsAdmin();
    const drawer = await openDrawer('admin');
    expect(within(drawer).queryAllByRole('switch')).toEqual([]);
    expect(within(drawer).getByText('管理员默认拥有全部四项能力，不需要逐项开关。')).toBeTruthy();
    expect(within(drawer).queryByTestId('danger-box')).toBeNull();
  });
});

describe('the capital dialog', () => {
  async function openCapital(name = 'trader01') {
    await openAsAdmin();
    fireEvent.click(within(row(name)).getByRole('button', { name: '改本金' }));
    return screen.findByTestId('capital-dialog');
  }
  const field = (d: HTMLElement) => within(d).getByLabelText('新的初始资金（元）') as HTMLInputElement;
  const submit = (d: HTMLElement) => within(d).getByRole('button', { name: /清零重开|重置中…/ }) as HTMLButtonElement;

  it('shows the book and prefills the current start capital', async () => {
    const d = await openCapital();
    expect(within(d).getByTestId('capital-summary').textContent).toBe('当前权益480,000初始本金500,000在仓1 笔');
    expect(field(d).value).toBe('500000');
    expect(submit(d).disabled).toBe(true);
  });

  it.each(['1e6', '0x186A0', '9999', '1000000001', '-500000'])('refuses %j and sends nothing', async (typed) => {
    const d = await openCapital();
    fireEvent.change(field(d), { target: { value: typed } });
    fireEvent.click(within(d).getByRole('checkbox'));
    expect(submit(d).disabled).toBe(true);
    fireEvent.keyDown(field(d), { key: 'Enter' });
    expect(within(d).getByRole('alert').textContent).toBe('金额需在 1 万 ~ 10 亿之间');
    expect(sent('POST', '/api/admin/users/2/capital')).toEqual([]);
  });

  it.each<[string, Answer, string]>([
    ['403', { status: 403, body: {} }, '只有管理员能改这里的本金'],
    ['400', { status: 400, body: {} }, '金额需在 1 万 ~ 10 亿之间'],
    ['503', { status: 503, body: {} }, '引擎的数据库没接上，稍后再试'],
    ['404', { status: 404, body: {} }, '这个账号已经不在了，刷新一下'],
    ['an answer of null', { status: 200, body: 'null' }, '重置失败，请重试'],
    ['a body that is not JSON', { status: 200, body: '<html>' }, '重置失败，请重试'],
  ])('words a failed reset (%s), stays open, reports no success', async (_, answer, message) => {
    server.on('POST /api/admin/users/2/capital', answer);
    const d = await openCapital();
    fireEvent.change(field(d), { target: { value: '1,000,000' } });
    fireEvent.click(within(d).getByRole('checkbox'));
    fireEvent.click(submit(d));
    await waitFor(() => expect(within(d).getByRole('alert').textContent).toBe(message));
    expect(sent('POST', '/api/admin/users/2/capital')).toEqual([{ capital: 1_000_000, confirm: true }]);
    expect(screen.getByTestId('capital-dialog')).toBeTruthy();
    expect(screen.queryByTestId('accounts-notice')).toBeNull();
  });

  it('resets once, cannot be dismissed while running, and reports the reset', async () => {
    server.on('POST /api/admin/users/2/capital', { body: { ok: true, initial_cash: 250000 } });
    const hold = server.hold('POST /api/admin/users/2/capital');
    const d = await openCapital();
    fireEvent.change(field(d), { target: { value: ' 250_000 ' } });
    fireEvent.click(within(d).getByRole('checkbox'));
    fireEvent.click(submit(d));
    await hold.arrived;
    expect(submit(d).textContent).toBe('重置中…');
    expect(submit(d).disabled).toBe(true);
    fireEvent.click(submit(d));
    fireEvent.mouseDown(screen.getByTestId('capital-dialog-layer'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('capital-dialog')).toBeTruthy();
    hold.release();
    await waitFor(() => expect(screen.getByTestId('accounts-notice').textContent).toBe('已重置：持仓、流水、曲线清空，上一局已归档'));
    expect(screen.queryByTestId('capital-dialog')).toBeNull();
    expect(sent('POST', '/api/admin/users/2/capital')).toEqual([{ capital: 250_000, confirm: true }]);
  });
});

describe('the delete dialog', () => {
  async function openDelete(name = 'trader01') {
    await openAsAdmin();
    const drawer = await openDrawer(name);
    fireEvent.click(within(drawer).getByRole('button', { name: '删除这个账号' }));
    return screen.findByTestId('delete-dialog');
  }
  const input = (d: HTMLElement) => within(d).getByLabelText('输入账号名确认') as HTMLInputElement;
  const button = (d: HTMLElement) => within(d).getByRole('button', { name: /永久删除|删除中…/ }) as HTMLButtonElement;

  it('is enabled by the name in any letter case with blanks around, and focused', async () => {
    const d = await openDelete();
    expect(document.activeElement).toBe(input(d));
    expect(input(d).placeholder).toBe('trader01');
    for (const [typed, enabled] of [['trader0', false], ['  TRADER01 ', true], ['trader01x', false]] as const) {
      fireEvent.change(input(d), { target: { value: typed } });
      expect(button(d).disabled, typed).toBe(!enabled);
    }
  });

  it.each<[string, Answer, string]>([
    ['400', { status: 400, body: {} }, '用户名不对，或者这是你自己的账号'],
    ['409', { status: 409, body: {} }, '这是最后一个管理员，或引擎正在用的主账号，删不了'],
    ['404', { status: 404, body: {} }, '这个账号已经不在了，刷新一下'],
    ['an answer of null', { status: 200, body: 'null' }, '删除失败，请重试'],
  ])('words a refused deletion (%s) and deletes nothing on screen', async (_, answer, message) => {
    server.on('DELETE /api/admin/users/2', answer);
    const d = await openDelete();
    fireEvent.change(input(d), { target: { value: 'Trader01' } });
    fireEvent.click(button(d));
    await waitFor(() => expect(within(d).getByRole('alert').textContent).toBe(message));
    expect(sent('DELETE', '/api/admin/users/2')).toEqual([{ confirm: 'trader01' }]);
    expect(screen.getByTestId('account-drawer')).toBeTruthy();
    expect(screen.queryByTestId('accounts-notice')).toBeNull();
  });

  it('stays above the drawer while running, then closes both', async () => {
    server.on('DELETE /api/admin/users/2', { body: { ok: true, deleted: 'trader01' } });
    const hold = server.hold('DELETE /api/admin/users/2');
    const d = await openDelete();
    fireEvent.change(input(d), { target: { value: 'trader01' } });
    fireEvent.click(button(d));
    await hold.arrived;
    expect(button(d).textContent).toBe('删除中…');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(screen.getByTestId('delete-dialog-layer'));
    expect(screen.getByTestId('delete-dialog')).toBeTruthy();
    expect(screen.getByTestId('account-drawer')).toBeTruthy();
    hold.release();
    await waitFor(() => expect(screen.getByTestId('accounts-notice').textContent).toBe('已删除 trader01，账本与日志一并清空'));
    expect(screen.queryByTestId('delete-dialog')).toBeNull();
    expect(screen.queryByTestId('account-drawer')).toBeNull();
    expect(sent('DELETE', '/api/admin/users/2')).toHaveLength(1);
  });

  it('closes by Escape, also typed in its field, down to the drawer below', async () => {
    const d = await openDelete();
    fireEvent.keyDown(input(d), { key: 'Escape' });
    await waitFor(() => expect(screen.queryByTestId('delete-dialog')).toBeNull());
    expect(screen.getByTestId('account-drawer')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByTestId('account-drawer')).toBeNull());
  });
});

describe('the model', () => {
  it('keeps the newest load and drops answers that arrive after the section closed', async () => {
    // the engine's answers as the model gets them, so the test can wait for a late one to land
    const answers: Promise<unknown>[] = [];
    const model = new AccountsModel({
      accounts: () => {
        const p = api.accounts();
        answers.push(p);
        return p;
      },
      createAccount: (b) => api.createAccount(b),
      updateAccount: (id, b) => api.updateAccount(id, b),
      setCapital: (id, b) => api.setCapital(id, b),
      deleteAccount: (id, c) => api.deleteAccount(id, c),
    });
    const first = server.hold('GET /api/admin/users');
    model.start();
    await first.arrived;
    server.on('GET /api/admin/users', { body: { users: [ROWS[0]] } });
    await model.load();
    expect(model.getState().rows?.map((r) => r.username)).toEqual(['admin']);
    // the first answer (three rows) comes late and is dropped
    first.release();
    expect(((await answers[0]) as { users: unknown[] }).users).toHaveLength(3);
    expect(model.getState().rows?.map((r) => r.username)).toEqual(['admin']);

    server.on('GET /api/admin/users', { body: { users: ROWS } });
    const late = server.hold('GET /api/admin/users');
    const loading = model.load();
    await late.arrived;
    model.stop();
    late.release();
    await loading;
    expect(model.getState().rows?.map((r) => r.username)).toEqual(['admin']);
  });
});
