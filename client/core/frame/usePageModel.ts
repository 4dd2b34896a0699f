import { useEffect, useState, useSyncExternalStore } from 'react';

/** What a page's model offers its view: a visit's start and stop, and its state as an external store. */
export interface PageModel<S> {
  start(): void;
  stop(): void;
  subscribe(listener: () => void): () => void;
  getState(): S;
}

/** One model per visit: started when the page shows, stopped (answers dropped) when it is left. */
export function usePageModel<M extends PageModel<S>, S>(create: () => M): [M, S] {
  const [model] = useState(create);
  useEffect(() => {
    model.start();
    return () => model.stop();
  }, [model]);
  const state = useSyncExternalStore(model.subscribe, model.getState, model.getState);
  return [model, state];
}
