/**
 * The command palette: the workbench's one global search. A modal list over the whole window that
 * finds instruments, recent signals, news headlines, rule chains and pages from one text box and
 * hands anything it cannot find to the AI conversation. Its data is read fresh from the engine each
 * time it opens; the instrument list is also read once at start so instruments can be found before
 * the first opening's reads finish.
 */
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { api, paths } from '../api';
import { useFailures } from '../failures';
import { nowSec } from '../format';
import { useEscape } from '../frame/escape';
import { isLoginOverlayShown, subscribeLoginOverlay } from '../frame/loginState';
import { preloadInstrumentList } from './metaPreload';
import { closePalette, usePaletteOpen } from './paletteStore';
import { readRecentSymbols } from './recentSymbols';
import {
  buildResults,
  EMPTY_INSTRUMENTS,
  flattenResults,
  indexChains,
  indexInstruments,
  indexNews,
  indexSignals,
  type IndexedChain,
  type IndexedNews,
  type IndexedSignal,
  type InstrumentIndex,
  type ResultItem,
} from './search';
import { MixedText } from '../ui/Bidi';
import './palette.css';

/** The four reads the palette makes; the operations table answers them (fallbacks included). */
export interface PaletteSources {
  signals(q: { limit: number }): Promise<unknown>;
  chains(): Promise<unknown>;
  digest(): Promise<unknown>;
  meta(): Promise<unknown>;
}

export const PALETTE_SIGNAL_LIMIT = 80;

/** Request paths of the four reads: a failure entry for any of them explains missing groups. */
const WATCHED_PATHS = new Set([paths.signals({ limit: PALETTE_SIGNAL_LIMIT }), paths.chains(), paths.digest(), paths.meta()]);

const FOCUS_DELAY_MS = 20;

function field(v: unknown, name: string): unknown {
  return v !== null && typeof v === 'object' ? (v as Record<string, unknown>)[name] : undefined;
}

let metaPreload: Promise<InstrumentIndex> | null = null;
let preloadedInstruments: InstrumentIndex | null = null;

/**
 * Reads the instrument list once (later calls share the first read, also the one the main window
 * makes at start) and indexes it. The palette calls it when it is first mounted.
 */
export function preloadPaletteMeta(sources: PaletteSources = api): Promise<InstrumentIndex> {
  if (!metaPreload) {
    metaPreload = preloadInstrumentList(() => sources.meta())
      .then((meta) => indexInstruments(field(meta, 'symbols')))
      .catch(() => EMPTY_INSTRUMENTS)
      .then((idx) => {
        preloadedInstruments = idx;
        return idx;
      });
  }
  return metaPreload;
}

export interface CommandPaletteProps {
  /** Where the palette reads from; the engine's operations table unless a test supplies another. */
  sources?: PaletteSources;
}

export function CommandPalette({ sources = api }: CommandPaletteProps) {
  const open = usePaletteOpen();
  const navigate = useNavigate();
  const failures = useFailures();

  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [loading, setLoading] = useState(false);
  const [recent, setRecent] = useState<string[]>([]);
  const [signals, setSignals] = useState<IndexedSignal[] | null>(null);
  const [chains, setChains] = useState<IndexedChain[]>([]);
  const [news, setNews] = useState<IndexedNews[]>([]);
  const [instruments, setInstruments] = useState<InstrumentIndex>(() => preloadedInstruments ?? EMPTY_INSTRUMENTS);

  const sourcesRef = useRef(sources);
  sourcesRef.current = sources;
  const openingSeq = useRef(0);
  const metaFromOpening = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const itemRefs = useRef<Array<HTMLDivElement | null>>([]);
  const returnFocus = useRef<Element | null>(null);
  const baseId = useId();
  const listId = `${baseId}-list`;

  // The instrument list read at start, unless an opening already brought a fresher one.
  useEffect(() => {
    let alive = true;
    void preloadPaletteMeta(sourcesRef.current).then((idx) => {
      if (alive && !metaFromOpening.current) setInstruments(idx);
    });
    return () => {
      alive = false;
    };
  }, []);

  // Each opening: clear the query, select the first item, re-read the four sources, focus the field.
  // A layout effect, so the first frame of an opening never shows the previous opening's query.
  useLayoutEffect(() => {
    if (!open) return undefined;
    const seq = ++openingSeq.current;
    const current = () => openingSeq.current === seq;
    const src = sourcesRef.current;
    returnFocus.current = document.activeElement;
    setQuery('');
    setSelected(0);
    setLoading(true);
    setRecent(readRecentSymbols());

    const reads = [
      src.signals({ limit: PALETTE_SIGNAL_LIMIT }).then((page) => {
        if (current()) setSignals(indexSignals(field(page, 'signals')));
      }),
      src.chains().then((answer) => {
        if (current()) setChains(indexChains(field(answer, 'chains')));
      }),
      src.digest().then((digest) => {
        if (current()) setNews(indexNews(digest));
      }),
      src.meta().then((meta) => {
        if (!current()) return;
        metaFromOpening.current = true;
        setInstruments(indexInstruments(field(meta, 'symbols')));
      }),
    ];
    void Promise.allSettled(reads).then(() => {
      if (current()) setLoading(false);
    });

    // The login overlay lies above the palette: while it is shown (a read of this opening may have
    // raised it), its fields keep the focus; the search field takes it once the overlay is gone.
    const focusField = () => {
      if (!isLoginOverlayShown()) inputRef.current?.focus();
    };
    const focusTimer = setTimeout(focusField, FOCUS_DELAY_MS);
    const offLogin = subscribeLoginOverlay(focusField);
    return () => {
      clearTimeout(focusTimer);
      offLogin();
      // Give the focus back to where it was when the palette opened, unless the overlay holds it.
      const back = returnFocus.current;
      returnFocus.current = null;
      if (isLoginOverlayShown()) return;
      if (back instanceof HTMLElement && back.isConnected && back !== document.body) back.focus();
    };
  }, [open]);

  useEscape(open, () => {
    closePalette();
    return true;
  });

  const groups = useMemo(
    () => (open ? buildResults({ query, loading, recent, instruments, signals, news, chains, now: nowSec() }) : []),
    [open, query, loading, recent, instruments, signals, news, chains],
  );
  const items = useMemo(() => flattenResults(groups), [groups]);
  const count = items.length;
  const active = count === 0 ? 0 : Math.min(selected, count - 1);

  // When the list shrinks below the selection, the selection moves to the last item.
  useEffect(() => {
    if (active !== selected) setSelected(active);
  }, [active, selected]);

  useEffect(() => {
    if (!open) return;
    const el = itemRefs.current[active];
    if (el && typeof el.scrollIntoView === 'function') el.scrollIntoView({ block: 'nearest' });
  }, [open, active, items]);

  if (!open) return null;

  const choose = (item: ResultItem | undefined) => {
    if (!item) return;
    closePalette();
    navigate(item.action);
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    // Keys confirming an input-method composition belong to the input method.
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    switch (e.key) {
      case 'ArrowDown':
        e.preventDefault();
        if (count > 0) setSelected((active + 1) % count);
        break;
      case 'ArrowUp':
        e.preventDefault();
        if (count > 0) setSelected((active - 1 + count) % count);
        break;
      case 'Enter':
        e.preventDefault();
        choose(items[active]);
        break;
      case 'Escape':
      case 'Esc':
        e.preventDefault();
        e.stopPropagation();
        closePalette();
        break;
      default:
        break;
    }
  };

  const partial = !loading && failures.some((f) => WATCHED_PATHS.has(f.path));
  itemRefs.current.length = count;
  let index = 0;

  return (
    <div
      className="lp-pal-backdrop"
      data-testid="palette-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) closePalette();
      }}
    >
      <div className="lp-pal-panel" role="dialog" aria-modal="true" aria-label="全局搜索">
        <div className="lp-pal-search">
          <span className="lp-pal-glyph" aria-hidden="true">
            ⌕
          </span>
          <input
            ref={inputRef}
            className="lp-pal-input"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={count > 0 ? `${baseId}-opt-${active}` : undefined}
            aria-autocomplete="list"
            placeholder="搜标的、信号、资讯、页面…"
            value={query}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <span className="lp-pal-kbd">Esc</span>
        </div>

        <div className="lp-pal-list" id={listId} role="listbox" aria-label="搜索结果">
          {loading && count === 0 && (
            <div className="lp-pal-message" role="status">
              <span className="spinner" aria-hidden="true" />
              正在加载信号与标的…
            </div>
          )}
          {partial && (
            <div className="lp-pal-warning" role="note">
              部分数据没拉到（信号/链路/资讯/标的其中之一），所以这里可能少几组结果。 多半是引擎刚起或令牌失效，重开一次搜索会重试。
            </div>
          )}
          {!loading && count === 0 && (
            <div className="lp-pal-message" role="status">
              {signals === null ? '正在读取数据…' : '没有匹配的结果'}
            </div>
          )}
          {groups.map((group) => {
            const headingId = `${baseId}-grp-${group.id}`;
            return (
              <div key={group.id} className="lp-pal-group" role="group" aria-labelledby={headingId}>
                <div className="lp-pal-heading" id={headingId} role="presentation">
                  {group.heading}
                </div>
                {group.items.map((item) => {
                  const i = index++;
                  return (
                    <div
                      key={item.key}
                      ref={(el) => {
                        itemRefs.current[i] = el;
                      }}
                      id={`${baseId}-opt-${i}`}
                      role="option"
                      aria-selected={i === active}
                      className={item.group === 'ai' ? 'lp-pal-item lp-pal-item-ai' : 'lp-pal-item'}
                      onMouseMove={() => {
                        if (i !== active) setSelected(i);
                      }}
                      onMouseDown={(e) => e.preventDefault()}
                      onClick={() => choose(item)}
                    >
                      <div className="lp-pal-item-main">
                        <div className="lp-pal-item-title">
                          <span className="lp-pal-title-text">
                            <MixedText>{item.title}</MixedText>
                          </span>
                          {item.hint && <span className="lp-pal-hint">{item.hint}</span>}
                        </div>
                        {item.detail && (
                          <div className="lp-pal-item-detail">
                            <MixedText>{item.detail}</MixedText>
                          </div>
                        )}
                      </div>
                      <span className="lp-pal-chevron" aria-hidden="true">
                        ›
                      </span>
                    </div>
                  );
                })}
              </div>
            );
          })}
        </div>

        <div className="lp-pal-footer">
          <span>↑↓ 选择</span>
          <span>Enter 跳转</span>
          <span>Esc 关闭</span>
          <span className="lp-pal-footer-note">对话历史待会话落库后加入</span>
        </div>
      </div>
    </div>
  );
}
