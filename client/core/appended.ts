/**
 * Texts that grow at their end, told by the one who appends to the one who reads.
 *
 * A streamed answer is built token by token as `previous + token`. The web view's JavaScript engine
 * keeps such a text as a rope over the previous text and the token, and reading any part of it (even
 * to check that it still starts with the previous text) makes the engine copy the whole text into
 * one piece: on every token, a cost that grows with the answer. The code that appends knows what it
 * appended, so it records it here, on the object that holds the text (a message), and a reader asks
 * what was appended between the holder it saw last and the one it sees now without reading the text.
 *
 * The holders of one growing text share one list of the appended pieces; a holder remembers how many
 * pieces its text holds. Nothing is kept for a holder that is gone (the table is weak on holders).
 */

interface Growth {
  /** the pieces appended to the first holder's text, in order */
  pieces: string[];
}

interface Entry {
  growth: Growth;
  /** pieces of `growth` that this holder's text holds */
  count: number;
}

const entries = new WeakMap<object, Entry>();

/**
 * Records that the text of `next` is the text of `from` with `added` appended (exactly: the caller
 * made it so). `next` must be a new holder, not one recorded before.
 */
export function recordAppend(next: object, from: object, added: string): void {
  let at = entries.get(from);
  if (!at) {
    at = { growth: { pieces: [] }, count: 0 };
    entries.set(from, at);
  }
  let growth = at.growth;
  if (growth.pieces.length !== at.count) {
    // `from` was grown before in another way: this is a new line of growth from it.
    growth = { pieces: growth.pieces.slice(0, at.count) };
  }
  growth.pieces.push(added);
  entries.set(next, { growth, count: growth.pieces.length });
}

/**
 * The characters appended to the text of `from` to make the text of `to`, or null when `to` was not
 * recorded as grown from `from` (then the reader has to compare the texts themselves). The same
 * holder answers "".
 */
export function appendedSince(from: object, to: object): string | null {
  if (from === to) return '';
  const a = entries.get(from);
  const b = entries.get(to);
  if (!a || !b || a.growth !== b.growth || a.count > b.count) return null;
  return b.count - a.count === 1 ? a.growth.pieces[a.count] : a.growth.pieces.slice(a.count, b.count).join('');
}
