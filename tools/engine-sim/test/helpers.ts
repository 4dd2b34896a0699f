/** Small clients for the simulator tests: JSON requests, an event-stream reader and a chat socket. */
import WebSocket from 'ws';

export async function call(base: string, path: string, init: { method?: string; body?: unknown; token?: string; headers?: Record<string, string> } = {}) {
  const headers: Record<string, string> = { ...(init.headers ?? {}) };
  if (init.body !== undefined) headers['Content-Type'] = 'application/json';
  if (init.token) headers.Authorization = `Bearer ${init.token}`;
  const res = await fetch(base + path, { method: init.method ?? 'GET', headers, body: init.body === undefined ? undefined : JSON.stringify(init.body) });
  const text = await res.text();
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, text, json: json as any, headers: res.headers };
}

/** Reads an event stream and hands each complete event {event, data} to the caller. */
export async function openStream(url: string) {
  const ac = new AbortController();
  const res = await fetch(url, { signal: ac.signal });
  const events: { event: string; data: string }[] = [];
  let buffer = '';
  const waiters: (() => void)[] = [];
  const pump = (async () => {
    if (!res.body) return;
    const reader = res.body.getReader();
    const dec = new TextDecoder();
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += dec.decode(value, { stream: true });
        let i: number;
        while ((i = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, i);
          buffer = buffer.slice(i + 2);
          let event = 'message';
          const data: string[] = [];
          for (const line of block.split('\n')) {
            if (line.startsWith('event: ')) event = line.slice(7);
            else if (line.startsWith('data: ')) data.push(line.slice(6));
          }
          if (data.length) events.push({ event, data: data.join('\n') });
          waiters.splice(0).forEach((w) => w());
        }
      }
    } catch {
      /* aborted */
    }
  })();
  return {
    status: res.status,
    events,
    async waitFor(n: number, ms = 15_000) {
      const until = Date.now() + ms;
      while (events.length < n) {
        if (Date.now() > until) throw new Error(`only ${events.length} of ${n} events`);
        await new Promise<void>((r) => {
          waiters.push(r);
          setTimeout(r, 50);
        });
      }
      return events;
    },
    async close() {
      ac.abort();
      await pump;
    },
  };
}

export type ChatEvent = { type: string; [k: string]: any };

export async function openChat(base: string, session: string, token?: string) {
  const url = `${base.replace(/^http/, 'ws')}/ws/vuruzavav/chat?session=${encodeURIComponent(session)}${token ? `&token=${encodeURIComponent(token)}` : ''}`;
  const ws = new WebSocket(url);
  const events: ChatEvent[] = [];
  const waiters: (() => void)[] = [];
  ws.on('message', (d) => {
    const raw = d.toString();
    let parsed: ChatEvent;
    try {
      parsed = JSON.parse(raw);
    } catch {
      parsed = { type: '(not json)', raw };
    }
    events.push(parsed);
    waiters.splice(0).forEach((w) => w());
  });
  await new Promise<void>((resolve, reject) => {
    ws.once('open', () => resolve());
    ws.once('error', reject);
    ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
  });
  return {
    ws,
    events,
    send: (m: unknown) => ws.send(JSON.stringify(m)),
    /** Waits for the first event after index `from` that satisfies the test. */
    async until(test: (e: ChatEvent) => boolean, from = 0, ms = 15_000): Promise<ChatEvent> {
      const deadline = Date.now() + ms;
      for (;;) {
        const hit = events.slice(from).find(test);
        if (hit) return hit;
        if (Date.now() > deadline) throw new Error(`no such event; got ${events.map((e) => e.type).join(',')}`);
        await new Promise<void>((r) => {
          waiters.push(r);
          setTimeout(r, 50);
        });
      }
    },
    close: () => ws.close(),
  };
}
