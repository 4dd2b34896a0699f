/**
 * Rule-chain vocabulary and derived values: phase labels and colours, stage names, the cooldown
 * left, "at trigger", the short symbol, the chain list's search and order, and the stage bar's
 * segments. Pure functions over chain states that went through `readChainState`; every helper
 * also tolerates missing or wrongly typed fields.
 */
import { cooldownLeft, num, str } from '../read';
import type { ChainState } from '../records';
import { colors } from '../frame/tokens';
import { fmtDuration } from '../format';

export type PhaseKey = 'idle' | 'progressing' | 'armed' | 'fired' | 'cooldown' | 'expired';

export interface PhaseLook {
  key: PhaseKey;
  label: string;
  color: string;
}

const PHASES: Record<PhaseKey, PhaseLook> = {
  idle: { key: 'idle', label: '待命', color: colors.text4 },
  progressing: { key: 'progressing', label: '推进中', color: colors.cyan },
  armed: { key: 'armed', label: '已布防', color: colors.ok },
  fired: { key: 'fired', label: '已触发', color: colors.primary },
  cooldown: { key: 'cooldown', label: '冷却中', color: colors.warn },
  expired: { key: 'expired', label: '已失效', color: colors.text4 },
};

/** Label and colour of a phase; anything not in the vocabulary reads as "idle". */
export function phaseLook(phase: unknown): PhaseLook {
  return typeof phase === 'string' && Object.hasOwn(PHASES, phase) ? PHASES[phase as PhaseKey] : PHASES.idle;
}

/** Name of the n-th stage (from 1): 趋势, 回调, 扳机, then 第{n}段. */
export function stageName(n: number): string {
  if (n === 1) return '趋势';
  if (n === 2) return '回调';
  if (n === 3) return '扳机';
  return `第${n}段`;
}

/** Seconds of cooldown left: max(0, floor(cooldown_until − now)), 0 when absent (the readers' rule). */
export const chainCooldownLeft: (chain: Pick<ChainState, 'cooldown_until'> | null | undefined, nowSec: number) => number =
  cooldownLeft;

/**
 * What a chain list shows that moves with the clock: each chain's cooldown as a duration, "" for a
 * chain with none left, one line a chain. Cards follow the clock through it (`useNow`), so they are
 * drawn again only when one of these figures changes.
 */
export function cooldownFigures(chains: readonly (Pick<ChainState, 'cooldown_until'> | null | undefined)[], nowSec: number): string {
  return chains
    .map((c) => {
      const left = chainCooldownLeft(c, nowSec);
      return left > 0 ? fmtDuration(left) : '';
    })
    .join('\n');
}

/** At trigger: phase "fired", or a known chain length that the stage has reached. */
export function atTrigger(chain: Pick<ChainState, 'phase' | 'stage' | 'chain_len'> | null | undefined): boolean {
  if (chain?.phase === 'fired') return true;
  const len = num(chain?.chain_len);
  const stage = num(chain?.stage);
  return len !== null && len > 0 && stage !== null && stage >= len;
}

/** The part of a symbol after its last "." ("CN.CZCE.MA701" → "MA701"); the whole symbol without one. */
export function shortSymbol(symbol: unknown): string {
  const s = str(symbol) ?? '';
  const i = s.lastIndexOf('.');
  return i >= 0 ? s.slice(i + 1) : s;
}

/** Whether a chain matches the search text (trimmed, upper case, over symbol and rule); empty text matches all. */
export function chainMatches(chain: Pick<ChainState, 'symbol' | 'rule_id'>, search: string): boolean {
  const q = search.trim().toUpperCase();
  if (q === '') return true;
  const sym = (str(chain.symbol) ?? '').toUpperCase();
  const rule = (str(chain.rule_id) ?? '').toUpperCase();
  return sym.includes(q) || rule.includes(q);
}

/** 0 at trigger, 1 with cooldown left, 2 for the rest. */
export function chainGroup(chain: ChainState, nowSec: number): 0 | 1 | 2 {
  if (atTrigger(chain)) return 0;
  if (chainCooldownLeft(chain, nowSec) > 0) return 1;
  return 2;
}

function bySymbol(a: ChainState, b: ChainState): number {
  const x = str(a.symbol) ?? '';
  const y = str(b.symbol) ?? '';
  return x < y ? -1 : x > y ? 1 : 0;
}

/** The chain list: matching chains, at trigger first, then those cooling down, then the rest; by symbol within each. */
export function chainList(chains: readonly ChainState[], search: string, nowSec: number): ChainState[] {
  return chains
    .filter((c) => chainMatches(c, search))
    .map((c) => ({ c, g: chainGroup(c, nowSec) }))
    .sort((a, b) => a.g - b.g || bySymbol(a.c, b.c))
    .map((x) => x.c);
}

/** Distinct symbols in first-seen order (empty symbols left out). */
export function distinctSymbols(chains: readonly ChainState[]): string[] {
  const seen = new Set<string>();
  for (const c of chains) {
    const s = str(c.symbol);
    if (s) seen.add(s);
  }
  return [...seen];
}

export interface ChainSummary {
  /** Number of chains. */
  total: number;
  /** Number of distinct symbols. */
  symbols: number;
  /** Distinct symbols of the chains at trigger, sorted. */
  triggerSymbols: string[];
  /** Number of chains with cooldown left. */
  cooling: number;
}

/** The figures of the chain card's head. */
export function chainSummary(chains: readonly ChainState[], nowSec: number): ChainSummary {
  const trigger = distinctSymbols(chains.filter((c) => atTrigger(c))).sort();
  return {
    total: chains.length,
    symbols: distinctSymbols(chains).length,
    triggerSymbols: trigger,
    cooling: chains.filter((c) => chainCooldownLeft(c, nowSec) > 0).length,
  };
}

/** At most this many trigger buttons in the card's head. */
export const TRIGGER_BUTTONS = 8;

/** A chain length is drawn with at most this many segments (a wild length must not flood the page). */
export const MAX_SEGMENTS = 12;

export interface StageSegment {
  /** Position from 1. */
  index: number;
  name: string;
  met: boolean;
  /** The last met segment is outlined, except in phase "fired". */
  outline: boolean;
  color: string;
  title: string;
}

/** The stage bar: one segment per stage (3 when the length is 0 or absent). */
export function stageSegments(chain: Pick<ChainState, 'phase' | 'stage' | 'chain_len'> | null | undefined): StageSegment[] {
  const rawLen = num(chain?.chain_len);
  const len = rawLen !== null && rawLen >= 1 ? Math.min(MAX_SEGMENTS, Math.floor(rawLen)) : 3;
  const rawStage = num(chain?.stage);
  const stage = rawStage !== null ? Math.max(0, Math.floor(rawStage)) : 0;
  const fired = chain?.phase === 'fired';
  const lastMet = Math.min(stage, len);
  const out: StageSegment[] = [];
  for (let i = 1; i <= len; i++) {
    const met = i <= stage;
    const name = stageName(i);
    out.push({
      index: i,
      name,
      met,
      outline: met && i === lastMet && !fired,
      color: met ? (fired ? colors.primary : colors.ok) : colors.block,
      title: `${name} · ${met ? '已满足' : '未满足'}`,
    });
  }
  return out;
}
