/**
 * Shell benchmarks under an X display (scripts/bench-shell.sh): serving the largest module through
 * the asset protocol as the page sees it, cold and warm start to the first engine request, the
 * executable's size and the resident memory of the shell and its web engine processes when idle.
 */
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';

import {
  SHELL,
  makeProfile,
  runHook,
  startEngineListener,
  startShell,
  waitFor,
  windowsOf,
} from '../tests/e2e/shell-harness';

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kib = (bytes: number) => `${(bytes / 1024).toFixed(0)} KiB`;

function rssKiB(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+)/)?.[1] ?? 0);
}

function pssKiB(pid: number): number {
  try {
    return Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/Pss:\s+(\d+)/)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

function descendants(pid: number): Array<{ pid: number; name: string }> {
  const out: Array<{ pid: number; name: string }> = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) {
        const child = Number(entry);
        out.push({ pid: child, name: readFileSync(`/proc/${entry}/comm`, 'utf8').trim() }, ...descendants(child));
      }
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

async function main() {
  const runs = Number(process.env.BENCH_RUNS ?? 5);
  const engine = await startEngineListener();
  try {
    // Executable size.
    const size = statSync(SHELL).size;
    const stripped = Number(execFileSync('sh', ['-c', `strip -o /tmp/qingsun-stripped '${SHELL}' && stat -c %s /tmp/qingsun-stripped`], { encoding: 'utf8' }));
    console.log(`executable: ${kib(size)} (${kib(stripped)} stripped)`);

    // Asset serving in-process (C++ only).
    console.log(execFileSync(SHELL.replace(/qingsun$/, 'qingsun-bench-assets'), ['300'], { encoding: 'utf8' }).trim());

    // Cold start (fresh profile) and warm start (same profile again) to the first engine request.
    const cold: number[] = [];
    const warm: number[] = [];
    const mapped: number[] = [];
    for (let i = 0; i < runs; i++) {
      const profile = makeProfile();
      try {
        for (const bucket of [cold, warm]) {
          const shell = startShell(SHELL, profile.env);
          const t0 = shell.startedAt;
          if (bucket === cold) {
            await waitFor('window', () => windowsOf(shell.proc.pid!).some((w) => w.width === 1440), 20000);
            mapped.push(Date.now() - t0);
          }
          const first = await engine.nextRequest(t0, 20000);
          bucket.push(first.at - t0);
          // Stop, and let the web engine's processes go too, so that none of their late requests
          // is taken for the next start's.
          const helpers = descendants(shell.proc.pid!);
          await shell.stop();
          await waitFor('the web engine processes to end', () => helpers.every((h) => !existsSync(`/proc/${h.pid}`)), 20000);
        }
      } finally {
        profile.remove();
      }
    }
    console.log(`start to the first engine request, ${runs} runs: cold median ${median(cold)} ms (${cold.join(', ')}), warm median ${median(warm)} ms (${warm.join(', ')})`);
    console.log(`start to the window mapped (cold): median ${median(mapped)} ms`);

    // The largest module through the asset protocol, timed by the page.
    const profile = makeProfile();
    try {
      const { result, shell } = await runHook<{ url: string; bytes: number; ms: number[] }>(
        profile.env,
        `const url = document.querySelector('script[type=module]').src;
         const ms = [];
         let bytes = 0;
         for (let i = 0; i < 60; i++) {
           const t0 = performance.now();
           const text = await (await fetch(url, { cache: 'no-store' })).text();
           ms.push(performance.now() - t0);
           bytes = text.length;
         }
         return { url, bytes, ms };`,
      );
      const ms = result.ms.slice(10); // first ones warm the path
      console.log(`page fetch of ${result.url} (${result.bytes} chars), ${ms.length} runs: median ${median(ms).toFixed(2)} ms, min ${Math.min(...ms).toFixed(2)} ms`);

      // Resident memory with the interface idle.
      await new Promise((r) => setTimeout(r, 5000));
      const pid = shell.proc.pid!;
      const mib = (k: number) => `${(k / 1024).toFixed(1)} MiB`;
      const all = [{ pid, name: 'qingsun' }, ...descendants(pid)].map((c) => ({ ...c, rss: rssKiB(c.pid), pss: pssKiB(c.pid) }));
      console.log(`resident memory, idle (VmRSS / proportional Pss): ` +
        all.map((c) => `${c.name} ${mib(c.rss)} / ${mib(c.pss)}`).join('; ') +
        `; together ${mib(all.reduce((s, c) => s + c.rss, 0))} / ${mib(all.reduce((s, c) => s + c.pss, 0))}`);
      await shell.stop();
    } finally {
      profile.remove();
    }
  } finally {
    await engine.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
