/**
 * "导出为日报": the digest as a Markdown file. Inside the desktop shell the user picks the place in
 * the shell's save dialog and the shell writes the file (`write_text_file`); in a browser the file
 * is downloaded. Answers the status message the card shows.
 */
import type { MorningDigest } from '../../core/records';
import { inDesktopShell } from '../../core/shell';
import { exportDigest, type DigestFile } from './digest';

/** What the export needs from its surroundings (tests give their own). */
export interface ExportEnv {
  inShell: () => boolean;
  /** the shell's save dialog: the chosen path, or null when the user cancelled */
  saveDialog: (options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }) => Promise<string | null>;
  /** the shell's `write_text_file` */
  writeTextFile: (path: string, content: string) => Promise<void>;
  /** a browser download of the text under the name */
  download: (file: DigestFile) => void;
}

/** A download of the text as "text/markdown;charset=utf-8" under the file's name. */
export function downloadText(file: DigestFile): void {
  const url = URL.createObjectURL(new Blob([file.text], { type: 'text/markdown;charset=utf-8' }));
  try {
    const a = document.createElement('a');
    a.href = url;
    a.download = file.fileName;
    a.rel = 'noopener';
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
  } finally {
    // The browser reads the address after the click has returned: it is released a good while later.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
}

/** The shell's bridge, loaded on first use (never at start). */
const host = () => import('../../core/host');

export const defaultExportEnv: ExportEnv = {
  inShell: inDesktopShell,
  saveDialog: async (options) => (await host()).saveDialog(options),
  writeTextFile: async (path, content) => (await host()).writeTextFile(path, content),
  download: downloadText,
};

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

/** The tooltip of "导出为日报". */
export function exportHint(inShell: boolean): string {
  return inShell ? '选一个位置另存为 .md' : '下载一个 .md 文件';
}

/** Exports the digest; answers the status message ("已保存到 …", "已取消导出", "已开始下载 …", "导出失败：…"). */
export async function exportMorning(morning: MorningDigest, env: ExportEnv = defaultExportEnv): Promise<string> {
  try {
    const file = exportDigest(morning);
    if (env.inShell()) {
      const path = await env.saveDialog({ defaultPath: file.fileName, filters: [{ name: 'Markdown', extensions: ['md'] }] });
      if (path === null || path === '') return '已取消导出';
      await env.writeTextFile(path, file.text);
      return `已保存到 ${path}`;
    }
    env.download(file);
    return `已开始下载 ${file.fileName}`;
  } catch (e) {
    return `导出失败：${messageOf(e)}`;
  }
}
