/**
 * Content signatures of the chart's inputs. The live watch tab hands the chart fresh arrays every
 * 15 s even when the engine's data did not change; the chart compares signatures and hands the kit
 * nothing when they are equal, so an unchanged refresh redraws nothing.
 */
const cache = new WeakMap<object, string>();

/** A 64-bit hash (two 32-bit lanes) of a JSON-like value, as hex; cached per array or object. */
export function signature(value: unknown): string {
  if (value !== null && typeof value === 'object') {
    const hit = cache.get(value);
    if (hit !== undefined) return hit;
    const s = compute(value);
    cache.set(value, s);
    return s;
  }
  return compute(value);
}

const f64 = new Float64Array(1);
const u32 = new Uint32Array(f64.buffer);
let a = 0;
let b = 0;

function mix(x: number): void {
  a = Math.imul(a ^ x, 0x01000193);
  b = Math.imul(b ^ x, 0x5bd1e995);
  b ^= b >>> 13;
}

/** Hashes of the strings seen (object keys and other repeated texts), so each is read once. */
const strings = new Map<string, number>();

function stringHash(s: string): number {
  let h = strings.get(s);
  if (h === undefined) {
    h = 0x811c9dc5 ^ s.length;
    for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 0x01000193);
    if (strings.size > 5000) strings.clear();
    strings.set(s, h);
  }
  return h;
}

function walk(v: unknown): void {
  if (v === null) return mix(1);
  switch (typeof v) {
    case 'number':
      f64[0] = v;
      mix(u32[0] ^ 3);
      mix(u32[1]);
      return;
    case 'string':
      mix(4);
      return mix(stringHash(v));
    case 'boolean':
      return mix(v ? 5 : 6);
    case 'undefined':
      return mix(2);
    case 'object':
      if (Array.isArray(v)) {
        mix(7);
        mix(v.length);
        for (let i = 0; i < v.length; i++) walk(v[i]);
        return;
      }
      mix(8);
      for (const k in v as object) {
        mix(stringHash(k));
        walk((v as Record<string, unknown>)[k]);
      }
      return;
    default:
      return mix(9);
  }
}

function compute(value: unknown): string {
  a = 0x811c9dc5;
  b = 0x5bd1e995 ^ 0x01000193;
  walk(value);
  return (a >>> 0).toString(16).padStart(8, '0') + (b >>> 0).toString(16).padStart(8, '0');
}
