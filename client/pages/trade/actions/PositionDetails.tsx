/**
 * The details panel under an expanded row of the positions table: the position's figures, the
 * protective lines editor (options) or the rule engine's lines (futures), add by amount, and the
 * partial close menu. The editor starts from the stored lines when the panel opens and keeps what
 * the user typed through every refresh while it stays open. It remembers the lines it started
 * from: a save finds out when the stored lines changed meanwhile, sends nothing and lets the user
 * take the new lines into the editor or save what they typed over them.
 */
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { DASH, finite, fmtNum } from '../../../core/format';
import { colors } from '../../../core/frame/tokens';
import type { Position, TradeSnapshot } from '../../../core/records';
import { Button } from '../../../core/ui/Button';
import { EngineText, MixedText } from '../../../core/ui/Bidi';
import { fmtDaysToExpiry } from '../../../core/widgets/expiry';
import { fmtSignedFixed, pnlColor, underlyingShortName } from '../desk';
import {
  CLOSE_CHOICES,
  NEW_ROW_RATIO,
  RATIO_CHOICES,
  addEstimate,
  bufferText,
  closeLots,
  confirmText,
  distanceText,
  editorChanged,
  editorFromPosition,
  entryReference,
  linesSummary,
  parseAmount,
  pendingEntryFor,
  sameLines,
  ratioPicked,
  saveBody,
  storedLines,
  waitingBadge,
  type EditorState,
  type StoredLines,
} from './editor';
import type { PositionActions } from './positionActions';

export interface PositionDetailsProps {
  pos: Position;
  trade: TradeSnapshot;
  /** The row is an option (else the futures forms). */
  option: boolean;
  sample: boolean;
  actions?: PositionActions;
  nowMs: number;
}

const two = (v: unknown) => (finite(v) === null ? DASH : fmtNum(v, 2));

export function PositionDetails({ pos, trade, option, sample, actions, nowMs }: PositionDetailsProps) {
  const busy = actions?.busy === true;
  const multiplier = finite(pos.multiplier);
  return (
    <div
      data-testid="position-details"
      style={{ padding: '10px 14px 12px 28px', background: colors.hover, borderLeft: `2px solid ${colors.primary}`, fontSize: 12, color: colors.text3, display: 'flex', flexDirection: 'column', gap: 10 }}
    >
      <Figures pos={pos} option={option} nowMs={nowMs} menu={<CloseMenu pos={pos} close={sample ? undefined : actions?.close} busy={busy} />} />
      {option ? (
        <LinesEditor pos={pos} trade={trade} actions={sample ? undefined : actions} busy={busy} />
      ) : (
        <div data-testid="futures-lines" style={{ color: colors.text3 }}>
          期货模式由规则引擎决定出场
          {finite(pos.stop) !== null && ` · 止损 ${two(pos.stop)}`}
          {finite(pos.target) !== null && ` · 止盈 ${two(pos.target)}`}
        </div>
      )}
      {option ? (
        <AddByAmount pos={pos} add={sample ? undefined : actions?.add} busy={busy} />
      ) : (
        <div data-testid="futures-figures" style={{ color: colors.text4 }}>
          {`合约乘数 ${multiplier === null ? DASH : String(multiplier)} · 手数 ${fmtNum(pos.qty, 0)}`}
        </div>
      )}
      {option && (pos.pick_note || pos.rule_id) && (
        <div data-testid="pick-line" style={{ fontSize: 10.5, color: colors.text5, display: 'flex', gap: 14, flexWrap: 'wrap' }}>
          {pos.pick_note && (
            <span>
              选档：<EngineText>{pos.pick_note}</EngineText>
            </span>
          )}
          {pos.rule_id && (
            <span>
              来源：<EngineText>{pos.rule_id}</EngineText>
            </span>
          )}
          {pos.expiry && (
            <span>
              到期：<EngineText>{pos.expiry}</EngineText>
            </span>
          )}
        </div>
      )}
      {sample && (
        <div data-testid="sample-row-note" style={{ color: colors.warn, fontSize: 11.5 }}>
          样例持仓：引擎没有回包，这里的操作一律不发送。
        </div>
      )}
    </div>
  );
}

/* ------------------------------------------------------------------ figures */

function Figure({ label, hint, children, testId }: { label: string; hint?: string; children: ReactNode; testId?: string }) {
  return (
    <div data-testid="details-figure" data-name={testId} style={{ display: 'flex', flexDirection: 'column', gap: 2, minWidth: 0 }}>
      <span style={{ fontSize: 10, color: colors.text5, whiteSpace: 'nowrap' }}>{label}</span>
      <span className="mono" style={{ fontSize: 13, color: colors.text1, whiteSpace: 'nowrap' }}>
        {children}
      </span>
      {hint !== undefined && <span style={{ fontSize: 9, color: colors.text5, maxWidth: 260 }}>{hint}</span>}
    </div>
  );
}

function Figures({ pos, option, nowMs, menu }: { pos: Position; option: boolean; nowMs: number; menu: ReactNode }) {
  const avg = finite(pos.avg_price);
  const last = finite(pos.last_price);
  const stale = pos.mark_stale === true;
  const pnl = finite(pos.unrealized_pnl);
  const entry = finite(pos.entry_underlying);
  const hint = last === null ? '当次运行没取到报价' : stale ? '这一档当日没有成交，链上给的是昨结算价 —— 浮盈亏不是实时值' : undefined;
  return (
    <div data-testid="details-figures" style={{ display: 'flex', alignItems: 'flex-start', gap: 22, flexWrap: 'wrap' }}>
      <Figure label="开仓成本">{avg !== null && avg > 0 ? fmtNum(avg, 2) : DASH}</Figure>
      <Figure label={stale ? '最新权利金 · 结算价' : '最新权利金'} hint={hint}>
        {last === null ? <span style={{ color: colors.text5 }}>待行情</span> : fmtNum(last, 2)}
      </Figure>
      {option && <Figure label="标的价">{two(pos.mark_underlying)}</Figure>}
      {option && (
        <Figure label="成交标的价" hint={entry === null ? '旧持仓无记录' : undefined}>
          {entry === null ? <span style={{ color: colors.text5 }}>未记录</span> : fmtNum(entry, 2)}
        </Figure>
      )}
      <Figure label="名义市值">{two(pos.notional)}</Figure>
      <Figure label="浮盈亏">
        {pnl === null ? <span style={{ color: colors.text5 }}>{DASH}</span> : <span style={{ color: pnlColor(pnl) }}>{fmtSignedFixed(pnl)}</span>}
      </Figure>
      {finite(pos.premium_paid) !== null && <Figure label="付出权利金">{fmtNum(pos.premium_paid, 2)}</Figure>}
      <div style={{ marginLeft: 'auto', display: 'flex', alignItems: 'flex-start', gap: 18 }}>
        {option && <Figure label="剩余">{`${fmtDaysToExpiry(pos.expiry, nowMs)} 天`}</Figure>}
        {menu}
      </div>
    </div>
  );
}

/* ------------------------------------------------------------------ partial close */

function CloseMenu({ pos, close, busy }: { pos: Position; close?: PositionActions['close']; busy: boolean }) {
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState<number | null>(null);
  const [error, setError] = useState('');
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: PointerEvent | MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  const disabled = close === undefined || busy || running !== null;
  const pick = (ratio: number) => {
    if (close === undefined || running !== null) return;
    setRunning(ratio);
    setError('');
    void close(pos, ratio).then((r) => {
      setRunning(null);
      if (r === null) return;
      if (r.ok) setOpen(false);
      else setError(r.error ?? '平仓失败');
    });
  };
  return (
    <div ref={box} style={{ position: 'relative', display: 'flex', flexDirection: 'column', alignItems: 'flex-end', gap: 4 }}>
      <Button
        data-testid="close-menu-button"
        title="按最新报价平仓，可只平一部分"
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
        style={{ height: 26, padding: '0 10px', fontSize: 12 }}
      >
        平仓 ▾
      </Button>
      {open && (
        <div
          role="menu"
          data-testid="close-menu"
          style={{ position: 'absolute', top: 30, right: 0, zIndex: 5, minWidth: 120, background: colors.block, border: `1px solid ${colors.lineStrong}`, borderRadius: 6, padding: 4, boxShadow: '0 6px 18px rgba(0,0,0,0.4)' }}
        >
          {CLOSE_CHOICES.map((c) => (
            <button
              key={c.label}
              type="button"
              role="menuitem"
              data-testid="close-choice"
              disabled={running !== null || busy}
              onClick={() => pick(c.ratio)}
              style={{ ...menuItem, color: c.ratio >= 1 ? colors.up : colors.text2 }}
            >
              <span>{running === c.ratio ? '…' : c.label}</span>
              <span className="mono" style={{ color: colors.text5, fontSize: 11 }}>{`${closeLots(pos.qty, c.ratio)} 手`}</span>
            </button>
          ))}
        </div>
      )}
      {error !== '' && (
        <span data-testid="close-error" style={{ color: colors.up, fontSize: 11, maxWidth: 260, textAlign: 'right' }}>
          <MixedText>{error}</MixedText>
        </span>
      )}
    </div>
  );
}

const menuItem: CSSProperties = {
  display: 'flex',
  justifyContent: 'space-between',
  gap: 14,
  width: '100%',
  padding: '5px 8px',
  fontSize: 12,
  fontFamily: 'inherit',
  textAlign: 'left',
  borderRadius: 4,
  cursor: 'pointer',
};

/* ------------------------------------------------------------------ lines editor */

function PriceField({ value, onChange, bar, label, reference, testId }: { value: string; onChange: (v: string) => void; bar: string; label: string; reference: number | null; testId: string }) {
  return (
    <label style={{ display: 'inline-flex', alignItems: 'center', gap: 6 }}>
      <span style={{ width: 3, height: 14, background: bar, display: 'inline-block' }} />
      <span style={{ color: colors.text3, minWidth: 40 }}>{label}</span>
      <input
        data-testid={testId}
        aria-label={label}
        value={value}
        placeholder="未设"
        inputMode="decimal"
        onChange={(e) => onChange(e.target.value)}
        className="mono"
        style={{
          width: 88,
          height: 26,
          padding: '0 6px',
          background: colors.canvas,
          color: colors.text1,
          border: `1px solid ${value.trim() !== '' ? bar : colors.line}`,
          borderRadius: 4,
          fontSize: 12,
        }}
      />
      <span data-testid="field-distance" className="mono" style={{ fontSize: 10.5, color: colors.text5, minWidth: 48 }}>
        {distanceText(value, reference)}
      </span>
    </label>
  );
}

function LinesEditor({ pos, trade, actions, busy }: { pos: Position; trade: TradeSnapshot; actions?: PositionActions; busy: boolean }) {
  // Taken from the stored lines once, when the panel opens; refreshes do not touch it.
  const [editor, setEditor] = useState<EditorState>(() => editorFromPosition(pos));
  // The stored lines the editor's text stands on: those of the opening, of the last reload or of
  // the last save. A save compares them with the latest snapshot.
  const [opened, setOpened] = useState<StoredLines>(() => storedLines(pos));
  // The lines a save or clear of this editor replaced: until the snapshot read after it lands, the
  // snapshot still shows them, and that is no change by anyone else.
  const [replaced, setReplaced] = useState<StoredLines | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState('');
  const [error, setError] = useState('');
  const [stale, setStale] = useState(false);
  const reference = entryReference(pos);
  const mark = finite(pos.mark_underlying);
  const entry = finite(pos.entry_underlying);
  const pending = pendingEntryFor(pos, trade.pending);
  const guard = trade.line_guard;
  const spikes = finite(pos.spikes_blocked);
  const changed = editorChanged(editor, pos);
  const canSave = actions?.setLines !== undefined && changed && !saving && !busy;
  const canClear = actions?.clearLines !== undefined && !saving && !busy;

  const edit = (next: EditorState) => {
    setEditor(next);
    setSaved('');
  };
  const setRow = (i: number, patch: Partial<EditorState['targets'][number]>) =>
    edit({ ...editor, targets: editor.targets.map((r, j) => (j === i ? { ...r, ...patch } : r)) });

  const run = (call: () => Promise<{ ok: boolean; error?: string; message?: string; stale?: boolean } | null> | undefined, after?: () => void) => {
    const p = call();
    if (!p) return;
    setSaving(true);
    setError('');
    setStale(false);
    setSaved('');
    void p.then((r) => {
      setSaving(false);
      if (r === null) return;
      if (r.ok) {
        after?.();
        setSaved(r.message ?? '');
      } else {
        setError(r.error ?? '');
        setStale(r.stale === true);
      }
    });
  };
  const adopt = (lines: StoredLines, before: StoredLines) => {
    setOpened(lines);
    setReplaced(before);
  };
  const saveOver = (base: StoredLines) => {
    const body = saveBody(editor);
    run(() => actions?.setLines?.(pos, body, base), () => adopt({ stop: body.stop, targets: body.targets }, base));
  };
  const save = () => {
    if (!canSave) return;
    saveOver(replaced !== null && sameLines(storedLines(pos), replaced) ? replaced : opened);
  };
  // After a refused save: the editor takes the latest lines, or what was typed is saved over them.
  const takeLatest = () => {
    setEditor(editorFromPosition(pos));
    setOpened(storedLines(pos));
    setReplaced(null);
    setError('');
    setStale(false);
    setSaved('');
  };
  const saveAnyway = () => {
    if (!canSave) return;
    const now = storedLines(pos);
    setOpened(now);
    setReplaced(null);
    saveOver(now);
  };
  // Clearing sends neither a line nor a list, so lines changed meanwhile do not alter what it does.
  const clear = () => {
    if (!canClear) return;
    run(
      () => actions?.clearLines?.(pos),
      () => {
        setEditor({ stop: '', targets: [] });
        adopt({ stop: null, targets: [] }, storedLines(pos));
      },
    );
  };

  return (
    <div data-testid="lines-editor" style={{ display: 'flex', flexDirection: 'column', gap: 7 }}>
      <div style={{ color: colors.text3 }}>
        画在标的 <b style={{ color: colors.text1 }}><EngineText>{underlyingShortName(pos.underlying)}</EngineText></b>
        {reference !== null && ` · 成交 ${fmtNum(reference, 2)}`}
        {mark !== null && ` · 现价 ${fmtNum(mark, 2)}`}
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap' }}>
        <PriceField label="止损" testId="stop-input" bar={colors.up} value={editor.stop} reference={reference} onChange={(v) => edit({ ...editor, stop: v })} />
        <Button tone="primary" data-testid="lines-save" disabled={!canSave} onClick={save} style={smallButton}>
          {saving ? '…' : '保存'}
        </Button>
        <Button data-testid="lines-clear" disabled={!canClear} onClick={clear} style={smallButton}>
          清除
        </Button>
        {saved !== '' && (
          <span data-testid="lines-saved" style={{ color: colors.ok }}>
            {saved}
          </span>
        )}
      </div>
      {editor.targets.map((row, i) => (
        <div key={i} data-testid="target-row" style={{ display: 'flex', alignItems: 'center', gap: 6, flexWrap: 'wrap' }}>
          <PriceField label={`止盈 ${i + 1}`} testId="target-input" bar={colors.ok} value={row.price} reference={reference} onChange={(v) => setRow(i, { price: v })} />
          {RATIO_CHOICES.map((c) => {
            const on = ratioPicked(row.ratio, c.ratio);
            return (
              <button
                key={c.label}
                type="button"
                data-testid="ratio-choice"
                aria-pressed={on}
                title={`触发时平掉 ${c.part} 仓位`}
                onClick={() => setRow(i, { ratio: c.ratio })}
                style={{
                  height: 22,
                  padding: '0 7px',
                  fontSize: 11,
                  fontFamily: 'inherit',
                  borderRadius: 4,
                  border: `1px solid ${on ? colors.ok : colors.line}`,
                  background: on ? colors.ok : 'transparent',
                  color: on ? '#08090D' : colors.text3,
                  cursor: 'pointer',
                }}
              >
                {c.label}
              </button>
            );
          })}
          <button
            type="button"
            data-testid="target-remove"
            title="从列表里去掉这条止盈线（点上面的保存才生效）"
            onClick={() => edit({ ...editor, targets: editor.targets.filter((_, j) => j !== i) })}
            style={{ padding: '0 6px', color: colors.text4, fontSize: 13, fontFamily: 'inherit', cursor: 'pointer' }}
          >
            ×
          </button>
        </div>
      ))}
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, flexWrap: 'wrap' }}>
        <button
          type="button"
          data-testid="target-add"
          onClick={() => edit({ ...editor, targets: [...editor.targets, { price: '', ratio: NEW_ROW_RATIO }] })}
          style={{ color: colors.primarySoft, fontSize: 12, fontFamily: 'inherit', cursor: 'pointer', padding: 0 }}
        >
          + 加一条止盈
        </button>
        <span style={{ fontSize: 10.5, color: colors.text5 }}>条数不限；每条按自己的比例平，触发后那条就摘掉。改完点「保存」才生效</span>
      </div>
      {error !== '' && (
        <div data-testid="lines-error" style={{ color: colors.up }}>
          <MixedText>{error}</MixedText>
        </div>
      )}
      {stale && (
        <div data-testid="lines-stale" style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap', fontSize: 11.5 }}>
          <span data-testid="lines-latest" className="mono" style={{ color: colors.text2 }}>{`现在的线：${linesSummary(storedLines(pos))}`}</span>
          <button type="button" data-testid="lines-take-latest" onClick={takeLatest} style={linkButton}>
            用最新的线
          </button>
          <button type="button" data-testid="lines-save-anyway" disabled={!canSave} onClick={saveAnyway} style={{ ...linkButton, color: canSave ? colors.text3 : colors.text5 }}>
            仍按我填的保存
          </button>
        </div>
      )}
      {pending !== null && <WaitingBadge entry={pending} />}
      <div data-testid="lines-explain" style={{ fontSize: 10, color: colors.text5, lineHeight: 1.6 }}>
        方向与百分比都按 <b>成交价</b> 判 （认购止损在下、止盈在上；认沽相反），所以盈利后把止损推到成本上方是允许的 —— 那才是真的保本线。
        {mark !== null && entry !== null && `现价 ${fmtNum(mark, 2)}，成交 ${fmtNum(entry, 2)}。`}
        止盈线有**两个方向**：还没到过就按"涨破（认沽是跌破）"触发； 已经被越过则翻成「回落触线即平」—— 所以把止盈拉到成本与现价之间当保底， 不会因为设线前的行情当场成交，而是价格跌回线上时才了结。 防毛刺看 <b>1m 收盘价</b>：
        {confirmText(guard)}
        {`（穿透 ≥ ${bufferText(guard)}%）。盘中插一针又收回来不算。 图上也可以直接拖那两条线。`}
        {spikes !== null && spikes > 0 && <span style={{ color: colors.warn }}>{`已挡掉 ${spikes} 次插针。`}</span>}
      </div>
    </div>
  );
}

function WaitingBadge({ entry }: { entry: NonNullable<ReturnType<typeof pendingEntryFor>> }) {
  const b = waitingBadge(entry);
  return (
    <div
      data-testid="waiting-badge"
      style={{ alignSelf: 'flex-start', padding: '4px 8px', borderRadius: 4, background: 'rgba(245,165,36,0.12)', border: `1px solid ${colors.warn}`, color: colors.warn, fontSize: 11 }}
    >
      {b.label !== null && (
        <>
          <EngineText>{b.label}</EngineText>{' '}
        </>
      )}
      {b.text}
    </div>
  );
}

/* ------------------------------------------------------------------ add by amount */

function AddByAmount({ pos, add, busy }: { pos: Position; add?: PositionActions['add']; busy: boolean }) {
  const [amount, setAmount] = useState('');
  const [adding, setAdding] = useState(false);
  const [message, setMessage] = useState('');
  const value = parseAmount(amount);
  const disabled = add === undefined || busy || adding || value === null;
  const send = () => {
    if (disabled || add === undefined || value === null) return;
    setAdding(true);
    setMessage('');
    void add(pos, value).then((r) => {
      setAdding(false);
      if (r === null) return;
      if (r.ok) {
        setAmount('');
        setMessage(r.message ?? '');
      } else setMessage(r.error ?? '');
    });
  };
  return (
    <div data-testid="add-by-amount" style={{ display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap' }}>
      <span style={{ color: colors.text3 }}>按金额加仓</span>
      <input
        data-testid="add-amount"
        aria-label="按金额加仓"
        value={amount}
        placeholder="50000"
        inputMode="decimal"
        onChange={(e) => {
          setAmount(e.target.value);
          setMessage('');
        }}
        className="mono"
        style={{ width: 96, height: 26, padding: '0 6px', background: colors.canvas, color: colors.text1, border: `1px solid ${colors.line}`, borderRadius: 4, fontSize: 12 }}
      />
      <span style={{ color: colors.text3 }}>元</span>
      <span data-testid="add-estimate" className="mono" style={{ color: colors.text4, minWidth: 44 }}>
        {addEstimate(amount, pos.last_price, pos.multiplier)}
      </span>
      <Button tone="primary" data-testid="add-button" disabled={disabled} onClick={send} style={smallButton}>
        {adding ? '…' : '加仓'}
      </Button>
      <span style={{ fontSize: 10.5, color: colors.text5 }}>成本按加权平均重算，已画的线不动</span>
      {message !== '' && (
        <span data-testid="add-message" style={{ color: colors.text2 }}>
          <MixedText>{message}</MixedText>
        </span>
      )}
    </div>
  );
}

const smallButton: CSSProperties = { height: 26, padding: '0 12px', fontSize: 12 };

const linkButton: CSSProperties = { color: colors.primarySoft, fontSize: 11.5, fontFamily: 'inherit', cursor: 'pointer', padding: 0, textDecoration: 'underline' };
