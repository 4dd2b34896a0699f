/**
 * "导出 CSV": the report's fills as the engine sent them (not the sorted display), the columns the
 * keys of the first fill in their order. Quoting follows RFC 4180; the file starts with a byte
 * order mark so spreadsheet programs read it as UTF-8. A text cell that a spreadsheet would run as
 * a formula (beginning with =, +, -, @, a tab or a carriage return) is written with a leading
 * apostrophe; numbers stay numbers. The file is named by the machine's local date. Inside the
 * desktop shell the user picks the place in the save dialog and the shell writes the file
 * (`write_text_file`); in a browser the file is downloaded.
 */
import { exportText, hostExportEnv, type ExportEnv, type TextFile } from '../../../core/textExport';

export const BOM = '\uFEFF';
export const CSV_TYPE = 'text/csv;charset=utf-8';

const FORMULA_START = /^[=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** One cell: a missing value as nothing, a number as it is, text neutralised and quoted when needed. */
export function csvCell(v: unknown): string {
  if (v === null || v === undefined) return '';
  let text: string;
  if (typeof v === 'number') {
    // A number is written as a number, even a negative one; NaN and infinities have no CSV form.
    if (!Number.isFinite(v)) return '';
    text = String(v);
  } else if (typeof v === 'string') {
    text = FORMULA_START.test(v) && !PLAIN_NUMBER.test(v) ? `'${v}` : v;
  } else if (typeof v === 'boolean') {
    text = String(v);
  } else {
    let json: string | undefined;
    try {
      json = JSON.stringify(v);
    } catch {
      json = undefined;
    }
    text = json === undefined ? '' : json;
    if (FORMULA_START.test(text)) text = `'${text}`;
  }
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** The CSV text of the fills (with the BOM); the columns are the keys of the first fill. */
export function fillsCsv(fills: readonly unknown[]): string {
  const first = fills.find(isRecord);
  if (!first) return BOM;
  const keys = Object.keys(first);
  const lines = [keys.map(csvCell).join(',')];
  for (const f of fills) {
    const row = isRecord(f) ? f : {};
    lines.push(keys.map((k) => csvCell(Object.hasOwn(row, k) ? row[k] : undefined)).join(','));
  }
  return BOM + lines.join('\n');
}

const pad2 = (n: number): string => (n < 10 ? `0${n}` : String(n));

/** "纸上交易明细_{YYYY-MM-DD}.csv" with the machine's local date. */
export function csvFileName(now: Date = new Date()): string {
  return `纸上交易明细_${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}.csv`;
}

export type CsvFile = TextFile;

/** What the export needs from its surroundings (tests give their own): the clock names the file. */
export interface CsvExportEnv extends ExportEnv {
  now: () => Date;
}

export const defaultCsvEnv: CsvExportEnv = { ...hostExportEnv(CSV_TYPE), now: () => new Date() };

/** Exports the fills; answers the status message ("已保存到 …", "已取消导出", "已开始下载 …", "导出失败：…"). */
export function exportFills(fills: readonly unknown[], env: CsvExportEnv = defaultCsvEnv): Promise<string> {
  return exportText(() => ({ fileName: csvFileName(env.now()), text: fillsCsv(fills) }), { name: 'CSV', extensions: ['csv'] }, env);
}
