/**
 * A scene of the account table over the accounts: books for accounts other than the one that owns
 * the trading books (live, a snapshot, or none), and last logins set by hand (today, other days,
 * never). Keyed by user name; accounts the scene does not name keep the world's own answer.
 */

export type SceneBook = { equity: number | null; initial_cash: number; positions: number; live: boolean };

export type AccountScene = {
  /** a book per user name; null: the account has no book */
  books?: Record<string, SceneBook | null>;
  /** last login per user name, Unix seconds; null: never logged in */
  lastLogins?: Record<string, number | null>;
};

function num(v: unknown, what: string): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new Error(`${what} must be a number`);
  return v;
}

/** Reads a scene from a control request's body; throws on a malformed one (the control path answers 400). */
export function parseAccountScene(body: unknown): AccountScene {
  if (!body || typeof body !== 'object' || Array.isArray(body)) throw new Error('an account scene is an object');
  const b = body as Record<string, unknown>;
  const scene: AccountScene = {};
  if (b.books !== undefined) {
    if (!b.books || typeof b.books !== 'object') throw new Error('books must be an object');
    scene.books = {};
    for (const [name, v] of Object.entries(b.books as Record<string, unknown>)) {
      if (v === null) {
        scene.books[name] = null;
        continue;
      }
      if (typeof v !== 'object') throw new Error(`books.${name} must be an object or null`);
      const o = v as Record<string, unknown>;
      scene.books[name] = {
        equity: o.equity === null ? null : num(o.equity ?? o.initial_cash, `books.${name}.equity`),
        initial_cash: num(o.initial_cash, `books.${name}.initial_cash`),
        positions: o.positions === undefined ? 0 : num(o.positions, `books.${name}.positions`),
        live: o.live !== false,
      };
    }
  }
  if (b.lastLogins !== undefined) {
    if (!b.lastLogins || typeof b.lastLogins !== 'object') throw new Error('lastLogins must be an object');
    scene.lastLogins = {};
    for (const [name, v] of Object.entries(b.lastLogins as Record<string, unknown>)) {
      scene.lastLogins[name] = v === null ? null : num(v, `lastLogins.${name}`);
    }
  }
  return scene;
}

/** The books of the scene; a capital reset of a scene book starts it again, empty, live, at the new capital. */
export class AccountBooks {
  private books = new Map<string, SceneBook | null>();

  set(scene: AccountScene) {
    this.books = new Map(Object.entries(scene.books ?? {}));
  }

  clear() {
    this.books.clear();
  }

  /** The scene's book of a user: undefined when the scene does not name the user. */
  of(username: string): SceneBook | null | undefined {
    return this.books.has(username) ? this.books.get(username) : undefined;
  }

  reset(username: string, capital: number) {
    if (this.books.has(username)) this.books.set(username, { equity: capital, initial_cash: capital, positions: 0, live: true });
  }

  forget(username: string) {
    this.books.delete(username);
  }
}
