/**
 * The state holder of a page's model: the state as an external store for `useSyncExternalStore`
 * (`getState`, `subscribe`) and `set`, which replaces the state with a patched copy and tells every
 * listener.
 */
export class PageStore<S extends object> {
  protected state: S;
  private readonly listeners = new Set<() => void>();

  constructor(initial: S) {
    this.state = initial;
  }

  getState = (): S => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  protected set(patch: Partial<S>): void {
    this.state = { ...this.state, ...patch };
    for (const l of Array.from(this.listeners)) l();
  }
}
