import { memo, useCallback, useEffect, useMemo, useRef, useSyncExternalStore, type CSSProperties, type ReactNode } from 'react';
import { fmtNum } from '../../../core/format';
import { colors } from '../../../core/frame/tokens';
import { num } from '../../../core/read';
import type { Signal } from '../../../core/records';
import { EngineText } from '../../../core/ui/Bidi';
import { Button } from '../../../core/ui/Button';
import { Dropdown, type DropdownOption } from '../../../core/ui/Dropdown';
import { EmptyState } from '../../../core/ui/EmptyState';
import { SpinnerBlock } from '../../../core/ui/Spinner';
import { SignalCard } from '../../../core/widgets/SignalCard';
import { signature } from '../chart/signature';
import { keyOf, RANGE_OPTIONS, ruleOptions, type RangeKey, type SignalStreamModel } from './stream';

interface StreamCardProps {
  signal: unknown;
  dedupKey: string | null;
  selected: boolean;
  pick: (signal: Signal) => void;
  onOpen?: (path: string) => void;
  now?: number;
  /** The minute the list was drawn in: the card's relative time follows it. */
  minute: number;
}

/**
 * One card of the list. Every reload of the first page brings new objects for the same signals; a
 * card whose signal reads the same, in the same minute, is not drawn again, so a reload on each
 * live signal redraws only what changed.
 */
const StreamCard = memo(
  function StreamCard({ signal, dedupKey, selected, pick, onOpen, now }: StreamCardProps) {
    return (
      <div data-testid="stream-card" data-dedup-key={dedupKey ?? undefined}>
        <SignalCard signal={signal} selected={selected} onFocus={pick} onOpen={onOpen} now={now} />
      </div>
    );
  },
  (a, b) =>
    a.dedupKey === b.dedupKey &&
    a.selected === b.selected &&
    a.pick === b.pick &&
    a.onOpen === b.onOpen &&
    a.now === b.now &&
    a.minute === b.minute &&
    (a.signal === b.signal || signature(a.signal) === signature(b.signal)),
);

export const STREAM_WIDTH = 320;
export const EMPTY_TODAY = '今天还没有信号（从昨晚 20:00 算起）';
export const EMPTY_RANGE = '这个时间范围内没有信号';
const MARK_ALL_TIP = '把所有已落库的预警标为已读（不只是这一页）';

export interface StreamSymbolOption {
  /** The symbol's uid, sent as the `symbol` filter. */
  value: string;
  label: ReactNode;
  hint?: ReactNode;
}

export interface SignalStreamProps {
  model: SignalStreamModel;
  /** The symbol drop-down's entries after "全部标的". */
  symbolOptions: readonly StreamSymbolOption[];
  /** Dedup key of the selected signal. */
  selected: string | null;
  /** A card was clicked (the model marks it read itself). */
  onPick: (signal: Signal) => void;
  /** Scrolls the card with this dedup key into the middle of the list, smoothly; a new `seq` asks again. */
  scrollTo?: { key: string; seq: number } | null;
  /** "问为什么 →" with its "/ai?…" path; the cards navigate there by default. */
  onOpen?: (path: string) => void;
  /** Fixed "now" in Unix seconds for the cards' relative times (tests pin it). */
  now?: number;
  style?: CSSProperties;
}

const ALL = '';

const dateInput: CSSProperties = {
  height: 26,
  flex: 1,
  minWidth: 0,
  color: colors.text2,
  colorScheme: 'dark',
  fontFamily: 'inherit',
};

/**
 * The live watch tab's right column: the signal stream with its counts, "全部标为已读", the rule,
 * symbol and range filters, the cards newest on top and the paging into older signals.
 */
export function SignalStream({ model, symbolOptions, selected, onPick, scrollTo = null, onOpen, now, style }: SignalStreamProps) {
  const s = useSyncExternalStore(model.subscribe, model.getState, model.getState);
  const { page, filters } = s;
  const held = page?.signals ?? [];
  const shown = useMemo(() => held.slice().reverse(), [held]);
  const total = num(page?.total);
  const unread = num(page?.unread) ?? 0;
  const list = useRef<HTMLDivElement>(null);
  const minute = Math.floor(Date.now() / 60_000);

  const rules = useMemo<DropdownOption<string>[]>(
    () => [{ value: ALL, label: '全部规则' }, ...ruleOptions(held, filters.rule).map((r) => ({ value: r, label: <EngineText>{r}</EngineText> }))],
    [held, filters.rule],
  );
  const symbols = useMemo<DropdownOption<string>[]>(() => {
    const seen = new Set<string>([ALL]);
    const entries = symbolOptions.filter((o) => typeof o.value === 'string' && !seen.has(o.value) && (seen.add(o.value), true));
    return [{ value: ALL, label: '全部标的' }, ...entries];
  }, [symbolOptions]);

  const pick = useCallback(
    (signal: Signal) => {
      onPick(signal);
      const key = keyOf(signal);
      if (key !== null) model.markRead(key);
    },
    [model, onPick],
  );

  // Scroll a card into the middle of the list on the next frame, once for each request; a request
  // whose card is not listed yet waits for the list to hold it.
  const scrolled = useRef<number | null>(null);
  useEffect(() => {
    if (scrollTo === null || scrolled.current === scrollTo.seq) return undefined;
    const want = scrollTo;
    const frame = requestAnimationFrame(() => {
      const box = list.current;
      if (!box) return;
      const card = Array.from(box.querySelectorAll<HTMLElement>('[data-dedup-key]')).find((el) => el.dataset.dedupKey === want.key);
      if (!card) return;
      scrolled.current = want.seq;
      const top = card.offsetTop - (box.clientHeight - card.offsetHeight) / 2;
      if (typeof box.scrollTo === 'function') box.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
      else box.scrollTop = Math.max(0, top);
    });
    return () => cancelAnimationFrame(frame);
  }, [scrollTo, shown]);

  let body: ReactNode;
  if (held.length === 0) {
    if (page === null || s.replacing) body = <SpinnerBlock padding={40} />;
    else if (filters.range === '1')
      body = (
        <EmptyState>
          <div>{EMPTY_TODAY}</div>
          <Button style={{ marginTop: 12, height: 28, fontSize: 12 }} onClick={() => model.setFilters({ range: '3' })}>
            看近 3 天
          </Button>
        </EmptyState>
      );
    else body = <EmptyState>{EMPTY_RANGE}</EmptyState>;
  } else {
    body = (
      <>
        {shown.map((signal, i) => {
          const key = keyOf(signal);
          return (
            <StreamCard
              key={key ?? `#${i}`}
              signal={signal}
              dedupKey={key}
              selected={key !== null && key === selected}
              pick={pick}
              onOpen={onOpen}
              now={now}
              minute={minute}
            />
          );
        })}
        {page?.has_older === true ? (
          <Button
            data-testid="stream-older"
            disabled={s.loadingOlder}
            onClick={() => model.loadOlder()}
            style={{ height: 30, fontSize: 12, alignSelf: 'center', marginTop: 2 }}
          >
            {s.loadingOlder ? '加载中…' : '加载更早的'}
          </Button>
        ) : (
          <div data-testid="stream-end" style={{ textAlign: 'center', fontSize: 11, color: colors.text5, padding: '6px 0 2px' }}>
            已经到最早了
          </div>
        )}
      </>
    );
  }

  return (
    <section
      aria-label="信号流"
      data-testid="signal-stream"
      style={{
        width: STREAM_WIDTH,
        flex: 'none',
        display: 'flex',
        flexDirection: 'column',
        minHeight: 0,
        background: colors.card,
        border: `1px solid ${colors.line}`,
        borderRadius: 14,
        overflow: 'hidden',
        ...style,
      }}
    >
      <div style={{ padding: '12px 14px 10px', borderBottom: `1px solid ${colors.line}`, flex: 'none', display: 'flex', flexDirection: 'column', gap: 6 }}>
        <div style={{ display: 'flex', alignItems: 'baseline', gap: 8 }}>
          <span style={{ fontSize: 14, fontWeight: 600, color: colors.text1 }}>信号流</span>
          <span data-testid="stream-total" className="tnum" style={{ fontSize: 11.5, color: colors.text4 }}>
            {`${fmtNum(total, 0)} 条`}
          </span>
        </div>
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, fontSize: 11.5, minHeight: 18 }}>
          {unread > 0 ? (
            <>
              <span data-testid="stream-unread" className="tnum" style={{ color: colors.text3 }}>
                {`${fmtNum(unread, 0)} 条未读 · 已同步`}
              </span>
              <button
                type="button"
                title={MARK_ALL_TIP}
                disabled={s.markingAll || s.sample}
                onClick={() => void model.markAllRead()}
                style={{
                  marginLeft: 'auto',
                  fontSize: 11.5,
                  color: colors.primarySoft,
                  opacity: s.markingAll || s.sample ? 0.5 : 1,
                  cursor: s.markingAll || s.sample ? 'default' : 'pointer',
                }}
              >
                全部标为已读
              </button>
            </>
          ) : (
            <span data-testid="stream-unread" style={{ color: colors.text5 }}>
              全部已读 · 已同步
            </span>
          )}
        </div>
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 6 }}>
          <Dropdown ariaLabel="按规则筛选" width={92} menuWidth={200} options={rules} value={filters.rule} onChange={(rule) => model.setFilters({ rule })} />
          <Dropdown ariaLabel="按标的筛选" width={92} menuWidth={240} align="right" options={symbols} value={filters.symbol} onChange={(symbol) => model.setFilters({ symbol })} />
          <Dropdown<RangeKey>
            ariaLabel="时间范围"
            width={88}
            menuWidth={120}
            align="right"
            options={RANGE_OPTIONS}
            value={filters.range}
            onChange={(range) => model.setFilters({ range })}
          />
        </div>
        {filters.range === 'custom' && (
          <div style={{ display: 'flex', gap: 6 }}>
            <input type="date" className="input" title="从这一天起" aria-label="从这一天起" value={filters.from} onChange={(e) => model.setFilters({ from: e.target.value })} style={dateInput} />
            <input type="date" className="input" title="到这一天止" aria-label="到这一天止" value={filters.to} onChange={(e) => model.setFilters({ to: e.target.value })} style={dateInput} />
          </div>
        )}
      </div>
      <div
        ref={list}
        data-testid="stream-list"
        style={{ position: 'relative', flex: 1, minHeight: 0, overflowY: 'auto', padding: 10, display: 'flex', flexDirection: 'column', gap: 8 }}
      >
        {body}
      </div>
    </section>
  );
}
