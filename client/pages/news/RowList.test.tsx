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
  it('a short list is mounted whole, and rows appended to it are mounted at once', () => {
    vi.stubGlobal('IntersectionObserver', ReachObserver);
    const open = () => {};
    const { rerender } = render(<RowList items={items(EAGER_ROWS)} accent={null} onOpen={open} />);
    expect(rows()).toHaveLength(EAGER_ROWS);
    expect(pending()).toHaveLength(0);

    // a page appended by the more button (which the user sees) is mounted at once, rows in order
    const grown = [...items(EAGER_ROWS), ...items(40, EAGER_ROWS)];
    rerender(<RowList items={grown} accent={null} onOpen={open} />);
    expect(rows()).toEqual(grown.map((i) => i.title));
    expect(pending()).toHaveLength(0);
  });

  it('a long list drawn afresh mounts its first block, then each block as it comes within reach, and keeps it', () => {
    vi.stubGlobal('IntersectionObserver', ReachObserver);
    const open = () => {};
    const { rerender } = render(<RowList items={items(200, 1000)} accent={null} onOpen={open} />);
    expect(rows()).toHaveLength(BLOCK_ROWS);
    expect(pending()).toHaveLength(200 / BLOCK_ROWS - 1);
    act(() => ReachObserver.reach(pending()[0]));
    expect(rows()).toHaveLength(2 * BLOCK_ROWS);
    // a new answer for the same list keeps what was mounted
    rerender(<RowList items={[...items(200, 1000)]} accent={null} onOpen={open} />);
    expect(rows()).toHaveLength(2 * BLOCK_ROWS);
    expect(pending()).toHaveLength(200 / BLOCK_ROWS - 2);
    while (pending().length) act(() => ReachObserver.reach(pending()[0]));
    expect(rows()).toEqual(items(200, 1000).map((i) => i.title));
  });

  it('without IntersectionObserver every row is mounted', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    render(<RowList items={items(150)} accent={null} onOpen={() => {}} />);
    expect(rows()).toHaveLength(150);
  });
});
