import { memo, useCallback, useRef, useState } from 'react';
import { api } from '../../core/api';
import type { ContextRef } from '../../core/chat/types';
import { colors, radius } from '../../core/frame/tokens';
import { Button } from '../../core/ui/Button';
import { ChipPicker } from './ChipPicker';
import { ContextChip } from './ContextChip';
import { MODES, pickerData, refKey, type Mode, type PickerData } from './model';

export const PLACEHOLDER = '问 AI、查行情、筛品种、找研报…   Enter 发送 · Shift+Enter 换行';

export interface ComposerProps {
  text: string;
  onText: (text: string) => void;
  chips: readonly ContextRef[];
  onChips: (chips: ContextRef[]) => void;
  mode: Mode | null;
  onMode: (mode: Mode | null) => void;
  /** a turn is running or a question is on its way: "停止" instead of "发送" */
  busy: boolean;
  /** no model is configured: nothing can be typed or sent */
  disabled: boolean;
  onSend: () => void;
  onStop: () => void;
  /** the text box, for the page to focus */
  inputRef?: React.RefObject<HTMLTextAreaElement | null>;
}

/** Reads the three sources of the picker at once (each answers its fallback when the engine does not). */
async function loadPicker(): Promise<PickerData> {
  const [trade, watchlist, digest] = await Promise.all([api.trade(), api.watchlist(), api.digest()]);
  return pickerData(trade, watchlist, digest);
}

function ComposerBody({ text, onText, chips, onChips, mode, onMode, busy, disabled, onSend, onStop, inputRef }: ComposerProps) {
  const [pickerOpen, setPickerOpen] = useState(false);
  const [picker, setPicker] = useState<PickerData | null>(null);
  const loading = useRef(false);
  const pickButton = useRef<HTMLButtonElement>(null);
  const closePicker = useCallback(() => setPickerOpen(false), []);

  const togglePicker = () => {
    if (pickerOpen) return setPickerOpen(false);
    setPickerOpen(true);
    if (picker || loading.current) return;
    loading.current = true;
    void loadPicker().then(
      (d) => setPicker(d),
      () => {
        loading.current = false;
      },
    );
  };
  const addChip = (chip: ContextRef) => {
    if (chips.some((c) => refKey(c) === refKey(chip))) return;
    onChips([...chips, chip]);
  };

  const blank = text.trim() === '';
  return (
    <div data-testid="composer" style={{ maxWidth: 780, margin: '0 auto', width: '100%' }}>
      {mode && (
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginBottom: 8 }}>
          <ContextChip chip={{ type: 'research', mode, label: MODES[mode].label }} onRemove={() => onMode(null)} removeTitle="去掉这个模式，按普通提问发送" />
          <span style={{ fontSize: 11.5, color: colors.text4 }}>这一轮会按这个模式取证，只作用于本次提问</span>
        </div>
      )}
      {chips.length > 0 && (
        <div data-testid="composer-chips" style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 6, marginBottom: 8 }}>
          {chips.map((c) => (
            <ContextChip key={refKey(c)} chip={c} onRemove={() => onChips(chips.filter((x) => refKey(x) !== refKey(c)))} />
          ))}
          <button type="button" className="ai-link" onClick={() => onChips([])} style={{ fontSize: 11.5, color: colors.text4, marginLeft: 2 }}>
            清空
          </button>
        </div>
      )}
      <div
        className="ai-compose-box"
        style={{
          background: colors.card,
          border: `1px solid ${colors.lineStrong}`,
          borderRadius: radius.cardLg,
          padding: '10px 12px 8px',
          opacity: disabled ? 0.6 : 1,
        }}
      >
        <textarea
          ref={inputRef}
          aria-label="提问"
          rows={2}
          value={text}
          disabled={disabled}
          placeholder={PLACEHOLDER}
          onChange={(e) => onText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing) return;
            e.preventDefault();
            if (!busy) onSend();
          }}
          style={{ display: 'block', width: '100%', resize: 'none', fontSize: 13.5, lineHeight: 1.6, color: colors.text1, cursor: disabled ? 'not-allowed' : undefined }}
        />
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginTop: 6 }}>
          <div style={{ position: 'relative' }}>
            <button
              ref={pickButton}
              type="button"
              className="ai-pick-btn"
              aria-expanded={pickerOpen}
              disabled={disabled}
              onClick={togglePicker}
              style={{
                height: 26,
                padding: '0 10px',
                borderRadius: 13,
                fontSize: 12,
                color: colors.text3,
                border: `1px solid ${colors.line}`,
                background: colors.block,
                cursor: disabled ? 'not-allowed' : undefined,
              }}
            >
              ＋ 引用持仓 / 资讯 / 行情
            </button>
            {pickerOpen && !disabled && <ChipPicker data={picker} chips={chips} onAdd={addChip} onClose={closePicker} anchor={pickButton} />}
          </div>
          <span style={{ marginLeft: 'auto' }} />
          {busy ? (
            <Button tone="up" onClick={onStop} style={{ height: 30 }}>
              停止
            </Button>
          ) : (
            <Button tone="primary" onClick={onSend} disabled={disabled || blank} style={{ height: 30 }}>
              发送
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}

/** The composer: the mode, the chips, the text box, the chip picker and "发送" / "停止". */
export const Composer = memo(ComposerBody);
