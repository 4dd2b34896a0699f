import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { Fill } from '../../../core/records';
import { FILL_ROW_H, FillsTable, fillWindow } from './TradeList';

afterEach(cleanup);

describe('the fills list draws only the rows in view', () => {
  it.each([
    // [count, scrollTop, window]
    [0, 0, [0, 0]],
    [5, 0, [0, 5]],
    [1000, 0, [0, 22]],
    [1000, 15 * FILL_ROW_H, [7, 37]],
    [1000, 15 * FILL_ROW_H + 29, [7, 37]],
    [1000, 999 * FILL_ROW_H, [991, 1000]],
    [20, 5000, [12, 20]],
    [1000, -50, [0, 22]],
  ])('%i fills scrolled to %i px: rows %j', (count, top, want) => {
    expect(fillWindow(count, top)).toEqual(want);
  });

  it('keeps the scroll height of the whole list and follows the scroll', () => {
    const fills: Fill[] = Array.from({ length: 1000 }, (_, i) => ({ id: i, ts: 1_765_000_000 - i * 60, kind: 'entry', symbol: `rb${i}`, side: 'buy', qty: 1, price: 1, fee: 1 }));
    render(<FillsTable fills={fills} />);
    const rows = () => screen.getAllByTestId('fill-row');
    const spacers = () => Array.from(screen.getByTestId('fills-table').querySelectorAll('tbody > tr[aria-hidden]')).map((r) => parseInt((r as HTMLElement).style.height, 10));
    expect(rows()).toHaveLength(22);
    expect(rows()[0].textContent).toContain('rb0');
    expect(spacers()).toEqual([(1000 - 22) * FILL_ROW_H]);
    const box = screen.getByTestId('fills-box');
    box.scrollTop = 500 * FILL_ROW_H;
    fireEvent.scroll(box);
    expect(rows()[0].textContent).toContain('rb492');
    expect(rows()).toHaveLength(30);
    expect(spacers()).toEqual([492 * FILL_ROW_H, (1000 - 522) * FILL_ROW_H]);
  });
});
