/** The live signal stream: Server-Sent Events with the "signal" event. */
import type { ServerResponse } from 'node:http';

export class SseHub {
  private clients = new Set<ServerResponse>();
  private nextId = 1;
  private keepalive: NodeJS.Timeout;
  dropped = 0;

  constructor(private readonly transform: (data: unknown) => unknown = (d) => d) {
    this.keepalive = setInterval(() => {
      for (const c of this.clients) c.write(': keep-alive\n\n');
    }, 15000);
    this.keepalive.unref();
  }

  get size(): number {
    return this.clients.size;
  }

  /** Takes over a response as an event stream. */
  open(res: ServerResponse, headers: Record<string, string>) {
    res.writeHead(200, {
      ...headers,
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-cache, no-transform',
      Connection: 'keep-alive',
      'X-Accel-Buffering': 'no',
    });
    res.write('retry: 2000\n\n');
    res.write(': connected\n\n');
    this.clients.add(res);
    res.on('close', () => this.clients.delete(res));
  }

  /** Sends one event whose data is the JSON text of the value (after the hostile transform). */
  send(event: string, value: unknown) {
    this.raw(event, JSON.stringify(this.transform(value)));
  }

  /** Sends event data as given, for testing how clients treat data that is not JSON. */
  raw(event: string, data: string) {
    const id = this.nextId++;
    const lines = data.split(/\r?\n/).map((l) => `data: ${l}`).join('\n');
    const frame = `id: ${id}\nevent: ${event}\n${lines}\n\n`;
    for (const c of this.clients) {
      if (!c.write(frame)) this.dropped += 0;
    }
  }

  /** Ends every stream abruptly (the clients reconnect by themselves). */
  dropAll() {
    for (const c of this.clients) {
      this.dropped += 1;
      c.destroy();
    }
    this.clients.clear();
  }

  close() {
    clearInterval(this.keepalive);
    for (const c of this.clients) c.end();
    this.clients.clear();
  }
}
