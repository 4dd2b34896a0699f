import { describe, expect, it } from 'vitest';
import { readChainState } from '../read';
import type { ChainState } from '../records';
import { samples } from '../samples';
import { colors } from '../frame/tokens';
import {
  atTrigger,
  chainCooldownLeft,
  chainList,
  chainSummary,
  phaseLook,
  shortSymbol,
  stageName,
  stageSegments,
} from './chain';

const NOW = 1_800_000_000;

describe('chain vocabulary', () => {
  it.each([
    ['idle', '待命', colors.text4],
    ['progressing', '推进中', colors.cyan],
    ['armed', '已布防', colors.ok],
    ['fired', '已触发', colors.primary],
    ['cooldown', '冷却中', colors.warn],
    ['expired', '已失效', colors.text4],
    ['paused', '待命', colors.text4],
    ['constructor', '待命', colors.text4],
    [null, '待命', colors.text4],
    [3, '待命', colors.text4],
  ])('phase %s reads %s', (phase, label, color) => {
    expect(phaseLook(phase)).toMatchObject({ label, color });
  });

  it('names stages by position', () => {
    expect([1, 2, 3, 4, 7].map(stageName)).toEqual(['趋势', '回调', '扳机', '第4段', '第7段']);
  });

  it.each([
    ['CN.CZCE.MA701', 'MA701'],
    ['SC 原油主连', 'SC 原油主连'],
    ['a.b.', ''],
    [undefined, ''],
    [42, ''],
  ])('short symbol of %s is %s', (sym, short) => {
    expect(shortSymbol(sym)).toBe(short);
  });
});

describe('derived chain values', () => {
  it.each<[string, Partial<ChainState>, boolean]>([
    ['full chain, armed', { phase: 'armed', stage: 3, chain_len: 3 }, true],
    ['stage beyond the length', { phase: 'progressing', stage: 4, chain_len: 3 }, true],
    ['one step short', { phase: 'armed', stage: 2, chain_len: 3 }, false],
    ['length 0, armed', { phase: 'armed', stage: 3, chain_len: 0 }, false],
    ['length 0, fired', { phase: 'fired', stage: 0, chain_len: 0 }, true],
    ['no length, fired', { phase: 'fired' }, true],
    ['no stage', { phase: 'armed', chain_len: 3 }, false],
  ])('at trigger: %s', (_, chain, expected) => {
    expect(atTrigger(chain)).toBe(expected);
  });

  it.each<[Partial<ChainState>, number]>([
    [{}, 0],
    [{ cooldown_until: null }, 0],
    [{ cooldown_until: NOW - 5 }, 0],
    [{ cooldown_until: NOW + 90.9 }, 90],
  ])('cooldown left of %j', (chain, left) => {
    expect(chainCooldownLeft(chain, NOW)).toBe(left);
  });
});

const c = (symbol: string, rule_id: string, more: Partial<ChainState> = {}): ChainState => ({
  symbol,
  rule_id,
  phase: 'idle',
  stage: 0,
  chain_len: 3,
  ...more,
});

describe('chain list', () => {
  const chains = [
    c('CN.SHFE.rb2701', 'ma-breakout'),
    c('CN.CZCE.TA701', 'range-break', { phase: 'cooldown', cooldown_until: NOW + 600 }),
    c('CN.CZCE.MA701', 'trend-pullback', { phase: 'armed', stage: 3 }),
    c('CN.DCE.i2701', 'breakout', { phase: 'cooldown', stage: 3, cooldown_until: NOW + 60 }),
    c('CN.CZCE.AP701', 'volume-spike', { phase: 'cooldown', cooldown_until: NOW - 1 }),
    c('CN.CZCE.FG701', 'breakout', { phase: 'fired', stage: 1 }),
  ];
  const order = (search: string) => chainList(chains, search, NOW).map((x) => `${x.symbol}|${x.rule_id}`);

  it('puts chains at trigger first, then those cooling down, then the rest, each by symbol', () => {
    expect(order('')).toEqual([
      'CN.CZCE.FG701|breakout',
      'CN.CZCE.MA701|trend-pullback',
      'CN.DCE.i2701|breakout',
      'CN.CZCE.TA701|range-break',
      'CN.CZCE.AP701|volume-spike',
      'CN.SHFE.rb2701|ma-breakout',
    ]);
  });

  it.each([
    ['ma701', ['CN.CZCE.MA701|trend-pullback']],
    ['  BREAKOUT ', ['CN.CZCE.FG701|breakout', 'CN.DCE.i2701|breakout', 'CN.SHFE.rb2701|ma-breakout']],
    ['czce.', ['CN.CZCE.FG701|breakout', 'CN.CZCE.MA701|trend-pullback', 'CN.CZCE.TA701|range-break', 'CN.CZCE.AP701|volume-spike']],
    ['nothing', []],
  ])('search %j', (search, expected) => {
    expect(order(search)).toEqual(expected);
  });

  it('summarises the head: counts, trigger symbols and cooling chains', () => {
    const withDup = [...chains, c('CN.CZCE.MA701', 'other', { phase: 'fired', stage: 3 })];
    expect(chainSummary(withDup, NOW)).toEqual({
      total: 7,
      symbols: 6,
      triggerSymbols: ['CN.CZCE.FG701', 'CN.CZCE.MA701', 'CN.DCE.i2701'],
      cooling: 2,
    });
  });

  it('reads the sample chains: PTA fired and fuel oil at its last stage are at trigger', () => {
    const now = Math.floor(Date.now() / 1000);
    const sum = chainSummary(samples.chains.map((x) => readChainState(x) ?? {}), now);
    expect(sum.triggerSymbols).toEqual(['FU 燃料油主连', 'TA PTA 主连']);
    expect(sum.cooling).toBe(2);
  });
});

describe('stage bar', () => {
  const look = (chain: Partial<ChainState>) =>
    stageSegments(chain)
      .map((s) => (s.met ? (s.outline ? 'M*' : 'M') : '.'))
      .join(' ');

  it.each<[string, Partial<ChainState>, string]>([
    ['stage 0: nothing met, no outline', { phase: 'idle', stage: 0, chain_len: 3 }, '. . .'],
    ['stage 1 of 3', { phase: 'progressing', stage: 1, chain_len: 3 }, 'M* . .'],
    ['stage 2 of 3', { phase: 'armed', stage: 2, chain_len: 3 }, 'M M* .'],
    ['all met, armed', { phase: 'armed', stage: 3, chain_len: 3 }, 'M M M*'],
    ['all met, fired: no outline', { phase: 'fired', stage: 3, chain_len: 3 }, 'M M M'],
    ['stage past the length', { phase: 'cooldown', stage: 5, chain_len: 3 }, 'M M M*'],
    ['length 0 draws three', { phase: 'armed', stage: 1, chain_len: 0 }, 'M* . .'],
    ['length absent draws three', { stage: 2 }, 'M M* .'],
    ['four stages', { phase: 'armed', stage: 4, chain_len: 4 }, 'M M M M*'],
    ['negative stage', { stage: -2, chain_len: 3 }, '. . .'],
  ])('%s', (_, chain, expected) => {
    expect(look(chain)).toBe(expected);
  });

  it('colours met segments ok, or primary once fired; unmet in the block colour; tooltips name the stage', () => {
    const armed = stageSegments({ phase: 'armed', stage: 1, chain_len: 4 });
    expect(armed.map((s) => s.color)).toEqual([colors.ok, colors.block, colors.block, colors.block]);
    expect(armed.map((s) => s.title)).toEqual(['趋势 · 已满足', '回调 · 未满足', '扳机 · 未满足', '第4段 · 未满足']);
    expect(stageSegments({ phase: 'fired', stage: 2, chain_len: 3 }).map((s) => s.color)).toEqual([
      colors.primary,
      colors.primary,
      colors.block,
    ]);
  });

  it('draws a wild chain length with a bounded number of segments', () => {
    expect(stageSegments({ stage: 3, chain_len: 1e9 }).length).toBeLessThanOrEqual(12);
  });
});
