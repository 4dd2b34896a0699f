import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

/** The charting kit (TradingView Lightweight Charts and the canvas helper it brings). */
export const CHART_KIT = /[\\/]node_modules[\\/](lightweight-charts|fancy-canvas)[\\/]/;
/** The Markdown view: a folder named "markdown" under client/, or a component file "Markdown….tsx". */
export const MARKDOWN_VIEW = /[\\/]client[\\/](.+[\\/])?([Mm]arkdown[\\/]|Markdown[^\\/]*\.tsx$)/;

/**
 * Fails the build when the first start (the entry chunk and the chunks it imports statically) would
 * load the charting kit or the Markdown view: they load with the first view that needs them, behind
 * a `lazyChunk` boundary (client/core/frame/lazyChunk.tsx).
 */
function keepOutOfFirstStart(rules: { name: string; test: RegExp }[]): Plugin {
  return {
    name: 'qingsun:keep-out-of-first-start',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).flatMap((c) => (c.type === 'chunk' ? [c] : []));
      const byFile = new Map(chunks.map((c) => [c.fileName, c]));
      const first = new Set<string>();
      const visit = (file: string) => {
        if (first.has(file)) return;
        first.add(file);
        for (const next of byFile.get(file)?.imports ?? []) visit(next);
      };
      for (const c of chunks) if (c.isEntry) visit(c.fileName);
      for (const file of first) {
        for (const id of byFile.get(file)?.moduleIds ?? []) {
          const rule = rules.find((r) => r.test.test(id));
          if (rule) {
            this.error(
              `the first start would load ${rule.name} (${id} in ${file}): import it only behind a lazyChunk boundary`,
            );
          }
        }
      }
    },
  };
}

export default defineConfig({
  root,
  base: './',
  plugins: [
    react(),
    keepOutOfFirstStart([
      { name: 'the charting kit', test: CHART_KIT },
      { name: 'the Markdown view', test: MARKDOWN_VIEW },
    ]),
  ],
  // A base address fixed at build time; the shipped build fixes none.
  define: {
    __BUILD_API_BASE__: JSON.stringify(process.env.QINGSUN_API_BASE ?? ''),
  },
  server: { port: 5273, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2022',
    chunkSizeWarningLimit: 2000,
  },
});
