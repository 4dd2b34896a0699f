import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));

/** The charting kit (TradingView Lightweight Charts and the canvas helper it brings). */
export const CHART_KIT = /[\\/]node_modules[\\/](lightweight-charts|fancy-canvas)[\\/]/;
/** The Markdown view: a folder named "markdown" under client/, or a component file "Markdown….tsx". */
export const MARKDOWN_VIEW = /[\\/]client[\\/](.+[\\/])?([Mm]arkdown[\\/]|Markdown[^\\/]*\.tsx$)/;

/**
 * The libraries every start needs, each in a module of its own beside the entry: React's renderer
 * (with its scheduler), and React with the router. The entry imports them, so the first start
 * fetches all three at once and waits for none longer; each is well under half of one module that
 * held everything, and the web view reads a module through the shell's scheme in 8 KiB pieces, one
 * after the other.
 */
export const FRAMEWORK: { name: string; test: RegExp }[] = [
  { name: 'react-dom', test: /[\\/]node_modules[\\/](react-dom|scheduler)[\\/]/ },
  { name: 'react', test: /[\\/]node_modules[\\/](react|react-router|react-router-dom|cookie|set-cookie-parser)[\\/]/ },
];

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
    // The entry document names the entry module and its style sheet only: the modules the entry
    // imports are found in it and fetched together. Lazy chunks still fetch their imports at once.
    modulePreload: { resolveDependencies: (_file, deps, { hostType }) => (hostType === 'html' ? [] : deps) },
    rollupOptions: {
      output: {
        manualChunks(id) {
          return FRAMEWORK.find((c) => c.test.test(id))?.name;
        },
      },
    },
  },
});
