import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import type { NewsItem } from '../../core/records';
import { BLOCK_ROWS, EAGER_ROWS, RowList } from './ClusterCard';

/** jsdom has no IntersectionObserver: this one reports an element as in reach when the test says so. */
class ReachObserver {
  static all: ReachObserver[] = [];
  readonly targets: Element[] = [];
  constructor(private readonly callback: IntersectionObserverCallback) {
    ReachObserver.all.push(this);
  }
  observe(el: Element) {
    this.targets.push(el);
  }
  disconnect() {
    this.targets.length = 0;
  }
  static reach(el: Element) {
    for (const o of ReachObserver.all) {
      if (o.targets.includes(el)) o.callback([{ isIntersecting: true, target: el } as IntersectionObserverEntry], o as unknown as IntersectionObserver);
    }
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  ReachObserver.all = [];
});

const items = (n: number, from = 0): NewsItem[] => Array.from({ length: n }, (_, i) => ({ id: `n_${from + i}`, title: `T${from + i}` }));
const rows = () => screen.queryAllByTestId('news-item').map((r) => r.querySelector('.lp-news-title')!.textContent);
const pending = () => screen.queryAllByTestId('news-rows-pending');

describe('long item lists mount block by block', () => {
  it('a short list is mounted whole; a long one mounts its first block and the blocks that come within reach, and keeps them', () => {
    vi.stubGlobal('IntersectionObserver', ReachObserver);
    const open = () => {};
    const { rerender } = render(<RowList items={items(EAGER_ROWS)} accent={null} onOpen={open} />);
    expect(rows()).toHaveLength(EAGER_ROWS);
    expect(pending()).toHaveLength(0);

    // grown past the short length: what was mounted stays, the new rows wait for the view
    const grown = [...items(EAGER_ROWS), ...items(40, EAGER_ROWS)];
    rerender(<RowList items={grown} accent={null} onOpen={open} />);
    expect(rows()).toHaveLength(EAGER_ROWS);
    expect(pending()).toHaveLength(2);

    act(() => ReachObserver.reach(pending()[0]));
    expect(rows()).toHaveLength(EAGER_ROWS + BLOCK_ROWS);
    expect(rows().slice(EAGER_ROWS - 1, EAGER_ROWS + 1)).toEqual([`T${EAGER_ROWS - 1}`, `T${EAGER_ROWS}`]);

    // a fresh long list: only its first block at once, every row in order once all are reached
    const { unmount } = render(<RowList items={items(200, 1000)} accent={null} onOpen={open} />);
    unmount();
    rerender(<RowList items={items(200, 1000)} accent={null} onOpen={open} />);
    expect(rows()).toHaveLength(BLOCK_ROWS);
    expect(pending()).toHaveLength(200 / BLOCK_ROWS - 1);
    while (pending().length) act(() => ReachObserver.reach(pending()[0]));
    expect(rows()).toEqual(items(200, 1000).map((i) => i.title));
  });

  it('without IntersectionObserver every row is mounted', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    render(<RowList items={items(150)} accent={null} onOpen={() => {}} />);
    expect(rows()).toHaveLength(150);
  });
});
