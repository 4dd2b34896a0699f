/**
 * Scenes of the trading desk laid over the simulated books: a `books` answer the engine refuses
 * (`ok: false`), and per book fields laid over its trade snapshot (a full premium budget, a risk
 * degree, open and missed orders, a snapshot that is not live, positions of any shape, even
 * malformed ones). Set through the control API ("/__sim/desk") or `sim.control.setDesk`.
 */

export type DeskScene = {
  /** false: `books` answers `{ok: false, error}` instead of the list */
  booksOk?: boolean;
  /** book key → fields that replace the snapshot's own (a `positions` given replaces the list) */
  snapshots?: Record<string, Record<string, unknown>>;
  /** the book `trade` answers when the request names none; default "option" */
  defaultBook?: string;
  /** uids (or products, "CN.SHFE.au2702" or "au") whose volatility index answers `ok` without bars */
  vixWithoutBars?: string[];
};

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** Reads a scene from a control request body; unknown fields are ignored. */
export function parseDeskScene(body: unknown): DeskScene {
  const b = isRecord(body) ? body : {};
  const scene: DeskScene = {};
  if (typeof b.booksOk === 'boolean') scene.booksOk = b.booksOk;
  if (typeof b.defaultBook === 'string' && b.defaultBook !== '') scene.defaultBook = b.defaultBook;
  if (Array.isArray(b.vixWithoutBars)) scene.vixWithoutBars = b.vixWithoutBars.filter((v): v is string => typeof v === 'string' && v !== '');
  if (isRecord(b.snapshots)) {
    scene.snapshots = {};
    for (const [k, v] of Object.entries(b.snapshots)) if (isRecord(v)) scene.snapshots[k] = v;
  }
  return scene;
}

export class Desk {
  scene: DeskScene = {};

  set(scene: DeskScene): void {
    this.scene = scene;
  }

  clear(): void {
    this.scene = {};
  }

  /** The book a `trade` request asks for: the named one, else the scene's default, else "option". */
  bookFor(requested: string | null): string {
    return requested || this.scene.defaultBook || 'option';
  }

  books<T extends object>(answer: T): T | { ok: false; error: string } {
    if (this.scene.booksOk === false) return { ok: false, error: '账本读取失败：账本服务没有就绪' };
    return answer;
  }

  trade<T extends object>(book: string, snapshot: T | null): T | null {
    const over = this.scene.snapshots?.[book];
    if (!snapshot || !over) return snapshot;
    return { ...snapshot, ...over };
  }

  /** The volatility answer for `uid`: emptied (`ok`, no bars) when the scene names it. */
  vix<T extends object>(uid: string | null, answer: T): T | { ok: true; uid: string; bars: [] } {
    const named = this.scene.vixWithoutBars;
    if (!named || !uid) return answer;
    const product = /^[A-Z]+\.[A-Z]+\.([a-zA-Z]+)\d*$/.exec(uid)?.[1];
    return named.includes(uid) || (product !== undefined && named.includes(product)) ? { ok: true, uid, bars: [] } : answer;
  }
}
