/**
 * An event-stream client for tests under Node, where no EventSource exists: reads a
 * Server-Sent Events response through fetch and dispatches its events by type, reconnecting after
 * a dropped connection with the delay the server announced ("retry"), as browsers do.
 */
import type { EventSourceLike } from './stream';

type Listener = (event: MessageEvent) => void;

export class FetchEventSource implements EventSourceLike {
  readonly url: string;
  /** 0 connecting, 1 open, 2 closed. */
  readyState = 0;
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly abort = new AbortController();
  private retryMs = 1000;
  private lastEventId = '';

  constructor(url: string) {
    this.url = new URL(url, typeof location === 'undefined' ? 'http://127.0.0.1/' : location.href).href;
    void this.run();
  }

  addEventListener(type: string, listener: Listener): void {
    let set = this.listeners.get(type);
    if (!set) this.listeners.set(type, (set = new Set()));
    set.add(listener);
  }

  close(): void {
    this.readyState = 2;
    this.abort.abort();
  }

  private async run(): Promise<void> {
    while (this.readyState !== 2) {
      try {
        const headers: Record<string, string> = { Accept: 'text/event-stream' };
        if (this.lastEventId) headers['Last-Event-ID'] = this.lastEventId;
        const res = await fetch(this.url, { headers, signal: this.abort.signal });
        if (res.status !== 200 || !(res.headers.get('content-type') ?? '').startsWith('text/event-stream') || !res.body) {
          // Like the browser's client: a wrong answer ends the stream for good.
          this.readyState = 2;
          this.emit('error', '');
          return;
        }
        this.readyState = 1;
        this.emit('open', '');
        await this.consume(res.body);
      } catch {
        if (this.readyState === 2) return;
      }
      if (this.readyState === 2) return;
      this.readyState = 0;
      this.emit('error', '');
      await new Promise((resolve) => setTimeout(resolve, this.retryMs));
    }
  }

  private async consume(body: ReadableStream<Uint8Array>): Promise<void> {
    const decoder = new TextDecoder();
    const reader = body.getReader();
    let buffer = '';
    let type = '';
    let data: string[] = [];
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      buffer += decoder.decode(value, { stream: true });
      let m: RegExpMatchArray | null;
      while ((m = buffer.match(/\r\n|\n|\r/)) && m.index !== undefined) {
        // A lone "\r" at the end may be the first half of "\r\n": wait for more.
        if (m[0] === '\r' && m.index === buffer.length - 1) break;
        const line = buffer.slice(0, m.index);
        buffer = buffer.slice(m.index + m[0].length);
        if (line === '') {
          if (data.length) this.emit(type || 'message', data.join('\n'));
          type = '';
          data = [];
          continue;
        }
        if (line.startsWith(':')) continue;
        const colon = line.indexOf(':');
        const field = colon < 0 ? line : line.slice(0, colon);
        let val = colon < 0 ? '' : line.slice(colon + 1);
        if (val.startsWith(' ')) val = val.slice(1);
        if (field === 'event') type = val;
        else if (field === 'data') data.push(val);
        else if (field === 'id') this.lastEventId = val;
        else if (field === 'retry' && /^\d+$/.test(val)) this.retryMs = Number(val);
      }
    }
  }

  private emit(type: string, data: string): void {
    if (this.readyState === 2 && type !== 'error') return;
    const event = new MessageEvent(type, { data });
    for (const l of Array.from(this.listeners.get(type) ?? [])) l(event);
  }
}
