/**
 * "导出为日报": the digest as a Markdown file. Inside the desktop shell the user picks the place in
 * the shell's save dialog and the shell writes the file (`write_text_file`); in a browser the file
 * is downloaded. Answers the status message the card shows.
 */
import type { MorningDigest } from '../../core/records';
import { exportText, hostExportEnv, type ExportEnv } from '../../core/textExport';
import { exportDigest } from './digest';

export type { ExportEnv };

export const defaultExportEnv: ExportEnv = hostExportEnv('text/markdown;charset=utf-8');

/** The tooltip of "导出为日报". */
export function exportHint(inShell: boolean): string {
  return inShell ? '选一个位置另存为 .md' : '下载一个 .md 文件';
}

/** Exports the digest; answers the status message ("已保存到 …", "已取消导出", "已开始下载 …", "导出失败：…"). */
export function exportMorning(morning: MorningDigest, env: ExportEnv = defaultExportEnv): Promise<string> {
  return exportText(() => exportDigest(morning), { name: 'Markdown', extensions: ['md'] }, env);
}
