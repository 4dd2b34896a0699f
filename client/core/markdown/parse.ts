/**
 * The assistant's restricted Markdown: block rules read line by line from the top (the first rule
 * that applies at a line wins) and inline bold and code spans. Written as plain character scanning,
 * without regular expressions, so that the cost stays linear whatever the text holds: the web view's
 * JavaScript engine is slow on backtracking patterns and an answer is re-read while it streams.
 *
 * Nothing here produces markup: blocks and spans carry text only, which the view puts on the page
 * as text nodes.
 */

export type Block =
  | { kind: 'heading'; level: number; text: string }
  | { kind: 'paragraph'; text: string }
  | { kind: 'ul'; items: string[] }
  | { kind: 'ol'; items: string[] }
  | { kind: 'table'; head: string[]; rows: string[][] }
  | { kind: 'quote'; text: string }
  | { kind: 'hr' };

export type Span = { kind: 'text' | 'bold' | 'code'; text: string };

/** A block with the lines it was read from: [start, end) in the list of lines. */
export interface Placed {
  block: Block;
  start: number;
  end: number;
}

/** White space as `String.prototype.trim` sees it, for one character. */
export function isSpace(c: string | undefined): boolean {
  if (c === undefined || c === '') return false;
  return c === ' ' || c === '\t' || (c.charCodeAt(0) > 0x7f || c < ' ' ? c.trim() === '' : false);
}

function firstNonBlank(line: string): number {
  let i = 0;
  while (i < line.length && isSpace(line[i])) i++;
  return i;
}

function isBlankLine(line: string): boolean {
  return firstNonBlank(line) === line.length;
}

function isRule(line: string): boolean {
  const t = line.trim();
  return t === '---' || t === '***';
}

/** The level of a heading marker in the first column ("#" × 1–6 and white space), else 0. */
function headingMarker(line: string): number {
  let n = 0;
  while (n < 7 && line[n] === '#') n++;
  return n >= 1 && n <= 6 && isSpace(line[n]) ? n : 0;
}

function isTableRow(line: string): boolean {
  const t = line.trim();
  return t.length > 0 && t[0] === '|' && t[t.length - 1] === '|';
}

function isTableSeparator(line: string): boolean {
  let dash = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '-') dash = true;
    else if (c !== ':' && c !== '|' && !isSpace(c)) return false;
  }
  return dash;
}

function isQuote(line: string): boolean {
  return line[firstNonBlank(line)] === '>';
}

/** The text of an unordered list item ("-", "*" or "+" and white space, after optional blanks), else null. */
function bulletItem(line: string): string | null {
  const i = firstNonBlank(line);
  const c = line[i];
  if ((c === '-' || c === '*' || c === '+') && isSpace(line[i + 1])) return line.slice(i + 1).trim();
  return null;
}

/** The text of an ordered list item (digits, "." or ")", white space, after optional blanks), else null. */
function numberedItem(line: string): string | null {
  const i = firstNonBlank(line);
  let j = i;
  while (j < line.length && line.charCodeAt(j) >= 48 && line.charCodeAt(j) <= 57) j++;
  if (j === i) return null;
  if ((line[j] === '.' || line[j] === ')') && isSpace(line[j + 1])) return line.slice(j + 1).trim();
  return null;
}

/** The cells of a table line: trimmed, one "|" off each end, split at bars not after a backslash, "\|" made "|". */
export function tableCells(line: string): string[] {
  let t = line.trim();
  if (t[0] === '|') t = t.slice(1);
  if (t[t.length - 1] === '|') t = t.slice(0, -1);
  const cells: string[] = [];
  let from = 0;
  for (let i = 0; i < t.length; i++) {
    if (t[i] === '|' && (i === 0 || t[i - 1] !== '\\')) {
      cells.push(t.slice(from, i));
      from = i + 1;
    }
  }
  cells.push(t.slice(from));
  return cells.map((c) => c.trim().split('\\|').join('|'));
}

/** The text of a quote line: without its ">" and one blank after it. */
function quoteText(line: string): string {
  let i = firstNonBlank(line) + 1;
  if (line[i] === ' ' || line[i] === '\t') i++;
  return line.slice(i);
}

/** A line that ends a paragraph. */
function endsParagraph(line: string): boolean {
  return (
    isBlankLine(line) ||
    isRule(line) ||
    headingMarker(line) > 0 ||
    line[0] === '>' ||
    bulletItem(line) !== null ||
    numberedItem(line) !== null ||
    isTableRow(line)
  );
}

/**
 * Reads blocks from `lines` (no line breaks inside; CR LF already made LF). Each block says which
 * lines it took, so a streaming reader can tell finished blocks from the open one.
 */
export function parseLines(lines: readonly string[]): Placed[] {
  const out: Placed[] = [];
  const n = lines.length;
  let i = 0;
  while (i < n) {
    const line = lines[i];
    const start = i;
    // 1. blank
    if (isBlankLine(line)) {
      i++;
      continue;
    }
    // 2. horizontal rule
    if (isRule(line)) {
      out.push({ block: { kind: 'hr' }, start, end: ++i });
      continue;
    }
    // 3. heading
    const level = headingMarker(line);
    if (level > 0) {
      const text = line.slice(level).trim();
      if (text !== '') {
        out.push({ block: { kind: 'heading', level, text }, start, end: ++i });
        continue;
      }
    }
    // 4. table
    if (isTableRow(line) && i + 1 < n && isTableSeparator(lines[i + 1])) {
      const head = tableCells(line);
      const rows: string[][] = [];
      i += 2;
      while (i < n && isTableRow(lines[i])) rows.push(tableCells(lines[i++]));
      out.push({ block: { kind: 'table', head, rows }, start, end: i });
      continue;
    }
    // 5. quote
    if (isQuote(line)) {
      const parts: string[] = [];
      while (i < n && isQuote(lines[i])) parts.push(quoteText(lines[i++]));
      out.push({ block: { kind: 'quote', text: parts.join(' ') }, start, end: i });
      continue;
    }
    // 6. unordered list
    let item = bulletItem(line);
    if (item !== null) {
      const items: string[] = [];
      while (i < n && (item = bulletItem(lines[i])) !== null) {
        items.push(item);
        i++;
      }
      out.push({ block: { kind: 'ul', items }, start, end: i });
      continue;
    }
    // 7. ordered list
    item = numberedItem(line);
    if (item !== null) {
      const items: string[] = [];
      while (i < n && (item = numberedItem(lines[i])) !== null) {
        items.push(item);
        i++;
      }
      out.push({ block: { kind: 'ol', items }, start, end: i });
      continue;
    }
    // 8. paragraph
    const parts = [line.trim()];
    i++;
    while (i < n && !endsParagraph(lines[i])) parts.push(lines[i++].trim());
    out.push({ block: { kind: 'paragraph', text: parts.join(' ') }, start, end: i });
  }
  return out;
}

/** The lines of a text, CR LF read as LF. */
export function splitLines(text: string): string[] {
  const lines: string[] = [];
  let from = 0;
  for (;;) {
    const nl = text.indexOf('\n', from);
    const end = nl < 0 ? text.length : nl;
    lines.push(end > from && text.charCodeAt(end - 1) === 13 && nl >= 0 ? text.slice(from, end - 1) : text.slice(from, end));
    if (nl < 0) return lines;
    from = nl + 1;
  }
}

/** All blocks of a whole text. */
export function parseMarkdown(text: string): Block[] {
  return parseLines(splitLines(text)).map((p) => p.block);
}

/**
 * Inline spans: bold ("**", at least one character that is not "*", "**") and code ("`", at least
 * one character that is not "`", "`"); everything else is text.
 */
export function parseInline(text: string): Span[] {
  const out: Span[] = [];
  let plain = 0; // start of the pending text run
  let i = 0;
  const n = text.length;
  const flush = (to: number) => {
    if (to > plain) out.push({ kind: 'text', text: text.slice(plain, to) });
  };
  while (i < n) {
    const c = text[i];
    if (c === '*' && text[i + 1] === '*') {
      const close = text.indexOf('*', i + 2);
      if (close > i + 2 && text[close + 1] === '*') {
        flush(i);
        out.push({ kind: 'bold', text: text.slice(i + 2, close) });
        i = plain = close + 2;
        continue;
      }
    } else if (c === '`') {
      const close = text.indexOf('`', i + 1);
      if (close > i + 1) {
        flush(i);
        out.push({ kind: 'code', text: text.slice(i + 1, close) });
        i = plain = close + 1;
        continue;
      }
      if (close < 0) {
        // No backquote further on: nothing after this point can be a code span.
        i++;
        continue;
      }
    }
    i++;
  }
  flush(n);
  return out;
}

/** Two blocks with the same content. */
export function sameBlock(a: Block, b: Block): boolean {
  if (a === b) return true;
  if (a.kind !== b.kind) return false;
  switch (a.kind) {
    case 'hr':
      return true;
    case 'heading':
      return a.level === (b as typeof a).level && a.text === (b as typeof a).text;
    case 'paragraph':
    case 'quote':
      return a.text === (b as typeof a).text;
    case 'ul':
    case 'ol':
      return sameList(a.items, (b as typeof a).items);
    case 'table': {
      const t = b as typeof a;
      if (!sameList(a.head, t.head) || a.rows.length !== t.rows.length) return false;
      for (let r = 0; r < a.rows.length; r++) if (!sameList(a.rows[r], t.rows[r])) return false;
      return true;
    }
  }
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
