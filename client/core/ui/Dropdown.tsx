import { useEffect, useId, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { useEscape } from '../frame/escape';
import { colors, radius } from '../frame/tokens';

export interface DropdownOption<T extends string> {
  value: T;
  label: ReactNode;
  hint?: ReactNode;
  disabled?: boolean;
}

export interface DropdownProps<T extends string> {
  options: readonly DropdownOption<T>[];
  value: T | null | undefined;
  onChange: (value: T) => void;
  /** Accessible name of the button (also its tooltip unless `title` is given). */
  ariaLabel?: string;
  title?: string;
  width?: number | string;
  /** Width of the open list; the button's width when absent. */
  menuWidth?: number | string;
  align?: 'left' | 'right';
  disabled?: boolean;
  style?: CSSProperties;
}

/**
 * A 30 px button showing the selected option (or "—") that opens a list below it. The list closes
 * when an option is chosen, on a mouse press outside it and on Escape (through the Escape stack,
 * so only the most recently opened list closes).
 */
export function Dropdown<T extends string>({
  options, value, onChange, ariaLabel, title, width, menuWidth, align = 'left', disabled = false, style,
}: DropdownProps<T>) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const box = useRef<HTMLDivElement>(null);
  const listId = useId();
  const selected = options.find((o) => o.value === value);

  useEscape(open, () => {
    setOpen(false);
    return true;
  });

  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: MouseEvent) => {
      if (box.current && e.target instanceof Node && !box.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [open]);

  useEffect(() => {
    if (open) setActive(Math.max(0, options.findIndex((o) => o.value === value)));
    // Only on opening: the highlighted option starts at the selected one.
  }, [open]);

  const choose = (o: DropdownOption<T>) => {
    if (o.disabled) return;
    setOpen(false);
    if (o.value !== value) onChange(o.value);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (!open) {
      if (e.key === 'ArrowDown' || e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        setOpen(true);
      }
      return;
    }
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setActive((i) => (options.length ? (i + 1) % options.length : -1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setActive((i) => (options.length ? (i - 1 + options.length) % options.length : -1));
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      const o = options[active];
      if (o) choose(o);
    } else if (e.key === 'Tab') {
      setOpen(false);
    }
  };

  return (
    <div ref={box} style={{ position: 'relative', display: 'inline-block', width, flex: 'none', ...style }}>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-label={ariaLabel}
        title={title ?? ariaLabel}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={onKeyDown}
        style={{
          width: '100%',
          height: 30,
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          padding: '0 10px',
          borderRadius: radius.tag,
          border: `1px solid ${open ? colors.lineStrong : 'rgba(255,255,255,0.14)'}`,
          background: open ? colors.hover : '#ffffff08',
          color: colors.text1,
          fontSize: 12,
          opacity: disabled ? 0.45 : 1,
          cursor: disabled ? 'not-allowed' : 'pointer',
        }}
      >
        <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', textAlign: 'left' }}>
          {selected ? selected.label : '—'}
        </span>
        <svg
          aria-hidden
          width="10"
          height="10"
          viewBox="0 0 10 10"
          style={{ flex: 'none', color: colors.text4, transition: 'transform 0.15s', transform: open ? 'rotate(180deg)' : 'none' }}
        >
          <path d="M2 3.5 5 6.5 8 3.5" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </button>
      {open && (
        <ul
          id={listId}
          role="listbox"
          aria-label={ariaLabel}
          style={{
            position: 'absolute',
            top: 'calc(100% + 4px)',
            [align === 'right' ? 'right' : 'left']: 0,
            width: menuWidth ?? '100%',
            minWidth: '100%',
            maxHeight: 300,
            overflowY: 'auto',
            padding: 4,
            background: colors.hover,
            border: `1px solid ${colors.lineStrong}`,
            borderRadius: radius.btn,
            boxShadow: '0 12px 32px rgba(0,0,0,0.45)',
            zIndex: 50,
          }}
        >
          {options.map((o, i) => {
            const on = o.value === value;
            return (
              <li
                key={o.value}
                role="option"
                aria-selected={on}
                aria-disabled={o.disabled || undefined}
                className="lp-dd-option"
                data-active={i === active ? 'true' : undefined}
                onMouseEnter={() => setActive(i)}
                onClick={() => choose(o)}
                style={{
                  display: 'flex',
                  alignItems: 'center',
                  gap: 10,
                  padding: '6px 8px',
                  borderRadius: 6,
                  fontSize: 12,
                  color: on ? colors.primarySoft : colors.text2,
                  fontWeight: on ? 600 : 400,
                  cursor: o.disabled ? 'not-allowed' : 'pointer',
                  opacity: o.disabled ? 0.45 : 1,
                  whiteSpace: 'nowrap',
                }}
              >
                <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis' }}>{o.label}</span>
                {o.hint != null && <span style={{ color: colors.text5, fontSize: 11 }}>{o.hint}</span>}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
