import type { CSSProperties, ReactNode } from 'react';
import { colors, monoFamily } from '../frame/tokens';

export interface SegmentOption<T extends string> {
  value: T;
  label: ReactNode;
  title?: string;
  disabled?: boolean;
}

export interface SegmentedProps<T extends string> {
  options: readonly SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
  /** solid: a `block` track with 32 px options; plain: monospace 26 px options. */
  variant?: 'solid' | 'plain';
  ariaLabel?: string;
  style?: CSSProperties;
}

/** A row of options of which one is selected. */
export function Segmented<T extends string>({ options, value, onChange, variant = 'solid', ariaLabel, style }: SegmentedProps<T>) {
  const solid = variant === 'solid';
  return (
    <div
      role="radiogroup"
      aria-label={ariaLabel}
      style={{
        display: 'inline-flex',
        alignItems: 'center',
        gap: 2,
        padding: solid ? 4 : 0,
        background: solid ? colors.block : 'transparent',
        borderRadius: solid ? 10 : 7,
        flex: 'none',
        ...style,
      }}
    >
      {options.map((o) => {
        const on = o.value === value;
        return (
          <button
            key={o.value}
            type="button"
            role="radio"
            aria-checked={on}
            title={o.title}
            disabled={o.disabled}
            onClick={() => {
              if (!on) onChange(o.value);
            }}
            style={
              solid
                ? {
                    height: 32,
                    padding: '0 12px',
                    borderRadius: 7,
                    fontSize: 12.5,
                    fontWeight: on ? 600 : 500,
                    background: on ? 'rgba(76,125,255,0.16)' : 'transparent',
                    color: on ? colors.primarySoft : colors.text3,
                    whiteSpace: 'nowrap',
                    opacity: o.disabled ? 0.45 : 1,
                  }
                : {
                    height: 26,
                    padding: '0 9px',
                    borderRadius: 6,
                    fontSize: 11.5,
                    fontFamily: monoFamily,
                    fontVariantNumeric: 'tabular-nums',
                    background: on ? colors.hover : 'transparent',
                    color: on ? colors.text1 : colors.text4,
                    whiteSpace: 'nowrap',
                    opacity: o.disabled ? 0.45 : 1,
                  }
            }
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
