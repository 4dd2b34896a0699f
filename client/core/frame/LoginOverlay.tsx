import { useCallback, useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { CONN_FAILED_EVENT, SHOW_LOGIN_EVENT, UNAUTHORIZED_EVENT } from '../http';
import { getBase, getToken } from '../server';
import { Button } from '../ui/Button';
import { backdropStyle } from '../ui/backdrop';
import { useEscape } from './escape';
import { setLoginOverlayShown } from './loginState';
import {
  authLine, connectWithToken, isLoopbackAddress, loginWithPassword, probeAuth, statusText, storedUser,
  type AuthModes, type LoginMode, type LoginStatus,
} from './login';
import { colors, radius } from './tokens';

/** The top layer of the window: above the palette (900), dialogs and the update toast (800). */
const OVERLAY = { zIndex: 1000 } as const;

/** A connection failure within this time of the overlay last being shown does not reopen it. */
export const CONN_FAILED_QUIET_MS = 60_000;
export const RELOAD_DELAY_MS = 400;

export interface LoginOverlayProps {
  /** Reloads the page after a successful login (tests pass their own). */
  onReload?: () => void;
  /** At start, when no token is stored, open the overlay if the engine asks for a password. */
  startupCheck?: boolean;
  fetchImpl?: typeof fetch;
  now?: () => number;
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label style={{ display: 'flex', flexDirection: 'column', gap: 5 }}>
      <span style={{ fontSize: 11.5, color: colors.text3 }}>{label}</span>
      {children}
    </label>
  );
}

const inputStyle: CSSProperties = { height: 34, fontSize: 13, width: '100%' };

/** The modal that asks for the engine address and a password or token. */
export function LoginOverlay({ onReload, startupCheck = false, fetchImpl, now: nowProp }: LoginOverlayProps) {
  const [open, setOpen] = useState(false);
  const [mode, setMode] = useState<LoginMode>('password');
  const [status, setStatus] = useState<LoginStatus>('idle');
  const [address, setAddress] = useState('');
  const [username, setUsername] = useState(storedUser);
  const [password, setPassword] = useState('');
  const [token, setTokenField] = useState('');
  const [modes, setModes] = useState<AuthModes | null>(null);

  const openRef = useRef(false);
  // The last moment the overlay was on screen (opened or closed), for the once-a-minute rule.
  const lastShown = useRef<number | null>(null);
  const probeSeq = useRef(0);
  // Props read through refs, so the listeners and the start-up check are installed once.
  const fRef = useRef<typeof fetch>(fetch);
  fRef.current = fetchImpl ?? ((input: RequestInfo | URL, init?: RequestInit) => fetch(input, init));
  const nowRef = useRef<() => number>(Date.now);
  nowRef.current = nowProp ?? (() => Date.now());
  const onReloadRef = useRef(onReload);
  onReloadRef.current = onReload;

  const show = useCallback(
    (why: 'login' | 'connFailed', known?: AuthModes | null) => {
      if (openRef.current) return;
      openRef.current = true;
      setLoginOverlayShown(true);
      lastShown.current = nowRef.current();
      const base = getBase();
      setAddress(base);
      setTokenField(getToken());
      setStatus(why === 'connFailed' ? 'badAddr' : 'idle');
      setOpen(true);
      const apply = (m: AuthModes | null) => {
        setModes(m);
        if (m && m.token && !m.password) setMode('token');
      };
      if (known !== undefined) {
        apply(known);
        return;
      }
      const mine = ++probeSeq.current;
      setModes(null);
      void probeAuth(base, fRef.current).then((m) => {
        if (mine === probeSeq.current && openRef.current) apply(m);
      });
    },
    [],
  );

  const close = useCallback(() => {
    openRef.current = false;
    setLoginOverlayShown(false);
    lastShown.current = nowRef.current();
    probeSeq.current++;
    setOpen(false);
  }, []);

  useEffect(() => {
    const onLogin = () => show('login');
    const onConnFailed = () => {
      if (openRef.current) return;
      if (lastShown.current !== null && nowRef.current() - lastShown.current < CONN_FAILED_QUIET_MS) return;
      show('connFailed');
    };
    window.addEventListener(UNAUTHORIZED_EVENT, onLogin);
    window.addEventListener(SHOW_LOGIN_EVENT, onLogin);
    window.addEventListener(CONN_FAILED_EVENT, onConnFailed);
    return () => {
      window.removeEventListener(UNAUTHORIZED_EVENT, onLogin);
      window.removeEventListener(SHOW_LOGIN_EVENT, onLogin);
      window.removeEventListener(CONN_FAILED_EVENT, onConnFailed);
    };
  }, [show]);

  useEffect(() => {
    if (!startupCheck || getToken() !== '') return undefined;
    let live = true;
    void probeAuth(getBase(), fRef.current).then((m) => {
      if (live && m?.password === true) show('login', m);
    });
    return () => {
      live = false;
    };
  }, [startupCheck, show]);

  useEscape(open, () => {
    if (status === 'testing') return true;
    close();
    return true;
  });

  const reloadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (reloadTimer.current) clearTimeout(reloadTimer.current);
    if (openRef.current) setLoginOverlayShown(false);
  }, []);

  const submit = async () => {
    if (status === 'testing') return;
    setStatus('testing');
    const result =
      mode === 'password'
        ? await loginWithPassword({ address, username, password }, fRef.current)
        : await connectWithToken({ address, token }, fRef.current);
    setStatus(result);
    if (result === 'ok') {
      if (mode === 'password') setPassword('');
      reloadTimer.current = setTimeout(() => {
        const reload = onReloadRef.current;
        if (reload) reload();
        else window.location.reload();
      }, RELOAD_DELAY_MS);
    }
  };

  const switchMode = () => {
    setMode((m) => (m === 'password' ? 'token' : 'password'));
    setStatus('idle');
  };

  if (!open) return null;

  const testing = status === 'testing';
  const message = statusText(status, mode);
  const onEnter = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void submit();
    }
  };

  return (
    <div
      style={backdropStyle(OVERLAY.zIndex, 'rgba(6,8,12,0.72)', 6)}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="login-title"
        style={{
          width: 400,
          maxWidth: 'calc(100vw - 32px)',
          background: colors.card,
          border: `1px solid ${colors.lineStrong}`,
          borderRadius: radius.cardLg,
          boxShadow: '0 24px 64px rgba(0,0,0,0.5)',
          padding: '22px 22px 18px',
          display: 'flex',
          flexDirection: 'column',
          gap: 14,
        }}
      >
        <div>
          <h2 id="login-title" style={{ fontSize: 16, fontWeight: 600, color: colors.text1 }}>
            {mode === 'password' ? '登录工作台' : '连接引擎'}
          </h2>
          <p style={{ marginTop: 6, fontSize: 12, color: colors.text3, lineHeight: 1.65 }}>
            {mode === 'password'
              ? '输入账号密码。登录一次可以管 30 天，过期或被踢下线会再问一次。'
              : '粘贴服务端的访问令牌（VURUZAVAV_TOKEN）。脚本、CI 用的也是它。'}
          </p>
          {modes && (
            <p data-testid="login-auth-modes" style={{ marginTop: 4, fontSize: 11, color: colors.text4 }}>
              {authLine(modes)}
            </p>
          )}
        </div>

        <Field label="引擎地址">
          <input
            className="input"
            style={inputStyle}
            value={address}
            placeholder="https://engine.example.com（本机可留空）"
            spellCheck={false}
            onChange={(e) => setAddress(e.target.value)}
            onKeyDown={onEnter}
          />
        </Field>

        {mode === 'password' ? (
          <>
            <Field label="用户名">
              <input
                className="input"
                style={inputStyle}
                value={username}
                placeholder="admin"
                autoComplete="username"
                spellCheck={false}
                onChange={(e) => setUsername(e.target.value)}
                onKeyDown={onEnter}
              />
            </Field>
            <Field label="密码">
              <input
                className="input"
                style={inputStyle}
                type="password"
                value={password}
                placeholder="登录密码"
                autoComplete="current-password"
                autoFocus
                onChange={(e) => setPassword(e.target.value)}
                onKeyDown={onEnter}
              />
            </Field>
          </>
        ) : (
          <Field label="访问令牌">
            <input
              className="input"
              style={inputStyle}
              type="password"
              value={token}
              placeholder="VURUZAVAV_TOKEN 的值"
              autoComplete="off"
              spellCheck={false}
              autoFocus
              onChange={(e) => setTokenField(e.target.value)}
              onKeyDown={onEnter}
            />
          </Field>
        )}

        {message !== '' && (
          <div role="status" style={{ fontSize: 12, lineHeight: 1.6, color: status === 'ok' ? colors.ok : colors.up }}>
            {message}
          </div>
        )}
        {status === 'badAddr' && isLoopbackAddress(address) && (
          <div data-testid="login-loopback-hint" style={{ fontSize: 11.5, lineHeight: 1.7, color: colors.text3 }}>
            127.0.0.1 指的是<b style={{ color: colors.text1 }}>运行这个程序的这台电脑</b>
            。引擎在另一台机器上时， 要填那台机器的局域网地址，例如
            <span className="mono">http://192.168.1.20:8000</span>。
          </div>
        )}

        <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginTop: 2 }}>
          <button
            type="button"
            onClick={switchMode}
            style={{ fontSize: 12, color: colors.primarySoft, padding: 0 }}
          >
            {mode === 'password' ? '改用访问令牌连接' : '改用账号密码登录'}
          </button>
          <div style={{ marginLeft: 'auto', display: 'flex', gap: 8 }}>
            <Button onClick={close}>稍后</Button>
            <Button tone="primary" disabled={testing} onClick={() => void submit()}>
              {testing ? '连接中…' : mode === 'password' ? '登录' : '保存并连接'}
            </Button>
          </div>
        </div>
      </div>
    </div>
  );
}
