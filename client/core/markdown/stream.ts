/**
 * Reading an answer while it streams. The text only grows at its end, so the blocks above the open
 * one never change: they are read once, kept, and only the open tail (the last block and the line
 * being written) is read again when more text arrives.
 *
 * A block is finished once a complete line (one that already has its line break) follows it and
 * did not continue it: everything the block rules looked at is then final. The block rules carry no
 * state from one block to the next, so reading from the start of the open block gives the same
 * blocks as reading from the top.
 */
import { appendedSince } from '../appended';
import { parseLines, splitLines, type Block } from './parse';

export interface StreamView {
  /** Blocks that will not change any more; the same objects on every later update. */
  readonly done: readonly Block[];
  /** The open blocks at the end, read again on every update. */
  readonly tail: readonly Block[];
}

export class MarkdownStream {
  private text = '';
  /** the text from tailAt to its end: the part read again on the next update */
  private region = '';
  private done: Block[] = [];
  private tailAt = 0;
  private view: StreamView = { done: this.done, tail: [] };
  /** Characters handed to the block reader so far (for tests and the benchmark). */
  scanned = 0;
  /** Times the reader had to start again from the top because the text was not a continuation. */
  restarts = 0;

  /** the object that held the text of the last update, when the caller named one */
  private holder: object | null = null;

  /**
   * Reads `text`, the whole answer so far. `holder` is the object that holds it (a message): when
   * the one who appended to the text recorded what it appended (`recordAppend`), the new characters
   * are taken from that record and the text itself is not read.
   */
  update(text: string, holder?: object): StreamView {
    const from = this.holder;
    this.holder = holder ?? null;
    const before = this.text.length;
    // What was appended since the last update, as recorded by the one who appended it. The lengths
    // must agree too: a text that is not the holder's own is compared in full below.
    let added = from !== null && holder !== undefined && holder !== from ? appendedSince(from, holder) : null;
    if (added === '' || (added !== null && text.length !== before + added.length)) added = null;
    if (added === null && text === this.text) return this.view;
    // The streamed text is built by appending tokens, so on the web view's engines it is a rope
    // over the previous text and the token. Any reading of it makes the engine copy the whole
    // answer into one piece on every token; without a record the reading is at least confined to
    // the previous text (as a whole) and the new characters.
    const continued = added !== null || (text.length >= before && text.slice(0, before) === this.text);
    if (continued) {
      this.region += added ?? text.slice(before);
    } else {
      // Not a continuation (a final answer replaced the streamed one, or another text): start again.
      this.done = [];
      this.tailAt = 0;
      this.region = text;
      if (this.text !== '') this.restarts++;
    }
    this.text = text;
    const region = this.region;
    this.scanned += region.length;
    const lines = splitLines(region);
    const placed = parseLines(lines);
    const last = lines.length - 1; // the line still being written (possibly empty)

    // Offsets of the lines in the region, needed only up to the new start of the tail.
    let finished = 0;
    let nextLine = 0;
    while (finished < placed.length && placed[finished].end < last) {
      this.done.push(placed[finished].block);
      nextLine = placed[finished].end;
      finished++;
    }
    if (finished > 0) {
      if (finished < placed.length) nextLine = placed[finished].start;
      let at = 0;
      for (let l = 0; l < nextLine; l++) {
        // splitLines dropped the CR of a CR LF; the raw text had it.
        at += lines[l].length + 1;
        if (region.charCodeAt(at - 1) !== 10) at++;
      }
      this.tailAt += at;
      this.region = region.slice(at);
    }
    this.view = { done: this.done, tail: placed.slice(finished).map((p) => p.block) };
    return this.view;
  }
}
