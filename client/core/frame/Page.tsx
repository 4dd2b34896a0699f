import type { CSSProperties, ReactNode } from 'react';
import { PageHeader, type PageHeaderProps } from './PageHeader';

export interface PageProps extends PageHeaderProps {
  /** Style of the body below the header (padding, layout). */
  bodyStyle?: CSSProperties;
  /** Whether the body scrolls as a whole (default); false for pages whose columns scroll on their own. */
  scroll?: boolean;
  children?: ReactNode;
}

/**
 * A page of the main window: its header and a body filling the rest of the column. The window
 * itself never scrolls; the body does (or its columns, with `scroll` false).
 */
export function Page({ title, subtitle, right, bodyStyle, scroll = true, children }: PageProps) {
  return (
    <div style={{ flex: 1, minHeight: 0, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
      <PageHeader title={title} subtitle={subtitle} right={right} />
      <div
        data-testid="page-body"
        style={{
          flex: 1,
          minHeight: 0,
          minWidth: 0,
          overflowY: scroll ? 'auto' : 'hidden',
          overflowX: 'hidden',
          position: 'relative',
          ...bodyStyle,
        }}
      >
        {children}
      </div>
    </div>
  );
}

/** A centred spinner for a page body that is still loading. */
export function PageLoading() {
  return (
    <div style={{ height: '100%', minHeight: 200, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <span className="spinner" role="status" aria-label="加载中" />
    </div>
  );
}
