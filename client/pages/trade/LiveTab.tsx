import { useMemo, type ReactNode } from 'react';
import { colors } from '../../core/frame/tokens';
import { num, field } from '../../core/read';
import type { Bar, MetaSymbol } from '../../core/records';
import { Button, Dropdown, EngineText, MixedText, Segmented } from '../../core/ui';
import { LazyPriceChart } from './chart/lazy';
import { NineGrid } from './grid/NineGrid';
import type { LiveModel, LiveState, SymbolEntry } from './live/liveModel';
import { TIMESHARE } from './live/liveModel';
import type { PositionLine, PriceChartProps } from './chart/types';
import type { LineChoice } from './actions/lineActions';
import type { TradeState } from './model';

export interface LiveTabProps {
  state: TradeState;
  live: LiveModel;
  ls: LiveState;
  entries: SymbolEntry[];
  timeframes: string[];
  lines: PositionLine[];
  anyOption: boolean;
  /** The signal stream column. */
  stream?: ReactNode;
  /** The draw-line button is offered (an option position, the paper permission). */
  canDraw?: boolean;
  drawMode?: boolean;
  onToggleDraw?: () => void;
  lineError?: string | null;
  lineNotice?: string | null;
  gestures?: Pick<PriceChartProps, 'onMoveLine' | 'onDeleteLine' | 'onSetRatio' | 'onCreateLine'>;
  /** A drawn line waits for the position it is for (several option positions on this underlying). */
  choice?: { price: number; options: LineChoice[] } | null;
  onChoose?: (positionSymbol: string) => void;
  onCancelChoice?: () => void;
}

export const NOT_LIVE_NOTE = '后端当前是独立只读模式，没有接行情。用 scripts/watch --web 启动后这里才有实时数据。';
const GRID_TIP = '九宫格：预警组九个标的同一周期同屏（主图上按 Esc 也能回来）';
const DRAW_TIP = '在图上按住并上下拖，松手即成止损/止盈线（线在现价哪一侧就是哪条）';

/** The hint under the chart, first match wins. */
export function chartHint(live: boolean, drawMode: boolean, lines: number, anyOption: boolean): string {
  if (!live) return '只读模式 · 无实时行情';
  if (drawMode) return '在图上按住并上下拖，松手就成一条线：落在现价下方是止损、上方是止盈（认沽反过来）。Esc 取消。';
  if (lines > 0) return '线可以直接拖：拖动只改线，松手才落库。点一下某条线，能改它"平多少"或者删掉它（只删这一条）；越界会被后端拒绝并弹回。';
  if (anyOption) return '点「✚ 画线」在图上拖出止损/止盈（新线默认全平，画完点它可改成平 1/3、1/2），或点下方持仓行的品种名去看它的 K 线。';
  return '点图中的标记可反选右栏信号；点预警组格子的标的名切回主图。';
}

/** The toolbar's last close and its change against the previous bar. */
export function lastCloseView(bars: readonly unknown[]): { close: string; change: string | null; up: boolean } {
  const last = num(field(bars[bars.length - 1], 'close'));
  if (bars.length === 0 || last === null) return { close: '—', change: null, up: true };
  const prev = bars.length >= 2 ? num(field(bars[bars.length - 2], 'close')) : null;
  if (prev === null || prev === 0) return { close: last.toFixed(2), change: null, up: true };
  const pct = ((last - prev) / prev) * 100;
  return { close: last.toFixed(2), change: `${pct >= 0 ? '+' : ''}${pct.toFixed(2)}%`, up: last >= prev };
}

/**
 * The live watch tab: the toolbar, the price chart of the chosen symbol with its notes and hint,
 * and the signal stream beside it. In grid mode the nine-grid takes the toolbar's and the chart's
 * place.
 */
export function LiveTab({
  state, live, ls, entries, timeframes, lines, anyOption, stream, canDraw = false, drawMode = false, onToggleDraw, lineError = null, lineNotice = null, gestures, choice = null, onChoose, onCancelChoice,
}: LiveTabProps) {
  const key = `${ls.symbol}|${ls.timeframe}`;
  const bars: Bar[] = ls.barsKey === key ? ls.bars : EMPTY;
  const metaLive = state.meta?.live === true;
  const record = useMemo<MetaSymbol | null>(
    () => (Array.isArray(state.meta?.symbols) ? (state.meta.symbols.find((s) => field(s, 'uid') === ls.symbol) ?? null) : null),
    [state.meta, ls.symbol],
  );
  const view = lastCloseView(bars);
  const onPick = useMemo(() => (k: string) => live.selectKey(k), [live]);
  // A symbol the list does not hold (a signal's display form) is still named on the button.
  const options = useMemo(() => {
    const list = entries.map((e) => ({ value: e.uid, label: <EngineText>{e.label}</EngineText>, hint: e.hint || undefined }));
    if (ls.symbol !== '' && !entries.some((e) => e.uid === ls.symbol)) list.unshift({ value: ls.symbol, label: <EngineText>{ls.symbol}</EngineText>, hint: undefined });
    return list;
  }, [entries, ls.symbol]);
  return (
    <div data-testid="live-tab" style={{ display: 'flex', gap: 12, height: '100%', minHeight: 560 }}>
      <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 8 }}>
        {ls.grid ? (
          <NineGrid trade={state.trade} liveTick={ls.liveTick} onOpen={(uid) => live.showSymbol(uid)} onExit={() => live.setGrid(false)} />
        ) : (
          <>
            <div data-testid="live-toolbar" style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap', flex: 'none' }}>
              <Dropdown
                ariaLabel="标的"
                width={150}
                menuWidth={260}
                options={options}
                value={ls.symbol || null}
                onChange={(uid) => live.pickSymbol(uid)}
              />
              <span style={{ display: 'inline-flex', alignItems: 'baseline', gap: 8 }}>
                <span data-testid="last-close" className="tnum" style={{ fontSize: 17, fontWeight: 700, color: colors.text1 }}>
                  {view.close}
                </span>
                {view.change !== null && (
                  <span data-testid="last-change" className="tnum" style={{ fontSize: 12.5, color: view.up ? colors.up : colors.down }}>
                    {view.change}
                  </span>
                )}
              </span>
              <Segmented
                variant="plain"
                ariaLabel="周期"
                options={timeframes.map((t) => ({ value: t, label: t }))}
                value={ls.timeframe}
                onChange={(t) => live.pickTimeframe(t)}
              />
              <span style={{ flex: 1 }} />
              {canDraw && (
                <Button
                  data-testid="draw-line"
                  title={DRAW_TIP}
                  aria-pressed={drawMode}
                  onClick={onToggleDraw}
                  style={drawMode ? { background: colors.primary, color: '#fff', border: 'none' } : undefined}
                >
                  {drawMode ? '✚ 拖住不放（Esc 取消）' : '✚ 画线'}
                </Button>
              )}
              <Button title={GRID_TIP} onClick={() => live.setGrid(true)}>
                ▦ 九宫格
              </Button>
            </div>
            {ls.quality !== null && (
              <div data-testid="quality-banner" role="alert" style={{ flex: 'none', padding: '6px 10px', borderRadius: 8, background: 'rgba(245,165,36,0.10)', border: `1px solid rgba(245,165,36,0.35)`, fontSize: 12, color: colors.warn, display: 'flex', gap: 8, flexWrap: 'wrap' }}>
                <span>数据不可信</span>
                <EngineText style={{ color: colors.text4 }}>{ls.quality}</EngineText>
                <span style={{ color: colors.text5 }}>· 已停止计算均线与 MACD</span>
              </div>
            )}
            <div data-testid="chart-slot" data-symbol={ls.symbol} style={{ flex: 1, minHeight: 380, position: 'relative', borderRadius: 10, overflow: 'hidden', border: `1px solid ${colors.line}` }}>
              {ls.symbol !== '' ? (
                <LazyPriceChart
                  symbol={ls.symbol}
                  timeframe={ls.timeframe}
                  bars={bars}
                  markers={ls.markers as never}
                  fills={ls.fills as never}
                  trades={ls.trades as never}
                  dropped={ls.dropped}
                  total={ls.barsTotal}
                  symbolRecord={record}
                  selected={ls.selected}
                  loading={ls.loading}
                  note={metaLive ? null : NOT_LIVE_NOTE}
                  ma={ls.ma}
                  vma={ls.vma}
                  refMa={ls.refMa}
                  macd={ls.macd}
                  timeShare={ls.timeframe === TIMESHARE}
                  intraday={ls.intraday}
                  positionLines={lines}
                  drawMode={drawMode}
                  onPickMarker={onPick}
                  {...gestures}
                />
              ) : (
                <div style={{ height: '100%', display: 'flex', alignItems: 'center', justifyContent: 'center', color: colors.text5, fontSize: 12.5 }}>
                  {state.meta === null ? '' : '后端没有可看的标的'}
                </div>
              )}
              {ls.symbol !== '' && choice !== null && (
                <div
                  role="dialog"
                  aria-label="这条线设给哪一笔"
                  data-testid="line-choice"
                  style={{ position: 'absolute', top: 90, left: '50%', transform: 'translateX(-50%)', zIndex: 5, background: colors.block, border: `1px solid ${colors.lineStrong}`, borderRadius: 10, padding: '10px 12px', display: 'flex', flexDirection: 'column', gap: 6, minWidth: 260, boxShadow: '0 8px 24px rgba(0,0,0,0.45)' }}
                >
                  <div style={{ fontSize: 12, color: colors.text2 }}>
                    {`这个标的上有 ${choice.options.length} 笔期权持仓，线设在 ${choice.price.toFixed(2)}，给哪一笔？`}
                  </div>
                  {choice.options.map((o) => (
                    <Button key={o.symbol} onClick={() => onChoose?.(o.symbol)} style={{ justifyContent: 'flex-start' }}>
                      <MixedText>{o.label}</MixedText>
                    </Button>
                  ))}
                  <Button onClick={onCancelChoice} style={{ alignSelf: 'flex-end' }}>
                    取消
                  </Button>
                </div>
              )}
            </div>
            {/* Room for the line error, the notice and the hint is kept, so the chart above does not
                change height (and its lines do not move) when a gesture's result appears. */}
            <div data-testid="chart-messages" style={{ flex: 'none', minHeight: 52, display: 'flex', flexDirection: 'column', gap: 2 }}>
              {lineError !== null && lineError !== '' && (
                <div data-testid="line-error" role="alert" style={{ flex: 'none', fontSize: 11.5, color: colors.up }}>
                  设线失败：<MixedText>{lineError}</MixedText>
                </div>
              )}
              {lineNotice !== null && lineNotice !== '' && (
                <div data-testid="line-notice" style={{ flex: 'none', fontSize: 11.5, color: colors.ok }}>
                  <MixedText>{lineNotice}</MixedText>
                </div>
              )}
              <div data-testid="chart-hint" style={{ flex: 'none', fontSize: 11.5, color: colors.text5 }}>
                {chartHint(metaLive, drawMode, lines.length, anyOption)}
              </div>
            </div>
          </>
        )}
      </div>
      <div data-testid="stream-slot" style={{ width: 320, flex: 'none', minHeight: 0, display: 'flex', flexDirection: 'column' }}>
        {stream}
      </div>
    </div>
  );
}

const EMPTY: Bar[] = [];
