import { Fragment, useState } from 'react';
import { colors } from '../../../core/frame/tokens';
import { Button } from '../../../core/ui/Button';
import { EngineText } from '../../../core/ui/Bidi';
import type { WriteResult } from './model';
import { Modal } from './Modal';
import { confirmMatches } from './rules';

export interface DeleteDialogProps {
  username: string;
  submit: () => Promise<WriteResult>;
  onClose: () => void;
  zIndex?: number;
}

const LOST = ['这笔账的全部持仓与流水', '权益曲线', '历次重置的归档', '动作日志', '他的自选 / 已读 / AI 会话'];

/** Deleting an account for good, once its name is typed (blanks around and letter case do not matter). */
export function DeleteDialog({ username, submit, onClose, zIndex = 80 }: DeleteDialogProps) {
  const [typed, setTyped] = useState('');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const matches = confirmMatches(typed, username);

  const go = async () => {
    if (running || !matches) return;
    setRunning(true);
    setError('');
    const result = await submit();
    // On success the caller closes the dialog (and the drawer under it).
    setRunning(false);
    if (!result.ok) setError(result.message);
  };

  return (
    <Modal label="删除账号" dim="rgba(4,6,10,.56)" zIndex={zIndex} busy={running} onDismiss={onClose} width={430} testId="delete-dialog">
      <div style={{ fontSize: 15, fontWeight: 600, color: colors.text1 }}>
        删除账号 · <EngineText>{username}</EngineText>
      </div>
      <div style={{ fontSize: 12, color: colors.text4, marginTop: 4 }}>删完不能恢复，也没有"回收站"</div>
      <div
        style={{
          marginTop: 14,
          padding: '10px 12px',
          borderRadius: 10,
          background: 'rgba(245,71,92,.08)',
          border: '1px solid rgba(245,71,92,.28)',
          fontSize: 12,
          lineHeight: 1.6,
          color: colors.text2,
        }}
      >
        <div>
          会一起删掉：
          {LOST.map((t, i) => (
            <Fragment key={t}>
              {i > 0 && '、'}
              <b>{t}</b>
            </Fragment>
          ))}
          。
        </div>
        <div style={{ color: colors.text4, marginTop: 4 }}>只想让他登不上？退出这个弹窗，用上面的「停用」——数据全留着， 随时能再打开。</div>
      </div>
      <label style={{ display: 'block', marginTop: 14 }}>
        <div style={{ fontSize: 12, color: colors.text3, marginBottom: 6 }}>
          输入 <b style={{ color: colors.text1 }}><EngineText>{username}</EngineText></b> 确认
        </div>
        <input
          className="input"
          aria-label="输入账号名确认"
          autoFocus
          placeholder={username}
          value={typed}
          disabled={running}
          onChange={(e) => {
            setTyped(e.target.value);
            setError('');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void go();
          }}
          style={{ width: '100%', height: 34, fontSize: 13, color: colors.text1 }}
        />
      </label>
      {error && (
        <div role="alert" style={{ marginTop: 10, fontSize: 12, color: colors.up }}>
          {error}
        </div>
      )}
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 16 }}>
        <Button disabled={running} onClick={onClose}>
          取消
        </Button>
        <Button tone="up" disabled={!matches || running} onClick={() => void go()}>
          {running ? '删除中…' : '永久删除'}
        </Button>
      </div>
    </Modal>
  );
}
