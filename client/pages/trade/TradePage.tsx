import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { useSearchParams } from 'react-router-dom';
import { Page, PageLoading, StatusChip } from '../../core/frame';
import { useEscape } from '../../core/frame/escape';
import { usePageModel } from '../../core/frame/usePageModel';
import { colors } from '../../core/frame/tokens';
import { listen as listenHost } from '../../core/host';
import { isTypingTarget } from '../../core/keyboard';
import { field } from '../../core/read';
import type { Signal } from '../../core/records';
import { inDesktopShell } from '../../core/shell';
import { useSignalStream } from '../../core/stream';
import { currentUser, useCurrentUser, type CurrentUser } from '../../core/user';
import { LiveTab } from './LiveTab';
import { LiveModel, initialSymbol, symbolEntries, timeframeList, type LiveState } from './live/liveModel';
import { hasOptionPosition, positionLinesFor } from './live/positionLines';
import { SignalStream } from './live/SignalStream';
import { SignalStreamModel } from './live/stream';
import { api as defaultApi } from '../../core/api';
import { usePositionActions } from './actions/positionActions';
import { createLine, deleteLine, moveLine, setRatio, type LineActionResult, type LineChoice } from './actions/lineActions';
import type { LineKind } from './chart/types';
import { TradeModel, type PaperFilter, type TabKey, type TradeState } from './model';
import { openMonitor as defaultOpenMonitor } from './monitor';
import { PaperTab } from './PaperTab';
import { EquityCurveCard } from './paper/EquityCurve';
import { RuleCard, StatisticsCard } from './paper/Statistics';
import { TradeListCard } from './paper/TradeList';
import { LogTab } from './log/LogTab';
import type { PositionActions } from './PositionsCard';

/** One model per visit: started when the page shows, stopped (answers dropped) when it is left. */
export function useTradeModel(create: () => TradeModel = () => new TradeModel()): [TradeModel, TradeState] {
  return usePageModel<TradeModel, TradeState>(create);
}

/** The live watch tab's model, started and stopped with the page. */
export function useLiveModel(create: () => LiveModel = () => new LiveModel()): [LiveModel, LiveState] {
  return usePageModel<LiveModel, LiveState>(create);
}

/** The signal stream column's model, started and stopped with the page. */
function useStreamModel(create: () => SignalStreamModel): SignalStreamModel {
  const [model] = useState(create);
  useEffect(() => {
    model.start();
    return () => model.stop();
  }, [model]);
  return model;
}

export interface TradePageProps {
  /** Builds the page's model (tests give their own timings). */
  createModel?: () => TradeModel;
  createLive?: () => LiveModel;
  createStream?: () => SignalStreamModel;
  /** The signed-in user's store (tests give their own). */
  user?: CurrentUser;
  openMonitor?: () => Promise<string>;
  actions?: PositionActions;
  /** Milliseconds since the epoch for the days to expiry (tests pin it). */
  now?: number;
}

const TABS: { key: TabKey; label: string; paper: boolean }[] = [
  { key: 'live', label: '盯盘', paper: false },
  { key: 'paper', label: '纸上账户', paper: true },
  { key: 'log', label: '日志', paper: true },
];

/** Route "/trade": the trading desk. */
export function TradePage({ createModel, createLive, createStream = () => new SignalStreamModel(), user = currentUser, openMonitor = defaultOpenMonitor, actions, now }: TradePageProps = {}) {
  const [model, s] = useTradeModel(createModel);
  const [live, ls] = useLiveModel(createLive);
  const stream = useStreamModel(createStream);
  const streamPage = useSyncExternalStore(stream.subscribe, () => stream.getState().page, () => stream.getState().page);
  useCurrentUser(user);
  const paperAllowed = user.hasPerm('paper');
  const tab: TabKey = paperAllowed ? s.tab : 'live';
  useEffect(() => {
    if (!paperAllowed && s.tab !== 'live') model.setTab('live');
  }, [paperAllowed, s.tab, model]);
  useSignalStream((signal) => {
    model.onSignal();
    live.onSignal(signal.symbol);
    stream.onLiveSignal();
  });
  // The desk's opening read of today's signals is the stream's first page.
  useEffect(() => {
    if (s.signalsAnswer !== null) stream.adopt(s.signalsAnswer);
  }, [s.signalsAnswer, stream]);

  const entries = useMemo(() => symbolEntries(s.meta, s.chains), [s.meta, s.chains]);
  const timeframes = useMemo(() => timeframeList(s.meta), [s.meta]);
  const lines = useMemo(() => positionLinesFor(s.trade, ls.symbol), [s.trade, ls.symbol]);
  const anyOption = useMemo(() => hasOptionPosition(s.trade), [s.trade]);
  const streamSymbols = useMemo(() => entries.map((e) => ({ value: e.uid, label: e.label, hint: e.hint || undefined })), [entries]);
  const pickSignal = useCallback((signal: Signal) => live.selectSignal(signal), [live]);

  // The actions on positions: the details panel and close-all of the positions card, and the
  // chart's line gestures. Every one reads the snapshot again afterwards.
  const [lineError, setLineError] = useState<string | null>(null);
  const [lineNotice, setLineNotice] = useState<string | null>(null);
  const [drawMode, setDrawMode] = useState(false);
  const deskActions = usePositionActions({
    api: defaultApi,
    trade: s.trade,
    sample: s.tradeSample,
    refresh: () => model.refresh(),
    adopt: (t) => model.adopt(t),
    notice: (text) => setLineNotice(text),
  });
  // The lines the chart was handed, so a gesture names the line as it was drawn (price and ratio).
  const drawnLines = useRef(lines);
  drawnLines.current = lines;
  const [choice, setChoice] = useState<{ price: number; options: LineChoice[] } | null>(null);
  const gestures = useMemo(() => {
    const ctx = () => ({ trade: model.getState().trade, symbol: live.getState().symbol, api: defaultApi, sample: model.getState().tradeSample });
    const drawn = (id: string, kind: LineKind) => drawnLines.current.find((l) => l.id === id && l.kind === kind);
    const apply = (r: LineActionResult, price?: number) => {
      setLineError(r.error ?? null);
      if (r.clearNotice) setLineNotice(null);
      if (r.notice) setLineNotice(r.notice);
      if (r.refresh) model.refresh();
      if (r.endDraw) setDrawMode(false);
      setChoice(r.choose && r.choose.length > 0 && price !== undefined ? { price, options: r.choose } : null);
    };
    const run = (clearNotice: boolean, act: () => Promise<LineActionResult>, price?: number) => {
      setLineError(null);
      if (clearNotice) setLineNotice(null);
      void act().then((r) => apply(r, price));
    };
    return {
      onMoveLine: (id: string, kind: LineKind, price: number) => run(false, () => moveLine(ctx(), id, kind, price, drawn(id, kind))),
      onDeleteLine: (id: string, kind: LineKind) => run(true, () => deleteLine(ctx(), id, kind, drawn(id, kind))),
      onSetRatio: (id: string, ratio: number) => run(true, () => setRatio(ctx(), id, ratio, drawn(id, 'target'))),
      onCreateLine: (price: number) => run(true, () => createLine(ctx(), price), price),
      choose: (price: number, symbol: string) => run(true, () => createLine(ctx(), price, symbol), price),
    };
  }, [model, live]);
  const canDraw = anyOption && paperAllowed;
  useEffect(() => {
    if (!canDraw) setDrawMode(false);
  }, [canDraw]);
  const toggleDraw = useCallback(() => {
    setLineError(null);
    setLineNotice(null);
    setChoice(null);
    setDrawMode((on) => !on);
  }, []);
  useEscape(drawMode && tab === 'live', () => {
    setDrawMode(false);
    setChoice(null);
    return true;
  });
  useEscape(choice !== null && tab === 'live', () => {
    setChoice(null);
    return true;
  });

  // "sym" from the palette: show it, then drop it from the address without a new history entry.
  const [params, setParams] = useSearchParams();
  const symParam = params.get('sym');
  useEffect(() => {
    if (symParam === null) return;
    if (symParam !== '') live.showSymbol(symParam);
    model.setTab('live');
    setParams((p) => {
      const next = new URLSearchParams(p);
      next.delete('sym');
      return next;
    }, { replace: true });
  }, [symParam, live, model, setParams]);

  // "focus" from the palette: once the stream holds its first page, find that signal (in an older
  // read when needed), select it and scroll its card into view; then drop it from the address.
  const focusParam = params.get('focus');
  const [scrollTo, setScrollTo] = useState<{ key: string; seq: number } | null>(null);
  const streamReady = streamPage !== null;
  useEffect(() => {
    if (focusParam === null || !streamReady) return undefined;
    let gone = false;
    const drop = () =>
      setParams((p) => {
        const next = new URLSearchParams(p);
        next.delete('focus');
        return next;
      }, { replace: true });
    void stream.findFocus(focusParam).then((signal) => {
      if (gone) return;
      if (signal) {
        live.selectSignal(signal);
        model.setTab('live');
        setScrollTo((old) => ({ key: focusParam, seq: (old?.seq ?? 0) + 1 }));
      }
      drop();
    });
    return () => {
      gone = true;
    };
  }, [focusParam, streamReady, stream, live, model, setParams]);

  // The opening symbol, once the desk's first reads are in, unless the address chose one.
  const ready = s.meta !== null && s.signals !== null;
  // A "focus" found nowhere leaves the choice to this rule too, once it is gone from the address.
  useEffect(() => {
    if (!ready || symParam !== null || focusParam !== null) return;
    live.openWith(initialSymbol(s.meta, s.signals));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- when the first reads arrive or the address lets go
  }, [ready, symParam, focusParam, live]);

  // A symbol focused from the positions table or the rule chains card.
  useEffect(() => {
    if (s.chartFocusSeq > 0 && s.chartSymbol) live.showSymbol(s.chartSymbol);
  }, [s.chartFocusSeq, s.chartSymbol, live]);

  // The pop-out monitor asks the main window to show a symbol.
  useEffect(() => {
    if (!inDesktopShell()) return undefined;
    let stop: (() => void) | null = null;
    let gone = false;
    void listenHost<unknown>('lp:focus-symbol', (e) => {
      const uid = field(e.payload, 'uid');
      if (typeof uid !== 'string' || uid === '') return;
      live.showSymbol(uid);
      model.setTab('live');
    })
      .then((un) => {
        if (gone) un();
        else stop = un;
      })
      .catch(() => {});
    return () => {
      gone = true;
      stop?.();
    };
  }, [live, model]);

  // Arrow keys walk the symbol list; Escape opens the nine-grid. Only on the live tab outside the grid.
  const onLive = tab === 'live' && !ls.grid;
  useEffect(() => {
    if (!onLive) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if ((e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') || e.altKey || e.ctrlKey || e.metaKey) return;
      if (entries.length < 2 || isTypingTarget(e.target) || isTypingTarget(document.activeElement)) return;
      const i = entries.findIndex((x) => x.uid === live.getState().symbol);
      if (i < 0) return;
      e.preventDefault();
      const n = entries.length;
      live.pickSymbol(entries[(i + (e.key === 'ArrowRight' ? 1 : n - 1)) % n].uid);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onLive, entries, live]);
  useEscape(onLive, () => {
    live.setGrid(true);
    return true;
  });
  const pickBook = useCallback((book: string) => model.pickBook(book), [model]);
  const setCapital = useCallback((book: string, amount: number) => void model.setBookCapital(book, amount), [model]);
  const focusChart = useCallback((symbol: string) => model.focusChart(symbol), [model]);
  const setPaperFilter = useCallback((patch: Partial<PaperFilter>) => model.setPaperFilter(patch), [model]);

  if (s.trade === null || s.signals === null) {
    return (
      <Page title="交易台" subtitle="正在加载…">
        <PageLoading />
      </Page>
    );
  }
  const health = s.health;
  return (
    <Page
      title="交易台"
      subtitle="盯盘 · 预警 · 纸上账户"
      right={<StatusChip healthy={health?.live === true ? health.healthy : undefined} />}
      scroll={false}
      bodyStyle={{ display: 'flex', flexDirection: 'column' }}
    >
      <div role="tablist" aria-label="交易台" style={{ display: 'flex', gap: 22, padding: '0 20px', borderBottom: `1px solid ${colors.line}`, flex: 'none' }}>
        {TABS.filter((t) => !t.paper || paperAllowed).map((t) => {
          const on = t.key === tab;
          return (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={on}
              onClick={() => model.setTab(t.key)}
              style={{
                height: 40,
                fontSize: 13,
                fontFamily: 'inherit',
                fontWeight: on ? 600 : 500,
                color: on ? colors.text1 : colors.text5,
                borderBottom: `2px solid ${on ? colors.primary : 'transparent'}`,
                marginBottom: -1,
              }}
            >
              {t.label}
            </button>
          );
        })}
      </div>
      <div data-testid="trade-body" style={{ flex: 1, minHeight: 0, overflowY: 'auto', padding: 16 }}>
        <div role="tabpanel" aria-label="盯盘" style={{ height: '100%', ...shown(tab === 'live') }}>
          <LiveTab
            state={s}
            live={live}
            ls={ls}
            entries={entries}
            timeframes={timeframes}
            lines={lines}
            anyOption={anyOption}
            canDraw={canDraw}
            drawMode={drawMode}
            onToggleDraw={toggleDraw}
            lineError={lineError}
            lineNotice={lineNotice}
            gestures={gestures}
            choice={choice}
            onChoose={(symbol) => choice && gestures.choose(choice.price, symbol)}
            onCancelChoice={() => setChoice(null)}
            stream={<SignalStream model={stream} symbolOptions={streamSymbols} selected={ls.selected} onPick={pickSignal} scrollTo={scrollTo} style={{ flex: 1 }} />}
          />
        </div>
        {paperAllowed && (
          <div role="tabpanel" aria-label="纸上账户" style={shown(tab === 'paper')}>
            <PaperTab
              state={s}
              trade={s.trade}
              onPickBook={pickBook}
              onSetCapital={setCapital}
              onSort={(key) => model.pickSort(key)}
              onFocusChart={focusChart}
              onOpenMonitor={openMonitor}
              actions={actions ?? deskActions}
              now={now}
              equityCurve={<EquityCurveCard report={s.report} />}
              statistics={
                <>
                  <StatisticsCard report={s.report} trade={s.trade} />
                  <RuleCard report={s.report} />
                </>
              }
              tradeList={
                <TradeListCard
                  report={s.report}
                  rawFills={s.reportFills}
                  loading={s.reportLoading}
                  filter={s.paperFilter}
                  onFilter={setPaperFilter}
                />
              }
            />
          </div>
        )}
        {paperAllowed && (
          <div role="tabpanel" aria-label="日志" data-active={tab === 'log'} style={shown(tab === 'log')}>
            <div data-testid="log-slot" style={{ maxWidth: 1280 }}>
              <LogTab active={tab === 'log'} engineLive={s.health?.live === true} />
            </div>
          </div>
        )}
      </div>
    </Page>
  );
}

function shown(on: boolean): CSSProperties {
  return on ? {} : { display: 'none' };
}
