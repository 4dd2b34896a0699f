/**
 * The update toast of the main window: the offer of a new version, the download progress, the
 * installation and failures. Fixed at the bottom right above the pages, below the command
 * palette and the login overlay. Hidden in every other phase, and always outside the desktop shell.
 */
import type { CSSProperties, ReactNode } from 'react';
import { Spinner } from '../ui/Spinner';
import { MixedText, engine, iso, isolated } from '../ui/Bidi';
import { updateStore, useUpdateState, type UpdateState, type UpdateStore } from './store';

/** Below the command palette (900) and the login overlay (1000), above everything on the pages. */
export const UPDATE_TOAST_Z_INDEX = 800;

export const DISMISS_TOOLTIP = '稍后（下次启动再提醒）';

const SHOWN = new Set(['available', 'downloading', 'installing', 'error']);

/** Megabytes with one decimal. */
export function megabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

/** Title and the line below it for a phase the toast shows; the update's own words (version, error) are marked with `iso`. */
export function toastHead(state: UpdateState): { title: string; line: string } {
  switch (state.phase) {
    case 'available':
      return { title: `发现新版本 ${state.version ? iso(state.version) : ''}`, line: `当前 ${state.currentVersion || '—'} · 下载后自动安装并重启` };
    case 'downloading':
      return { title: '正在下载更新', line: '下载中请勿关闭应用' };
    case 'installing':
      return { title: '正在安装，应用会自动重启', line: '安装完成后会自己打开，不用手动操作' };
    default:
      return { title: '更新失败', line: state.error ? iso(state.error) : '' };
  }
}

/** The figures under the download bar: left the percentage, right the megabytes. */
export function downloadFigures(state: UpdateState): { percent: string; size: string } {
  const known = state.progress != null;
  const percent = known ? `${Math.round((state.progress as number) * 100)}%` : '下载中';
  let size = '';
  if (state.total > 0) size = `${megabytes(state.downloaded)}M / ${megabytes(state.total)}M`;
  else if (state.downloaded > 0) size = `${megabytes(state.downloaded)}M`;
  return { percent, size };
}

const dotColor = (state: UpdateState): string =>
  state.phase === 'error' ? 'var(--up)' : state.phase === 'installing' ? 'var(--ok)' : 'var(--primary)';

const buttonBase: CSSProperties = {
  height: 32,
  minWidth: 0,
  borderRadius: 'var(--radius-btn)',
  fontSize: 12,
  fontWeight: 600,
  cursor: 'pointer',
  whiteSpace: 'nowrap',
};

function Secondary({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" onClick={onClick} style={{ ...buttonBase, flex: 1, background: 'var(--block)', color: 'var(--text2)' }}>
      {children}
    </button>
  );
}

function Primary({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" onClick={onClick} style={{ ...buttonBase, flex: 1.4, background: 'var(--primary)', color: '#fff' }}>
      {children}
    </button>
  );
}

const noteLine: CSSProperties = { fontSize: 11, color: 'var(--text4)', lineHeight: 1.5 };

export function UpdateToast({ store = updateStore }: { store?: UpdateStore }) {
  const state = useUpdateState(store);
  if (!store.supported() || !SHOWN.has(state.phase)) return null;
  const { title, line } = toastHead(state);
  const { phase } = state;
  const install = () => void store.install();

  return (
    <section
      role="status"
      aria-live="polite"
      aria-label="应用更新"
      data-update-phase={phase}
      style={{
        position: 'fixed',
        right: 20,
        bottom: 20,
        width: 392,
        zIndex: UPDATE_TOAST_Z_INDEX,
        background: 'var(--card)',
        border: '1px solid var(--line-strong)',
        borderRadius: 'var(--radius-card-lg)',
        boxShadow: '0 18px 48px rgba(0,0,0,0.55)',
        padding: '14px 16px 13px',
        display: 'flex',
        flexDirection: 'column',
        gap: 10,
      }}
    >
      <div style={{ display: 'flex', alignItems: 'flex-start', gap: 9 }}>
        <span
          data-testid="update-dot"
          aria-hidden
          style={{ flex: 'none', width: 7, height: 7, borderRadius: '50%', marginTop: 7, background: dotColor(state) }}
        />
        <div style={{ flex: 1, minWidth: 0 }}>
          <div style={{ fontSize: 13, fontWeight: 600, color: 'var(--text1)', lineHeight: 1.6 }}>
            <MixedText>{title}</MixedText>
          </div>
          <div data-selectable={phase === 'error' ? '' : undefined} style={{ fontSize: 11, color: 'var(--text4)', lineHeight: 1.6, overflowWrap: 'anywhere' }}>
            <MixedText>{line}</MixedText>
          </div>
        </div>
        {phase === 'available' && (
          <button
            type="button"
            title={DISMISS_TOOLTIP}
            aria-label={DISMISS_TOOLTIP}
            onClick={store.dismiss}
            style={{ flex: 'none', width: 20, height: 20, marginTop: -2, marginRight: -4, borderRadius: 6, color: 'var(--text4)', fontSize: 15, lineHeight: '20px', cursor: 'pointer' }}
          >
            ×
          </button>
        )}
      </div>

      {phase === 'available' && state.notes && (
        <div
          data-testid="update-notes"
          data-selectable=""
          {...isolated()}
          style={{
            padding: '8px 10px',
            borderRadius: 'var(--radius-chip)',
            background: 'var(--block)',
            fontSize: 11,
            lineHeight: 1.65,
            color: 'var(--text3)',
            maxHeight: 96,
            overflowY: 'auto',
            whiteSpace: 'pre-wrap',
            overflowWrap: 'anywhere',
          }}
        >
          {engine(state.notes)}
        </div>
      )}

      {phase === 'downloading' && <DownloadBar state={state} />}

      {phase === 'available' && (
        <div style={{ display: 'flex', gap: 8 }}>
          <Secondary onClick={store.dismiss}>稍后</Secondary>
          <Primary onClick={install}>立即更新</Primary>
        </div>
      )}
      {phase === 'downloading' && <div style={noteLine}>下载完成后自动安装</div>}
      {phase === 'installing' && (
        <div style={{ ...noteLine, display: 'flex', alignItems: 'center', gap: 8 }}>
          <Spinner label="正在启动安装程序" style={{ width: 12, height: 12 }} />
          正在启动安装程序…
        </div>
      )}
      {phase === 'error' && (
        <div style={{ display: 'flex', gap: 8 }}>
          <Secondary onClick={store.reset}>关闭</Secondary>
          <Primary onClick={install}>重试</Primary>
        </div>
      )}
    </section>
  );
}

function DownloadBar({ state }: { state: UpdateState }) {
  const { percent, size } = downloadFigures(state);
  const width = state.progress == null ? 30 : Math.max(0, Math.min(100, state.progress * 100));
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={state.progress == null ? undefined : Math.round(width)}
        style={{ height: 4, borderRadius: 3, background: 'var(--block)', overflow: 'hidden' }}
      >
        <div
          data-testid="update-bar"
          style={{ height: '100%', width: `${width}%`, borderRadius: 3, background: 'var(--primary)', transition: 'width 180ms ease' }}
        />
      </div>
      <div className="tnum" style={{ display: 'flex', justifyContent: 'space-between', fontSize: 11, color: 'var(--text4)' }}>
        <span data-testid="update-percent">{percent}</span>
        <span data-testid="update-size">{size}</span>
      </div>
    </div>
  );
}
