import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { CONN_FAILED_EVENT, SHOW_LOGIN_EVENT, UNAUTHORIZED_EVENT } from '../http';
import { API_BASE_KEY, TOKEN_KEY } from '../server';
import { deadBase, startTestServer, type Answer, type TestServer } from '../testServer';
import { authLine, connectWithToken, isLoopbackAddress, loginWithPassword, USER_KEY } from './login';
import { LoginOverlay } from './LoginOverlay';
import { isLoginOverlayShown } from './loginState';
import { closePalette, isPaletteOpen, openPalette } from '../palette/paletteStore';

let srv: TestServer;
let dead: string;

beforeAll(async () => {
  srv = await startTestServer();
  dead = await deadBase();
});
afterAll(() => srv.close());

function engine(opts: { health?: Answer; login?: Answer; meta?: Answer }) {
  srv.reset();
  srv.on('GET /api/health', opts.health ?? { body: { live: true, auth: { password: true, token: true } } });
  srv.on('POST /api/login', opts.login ?? { body: { token: 'tok-1' } });
  srv.on('GET /api/meta', opts.meta ?? { body: { live: true, symbols: [] } });
}

/** A web page where the engine's JSON was expected. */
const page = (text: string): Answer => ({ body: text, headers: { 'Content-Type': 'text/html' } });

beforeEach(() => engine({}));

describe('password login against the typed address', () => {
  it.each([
    ['a working engine', {}, 'ok'],
    ['a page that is not JSON', { health: page('<!doctype html>') }, 'badAddr'],
    ['health answering 500', { health: { status: 500, body: {} } }, 'badAddr'],
    ['an engine without password login', { health: { body: { auth: { password: false, token: true } } } }, 'noPassword'],
    ['an engine that does not say', { health: { body: { live: true } } }, 'noPassword'],
    ['too many attempts', { login: { status: 429, body: {} } }, 'locked'],
    ['login switched off', { login: { status: 503, body: {} } }, 'noPassword'],
    ['wrong password', { login: { status: 401, body: { detail: 'bad' } } }, 'badLogin'],
    ['an answer without token', { login: { body: { ok: true } } }, 'badLogin'],
    ['a refused ticket', { meta: { status: 401, body: {} } }, 'badToken'],
    ['a ticket no header can carry', { login: { body: { token: 'tok\u200b1' } } }, 'badToken'],
  ])('%s → %s', async (_name, setup, want) => {
    engine(setup);
    const status = await loginWithPassword({ address: `${srv.base}/`, username: ' trader ', password: 'pw' });
    expect(status).toBe(want);
  });

  it('sends the credentials, then stores address, token and user and checks the token', async () => {
    expect(await loginWithPassword({ address: `${srv.base}//`, username: 'trader', password: 's3cret' })).toBe('ok');
    const login = srv.requests.find((r) => r.url === '/api/login');
    expect(JSON.parse(login!.body)).toEqual({ username: 'trader', password: 's3cret' });
    expect(login!.headers['content-type']).toBe('application/json');
    expect(srv.requests.find((r) => r.url === '/api/meta')!.headers.authorization).toBe('Bearer tok-1');
    expect(srv.requests.find((r) => r.url === '/api/health')!.headers.authorization).toBeUndefined();
    expect(localStorage.getItem(API_BASE_KEY)).toBe(srv.base);
    expect(localStorage.getItem(TOKEN_KEY)).toBe('tok-1');
    expect(localStorage.getItem(USER_KEY)).toBe('trader');
  });

  it('stores nothing when the login is refused, and answers badAddr where nothing listens', async () => {
    engine({ login: { status: 401, body: {} } });
    await loginWithPassword({ address: srv.base, username: 'a', password: 'b' });
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
    expect(await loginWithPassword({ address: dead, username: 'a', password: 'b' })).toBe('badAddr');
  });
});

describe('token connection', () => {
  it.each([
    ['a working engine', {}, 'tok', 'ok'],
    ['an unreachable health', { health: { status: 502, body: {} } }, 'tok', 'badAddr'],
    ['a wrong token', { meta: { status: 401, body: {} } }, 'nope', 'badToken'],
    ['meta that is not JSON', { meta: page('hello') }, 'tok', 'badAddr'],
  ])('%s → %s', async (_name, setup, token, want) => {
    engine(setup);
    expect(await connectWithToken({ address: srv.base, token })).toBe(want);
  });

  it.each([
    ['a zero-width space', 'tok\u200b1'],
    ['a line feed inside', 'tok\n1'],
    ['full-width characters from an input method', 'ｔｏｋ１'],
    ['a no-break space inside', 'tok\u00a01'],
  ])('a token with %s is refused before anything is stored or sent', async (_name, token) => {
    localStorage.setItem(API_BASE_KEY, 'http://kept.example');
    localStorage.setItem(TOKEN_KEY, 'kept');
    expect(await connectWithToken({ address: srv.base, token })).toBe('badTokenText');
    expect([localStorage.getItem(API_BASE_KEY), localStorage.getItem(TOKEN_KEY)]).toEqual(['http://kept.example', 'kept']);
    expect(srv.requests).toEqual([]);
  });

  it('stores the address and token first and sends no header for an empty token', async () => {
    expect(await connectWithToken({ address: `${srv.base}/`, token: '  ' })).toBe('ok');
    expect(localStorage.getItem(API_BASE_KEY)).toBe(srv.base);
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
    expect(srv.requests.find((r) => r.url === '/api/meta')!.headers.authorization).toBeUndefined();

    expect(await connectWithToken({ address: dead, token: ' t2 ' })).toBe('badAddr');
    expect(localStorage.getItem(API_BASE_KEY)).toBe(dead);
    expect(localStorage.getItem(TOKEN_KEY)).toBe('t2');
  });
});

describe('texts', () => {
  it.each([
    ['127.0.0.1:8000', true], ['http://127.0.0.1:8000', true], ['https://localhost', true], ['0.0.0.0:8000', true],
    ['localhost', true], ['http://192.168.1.20:8000', false], ['engine.example.com', false], ['', false],
  ])('loopback %s → %s', (addr, want) => expect(isLoopbackAddress(addr)).toBe(want));

  it.each([
    [{ password: true, token: true }, '这个引擎支持：账号密码 · 访问令牌'],
    [{ password: false, token: true }, '这个引擎支持：访问令牌'],
    [{ password: false, token: false }, '这个引擎支持：（未启用鉴权，留空即可）'],
  ])('auth line %j', (modes, want) => expect(authLine(modes)).toBe(want));
});

describe('login overlay', () => {
  const raise = (name: string) => act(() => void window.dispatchEvent(new Event(name)));

  it('opens on a 401 with the stored address and token, says what the engine offers, and logs in', async () => {
    localStorage.setItem(API_BASE_KEY, srv.base);
    localStorage.setItem(USER_KEY, 'trader');
    const onReload = vi.fn();
    render(<LoginOverlay onReload={onReload} />);
    expect(screen.queryByRole('dialog')).toBeNull();

    raise(UNAUTHORIZED_EVENT);
    expect(screen.getByRole('heading', { name: '登录工作台' })).toBeTruthy();
    expect(screen.getByText('输入账号密码。登录一次可以管 30 天，过期或被踢下线会再问一次。')).toBeTruthy();
    expect((screen.getByLabelText('引擎地址') as HTMLInputElement).value).toBe(srv.base);
    expect((screen.getByLabelText('用户名') as HTMLInputElement).value).toBe('trader');
    expect(screen.getByLabelText('密码')).toBe(document.activeElement);
    expect(await screen.findByText('这个引擎支持：账号密码 · 访问令牌')).toBeTruthy();

    const user = userEvent.setup();
    await user.type(screen.getByLabelText('密码'), 'pw{Enter}');
    expect(await screen.findByText('登录成功，界面即将刷新')).toBeTruthy();
    expect((screen.getByLabelText('密码') as HTMLInputElement).value).toBe('');
    expect(onReload).not.toHaveBeenCalled();
    await waitFor(() => expect(onReload).toHaveBeenCalledTimes(1));
  });

  it('shows the refusal texts and the loopback hint, and switches modes with a reset status', async () => {
    engine({ login: { status: 401, body: {} } });
    localStorage.setItem(API_BASE_KEY, srv.base);
    render(<LoginOverlay />);
    raise(SHOW_LOGIN_EVENT);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('密码'), 'wrong');
    await user.click(screen.getByRole('button', { name: '登录' }));
    expect(await screen.findByText('用户名或密码不对')).toBeTruthy();

    await user.clear(screen.getByLabelText('引擎地址'));
    await user.type(screen.getByLabelText('引擎地址'), dead.replace('http://', ''));
    await user.click(screen.getByRole('button', { name: '登录' }));
    expect(await screen.findByText('连不上这个地址 —— 检查引擎是否在跑、地址是否写对（含 http://）')).toBeTruthy();
    expect(screen.getByTestId('login-loopback-hint').textContent).toBe(
      '127.0.0.1 指的是运行这个程序的这台电脑。引擎在另一台机器上时， 要填那台机器的局域网地址，例如http://192.168.1.20:8000。',
    );

    await user.click(screen.getByRole('button', { name: '改用访问令牌连接' }));
    expect(screen.getByRole('heading', { name: '连接引擎' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByPlaceholderText('VURUZAVAV_TOKEN 的值')).toBeTruthy();
    expect(screen.getByRole('button', { name: '保存并连接' })).toBeTruthy();

    engine({ meta: { status: 401, body: {} } });
    await user.clear(screen.getByLabelText('引擎地址'));
    await user.type(screen.getByLabelText('引擎地址'), srv.base);
    await user.type(screen.getByLabelText('访问令牌'), 'bad{Enter}');
    expect(await screen.findByText('地址通了但令牌不对')).toBeTruthy();

    // A token pasted with a full-width character is refused with its own words and not stored.
    await user.clear(screen.getByLabelText('访问令牌'));
    await user.type(screen.getByLabelText('访问令牌'), 'ｂａｄ{Enter}');
    expect(await screen.findByText('令牌里有发不出去的字符（换行、全角或看不见的字符） —— 重新复制一次再粘贴')).toBeTruthy();
    expect(localStorage.getItem(TOKEN_KEY)).toBe('bad');
    await user.click(screen.getByRole('button', { name: '改用账号密码登录' }));
    expect(screen.getByRole('heading', { name: '登录工作台' })).toBeTruthy();
  });

  it('while testing, the main button reads 连接中… and is disabled', async () => {
    render(<LoginOverlay fetchImpl={() => new Promise<Response>(() => {})} />);
    raise(SHOW_LOGIN_EVENT);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('密码'), 'pw{Enter}');
    expect(screen.getByText('正在连接…')).toBeTruthy();
    const busy = screen.getByRole('button', { name: '连接中…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await user.click(screen.getByRole('button', { name: '稍后' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('switches to token mode when the engine offers only tokens', async () => {
    engine({ health: { body: { auth: { password: false, token: true } } } });
    localStorage.setItem(API_BASE_KEY, srv.base);
    render(<LoginOverlay />);
    raise(UNAUTHORIZED_EVENT);
    expect(await screen.findByRole('heading', { name: '连接引擎' })).toBeTruthy();
    expect(screen.getByText('这个引擎支持：访问令牌')).toBeTruthy();
  });

  it('reopens on connection failures at most once a minute, in the bad-address state', async () => {
    localStorage.setItem(API_BASE_KEY, dead);
    let now = 1_000_000;
    render(<LoginOverlay now={() => now} />);
    raise(CONN_FAILED_EVENT);
    expect(screen.getByText('连不上这个地址 —— 检查引擎是否在跑、地址是否写对（含 http://）')).toBeTruthy();
    expect(screen.getByTestId('login-loopback-hint')).toBeTruthy();

    const user = userEvent.setup();
    now += 5_000;
    await user.click(screen.getByRole('button', { name: '稍后' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    now += 30_000;
    raise(CONN_FAILED_EVENT);
    expect(screen.queryByRole('dialog')).toBeNull();

    // a 401 is not held back
    raise(UNAUTHORIZED_EVENT);
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.queryByText(/连不上这个地址/)).toBeNull();
    await user.click(screen.getByRole('button', { name: '稍后' }));

    now += 61_000;
    raise(CONN_FAILED_EVENT);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('keeps the command palette shut while shown, and lets it open again once closed', async () => {
    localStorage.setItem(API_BASE_KEY, srv.base);
    render(<LoginOverlay />);
    raise(UNAUTHORIZED_EVENT);
    expect(isLoginOverlayShown()).toBe(true);
    act(() => openPalette());
    expect(isPaletteOpen()).toBe(false);
    await userEvent.setup().click(screen.getByRole('button', { name: '稍后' }));
    expect(isLoginOverlayShown()).toBe(false);
    act(() => openPalette());
    expect(isPaletteOpen()).toBe(true);
    act(() => closePalette());
  });

  it('keeps an open overlay unchanged when more events arrive', async () => {
    localStorage.setItem(API_BASE_KEY, srv.base);
    render(<LoginOverlay now={() => 0} />);
    raise(UNAUTHORIZED_EVENT);
    const user = userEvent.setup();
    await user.clear(screen.getByLabelText('引擎地址'));
    await user.type(screen.getByLabelText('引擎地址'), 'typed.example');
    raise(UNAUTHORIZED_EVENT);
    raise(CONN_FAILED_EVENT);
    expect((screen.getByLabelText('引擎地址') as HTMLInputElement).value).toBe('typed.example');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['asks for a password', { password: true, token: true }, null, true],
    ['offers only tokens', { password: false, token: true }, null, false],
    ['asks for a password, but a token is stored', { password: true, token: false }, 'tok', false],
  ])('at start, when the engine %s, opens: %s', async (_name, auth, storedToken, opens) => {
    engine({ health: { body: { auth } } });
    localStorage.setItem(API_BASE_KEY, srv.base);
    if (storedToken) localStorage.setItem(TOKEN_KEY, storedToken);
    render(<LoginOverlay startupCheck />);
    if (opens) {
      expect(await screen.findByRole('dialog')).toBeTruthy();
      expect((screen.getByLabelText('引擎地址') as HTMLInputElement).value).toBe(srv.base);
      // one question at start, none per keystroke
      await userEvent.setup().type(screen.getByLabelText('用户名'), 'abc');
      await new Promise((r) => setTimeout(r, 100));
      expect(srv.requests.filter((r) => r.url === '/api/health')).toHaveLength(1);
    } else {
      await new Promise((r) => setTimeout(r, 150));
      expect(screen.queryByRole('dialog')).toBeNull();
    }
  });
});
