import { memo, useState } from 'react';
import { colors } from '../../core/frame/tokens';
import { fmtRelative } from '../../core/format';
import { engine, isolated } from '../../core/ui/Bidi';
import { useNow } from '../../core/widgets/useNow';
import { STORAGE_BUDGET, deviceName, fmtBytes, storageFill, storageWarn, type SessionRow } from './model';
import type { SessionListSnapshot } from './sessions';

export interface SessionListProps {
  list: SessionListSnapshot;
  /** the current conversation's id */
  current: string;
  /** a turn is running: the current conversation cannot be deleted */
  busy: boolean;
  /** a local row was picked */
  onPick: (row: SessionRow) => void;
  /** a row whose text is on another device was picked */
  onRemote: (row: SessionRow) => void;
  onDelete: (id: string) => void;
  onDeleteLocal: (id: string) => void;
  onKeepLocal: () => void;
}

function Row({
  row,
  current,
  confirming,
  deleting,
  refused,
  canDelete,
  now,
  onPick,
  onRemote,
  onAskDelete,
  onCancel,
  onDelete,
  onDeleteLocal,
  onKeepLocal,
  onEnter,
}: {
  row: SessionRow;
  current: boolean;
  confirming: boolean;
  deleting: boolean;
  refused: boolean;
  canDelete: boolean;
  now: number;
  onPick: () => void;
  onRemote: () => void;
  onAskDelete: () => void;
  onCancel: () => void;
  onDelete: () => void;
  onDeleteLocal: () => void;
  onKeepLocal: () => void;
  onEnter: () => void;
}) {
  const device = deviceName(row.device);
  const title = row.title.trim() === '' ? null : engine(row.title);
  const box = {
    position: 'relative' as const,
    margin: '0 8px 2px',
    padding: '8px 10px 8px 12px',
    borderRadius: 9,
    background: current ? colors.block : undefined,
    cursor: 'pointer',
  };
  const bar = current ? <span style={{ position: 'absolute', left: 0, top: 8, bottom: 8, width: 2.5, borderRadius: 2, background: colors.primary }} /> : null;

  if (confirming || refused) {
    const ask = refused ? '服务端没删成。只删这台电脑上的正文？' : '删掉？';
    const what = refused ? '清单里没有这条，它只在这台电脑上' : row.local ? '这台电脑上的正文一起没' : '另一台设备上那份也再找不到了';
    return (
      <div data-testid="session-row" data-id={row.id} data-confirm={refused ? 'local' : 'delete'} onMouseEnter={onEnter} style={{ ...box, cursor: 'default', background: 'rgba(245,71,92,0.08)' }}>
        {bar}
        <div style={{ fontSize: 12.5, color: colors.text1 }}>{ask}</div>
        <div style={{ fontSize: 11, color: colors.text4, marginTop: 2 }}>{what}</div>
        <div style={{ display: 'flex', gap: 8, marginTop: 6, justifyContent: 'flex-end' }}>
          <button type="button" className="ai-link" onClick={refused ? onKeepLocal : onCancel} disabled={deleting} style={{ fontSize: 12, color: colors.text3 }}>
            取消
          </button>
          <button
            type="button"
            className="ai-link"
            onClick={refused ? onDeleteLocal : onDelete}
            disabled={deleting}
            style={{ fontSize: 12, color: colors.up, fontWeight: 600 }}
          >
            {refused ? '只删本机' : deleting ? '正在删…' : '删除'}
          </button>
        </div>
      </div>
    );
  }

  return (
    <div
      data-testid="session-row"
      data-id={row.id}
      data-current={current ? 'true' : undefined}
      data-row=""
      className="ai-row"
      role="button"
      tabIndex={0}
      title={row.local ? undefined : `正文在${device}上，这台电脑只有清单`}
      onMouseEnter={onEnter}
      onClick={row.local ? onPick : onRemote}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) (row.local ? onPick : onRemote)();
      }}
      style={box}
    >
      {bar}
      <div style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
        <span
          {...(title !== null ? isolated() : {})}
          data-testid="session-title"
          style={{
            flex: 1,
            minWidth: 0,
            overflow: 'hidden',
            textOverflow: 'ellipsis',
            whiteSpace: 'nowrap',
            fontSize: 12.5,
            fontWeight: current ? 600 : 400,
            color: current ? colors.text1 : colors.text2,
          }}
        >
          {title ?? '未命名的对话'}
        </span>
        {canDelete && (
          <button
            type="button"
            className="sess-del"
            title="删除这条会话"
            aria-label="删除这条会话"
            onClick={(e) => {
              e.stopPropagation();
              onAskDelete();
            }}
            style={{ flex: 'none', width: 18, height: 18, lineHeight: '18px', borderRadius: 5, fontSize: 13, color: colors.text4 }}
          >
            ×
          </button>
        )}
      </div>
      <div className="tnum" data-testid="session-meta" style={{ fontSize: 11, color: colors.text5, marginTop: 2, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
        {fmtRelative(row.updated_at > 0 ? row.updated_at : null, now)} · {row.msg_count} 条 ·{' '}
        {row.local ? '本机' : <span style={{ color: colors.warn }}>正文在{device}</span>}
      </div>
    </div>
  );
}

function SessionListBody({ list, current, busy, onPick, onRemote, onDelete, onDeleteLocal, onKeepLocal }: SessionListProps) {
  const [confirm, setConfirm] = useState<string | null>(null);
  // Redrawn when a row's relative time changes, not at every reading of the clock.
  const now = useNow(undefined, true, 30_000, (t) => list.rows.map((row) => fmtRelative(row.updated_at > 0 ? row.updated_at : null, t)).join('\n'));
  const head = list.loading ? '同步中' : list.offline ? '离线' : `${list.total} 条`;
  const warn = storageWarn(list.bytes);

  return (
    <aside
      data-testid="session-list"
      style={{ width: 228, flex: 'none', display: 'flex', flexDirection: 'column', borderRight: `1px solid ${colors.line}`, background: colors.canvas, minHeight: 0 }}
    >
      <div style={{ display: 'flex', alignItems: 'center', height: 40, padding: '0 16px', flex: 'none' }}>
        <span style={{ fontSize: 13, fontWeight: 600, color: colors.text1 }}>会话</span>
        <span data-testid="session-count" style={{ marginLeft: 'auto', fontSize: 11, color: list.offline && !list.loading ? colors.warn : colors.text5 }}>
          {head}
        </span>
      </div>
      {list.offline && (
        <div data-testid="session-offline" style={{ margin: '0 16px 8px', fontSize: 11, color: colors.text4, lineHeight: 1.6 }}>
          清单没拉到，下面是这台电脑上的对话
        </div>
      )}
      <div style={{ flex: 1, minHeight: 0, overflowY: 'auto', paddingBottom: 8 }}>
        {list.rows.length === 0 ? (
          <div data-testid="session-empty" style={{ padding: '20px 16px', fontSize: 12, color: colors.text5, lineHeight: 1.7 }}>
            {list.loading ? '正在拉清单…' : '还没有对话记录。问一句就有了 —— 对话会在这台电脑上留着。'}
          </div>
        ) : (
          list.rows.map((row) => {
            const isCurrent = row.id === current;
            return (
              <Row
                key={row.id}
                row={row}
                current={isCurrent}
                confirming={confirm === row.id}
                deleting={list.deleting.has(row.id)}
                refused={list.refused === row.id}
                canDelete={!(isCurrent && busy)}
                now={now}
                onPick={() => onPick(row)}
                onRemote={() => onRemote(row)}
                onAskDelete={() => setConfirm(row.id)}
                onCancel={() => setConfirm(null)}
                onDelete={() => {
                  setConfirm(null);
                  onDelete(row.id);
                }}
                onDeleteLocal={() => onDeleteLocal(row.id)}
                onKeepLocal={onKeepLocal}
                onEnter={() => {
                  // moving onto another row cancels a confirmation that waits
                  if (confirm !== null && confirm !== row.id) setConfirm(null);
                  if (list.refused !== null && list.refused !== row.id) onKeepLocal();
                }}
              />
            );
          })
        )}
        {list.notice && (
          <div
            role="status"
            data-testid="session-notice"
            style={{
              margin: '8px 12px 0',
              padding: '7px 10px',
              borderRadius: 8,
              fontSize: 11.5,
              lineHeight: 1.6,
              color: colors.warn,
              background: 'rgba(245,165,36,0.10)',
              border: '1px solid rgba(245,165,36,0.28)',
            }}
          >
            {list.notice}
          </div>
        )}
      </div>
      <div data-testid="storage-bar" style={{ flex: 'none', padding: '10px 16px 14px', borderTop: `1px solid ${colors.line}` }}>
        <div style={{ display: 'flex', alignItems: 'center', fontSize: 11, color: colors.text4 }}>
          <span>本机记录</span>
          <span className="tnum" data-testid="storage-figures" style={{ marginLeft: 'auto', color: warn ? colors.warn : colors.text4 }}>
            {fmtBytes(list.bytes)} / {fmtBytes(STORAGE_BUDGET)}
          </span>
        </div>
        <div style={{ height: 3, borderRadius: 2, background: colors.block, marginTop: 6, overflow: 'hidden' }}>
          <div data-testid="storage-fill" style={{ height: '100%', width: `${storageFill(list.bytes)}%`, background: warn ? colors.warn : colors.primary, borderRadius: 2 }} />
        </div>
      </div>
    </aside>
  );
}

/** The conversation list at the left of the page, with its storage bar. */
export const SessionList = memo(SessionListBody);
