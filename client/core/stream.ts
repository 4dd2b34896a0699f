/**
 * The live signal stream: the engine pushes each newly fired signal as a Server-Sent Event named
 * "signal". Views use each event as a nudge to reload through `api`.
 *
 * Reconnection after a dropped connection is the event-stream client's own (with the delay the
 * server announces in "retry"); nothing here reconnects or records dropped connections.
 */
import { useEffect, useLayoutEffect, useRef } from 'react';
import { failures } from './failures';
import type { Signal } from './records';
import { getBase, usableToken } from './server';

/** The registry path of malformed stream events. */
export const EVENTS_PATH = '/api/events';
/** The registry message of an event whose data is not a JSON object. */
export const BAD_EVENT_MESSAGE = '信号事件不是合法 JSON';
/** The event type carrying signals; all other events are ignored. */
export const SIGNAL_EVENT = 'signal';

/** What the stream needs of an event-stream client (the browser's EventSource fits). */
export interface EventSourceLike {
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
  close(): void;
}

export type EventSourceFactory = (url: string) => EventSourceLike;

function platformFactory(): EventSourceFactory | null {
  if (typeof EventSource === 'undefined') return null;
  return (url) => new EventSource(url) as unknown as EventSourceLike;
}

let factoryOverride: EventSourceFactory | null = null;

/** Replaces the event-stream client (tests); null restores the platform's own. */
export function setEventSourceFactory(factory: EventSourceFactory | null): void {
  factoryOverride = factory;
}

/** "{base}/api/events", with "?token=" and the percent-encoded token when a usable one is stored. */
export function eventsUrl(): string {
  const token = usableToken();
  return `${getBase()}${EVENTS_PATH}${token ? `?token=${encodeURIComponent(token)}` : ''}`;
}

export type SignalHandler = (signal: Signal) => void;

/**
 * Opens one stream and delivers each parsed signal to the handler; answers the unsubscribe, which
 * closes the stream. Where no event-stream client exists, nothing is opened.
 */
export function subscribeSignals(handler: SignalHandler): () => void {
  const factory = factoryOverride ?? platformFactory();
  if (!factory) return () => undefined;
  let source: EventSourceLike;
  try {
    source = factory(eventsUrl());
  } catch (err) {
    // A malformed address makes the client throw; the page's other requests report the problem.
    console.error('[stream] cannot open the signal stream', err);
    return () => undefined;
  }
  let open = true;
  source.addEventListener(SIGNAL_EVENT, (event: MessageEvent) => {
    if (!open) return;
    let value: unknown;
    try {
      value = JSON.parse(String(event.data));
    } catch {
      value = undefined;
    }
    if (value === null || typeof value !== 'object' || Array.isArray(value)) {
      failures.record(EVENTS_PATH, BAD_EVENT_MESSAGE);
      return;
    }
    failures.clear(EVENTS_PATH);
    handler(value as Signal);
  });
  return () => {
    if (!open) return;
    open = false;
    source.close();
  };
}

/**
 * Keeps one signal stream open while the component is mounted and `enabled` is true. The latest
 * handler is used for each event; changing it does not reopen the stream.
 */
export function useSignalStream(handler: SignalHandler, enabled = true): void {
  const ref = useRef(handler);
  useLayoutEffect(() => {
    ref.current = handler;
  });
  useEffect(() => {
    if (!enabled) return undefined;
    return subscribeSignals((signal) => ref.current(signal));
  }, [enabled]);
}
