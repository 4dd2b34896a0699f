/**
 * Scenarios that drive one component inside both targets inject it as one classic script: the
 * driver module, the component and React (and whatever the driver imports) built into an IIFE that
 * defines a global. Built once per run and entry.
 */
import { fileURLToPath } from 'node:url';

const REPO = fileURLToPath(new URL('../..', import.meta.url));
const built = new Map<string, Promise<string>>();

/**
 * The driver at `entry` (a path from the repository's root) as a classic script defining `name`;
 * `what` names the scenario's subject in the error when nothing was built.
 */
export function driverBundle(entry: string, name: string, what: string, opts: { cssCodeSplit?: boolean } = {}): Promise<string> {
  const key = `${entry}\n${name}`;
  let bundle = built.get(key);
  if (!bundle) {
    bundle = (async () => {
      const { build } = await import('vite');
      const react = (await import('@vitejs/plugin-react')).default;
      const out = await build({
        configFile: false,
        logLevel: 'silent',
        mode: 'production',
        plugins: [react()],
        define: { 'process.env.NODE_ENV': JSON.stringify('production'), __BUILD_API_BASE__: JSON.stringify('') },
        build: {
          write: false,
          minify: true,
          target: 'es2022',
          ...(opts.cssCodeSplit === undefined ? {} : { cssCodeSplit: opts.cssCodeSplit }),
          lib: { entry: `${REPO}${entry}`, formats: ['iife'], name },
        },
      });
      const outputs = (Array.isArray(out) ? out : [out]).flatMap((o) => ('output' in o ? o.output : []));
      const js = outputs.find((o) => o.type === 'chunk');
      if (!js || js.type !== 'chunk') throw new Error(`${what} did not build`);
      return js.code;
    })();
    built.set(key, bundle);
  }
  return bundle;
}
