import { StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { ChunkBoundary, lazyChunk, type LazyChunkOptions } from './lazyChunk';

/** A chunk whose fetches the test answers one by one. */
function scriptedChunk(options?: LazyChunkOptions) {
  const fetches: Array<{ resolve(): void; reject(e: unknown): void }> = [];
  const View = ({ label }: { label: string }) => <h1>{label}</h1>;
  const Chunk = lazyChunk<{ label: string }>(
    () =>
      new Promise((resolve, reject) => {
        fetches.push({ resolve: () => resolve(View), reject });
      }),
    options,
  );
  return { Chunk, fetches };
}

const settle = () => act(async () => {});
const offline = () => new TypeError('Failed to fetch dynamically imported module');

describe('lazy chunks', () => {
  it('show the loading block while the chunk arrives, then the view; later views fetch nothing', async () => {
    const { Chunk, fetches } = scriptedChunk();
    const view = render(
      <StrictMode>
        <Chunk label="交易台" />
      </StrictMode>,
    );
    expect(screen.getByRole('status', { name: '加载中' })).toBeTruthy();
    expect(fetches).toHaveLength(1);
    await act(async () => fetches[0].resolve());
    expect(screen.getByRole('heading', { name: '交易台' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();

    view.unmount();
    render(<Chunk label="又一次" />);
    expect(screen.getByRole('heading', { name: '又一次' })).toBeTruthy();
    expect(fetches).toHaveLength(1);
  });

  it('a failed fetch shows the failure state until "重试" brings the view', async () => {
    const { Chunk, fetches } = scriptedChunk();
    render(<Chunk label="研究台" />);
    await act(async () => fetches[0].reject(offline()));
    expect(screen.getByRole('alert').textContent).toContain('页面加载失败');

    // A failed retry keeps the failure state; the third fetch brings the view.
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(fetches).toHaveLength(2);
    expect(screen.getByRole('status', { name: '加载中' })).toBeTruthy();
    await act(async () => fetches[1].reject(offline()));
    expect(screen.getByRole('alert')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(fetches).toHaveLength(3);
    await act(async () => fetches[2].resolve());
    expect(screen.getByRole('heading', { name: '研究台' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a visit after a failed one fetches again instead of showing the old failure', async () => {
    const { Chunk, fetches } = scriptedChunk();
    const first = render(<Chunk label="交易台" />);
    await act(async () => fetches[0].reject(offline()));
    expect(screen.getByRole('alert')).toBeTruthy();
    first.unmount();

    render(<Chunk label="交易台" />);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('status', { name: '加载中' })).toBeTruthy();
    await settle();
    expect(fetches).toHaveLength(2);
    await act(async () => fetches[1].resolve());
    expect(screen.getByRole('heading', { name: '交易台' })).toBeTruthy();
  });

  it('a boundary names the loading block and the failure of the views inside; options name their own', async () => {
    const inside = scriptedChunk();
    const own = scriptedChunk({ loading: <p>画图中</p>, failure: (retry) => <button onClick={retry}>图表重来</button> });
    render(
      <ChunkBoundary what="处理过程" loading={<p>取处理过程</p>}>
        <inside.Chunk label="过程" />
        <own.Chunk label="图表" />
      </ChunkBoundary>,
    );
    expect(screen.getByText('取处理过程')).toBeTruthy();
    expect(screen.getByText('画图中')).toBeTruthy();
    await act(async () => {
      inside.fetches[0].reject(offline());
      own.fetches[0].reject(offline());
    });
    expect(screen.getByRole('alert').textContent).toContain('处理过程加载失败');
    fireEvent.click(screen.getByRole('button', { name: '图表重来' }));
    await act(async () => own.fetches[1].resolve());
    expect(screen.getByRole('heading', { name: '图表' })).toBeTruthy();
  });

  it('preload starts the one fetch that the view then uses', async () => {
    const { Chunk, fetches } = scriptedChunk();
    Chunk.preload();
    Chunk.preload();
    expect(fetches).toHaveLength(1);
    await act(async () => fetches[0].resolve());
    render(<Chunk label="设置" />);
    expect(screen.getByRole('heading', { name: '设置' })).toBeTruthy();
    expect(fetches).toHaveLength(1);
  });
});
