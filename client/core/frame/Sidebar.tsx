import type { ReactNode } from 'react';
import { Link, useLocation, useNavigate } from 'react-router-dom';
import { hotkeyOf } from '../keyboard';
import type { User } from '../records';
import { currentUser, useCurrentUser, type CurrentUser } from '../user';
import { IconChart, IconChat, IconGear, IconNews, IconSearch, IconToday } from '../ui/icons';
import { engine, isolated } from '../ui/Bidi';
import { colors, radius } from './tokens';

interface NavEntry {
  label: string;
  path: string;
  icon: ReactNode;
  /** Shown only when the current user holds this permission. */
  perm?: string;
}

const MAIN: NavEntry[] = [
  { label: '今日', path: '/', icon: <IconToday /> },
  { label: 'AI 对话', path: '/ai', icon: <IconChat />, perm: 'ai' },
];
const BUSINESS: NavEntry[] = [
  { label: '交易台', path: '/trade', icon: <IconChart /> },
  { label: '资讯中枢', path: '/news', icon: <IconNews /> },
  { label: '研究台', path: '/research', icon: <IconSearch /> },
];
const INACTIVE = ['自动化', '数据源', '知识库'];

/** Whether a navigation entry is the current route ("/" only on exactly "/"). */
export function isActiveRoute(entry: string, pathname: string): boolean {
  if (entry === '/') return pathname === '/' || pathname === '';
  return pathname === entry || pathname.startsWith(`${entry}/`);
}

/** The navigation entries the user may see. */
export function visibleEntries(entries: readonly NavEntry[], store: CurrentUser): NavEntry[] {
  return entries.filter((e) => !e.perm || store.hasPerm(e.perm));
}

const entryBase = {
  height: 36,
  margin: '0 8px',
  padding: '0 12px',
  borderRadius: radius.btn,
  fontSize: 13.5,
  display: 'flex',
  alignItems: 'center',
  gap: 10,
  whiteSpace: 'nowrap' as const,
};

function NavItem({ entry, active }: { entry: NavEntry; active: boolean }) {
  const key = hotkeyOf(entry.path);
  return (
    <Link
      to={entry.path}
      title={key ? `${entry.label}（${key}）` : entry.label}
      aria-current={active ? 'page' : undefined}
      className={active ? 'lp-nav-item lp-nav-active' : 'lp-nav-item'}
      style={{
        ...entryBase,
        fontWeight: active ? 600 : 500,
        color: active ? colors.text1 : colors.text3,
        background: active ? 'rgba(76,125,255,0.14)' : 'transparent',
      }}
    >
      <span style={{ display: 'inline-flex', color: active ? colors.primarySoft : colors.text4 }}>{entry.icon}</span>
      {entry.label}
    </Link>
  );
}

function GroupLabel({ children }: { children: ReactNode }) {
  return (
    <div style={{ fontSize: 10.5, color: colors.text5, letterSpacing: '0.04em', padding: '14px 20px 6px' }}>{children}</div>
  );
}

function roleText(user: User | null, store: CurrentUser): string {
  if (!user) return '连接中…';
  return store.isAdmin() ? '管理员' : '子账号';
}

function UserCard({ store }: { store: CurrentUser }) {
  const user = useCurrentUser(store);
  const navigate = useNavigate();
  const name = user && typeof user.username === 'string' && user.username !== '' ? user.username : '青隼';
  return (
    <div
      data-testid="user-card"
      style={{
        borderTop: `1px solid ${colors.line}`,
        padding: '12px 12px 12px 16px',
        display: 'flex',
        alignItems: 'center',
        gap: 10,
      }}
    >
      <div
        aria-hidden
        style={{
          width: 28,
          height: 28,
          borderRadius: '50%',
          flex: 'none',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          background: 'rgba(183,155,255,0.2)',
          color: colors.purple,
          fontSize: 13,
          fontWeight: 600,
        }}
      >
        隼
      </div>
      <div style={{ flex: 1, minWidth: 0, lineHeight: 1.35 }}>
        <div
          {...isolated()}
          title={name}
          style={{ fontSize: 12.5, fontWeight: 600, color: colors.text1, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
        >
          {engine(name)}
        </div>
        <div style={{ fontSize: 10.5, color: colors.text5 }}>{roleText(user, store)}</div>
      </div>
      <button
        type="button"
        className="lp-icon-btn"
        title="设置（偏好、引擎地址、版本与更新）"
        aria-label="设置"
        onClick={() => navigate('/settings')}
        style={{
          width: 28,
          height: 28,
          flex: 'none',
          borderRadius: 7,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          color: colors.text4,
        }}
      >
        <IconGear size={16} />
      </button>
    </div>
  );
}

/** The brand badge: a four-pointed star on the accent gradient. */
export function BrandBadge({ size = 30 }: { size?: number }) {
  return (
    <div
      aria-hidden
      style={{
        width: size,
        height: size,
        borderRadius: 9,
        flex: 'none',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: `linear-gradient(135deg, ${colors.primary}, ${colors.purple})`,
        color: '#fff',
        fontSize: 15,
        lineHeight: 1,
      }}
    >
      ✦
    </div>
  );
}

/** The main window's left column: brand, navigation and the user card. */
export function Sidebar({ store = currentUser }: { store?: CurrentUser }) {
  const { pathname } = useLocation();
  // Redraw when the user arrives, so the permission-bound entries follow.
  useCurrentUser(store);
  return (
    <aside
      style={{
        width: 196,
        flex: 'none',
        height: '100%',
        background: colors.surface,
        borderRight: `1px solid ${colors.line}`,
        display: 'flex',
        flexDirection: 'column',
      }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '16px 16px 14px' }}>
        <BrandBadge />
        <div style={{ minWidth: 0, lineHeight: 1.3 }}>
          <div style={{ fontSize: 14, fontWeight: 600, color: colors.text1, whiteSpace: 'nowrap' }}>青隼工作台</div>
          <div style={{ fontSize: 8.5, color: colors.text5, letterSpacing: '0.08em', whiteSpace: 'nowrap' }}>PERSONAL AI WORKSPACE</div>
        </div>
      </div>
      <nav aria-label="主导航" style={{ flex: 1, minHeight: 0, overflowY: 'auto', display: 'flex', flexDirection: 'column', gap: 2, paddingTop: 4 }}>
        {visibleEntries(MAIN, store).map((e) => (
          <NavItem key={e.path} entry={e} active={isActiveRoute(e.path, pathname)} />
        ))}
        <GroupLabel>业务域</GroupLabel>
        {visibleEntries(BUSINESS, store).map((e) => (
          <NavItem key={e.path} entry={e} active={isActiveRoute(e.path, pathname)} />
        ))}
        <GroupLabel>系统</GroupLabel>
        {INACTIVE.map((label) => (
          <div
            key={label}
            title="后续版本开放"
            aria-disabled="true"
            style={{ ...entryBase, fontWeight: 500, color: colors.text5, cursor: 'not-allowed' }}
          >
            <span aria-hidden style={{ width: 16, textAlign: 'center', flex: 'none' }}>·</span>
            {label}
          </div>
        ))}
      </nav>
      <UserCard store={store} />
    </aside>
  );
}
