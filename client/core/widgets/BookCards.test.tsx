import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { colors } from '../frame/tokens';
import { samples } from '../samples';
import { BookCards, parseCapital } from './BookCards';

const rgb = (c: string) => {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
};

function renderBooks(books: unknown[] = samples.books.books ?? [], active = 'option') {
  const onPick = vi.fn();
  const onSetCapital = vi.fn();
  const utils = render(<BookCards books={books} active={active} onPick={onPick} onSetCapital={onSetCapital} />);
  return { ...utils, onPick, onSetCapital, cards: () => screen.getAllByTestId('book-card') };
}

describe('book cards', () => {
  it('shows one card per book in equal columns, the active one marked', () => {
    const { cards } = renderBooks();
    expect(screen.getByTestId('book-cards').style.gridTemplateColumns).toBe('repeat(3, minmax(0, 1fr))');
    expect(cards().map((c) => c.dataset.active)).toEqual(['true', 'false', 'false']);
    const [option, crypto, us] = cards();
    expect(option.textContent).toContain('期权期权在跑157.8 万-21.09%持仓 52本金 200.0 万');
    expect(crypto.textContent).toBe('加密合约在跑10.0 万+0.00%持仓 0资金费 -12本金 10.0 万');
    expect(us.textContent).toContain('美股合约待开仓');
    expect(within(crypto).getByText('资金费 -12').getAttribute('title')).toBe('加密永续的资金费，每 8 小时结算；正 = 付出');
    expect(within(option).queryByText(/资金费/)).toBeNull();
  });

  it.each([
    [-0.2109, '-21.09%', colors.down],
    [0.034, '+3.40%', colors.up],
    [0, '+0.00%', colors.text3],
  ])('return %s reads %s', (return_pct, text, color) => {
    renderBooks([{ book: 'b', label: 'B', equity: 5000, return_pct }]);
    const ret = screen.getByTestId('book-return');
    expect(ret.textContent).toBe(text);
    expect(ret.style.color).toBe(rgb(color));
  });

  it.each([
    [{ equity: 8120.4, initial_cash: 2000000 }, '8120', '本金 200.0 万'],
    [{ initial_cash: 2000000 }, '200.0 万', '本金 200.0 万'],
    [{ equity: 15000, initial_cash: 0 }, '1.5 万', '本金 跟随配置'],
    [{}, '—', '本金 跟随配置'],
  ])('equity and start capital of %j', (fields, equity, capital) => {
    renderBooks([{ book: 'b', label: 'B', ...fields }]);
    expect(screen.getByTestId('book-equity').textContent).toBe(equity);
    expect(screen.getByRole('button', { name: capital }).getAttribute('title')).toBe('点一下改这本账的起始本金（下次重置生效）');
    expect(screen.queryByTestId('book-return')).toBeNull();
  });

  it('picking a card reports its key', () => {
    const { cards, onPick } = renderBooks();
    fireEvent.click(cards()[1]);
    fireEvent.keyDown(cards()[2], { key: 'Enter' });
    expect(onPick.mock.calls).toEqual([['crypto'], ['us']]);
  });

  it('shows nothing without books', () => {
    const { container } = renderBooks([]);
    expect(container.innerHTML).toBe('');
    render(<BookCards books={null} onPick={() => {}} onSetCapital={() => {}} />);
    expect(screen.queryByTestId('book-cards')).toBeNull();
  });
});

describe('start capital edit', () => {
  it.each([
    ['3000000{Enter}', 3000000],
    ['2,500,000{Enter}', 2500000],
    ['0{Enter}', null],
    ['abc{Enter}', null],
    ['-5{Enter}', null],
    ['{Enter}', null],
    ['Infinity{Enter}', null],
    ['3000000{Escape}', null],
  ])('typing %s reports %s', async (keys, amount) => {
    const user = userEvent.setup();
    const { onSetCapital, onPick } = renderBooks();
    await user.click(screen.getAllByRole('button', { name: '本金 200.0 万' })[0]);
    expect(onPick).not.toHaveBeenCalled();
    const input = screen.getByRole('textbox', { name: '起始本金' });
    expect((input as HTMLInputElement).value).toBe('2000000');
    expect(document.activeElement).toBe(input);
    await user.clear(input);
    await user.type(input, keys);
    expect(screen.queryByRole('textbox', { name: '起始本金' })).toBeNull();
    if (amount === null) expect(onSetCapital).not.toHaveBeenCalled();
    else expect(onSetCapital).toHaveBeenCalledWith('option', amount);
    expect(onPick).not.toHaveBeenCalled();
    expect(screen.getAllByRole('button', { name: '本金 200.0 万' })).toHaveLength(2);
  });

  it('typing replaces the shown amount; leaving the input by clicking elsewhere reports it', async () => {
    const user = userEvent.setup();
    const { onSetCapital } = renderBooks();
    await user.click(screen.getByRole('button', { name: '本金 10.0 万' }));
    await user.keyboard('150000.5');
    await user.click(document.body);
    expect(onSetCapital).toHaveBeenCalledWith('crypto', 150000.5);
  });

  it.each([
    ['', null],
    ['  ', null],
    ['1e6', 1e6],
    ['0.01', 0.01],
    ['NaN', null],
    ['1,000', 1000],
  ])('parse %j', (text, amount) => {
    expect(parseCapital(text)).toBe(amount);
  });
});

describe('hostile books', () => {
  it('reads around wrong types and renders markup as text', () => {
    const { container } = renderBooks([
      null,
      'x',
      { book: '<i>k</i>', label: '<img src=x onerror=alert(1)>', live: 'yes', equity: '100', initial_cash: 'lots', return_pct: 'NaN', funding: {}, positions: '3', instrument: 5 },
    ]);
    expect(container.querySelector('img, i')).toBeNull();
    const card = screen.getByTestId('book-card');
    expect(card.textContent).toBe('<img src=x onerror=alert(1)>合约待开仓—持仓 0本金 跟随配置');
  });
});
