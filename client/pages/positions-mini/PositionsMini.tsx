/**
 * The pop-out position monitor ("#/positions-mini"), a window of its own without the main frame:
 * the account line with the timeframe, zoom, always-on-top, refresh and close controls, one card
 * per open position (12 a page beyond 12), and the footer with the legend, the pages and the time
 * of the last refresh. Its data come from `MonitorModel`; inside the desktop shell it also keeps its
 * window's geometry and always-on-top switch, and a double click on a card brings the main window
 * to that symbol.
 */
import { useCallback, useEffect, useMemo, useState, type CSSProperties } from 'react';
import { DASH, finite, fmtNum, LOCALE, TIME_ZONE } from '../../core/format';
import { colors } from '../../core/frame/tokens';
import { usePageModel } from '../../core/frame/usePageModel';
import { useFailures } from '../../core/failures';
import type { Position } from '../../core/records';
import { MixedText } from '../../core/ui/Bidi';
import { chartSymbol, clampPage, gridFor, listedNearStop, pageItems, PER_PAGE, signedFigure } from './cards';
import { MA20_COLOR, MA5_COLOR } from './MiniChart';
import { MonitorModel, positionsOf, type MonitorOptions, type MonitorState } from './model';
import { PositionCard } from './PositionCard';
import { TIMEFRAMES, ZOOMS } from './settings';
import { closeWindow, focusMainOn, keepGeometry, setAlwaysOnTop } from './window';
import './positions-mini.css';

export const LOST_ENGINE_TEXT = '连不上引擎 —— 这扇窗不显示样本数据。检查主窗「设置 → 引擎地址 / 访问令牌」， 或确认引擎在跑。';

export interface PositionsMiniProps {
  createModel?: () => MonitorModel;
  /** Window operations; the shell's by default. */
  focusMain?: (uid: string) => void;
  close?: () => void;
}

function defaultModel(): MonitorModel {
  const opts: MonitorOptions = { onTopChanged: (on) => void setAlwaysOnTop(on) };
  return new MonitorModel(opts);
}

const clock = (ms: number) =>
  new Intl.DateTimeFormat(LOCALE, { timeZone: TIME_ZONE, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }).format(new Date(ms));

export function PositionsMini({ createModel = defaultModel, focusMain = (uid) => void focusMainOn(uid), close = () => void closeWindow() }: PositionsMiniProps = {}) {
  const [model, s] = usePageModel<MonitorModel, MonitorState>(createModel);
  const failed = useFailures().some((f) => f.path.startsWith('/api/vuruzavav/trade'));

  // Inside the shell: the stored always-on-top switch at start, and the geometry after each change.
  useEffect(() => {
    void setAlwaysOnTop(model.getState().onTop);
    return keepGeometry();
  }, [model]);

  const positions = useMemo(() => positionsOf(s.trade), [s.trade]);
  const grid = gridFor(positions.length);
  const page = clampPage(s.page, grid);
  const shown = pageItems(positions, page, grid);
  const nearCount = positions.filter(listedNearStop).length;
  const nearPages = useMemo(() => {
    const out = new Set<number>();
    positions.forEach((p, i) => {
      if (listedNearStop(p)) out.add(Math.floor(i / PER_PAGE));
    });
    return out;
  }, [positions]);

  // Keys: Escape closes, + / = fewer bars, - more bars, the arrows turn pages.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key === 'Escape') close();
      else if (e.key === '+' || e.key === '=') model.zoom(-1);
      else if (e.key === '-') model.zoom(1);
      else if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && grid.pages > 1) {
        e.preventDefault();
        const step = e.key === 'ArrowRight' ? 1 : -1;
        model.setPage(Math.max(0, Math.min(grid.pages - 1, page + step)));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [model, close, grid.pages, page]);

  const [cardsEl, setCardsEl] = useState<HTMLDivElement | null>(null);
  // A wheel turn over the cards zooms one step and does not scroll (a listener that may prevent it).
  useEffect(() => {
    if (!cardsEl) return undefined;
    const onWheel = (e: WheelEvent) => {
      if (e.deltaY === 0) return;
      e.preventDefault();
      model.zoom(e.deltaY < 0 ? -1 : 1);
    };
    cardsEl.addEventListener('wheel', onWheel, { passive: false });
    return () => cardsEl.removeEventListener('wheel', onWheel);
  }, [cardsEl, model]);

  const onClose = useCallback((p: Position, ratio: number) => model.close(p, ratio), [model]);
  const onToggleVix = useCallback((sym: string) => model.toggleVix(sym), [model]);
  const nowMs = s.refreshedAt ?? 0;
  const bars = s.bars && s.bars.tf === s.view.tf ? s.bars.table : null;
  const equity = finite(s.trade?.equity);

  return (
    <div data-testid="positions-mini" style={{ height: '100%', display: 'flex', flexDirection: 'column', background: colors.canvas, color: colors.text2, fontSize: 12, overflow: 'hidden' }}>
      {/* One row at the window's default width (1040 px): the controls keep their size, the account
          figures give way first when a narrower window has no room for all of them. */}
      <div className="pm-bar" style={{ display: 'flex', alignItems: 'center', gap: 6, padding: '8px 12px', borderBottom: `1px solid ${colors.line}`, whiteSpace: 'nowrap' }}>
        <span style={{ display: 'flex', alignItems: 'baseline', gap: 6, minWidth: 0, overflow: 'hidden', flex: '0 1 auto' }}>
          <span style={{ display: 'flex', alignItems: 'baseline', gap: 6 }}>
            <span style={{ color: colors.text4 }}>账户权益</span>
            <span className="mono" data-testid="mini-equity" style={{ fontSize: 16, fontWeight: 700, color: colors.text1 }}>
              {equity === null ? DASH : `¥${fmtNum(equity, 2)}`}
            </span>
          </span>
          <Figure label="今日已实现" value={s.trade?.realized_pnl_today} testid="mini-realized" />
          <Figure label="浮动盈亏" value={s.trade?.unrealized_pnl} testid="mini-unrealized" />
        </span>
        <span style={{ flex: 1 }} />
        <span style={{ display: 'flex', gap: 2 }} title="全窗统一的 K 线周期（六格同拍，才能横着比形态）">
          {TIMEFRAMES.map((tf) => (
            <button key={tf} type="button" data-testid="mini-tf" aria-pressed={s.view.tf === tf} onClick={() => model.setTimeframe(tf)} style={{ ...chip(s.view.tf === tf), padding: '0 4px' }}>
              {tf}
            </button>
          ))}
        </span>
        <span style={{ display: 'flex', alignItems: 'center', gap: 4 }}>
          <button type="button" data-testid="mini-zoom-in" title="放大（少画几根）—— 也可以直接在格子上滚轮" disabled={s.view.zoom <= ZOOMS[0]} onClick={() => model.zoom(-1)} style={chip(false, s.view.zoom <= ZOOMS[0])}>
            −
          </button>
          <span data-testid="mini-zoom" className="mono" title="每格画最后多少根" style={{ minWidth: 36, textAlign: 'center' }}>{`${s.view.zoom} 根`}</span>
          <button type="button" data-testid="mini-zoom-out" title="缩小（多画几根）—— 也可以直接在格子上滚轮" disabled={s.view.zoom >= ZOOMS[ZOOMS.length - 1]} onClick={() => model.zoom(1)} style={chip(false, s.view.zoom >= ZOOMS[ZOOMS.length - 1])}>
            +
          </button>
        </span>
        <span data-testid="mini-count" style={{ color: colors.text3, whiteSpace: 'nowrap' }}>
          {`${positions.length} 笔在仓`}
          {nearCount > 0 && <span style={{ color: colors.warn }}>{` · ${nearCount} 个临近止损`}</span>}
        </span>
        <button type="button" data-testid="mini-on-top" aria-pressed={s.onTop} title="窗口始终浮在主窗之上" onClick={() => model.toggleOnTop()} style={chip(s.onTop)}>
          {/* No font here draws "⌖": the mark is drawn, the character stays in the text (screen readers, copies). */}
          <svg aria-hidden width="11" height="11" viewBox="0 0 12 12" style={{ verticalAlign: '-1px', marginRight: 4 }}>
            <circle cx="6" cy="6" r="3.3" fill="none" stroke="currentColor" strokeWidth="1.2" />
            <path d="M6 .5v3M6 8.5v3M.5 6h3M8.5 6h3" stroke="currentColor" strokeWidth="1.2" />
          </svg>
          <span style={VISUALLY_HIDDEN}>⌖ </span>
          置顶
        </button>
        <button type="button" data-testid="mini-refresh" title="立刻重新拉一次持仓与报价（自动刷新每 15 秒一次）" disabled={s.refreshing} onClick={() => void model.refresh()} style={chip(false, s.refreshing)}>
          {s.refreshing ? '刷新中…' : '刷新'}
        </button>
        <button type="button" data-testid="mini-close-window" aria-label="关闭" onClick={close} style={chip(false)}>
          ✕
        </button>
      </div>
      {failed && (
        <div data-testid="mini-banner" role="alert" style={{ margin: '6px 12px 0', padding: '6px 10px', borderRadius: 8, background: 'rgba(245,165,36,0.12)', color: colors.warn, fontSize: 12 }}>
          {LOST_ENGINE_TEXT}
        </div>
      )}
      {s.message !== '' && (
        <div data-testid="mini-message" style={{ margin: '6px 12px 0', color: colors.up, fontSize: 12 }}>
          <MixedText>{s.message}</MixedText>
        </div>
      )}

      <div
        ref={setCardsEl}
        data-testid="mini-cards"
        style={{ flex: 1, minHeight: 0, padding: 8, display: 'grid', gap: 8, gridTemplateColumns: `repeat(${grid.cols}, minmax(0, 1fr))`, gridAutoRows: 'minmax(150px, 1fr)', overflow: 'auto' }}
      >
        {shown.length === 0 ? (
          <div style={{ gridColumn: '1 / -1', gridRow: '1 / -1', display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: 6 }}>
            <span style={{ fontSize: 14, color: colors.text2 }}>没有在仓</span>
            <span style={{ fontSize: 12, color: colors.text4 }}>出信号开了仓，这里会自动出现</span>
          </div>
        ) : (
          shown.map((p, i) => {
            const sym = chartSymbol(p);
            return (
              <PositionCard
                key={`${p.code ?? p.symbol ?? ''}#${i}`}
                pos={p}
                bars={sym !== null && bars ? bars[sym] ?? null : null}
                tf={s.view.tf}
                zoom={s.view.zoom}
                vix={sym !== null ? s.vix[sym] : undefined}
                closing={s.closing}
                nowMs={nowMs || Date.now()}
                onClose={onClose}
                onToggleVix={onToggleVix}
                onFocusSymbol={focusMain}
              />
            );
          })
        )}
      </div>

      <div style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '6px 12px', borderTop: `1px solid ${colors.line}`, fontSize: 11, color: colors.text4, flexWrap: 'wrap' }}>
        <span data-testid="mini-layout">{`${grid.cols} × ${grid.rows}${grid.paged ? ' · 每页 12 笔' : ` · ${positions.length} 笔全显示`}`}</span>
        <span style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
          <Key color={colors.primarySoft} dashed>成交价（成本）</Key>
          <Key color={colors.up}>止损</Key>
          <Key color={colors.ok}>止盈</Key>
          <Key color={MA5_COLOR}>MA5</Key>
          <Key color={MA20_COLOR}>MA20</Key>
        </span>
        <span>贴边 ↑↓ 表示线在视野外 · 滚轮缩放整窗 · 平仓点「平仓 ▾」选档</span>
        <span style={{ flex: 1 }} />
        {grid.pages > 1 && (
          <span data-testid="mini-pages" style={{ display: 'flex', alignItems: 'center', gap: 5 }}>
            <button type="button" aria-label="上一页" onClick={() => model.setPage(Math.max(0, page - 1))} style={chip(false)}>‹</button>
            {Array.from({ length: grid.pages }, (_, i) => (
              <button
                key={i}
                type="button"
                data-testid="mini-page-dot"
                aria-current={i === page ? 'page' : undefined}
                data-near-stop={nearPages.has(i) ? 'true' : 'false'}
                title={`第 ${i + 1} 页${nearPages.has(i) ? ' · 有临近止损' : ''}`}
                onClick={() => model.setPage(i)}
                style={{ width: 8, height: 8, padding: 0, borderRadius: 4, border: 'none', cursor: 'pointer', background: i === page ? colors.primarySoft : nearPages.has(i) ? colors.warn : colors.text5 }}
              />
            ))}
            <span className="mono" data-testid="mini-page">{`${page + 1}/${grid.pages}`}</span>
            <button type="button" aria-label="下一页" onClick={() => model.setPage(Math.min(grid.pages - 1, page + 1))} style={chip(false)}>›</button>
          </span>
        )}
        {s.refreshedAt !== null && <span data-testid="mini-refreshed" className="mono">{`${clock(s.refreshedAt)} 刷新`}</span>}
      </div>
    </div>
  );
}

function Figure({ label, value, testid }: { label: string; value: unknown; testid: string }) {
  const n = finite(value);
  return (
    <span style={{ display: 'flex', alignItems: 'baseline', gap: 5 }}>
      <span style={{ color: colors.text4 }}>{label}</span>
      <span className="mono" data-testid={testid} style={{ fontWeight: 600, color: n === null ? colors.text3 : n >= 0 ? colors.up : colors.down }}>
        {signedFigure(value, 2)}
      </span>
    </span>
  );
}

function Key({ color, dashed, children }: { color: string; dashed?: boolean; children: string }) {
  return (
    <span style={{ display: 'inline-flex', alignItems: 'center', gap: 3 }}>
      <span style={{ width: 12, height: 0, borderTop: `${dashed ? '1px dashed' : '2px solid'} ${color}` }} />
      <span style={{ color }}>{children}</span>
    </span>
  );
}

/** Present in the text, not drawn. */
const VISUALLY_HIDDEN: CSSProperties = { position: 'absolute', width: 1, height: 1, overflow: 'hidden', clip: 'rect(0 0 0 0)', whiteSpace: 'nowrap' };

function chip(on: boolean, disabled = false): CSSProperties {
  return {
    height: 22,
    minWidth: 22,
    padding: '0 6px',
    borderRadius: 6,
    border: `1px solid ${on ? 'rgba(127,163,255,0.45)' : colors.line}`,
    background: on ? 'rgba(76,125,255,0.16)' : 'transparent',
    color: on ? colors.primarySoft : colors.text3,
    fontSize: 11.5,
    fontFamily: 'inherit',
    cursor: disabled ? 'not-allowed' : 'pointer',
    opacity: disabled ? 0.45 : 1,
  };
}
