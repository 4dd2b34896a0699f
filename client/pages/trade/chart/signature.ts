/**
 * Content signatures of the chart's inputs. The live watch tab hands the chart fresh arrays every
 * 15 s even when the engine's data did not change; the chart compares signatures and hands the kit
 * nothing when they are equal, so an unchanged refresh redraws nothing.
 */
const cache = new WeakMap<object, string>();

/** A 64-bit hash (two FNV-1a lanes) of a JSON-like value, as hex; cached per array or object. */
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

function compute(value: unknown): string {
  let a = 0x811c9dc5;
  let b = 0x01000193 ^ 0x5bd1e995;
  const mix = (x: number) => {
    a = Math.imul(a ^ x, 0x01000193) >>> 0;
    b = Math.imul(b ^ x, 0x5bd1e995) >>> 0;
    b ^= b >>> 13;
  };
  const f64 = new Float64Array(1);
  const u32 = new Uint32Array(f64.buffer);
  const text = (s: string) => {
    mix(s.length);
    for (let i = 0; i < s.length; i++) mix(s.charCodeAt(i));
  };
  const walk = (v: unknown): void => {
    if (v === null || v === undefined) return mix(v === null ? 1 : 2);
    switch (typeof v) {
      case 'number':
        mix(3);
        f64[0] = v;
        mix(u32[0]);
        mix(u32[1]);
        return;
      case 'string':
        mix(4);
        return text(v);
      case 'boolean':
        return mix(v ? 5 : 6);
      case 'object':
        if (Array.isArray(v)) {
          mix(7);
          mix(v.length);
          for (const x of v) walk(x);
          return;
        }
        mix(8);
        for (const k of Object.keys(v as object)) {
          text(k);
          walk((v as Record<string, unknown>)[k]);
        }
        return;
      default:
        return mix(9);
    }
  };
  walk(value);
  return a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
}
