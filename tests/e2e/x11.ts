/**
 * A small X11 client for the shell tests: what a window manager does that xdotool cannot. It asks
 * a window to close as its close button does (WM_DELETE_WINDOW), and pings a window's program
 * (_NET_WM_PING): the answer proves that the program still handles events after whatever came
 * before the ping. Speaks the core protocol over the display's local socket, with the display's
 * MIT-MAGIC-COOKIE-1 from xauth.
 */
import { execFileSync } from 'node:child_process';
import { connect, type Socket } from 'node:net';

const pad = (n: number) => (4 - (n % 4)) % 4;
const SUBSTRUCTURE_NOTIFY = 0x80000;
const CLIENT_MESSAGE = 33;

interface Pending {
  resolve(reply: Buffer): void;
  reject(e: Error): void;
}

export class XDisplay {
  private buffer = Buffer.alloc(0);
  private sequence = 0;
  private readonly pending = new Map<number, Pending>();
  private readonly atoms = new Map<string, number>();
  private readonly messageWaiters: Array<{ match: (data: Buffer) => boolean; resolve: () => void; reject: (e: Error) => void }> = [];
  private failure: Error | null = null;

  private constructor(private readonly socket: Socket, readonly root: number) {
    socket.on('data', (chunk: Buffer) => this.receive(chunk));
    socket.on('error', (e) => this.fail(e));
    socket.on('close', () => this.fail(new Error('the X connection closed')));
  }

  /** Connects to $DISPLAY (":N" or ":N.S" on this machine). */
  static async open(display = process.env.DISPLAY ?? ''): Promise<XDisplay> {
    const number = display.match(/^(?:unix)?:(\d+)(?:\.\d+)?$/)?.[1];
    if (number === undefined) throw new Error(`not a local display: "${display}"`);
    const cookie = authCookie(display);
    const socket = connect(`/tmp/.X11-unix/X${number}`);
    await new Promise<void>((ok, fail) => socket.once('connect', ok).once('error', fail));
    const name = Buffer.from(cookie ? 'MIT-MAGIC-COOKIE-1' : '');
    const data = cookie ?? Buffer.alloc(0);
    const head = Buffer.alloc(12);
    head.write('l', 0, 'latin1');
    head.writeUInt16LE(11, 2);
    head.writeUInt16LE(0, 4);
    head.writeUInt16LE(name.length, 6);
    head.writeUInt16LE(data.length, 8);
    socket.write(Buffer.concat([head, name, Buffer.alloc(pad(name.length)), data, Buffer.alloc(pad(data.length))]));
    const setup = await new Promise<Buffer>((ok, fail) => {
      let got = Buffer.alloc(0);
      const onData = (chunk: Buffer) => {
        got = Buffer.concat([got, chunk]);
        if (got.length < 8) return;
        const total = 8 + 4 * got.readUInt16LE(6);
        if (got.length < total) return;
        socket.off('data', onData);
        if (got.length > total) socket.unshift(got.subarray(total));
        if (got[0] !== 1) fail(new Error(`the X server refused the connection: ${got.subarray(8, 8 + got[1]).toString('latin1')}`));
        else ok(got.subarray(0, total));
      };
      socket.on('data', onData);
      socket.once('error', fail);
    });
    const vendorLength = setup.readUInt16LE(24);
    const formats = setup[29];
    const firstScreen = 40 + vendorLength + pad(vendorLength) + 8 * formats;
    return new XDisplay(socket, setup.readUInt32LE(firstScreen));
  }

  /** Asks the window to close, as a window manager does when its close button is pressed. */
  async requestClose(window: number | string): Promise<void> {
    const id = Number(window);
    const [protocols, deleteWindow] = [await this.atom('WM_PROTOCOLS'), await this.atom('WM_DELETE_WINDOW')];
    this.sendClientMessage(id, id, 0, protocols, [deleteWindow, 0, 0, 0, 0]);
    await this.sync();
  }

  /**
   * Pings the program that owns the window and resolves when it has answered: its event loop ran
   * after every request this connection made before.
   */
  async ping(window: number | string): Promise<void> {
    const id = Number(window);
    const [protocols, ping] = [await this.atom('WM_PROTOCOLS'), await this.atom('_NET_WM_PING')];
    // The answer goes to the root window, where this connection listens for it.
    this.request(2, 0, [this.root, 0x800, SUBSTRUCTURE_NOTIFY]);
    await this.sync();
    const token = (Date.now() & 0x7fffffff) ^ (this.sequence << 8);
    const answered = new Promise<void>((resolve, reject) => {
      this.messageWaiters.push({
        match: (event) => event.readUInt32LE(4) === this.root && event.readUInt32LE(12) === ping && event.readUInt32LE(16) === token >>> 0,
        resolve,
        reject,
      });
    });
    this.sendClientMessage(id, id, 0, protocols, [ping, token, id, 0, 0]);
    await this.sync();
    await answered;
  }

  close(): void {
    this.failure ??= new Error('closed');
    this.socket.destroy();
  }

  private async atom(name: string): Promise<number> {
    const known = this.atoms.get(name);
    if (known !== undefined) return known;
    const text = Buffer.from(name, 'latin1');
    const body = Buffer.alloc(4 + text.length + pad(text.length));
    body.writeUInt16LE(text.length, 0);
    text.copy(body, 4);
    const reply = await this.call(16, 0, body);
    const atom = reply.readUInt32LE(8);
    this.atoms.set(name, atom);
    return atom;
  }

  /** A round trip: every request before it has been handled by the server. */
  private async sync(): Promise<void> {
    await this.call(43, 0, Buffer.alloc(0));
  }

  private sendClientMessage(destination: number, window: number, mask: number, type: number, data: number[]): void {
    const event = Buffer.alloc(32);
    event[0] = CLIENT_MESSAGE;
    event[1] = 32;
    event.writeUInt32LE(window, 4);
    event.writeUInt32LE(type, 8);
    data.forEach((v, i) => event.writeUInt32LE(v >>> 0, 12 + 4 * i));
    const head = Buffer.alloc(8);
    head.writeUInt32LE(destination, 0);
    head.writeUInt32LE(mask, 4);
    this.write(25, 0, Buffer.concat([head, event]));
  }

  private request(opcode: number, detail: number, words: number[]): void {
    const body = Buffer.alloc(4 * words.length);
    words.forEach((w, i) => body.writeUInt32LE(w >>> 0, 4 * i));
    this.write(opcode, detail, body);
  }

  private write(opcode: number, detail: number, body: Buffer): number {
    if (this.failure) throw this.failure;
    const head = Buffer.alloc(4);
    head[0] = opcode;
    head[1] = detail;
    head.writeUInt16LE(1 + body.length / 4, 2);
    this.socket.write(Buffer.concat([head, body]));
    this.sequence = (this.sequence + 1) & 0xffff;
    return this.sequence;
  }

  private call(opcode: number, detail: number, body: Buffer): Promise<Buffer> {
    const sequence = this.write(opcode, detail, body);
    return new Promise((resolve, reject) => this.pending.set(sequence, { resolve, reject }));
  }

  private receive(chunk: Buffer): void {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    while (this.buffer.length >= 32) {
      const kind = this.buffer[0];
      // replies and generic events say how much follows their first 32 bytes
      const size = kind === 1 || (kind & 0x7f) === 35 ? 32 + 4 * this.buffer.readUInt32LE(4) : 32;
      if (this.buffer.length < size) return;
      const message = this.buffer.subarray(0, size);
      this.buffer = this.buffer.subarray(size);
      const sequence = message.readUInt16LE(2);
      if (kind === 0) {
        this.pending.get(sequence)?.reject(new Error(`X error ${message[1]} for request ${message[10]}`));
        this.pending.delete(sequence);
      } else if (kind === 1) {
        this.pending.get(sequence)?.resolve(message);
        this.pending.delete(sequence);
      } else if ((kind & 0x7f) === CLIENT_MESSAGE) {
        for (const w of this.messageWaiters.splice(0)) {
          if (w.match(message)) w.resolve();
          else this.messageWaiters.push(w);
        }
      }
    }
  }

  private fail(e: Error): void {
    this.failure ??= e;
    for (const p of this.pending.values()) p.reject(this.failure);
    this.pending.clear();
    for (const w of this.messageWaiters.splice(0)) w.reject(this.failure);
  }
}

/** The display's cookie, or null when the server asks for none. */
function authCookie(display: string): Buffer | null {
  let listed = '';
  try {
    listed = execFileSync('xauth', ['list', display], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return null;
  }
  const hex = listed.split('\n').map((l) => l.trim().split(/\s+/)).find((f) => f[1] === 'MIT-MAGIC-COOKIE-1')?.[2];
  return hex ? Buffer.from(hex, 'hex') : null;
}
