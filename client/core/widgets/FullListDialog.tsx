import { useMemo, useState } from 'react';
import { createPortal } from 'react-dom';
import { colors } from '../frame/tokens';
import { useEscape } from '../frame/escape';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { SpinnerBlock } from '../ui/Spinner';
import { backdropStyle } from '../ui/backdrop';
import { engine, isolated } from '../ui/Bidi';
import { MomentumTable, ScreenHitList, SpreadTable, type DeepDive } from './ScreenTables';
import { listRows, searchRows } from './screen';

export interface FullListDialogProps {
  /** The filter's name (engine text). */
  title: string;
  hint?: string | null;
  /** All rows of the screen (the "full" read); read leniently. */
  rows: readonly unknown[] | null | undefined;
  note?: string | null;
  loading?: boolean;
  /** The active filter: "momentum" and "spread" get their tables, any other the hit list. */
  filterId: string;
  onClose: () => void;
  onDeepDive?: DeepDive;
}

/** A window-wide layer with every row of a screen, searchable by name, symbol and product. */
export function FullListDialog({ title, hint, rows, note, loading = false, filterId, onClose, onDeepDive }: FullListDialogProps) {
  const all = useMemo(() => listRows(rows), [rows]);
  const [search, setSearch] = useState('');
  const shown = useMemo(() => searchRows(all, search), [all, search]);
  const q = search.trim();

  useEscape(true, () => {
    onClose();
    return true;
  });

  let body;
  if (loading) {
    body = <SpinnerBlock padding={48} />;
  } else if (shown.length === 0) {
    body = <EmptyState>{q ? `没有匹配「${q}」的行` : '没有命中'}</EmptyState>;
  } else if (filterId === 'momentum') {
    body = <MomentumTable rows={shown} size="md" maxHeight="100%" maxWidth={880} onDeepDive={onDeepDive} />;
  } else if (filterId === 'spread') {
    body = <SpreadTable rows={shown} size="md" maxHeight="100%" onDeepDive={onDeepDive} />;
  } else {
    body = <ScreenHitList rows={shown} onDeepDive={onDeepDive} />;
  }

  const layer = (
    <div
      data-testid="full-list-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
      // Below the command palette (900) and the login overlay (1000), which may open over it.
      style={backdropStyle(800, 'rgba(6,8,14,0.62)', 2)}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        style={{
          width: 'min(1180px, 96vw)',
          height: 'min(86vh, 900px)',
          background: colors.card,
          border: `1px solid ${colors.lineStrong}`,
          borderRadius: 14,
          boxShadow: '0 24px 64px rgba(0,0,0,0.5)',
          display: 'flex',
          flexDirection: 'column',
          overflow: 'hidden',
        }}
      >
        <div
          style={{
            display: 'flex',
            alignItems: 'center',
            gap: 12,
            padding: '14px 18px',
            borderBottom: `1px solid ${colors.line}`,
            flex: 'none',
            minWidth: 0,
          }}
        >
          <span
            {...isolated()}
            title={title}
            style={{ fontSize: 15, fontWeight: 600, color: colors.text1, whiteSpace: 'nowrap', minWidth: 0, maxWidth: 360, overflow: 'hidden', textOverflow: 'ellipsis' }}
          >
            {engine(title)}
          </span>
          <span data-testid="full-list-count" className="tnum" style={{ fontSize: 12, color: colors.text4, whiteSpace: 'nowrap' }}>
            {`共 ${all.length} 行${shown.length < all.length ? ` · 筛选后 ${shown.length}` : ''}`}
          </span>
          {hint && (
            <span
              title={hint}
              style={{ fontSize: 11.5, color: colors.text5, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
            >
              {hint}
            </span>
          )}
          <input
            className="input"
            type="search"
            autoFocus
            value={search}
            placeholder="搜索品种 / 合约代码"
            aria-label="搜索品种 / 合约代码"
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') {
                e.preventDefault();
                e.stopPropagation();
                onClose();
              }
            }}
            style={{ marginLeft: 'auto', width: 220, height: 30, flex: 'none' }}
          />
          <Button onClick={onClose} style={{ height: 30 }}>
            关闭
          </Button>
        </div>
        {note && (
          <div
            {...isolated()}
            style={{ padding: '8px 18px', fontSize: 12, color: colors.text4, borderBottom: `1px solid ${colors.line}`, flex: 'none', overflowWrap: 'anywhere' }}
          >
            {engine(note)}
          </div>
        )}
        <div data-testid="full-list-body" style={{ flex: 1, minHeight: 0, overflow: 'auto', padding: '8px 18px 14px', display: 'flex', flexDirection: 'column' }}>
          {body}
        </div>
      </div>
    </div>
  );

  return typeof document === 'undefined' ? layer : createPortal(layer, document.body);
}
