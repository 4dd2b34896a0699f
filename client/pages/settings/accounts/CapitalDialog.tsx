import { useState } from 'react';
import { colors } from '../../../core/frame/tokens';
import { Button } from '../../../core/ui/Button';
import { CheckBox } from '../../../core/ui/CheckBox';
import { EngineText } from '../../../core/ui/Bidi';
import type { WriteResult } from './model';
import { Modal } from './Modal';
import { AMOUNT_RANGE, amountPrefill, fmtAmount, validAmount, type CapitalSubject } from './rules';

export interface CapitalDialogProps {
  subject: CapitalSubject;
  /** Sends the reset (`setCapital` for an account, `setMyCapital` for one's own book). */
  submit: (capital: number) => Promise<WriteResult>;
  onClose: () => void;
  /** Called after a reset the engine confirmed, before the dialog closes. */
  onDone?: () => void;
  zIndex?: number;
}

/**
 * A book reset with a new start capital. The amount must be a plain decimal number from 1 万 to
 * 10 亿 and the box ticked; while the reset runs the dialog stays and its buttons are disabled.
 */
export function CapitalDialog({ subject, submit, onClose, onDone, zIndex = 70 }: CapitalDialogProps) {
  const [text, setText] = useState(() => amountPrefill(subject.current));
  const [ticked, setTicked] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const amount = validAmount(text);
  const canSubmit = ticked && amount !== null && !running;

  const go = async () => {
    if (running) return;
    if (amount === null) {
      setError(AMOUNT_RANGE);
      return;
    }
    if (!ticked) return;
    setRunning(true);
    setError('');
    const result = await submit(amount);
    setRunning(false);
    if (result.ok) {
      onDone?.();
      onClose();
    } else {
      setError(result.message);
    }
  };

  const typedWrong = text.trim() !== '' && amount === null;
  const shownError = error || (typedWrong ? AMOUNT_RANGE : '');

  return (
    <Modal label="初始资金" dim="rgba(4,6,10,.52)" zIndex={zIndex} busy={running} onDismiss={onClose} width={440} testId="capital-dialog">
      <div style={{ fontSize: 15, fontWeight: 600, color: colors.text1 }}>
        初始资金 · <EngineText>{subject.name}</EngineText>
      </div>
      <div style={{ fontSize: 12, color: colors.text4, marginTop: 4 }}>改这个数 = 这本账清零重开，不是"改个数字"</div>

      <div
        data-testid="capital-summary"
        style={{ display: 'grid', gridTemplateColumns: 'repeat(3, minmax(0, 1fr))', gap: 8, marginTop: 14, padding: '10px 12px', borderRadius: 10, background: colors.block }}
      >
        <Figure label="当前权益" value={fmtAmount(subject.equity)} />
        <Figure label="初始本金" value={subject.current > 0 ? fmtAmount(subject.current) : '跟随配置'} />
        <Figure label="在仓" value={subject.opened ? `${subject.positions} 笔` : '未开通'} />
      </div>

      <label style={{ display: 'block', marginTop: 14 }}>
        <div style={{ fontSize: 12, color: colors.text3, marginBottom: 6 }}>新的初始资金（元）</div>
        <input
          className="input tnum"
          aria-label="新的初始资金（元）"
          inputMode="decimal"
          placeholder="例如 500000"
          value={text}
          disabled={running}
          onChange={(e) => {
            setText(e.target.value);
            setError('');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void go();
          }}
          style={{ width: '100%', height: 34, fontSize: 14, color: colors.text1 }}
        />
      </label>

      <div
        style={{
          marginTop: 12,
          padding: '10px 12px',
          borderRadius: 10,
          background: 'rgba(245,71,92,.08)',
          border: '1px solid rgba(245,71,92,.28)',
          fontSize: 12,
          lineHeight: 1.6,
          color: colors.text2,
        }}
      >
        <div style={{ color: colors.up, fontWeight: 600 }}>保存即清空，不能撤销</div>
        <div>
          这本账的<b>持仓、成交流水、权益曲线</b>会一起删掉， 只留一行汇总（期初/期末/笔数/区间）在归档里。
          {!subject.opened && '这个账号还没开通过，设完直接是一本按新本金开的空账。'}
        </div>
      </div>

      <div style={{ marginTop: 12 }}>
        <CheckBox checked={ticked} disabled={running} onChange={setTicked}>
          我知道这本账会被清空
        </CheckBox>
      </div>

      {shownError && (
        <div role="alert" style={{ marginTop: 10, fontSize: 12, color: colors.up }}>
          {shownError}
        </div>
      )}

      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 16 }}>
        <Button disabled={running} onClick={onClose}>
          取消
        </Button>
        <Button tone="up" disabled={!canSubmit} onClick={() => void go()}>
          {running ? '重置中…' : '清零重开'}
        </Button>
      </div>
    </Modal>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div style={{ minWidth: 0 }}>
      <div style={{ fontSize: 11, color: colors.text4 }}>{label}</div>
      <div className="tnum" style={{ fontSize: 14, color: colors.text1, marginTop: 3, fontWeight: 600 }}>
        {value}
      </div>
    </div>
  );
}
