/**
 * Words and figures of the signal card: direction tag and the indicator context line.
 */
import { num, obj } from '../read';
import type { Tone } from '../frame/tokens';
import { iso } from '../ui/Bidi';

export interface DirectionLook {
  label: string;
  tone: Tone;
}

/** "long" 偏多 (up), "short" 偏空 (down), anything else 异动 (primary). */
export function signalDirection(direction: unknown): DirectionLook {
  if (direction === 'long') return { label: '偏多', tone: 'up' };
  if (direction === 'short') return { label: '偏空', tone: 'down' };
  return { label: '异动', tone: 'primary' };
}

/** A context value: no decimals from 100 in magnitude, else two. */
export function fmtContextValue(v: number): string {
  return Math.abs(v) >= 100 ? v.toFixed(0) : v.toFixed(2);
}

/** "{name} {value}" for each context entry with a value, joined with " · " (names marked with `iso`); "" when none. */
export function contextLine(context: unknown): string {
  const o = obj(context);
  if (o === null) return '';
  const parts: string[] = [];
  for (const name of Object.keys(o)) {
    const v = num(o[name]);
    if (v !== null) parts.push(`${iso(name)} ${fmtContextValue(v)}`);
  }
  return parts.join(' · ');
}
