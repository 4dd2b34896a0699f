/**
 * Loading in pieces. The first start loads the frame, the connection layer and the Today page; every
 * other page, the pop-out window and the heavy views arrive as chunks of their own when first shown:
 *
 *   const TradePage = lazyChunk(() => import('../../pages/trade/TradePage').then((m) => m.TradePage));
 *   <ChunkBoundary><TradePage /></ChunkBoundary>
 *
 * The boundary shows the frame's loading block while a chunk arrives and, when it cannot be fetched,
 * a failure state whose "重试" fetches it again (instead of a blank page).
 *
 * Two views must never reach the first start: the charting kit ("lightweight-charts") loads with the
 * first view that draws a chart, the Markdown view with the first answer it renders. Import them only
 * from modules that are themselves behind a `lazyChunk` (a page other than Today, or a view such as
 * `lazyChunk(() => import('./PriceChart').then((m) => m.PriceChart))` inside a Today card). The
 * Markdown view lives in a folder named "markdown" or a file "Markdown….tsx"; the build fails when
 * the first start would load either (client/vite.config.ts).
 */
import { Component, createElement, lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { PageLoading } from './Page';

/** A chunk that could not be fetched; `retry` lets the next render fetch it again. */
export class ChunkLoadError extends Error {
  constructor(
    readonly cause: unknown,
    readonly retry: () => void,
  ) {
    super(cause instanceof Error ? cause.message : String(cause));
    this.name = 'ChunkLoadError';
  }
}

export interface LazyChunk<P extends object> {
  (props: P): ReactNode;
  /** Starts fetching the chunk (a failure is kept for the boundary to show). */
  preload(): Promise<void>;
}

/**
 * A component drawn by the module `load` fetches. While the chunk is on its way the component
 * suspends; a failed fetch throws a `ChunkLoadError` to the nearest `ChunkBoundary`. Unlike a bare
 * `React.lazy`, a failed fetch is not final: the boundary's "重试" fetches again.
 */
export function lazyChunk<P extends object>(load: () => Promise<ComponentType<P>>): LazyChunk<P> {
  let attempt: Promise<ComponentType<P>> | null = null;

  const fetchChunk = (): Promise<ComponentType<P>> => {
    if (!attempt) {
      const current: Promise<ComponentType<P>> = load().catch((cause: unknown) => {
        throw new ChunkLoadError(cause, () => {
          if (attempt !== current) return;
          attempt = null;
          Lazy = makeLazy();
        });
      });
      attempt = current;
    }
    return attempt;
  };
  const makeLazy = () => lazy(async () => ({ default: await fetchChunk() }));
  let Lazy = makeLazy();

  function Chunk(props: P): ReactNode {
    return createElement(Lazy, props);
  }
  Chunk.preload = () => fetchChunk().then(
    () => undefined,
    () => undefined,
  );
  return Chunk;
}

export interface ChunkBoundaryProps {
  children?: ReactNode;
  /** Shown while a chunk arrives; the page loading block unless given. */
  loading?: ReactNode;
  /** What failed to load, in the failure state. */
  what?: string;
  /** A change (the route's path) clears a failure, so the next visit fetches again. */
  resetKey?: unknown;
}

interface ChunkBoundaryState {
  caught: boolean;
  error: unknown;
}

/**
 * Suspense with the loading block, and the failure state for chunks that cannot be fetched. Other
 * errors pass on to the boundaries above, as if this one were not there.
 */
export class ChunkBoundary extends Component<ChunkBoundaryProps, ChunkBoundaryState> {
  state: ChunkBoundaryState = { caught: false, error: null };

  static getDerivedStateFromError(error: unknown): ChunkBoundaryState {
    return { caught: true, error };
  }

  componentDidUpdate(prev: ChunkBoundaryProps): void {
    if (this.state.error instanceof ChunkLoadError && !Object.is(prev.resetKey, this.props.resetKey)) this.retry();
  }

  private retry = (): void => {
    if (this.state.error instanceof ChunkLoadError) this.state.error.retry();
    this.setState({ caught: false, error: null });
  };

  render(): ReactNode {
    const { caught, error } = this.state;
    // An error thrown by the boundary's own rendering goes to the boundary above.
    if (caught && !(error instanceof ChunkLoadError)) throw error;
    if (caught) return <ChunkFailure what={this.props.what ?? '页面'} onRetry={this.retry} />;
    return <Suspense fallback={this.props.loading ?? <PageLoading />}>{this.props.children}</Suspense>;
  }
}

/** The failure state: what could not be loaded, and "重试". */
export function ChunkFailure({ what, onRetry }: { what: string; onRetry: () => void }) {
  return (
    <div
      role="alert"
      data-testid="chunk-failure"
      style={{ height: '100%', minHeight: 160, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center' }}
    >
      <EmptyState hint="界面文件没有取到，可以再试一次。" style={{ paddingBottom: 12 }}>
        {`${what}加载失败`}
      </EmptyState>
      <Button onClick={onRetry}>重试</Button>
    </div>
  );
}
