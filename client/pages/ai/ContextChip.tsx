import type { ContextRef, ContextRefType } from '../../core/chat/types';
import { colors } from '../../core/frame/tokens';
import { engine, isolated } from '../../core/ui/Bidi';

const KINDS: Record<ContextRefType, { tag: string; color: string; bg: string }> = {
  news: { tag: '资讯原文', color: colors.primarySoft, bg: 'rgba(76,125,255,0.14)' },
  position: { tag: '持仓', color: colors.up, bg: 'rgba(245,71,92,0.14)' },
  market: { tag: '行情', color: colors.cyan, bg: 'rgba(53,214,200,0.14)' },
  signal: { tag: '信号', color: colors.warn, bg: 'rgba(245,165,36,0.14)' },
  research: { tag: '研究', color: colors.primarySoft, bg: 'rgba(76,125,255,0.14)' },
};

export interface ContextChipProps {
  chip: ContextRef;
  /** shows "×", which removes the chip (without the chip's own click) */
  onRemove?: () => void;
  onClick?: () => void;
  /** tooltip of "×" */
  removeTitle?: string;
}

/** A context chip: the kind's tag in its colour, then the label (cut, full text as tooltip). */
export function ContextChip({ chip, onRemove, onClick, removeTitle = '去掉' }: ContextChipProps) {
  const kind = KINDS[chip.type] ?? KINDS.market;
  const label = engine(chip.label);
  return (
    <span
      data-testid="context-chip"
      data-kind={chip.type}
      onClick={onClick}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        gap: 6,
        height: 22,
        maxWidth: 260,
        padding: onRemove ? '0 4px 0 9px' : '0 9px',
        borderRadius: 11,
        background: kind.bg,
        fontSize: 11.5,
        flex: 'none',
        cursor: onClick ? 'pointer' : undefined,
      }}
    >
      <span style={{ color: kind.color, fontWeight: 600, fontSize: 11, flex: 'none' }}>{kind.tag}</span>
      <span
        title={label}
        {...isolated()}
        style={{ color: colors.text2, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
      >
        {label}
      </span>
      {onRemove && (
        <button
          type="button"
          title={removeTitle}
          aria-label={`${removeTitle} ${label}`}
          onClick={(e) => {
            e.stopPropagation();
            onRemove();
          }}
          style={{ flex: 'none', width: 16, height: 16, lineHeight: '16px', borderRadius: 8, color: colors.text4, fontSize: 12, cursor: 'pointer' }}
        >
          ×
        </button>
      )}
    </span>
  );
}
