/**
 * The nine-grid of the live watch tab: one small chart per entry of the engine's alert group, per
 * market, pinned symbols first, in the group's order; "等待信号" boxes up to the slot count. A cell
 * opens its symbol in the main chart (double click, or a click on its name); its pin asks the engine
 * to keep the symbol in the group.
 */
import { memo, useEffect, useMemo, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { api as defaultApi, type ApiClient } from '../../../core/api';
import { fmtClockSec } from '../../../core/format';
import { colors } from '../../../core/frame/tokens';
import type { TradeSnapshot } from '../../../core/records';
import { Button, EngineText, MixedText, Segmented, iso } from '../../../core/ui';
import { positionMarks, type PositionMark } from '../live/positionLines';
import { useCellData } from './cellData';
import {
  DEFAULT_MARKETS, GRID_TIMEFRAMES, GRID_TIMESHARE, caption, cellLine, cellTitle, coverage, dayChange, emptyMarketText, isUnseen, lastClose, shortName,
  unseenCount, type GridEntry,
} from './group';
import { GridModel, type GridState } from './gridModel';
import { LazyMiniChart } from './lazyMini';
import { legendItems } from './miniSeries';
import { MA_COLORS, refColor } from '../chart/marks';

export interface NineGridProps {
  trade: TradeSnapshot | null;
  /** Symbol of the last live signal event and how many arrived since the page opened. */
  liveTick: { symbol: string; count: number };
  /** Opens a symbol in the main chart (and leaves the grid). */
  onOpen: (symbol: string) => void;
  /** Leaves the grid for the main chart. */
  onExit: () => void;
  createModel?: () => GridModel;
  api?: ApiClient;
}

export function NineGrid({ trade, liveTick, onOpen, onExit, createModel, api = defaultApi }: NineGridProps) {
  const [model] = useState(() => createModel?.() ?? new GridModel({ api }));
  const startCount = useState(liveTick.count)[0];
  useEffect(() => {
    model.start(startCount);
    return () => model.stop();
  }, [model, startCount]);
  const s = useSyncExternalStore(model.subscribe, model.getState, model.getState);
  useEffect(() => {
    model.onLiveTick(liveTick.symbol, liveTick.count);
  }, [model, liveTick.symbol, liveTick.count]);
  const seen = useMemo(() => new Set(s.seen), [s.seen]);
  const marks = useMemo(() => positionMarks(trade), [trade]);

  const buttons = s.group.markets.length > 0 ? s.group.markets.map((m) => ({ key: m.key, label: m.label ?? m.key })) : DEFAULT_MARKETS;
  const market = s.group.markets.find((m) => m.key === s.market);
  const entries = (market?.entries ?? []).slice(0, 9);
  const slots = Math.max(entries.length, Math.min(9, s.group.slots));
  const label = market?.label ?? buttons.find((b) => b.key === s.market)?.label ?? s.market;

  return (
    <div data-testid="grid-slot" data-stale={s.stale ? 'true' : 'false'} style={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column', gap: 8 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, flexWrap: 'wrap', flex: 'none' }}>
        <div role="group" aria-label="市场" style={{ display: 'inline-flex', gap: 4 }}>
          {buttons.map((b) => {
            const on = b.key === s.market;
            const n = unseenCount(s.group.markets.find((m) => m.key === b.key), seen);
            return (
              <button
                key={b.key}
                type="button"
                data-testid={`grid-market-${b.key}`}
                aria-pressed={on}
                onClick={() => model.pickMarket(b.key)}
                style={{
                  display: 'inline-flex', alignItems: 'center', gap: 6, height: 28, padding: '0 10px', borderRadius: 7, fontSize: 12.5, fontFamily: 'inherit',
                  fontWeight: on ? 700 : 500, color: on ? colors.text1 : colors.text4, background: on ? colors.hover : 'transparent',
                }}
              >
                <EngineText>{b.label}</EngineText>
                {n > 0 && (
                  <span data-testid="grid-badge" className="tnum" style={{ minWidth: 16, height: 16, padding: '0 4px', borderRadius: 8, background: colors.primary, color: '#fff', fontSize: 10, fontWeight: 700, display: 'inline-flex', alignItems: 'center', justifyContent: 'center' }}>
                    {n}
                  </span>
                )}
              </button>
            );
          })}
        </div>
        <Segmented
          variant="plain"
          ariaLabel="九宫格周期"
          options={GRID_TIMEFRAMES.map((t) => ({ value: t, label: t }))}
          value={s.timeframe}
          onChange={(t) => model.pickTimeframe(t)}
        />
        <span style={{ flex: 1 }} />
        <Button title="回到单标的主图" onClick={onExit} style={{ background: colors.primary, color: '#fff', border: 'none' }}>
          ▦ 九宫格
        </Button>
      </div>
      {s.error !== null && (
        <div data-testid="grid-error" role="alert" style={{ flex: 'none', fontSize: 12, color: colors.warn }}>
          {s.error}
          {s.stale && s.readAt > 0 && <span style={{ color: colors.text4 }}>{` · 下面是 ${fmtClockSec(s.readAt)} 读到的旧分组，不是当前的`}</span>}
        </div>
      )}
      {s.notice !== null && (
        <div data-testid="grid-notice" role="status" style={{ flex: 'none', fontSize: 12, color: s.notice.failed ? colors.up : colors.warn }}>
          <MixedText>{s.notice.text}</MixedText>
        </div>
      )}
      <div data-testid="grid-caption" style={{ flex: 'none', fontSize: 11.5, color: colors.text5 }}>
        <MixedText>{caption(market, s.market, s.group.slots, s.timeframe, (t) => iso(t))}</MixedText>
      </div>
      {entries.length === 0 ? (
        <div data-testid="grid-empty" style={{ flex: 1, minHeight: 300, border: `1px dashed ${colors.lineStrong}`, borderRadius: 10, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', gap: 8, padding: 24, textAlign: 'center' }}>
          <div style={{ fontSize: 14, color: colors.text3 }}>
            <MixedText>{`${iso(label)} 暂无数据`}</MixedText>
          </div>
          <div style={{ fontSize: 12, color: colors.text5, maxWidth: 520 }}>{emptyMarketText(s.market)}</div>
        </div>
      ) : (
        <div data-testid="grid-cells" style={{ flex: 1, minHeight: 480, display: 'grid', gridTemplateColumns: 'repeat(3, minmax(0, 1fr))', gridTemplateRows: 'repeat(3, minmax(0, 1fr))', gap: 10 }}>
          {entries.map((e) => (
            <Cell
              key={e.symbol}
              api={api}
              model={model}
              entry={e}
              timeframe={s.timeframe}
              reloadTick={s.reloadTick}
              poke={s.pokes[e.symbol] ?? 0}
              unseen={isUnseen(e, seen)}
              stale={s.stale}
              pinning={s.pinning}
              unwatchedPin={e.pinned === true && s.unwatchedPins.includes(e.symbol)}
              mark={marks.get(e.symbol) ?? null}
              onOpen={onOpen}
            />
          ))}
          {Array.from({ length: Math.max(0, slots - entries.length) }, (_, i) => (
            <div key={`wait${i}`} data-testid="grid-waiting" style={{ border: `1px dashed ${colors.lineStrong}`, borderRadius: 10, display: 'flex', alignItems: 'center', justifyContent: 'center', fontSize: 12, color: colors.text5, minHeight: 0 }}>
              等待信号
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

interface CellProps {
  api: ApiClient;
  model: GridModel;
  entry: GridEntry;
  timeframe: string;
  reloadTick: number;
  poke: number;
  unseen: boolean;
  stale: boolean;
  pinning: GridState['pinning'];
  unwatchedPin: boolean;
  mark: PositionMark | null;
  onOpen: (symbol: string) => void;
}

const TINT_UP = 'rgba(245,71,92,0.14)';
const TINT_DOWN = 'rgba(34,197,94,0.14)';

const Cell = memo(function Cell({ api, model, entry, timeframe, reloadTick, poke, unseen, stale, pinning, unwatchedPin, mark, onOpen }: CellProps) {
  const data = useCellData(api, entry.symbol, timeframe, reloadTick, poke);
  const [hover, setHover] = useState(false);
  const share = timeframe === GRID_TIMESHARE;
  const current = data.key === `${entry.symbol}|${timeframe}`;
  const bars = current ? data.bars : [];
  const change = dayChange(bars);
  const line = cellLine(entry);
  const cov = coverage(entry);
  const name = shortName(entry.symbol);
  const pinned = entry.pinned === true;
  const busy = pinning === entry.symbol;
  const open = () => {
    model.markSeen(entry.dedup_key);
    onOpen(entry.symbol);
  };
  const legend = useMemo(
    () =>
      current
        ? legendItems([
            ...data.ma.map((l, i) => ({ line: l, color: MA_COLORS[i % MA_COLORS.length] })),
            ...data.refMa.map((l) => ({ line: l, color: refColor(l.label) })),
            ...data.vma.map((l) => ({ line: l, color: '#8B949E', round: true })),
          ])
        : [],
    [current, data],
  );
  const style: CSSProperties = {
    position: 'relative', minHeight: 0, minWidth: 0, display: 'flex', flexDirection: 'column', borderRadius: 10, overflow: 'hidden', background: colors.card,
    border: `1px solid ${hover ? colors.primary : stale ? 'rgba(245,165,36,0.45)' : colors.line}`,
    borderLeft: unseen ? `3px solid ${colors.primary}` : undefined,
    opacity: busy ? 0.6 : 1,
  };
  return (
    <div
      data-testid="grid-cell"
      data-symbol={entry.symbol}
      data-unseen={unseen ? 'true' : 'false'}
      data-stale={stale ? 'true' : 'false'}
      data-loaded={current ? timeframe : ''}
      title={cellTitle(entry, (t) => iso(t))}
      onDoubleClick={open}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={style}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 6, padding: '6px 8px 0', fontSize: 12, flex: 'none', minWidth: 0 }}>
        <button
          type="button"
          data-testid="grid-name"
          title="点开在主图查看"
          onClick={open}
          className="bidi"
          dir="auto"
          style={{ fontFamily: 'inherit', fontSize: 12.5, fontWeight: 600, padding: 0, color: unseen ? colors.primarySoft : cov === 'unknown' ? colors.text4 : colors.text1, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}
        >
          {name}
        </button>
        {entry.direction === 'long' && <span style={{ ...dirTag, color: colors.up, background: TINT_UP }}>多</span>}
        {entry.direction === 'short' && <span style={{ ...dirTag, color: colors.down, background: TINT_DOWN }}>空</span>}
        {stale && (
          <span data-testid="grid-stale" title="预警组读不到，这一格是上次读到的" style={{ ...dirTag, color: colors.warn, background: 'rgba(245,165,36,0.16)' }}>
            旧
          </span>
        )}
        <span style={{ flex: 1 }} />
        <span data-testid="grid-close" className="tnum" style={{ color: colors.text2 }}>{lastClose(bars)}</span>
        <span data-testid="grid-change" className="tnum" style={{ color: change.up === null ? colors.text5 : change.up ? colors.up : colors.down }}>{change.text}</span>
        <button
          type="button"
          data-testid="grid-pin"
          aria-pressed={pinned}
          title={pinned ? '取消钉住' : '钉住（永不被挤掉）'}
          onClick={(ev) => {
            ev.stopPropagation();
            void model.togglePin(entry.symbol, pinned);
          }}
          onDoubleClick={(ev) => ev.stopPropagation()}
          style={{ padding: 0, fontSize: 12, opacity: pinned ? 1 : 0.25, filter: pinned ? undefined : 'grayscale(1)', cursor: 'pointer' }}
        >
          📌
        </button>
      </div>
      <div style={{ display: 'flex', gap: 6, padding: '2px 8px 4px', fontSize: 11, flex: 'none', color: colors.text5, minWidth: 0 }}>
        <EngineText data-testid="grid-rule" style={{ color: line.warn ? colors.warn : colors.text4, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}>
          {line.left}
        </EngineText>
        <span style={{ flex: 1 }} />
        <span data-testid="grid-when" style={{ flex: 'none' }}>{line.right}</span>
      </div>
      {unwatchedPin && (
        <div data-testid="grid-unwatched-pin" style={{ padding: '0 8px 4px', fontSize: 11, color: colors.warn, flex: 'none' }}>
          已钉住，但没有规则盯它：重启盯盘进程后才会采集
        </div>
      )}
      <div data-testid="grid-chart" style={{ position: 'relative', flex: 1, minHeight: 60, filter: stale ? 'saturate(0.35)' : undefined }}>
        {current && data.failed ? (
          <div data-testid="grid-failed" style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', fontSize: 12, color: colors.text5 }}>
            行情加载失败
          </div>
        ) : (
          <>
            {current && (
              <LazyMiniChart
                key={share ? 'share' : 'candles'}
                symbol={entry.symbol}
                share={share}
                bars={data.bars}
                points={data.points}
                ma={data.ma}
                vma={data.vma}
                refMa={data.refMa}
                marks={mark}
              />
            )}
            <div style={{ position: 'absolute', left: 0, right: 0, bottom: '26%', height: 1, background: colors.line, pointerEvents: 'none' }} />
            {legend.length > 0 && (
              <div data-testid="grid-legend" className="tnum" style={{ position: 'absolute', top: 2, left: 6, display: 'flex', gap: 6, fontSize: 8.5, pointerEvents: 'none', textShadow: `0 0 4px ${colors.card}, 0 0 2px ${colors.card}`, zIndex: 2 }}>
                {legend.map((l, i) => (
                  <span key={i} style={{ color: l.color }}>
                    <EngineText>{l.label}</EngineText> {l.value}
                  </span>
                ))}
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
});

const dirTag: CSSProperties = { fontSize: 10, fontWeight: 700, padding: '1px 5px', borderRadius: 5, flex: 'none' };

