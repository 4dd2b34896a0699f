import { api } from '../api';

let instrumentList: Promise<unknown> | null = null;

/**
 * Reads the engine's instrument list (`meta`) once; later calls share the first read. The main
 * window calls it at start, before the palette itself is fetched, so that instruments can be found
 * before the first opening's reads finish.
 */
export function preloadInstrumentList(read: () => Promise<unknown> = () => api.meta()): Promise<unknown> {
  if (!instrumentList) instrumentList = read();
  return instrumentList;
}
