/**
 * Sizes of the built interface as the shell embeds it (brotli quality 11, the default window, generic
 * mode: shell/tools/embed_assets.cpp): every file, what the first start of the Today page loads, and
 * the whole embedded set.
 *
 *   npm run sizes                 reads dist/ (build it first: npm run build)
 *   npm run sizes -- <folder>     reads another build
 *
 * The first start is read from the build itself, never listed by hand: the module script of
 * index.html, its module preloads and style sheets, and every module they import statically. The
 * chunks fetched later (pages other than Today, the pop-out window, the palette, the update toast)
 * are not part of it. Chunks that the Today page fetches right after it is first drawn are not seen
 * here: tests/e2e/loading.test.ts measures the first start as Chromium fetches it and holds it to the
 * same budget. Exits 1 when the first start is above its budget.
 */
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, posix, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { parseAst } from 'vite';

const KB = 1000;
/** What the first start of the Today page may load (JS + CSS, brotli). */
export const FIRST_START_BUDGET = 150 * KB;
/** The whole embedded set once every page is in (reported, not enforced). */
export const WHOLE_SET_GOAL = 230 * KB;

/** The brotli size of a file's content, compressed as the shell's embed tool does. */
export function brotliSize(content: Uint8Array): number {
  return brotliCompressSync(content, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_LGWIN]: constants.BROTLI_DEFAULT_WINDOW,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_SIZE_HINT]: content.length,
    },
  }).length;
}

/** Every file of a build folder, as paths relative to it with "/" separators, sorted. */
export function buildFiles(dir: string): string[] {
  const out: string[] = [];
  const walk = (at: string) => {
    for (const name of readdirSync(at)) {
      const path = join(at, name);
      if (statSync(path).isDirectory()) walk(path);
      else out.push(relative(dir, path).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

function attributes(tag: string): Record<string, string> {
  const attrs: Record<string, string> = {};
  for (const m of tag.matchAll(/([\w-]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?/g)) {
    attrs[m[1].toLowerCase()] = m[2] ?? m[3] ?? m[4] ?? '';
  }
  return attrs;
}

/** A reference from a file of the build to another one, or null when it leaves the build. */
function local(from: string, ref: string): string | null {
  if (/^(?:[a-z][a-z0-9+.-]*:|\/\/)/i.test(ref)) return null;
  const path = posix.normalize(posix.join(posix.dirname(from), ref.split(/[?#]/)[0]));
  return path.startsWith('..') ? null : path.replace(/^\//, '');
}

/** The modules a module imports statically (import and export … from declarations, not import()). */
export function staticImports(code: string): string[] {
  const out: string[] = [];
  for (const node of parseAst(code).body) {
    if (
      (node.type === 'ImportDeclaration' || node.type === 'ExportAllDeclaration' || node.type === 'ExportNamedDeclaration') &&
      node.source &&
      typeof node.source.value === 'string'
    ) {
      out.push(node.source.value);
    }
  }
  return out;
}

/**
 * What the first start loads, as paths relative to the build folder: the module scripts, module
 * preloads and style sheets of index.html, and the modules those scripts import statically.
 */
export function firstStartFiles(dir: string): string[] {
  const html = readFileSync(join(dir, 'index.html'), 'utf8');
  const files = new Set<string>();
  const modules: string[] = [];
  for (const m of html.matchAll(/<(script|link)\b[^>]*>/gi)) {
    const a = attributes(m[0]);
    const isModule = m[1].toLowerCase() === 'script' ? a.type === 'module' && 'src' in a : a.rel === 'modulepreload';
    const isStyle = m[1].toLowerCase() === 'link' && a.rel === 'stylesheet';
    const path = local('index.html', (m[1].toLowerCase() === 'script' ? a.src : a.href) ?? '');
    if (!path || !(isModule || isStyle)) continue;
    if (isModule) modules.push(path);
    else files.add(path);
  }
  while (modules.length) {
    const path = modules.shift() as string;
    if (files.has(path)) continue;
    files.add(path);
    for (const ref of staticImports(readFileSync(join(dir, path), 'utf8'))) {
      const next = local(path, ref);
      if (next && !files.has(next)) modules.push(next);
    }
  }
  return [...files].sort();
}

export interface SizeReport {
  files: { path: string; raw: number; brotli: number; firstStart: boolean }[];
  firstStart: number;
  whole: number;
}

export function measure(dir: string): SizeReport {
  const first = new Set(firstStartFiles(dir));
  const files = buildFiles(dir).map((path) => {
    const content = readFileSync(join(dir, path));
    return { path, raw: content.length, brotli: brotliSize(content), firstStart: first.has(path) };
  });
  const sum = (list: typeof files) => list.reduce((n, f) => n + f.brotli, 0);
  return {
    files,
    firstStart: sum(files.filter((f) => f.firstStart && /\.(js|css)$/.test(f.path))),
    whole: sum(files),
  };
}

const kb = (bytes: number) => `${(bytes / KB).toFixed(1)} KB`;

function main(argv: string[]): number {
  const repo = resolve(fileURLToPath(new URL('..', import.meta.url)));
  const dir = resolve(argv[0] ?? join(repo, 'dist'));
  const report = measure(dir);
  const rows = [...report.files].sort((a, b) => Number(b.firstStart) - Number(a.firstStart) || b.brotli - a.brotli);
  console.log(`Interface build ${relative(process.cwd(), dir) || '.'} (brotli quality 11, as embedded; ● = first start)`);
  console.log(`${'raw'.padStart(10)} ${'brotli'.padStart(10)}    file`);
  for (const f of rows) {
    console.log(`${kb(f.raw).padStart(10)} ${kb(f.brotli).padStart(10)}  ${f.firstStart ? '●' : ' '} ${f.path}`);
  }
  const within = report.firstStart <= FIRST_START_BUDGET;
  const firstCount = report.files.filter((f) => f.firstStart && /\.(js|css)$/.test(f.path)).length;
  console.log(
    `First start of the Today page (JS + CSS, ${firstCount} files): ${kb(report.firstStart)} of ${kb(FIRST_START_BUDGET)}` +
      (within ? '' : ' — ABOVE BUDGET'),
  );
  console.log(
    `Whole embedded set (${report.files.length} files): ${kb(report.whole)} (goal once every page is in: ${kb(WHOLE_SET_GOAL)})`,
  );
  return within ? 0 : 1;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
