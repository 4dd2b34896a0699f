/**
 * For tests: engine data whose every text ends in an unterminated right-to-left override, and a
 * check that no such override can reach the interface's own words in what a view renders.
 *
 * An override reorders everything after it up to the end of its isolation (or of the paragraph).
 * A view is safe when every text that holds one sits in an isolating element of the shared style
 * (`bdi`/`dir="auto"` with the class "bidi") and nothing follows the override inside that element,
 * and when every tooltip closes the isolation right after it (the `iso` marks).
 */
import { BIDI_CLASS, PDI } from './Bidi';

/** RIGHT-TO-LEFT OVERRIDE, never closed. */
export const RLO = '\u202e';

/** A copy of engine data with RLO appended to every string (keys and other values unchanged). */
export function hostile<T>(value: T): T {
  if (typeof value === 'string') return (value + RLO) as T;
  if (Array.isArray(value)) return value.map((v) => hostile(v)) as T;
  if (value && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = hostile(v);
    return out as T;
  }
  return value;
}

export interface IsolationReport {
  /** Text nodes holding an override (so a test can tell that the hostile text was shown at all). */
  texts: number;
  /** Tooltips holding an override. */
  titles: number;
  /** What leaks, one line each; empty when nothing does. */
  leaks: string[];
}

/** Checks every text node and tooltip under the root (portals included when the root is the body). */
export function checkIsolation(root: Element = document.body): IsolationReport {
  const report: IsolationReport = { texts: 0, titles: 0, leaks: [] };
  const walker = root.ownerDocument.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue ?? '';
    if (!text.includes(RLO)) continue;
    report.texts++;
    const parent = node.parentElement;
    const box = parent?.closest('bdi, [dir]');
    const where = `"${text}" in <${parent?.tagName.toLowerCase()}>`;
    if (!box) report.leaks.push(`not isolated: ${where}`);
    else if (!box.classList.contains(BIDI_CLASS)) report.leaks.push(`isolated without the shared style: ${where}`);
    else if (!(box.textContent ?? '').endsWith(RLO)) report.leaks.push(`words after the override inside its isolation: "${box.textContent}"`);
  }
  for (const el of Array.from(root.querySelectorAll('[title]'))) {
    const title = el.getAttribute('title') ?? '';
    if (!title.includes(RLO)) continue;
    report.titles++;
    const parts = title.split(RLO).slice(1);
    if (parts.some((rest) => rest !== '' && !rest.startsWith(PDI))) report.leaks.push(`tooltip not closed after the override: "${title}"`);
  }
  return report;
}
