import { describe, expect, it } from 'vitest';
import { appendedSince, recordAppend } from '../appended';
import { emptyState, reduce, type ReduceEnv } from '../chat/reducer';
import type { ChatMessage, ConversationState } from '../chat/types';
import { readEvent } from '../chat/wire';
import { parseMarkdown } from './parse';
import { sampleAnswer, tokenize } from './sampleAnswer';
import { MarkdownStream } from './stream';

/** Holders of a growing text, each recorded as the previous one with its piece appended. */
function grow(pieces: readonly string[]): Array<{ text: string }> {
  const holders = [{ text: '' }];
  for (const p of pieces) {
    const prev = holders[holders.length - 1];
    const next = { text: prev.text + p };
    recordAppend(next, prev, p);
    holders.push(next);
  }
  return holders;
}

describe('what was appended, told by the one who appended it', () => {
  it('answers the characters between any earlier holder and a later one of the same growth, else null', () => {
    const h = grow(['甲', 'b', '', '丙丁', '\n']);
    for (let i = 0; i < h.length; i++) {
      for (let j = 0; j < h.length; j++) {
        expect(appendedSince(h[i], h[j]), `${i} → ${j}`).toBe(i <= j ? h[j].text.slice(h[i].text.length) : null);
      }
    }
    expect(appendedSince({ text: '' }, h[1])).toBeNull();
    expect(appendedSince(h[1], grow(['甲', 'b'])[2])).toBeNull();
  });

  it('keeps two growths from one holder apart (across them it answers null: the reader compares)', () => {
    const [root, a] = grow(['起']);
    const b1 = { text: a.text + '乙' };
    recordAppend(b1, a, '乙');
    const b2 = { text: a.text + '丙' };
    recordAppend(b2, a, '丙');
    const c2 = { text: b2.text + '丁' };
    recordAppend(c2, b2, '丁');
    expect([appendedSince(a, b1), appendedSince(a, b2), appendedSince(b2, c2)]).toEqual(['乙', null, '丁']);
    expect(appendedSince(b1, c2)).toBeNull();
    expect(appendedSince(root, b1)).toBe('起乙');
  });

  it('is recorded by the conversation for every streamed token', () => {
    const env: ReduceEnv = { now: 1_700_000_000_000, newId: (p) => `${p}_1` };
    let s: ConversationState = emptyState();
    const seen: ChatMessage[] = [];
    for (const text of ['# 标题\n', '正文', '', '**粗**\n']) {
      s = reduce(s, readEvent({ type: 'token', text })!, env);
      seen.push(s.messages[0]);
    }
    expect(appendedSince(seen[0], seen[3])).toBe('正文**粗**\n');
    expect(seen[3].content).toBe('# 标题\n正文**粗**\n');
  });
});

describe('reading a growing answer', () => {
  const answer = sampleAnswer(2_000);
  const tokens = tokenize(answer, 400);

  it('reads the same blocks with and without a record of what was appended', () => {
    const holders = grow(tokens);
    const plain = new MarkdownStream();
    const told = new MarkdownStream();
    // Every second holder, as a view that draws once a frame sees them.
    for (let i = 1; i < holders.length; i += 2) {
      plain.update(holders[i].text);
      told.update(holders[i].text, holders[i]);
    }
    const last = holders[holders.length - 1];
    const a = plain.update(last.text);
    const b = told.update(last.text, last);
    expect([...b.done, ...b.tail]).toEqual([...a.done, ...a.tail]);
    expect([...b.done, ...b.tail]).toEqual(parseMarkdown(answer));
    expect([plain.restarts, told.restarts]).toEqual([0, 0]);
    expect(told.scanned).toBe(plain.scanned);
  });

  // [case, the second text, what the holder of the second text claims was appended]
  const cases: Array<[string, string, string | null]> = [
    ['another text of the same length', '# 标题\n第二段', null],
    ['a text that only shares its start', '# 标题\n另一段落，更长', null],
    ['a shorter text', '# 标', null],
    ['a record that does not match the text given', '# 标题\n第二段落，更长', '，更长'],
    ['a record of nothing appended beside a changed text', '# 标题\n第二段', ''],
  ];
  it.each(cases)('starts again from the top on %s', (_, second, claimed) => {
    const first = '# 标题\n第一段';
    const h1 = { text: first };
    const h2 = { text: second };
    if (claimed !== null) recordAppend(h2, h1, claimed);
    const s = new MarkdownStream();
    s.update(first, h1);
    const v = s.update(second, h2);
    expect(s.restarts).toBe(1);
    expect([...v.done, ...v.tail]).toEqual(parseMarkdown(second));
  });

  it('takes a continuation with no holder or an unrecorded one by comparing the texts', () => {
    const s = new MarkdownStream();
    s.update('# 标题\n第一', { text: 'x' });
    s.update('# 标题\n第一段\n\n', { text: 'y' });
    const v = s.update('# 标题\n第一段\n\n第二段');
    expect(s.restarts).toBe(0);
    expect([...v.done, ...v.tail]).toEqual(parseMarkdown('# 标题\n第一段\n\n第二段'));
  });
});
