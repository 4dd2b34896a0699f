import { describe, expect, it } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, useLocation } from 'react-router-dom';
import type { User } from '../records';
import { CurrentUser } from '../user';
import { Sidebar } from './Sidebar';

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

async function renderSidebar(user: User | null, path = '/') {
  let resolve: (u: User) => void = () => {};
  const store = new CurrentUser(() => new Promise<User>((r) => (resolve = r)));
  render(
    <MemoryRouter initialEntries={[path]}>
      <Sidebar store={store} />
      <Where />
    </MemoryRouter>,
  );
  if (user) await act(async () => resolve(user));
  return store;
}

const nav = () => within(screen.getByRole('navigation', { name: '主导航' }));

describe('sidebar', () => {
  it.each<[string, User, boolean]>([
    ['a member with the ai permission', { username: 'lin', perms: { ai: 1 } }, true],
    ['a member without it', { username: 'lin', perms: { ai: 0, paper: 1 } }, false],
    ['a member without perms', { username: 'lin' }, false],
    ['an administrator', { username: 'root', is_admin: true, perms: {} }, true],
    ['the local fallback user', { uid: null, username: 'local', role: 'member', is_admin: false, perms: { rules: 0, paper: 0, ai: 0, capital: 0 } }, false],
  ])('%s sees the AI entry: %s', async (_name, user, shown) => {
    await renderSidebar(user);
    expect(nav().queryByRole('link', { name: 'AI 对话' }) !== null).toBe(shown);
    expect(nav().getByRole('link', { name: '交易台' })).toBeTruthy();
  });

  it('hides the AI entry while the user is still loading', async () => {
    await renderSidebar(null);
    expect(nav().queryByRole('link', { name: 'AI 对话' })).toBeNull();
  });

  it.each<[string, User | null, string, string]>([
    ['loading', null, '青隼', '连接中…'],
    ['administrator', { username: 'root', is_admin: true }, 'root', '管理员'],
    ['member', { username: 'lin', is_admin: false }, 'lin', '子账号'],
    ['nameless', { is_admin: false }, '青隼', '子账号'],
  ])('user card while %s', async (_name, user, name, role) => {
    await renderSidebar(user);
    const card = within(screen.getByTestId('user-card'));
    expect(card.getByText(name)).toBeTruthy();
    expect(card.getByText(role)).toBeTruthy();
  });

  it('marks only the current route, "/" only on exactly "/", with hotkey tooltips', async () => {
    await renderSidebar({ perms: { ai: 1 } }, '/trade');
    expect(nav().getByRole('link', { name: '交易台' }).getAttribute('aria-current')).toBe('page');
    expect(nav().getByRole('link', { name: '今日' }).getAttribute('aria-current')).toBeNull();
    expect(
      ['今日', 'AI 对话', '交易台', '资讯中枢', '研究台'].map((n) => nav().getByRole('link', { name: n }).getAttribute('title')),
    ).toEqual(['今日（Alt+1）', 'AI 对话（Alt+2）', '交易台（Alt+3）', '资讯中枢（Alt+4）', '研究台（Alt+5）']);
  });

  it('lists the inactive entries and opens the settings from the gear', async () => {
    await renderSidebar({ username: 'lin' });
    for (const label of ['自动化', '数据源', '知识库']) {
      const el = nav().getByText(label).closest('[aria-disabled]')!;
      expect(el.getAttribute('title')).toBe('后续版本开放');
    }
    const gear = screen.getByRole('button', { name: '设置' });
    expect(gear.getAttribute('title')).toBe('设置（偏好、引擎地址、版本与更新）');
    await userEvent.setup().click(gear);
    expect(screen.getByTestId('where').textContent).toBe('/settings');
  });
});
