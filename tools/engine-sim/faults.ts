/** Fault switches: failing statuses, malformed bodies, delays, dropped connections, hostile text. */

export type FaultRule = {
  /** answer this status instead (401, 429, 500, 502, 503 …) */
  status?: number;
  /** answer 200 with a body that is not JSON */
  malformed?: boolean;
  /** wait this long before answering */
  delayMs?: number;
  /** destroy the connection without an answer (streams and sockets too) */
  drop?: boolean;
  /** path prefix the rule applies to; absent with no regex = every path */
  prefix?: string;
  /** regular expression over the path (query included) */
  regex?: string;
  /** only requests with this method ("POST", "DELETE" …); absent = every method */
  method?: string;
};

export type FaultState = { rules: FaultRule[]; hostile: boolean };

export function emptyFaults(): FaultState {
  return { rules: [], hostile: false };
}

/**
 * Parses the command-line form: items separated by ",", each `what[@where]`:
 *   what  = 401 | 429 | 500 | 502 | 503 | malformed | drop | delay=MS | hostile
 *   where = a path prefix ("/api/vuruzavav/trade") or "~" and a regular expression ("~^/api/(meta|bars)"),
 *           optionally after a method and ":" ("POST:/api/vuruzavav/chat/sessions")
 * e.g. "502@/api/vuruzavav/,delay=800@/api/bars,hostile".
 */
export function parseFaultList(list: string): FaultState {
  const state = emptyFaults();
  for (const raw of list.split(',')) {
    const item = raw.trim();
    if (!item) continue;
    const at = item.indexOf('@');
    const what = (at < 0 ? item : item.slice(0, at)).trim().toLowerCase();
    let where = at < 0 ? '' : item.slice(at + 1).trim();
    const method = /^(GET|POST|PUT|DELETE|PATCH):/i.exec(where);
    if (what === 'hostile') {
      state.hostile = true;
      continue;
    }
    const rule: FaultRule = {};
    if (/^\d{3}$/.test(what)) rule.status = Number(what);
    else if (what === 'malformed') rule.malformed = true;
    else if (what === 'drop') rule.drop = true;
    else if (/^delay=\d+$/.test(what)) rule.delayMs = Number(what.slice(6));
    else throw new Error(`unknown fault "${item}"`);
    if (method) {
      rule.method = method[1].toUpperCase();
      where = where.slice(method[0].length);
    }
    if (where.startsWith('~')) {
      new RegExp(where.slice(1));
      rule.regex = where.slice(1);
    } else if (where) rule.prefix = where;
    state.rules.push(rule);
  }
  return state;
}

/** Validates a control-endpoint body: {rules?: FaultRule[], hostile?: bool, list?: string}. */
export function faultsFromJson(body: unknown): FaultState {
  const b = (body ?? {}) as Record<string, unknown>;
  const state = typeof b.list === 'string' ? parseFaultList(b.list) : emptyFaults();
  if (typeof b.hostile === 'boolean') state.hostile = b.hostile;
  if (b.rules !== undefined) {
    if (!Array.isArray(b.rules)) throw new Error('rules must be a list');
    for (const r of b.rules) {
      const o = (r ?? {}) as Record<string, unknown>;
      const rule: FaultRule = {};
      if (o.status !== undefined) {
        if (typeof o.status !== 'number' || o.status < 100 || o.status > 599) throw new Error('status must be an HTTP status');
        rule.status = o.status;
      }
      if (o.malformed === true) rule.malformed = true;
      if (o.drop === true) rule.drop = true;
      if (o.delayMs !== undefined) {
        if (typeof o.delayMs !== 'number' || o.delayMs < 0) throw new Error('delayMs must be a number');
        rule.delayMs = o.delayMs;
      }
      if (typeof o.prefix === 'string') rule.prefix = o.prefix;
      if (typeof o.method === 'string') rule.method = o.method.toUpperCase();
      if (typeof o.regex === 'string') {
        new RegExp(o.regex);
        rule.regex = o.regex;
      }
      state.rules.push(rule);
    }
  }
  return state;
}

/** The rules that apply to a request (`method` absent: rules of every method). */
export function matchingRules(state: FaultState, path: string, method?: string): FaultRule[] {
  const pathname = path.split('?')[0];
  return state.rules.filter((r) => {
    if (r.method && method && r.method !== method.toUpperCase()) return false;
    if (r.regex) return new RegExp(r.regex).test(path);
    if (r.prefix) return pathname.startsWith(r.prefix);
    return true;
  });
}

const PAYLOADS = [
  '<img src=x onerror=alert(1)>',
  '<script>alert(1)</script>',
  '[点我](javascript:alert(1))',
  'javascript:alert(document.cookie)',
  '| 列 | 列 |\n|---|---|\n| ** | __ |',
  '****粗体没闭合 ** __ ``',
  '\u202e反向文字\u202c',
  '"><svg onload=alert(1)>',
];

const LONG = '长'.repeat(4000) + 'W'.repeat(4000);

/**
 * Puts markup and script payloads into every text value (keys are left alone). Values under the
 * `keep` keys stay as they are (the chat socket keeps its protocol fields so the turn still runs).
 */
export function hostileCopy(value: unknown, keep: ReadonlySet<string> = NO_KEYS, counter = { n: 0 }): unknown {
  if (typeof value === 'string') {
    const i = counter.n++;
    if (i % 17 === 16) return `${value}${LONG}`;
    return `${value}${PAYLOADS[i % PAYLOADS.length]}`;
  }
  if (Array.isArray(value)) return value.map((v) => hostileCopy(v, keep, counter));
  if (value && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = keep.has(k) ? v : hostileCopy(v, keep, counter);
    return out;
  }
  return value;
}

const NO_KEYS: ReadonlySet<string> = new Set();

export const HOSTILE_PAYLOADS = PAYLOADS;
