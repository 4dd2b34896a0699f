import { useMemo, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { colors } from '../frame/tokens';
import { num, readBook, readList } from '../read';
import type { Book } from '../records';
import { Tag } from '../ui/Tag';
import { engine, isolated } from '../ui/Bidi';
import { fmtReturnPct, fmtWan, returnColor } from './money';

export interface BookCardsProps {
  /** Books as the engine sent them (`books` of the `books` answer); read leniently. */
  books: readonly unknown[] | null | undefined;
  /** Key (`book`) of the active book. */
  active?: string | null;
  /** A card was picked. */
  onPick: (book: string) => void;
  /** A new start capital was typed: only finite amounts above 0 are reported. */
  onSetCapital: (book: string, amount: number) => void;
  style?: CSSProperties;
}

/** The amount typed as a start capital, or null: finite and above 0 only (blanks and "," ignored). */
export function parseCapital(text: string): number | null {
  const t = text.replace(/[,\s，]/g, '');
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** One card per book in a row of equal columns; nothing when there are no books. */
export function BookCards({ books, active, onPick, onSetCapital, style }: BookCardsProps) {
  const list = useMemo(() => readList(books, readBook), [books]);
  if (list.length === 0) return null;
  return (
    <div
      data-testid="book-cards"
      style={{ display: 'grid', gridTemplateColumns: `repeat(${list.length}, minmax(0, 1fr))`, gap: 10, ...style }}
    >
      {list.map((b, i) => (
        <BookCard
          key={`${i}:${b.book ?? ''}`}
          book={b}
          active={b.book !== undefined && b.book === active}
          onPick={onPick}
          onSetCapital={onSetCapital}
        />
      ))}
    </div>
  );
}

interface BookCardProps {
  book: Book;
  active: boolean;
  onPick: (book: string) => void;
  onSetCapital: (book: string, amount: number) => void;
}

function BookCard({ book, active, onPick, onSetCapital }: BookCardProps) {
  const key = book.book ?? '';
  const equity = num(book.equity) ?? num(book.initial_cash);
  const ret = num(book.return_pct);
  const funding = num(book.funding);
  const initial = num(book.initial_cash);
  const pick = () => {
    if (key) onPick(key);
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      pick();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="book-card"
      data-active={active ? 'true' : 'false'}
      aria-pressed={active}
      onClick={pick}
      onKeyDown={onKey}
      style={{
        position: 'relative',
        minWidth: 0,
        padding: '12px 14px 12px 16px',
        borderRadius: 12,
        background: active ? 'rgba(76,125,255,0.10)' : colors.card,
        border: `1px solid ${active ? 'rgba(76,125,255,0.45)' : colors.line}`,
        cursor: 'pointer',
        overflow: 'hidden',
        display: 'flex',
        flexDirection: 'column',
        gap: 6,
      }}
    >
      {active && (
        <span style={{ position: 'absolute', left: 0, top: 0, bottom: 0, width: 3, background: colors.primary }} />
      )}
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 }}>
        <span
          {...isolated()}
          title={book.label ?? key}
          style={{
            fontWeight: 700,
            fontSize: 14,
            color: colors.text1,
            overflow: 'hidden',
            textOverflow: 'ellipsis',
            whiteSpace: 'nowrap',
          }}
        >
          {engine(book.label ?? key, '--')}
        </span>
        <span style={{ fontSize: 11, color: colors.text4, flex: 'none' }}>
          {book.instrument === 'option' ? '期权' : '合约'}
        </span>
        <span style={{ marginLeft: 'auto' }}>
          {book.live === true ? (
            <Tag tone="primary" size="sm">
              在跑
            </Tag>
          ) : (
            <Tag size="sm">待开仓</Tag>
          )}
        </span>
      </div>
      <div style={{ display: 'flex', alignItems: 'baseline', gap: 10, minWidth: 0 }}>
        <span data-testid="book-equity" className="mono" style={{ fontSize: 20, fontWeight: 600, color: colors.text1 }}>
          {equity === null ? '—' : fmtWan(equity)}
        </span>
        {ret !== null && (
          <span data-testid="book-return" className="mono" style={{ fontSize: 12.5, fontWeight: 600, color: returnColor(ret) }}>
            {fmtReturnPct(ret)}
          </span>
        )}
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, fontSize: 11.5, color: colors.text4, minWidth: 0 }}>
        <span className="tnum">{`持仓 ${num(book.positions) ?? 0}`}</span>
        {funding !== null && funding !== 0 && (
          <span className="tnum" title="加密永续的资金费，每 8 小时结算；正 = 付出">
            {`资金费 ${fmtWan(funding)}`}
          </span>
        )}
        <StartCapital
          initial={initial}
          onCommit={(amount) => {
            if (key) onSetCapital(key, amount);
          }}
        />
      </div>
    </div>
  );
}

function StartCapital({ initial, onCommit }: { initial: number | null; onCommit: (amount: number) => void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState('');
  const abandoned = useRef(false);
  const known = initial !== null && initial !== 0;

  const begin = () => {
    abandoned.current = false;
    setText(initial !== null ? String(Math.round(initial)) : '');
    setEditing(true);
  };
  const leave = () => {
    if (!abandoned.current) {
      const amount = parseCapital(text);
      if (amount !== null) onCommit(amount);
    }
    abandoned.current = false;
    setEditing(false);
  };

  if (editing) {
    return (
      <input
        className="input tnum"
        aria-label="起始本金"
        inputMode="decimal"
        autoFocus
        value={text}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => setText(e.target.value)}
        onClick={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') {
            e.preventDefault();
            e.currentTarget.blur();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            abandoned.current = true;
            e.currentTarget.blur();
          }
        }}
        onBlur={leave}
        style={{ marginLeft: 'auto', width: 110, height: 24, textAlign: 'right' }}
      />
    );
  }
  return (
    <button
      type="button"
      className="tnum"
      title="点一下改这本账的起始本金（下次重置生效）"
      onClick={(e) => {
        e.stopPropagation();
        begin();
      }}
      onKeyDown={(e) => e.stopPropagation()}
      style={{ marginLeft: 'auto', fontSize: 11.5, color: colors.text3, whiteSpace: 'nowrap', fontFamily: 'inherit' }}
    >
      {known ? `本金 ${fmtWan(initial)}` : '本金 跟随配置'}
    </button>
  );
}
