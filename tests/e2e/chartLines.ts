/**
 * Finding the price chart's protective lines the way the user finds them, for the suites that drag
 * them with the mouse: the pointer is moved down a column of the chart and the cursor turns to
 * "ns-resize" within 7 px of a line the pointer can take.
 */
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { waitFor } from './harness.ts';

/** A line the chart was given: enough to tell it among the others. */
export interface ChartLine {
  id: string;
  kind: string;
  price: number | null | undefined;
}

/** Where the chart's canvas area sits on the page. */
export async function canvasBox(page: Page): Promise<{ x: number; y: number; width: number; height: number }> {
  const box = await page.getByTestId('price-chart-canvas').boundingBox();
  assert.ok(box, 'the chart is on the page');
  return box;
}

/**
 * The y (page coordinates) of each line the chart lets the pointer take, top to bottom, within the
 * price pane (the upper 60 % of the canvas area). Each run of ns-resize rows that one line alone
 * explains (13 to 15 rows) gives its centre.
 */
export async function lineRows(page: Page, x: number): Promise<number[]> {
  const box = await canvasBox(page);
  const rows = await page.evaluate(({ x, top, height }) => {
    const host = document.querySelector('[data-testid="price-chart-canvas"]') as HTMLElement;
    const hits: number[] = [];
    for (let y = Math.ceil(top); y < top + height * 0.6; y++) {
      host.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true, pointerId: 1, pointerType: 'mouse' }));
      // the cursor the user sees: the element under the pointer, which inherits the chart's
      const under = document.elementFromPoint(x, y);
      if (under && host.contains(under) && getComputedStyle(under).cursor === 'ns-resize') hits.push(y);
    }
    host.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: top + 2, bubbles: true, pointerId: 1, pointerType: 'mouse' }));
    return hits;
  }, { x, top: box.y, height: box.height });
  const runs: number[][] = [];
  for (const y of rows) {
    const run = runs[runs.length - 1];
    if (run && y === run[run.length - 1] + 1) run.push(y);
    else runs.push([y]);
  }
  return runs.filter((r) => r.length >= 13 && r.length <= 15).map((r) => (r[0] + r[r.length - 1]) / 2);
}

/** The popover's kind when pressing on row y without moving opens one, else null (the press is undone by a second one). */
export async function kindAt(page: Page, x: number, y: number): Promise<string | null> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  const popover = page.getByTestId('line-popover');
  if ((await popover.count()) === 0) return null;
  return popover.getAttribute('aria-label');
}

export interface FoundLines {
  /** The given lines, highest price first, each with the row the pointer found it on. */
  lines: (ChartLine & { row: number })[];
  /** Price per pixel downwards (negative: a lower row is a lower price). */
  perPx: number;
  /** The row of the line of that kind (and id). */
  row(kind: string, id?: string): number;
  /** The price of the line of that kind (and id). */
  price(kind: string, id?: string): number;
}

/**
 * Finds the rows of the `given` lines, all of which must be in view: a higher price sits higher (a
 * smaller y), so the rows top to bottom are the lines in price order. Fails unless the pointer
 * finds exactly as many lines as were given. At least two lines give the price scale.
 */
export async function findLines(page: Page, x: number, given: ChartLine[]): Promise<FoundLines> {
  assert.ok(given.length >= 2, 'two lines at least give the scale');
  const byPrice = [...given].sort((a, b) => (b.price as number) - (a.price as number));
  const rows = await lineRows(page, x);
  assert.equal(rows.length, given.length, `the pointer finds the ${given.length} lines (rows ${JSON.stringify(rows)})`);
  const lines = byPrice.map((l, i) => ({ ...l, row: rows[i] }));
  const pick = (kind: string, id?: string) => {
    const l = lines.find((c) => c.kind === kind && (!id || c.id === id));
    assert.ok(l, `a ${kind} line${id ? ` ${id}` : ''} among the given ones`);
    return l;
  };
  const first = lines[0];
  const last = lines[lines.length - 1];
  const perPx = ((last.price as number) - (first.price as number)) / (last.row - first.row);
  return { lines, perPx, row: (kind, id) => pick(kind, id).row, price: (kind, id) => pick(kind, id).price as number };
}

/** A row found by the pointer is within half a pixel of its line: a price read back may be a pixel and a tick off. */
export const slack = (perPx: number, tick: number): number => Math.abs(perPx) + tick + 1e-9;

/** The price is a whole number of ticks. */
export const onTick = (v: number, tick: number): boolean => Math.abs(v / tick - Math.round(v / tick)) < 1e-6;

/**
 * Waits until the pointer finds exactly the `given` lines and the `subject` among them stands,
 * within `near` pixels, where the price scale of the other lines puts its price. The scale is read
 * anew each time: the chart's height may change meanwhile (a text appearing under it).
 */
export async function expectLineAt(page: Page, x: number, given: ChartLine[], subject: { kind: string; id?: string }, what: string, near = 1.5): Promise<void> {
  const byPrice = [...given].sort((a, b) => (b.price as number) - (a.price as number));
  const at = byPrice.findIndex((l) => l.kind === subject.kind && (!subject.id || l.id === subject.id));
  assert.ok(at >= 0, `the ${subject.kind} line is among the given ones`);
  const others = byPrice.map((l, i) => ({ l, i })).filter(({ i }) => i !== at);
  assert.ok(others.length >= 2, 'two other lines give the scale');
  let last: number[] = [];
  let off = NaN;
  try {
    await waitFor(async () => {
      last = await lineRows(page, x);
      if (last.length !== byPrice.length) return false;
      const a = others[0];
      const b = others[others.length - 1];
      const perPx = ((b.l.price as number) - (a.l.price as number)) / (last[b.i] - last[a.i]);
      off = last[at] - (last[a.i] + ((byPrice[at].price as number) - (a.l.price as number)) / perPx);
      return Math.abs(off) <= near;
    }, undefined, what);
  } catch {
    throw new Error(`timed out waiting for ${what}: the lines are on rows ${JSON.stringify(last)}, the ${subject.kind} line ${off.toFixed(1)} px from its price`);
  }
}
