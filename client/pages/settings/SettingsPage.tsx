import { Page } from '../../core/frame/Page';
import { usePageModel } from '../../core/frame/usePageModel';
import { colors } from '../../core/frame/tokens';
import { usePreferences } from '../../core/prefs';
import type { User } from '../../core/records';
import { currentUser as appUser, useCurrentUser, type CurrentUser } from '../../core/user';
import { Button } from '../../core/ui';
import type { UpdateStore } from '../../core/update/store';
import { getSessionList } from '../ai/sessions';
import { AccountsSection } from './accounts/AccountsSection';
import { CapitalDialog } from './accounts/CapitalDialog';
import type { CapitalSubject } from './accounts/rules';
import { SettingsModel, type SettingsState } from './model';
import { AlertSection, TradeSection } from './PrefsSections';
import { ConnSection, MiscSection, StorageSection } from './Sections';
import { isDirty, visibleSections, type SectionId } from './settings';

export const SUBTITLE_DIRTY = '有未保存的改动';
export const SUBTITLE_SAVED = '已保存 · 手机端同步生效';
export const SUBTITLE_IDLE = '提醒存引擎 · 连接存本机';

export interface SettingsPageProps {
  createModel?: () => SettingsModel;
  user?: CurrentUser;
  updates?: UpdateStore;
}

function ownSubject(user: User | null): CapitalSubject {
  const b: unknown = (user as Record<string, unknown> | null)?.book;
  const book = b !== null && typeof b === 'object' && !Array.isArray(b) ? (b as Record<string, unknown>) : null;
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  const name = typeof user?.username === 'string' && user.username !== '' ? user.username : '我';
  return {
    name,
    equity: book ? n(book.equity) : null,
    positions: book ? Math.max(0, Math.round(n(book.positions) ?? 0)) : 0,
    current: book ? Math.max(0, n(book.initial_cash) ?? 0) : 0,
    opened: book !== null,
  };
}

function Nav({ current, admin, onPick }: { current: SectionId; admin: boolean; onPick: (id: SectionId) => void }) {
  return (
    <nav aria-label="设置分区" style={{ width: 186, flex: 'none', display: 'flex', flexDirection: 'column', gap: 4 }}>
      {visibleSections(admin).map((sec) => {
        const on = sec.id === current;
        return (
          <button
            key={sec.id}
            type="button"
            data-testid={`section-${sec.id}`}
            aria-current={on ? 'page' : undefined}
            onClick={() => onPick(sec.id)}
            className={on ? 'lp-nav-item lp-nav-active' : 'lp-nav-item'}
            style={{
              position: 'relative',
              textAlign: 'left',
              padding: '9px 12px 9px 14px',
              borderRadius: 9,
              background: on ? colors.block : 'transparent',
              color: on ? colors.text1 : colors.text3,
            }}
          >
            {on && <span style={{ position: 'absolute', left: 0, top: 8, bottom: 8, width: 2.5, borderRadius: 2, background: colors.primary }} />}
            <div style={{ fontSize: 13, fontWeight: on ? 600 : 500 }}>{sec.label}</div>
            <div style={{ fontSize: 11, color: colors.text4, marginTop: 2 }}>{sec.sub}</div>
          </button>
        );
      })}
    </nav>
  );
}

function SaveBar({ s, onDiscard, onSave }: { s: SettingsState; onDiscard: () => void; onSave: () => void }) {
  return (
    <div
      data-testid="save-bar"
      style={{
        position: 'sticky',
        bottom: 0,
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        padding: '10px 14px',
        borderRadius: 12,
        background: colors.block,
        border: `1px solid ${colors.lineStrong}`,
        boxShadow: '0 -8px 24px rgba(0,0,0,.35)',
      }}
    >
      <div style={{ flex: 1, minWidth: 0, fontSize: 12.5 }}>
        <span style={{ color: colors.warn }}>有未保存的改动</span>
        {s.saveError && <span data-testid="save-error" style={{ color: colors.up }}>{` · ${s.saveError}`}</span>}
      </div>
      <Button disabled={s.saving} onClick={onDiscard}>
        放弃
      </Button>
      <Button tone="primary" disabled={s.saving} onClick={onSave}>
        {s.saving ? '保存中…' : '保存'}
      </Button>
    </div>
  );
}

/** Route "/settings": the engine-stored preferences, storage, accounts, connection and the rest. */
export function SettingsPage({ createModel, user = appUser, updates }: SettingsPageProps = {}) {
  const [model, s] = usePageModel<SettingsModel, SettingsState>(
    createModel ?? (() => new SettingsModel({ user, refreshSessions: () => void getSessionList().refresh() })),
  );
  const store = usePreferences(model.store);
  const me = useCurrentUser(user);
  const admin = me !== null && user.isAdmin();
  const dirty = isDirty(s.edited, store.prefs);
  const subtitle = dirty ? SUBTITLE_DIRTY : s.justSaved ? SUBTITLE_SAVED : SUBTITLE_IDLE;
  // An administrator's section stays only while the user is one.
  const section: SectionId = s.section === 'accounts' && !admin ? 'alert' : s.section;

  let body;
  switch (section) {
    case 'trade':
      body = (
        <TradeSection
          model={model}
          s={s}
          store={store}
          dirty={dirty}
          user={me}
          canCapital={me !== null && user.hasPerm('capital')}
          capitalDialog={
            s.capitalOpen ? (
              <CapitalDialog subject={ownSubject(me)} submit={(c) => model.resetMyCapital(c)} onDone={() => model.capitalReset()} onClose={() => model.closeCapital()} />
            ) : null
          }
        />
      );
      break;
    case 'alert':
      body = <AlertSection model={model} s={s} store={store} />;
      break;
    case 'storage':
      body = <StorageSection model={model} s={s} />;
      break;
    case 'accounts':
      body = <AccountsSection user={user} />;
      break;
    case 'conn':
      body = <ConnSection model={model} s={s} />;
      break;
    default:
      body = <MiscSection model={model} s={s} user={me} updates={updates} />;
  }

  return (
    <Page title="设置" subtitle={subtitle} bodyStyle={{ padding: '20px 24px' }}>
      <div style={{ display: 'flex', gap: 24, alignItems: 'flex-start', minHeight: '100%' }}>
        <Nav current={section} admin={admin} onPick={(id) => model.setSection(id)} />
        <div data-testid="settings-content" style={{ flex: 1, minWidth: 0, maxWidth: 680, display: 'flex', flexDirection: 'column', gap: 12, alignSelf: 'stretch' }}>
          {body}
          {dirty && <div style={{ flex: 1 }} />}
          {dirty && <SaveBar s={s} onDiscard={() => model.discard()} onSave={() => void model.save()} />}
        </div>
      </div>
    </Page>
  );
}
