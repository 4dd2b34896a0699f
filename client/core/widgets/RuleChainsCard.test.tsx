import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ChainState } from '../records';
import { samples } from '../samples';
import { RuleChainsCard } from './RuleChainsCard';
import { StageBar } from './StageBar';

const NOW = 1_800_000_000;
const armedAt = (symbol: string): ChainState => ({ symbol, rule_id: 'breakout', phase: 'armed', stage: 3, chain_len: 3 });

describe('rule chains card, collapsed', () => {
  it('shows counts, up to eight trigger buttons with "+{rest}", and the cooling count', () => {
    const nine = ['CN.A.s1', 'CN.A.s2', 'CN.A.s3', 'CN.A.s4', 'CN.A.s5', 'CN.A.s6', 'CN.A.s7', 'CN.A.s8', 'CN.A.s9'].map(armedAt);
    const chains = [...nine, { symbol: 'CN.A.s1', rule_id: 'x', phase: 'cooldown', cooldown_until: NOW + 100 }];
    const onFocus = vi.fn();
    render(<RuleChainsCard chains={chains} onFocus={onFocus} now={NOW} />);
    expect(screen.getByText('10 条 · 9 个标的')).toBeTruthy();
    const trig = screen.getByText('扳机 9');
    expect(trig.getAttribute('title')).toBe('趋势 → 回调 → 扳机 三段条件都已满足，随时可能出信号');
    const buttons = screen.getAllByTitle(/^把主图切到 /);
    expect(buttons.map((b) => b.textContent)).toEqual(['s1', 's2', 's3', 's4', 's5', 's6', 's7', 's8']);
    expect(screen.getByText('+1')).toBeTruthy();
    expect(screen.getByText('冷却 1')).toBeTruthy();
    fireEvent.click(screen.getByTitle('把主图切到 CN.A.s3'));
    expect(onFocus).toHaveBeenCalledWith('CN.A.s3');
    expect(screen.queryByPlaceholderText('搜标的或规则，例如 MA701 / breakout')).toBeNull();
  });

  it('without chains at trigger says so and shows no cooling count when none cools', () => {
    render(<RuleChainsCard chains={[{ symbol: 'a', phase: 'idle', stage: 0, chain_len: 3 }]} onFocus={() => {}} now={NOW} />);
    expect(screen.getByText('暂无标的到扳机段')).toBeTruthy();
    expect(screen.queryByText(/^冷却 /)).toBeNull();
    expect(screen.getByText('1 条 · 1 个标的')).toBeTruthy();
  });
});

describe('rule chains card, expanded', () => {
  it('toggles with 全部 / 收起, searches in upper case and lists in the three-group order', async () => {
    const user = userEvent.setup();
    const onFocus = vi.fn();
    const chains: ChainState[] = [
      { symbol: 'CN.SHFE.rb2701', rule_id: 'ma-breakout', phase: 'idle', stage: 0, chain_len: 3 },
      { symbol: 'CN.CZCE.TA701', rule_id: 'range-break', phase: 'cooldown', stage: 0, chain_len: 3, cooldown_until: NOW + 1180, ttl_left: 0 },
      { symbol: 'CN.CZCE.MA701', rule_id: 'trend-pullback', phase: 'armed', stage: 3, chain_len: 3, ttl_left: 6 },
    ];
    render(<RuleChainsCard chains={chains} onFocus={onFocus} now={NOW} />);
    await user.click(screen.getByRole('button', { name: '全部' }));
    const lines = () => screen.getAllByTestId('chain-line');
    expect(lines().map((l) => l.textContent)).toEqual([
      'MA701trend-pullbackTTL 6已布防',
      'TA701range-break冷却 19 分冷却中',
      'rb2701ma-breakout待命',
    ]);
    await user.type(screen.getByPlaceholderText('搜标的或规则，例如 MA701 / breakout'), 'ma701');
    expect(lines()).toHaveLength(1);
    await user.click(within(lines()[0]).getByRole('button', { name: 'MA701' }));
    expect(onFocus).toHaveBeenCalledWith('CN.CZCE.MA701');
    await user.clear(screen.getByPlaceholderText('搜标的或规则，例如 MA701 / breakout'));
    await user.type(screen.getByPlaceholderText('搜标的或规则，例如 MA701 / breakout'), 'zzz');
    expect(screen.queryAllByTestId('chain-line')).toHaveLength(0);
    expect(screen.getByText('没有匹配「zzz」的链路')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: '收起' }));
    expect(screen.queryByTestId('chain-list')).toBeNull();
  });

  it('renders the sample chains', () => {
    render(<RuleChainsCard chains={samples.chains} onFocus={() => {}} defaultExpanded />);
    expect(screen.getByText('4 条 · 4 个标的')).toBeTruthy();
    expect(screen.getAllByTestId('chain-line')).toHaveLength(4);
  });
});

describe('stage bar', () => {
  const marks = () =>
    screen.getAllByTitle(/ · (已满足|未满足)$/).map((s) => `${s.dataset.met === 'true' ? 'M' : '.'}${s.dataset.outline === 'true' ? '*' : ''}`);

  it.each<[Partial<ChainState>, string[], string]>([
    [{ phase: 'idle', stage: 0, chain_len: 3 }, ['.', '.', '.'], 'none'],
    [{ phase: 'armed', stage: 2, chain_len: 3 }, ['M', 'M*', '.'], '1px solid rgba(76,125,255,0.333)'],
    [{ phase: 'fired', stage: 3, chain_len: 3 }, ['M', 'M', 'M'], 'none'],
  ])('%j', (chain, expected, outline) => {
    render(<StageBar chain={chain} />);
    expect(marks()).toEqual(expected);
    const outlined = screen.getAllByTitle(/ · (已满足|未满足)$/).find((s) => s.dataset.outline === 'true');
    expect(outlined?.style.outline ?? 'none').toBe(outline);
  });
});

describe('hostile chains', () => {
  it('survives non-objects, wrong types and markup', () => {
    const chains = [
      null,
      7,
      'x',
      { symbol: '<img src=x onerror="window.__pwned=1">', rule_id: '<b>bold</b>', phase: { a: 1 }, stage: '3', chain_len: 'NaN', ttl_left: 'soon', cooldown_until: 'later' },
      { symbol: 12, rule_id: null, phase: 'fired', stage: 1e9, chain_len: 1e9 },
    ];
    const { container } = render(<RuleChainsCard chains={chains as unknown[]} onFocus={() => {}} now={NOW} defaultExpanded />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('b')).toBeNull();
    expect(screen.getByText('<b>bold</b>')).toBeTruthy();
    expect(screen.getAllByTestId('chain-line')).toHaveLength(2);
    expect(screen.getByText('2 条 · 1 个标的')).toBeTruthy();
  });

  it('renders with no chains at all', () => {
    render(<RuleChainsCard chains={undefined} onFocus={() => {}} now={NOW} />);
    expect(screen.getByText('0 条 · 0 个标的')).toBeTruthy();
  });
});
