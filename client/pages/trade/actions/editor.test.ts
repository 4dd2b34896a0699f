import { describe, expect, it } from 'vitest';
import type { Position } from '../../../core/records';
import {
  addEstimate,
  bufferText,
  closeLots,
  CLOSE_CHOICES,
  confirmText,
  distanceText,
  editorChanged,
  editorFromPosition,
  entryReference,
  parseLinePrice,
  pendingEntryFor,
  ratioPicked,
  RATIO_CHOICES,
  linesSummary,
  sameLines,
  saveBody,
  storedLines,
  waitingBadge,
  type EditorState,
} from './editor';

const stored: Position = { symbol: 'sc2612C600', code: 'sc2612C600', stop: 580, targets: [{ price: 620, ratio: 0.5, armed: true }, { price: 640, ratio: 1 }], entry_underlying: 600, mark_underlying: 610 };

describe('the lines editor', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['abc', null],
    ['0', null],
    ['-5', null],
    ['Infinity', null],
    ['NaN', null],
    [' 612.5 ', 612.5],
    ['1e3', 1000],
  ])('reads the price %j as %s', (text, want) => {
    expect(parseLinePrice(text)).toBe(want);
  });

  it('starts from the stored lines, a missing ratio closing all and a target without a price an empty row', () => {
    expect(editorFromPosition(stored)).toEqual({ stop: '580', targets: [{ price: '620', ratio: 0.5 }, { price: '640', ratio: 1 }] });
    expect(editorFromPosition({ stop: null, targets: [{ price: 12 } as never, null as never, { ratio: 0.5 }] })).toEqual({ stop: '', targets: [{ price: '12', ratio: 1 }, { price: '', ratio: 0.5 }] });
    expect(editorFromPosition({ stop: 'x' as never, targets: 'y' as never })).toEqual({ stop: '', targets: [] });
  });

  const start = () => editorFromPosition(stored);
  const cases: [string, (e: EditorState) => EditorState, boolean, ReturnType<typeof saveBody> | null][] = [
    ['nothing touched', (e) => e, false, null],
    ['the stop retyped with blanks around it', (e) => ({ ...e, stop: ' 580 ' }), false, null],
    ['a new empty target row', (e) => ({ ...e, targets: [...e.targets, { price: '', ratio: 1 / 3 }] }), false, null],
    ['a new row holding text that is no price', (e) => ({ ...e, targets: [...e.targets, { price: '0', ratio: 1 / 3 }] }), false, null],
    ['the stop moved', (e) => ({ ...e, stop: '585' }), true, { stop: 585, targets: [{ price: 620, ratio: 0.5 }, { price: 640, ratio: 1 }] }],
    ['the stop emptied', (e) => ({ ...e, stop: '' }), true, { stop: null, targets: [{ price: 620, ratio: 0.5 }, { price: 640, ratio: 1 }] }],
    ['a ratio changed', (e) => ({ ...e, targets: [{ ...e.targets[0], ratio: 1 }, e.targets[1]] }), true, { stop: 580, targets: [{ price: 620, ratio: 1 }, { price: 640, ratio: 1 }] }],
    ['the targets swapped', (e) => ({ ...e, targets: [e.targets[1], e.targets[0]] }), true, { stop: 580, targets: [{ price: 640, ratio: 1 }, { price: 620, ratio: 0.5 }] }],
    ["an existing target's price replaced by text: saving removes it", (e) => ({ ...e, targets: [{ ...e.targets[0], price: 'abc' }, e.targets[1]] }), true, { stop: 580, targets: [{ price: 640, ratio: 1 }] }],
    ['a row dropped with ×', (e) => ({ ...e, targets: e.targets.slice(1) }), true, { stop: 580, targets: [{ price: 640, ratio: 1 }] }],
    ['a new row with a price', (e) => ({ ...e, targets: [...e.targets, { price: '660', ratio: 1 / 3 }] }), true, { stop: 580, targets: [{ price: 620, ratio: 0.5 }, { price: 640, ratio: 1 }, { price: 660, ratio: 1 / 3 }] }],
  ];
  it.each(cases)('%s: save enabled %s, and what it sends', (_name, change, enabled, body) => {
    const e = change(start());
    expect(editorChanged(e, stored)).toBe(enabled);
    if (body) expect(saveBody(e)).toEqual(body);
  });

  it('the ratio button within 0.005 of the row ratio is the picked one, and only that one', () => {
    const picked = (r: number) => RATIO_CHOICES.filter((c) => ratioPicked(r, c.ratio)).map((c) => c.label);
    expect(picked(0.5)).toEqual(['1/2']);
    expect(picked(0.33)).toEqual(['1/3']);
    expect(picked(0.67)).toEqual(['2/3']);
    expect(picked(1)).toEqual(['全平']);
    expect(picked(0.4)).toEqual([]);
  });

  it.each([
    ['612', 600, '+2.00%'],
    ['594', 600, '-1.00%'],
    ['600', 600, '+0.00%'],
    ['', 600, ''],
    ['abc', 600, ''],
    ['-3', 600, ''],
    ['612', null, ''],
  ])('shows %j against the reference %s as %j', (text, ref, want) => {
    expect(distanceText(text, ref)).toBe(want);
  });

  it('the entry reference is the underlying at the fill when above 0, else the one now', () => {
    expect(entryReference({ entry_underlying: 600, mark_underlying: 610 })).toBe(600);
    expect(entryReference({ entry_underlying: 0, mark_underlying: 610 })).toBe(610);
    expect(entryReference({ entry_underlying: null, mark_underlying: 'x' as never })).toBeNull();
  });
});

describe('the stored lines a save compares', () => {
  it('reads them leniently: targets without a price are no lines, a missing ratio closes all', () => {
    expect(storedLines(stored)).toEqual({ stop: 580, targets: [{ price: 620, ratio: 0.5 }, { price: 640, ratio: 1 }] });
    expect(storedLines({ stop: 'x' as never, targets: [null as never, { ratio: 0.5 }, { price: 7 } as never] })).toEqual({ stop: null, targets: [{ price: 7, ratio: 1 }] });
    expect(storedLines(null)).toEqual({ stop: null, targets: [] });
  });

  const base = storedLines(stored);
  it.each([
    ['the same lines', { ...stored }, true],
    ['the same lines with other flags', { ...stored, targets: [{ price: 620, ratio: 0.5, armed: false }, { price: 640 }] }, true],
    ['the stop dragged', { ...stored, stop: 585 }, false],
    ['the stop removed', { ...stored, stop: null }, false],
    ['a target dragged', { ...stored, targets: [{ price: 625, ratio: 0.5 }, { price: 640, ratio: 1 }] }, false],
    ['a ratio changed', { ...stored, targets: [{ price: 620, ratio: 1 / 3 }, { price: 640, ratio: 1 }] }, false],
    ['a target triggered and gone', { ...stored, targets: [{ price: 640, ratio: 1 }] }, false],
    ['the targets in another order', { ...stored, targets: [{ price: 640, ratio: 1 }, { price: 620, ratio: 0.5 }] }, false],
    ['a target added', { ...stored, targets: [...(stored.targets ?? []), { price: 660, ratio: 1 }] }, false],
  ] as [string, Position, boolean][])('%s: unchanged %s', (_name, now, same) => {
    expect(sameLines(base, storedLines(now))).toBe(same);
  });

  it.each([
    [base, '止损 580.00 · 止盈 620.00（平1/2）、640.00（全平）'],
    [{ stop: null, targets: [] }, '止损 未设 · 止盈 未设'],
  ])('words %j', (lines, text) => {
    expect(linesSummary(lines)).toBe(text);
  });
});

describe('the partial close and add estimates', () => {
  it.each([
    [2, [1, 1, 2]],
    [7, [3, 4, 7]],
    [6, [2, 3, 6]],
    [1, [1, 1, 1]],
    [-4, [2, 2, 4]],
    [0, [1, 1, 0]],
    [undefined, [1, 1, 0]],
  ])('a position of %s lots offers %j', (qty, lots) => {
    expect(CLOSE_CHOICES.map((c) => closeLots(qty, c.ratio))).toEqual(lots);
  });

  it.each([
    ['50000', 120, 10, '≈ 41 手'],
    ['1000', 120, 10, '≈ 0 手'],
    ['', 120, 10, ''],
    ['0', 120, 10, ''],
    ['abc', 120, 10, ''],
    ['50000', null, 10, ''],
    ['50000', 0, 10, ''],
    ['50000', 120, 0, ''],
    ['50000', 120, undefined, ''],
  ])('an amount of %j at %s with multiplier %s estimates %j', (amount, last, mult, want) => {
    expect(addEstimate(amount, last, mult)).toBe(want);
  });
});

describe('the waiting state and the line guard', () => {
  it('finds the pending entry by code, else by symbol', () => {
    const pending = [{ code: 'A', state: 'pullback', line: 1 }, { code: 'B', label: 'x' }];
    expect(pendingEntryFor({ code: 'A', symbol: 'B' }, pending)?.line).toBe(1);
    expect(pendingEntryFor({ symbol: 'B' }, pending)?.label).toBe('x');
    expect(pendingEntryFor({ code: 'C' }, pending)).toBeNull();
    expect(pendingEntryFor({ code: 'A' }, 'bad' as never)).toBeNull();
  });

  it.each([
    [{ state: 'pullback', line: 3280 }, null, '止盈 3,280.00 已被价格越过 —— 方向翻转为「回落触线即平」，价格回到它附近就了结（这就是"画在成本与现价之间当保底"该有的行为）'],
    [{ state: 'confirm', label: '止损', line: 580.5, span: 1, need: 2 }, '止损', '580.50 已穿透，确认中 1/2 根 1m bar'],
    [{ label: 7, line: 'x', span: null }, null, '-- 已穿透，确认中 --/-- 根 1m bar'],
  ])('words %j', (entry, label, text) => {
    expect(waitingBadge(entry as never)).toEqual({ label, text });
  });

  it.each([
    [undefined, '一根 1m bar 收盘站在线外才执行', '0.05'],
    [{ confirm_bars: 1, buffer_pct: 0.001 }, '一根 1m bar 收盘站在线外才执行', '0.10'],
    [{ confirm_bars: 3, buffer_pct: 0.0005 }, '连续 3 根收盘都站在线外才执行', '0.05'],
    [{ confirm_bars: 'x', buffer_pct: null }, '一根 1m bar 收盘站在线外才执行', '0.05'],
  ])('the guard %j', (guard, confirm, buffer) => {
    expect(confirmText(guard as never)).toBe(confirm);
    expect(bufferText(guard as never)).toBe(buffer);
  });
});
