/**
 * The desk's writes on open positions: save and clear the protective lines, add by amount, close
 * a share or all of a position, lock it out of close-all, and close all. Each sends one operation
 * of the connection layer, words the answer (the engine's `error` when it refused, else the
 * action's own failure text) and then has the trade snapshot read again, so the desk shows the
 * engine's state rather than the request's. The lock and close-all adopt the snapshot their answer
 * carries instead.
 *
 * A save from the lines editor first compares the lines the editor started from with the
 * position's lines in the latest snapshot: when they differ (a line dragged on the chart, the engine
 * moved or dropped one), nothing is sent and the editor is told, so the user's older view does not
 * overwrite lines they have not seen. Clearing needs no such check: it sends no line and no line
 * list, so its request and its outcome are the same whatever the stored lines are now.
 *
 * Nothing is sent while the snapshot shown is the built-in sample. The lines, add and close share
 * one page-wide busy flag and close-all has its own running flag: while one runs, a second press
 * sends nothing.
 */
import { useMemo, useRef, useState } from 'react';
import { api as defaultApi, type ApiClient } from '../../../core/api';
import { DASH, finite, fmtNum } from '../../../core/format';
import { arr, field, readTrade } from '../../../core/read';
import type { Position, TradeSnapshot } from '../../../core/records';
import { iso } from '../../../core/ui/Bidi';
import { positionCode } from '../desk';
import { sameLines, storedLines, type StoredLines } from './editor';

/** The answer of a position action: whether the engine took it, the text to show when not, and the success text. */
export interface ActionResult {
  ok: boolean;
  /** Composed text (engine parts marked with `iso`); absent on success. */
  error?: string;
  message?: string;
  /** A save refused unsent: the position's lines changed since the editor took them. */
  stale?: boolean;
}

/** The tones of the close-all result bar. */
export type CloseAllTone = 'ok' | 'warn' | 'up';

export interface CloseAllResult {
  /** Composed text: engine codes and errors are marked with `iso`. */
  text: string;
  tone: CloseAllTone;
}

/** The lines a save sends: both fields, the target list complete. */
export interface LinesBody {
  stop?: number | null;
  targets?: { price: number; ratio: number }[];
}

/** The writes the desk uses. */
export type ActionApi = Pick<ApiClient, 'setPositionLines' | 'setPositionLock' | 'addPosition' | 'closePosition' | 'closeAllPositions'>;

export interface PositionActionDeps {
  api?: ActionApi;
  /** Whether the snapshot shown is the built-in sample: nothing is sent then. Asked at each press. */
  isSample: () => boolean;
  /** Reads the trade snapshot again. */
  refresh: () => void;
  /** Shows a snapshot an answer carried; without it the snapshot is read again instead. */
  adopt?: (trade: TradeSnapshot) => void;
  /** Shows a text under the chart (the lock's warning). */
  notice?: (text: string) => void;
  /** The latest snapshot, which a save compares with; absent: the position handed to the save is the latest. */
  latest?: () => TradeSnapshot | null | undefined;
}

/** A save whose position's lines changed since the editor took them. */
export const LINES_MOVED = '这笔持仓的线刚被改过（图上拖动或引擎），这次没保存 —— 先看一眼新的线再决定';
/** A save whose position is no longer in the latest snapshot. */
export const LINES_POSITION_GONE = '最新的持仓里已经没有这一笔，线没保存 —— 刷新一下再看';

/** The text of a refusal: the engine's `error` when it sent one, else the action's own words. */
export function errorText(answer: unknown, fallback: string): string {
  const e = field(answer, 'error');
  return typeof e === 'string' && e.trim() !== '' ? iso(e) : fallback;
}

/** Whether the engine took the write. */
export function accepted(answer: unknown): boolean {
  return field(answer, 'ok') === true;
}

/** The snapshot an answer carries, when it holds anything. */
export function carriedTrade(answer: unknown): TradeSnapshot | null {
  const t = field(answer, 'trade');
  if (t === null || typeof t !== 'object' || Array.isArray(t) || Object.keys(t).length === 0) return null;
  return readTrade(t) ?? null;
}

/** "已加 {qty} 手 @ {price}，费 {fee} 元", or "已加仓" when the answer names no fill. */
export function addMessage(answer: unknown): string {
  const fill = field(answer, 'fill');
  const qty = finite(field(fill, 'qty'));
  if (fill === null || typeof fill !== 'object' || qty === null) return '已加仓';
  const two = (v: unknown) => (finite(v) === null ? DASH : fmtNum(v, 2));
  return `已加 ${qty} 手 @ ${two(field(fill, 'price'))}，费 ${two(field(fill, 'fee'))} 元`;
}

/** The close-all result bar: its text and tone from the answer's `closed`, `skipped` and `results`. */
export function closeAllResult(answer: unknown): CloseAllResult {
  const closed = finite(field(answer, 'closed')) ?? 0;
  const skipped = arr(field(answer, 'skipped')).length;
  const failures = arr(field(answer, 'results')).filter((r) => field(r, 'ok') === false);
  const list = failures
    .map((r) => {
      const code = field(r, 'code');
      const error = field(r, 'error');
      return `${typeof code === 'string' ? iso(code) : DASH}：${typeof error === 'string' ? iso(error) : DASH}`;
    })
    .join('；');
  if (closed === 0 && failures.length === 0) {
    if (skipped > 0) return { text: `${skipped} 笔已锁定，全平跳过了它们（要平就先解锁）`, tone: 'up' };
    return { text: errorText(answer, '引擎没有响应，一笔都没平'), tone: 'up' };
  }
  if (failures.length === 0) return { text: `已全平 ${closed} 笔${skipped > 0 ? `，跳过 ${skipped} 笔锁定` : ''}`, tone: 'ok' };
  if (closed > 0) return { text: `已平 ${closed} 笔，还剩 ${failures.length} 笔没平掉：${list}`, tone: 'warn' };
  return { text: `一笔都没平掉：${list}`, tone: 'up' };
}

/** The key of a position in the lines, add and close paths: its `symbol`. */
function symbolKey(pos: Position): string | null {
  return typeof pos.symbol === 'string' && pos.symbol !== '' ? pos.symbol : null;
}

const NOT_SENT = '样例数据：引擎没有回包，操作不会发送';

/**
 * The action callbacks without the page's flags: each sends when called (the sample aside).
 * `usePositionActions` adds the busy and running flags the buttons follow.
 */
export function createPositionActions(deps: PositionActionDeps) {
  const api = deps.api ?? defaultApi;
  const afterTrade = (answer: unknown) => {
    const trade = carriedTrade(answer);
    if (trade && deps.adopt) deps.adopt(trade);
    else deps.refresh();
  };

  async function linesWrite(pos: Position, body: LinesBody, success: string, failure: string): Promise<ActionResult> {
    const key = symbolKey(pos);
    if (deps.isSample() || key === null) return { ok: false, error: deps.isSample() ? NOT_SENT : failure };
    const answer = await api.setPositionLines(key, body as Record<string, unknown>);
    deps.refresh();
    return accepted(answer) ? { ok: true, message: success } : { ok: false, error: errorText(answer, failure) };
  }

  /** The position as the latest snapshot has it: null when it is gone from there. */
  function latestOf(pos: Position): Position | null {
    const trade = deps.latest?.();
    if (trade === null || trade === undefined || typeof pos.symbol !== 'string') return pos;
    const found = arr(trade.positions).find((p) => field(p, 'symbol') === pos.symbol);
    return found !== null && typeof found === 'object' ? (found as Position) : null;
  }

  return {
    /**
     * "保存": the stop and the complete target list. With `opened`, the lines the editor started
     * from, nothing is sent when the latest snapshot's lines of the position differ from them.
     */
    async saveLines(pos: Position, lines: LinesBody, opened?: StoredLines): Promise<ActionResult> {
      if (opened !== undefined && !deps.isSample()) {
        const now = latestOf(pos);
        if (now === null) return { ok: false, error: LINES_POSITION_GONE };
        if (!sameLines(opened, storedLines(now))) return { ok: false, error: LINES_MOVED, stale: true };
      }
      return linesWrite(pos, lines, '已保存', '设置失败');
    },
    /** "清除": no stop and no targets. */
    clearLines: (pos: Position) => linesWrite(pos, { stop: null, targets: [] }, '线已清除', '清除失败'),

    /** Adds `amount` yuan to the position at the latest premium. */
    async add(pos: Position, amount: number): Promise<ActionResult> {
      const key = symbolKey(pos);
      if (deps.isSample() || key === null) return { ok: false, error: deps.isSample() ? NOT_SENT : '加仓失败' };
      const answer = await api.addPosition(key, amount);
      deps.refresh();
      return accepted(answer) ? { ok: true, message: addMessage(answer) } : { ok: false, error: errorText(answer, '加仓失败') };
    },

    /** Closes the share `ratio` of the position (the whole of it from 1 up: an empty body). */
    async close(pos: Position, ratio: number): Promise<ActionResult> {
      const key = symbolKey(pos);
      if (deps.isSample() || key === null) return { ok: false, error: deps.isSample() ? NOT_SENT : '平仓失败' };
      const answer = await api.closePosition(key, ratio < 1 ? { ratio } : {});
      deps.refresh();
      return accepted(answer) ? { ok: true } : { ok: false, error: errorText(answer, '平仓失败') };
    },

    /** Locks the position out of close-all, or unlocks it. A refusal shows nothing. */
    async toggleLock(pos: Position, locked: boolean): Promise<ActionResult> {
      const key = positionCode(pos);
      if (deps.isSample() || key === '') return { ok: false };
      const answer = await api.setPositionLock(key, locked);
      if (!accepted(answer)) return { ok: false };
      afterTrade(answer);
      const warning = field(answer, 'warning');
      if (typeof warning === 'string' && warning.trim() !== '') deps.notice?.(iso(warning));
      return { ok: true };
    },

    /** Closes every unlocked position of the book; answers the result bar's text and tone. */
    async closeAll(): Promise<CloseAllResult | null> {
      if (deps.isSample()) return null;
      const answer = await api.closeAllPositions();
      afterTrade(answer);
      return closeAllResult(answer);
    },
  };
}

export type PositionActionCallbacks = ReturnType<typeof createPositionActions>;

/**
 * The actions the positions card takes, with the page's flags: `busy` while a lines, add or close
 * request runs (every panel button and close-all wait for it), `closingAll` while close-all runs.
 * A press while its flag is up sends nothing and answers null. A callback left out shows its
 * control disabled (a sample snapshot gets none).
 */
export interface PositionActions {
  busy?: boolean;
  closingAll?: boolean;
  toggleLock?: (pos: Position, locked: boolean) => Promise<ActionResult>;
  /** Saves the editor's lines; `opened`: the stored lines the editor started from (see `saveLines`). */
  setLines?: (pos: Position, lines: LinesBody, opened?: StoredLines) => Promise<ActionResult | null>;
  clearLines?: (pos: Position) => Promise<ActionResult | null>;
  close?: (pos: Position, ratio: number) => Promise<ActionResult | null>;
  add?: (pos: Position, amount: number) => Promise<ActionResult | null>;
  closeAll?: () => Promise<CloseAllResult | null>;
}

export interface UsePositionActionsOptions {
  api?: ActionApi;
  /** The snapshot shown: a save from the lines editor compares with it. */
  trade?: TradeSnapshot | null;
  /** The snapshot shown is the built-in sample. */
  sample: boolean;
  refresh: () => void;
  adopt?: (trade: TradeSnapshot) => void;
  notice?: (text: string) => void;
}

/**
 * Wraps callbacks with the busy and running flags. `setFlags` reports each change; the flags
 * themselves are kept in `flags` so two presses in the same tick see the first one's flag.
 */
export function withFlags(
  calls: PositionActionCallbacks,
  flags: { busy: boolean; closingAll: boolean },
  setFlags: (f: { busy: boolean; closingAll: boolean }) => void,
): Required<Omit<PositionActions, 'busy' | 'closingAll'>> {
  const update = (patch: Partial<{ busy: boolean; closingAll: boolean }>) => {
    Object.assign(flags, patch);
    setFlags({ ...flags });
  };
  async function busyWhile<T>(run: () => Promise<T>): Promise<T | null> {
    if (flags.busy) return null;
    update({ busy: true });
    try {
      return await run();
    } finally {
      update({ busy: false });
    }
  }
  return {
    toggleLock: calls.toggleLock,
    setLines: (pos, lines, opened) => busyWhile(() => calls.saveLines(pos, lines, opened)),
    clearLines: (pos) => busyWhile(() => calls.clearLines(pos)),
    close: (pos, ratio) => busyWhile(() => calls.close(pos, ratio)),
    add: (pos, amount) => busyWhile(() => calls.add(pos, amount)),
    async closeAll() {
      if (flags.closingAll || flags.busy) return null;
      update({ closingAll: true });
      try {
        return await calls.closeAll();
      } finally {
        update({ closingAll: false });
      }
    },
  };
}

/**
 * The positions card's actions for the trading desk page:
 * `usePositionActions({ api, trade, sample, refresh, adopt, notice })`.
 */
export function usePositionActions(opts: UsePositionActionsOptions): Required<PositionActions> {
  const latest = useRef(opts);
  latest.current = opts;
  const flags = useRef({ busy: false, closingAll: false });
  const [shown, setShown] = useState({ busy: false, closingAll: false });
  const wrapped = useMemo(() => {
    const calls = createPositionActions({
      api: opts.api,
      isSample: () => latest.current.sample,
      refresh: () => latest.current.refresh(),
      adopt: (t) => (latest.current.adopt ? latest.current.adopt(t) : latest.current.refresh()),
      notice: (text) => latest.current.notice?.(text),
      latest: () => latest.current.trade,
    });
    return withFlags(calls, flags.current, setShown);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one set of callbacks per api
  }, [opts.api]);
  return useMemo(() => ({ ...wrapped, busy: shown.busy, closingAll: shown.closingAll }), [wrapped, shown]);
}
