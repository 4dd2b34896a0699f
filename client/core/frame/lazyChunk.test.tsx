import { Component, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { ChunkBoundary, lazyChunk } from './lazyChunk';

/** A chunk whose fetches the test answers one by one. */
function scriptedChunk() {
  const fetches: Array<{ resolve(): void; reject(e: unknown): void }> = [];
  const Page = ({ label }: { label: string }) => <h1>{label}</h1>;
  const Chunk = lazyChunk<{ label: string }>(
    () =>
      new Promise((resolve, reject) => {
        fetches.push({ resolve: () => resolve(Page), reject });
      }),
  );
  return { Chunk, fetches };
}

const settle = () => act(async () => {});

class Outer extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(e: unknown) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
  render() {
    return this.state.error ? <p>outer caught: {this.state.error}</p> : this.props.children;
  }
}

describe('lazy chunks', () => {
  it('show the loading block while the chunk arrives, then the component; a second mount fetches nothing', async () => {
    const { Chunk, fetches } = scriptedChunk();
    const view = render(
      <ChunkBoundary>
        <Chunk label="交易台" />
      </ChunkBoundary>,
    );
    expect(screen.getByRole('status', { name: '加载中' })).toBeTruthy();
    expect(fetches).toHaveLength(1);
    await act(async () => fetches[0].resolve());
    expect(screen.getByRole('heading', { name: '交易台' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();

    view.unmount();
    render(
      <ChunkBoundary>
        <Chunk label="又一次" />
      </ChunkBoundary>,
    );
    expect(screen.getByRole('heading', { name: '又一次' })).toBeTruthy();
    expect(fetches).toHaveLength(1);
  });

  it('a failed fetch shows the failure state; "重试" fetches again and shows the component', async () => {
    const { Chunk, fetches } = scriptedChunk();
    render(
      <ChunkBoundary what="研究台">
        <Chunk label="研究台" />
      </ChunkBoundary>,
    );
    await act(async () => fetches[0].reject(new TypeError('Failed to fetch dynamically imported module')));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('研究台加载失败');

    // A second failure keeps the failure state; the third fetch succeeds.
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await settle();
    expect(fetches).toHaveLength(2);
    expect(screen.getByRole('status', { name: '加载中' })).toBeTruthy();
    await act(async () => fetches[1].reject(new TypeError('offline')));
    expect(screen.getByRole('alert')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await settle();
    expect(fetches).toHaveLength(3);
    await act(async () => fetches[2].resolve());
    expect(screen.getByRole('heading', { name: '研究台' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a new reset key (another route) clears the failure, and the next visit fetches again', async () => {
    const { Chunk, fetches } = scriptedChunk();
    const Other = () => <h1>今日</h1>;
    const at = (path: string) => (
      <ChunkBoundary resetKey={path}>{path === '/trade' ? <Chunk label="交易台" /> : <Other />}</ChunkBoundary>
    );
    const view = render(at('/trade'));
    await act(async () => fetches[0].reject(new TypeError('offline')));
    expect(screen.getByRole('alert')).toBeTruthy();

    view.rerender(at('/'));
    await settle();
    expect(screen.getByRole('heading', { name: '今日' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();

    view.rerender(at('/trade'));
    await settle();
    expect(fetches).toHaveLength(2);
    await act(async () => fetches[1].resolve());
    expect(screen.getByRole('heading', { name: '交易台' })).toBeTruthy();
  });

  it('preload starts the one fetch that rendering then uses', async () => {
    const { Chunk, fetches } = scriptedChunk();
    const preloaded = Chunk.preload();
    expect(fetches).toHaveLength(1);
    fetches[0].resolve();
    await preloaded;
    render(
      <ChunkBoundary>
        <Chunk label="设置" />
      </ChunkBoundary>,
    );
    expect(await screen.findByRole('heading', { name: '设置' })).toBeTruthy();
    expect(fetches).toHaveLength(1);
  });

  it('errors other than a failed fetch pass on to the boundary above', async () => {
    const Broken = (): ReactNode => {
      throw new Error('render fault');
    };
    const quiet = console.error;
    console.error = () => {};
    try {
      render(
        <Outer>
          <ChunkBoundary>
            <Broken />
          </ChunkBoundary>
        </Outer>,
      );
    } finally {
      console.error = quiet;
    }
    expect(screen.getByText('outer caught: render fault')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
