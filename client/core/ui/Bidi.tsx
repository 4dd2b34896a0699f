/**
 * Bidirectional isolation of engine text. Names, notes and titles from the engine may hold
 * right-to-left characters or direction controls, even an override that is never closed (a name
 * ending in U+202E). Shown as plain text, such a name reorders what stands beside it: "CN.X.a1"
 * after it reads "1a.X.NC". Isolated, its direction ends where the engine text ends.
 *
 * One rule for the whole interface:
 * - engine text shown on its own goes through `EngineText` (a <bdi dir="auto" class="bidi">), or,
 *   when an element holds nothing but that text, the element takes `isolated()` (the same class
 *   and direction) and shows the text through `engine`;
 * - a text composed of the interface's words and engine values marks each engine value with `iso`
 *   and is shown through `MixedText`, which renders every marked value as the same isolated
 *   element; in a tooltip (`title`), where no markup exists, the marks themselves isolate.
 *
 * Isolation controls inside engine text (U+2066–U+2069) are removed: a stray "pop isolate" would
 * otherwise close the isolation early and let an override that follows it out.
 */
import type { HTMLAttributes, ReactNode } from 'react';

/** The class of every isolated engine text (`unicode-bidi: isolate` in the global style sheet). */
export const BIDI_CLASS = 'bidi';

/** FIRST STRONG ISOLATE: opens an isolated run whose direction follows its first strong character. */
export const FSI = '\u2068';
/** POP DIRECTIONAL ISOLATE: closes it. */
export const PDI = '\u2069';

const ISOLATE_CONTROLS = /[\u2066-\u2069]/g;
const MARKS = /[\u2068\u2069]/g;

/** Engine text without isolation controls of its own. */
export function cleanEngineText(text: string): string {
  return text.replace(ISOLATE_CONTROLS, '');
}

/**
 * Marks engine text inside a composed text: FSI, the text, PDI. A null or absent value gives the
 * fallback, unmarked (the interface's own "--").
 */
export function iso(text: string | null | undefined, fallback = '--'): string {
  if (text === null || text === undefined) return fallback;
  return FSI + cleanEngineText(String(text)) + PDI;
}

/** A composed text without its isolation marks (for comparisons and accessible names). */
export function plainText(text: string): string {
  return text.replace(MARKS, '');
}

/** Engine text ready to show: without isolation controls; the fallback when absent. */
export function engine(text: string | number | null | undefined, fallback = ''): string {
  return text === null || text === undefined ? fallback : cleanEngineText(String(text));
}

/**
 * The props that isolate an element whose whole content is engine text (shown through `engine`):
 * the class "bidi" (beside the given classes) and `dir="auto"`.
 */
export function isolated(className?: string): { dir: 'auto'; className: string } {
  return { dir: 'auto', className: className ? `${BIDI_CLASS} ${className}` : BIDI_CLASS };
}

export interface EngineTextProps extends Omit<HTMLAttributes<HTMLElement>, 'children' | 'dir'> {
  /** The engine's text; null or absent shows the fallback. */
  children?: string | number | null;
  fallback?: string;
}

/** Engine text, isolated from what stands beside it. */
export function EngineText({ children, fallback = '', className, ...rest }: EngineTextProps) {
  return (
    <bdi {...rest} {...isolated(className)}>
      {engine(children, fallback)}
    </bdi>
  );
}

/**
 * A composed text whose engine values were marked with `iso`: the interface's words as they are,
 * every marked value as an isolated element (the marks themselves are not rendered).
 */
export function MixedText({ children }: { children?: string | null }): ReactNode {
  const text = children ?? '';
  if (!text.includes(FSI)) return text;
  const out: ReactNode[] = [];
  let at = 0;
  let key = 0;
  while (at < text.length) {
    const open = text.indexOf(FSI, at);
    if (open < 0) {
      out.push(text.slice(at));
      break;
    }
    if (open > at) out.push(text.slice(at, open));
    const close = text.indexOf(PDI, open + 1);
    const end = close < 0 ? text.length : close;
    out.push(
      <bdi key={key++} dir="auto" className={BIDI_CLASS}>
        {text.slice(open + 1, end)}
      </bdi>,
    );
    at = end + 1;
  }
  return <>{out}</>;
}
