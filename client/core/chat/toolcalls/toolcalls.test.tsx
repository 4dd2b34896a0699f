/**
 * The tool-call list and cards: what they compute from the calls, how they open and close, and the
 * confirmation bar, first with plain callbacks, then wired to the real conversation store talking
 * to the simulated engine over a real socket, as the pages wire them.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useSyncExternalStore } from 'react';
import { startSim, type SimHandle } from '../../../../tools/engine-sim/index.ts';
import { colors } from '../../frame/tokens';
import { setBase } from '../../server';
import { ConversationStore, NO_TOKEN_NOTE } from '../store';
import type { ChatSnapshot, ToolCall } from '../types';
import { ToolCallCard } from './ToolCallCard';
import { ToolCallList } from './ToolCallList';
import { plainText } from '../../ui/Bidi';
import { checkIsolation, hostile, RLO } from '../../ui/bidiCheck';
import { JsonText, jsonPieces, UNSHOWABLE } from './JsonText';
import { argSummary, joinNames, readCall, RESULT_SHOWN_MAX, RISKS, shownResult, shownText, summarize, UNCLASSIFIED_HINT } from './model';
import { until } from '../testStore';

let seq = 0;
function call(over: Partial<ToolCall> = {}): ToolCall {
  return { id: `c${++seq}`, name: 'trading.quote', risk: 'read', args: {}, status: 'done', approved: false, ...over };
}
const noop = () => undefined;

describe('names', () => {
  it.each<[string[], string]>([
    [['a'], 'a'],
    [['a', 'b', 'a', 'c'], 'a、b、c'],
    [['a', 'b', 'c', 'd'], 'a、b、c +1'],
    [['a', 'b', 'c', 'd', 'e', 'd'], 'a、b、c +2'],
  ])('%j → %s', (names, shown) => {
    expect(joinNames(names.map((name) => readCall(call({ name }))))).toBe(shown);
  });
});

describe('summary word and colour, first match', () => {
  const cases: Array<[string, Array<Partial<ToolCall>>, string, string]> = [
    ['an outward call waiting', [{ risk: 'external', status: 'pending' }, { status: 'running' }, { status: 'failed' }], '待你确认', colors.up],
    ['something running', [{ status: 'running' }, { status: 'pending' }, { status: 'failed' }], '执行中', colors.primarySoft],
    ['something queued', [{ status: 'pending', risk: 'write' }, { status: 'failed' }], '排队中', colors.warn],
    ['one failure names the tool', [{ status: 'failed', name: 'news.fetch' }, { status: 'done' }, { status: 'done' }], 'news.fetch 失败', colors.up],
    ['several failures are counted', [{ status: 'failed' }, { status: 'failed' }, { status: 'done' }], '2 项失败', colors.up],
    ['all rejected', [{ status: 'rejected' }, { status: 'rejected' }], '未执行', colors.text5],
    ['cancelled only', [{ status: 'cancelled' }], '未执行', colors.text5],
    ['done', [{ status: 'done' }, { status: 'rejected' }], '完成', colors.ok],
  ];
  it.each(cases)('%s', (_name, calls, word, color) => {
    const s = summarize(calls.map((c) => readCall(call(c))));
    expect([s.word, s.color]).toEqual([word, color]);
  });

  it('counts writes (anything not read-only, unclassified included) and the total time', () => {
    const s = summarize(
      [
        call({ risk: 'read', duration_ms: 120 }),
        call({ risk: 'write', duration_ms: 900 }),
        call({ risk: 'read', unclassified: true }),
        call({ risk: 'external', duration_ms: 30 }),
      ].map(readCall),
    );
    expect([s.writes, s.totalMs]).toEqual([3, 1050]);
  });
});

describe('argument summary', () => {
  it.each<[Record<string, unknown>, string]>([
    [{}, ''],
    [{ symbol: 'SC2601', side: 'buy', qty: 2 }, 'symbol=SC2601 · side=buy'],
    [{ text: 'abcdefghijklmnopqrst' }, 'text=abcdefghijklmn…'],
    [{ text: 'abcdefghijklmn' }, 'text=abcdefghijklmn'],
    [{ filter: { a: 1 }, list: [1, 2], empty: '', none: null, missing: undefined, ok: true, n: 0 }, 'ok=true · n=0'],
    [{ note: '😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀' }, 'note=😀😀😀😀😀😀😀😀😀😀😀😀😀😀…'],
  ])('%j → %s', (args, shown) => {
    expect(argSummary(args)).toBe(shown);
  });
});

describe('result as shown', () => {
  it.each<[string, unknown]>([
    ['an object', { symbol: 'SC 原油主连', last: 612.4, ok: true, none: null, skipped: undefined, list: [1, 'a', null, undefined, {}, []], nested: { deep: { x: [{}] } } }],
    ['an array', [1, [2, [3]], { a: 'b' }]],
    ['empty containers', { a: {}, b: [] }],
    ['escapes', { 'k"\\n': 'line\nbreak\t"quoted" \u0001 \u2028' }],
    ['a number', -0.5],
    ['null', null],
    ['a boolean', false],
    ['not a number', Number.NaN],
    ['a date', new Date(0)],
  ])('%s reads exactly as indented JSON', (_name, value) => {
    expect(shownText(shownResult(value))).toBe(JSON.stringify(value, null, 2));
  });

  it('text is shown unchanged', () => {
    expect(shownResult('  raw\ntext ')).toEqual({ pieces: [{ text: '  raw\ntext ', string: true }], cut: false, fullLength: 11 });
  });

  it('keys and strings are pieces of their own, punctuation and other values are not', () => {
    expect(jsonPieces({ a: ['x', 1] }).pieces).toEqual([
      { text: '{\n  "', string: false },
      { text: 'a', string: true },
      { text: '": [\n    "', string: false },
      { text: 'x', string: true },
      { text: '",\n    1\n  ]\n}', string: false },
    ]);
  });

  it('cuts a result over 64 KB without splitting a character, and says how long the whole was', () => {
    const big = `${'x'.repeat(RESULT_SHOWN_MAX - 1)}😀tail`;
    const text = shownResult(big);
    expect([text.cut, shownText(text), text.fullLength]).toEqual([true, 'x'.repeat(RESULT_SHOWN_MAX - 1), big.length]);
    expect(shownResult('y'.repeat(RESULT_SHOWN_MAX)).cut).toBe(false);
    const rows = Array.from({ length: 3000 }, (_, i) => ({ i, name: `row ${i}` }));
    const json = shownResult(rows);
    expect(json.cut).toBe(true);
    expect(shownText(json)).toBe(JSON.stringify(rows, null, 2).slice(0, RESULT_SHOWN_MAX));
    expect(json.fullLength).toBe(JSON.stringify(rows, null, 2).length);
  });

  it('a value deeper than the stack allows never breaks the card', () => {
    let deep: unknown = 1;
    for (let i = 0; i < 100_000; i++) deep = [deep];
    // Shown as far as 64 KB go …
    const shown = shownResult(deep);
    expect(shown.cut).toBe(true);
    expect(shownText(shown).startsWith('[\n  [\n    [')).toBe(true);
    // … and without a limit, the stack ends first: a note instead.
    expect(jsonPieces(deep).pieces).toEqual([{ text: UNSHOWABLE, string: false }]);
  });

  it('isolates every engine string on the page', () => {
    const { container } = render(<pre>{<JsonText pieces={jsonPieces(hostile({ name: '原油', tags: ['a', 'b'], n: 1 })).pieces} />}</pre>);
    expect(container.textContent).toBe(JSON.stringify(hostile({ name: '原油', tags: ['a', 'b'], n: 1 }), null, 2));
    const report = checkIsolation(container);
    expect(report.texts).toBe(3);
    expect(report.leaks).toEqual([]);
  });
});

describe('tool-call list', () => {
  const head = () => screen.getByRole('button', { name: /个工具调用/ });
  const cards = () => screen.queryAllByTestId('tool-call');

  it('sums the calls up in its head row', () => {
    render(
      <ToolCallList
        calls={[
          call({ name: 'a', risk: 'write', status: 'running', duration_ms: 400 }),
          call({ name: 'b', status: 'done', duration_ms: 1200 }),
          call({ name: 'c', status: 'done' }),
          call({ name: 'd', status: 'done' }),
        ]}
        onApprove={noop}
        onRefuse={noop}
      />,
    );
    const row = head();
    expect(within(row).getByText('4 个工具调用')).toBeTruthy();
    expect(within(row).getByText('含 1 个写操作')).toBeTruthy();
    expect(row.querySelector('.tc-names')!.textContent).toBe('a、b、c +1');
    expect(within(row).getByText('执行中').style.color).toBe(hex(colors.primarySoft));
    expect(within(row).getByText('1.6s')).toBeTruthy();
    expect(within(row).getByRole('status')).toBeTruthy(); // the spinner while something runs
    expect(screen.getByTestId('summary-dot').style.boxShadow).not.toBe('none');
  });

  it('has no write tag, total time or halo when there is nothing to show', () => {
    render(<ToolCallList calls={[call({ status: 'done' })]} onApprove={noop} onRefuse={noop} />);
    expect(head().textContent).toBe('1 个工具调用trading.quote完成');
    expect(screen.getByTestId('summary-dot').style.boxShadow).toBe('none');
  });

  it('opens while active, closes when done, and then follows the user', () => {
    const running = [call({ id: 'r', status: 'running' })];
    const { rerender } = render(<ToolCallList calls={running} onApprove={noop} onRefuse={noop} />);
    expect(cards()).toHaveLength(1);
    expect(head().getAttribute('title')).toBe('收起工具调用明细');
    rerender(<ToolCallList calls={[{ ...running[0], status: 'done' }]} onApprove={noop} onRefuse={noop} />);
    expect(cards()).toHaveLength(0);
    expect(head().getAttribute('title')).toBe('展开工具调用明细');
    fireEvent.click(head());
    expect(cards()).toHaveLength(1);
    fireEvent.click(head());
    expect(cards()).toHaveLength(0);
  });

  it('stays open while an outward call waits, and keeps the user\'s last toggle for afterwards', () => {
    const ext = call({ id: 'x', risk: 'external', status: 'pending' });
    const run = call({ id: 'y', status: 'running' });
    const { rerender } = render(<ToolCallList calls={[ext, run]} onApprove={noop} onRefuse={noop} />);
    const list = screen.getByTestId('tool-calls');
    expect(list.dataset.alert).toBe('true');
    expect(cards()).toHaveLength(2);
    fireEvent.click(head()); // stores "collapsed", but the waiting call keeps the list open
    expect(cards()).toHaveLength(2);
    // The outward call is done; "y" still runs, which alone would keep the list open: the toggle wins.
    rerender(<ToolCallList calls={[{ ...ext, status: 'running' }, run]} onApprove={noop} onRefuse={noop} />);
    expect(cards()).toHaveLength(0);
    expect(list.dataset.alert).toBeUndefined();
  });

  it('shows nothing for no calls or calls that are not a list, and survives malformed calls', () => {
    for (const bad of [[], null, 'x', { 0: call() }]) {
      const { container, unmount } = render(<ToolCallList calls={bad} onApprove={noop} onRefuse={noop} />);
      expect(container.textContent).toBe('');
      unmount();
    }
    render(<ToolCallList calls={[null, 7, { status: 'running' }, { name: 5, args: 'x', risk: 'danger', status: 'exploded', duration_ms: 'slow' }]} onApprove={noop} onRefuse={noop} />);
    expect(cards()).toHaveLength(4);
    expect(head().textContent).toContain('4 个工具调用');
    expect(screen.getAllByText('--').length).toBeGreaterThan(0);
  });
});

describe('tool-call card', () => {
  const open = () => fireEvent.click(screen.getByRole('button', { expanded: false }));

  it('head row: badge with its hint, name, argument summary, duration, status', () => {
    render(<ToolCallCard call={call({ name: 'trading.place_order', risk: 'write', args: { symbol: 'SC2601', side: 'buy' }, duration_ms: 850, status: 'done' })} onApprove={noop} onRefuse={noop} />);
    const badge = screen.getByTestId('risk-badge');
    expect([badge.textContent, badge.title]).toEqual(['写', RISKS.write.hint]);
    expect(screen.getByText('trading.place_order')).toBeTruthy();
    const args = screen.getByTestId('tool-call').querySelector('.tc-args')!;
    expect(args.textContent).toBe('symbol=SC2601 · side=buy');
    expect(plainText(args.getAttribute('title')!)).toBe('symbol=SC2601 · side=buy');
    expect(screen.getByText('850ms')).toBeTruthy();
    expect(screen.getByText('完成').style.color).toBe(hex(colors.ok));
    expect(screen.queryByTestId('call-args')).toBeNull(); // collapsed at first
  });

  it.each<[Partial<ToolCall>, string, string]>([
    [{ status: 'pending', risk: 'external' }, '待确认', colors.warn],
    [{ status: 'pending', risk: 'write' }, '排队中', colors.warn],
    [{ status: 'running' }, '执行中', colors.primarySoft],
    [{ status: 'rejected' }, '未执行', colors.text5],
    [{ status: 'failed' }, '失败', colors.up],
    [{ status: 'cancelled' }, '已停止', colors.text5],
  ])('status %j shows %s', (over, word, color) => {
    render(<ToolCallCard call={call(over)} onApprove={noop} onRefuse={noop} />);
    expect(screen.getByText(word).style.color).toBe(hex(color));
  });

  it('details: arguments, result, error with its caption, and the risk hint last', () => {
    const { rerender } = render(
      <ToolCallCard call={call({ args: { symbol: 'SC', depth: { n: 5 } }, result: { last: 612.4 }, status: 'done' })} onApprove={noop} onRefuse={noop} />,
    );
    open();
    expect(screen.getByTestId('call-args').textContent).toBe('{\n  "symbol": "SC",\n  "depth": {\n    "n": 5\n  }\n}');
    expect(screen.getByText('结果')).toBeTruthy();
    expect(screen.getByTestId('call-result').textContent).toBe('{\n  "last": 612.4\n}');
    expect(screen.queryByTestId('call-error')).toBeNull();
    const details = screen.getByTestId('call-args').parentElement!;
    expect(details.lastElementChild!.textContent).toBe(RISKS.read.hint);

    rerender(<ToolCallCard call={call({ status: 'rejected', risk: 'external', error: '你选择了不执行这次对外动作。' })} onApprove={noop} onRefuse={noop} />);
    expect(screen.getByText('为什么没执行')).toBeTruthy();
    expect(screen.getByTestId('call-error').textContent).toBe('你选择了不执行这次对外动作。');
    rerender(<ToolCallCard call={call({ status: 'failed', error: 'timeout <b>x</b>', result: null })} onApprove={noop} onRefuse={noop} />);
    // the engine's `data: null` beside a failure is no result
    expect(screen.queryByText('结果')).toBeNull();
    expect(screen.getByText('错误')).toBeTruthy();
    expect(screen.getByTestId('call-error').textContent).toBe('timeout <b>x</b>');
    expect(screen.getByTestId('call-error').querySelector('b')).toBeNull();
    expect(screen.getByTestId('tool-call').dataset.alert).toBe('true');
  });

  it('never promises "read-only" for a call the engine did not classify: it is shown as a write', () => {
    for (const c of [call({ risk: 'read', unclassified: true }), { ...call(), risk: 'danger' }, { ...call(), risk: undefined }]) {
      const { unmount } = render(<ToolCallCard call={c} onApprove={noop} onRefuse={noop} />);
      open();
      const badge = screen.getByTestId('risk-badge');
      expect([badge.textContent, badge.title]).toEqual(['写', UNCLASSIFIED_HINT]);
      expect(document.body.textContent).not.toContain(RISKS.read.hint);
      unmount();
    }
  });

  it('shows a result over 64 KB cut, says so, and leaves the call untouched', () => {
    const whole = 'R'.repeat(RESULT_SHOWN_MAX + 5000);
    const c = call({ result: whole });
    render(<ToolCallCard call={c} onApprove={noop} onRefuse={noop} />);
    open();
    expect(screen.getByTestId('call-result').textContent).toHaveLength(RESULT_SHOWN_MAX);
    expect(screen.getByTestId('result-cut').textContent).toBe('结果太长（共 69 KB），这里只显示前 64 KB');
    expect(c.result).toBe(whole);
  });

  it('the confirmation bar shows only for an outward call that waits, and a double press reaches the caller once', async () => {
    const approve = vi.fn();
    const refuse = vi.fn();
    const c = call({ id: 'ext', risk: 'external', status: 'pending', args: { channel: 'wx' } });
    const { rerender } = render(<ToolCallCard call={c} onApprove={approve} onRefuse={refuse} />);
    const bar = screen.getByTestId('confirm-bar');
    expect(bar.textContent).toBe('这是一次对外动作，可能不可撤销拒绝确认执行');
    expect(screen.getByTestId('tool-call').dataset.alert).toBe('true');
    const yes = screen.getByRole('button', { name: '确认执行' });
    const no = screen.getByRole('button', { name: '拒绝' });
    // Two presses before React has rendered anything in between.
    act(() => {
      yes.click();
      yes.click();
      no.click();
    });
    expect(approve.mock.calls).toEqual([['ext']]);
    expect(refuse).not.toHaveBeenCalled();
    expect([yes, no].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
    await userEvent.dblClick(yes);
    expect(approve).toHaveBeenCalledTimes(1);
    // The store marks the call as confirming: still disabled.
    rerender(<ToolCallCard call={{ ...c, confirming: true }} onApprove={approve} onRefuse={refuse} />);
    expect((screen.getByRole('button', { name: '确认执行' }) as HTMLButtonElement).disabled).toBe(true);
    // Announced again (running): the bar goes.
    rerender(<ToolCallCard call={{ ...c, status: 'running', approved: true }} onApprove={approve} onRefuse={refuse} />);
    expect(screen.queryByTestId('confirm-bar')).toBeNull();
    for (const over of [{ risk: 'write' as const }, { status: 'running' as const }]) {
      rerender(<ToolCallCard call={{ ...c, ...over }} onApprove={approve} onRefuse={refuse} />);
      expect(screen.queryByTestId('confirm-bar')).toBeNull();
    }
  });
});

describe('engine text on the cards', () => {
  it('every name, argument, result and error is isolated, in the text and in tooltips', () => {
    const calls = hostile([
      call({ name: 'trading.place_order', risk: 'external', status: 'pending', args: { symbol: 'SC2601', side: 'buy' } }),
      call({ name: 'news.fetch', status: 'failed', args: { q: '原油' }, error: 'HTTP 502', result: { rows: ['a'] } }),
      call({ name: 'text.tool', status: 'done', result: '纯文本结果' }),
    ]).map((c, i) => ({ ...c, id: `h${i}`, status: (['pending', 'failed', 'done'] as const)[i], risk: (['external', 'read', 'read'] as const)[i] }));
    render(<ToolCallList calls={calls} onApprove={noop} onRefuse={noop} />);
    for (const head of screen.getAllByRole('button', { expanded: false })) fireEvent.click(head);
    const report = checkIsolation(document.body);
    expect(report.leaks).toEqual([]);
    // 3 names in the head row and 3 on the cards, 3 argument values in the summaries and 3 in
    // the JSON, the error, the result's string and the text result
    expect(report.texts).toBe(15);
    expect(report.titles).toBe(2);
  });

  it('the failed tool named in the summary is isolated too', () => {
    render(<ToolCallList calls={hostile([call({ name: 'news.fetch' })]).map((c) => ({ ...c, status: 'failed' }))} onApprove={noop} onRefuse={noop} />);
    expect(screen.getByTestId('summary-word').textContent).toBe(`news.fetch${RLO} 失败`);
    expect(checkIsolation(document.body)).toMatchObject({ texts: 2, leaks: [] });
  });

  it('drops the engine\'s own isolation controls, which could close an isolation early', () => {
    render(<ToolCallCard call={call({ name: `a\u2069${RLO}b`, args: { k: `v\u2069${RLO}` } })} onApprove={noop} onRefuse={noop} />);
    expect(document.body.textContent).not.toMatch(/[\u2066-\u2069]/);
  });
});

describe('confirming through the conversation store', () => {
  let sim: SimHandle;
  const stores: ConversationStore[] = [];
  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, chatTokenMs: 1, confirmWaitMs: 60_000 });
  });
  afterAll(() => sim.close());
  beforeEach(() => setBase(sim.url));
  afterEach(() => {
    for (const s of stores.splice(0)) s.dispose();
    vi.restoreAllMocks();
  });

  /** The page's wiring: the calls of the message that has them, confirm and refuse through the store. */
  function Live({ store, approvals }: { store: ConversationStore; approvals: boolean[] }) {
    const snap = useSyncExternalStore(store.subscribe, store.snapshot);
    const msg = snap.state.messages.find((m) => m.tool_calls.length > 0);
    if (!msg) return null;
    return <ToolCallList calls={msg.tool_calls} onApprove={(id) => approvals.push(store.confirm(id))} onRefuse={(id) => store.reject(id)} />;
  }

  async function connected(): Promise<ConversationStore> {
    const store = new ConversationStore();
    stores.push(store);
    store.ensureConnected();
    await until(store, (s) => s.conn === 'open' && s.llm !== null);
    return store;
  }

  const confirmFrames = (store: ConversationStore) =>
    sim.control.server.chat.received.filter((r) => r.session === store.sessionId && 'confirm_token' in r.frame).map((r) => r.frame);
  const firstCall = (s: ChatSnapshot) => s.state.messages.flatMap((m) => m.tool_calls)[0];

  it('a double click on "确认执行" sends the held token once', async () => {
    const store = await connected();
    const approvals: boolean[] = [];
    render(<Live store={store} approvals={approvals} />);
    store.askQuestion({ text: '帮我下单买原油' });
    const c = await until(store, (s) => (firstCall(s)?.status === 'pending' && store.tokenFor(firstCall(s).id) !== null ? firstCall(s) : null));
    const yes = await screen.findByRole('button', { name: '确认执行' });
    expect((yes as HTMLButtonElement).disabled).toBe(false);
    await userEvent.dblClick(yes);
    await until(store, (s) => !s.turnActive && firstCall(s)?.status === 'done');
    await screen.findByText('完成', { selector: '[data-testid="summary-word"]' });
    expect(approvals).toEqual([true]);
    expect(confirmFrames(store)).toEqual([{ type: 'chat', text: '', confirm_token: expect.any(String) }]);
    expect(firstCall(store.snapshot())).toMatchObject({ id: c.id, status: 'done', approved: true });
  });

  it('with no token held "确认执行" sends nothing, and works once a token arrives', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const store = await connected();
    const approvals: boolean[] = [];
    render(<Live store={store} approvals={approvals} />);
    act(() => store.dispatch({ type: 'tool_call', id: 'no-token', name: 'notify.push', risk: 'external', unclassified: false, args: { channel: 'wx' } }));
    const yes = screen.getByRole('button', { name: '确认执行' }) as HTMLButtonElement;
    await userEvent.click(yes);
    expect(approvals).toEqual([false]);
    expect(warn).toHaveBeenCalledWith(NO_TOKEN_NOTE);
    expect(confirmFrames(store)).toEqual([]);
    expect(yes.disabled).toBe(true); // until the call changes
    act(() => store.dispatch({ type: 'confirmation', id: 'no-token', token: 'tok-1' }));
    expect((screen.getByRole('button', { name: '确认执行' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('"拒绝" refuses on this computer and sends nothing', async () => {
    const store = await connected();
    render(<Live store={store} approvals={[]} />);
    store.askQuestion({ text: '稍后确认这条推送' });
    await until(store, (s) => !s.turnActive && firstCall(s)?.status === 'pending' && store.tokenFor(firstCall(s).id));
    await userEvent.click(await screen.findByRole('button', { name: '拒绝' }));
    expect(firstCall(store.snapshot())).toMatchObject({ status: 'rejected', error: '你选择了不执行这次对外动作。' });
    expect(screen.queryByTestId('confirm-bar')).toBeNull();
    expect(screen.getByText('未执行', { selector: '[data-testid="summary-word"]' })).toBeTruthy();
    expect(confirmFrames(store)).toEqual([]);
  });
});

function hex(c: string): string {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}
