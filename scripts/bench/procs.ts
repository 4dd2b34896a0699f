/**
 * The process tree of a program under measurement, read from /proc: its processes, their
 * proportional memory (Pss of /proc/<pid>/smaps_rollup) and the processor time they used.
 */
import { closeSync, openSync, readFileSync, readSync, readdirSync, readlinkSync } from 'node:fs';

export interface Proc {
  pid: number;
  ppid: number;
  name: string;
  cmdline: string;
}

/** Clock ticks a second of /proc/<pid>/stat (USER_HZ; 100 on every Linux this runs on). */
export const CLOCK_TICKS = 100;

function readProc(pid: number): Proc | null {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ').trim();
    return { pid, ppid, name, cmdline };
  } catch {
    return null; // gone meanwhile
  }
}

function allProcs(): Proc[] {
  const out: Proc[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const p = readProc(Number(entry));
    if (p) out.push(p);
  }
  return out;
}

/**
 * The root and every descendant, plus processes whose command line names `marker` (helpers that
 * detach from their parent, such as a crash reporter started with the profile folder).
 */
export function processTree(root: number, marker?: string): Proc[] {
  const procs = allProcs();
  const children = new Map<number, Proc[]>();
  for (const p of procs) children.set(p.ppid, [...(children.get(p.ppid) ?? []), p]);
  const seen = new Map<number, Proc>();
  const visit = (p: Proc) => {
    if (seen.has(p.pid)) return;
    seen.set(p.pid, p);
    for (const c of children.get(p.pid) ?? []) visit(c);
  };
  const top = procs.find((p) => p.pid === root);
  if (top) visit(top);
  if (marker) for (const p of procs) if (p.cmdline.includes(marker)) visit(p);
  return [...seen.values()];
}

/** A readable kind for a process of the tree ("WebKitWebProcess", "chromium --type=renderer", …). */
export function kindOf(p: Proc): string {
  const type = p.cmdline.match(/--type=([a-z-]+)/)?.[1];
  const service = p.cmdline.match(/--utility-sub-type=([\w.]+)/)?.[1];
  if (type) return `${p.name} ${type}${service ? ` (${service.split('.').slice(-2).join('.')})` : ''}`;
  return p.name;
}

export interface MemoryOfProc {
  pid: number;
  kind: string;
  pssKiB: number;
  rssKiB: number;
  privateKiB: number;
}

/** Pss, Rss and private memory (clean + dirty) of one process, in KiB; null when it is gone. */
export function memoryOf(pid: number): { pssKiB: number; rssKiB: number; privateKiB: number } | null {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name: string) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
    return { pssKiB: field('Pss'), rssKiB: field('Rss'), privateKiB: field('Private_Clean') + field('Private_Dirty') };
  } catch {
    return null;
  }
}

export interface TreeMemory {
  pssKiB: number;
  rssKiB: number;
  privateKiB: number;
  processes: MemoryOfProc[];
  /**
   * Processes outside the tree running one of its executables (another Chromium, another web
   * process): the pages they share with the tree are split with them, so the tree's PSS reads lower.
   */
  outsiders: number;
  /**
   * Resident memory of the tree with every physical page counted once, whoever else maps it
   * (from /proc/<pid>/pagemap): what the tree holds if it ran alone, untouched by neighbours.
   * Null where page frame numbers cannot be read (they need root).
   */
  uniqueKiB: number | null;
}

const PAGE = 4096;
/** Mappings larger than this (address-space reservations of the script engines) are not scanned. */
const SCAN_LIMIT = (256 << 20) / PAGE;

/**
 * Adds the page frames of every resident page of a process to `frames`. Answers the resident KiB
 * of the mappings too large to scan (their own private heap pages, added as they are), or null
 * when the frames cannot be read.
 */
function addFrames(pid: number, frames: Set<number>): number | null {
  let smaps: string;
  let fd: number;
  try {
    smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    fd = openSync(`/proc/${pid}/pagemap`, 'r');
  } catch {
    return null;
  }
  let readable = false;
  let unscannedKiB = 0;
  try {
    let range: [number, number] | null = null;
    const chunk = 1 << 18;
    const buf = Buffer.alloc(chunk * 8);
    const words = new Uint32Array(buf.buffer, buf.byteOffset, chunk * 2);
    for (const line of smaps.split('\n')) {
      const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
      if (head) {
        range = [parseInt(head[1], 16) / PAGE, parseInt(head[2], 16) / PAGE];
        continue;
      }
      if (!range || !line.startsWith('Rss:')) continue;
      const rss = Number(/^Rss:\s+(\d+) kB/.exec(line)?.[1] ?? 0);
      const [first, end] = range;
      range = null;
      if (rss === 0) continue;
      if (end - first > SCAN_LIMIT) {
        unscannedKiB += rss;
        continue;
      }
      for (let page = first; page < end; page += chunk) {
        const count = Math.min(chunk, end - page);
        const got = readSync(fd, buf, 0, count * 8, page * 8) / 4;
        for (let i = 0; i + 1 < got; i += 2) {
          const hi = words[i + 1];
          if (!(hi & 0x80000000)) continue; // not present
          const frame = (hi & 0x7fffff) * 2 ** 32 + words[i];
          if (frame) {
            frames.add(frame);
            readable = true;
          }
        }
      }
    }
  } catch {
    // the process ended meanwhile
  } finally {
    closeSync(fd);
  }
  return readable ? unscannedKiB : null;
}

function exeOf(pid: number): string | null {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

export function treeMemory(root: number, marker?: string): TreeMemory {
  const processes: MemoryOfProc[] = [];
  const tree = processTree(root, marker);
  const inTree = new Set(tree.map((p) => p.pid));
  const exes = new Set(tree.map((p) => exeOf(p.pid)).filter((e): e is string => !!e));
  let outsiders = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || inTree.has(Number(entry))) continue;
    const exe = exeOf(Number(entry));
    if (exe && exes.has(exe)) outsiders++;
  }
  for (const p of tree) {
    const m = memoryOf(p.pid);
    if (m) processes.push({ pid: p.pid, kind: kindOf(p), ...m });
  }
  const sum = (k: 'pssKiB' | 'rssKiB' | 'privateKiB') => processes.reduce((s, p) => s + p[k], 0);
  const frames = new Set<number>();
  let unscannedKiB: number | null = null;
  for (const p of processes) {
    const more = addFrames(p.pid, frames);
    if (more !== null) unscannedKiB = (unscannedKiB ?? 0) + more;
  }
  const uniqueKiB = unscannedKiB === null ? null : (frames.size * PAGE) / 1024 + unscannedKiB;
  return { pssKiB: sum('pssKiB'), rssKiB: sum('rssKiB'), privateKiB: sum('privateKiB'), processes, outsiders, uniqueKiB };
}

/** User + system ticks of a process so far (all its threads, living and ended); null when gone. */
export function ticksOf(pid: number): number | null {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    // After the name: state(0) ppid(1) … utime(11) stime(12) cutime(13) cstime(14).
    return Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
  } catch {
    return null;
  }
}

export interface CpuUse {
  /** Processor time of the whole tree as a share of one core over the window, in percent. */
  percentOfCore: number;
  seconds: number;
  byKind: Record<string, number>;
}

/**
 * Processor time the tree uses over `seconds`: sampled every second so that processes starting or
 * ending inside the window count with what they used while it ran.
 */
export async function treeCpu(root: number, seconds: number, marker?: string, extra: number[] = []): Promise<CpuUse & { extraPercent: number }> {
  const first = new Map<number, number>();
  const last = new Map<number, number>();
  const kinds = new Map<number, string>();
  const sample = (initial: boolean) => {
    for (const p of processTree(root, marker)) {
      const t = ticksOf(p.pid);
      if (t === null) continue;
      if (!first.has(p.pid)) first.set(p.pid, initial ? t : 0);
      last.set(p.pid, t);
      kinds.set(p.pid, kindOf(p));
    }
  };
  const extraFirst = extra.map((pid) => ticksOf(pid) ?? 0);
  const t0 = performance.now();
  sample(true);
  const end = t0 + seconds * 1000;
  while (performance.now() < end) {
    await new Promise((r) => setTimeout(r, Math.min(1000, end - performance.now())));
    sample(false);
  }
  const elapsed = (performance.now() - t0) / 1000;
  const extraTicks = extra.reduce((s, pid, i) => s + ((ticksOf(pid) ?? extraFirst[i]) - extraFirst[i]), 0);
  const byKind: Record<string, number> = {};
  let ticks = 0;
  for (const [pid, t] of last) {
    const used = t - (first.get(pid) ?? 0);
    ticks += used;
    const kind = kinds.get(pid) ?? '?';
    byKind[kind] = (byKind[kind] ?? 0) + used;
  }
  const pct = (t: number) => (t / CLOCK_TICKS / elapsed) * 100;
  for (const k of Object.keys(byKind)) byKind[k] = round(pct(byKind[k]), 3);
  return { percentOfCore: pct(ticks), seconds: elapsed, byKind, extraPercent: pct(extraTicks) };
}

export function round(x: number, digits: number): number {
  const f = 10 ** digits;
  return Math.round(x * f) / f;
}
