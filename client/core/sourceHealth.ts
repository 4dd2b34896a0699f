/**
 * The classes of a news source row of the last collection round, shared by the Today page's news
 * glance and the news hub's source health band:
 * - down: failed in this round (`ok` false, not `stale`);
 * - never: not fetched by the running engine process and no earlier success on record (`ok` false, `stale`);
 * - carry: reachable, but the numbers come from the previous run (`ok` and `stale`);
 * - fine: every other row.
 * Only a JSON `true` counts as true: a missing or malformed `ok` reads as false.
 */
import type { SourceHealth } from './records';

export type SourceClass = 'down' | 'never' | 'carry' | 'fine';

export function sourceClass(s: SourceHealth): SourceClass {
  const ok = s.ok === true;
  const stale = s.stale === true;
  if (!ok && !stale) return 'down';
  if (!ok) return 'never';
  if (stale) return 'carry';
  return 'fine';
}
