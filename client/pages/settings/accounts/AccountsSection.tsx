/**
 * The settings page's account section: administrators only. A member (or a user not yet known)
 * gets nothing, and nothing here asks the engine's administration paths for one.
 */
import { useEffect, useState } from 'react';
import { usePageModel } from '../../../core/frame/usePageModel';
import { colors } from '../../../core/frame/tokens';
import { nowSec } from '../../../core/format';
import type { User } from '../../../core/records';
import { Button } from '../../../core/ui/Button';
import { EngineText, MixedText } from '../../../core/ui/Bidi';
import { Card } from '../../../core/ui/Card';
import { currentUser as appUser, useCurrentUser, type CurrentUser } from '../../../core/user';
import { AccountDrawer } from './AccountDrawer';
import { CapitalDialog } from './CapitalDialog';
import { DeleteDialog } from './DeleteDialog';
import { AccountsModel, type AccountsState } from './model';
import { bookCell, capitalSubjectOf, createdText, isOwnAccount, lastLoginText, type AccountView } from './rules';

export interface AccountsSectionProps {
  /** The current-user store (the application's by default). */
  user?: CurrentUser;
  createModel?: () => AccountsModel;
}

export function AccountsSection({ user = appUser, createModel }: AccountsSectionProps) {
  const me = useCurrentUser(user);
  if (!me || !user.isAdmin()) return null;
  return <AccountsAdmin me={me} createModel={createModel ?? (() => new AccountsModel())} />;
}

const COLUMNS = '1.5fr minmax(64px, 0.7fr) 1.7fr 1fr 68px';

function AccountsAdmin({ me, createModel }: { me: User; createModel: () => AccountsModel }) {
  const [model, state] = usePageModel<AccountsModel, AccountsState>(createModel);
  const { rows, notice, drawer, capital, deleting } = state;
  // "今天" follows the clock while the section stays open.
  const [now, setNow] = useState(nowSec);
  useEffect(() => {
    const t = setInterval(() => setNow(nowSec()), 60_000);
    return () => clearInterval(t);
  }, []);

  return (
    <Card data-testid="accounts-section" padding={0}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '14px 16px 0' }}>
        <div style={{ fontSize: 14, fontWeight: 600, color: colors.text1 }}>账号</div>
        {notice && (
          <div data-testid="accounts-notice" role="status" style={{ fontSize: 12, color: colors.ok }}>
            <MixedText>{notice}</MixedText>
          </div>
        )}
        <div style={{ flex: 1 }} />
        <Button tone="primary" onClick={() => model.openNew()} style={{ height: 28, fontSize: 12 }}>
          + 新建账号
        </Button>
      </div>
      <div style={{ padding: '8px 16px 12px', fontSize: 12, color: colors.text4, lineHeight: 1.6 }}>
        行情与信号对所有账号可见且完全一致；纸上账户按账号隔离，每人一本账。 账号只能由管理员创建。
      </div>
      <div role="table" aria-label="账号" data-testid="accounts-table">
        <div
          role="row"
          style={{ display: 'grid', gridTemplateColumns: COLUMNS, gap: 10, padding: '8px 16px', fontSize: 11.5, color: colors.text4, borderTop: `1px solid ${colors.line}` }}
        >
          <div role="columnheader">账号</div>
          <div role="columnheader">身份</div>
          <div role="columnheader">纸上账户</div>
          <div role="columnheader">最近登录</div>
          <div role="columnheader" style={{ textAlign: 'right' }}>
            操作
          </div>
        </div>
        {rows === null ? (
          <div style={{ padding: '18px 16px', fontSize: 12, color: colors.text4 }}>正在加载…</div>
        ) : rows.length === 0 ? (
          <div style={{ padding: '18px 16px', fontSize: 12, color: colors.text4 }}>还没有账号</div>
        ) : (
          rows.map((row, i) => (
            <AccountRow
              key={`${i}:${String(row.uid)}`}
              row={row}
              now={now}
              onEdit={() => model.openEdit(row)}
              onCapital={() => model.openCapital(row)}
            />
          ))
        )}
      </div>

      {drawer && (
        <AccountDrawer
          drawer={drawer}
          own={drawer.form.uid !== null && isOwnAccount({ uid: drawer.form.uid, username: drawer.form.username }, me)}
          onEdit={(patch) => model.edit(patch)}
          onSave={() => void model.save()}
          onClose={() => model.closeDrawer()}
          onDelete={() => model.openDelete()}
        />
      )}
      {capital && (
        <CapitalDialog
          key={String(capital.uid)}
          subject={capitalSubjectOf(capital)}
          submit={(amount) => model.resetCapital(amount)}
          onClose={() => model.closeCapital()}
        />
      )}
      {deleting && <DeleteDialog key={String(deleting.uid)} username={deleting.username} submit={() => model.deleteAccount()} onClose={() => model.closeDelete()} />}
    </Card>
  );
}

function AccountRow({ row, now, onEdit, onCapital }: { row: AccountView; now: number; onEdit: () => void; onCapital: () => void }) {
  const book = bookCell(row);
  const initial = row.username.trim().charAt(0).toUpperCase() || '?';
  return (
    <div
      role="row"
      data-testid="account-row"
      data-username={row.username}
      style={{
        display: 'grid',
        gridTemplateColumns: COLUMNS,
        gap: 10,
        alignItems: 'center',
        padding: '10px 16px',
        borderTop: `1px solid ${colors.line}`,
        opacity: row.disabled ? 0.55 : 1,
      }}
    >
      <div role="cell" style={{ display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 }}>
        <span
          aria-hidden
          style={{
            width: 24,
            height: 24,
            flex: 'none',
            borderRadius: '50%',
            background: colors.block,
            color: colors.text2,
            fontSize: 11.5,
            fontWeight: 600,
            display: 'inline-flex',
            alignItems: 'center',
            justifyContent: 'center',
          }}
        >
          <EngineText>{initial}</EngineText>
        </span>
        <div style={{ minWidth: 0 }}>
          <div data-testid="account-name" style={{ fontSize: 13, color: row.disabled ? colors.text3 : colors.text1, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
            <EngineText>{row.username}</EngineText>
          </div>
          <div style={{ fontSize: 11, color: colors.text4, marginTop: 2 }}>
            {row.disabled ? '已停用 · ' : ''}创建于 {createdText(row.createdAt)}
          </div>
        </div>
      </div>
      <div role="cell">
        <span
          data-testid="role-tag"
          style={{
            display: 'inline-flex',
            alignItems: 'center',
            height: 20,
            padding: '0 7px',
            borderRadius: 7,
            fontSize: 11,
            fontWeight: 600,
            whiteSpace: 'nowrap',
            color: row.isAdmin ? '#7FA3FF' : colors.ok,
            background: row.isAdmin ? 'rgba(76,125,255,.14)' : 'rgba(53,214,200,.12)',
          }}
        >
          {row.isAdmin ? '管理员' : '子账号'}
        </span>
      </div>
      <div role="cell" data-testid="account-book" style={{ minWidth: 0 }}>
        <div className="tnum" style={{ fontSize: 13, color: colors.text1 }}>
          {book.main}
        </div>
        <div style={{ display: 'flex', alignItems: 'center', gap: 6, fontSize: 11, color: colors.text4, marginTop: 2 }}>
          <span className="tnum" style={{ minWidth: 0 }}>
            {book.sub}
          </span>
          {book.capital && row.uid !== null && (
            <button
              type="button"
              onClick={onCapital}
              style={{ flex: 'none', whiteSpace: 'nowrap', fontSize: 11, color: colors.primarySoft, padding: '1px 6px', borderRadius: 6, background: 'rgba(76,125,255,.12)', cursor: 'pointer' }}
            >
              改本金
            </button>
          )}
        </div>
      </div>
      <div role="cell" data-testid="account-login" className="tnum" style={{ fontSize: 12, color: colors.text3 }}>
        {lastLoginText(row.lastLoginAt, now)}
      </div>
      <div role="cell" style={{ textAlign: 'right' }}>
        <Button onClick={onEdit} disabled={row.uid === null} style={{ height: 26, padding: '0 10px', fontSize: 12 }}>
          编辑
        </Button>
      </div>
    </div>
  );
}
