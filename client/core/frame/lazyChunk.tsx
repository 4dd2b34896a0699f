/**
 * Loading in pieces. The first start loads the frame, the connection layer and the Today page; every
 * other page, the pop-out window and the heavy views arrive as chunks of their own when first shown:
 *
 *   const TradePage = lazyChunk(() => import('../../pages/trade/TradePage').then((m) => m.TradePage));
 *
 * gives a component that shows the frame's loading block while its chunk arrives, then the page; and
 * when the chunk cannot be fetched, a failure state whose "重试" fetches it again (never a blank page).
 * A chunk fetched once is drawn at once on every later visit. A view inside a page names its own
 * loading block and failure text with `<ChunkBoundary loading={…} what="…">` around it (or with the
 * options of `lazyChunk`).
 *
 * Two views must never reach the first start: the charting kit ("lightweight-charts") loads with the
 * first view that draws a chart, the Markdown view with the first answer it renders. Import them only
 * from modules that are themselves behind a `lazyChunk` (a page other than Today, or a view inside a
 * Today card: `lazyChunk(() => import('./PriceChart').then((m) => m.PriceChart), { loading: <SpinnerBlock padding={12} /> })`).
 * The Markdown view lives in a folder named "markdown" or a file "Markdown….tsx"; the build fails when
 * the first start would load either (client/vite.config.ts), and the end-to-end test
 * tests/e2e/loading.test.ts fails when the first start fetches either, another page or an overlay.
 */
import { createContext, createElement, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { PageLoading } from './Page';

export interface ChunkBoundaryProps {
  children?: ReactNode;
  /** Shown while a chunk inside arrives; the page loading block unless given. */
  loading?: ReactNode;
  /** What failed to load, in the failure state ("页面" unless given). */
  what?: string;
}

const ChunkContext = createContext<Omit<ChunkBoundaryProps, 'children'>>({});

/** The loading block and the failure text of the lazy chunks inside. */
export function ChunkBoundary({ children, loading, what }: ChunkBoundaryProps) {
  const value = useMemo(() => ({ loading, what }), [loading, what]);
  return <ChunkContext.Provider value={value}>{children}</ChunkContext.Provider>;
}

export interface LazyChunkOptions {
  /** Shown while the chunk arrives; the page loading block unless given. */
  loading?: ReactNode;
  /** Shown when the chunk cannot be fetched; `retry` fetches it again. The page failure state unless given. */
  failure?: (retry: () => void) => ReactNode;
}

export interface LazyChunk<P extends object> {
  (props: P): ReactNode;
  /** Starts fetching the chunk unless it is fetched or on its way. */
  preload(): void;
}

type Status<P> =
  | { kind: 'idle' }
  | { kind: 'pending' }
  | { kind: 'loaded'; component: ComponentType<P> }
  | { kind: 'failed'; attempt: number };

/** A component drawn by the module that `load` fetches, fetched when first mounted (or preloaded). */
export function lazyChunk<P extends object>(load: () => Promise<ComponentType<P>>, options: LazyChunkOptions = {}): LazyChunk<P> {
  let status: Status<P> = { kind: 'idle' };
  let attempts = 0;
  const listeners = new Set<() => void>();
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };
  const current = () => status;
  const set = (next: Status<P>) => {
    status = next;
    for (const l of [...listeners]) l();
  };
  const fetchChunk = () => {
    if (status.kind === 'pending' || status.kind === 'loaded') return;
    const attempt = ++attempts;
    set({ kind: 'pending' });
    load().then(
      (component) => set({ kind: 'loaded', component }),
      (error: unknown) => {
        console.warn('[chunk] 界面文件没有取到', error);
        set({ kind: 'failed', attempt });
      },
    );
  };

  function Chunk(props: P): ReactNode {
    const now = useSyncExternalStore(subscribe, current, current);
    const around = useContext(ChunkContext);
    // A failure of an attempt made before this view was shown is not its own: the view fetches again.
    const [firstAttempt] = useState(() => (status.kind === 'pending' ? attempts : attempts + 1));
    useEffect(fetchChunk, []);
    if (now.kind === 'loaded') return createElement(now.component, props);
    if (now.kind === 'failed' && now.attempt >= firstAttempt) {
      return options.failure ? options.failure(fetchChunk) : <ChunkFailure what={around.what ?? '页面'} compact={around.what !== undefined} onRetry={fetchChunk} />;
    }
    if (options.loading !== undefined) return options.loading;
    return around.loading !== undefined ? around.loading : <PageLoading />;
  }
  Chunk.preload = fetchChunk;
  return Chunk;
}

/** The failure state: what could not be loaded, and "重试"; filling the page, or compact inside a view. */
export function ChunkFailure({ what, onRetry, compact = false }: { what: string; onRetry: () => void; compact?: boolean }) {
  const fill = compact ? { padding: '4px 0 12px' } : { height: '100%', minHeight: 160 };
  return (
    <div role="alert" style={{ ...fill, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center' }}>
      <EmptyState hint="界面文件没有取到，可以再试一次。" style={{ padding: compact ? '8px 0' : '28px 0 12px' }}>
        {`${what}加载失败`}
      </EmptyState>
      <Button onClick={onRetry}>重试</Button>
    </div>
  );
}
