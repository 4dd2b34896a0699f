import { useEffect, useRef, type ReactNode } from 'react';
import type { ContextRef } from '../../core/chat/types';
import { useEscape } from '../../core/frame/escape';
import { colors } from '../../core/frame/tokens';
import { engine, isolated } from '../../core/ui/Bidi';
import { refKey, type PickerData } from './model';

export interface ChipPickerProps {
  /** null while the three reads run */
  data: PickerData | null;
  /** the composer's chips: their entries are greyed */
  chips: readonly ContextRef[];
  onAdd: (chip: ContextRef) => void;
  onClose: () => void;
  /** the button that toggles the picker: a press on it is not a press outside */
  anchor: React.RefObject<HTMLElement | null>;
}

const GROUPS: { key: keyof PickerData; title: string; empty: string }[] = [
  { key: 'positions', title: '持仓', empty: '纸上账户当前没有持仓' },
  { key: 'markets', title: '盯盘 / 自选', empty: '盯盘组还没有标的' },
  { key: 'news', title: '最新资讯', empty: '本轮资讯还没有条目' },
];

/** The chip picker above the composer: positions, watched instruments and the latest news. */
export function ChipPicker({ data, chips, onAdd, onClose, anchor }: ChipPickerProps) {
  const box = useRef<HTMLDivElement>(null);
  useEscape(true, () => {
    onClose();
    return true;
  });
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (box.current?.contains(t) || anchor.current?.contains(t))) return;
      onClose();
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [onClose, anchor]);

  const taken = new Set(chips.map(refKey));
  let body: ReactNode;
  if (!data) {
    body = <div style={{ padding: '14px 12px', color: colors.text4, fontSize: 12 }}>加载中…</div>;
  } else {
    body = GROUPS.map((g) => (
      <div key={g.key} data-testid={`picker-${g.key}`} style={{ padding: '6px 0' }}>
        <div style={{ padding: '2px 12px 4px', fontSize: 10.5, color: colors.text5, letterSpacing: '0.04em' }}>{g.title}</div>
        {data[g.key].length === 0 ? (
          <div style={{ padding: '4px 12px', fontSize: 12, color: colors.text5 }}>{g.empty}</div>
        ) : (
          data[g.key].map((chip) => {
            const added = taken.has(refKey(chip));
            const label = engine(chip.label);
            return (
              <button
                key={refKey(chip)}
                type="button"
                className="ai-pick"
                disabled={added}
                title={label}
                onClick={() => onAdd(chip)}
                style={{
                  display: 'flex',
                  alignItems: 'center',
                  gap: 8,
                  width: '100%',
                  height: 28,
                  padding: '0 12px',
                  fontSize: 12.5,
                  textAlign: 'left',
                  color: added ? colors.text5 : colors.text2,
                  cursor: added ? 'default' : 'pointer',
                }}
              >
                <span {...isolated()} style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                  {label}
                </span>
                {added && <span style={{ flex: 'none', fontSize: 11, color: colors.text5 }}>已加</span>}
              </button>
            );
          })
        )}
      </div>
    ));
  }
  return (
    <div
      ref={box}
      role="dialog"
      aria-label="引用持仓 / 资讯 / 行情"
      data-testid="chip-picker"
      style={{
        position: 'absolute',
        left: 0,
        bottom: 'calc(100% + 6px)',
        width: 340,
        maxHeight: 360,
        overflowY: 'auto',
        padding: '4px 0',
        background: colors.hover,
        border: `1px solid ${colors.lineStrong}`,
        borderRadius: 10,
        boxShadow: '0 12px 32px rgba(0,0,0,0.45)',
        zIndex: 20,
      }}
    >
      {body}
    </div>
  );
}
