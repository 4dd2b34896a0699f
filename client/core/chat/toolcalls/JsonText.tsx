/**
 * A value as indented JSON (two blanks), exactly the text `JSON.stringify(value, null, 2)` gives,
 * with every key and string of the engine in an isolated element of its own, so that a direction
 * override inside one string cannot reorder the punctuation and the lines around it. The text can
 * be cut after a number of characters (a very large result).
 */
import type { ReactNode } from 'react';
import { engine } from '../../ui/Bidi';

/** A piece of the JSON text: punctuation and plain values, or the content of a string (quotes outside). */
export interface JsonPiece {
  text: string;
  string: boolean;
}

class Budget extends Error {}

/** The first `n` UTF-16 code units of a text, one fewer when the last would be half a character. */
export function cutAt(text: string, n: number): string {
  if (text.length <= n) return text;
  const code = text.charCodeAt(n - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
}

/**
 * The pieces of the JSON text of `value`, stopping once `max` characters were produced (the piece
 * that crosses it is cut). `cut` says whether anything was left out; `length` is the length of the
 * whole text when it was not cut.
 */
export function jsonPieces(value: unknown, max = Infinity): { pieces: JsonPiece[]; cut: boolean; length: number } {
  const pieces: JsonPiece[] = [];
  let length = 0;
  const push = (text: string, string = false) => {
    if (length + text.length > max) {
      const room = max - length;
      if (room > 0) pieces.push({ text: cutAt(text, room), string });
      length = max;
      throw new Budget();
    }
    const last = pieces[pieces.length - 1];
    if (!string && last && !last.string) last.text += text;
    else pieces.push({ text, string });
    length += text.length;
  };
  const str = (s: string) => {
    push('"');
    const inner = JSON.stringify(s).slice(1, -1);
    if (inner !== '') push(inner, true);
    push('"');
  };
  const walk = (v: unknown, indent: string): void => {
    if (v !== null && typeof v === 'object' && typeof (v as { toJSON?: unknown }).toJSON === 'function') v = (v as { toJSON: () => unknown }).toJSON();
    if (typeof v === 'string') return str(v);
    if (v === null || typeof v !== 'object') {
      push(typeof v === 'number' || typeof v === 'boolean' ? JSON.stringify(v) : 'null');
      return;
    }
    const inner = `${indent}  `;
    if (Array.isArray(v)) {
      if (v.length === 0) return push('[]');
      push('[\n');
      v.forEach((item, i) => {
        push(inner);
        walk(item === undefined || typeof item === 'function' || typeof item === 'symbol' ? null : item, inner);
        push(i < v.length - 1 ? ',\n' : '\n');
      });
      return push(`${indent}]`);
    }
    const entries = Object.entries(v).filter(([, x]) => x !== undefined && typeof x !== 'function' && typeof x !== 'symbol');
    if (entries.length === 0) return push('{}');
    push('{\n');
    entries.forEach(([k, x], i) => {
      push(inner);
      str(k);
      push(': ');
      walk(x, inner);
      push(i < entries.length - 1 ? ',\n' : '\n');
    });
    push(`${indent}}`);
  };
  try {
    if (value === undefined || typeof value === 'function' || typeof value === 'symbol') push(plainValue(value));
    else walk(value, '');
    return { pieces, cut: false, length };
  } catch (e) {
    if (e instanceof Budget) return { pieces, cut: true, length };
    // Deeper than the stack allows, or a value JSON cannot write: its plain text, if it has one.
    const text = plainValue(value);
    return { pieces: [{ text: cutAt(text, max), string: text !== UNSHOWABLE }], cut: text.length > max, length: text.length };
  }
}

/** What is left to show of a value JSON cannot write. */
export const UNSHOWABLE = '（这个结果层级太深，无法显示）';

function plainValue(value: unknown): string {
  try {
    return String(value);
  } catch {
    return UNSHOWABLE;
  }
}

/** The pieces on the page: strings isolated, the rest as plain text. */
export function JsonText({ pieces }: { pieces: readonly JsonPiece[] }): ReactNode {
  return pieces.map((p, i) =>
    p.string ? (
      <bdi key={i} dir="auto" className="bidi">
        {engine(p.text)}
      </bdi>
    ) : (
      p.text
    ),
  );
}
