import type { ReactNode } from 'react';
import { colors } from '../../../core/frame/tokens';
import { Button } from '../../../core/ui/Button';
import { EngineText } from '../../../core/ui/Bidi';
import type { DrawerState } from './model';
import { Modal, SwitchRow } from './Modal';
import { PERMS, type AccountForm } from './rules';

export interface AccountDrawerProps {
  drawer: DrawerState;
  /** Whether the account is the current user's own (no delete box then). */
  own: boolean;
  onEdit: (patch: Partial<Pick<AccountForm, 'username' | 'password' | 'perms' | 'disabled'>>) => void;
  onSave: () => void;
  onClose: () => void;
  onDelete: () => void;
}

const caption = (text: string) => (
  <div style={{ fontSize: 11.5, color: colors.text4, fontWeight: 600, margin: '18px 0 8px' }}>{text}</div>
);

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label style={{ display: 'block', marginTop: 12 }}>
      <div style={{ fontSize: 12, color: colors.text3, marginBottom: 6 }}>{label}</div>
      {children}
    </label>
  );
}

const inputStyle = { width: '100%', height: 34, fontSize: 13, color: colors.text1 } as const;

/** The create and edit drawer at the right edge. */
export function AccountDrawer({ drawer, own, onEdit, onSave, onClose, onDelete }: AccountDrawerProps) {
  const { form, saving, error } = drawer;
  const isNew = form.uid === null;
  return (
    <Modal label={isNew ? '新建账号' : '编辑账号'} dim="rgba(4,6,10,.42)" zIndex={60} busy={saving} onDismiss={onClose} place="right" width={470} testId="account-drawer">
      <div style={{ padding: '18px 20px 14px', borderBottom: `1px solid ${colors.line}` }}>
        <div style={{ fontSize: 16, fontWeight: 600, color: colors.text1 }}>{isNew ? '新建账号' : <EngineText>{form.username}</EngineText>}</div>
        <div style={{ fontSize: 12, color: colors.text4, marginTop: 4 }}>子账号 · 权限由管理员分配</div>
      </div>
      <form
        style={{ flex: 1, overflowY: 'auto', padding: '4px 20px 20px' }}
        onSubmit={(e) => {
          e.preventDefault();
          onSave();
        }}
      >
        {isNew ? (
          <>
            <Field label="账号">
              <input
                className="input"
                aria-label="账号"
                placeholder="例如 trader01"
                autoComplete="off"
                value={form.username}
                disabled={saving}
                onChange={(e) => onEdit({ username: e.target.value })}
                style={inputStyle}
              />
            </Field>
            <Field label="初始密码">
              <input
                className="input"
                type="password"
                aria-label="初始密码"
                placeholder="至少 6 位"
                autoComplete="new-password"
                value={form.password}
                disabled={saving}
                onChange={(e) => onEdit({ password: e.target.value })}
                style={inputStyle}
              />
            </Field>
          </>
        ) : (
          <Field label="重置密码（留空表示不改）">
            <input
              className="input"
              type="password"
              aria-label="重置密码（留空表示不改）"
              placeholder="留空则不修改"
              autoComplete="new-password"
              value={form.password}
              disabled={saving}
              onChange={(e) => onEdit({ password: e.target.value })}
              style={inputStyle}
            />
          </Field>
        )}

        {form.isAdmin ? (
          <div style={{ marginTop: 18, padding: '10px 12px', borderRadius: 10, background: colors.block, fontSize: 12, color: colors.text3 }}>
            管理员默认拥有全部四项能力，不需要逐项开关。
          </div>
        ) : (
          <>
            {caption('权限')}
            <div style={{ display: 'grid', gap: 8 }}>
              {PERMS.map((p) => (
                <SwitchRow
                  key={p.key}
                  label={p.label}
                  hint={p.hint}
                  on={form.perms[p.key] === 1}
                  disabled={saving}
                  onChange={(on) => onEdit({ perms: { ...form.perms, [p.key]: on ? 1 : 0 } })}
                />
              ))}
            </div>
          </>
        )}

        {!isNew && !form.isAdmin && (
          <>
            {caption('状态')}
            <SwitchRow
              label="停用这个账号"
              hint="只挡住登录，持仓、流水、权益都留着；重新启用后接着用"
              on={form.disabled}
              danger
              disabled={saving}
              onChange={(on) => onEdit({ disabled: on })}
            />
          </>
        )}

        {!isNew && !own && (
          <>
            {caption('危险操作')}
            <div
              data-testid="danger-box"
              style={{
                padding: '12px',
                borderRadius: 10,
                background: 'rgba(245,71,92,.08)',
                border: '1px solid rgba(245,71,92,.28)',
              }}
            >
              <Button tone="up" disabled={saving} onClick={onDelete}>
                删除这个账号
              </Button>
              <div style={{ fontSize: 11.5, color: colors.text3, lineHeight: 1.6, marginTop: 8 }}>
                连带清掉它的账本、流水、权益曲线、归档与动作日志，<b style={{ color: colors.up }}>不能撤销</b>。 只想挡住登录，用上面的「停用」—— 停用会保留全部数据。
              </div>
            </div>
          </>
        )}

        {error && (
          <div role="alert" style={{ marginTop: 14, fontSize: 12, color: colors.up }}>
            {error}
          </div>
        )}
        {/* lets Enter in a field save */}
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, padding: '12px 20px', borderTop: `1px solid ${colors.line}` }}>
        <Button disabled={saving} onClick={onClose}>
          取消
        </Button>
        <Button tone="primary" disabled={saving} onClick={onSave}>
          {saving ? '保存中…' : '保存'}
        </Button>
      </div>
    </Modal>
  );
}
