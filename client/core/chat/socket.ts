/**
 * One conversation's socket to the engine: opens, hands every well-formed frame on, reconnects
 * after every close with a jittered back-off (800 ms doubling, capped at 15 s), and keeps the
 * frames sent while it is not open in a queue that goes out, in order, when it opens.
 */
import type { ClientFrame, ConnState } from './types';

/** What the chat socket needs of a WebSocket (the browser's fits). */
export interface WebSocketLike {
  readonly readyState: number;
  onopen: ((ev: Event) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  onerror: ((ev: Event) => void) | null;
  send(data: string): void;
  close(): void;
}

export type SocketFactory = (url: string) => WebSocketLike;

const CONNECTING = 0;
const OPEN = 1;

export interface ChatSocketHandlers {
  /** a parsed frame that is an object with a `type` */
  onFrame(frame: Record<string, unknown>): void;
  onState(conn: ConnState): void;
  /** a frame has gone out on the socket (at once, or from the queue when it opened) */
  onWritten?(frame: ClientFrame): void;
}

export interface ChatSocketOptions {
  factory?: SocketFactory;
  /** uniform in [0, 1) */
  random?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export const BACKOFF_START_MS = 800;
export const BACKOFF_CAP_MS = 15_000;

/** The wait before reconnect attempt `attempt` (0 first): half the ceiling plus a random share of the other half. */
export function reconnectDelay(attempt: number, random: () => number = Math.random): number {
  const ceiling = Math.min(BACKOFF_CAP_MS, BACKOFF_START_MS * 2 ** attempt);
  return ceiling / 2 + random() * (ceiling / 2);
}

function platformFactory(): SocketFactory {
  return (url) => new WebSocket(url) as unknown as WebSocketLike;
}

export class ChatSocket {
  private ws: WebSocketLike | null = null;
  private disposed = false;
  private attempt = 0;
  private timer: unknown = null;
  private queue: { frame: ClientFrame; text: string }[] = [];
  private readonly factory: SocketFactory;
  private readonly random: () => number;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(
    /** the address, computed at each opening (the token may change) */
    private readonly url: () => string,
    private readonly handlers: ChatSocketHandlers,
    options: ChatSocketOptions = {},
  ) {
    this.factory = options.factory ?? platformFactory();
    this.random = options.random ?? Math.random;
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  /** Frames waiting for the socket to open. */
  get queued(): readonly ClientFrame[] {
    return this.queue.map((q) => q.frame);
  }

  connect(): void {
    if (this.disposed) return;
    if (this.ws && (this.ws.readyState === OPEN || this.ws.readyState === CONNECTING)) return;
    this.handlers.onState('connecting');
    let ws: WebSocketLike;
    try {
      ws = this.factory(this.url());
    } catch (err) {
      console.warn('[chat] 对话通道打不开：', err);
      this.scheduleReconnect();
      return;
    }
    this.ws = ws;
    ws.onopen = () => {
      if (this.ws !== ws) return;
      this.attempt = 0;
      this.handlers.onState('open');
      const queued = this.queue.splice(0);
      for (const q of queued) this.write(ws, q);
    };
    ws.onmessage = (ev) => {
      if (this.ws !== ws) return;
      this.receive(ev.data);
    };
    ws.onclose = () => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.handlers.onState('closed');
      this.scheduleReconnect();
    };
    // errors are followed by a close
    ws.onerror = () => undefined;
  }

  send(frame: ClientFrame): void {
    const q = { frame, text: JSON.stringify(frame) };
    if (this.ws && this.ws.readyState === OPEN) this.write(this.ws, q);
    else {
      this.queue.push(q);
      this.connect();
    }
  }

  /** Disposes the socket: no reconnect ever again; the open socket is closed. */
  close(): void {
    this.disposed = true;
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
    this.queue = [];
    const ws = this.ws;
    if (ws) {
      try {
        ws.close();
      } catch {
        // already closing
      }
    }
  }

  private write(ws: WebSocketLike, q: { frame: ClientFrame; text: string }) {
    ws.send(q.text);
    this.handlers.onWritten?.(q.frame);
  }

  private receive(data: unknown) {
    const raw = typeof data === 'string' ? data : String(data);
    let value: unknown;
    try {
      value = JSON.parse(raw);
    } catch {
      console.warn('[chat] 收到无法解析的消息：', raw);
      return;
    }
    if (typeof value !== 'object' || value === null || Array.isArray(value) || typeof (value as { type?: unknown }).type !== 'string') {
      console.warn('[chat] 收到没有 type 的消息：', value);
      return;
    }
    this.handlers.onFrame(value as Record<string, unknown>);
  }

  private scheduleReconnect() {
    if (this.disposed || this.timer !== null) return;
    const delay = reconnectDelay(this.attempt, this.random);
    this.attempt += 1;
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.connect();
    }, delay);
  }
}
