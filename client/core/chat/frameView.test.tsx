import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { framedSnapshots, onlyStreamedText, useChatStoreByFrame, type FrameClock } from './frameView';
import { ConversationStore } from './store';
import type { ChatEvent } from './types';

/** Frames drawn by hand: `draw()` runs what waits for the next frame. */
function handFrames() {
  let waiting: Array<() => void> = [];
  const clock: FrameClock = {
    next(run) {
      waiting.push(run);
      return () => {
        waiting = waiting.filter((r) => r !== run);
      };
    },
  };
  return {
    clock,
    pending: () => waiting.length,
    draw() {
      const now = waiting;
      waiting = [];
      for (const r of now) r();
    },
  };
}

const stores: ConversationStore[] = [];
function store(): ConversationStore {
  const s = new ConversationStore({ storage: null, now: () => 1_760_000_000_000 });
  stores.push(s);
  return s;
}
afterEach(() => {
  stores.length = 0;
});

const token = (text: string): ChatEvent => ({ type: 'token', text });
const asked: ChatEvent[] = [{ type: 'user_said', text: '原油怎么看' }, { type: 'routed', domain: 'trading' }, token('原油')];
const call: ChatEvent = { type: 'tool_call', id: 'c1', name: 'trading.quote', risk: 'read', unclassified: false, args: {} };

/** The streamed message's text as the view has it. */
const shownText = (snap: ReturnType<ConversationStore['snapshot']>) => {
  const last = snap.state.messages[snap.state.messages.length - 1];
  return last ? last.content : null;
};

describe('the conversation as a view takes it', () => {
  it.each<{ name: string; before?: ChatEvent[]; events: ChatEvent[]; atOnce: number; shownAfter: string | null }>([
    { name: 'tokens of one frame wait for it and come as one change', before: asked, events: [token('今天'), token('偏强'), token('，')], atOnce: 0, shownAfter: '原油' },
    { name: 'the first token of an answer starts its message at once', before: [{ type: 'user_said', text: '问' }], events: [token('答')], atOnce: 1, shownAfter: '答' },
    { name: 'a tool call is shown at once, with the text that waited', before: asked, events: [token('先查'), call], atOnce: 1, shownAfter: '原油先查' },
    { name: 'the end of the turn is shown at once', before: asked, events: [token('。'), { type: 'done', answer: '原油。', invocations: [], pending: null }], atOnce: 1, shownAfter: '原油。' },
    { name: 'a question is shown at once', events: [{ type: 'user_said', text: '黄金呢' }], atOnce: 1, shownAfter: '黄金呢' },
    { name: 'an empty token changes nothing', before: asked, events: [token('')], atOnce: 0, shownAfter: '原油' },
  ])('$name', ({ before = [], events, atOnce, shownAfter }) => {
    const s = store();
    const frames = handFrames();
    const view = framedSnapshots(s, frames.clock);
    for (const e of before) s.dispatch(e);
    let told = 0;
    const off = view.subscribe(() => told++);
    expect(view.snapshot()).toBe(s.snapshot());
    for (const e of events) s.dispatch(e);
    expect(told).toBe(atOnce);
    expect(shownText(view.snapshot())).toBe(shownAfter);
    // the next frame brings the view up to date, once, if anything waited
    const waited = frames.pending();
    frames.draw();
    expect(told).toBe(atOnce + waited);
    expect(view.snapshot()).toBe(s.snapshot());
    expect(frames.pending()).toBe(0);
    off();
  });

  it('a frame after the last listener left does nothing, and a new listener starts from the store', () => {
    const s = store();
    const frames = handFrames();
    const view = framedSnapshots(s, frames.clock);
    for (const e of asked) s.dispatch(e);
    let told = 0;
    const off = view.subscribe(() => told++);
    s.dispatch(token('走强'));
    off();
    expect(frames.pending()).toBe(0);
    s.dispatch(token('了'));
    view.subscribe(() => told++);
    expect(shownText(view.snapshot())).toBe('原油走强了');
    expect(told).toBe(0);
  });

  it('a view renders the tokens of a frame once', () => {
    const s = store();
    const frames = handFrames();
    let renders = 0;
    function Answer() {
      renders++;
      return <p data-testid="answer">{shownText(useChatStoreByFrame(s, frames.clock)) ?? '空'}</p>;
    }
    render(<Answer />);
    act(() => asked.forEach((e) => s.dispatch(e)));
    act(() => frames.draw());
    expect(screen.getByTestId('answer').textContent).toBe('原油');
    const before = renders;
    act(() => ['今天', '收在', '高位'].forEach((t) => s.dispatch(token(t))));
    expect(renders).toBe(before);
    expect(screen.getByTestId('answer').textContent).toBe('原油');
    act(() => frames.draw());
    expect(renders).toBe(before + 1);
    expect(screen.getByTestId('answer').textContent).toBe('原油今天收在高位');
  });
});

describe('a change that only lengthens the streamed text', () => {
  const s = store();
  for (const e of asked) s.dispatch(e);
  const shown = s.snapshot();
  s.dispatch(token('走强'));
  const grown = s.snapshot();
  /** the shown snapshot with the streamed message's text replaced, as no token of the reducer makes it */
  const withText = (text: string) => {
    const messages = shown.state.messages.map((m) => (m.id === shown.state.activeId ? { ...m, content: text } : m));
    return { ...shown, state: { ...shown.state, messages } };
  };
  it.each([
    ['a token, as the conversation recorded it', grown, true],
    ['a longer text that continues it, made elsewhere', withText('原油走强'), true],
    ['a text of the same length that does not continue it', withText('黄金'), false],
    ['a longer text that does not continue it', withText('黄金走强'), false],
    ['a shorter text', withText('原'), false],
  ] as const)('%s', (_, next, only) => {
    expect(onlyStreamedText(shown, next)).toBe(only);
  });
});
