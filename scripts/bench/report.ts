/** Medians, the side-by-side table and the goals of the benchmark's report. */
import type { FigureDef, Scenario } from './scenarios.ts';
import type { TargetName } from './targets.ts';

export interface RunRecord {
  run: number;
  target: TargetName;
  /** Which of the two programs went first in this run. */
  first: boolean;
  figures: Record<string, number | null>;
  details: Record<string, unknown>;
  errors: string[];
}

export interface Stats {
  median: number;
  min: number;
  max: number;
  values: number[];
}

export interface Row {
  scenario: string;
  key: string;
  def: FigureDef;
  shell: Stats | null;
  chromium: Stats | null;
  /** Median of ours / median of Chromium's. */
  ratio: number | null;
  goals: Array<{ text: string; met: boolean | null }>;
}

export function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

export function stats(values: Array<number | null | undefined>): Stats | null {
  const xs = values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
  if (!xs.length) return null;
  return { median: median(xs), min: Math.min(...xs), max: Math.max(...xs), values: xs };
}

export function summarise(scenarios: Scenario[], records: RunRecord[]): Row[] {
  const rows: Row[] = [];
  for (const sc of scenarios) {
    for (const [key, def] of Object.entries(sc.figures)) {
      const of = (target: TargetName) => stats(records.filter((r) => r.target === target).map((r) => r.figures[key]));
      const shell = of('shell');
      const chromium = of('chromium');
      const ratio = shell && chromium && chromium.median > 0 ? shell.median / chromium.median : null;
      const goals: Row['goals'] = [];
      if (def.goal?.max !== undefined) {
        goals.push({ text: `≤ ${def.goal.max}${def.unit === 'count' ? '' : ` ${def.unit}`}`, met: shell ? shell.median <= def.goal.max : null });
      }
      if (def.goal?.ratio !== undefined) {
        goals.push({ text: `≤ ${def.goal.ratio}×`, met: ratio === null ? null : ratio <= def.goal.ratio });
      }
      rows.push({ scenario: sc.name, key, def, shell, chromium, ratio, goals });
    }
  }
  return rows;
}

function fmt(x: number, def: FigureDef): string {
  return x.toFixed(def.decimals ?? 0);
}

function cell(s: Stats | null, def: FigureDef): string {
  if (!s) return '--';
  const unit = def.unit === 'count' ? '' : ` ${def.unit}`;
  if (s.values.length === 1 || s.min === s.max) return `${fmt(s.median, def)}${unit}`;
  return `${fmt(s.median, def)}${unit} [${fmt(s.min, def)}–${fmt(s.max, def)}]`;
}

/** Width of a text in a monospaced terminal (CJK characters take two columns). */
function width(text: string): number {
  let w = 0;
  for (const ch of text) w += /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/.test(ch) ? 2 : 1;
  return w;
}

const pad = (text: string, w: number) => text + ' '.repeat(Math.max(0, w - width(text)));

export function table(rows: Row[]): string {
  const head = ['figure', 'Qingsun (median [min–max])', 'Chromium (median [min–max])', 'ours / Chromium', 'goal (ours)'];
  const body = rows.map((r) => [
    r.def.label,
    cell(r.shell, r.def),
    cell(r.chromium, r.def),
    r.ratio === null || r.def.unit === 'count' ? '' : `${r.ratio.toFixed(2)}×`,
    r.goals.map((g) => `${g.text} ${g.met === null ? '?' : g.met ? 'met' : 'MISSED'}`).join(', '),
  ]);
  const widths = head.map((h, i) => Math.max(width(h), ...body.map((b) => width(b[i]))));
  const line = (cells: string[]) => cells.map((c, i) => pad(c, widths[i])).join('  ').trimEnd();
  return [line(head), widths.map((w) => '-'.repeat(w)).join('  '), ...body.map(line)].join('\n');
}
