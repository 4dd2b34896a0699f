/**
 * Saving a text the interface made (the morning digest as Markdown, the paper fills as CSV): inside
 * the desktop shell the user picks the place in the shell's save dialog and the shell writes the
 * file (`write_text_file`); in a browser the file is downloaded. Answers the status message shown
 * beside the button.
 */
import { inDesktopShell } from './shell';

export interface TextFile {
  fileName: string;
  text: string;
}

/** What an export needs from its surroundings (tests give their own). */
export interface ExportEnv {
  inShell: () => boolean;
  /** the shell's save dialog: the chosen path, or null when the user cancelled */
  saveDialog: (options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }) => Promise<string | null>;
  /** the shell's `write_text_file` */
  writeTextFile: (path: string, content: string) => Promise<void>;
  /** a browser download of the text under the name */
  download: (file: TextFile) => void;
}

/** A browser download of the text under the file's name, as the given type. */
export function downloadText(file: TextFile, type: string): void {
  const url = URL.createObjectURL(new Blob([file.text], { type }));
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
const host = () => import('./host');

/** The real surroundings, downloading as the given type in a browser. */
export function hostExportEnv(type: string): ExportEnv {
  return {
    inShell: inDesktopShell,
    saveDialog: async (options) => (await host()).saveDialog(options),
    writeTextFile: async (path, content) => (await host()).writeTextFile(path, content),
    download: (file) => downloadText(file, type),
  };
}

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

/**
 * Makes the file and saves it; answers "已保存到 …", "已取消导出", "已开始下载 …" or "导出失败：…"
 * (also when making the file failed).
 */
export async function exportText(make: () => TextFile, filter: { name: string; extensions: string[] }, env: ExportEnv): Promise<string> {
  try {
    const file = make();
    if (env.inShell()) {
      const path = await env.saveDialog({ defaultPath: file.fileName, filters: [filter] });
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
