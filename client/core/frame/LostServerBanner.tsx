import { useEffect } from 'react';
import { api } from '../api';
import { failures as defaultRegistry, useFailures, type FailureEntry, type FailureRegistry } from '../failures';
import { fmtClock } from '../format';
import { IconRefresh } from '../ui/icons';
import { MixedText, iso } from '../ui/Bidi';
import { colors } from './tokens';

export const BANNER_PROBE_MS = 60_000;

/**
 * "取数失败：" with the first three paths, plus " 等 {count} 项" when there are more. Paths carry
 * engine values (ids, symbols), so each is marked with `iso`.
 */
export function failedPathsText(entries: readonly FailureEntry[]): string {
  const head = entries.slice(0, 3).map((e) => iso(e.path)).join('、');
  return `取数失败：${head}${entries.length > 3 ? ` 等 ${entries.length} 项` : ''}`;
}

/** "自 {clock time of the earliest since} 起 · {message of the first entry}" (the message, which may quote the engine's answer, marked with `iso`). */
export function sinceText(entries: readonly FailureEntry[]): string {
  if (entries.length === 0) return '';
  const earliest = Math.min(...entries.map((e) => e.since));
  return `自 ${fmtClock(earliest / 1000)} 起 · ${iso(entries[0].message)}`;
}

/** The reads that let entries clear themselves once the server answers again. */
export function probeServer(): void {
  void api.health();
  void api.engine();
  void api.prefs();
  void api.session();
}

export interface LostServerBannerProps {
  registry?: FailureRegistry;
  probe?: () => void;
  onReload?: () => void;
}

/** The strip at the top of the main column while any request's last attempt failed. */
export function LostServerBanner({ registry = defaultRegistry, probe = probeServer, onReload }: LostServerBannerProps) {
  const entries = useFailures(registry);
  const count = entries.length;

  useEffect(() => {
    if (count === 0) return undefined;
    const t = setInterval(probe, BANNER_PROBE_MS);
    return () => clearInterval(t);
  }, [count, probe]);

  if (count === 0) return null;
  return (
    <div
      role="alert"
      data-testid="lost-server-banner"
      style={{
        flex: 'none',
        padding: '7px 16px',
        background: 'rgba(245,165,36,0.10)',
        borderBottom: '1px solid rgba(245,165,36,0.28)',
        fontSize: 12,
        display: 'flex',
        alignItems: 'center',
        flexWrap: 'wrap',
        columnGap: 12,
        rowGap: 2,
      }}
    >
      <strong style={{ color: colors.warn, fontWeight: 700 }}>后端未连接 · 当前显示的是本地样本数据</strong>
      <span data-selectable style={{ color: colors.text2, wordBreak: 'break-all' }}><MixedText>{failedPathsText(entries)}</MixedText></span>
      <span data-selectable style={{ color: colors.text5, fontSize: 11 }}><MixedText>{sinceText(entries)}</MixedText></span>
      <button
        type="button"
        onClick={() => (onReload ? onReload() : window.location.reload())}
        style={{
          marginLeft: 'auto',
          display: 'inline-flex',
          alignItems: 'center',
          gap: 5,
          height: 24,
          padding: '0 10px',
          borderRadius: 7,
          border: '1px solid rgba(245,165,36,0.35)',
          color: colors.warn,
          fontSize: 12,
        }}
      >
        <IconRefresh size={13} />
        重新连接
      </button>
    </div>
  );
}
