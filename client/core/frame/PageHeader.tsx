import { useLayoutEffect, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { openPalette } from '../palette/paletteStore';
import { IconSearch } from '../ui/icons';
import { SessionChip } from './SessionChip';
import { colors, radius } from './tokens';

export interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  /** The page's own content at the right, after the session chip (often the status chip). */
  right?: ReactNode;
}

/** "⌘" when the user agent names a Mac, else "Ctrl". */
export function modifierName(): string {
  const ua = typeof navigator === 'undefined' ? '' : `${navigator.userAgent} ${navigator.platform ?? ''}`;
  return /Mac|iPhone|iPad|iPod/i.test(ua) ? '⌘' : 'Ctrl';
}

/** Whether the key is Ctrl+K (⌘+K). */
export function isPaletteKey(e: KeyboardEvent): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
  return e.code === 'KeyK' || e.key === 'k' || e.key === 'K';
}

/**
 * Ctrl/⌘+K anywhere, even in inputs, opens the command palette while a page header is shown. A layout
 * effect: the key listens from the commit that puts the header in the document, not from a later task
 * (a key pressed on a header that has just appeared would otherwise be lost).
 */
function usePaletteHotkey(): void {
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteKey(e)) return;
      e.preventDefault();
      e.stopPropagation();
      openPalette();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}

/** The box in the header that hands a question to the AI conversation page. */
export function AskBox() {
  const navigate = useNavigate();
  const [text, setText] = useState('');
  const mod = modifierName();
  return (
    <div
      className="lp-askbox"
      style={{
        flex: '1 1 auto',
        maxWidth: 560,
        minWidth: 0,
        height: 34,
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        padding: '0 6px 0 11px',
        background: colors.card,
        border: `1px solid ${colors.line}`,
        borderRadius: radius.btn,
        transition: 'border-color 0.12s',
      }}
    >
      <IconSearch size={15} style={{ color: colors.text4 }} />
      <input
        aria-label="问 AI"
        value={text}
        placeholder="问 AI —— 回车带着这句话去对话页"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.nativeEvent.isComposing) return;
          if (e.key === 'Enter') {
            const q = text.trim();
            if (q === '') return;
            e.preventDefault();
            setText('');
            navigate(`/ai?q=${encodeURIComponent(q)}`);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            setText('');
            e.currentTarget.blur();
          }
        }}
        style={{ flex: 1, minWidth: 0, height: '100%', fontSize: 13 }}
      />
      <button
        type="button"
        title={`全局搜索（${mod} K）`}
        aria-label={`全局搜索（${mod} K）`}
        onClick={() => openPalette()}
        className="mono"
        style={{
          flex: 'none',
          height: 22,
          padding: '0 7px',
          borderRadius: 6,
          border: `1px solid ${colors.lineStrong}`,
          background: colors.block,
          color: colors.text4,
          fontSize: 10.5,
          lineHeight: '20px',
        }}
      >
        {mod} K
      </button>
    </div>
  );
}

/** The header every page of the main window renders: title block, ask-AI box, session chip, page content. */
export function PageHeader({ title, subtitle, right }: PageHeaderProps) {
  usePaletteHotkey();
  return (
    <header
      style={{
        height: 60,
        flex: 'none',
        display: 'flex',
        alignItems: 'center',
        gap: 20,
        padding: '0 20px',
        borderBottom: `1px solid ${colors.line}`,
        background: colors.canvas,
      }}
    >
      <div style={{ minWidth: 150, flex: 'none', display: 'flex', flexDirection: 'column', justifyContent: 'center' }}>
        <h1 style={{ fontSize: 15, fontWeight: 600, color: colors.text1, lineHeight: 1.35, whiteSpace: 'nowrap' }}>{title}</h1>
        {subtitle != null && subtitle !== '' && (
          <div data-testid="page-subtitle" style={{ fontSize: 10.5, color: colors.text5, lineHeight: 1.4, whiteSpace: 'nowrap' }}>
            {subtitle}
          </div>
        )}
      </div>
      <AskBox />
      <div style={{ marginLeft: 'auto', display: 'flex', alignItems: 'center', gap: 10, flex: 'none' }}>
        <SessionChip />
        {right}
      </div>
    </header>
  );
}
