import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';

import * as host from './host';
import { BRIDGE_GLOBAL } from './shell';

/*
 * The shell's real document-start script, taken from its source, run in this page with a transport
 * that answers like the shell: JSON text {ok, value} / {ok, error}. What is checked is the pair
 * host.ts + bridge script: the commands and arguments that reach the host, and event dispatch.
 */
// vitest runs from the repository root
const shellSource = (path: string) => readFileSync(resolve(process.cwd(), 'shell/src', path), 'utf8');
const bridgeSource = (() => {
  const text = shellSource('bridge_script.cpp');
  const start = text.indexOf('R"JS(') + 5;
  return text.slice(start, text.indexOf(')JS"', start));
})();
const grantedCommands = new Set([...shellSource('permissions.cpp').matchAll(/^\s+"([a-z_.]+)",$/gm)].map((m) => m[1]));

interface Sent {
  command: string;
  args: Record<string, unknown>;
}

let sent: Sent[];
let answers: Record<string, (args: Record<string, unknown>) => unknown>;
let listening: Set<string>;

function deliver(event: string, payload: unknown, source = 'main') {
  if (!listening.has(event)) return;
  (window as unknown as Record<string, { __deliver(m: unknown): void }>)[BRIDGE_GLOBAL].__deliver({ event, payload, source });
}

function installBridge(label = 'main') {
  const transport = async (text: string) => {
    const { command, args } = JSON.parse(text) as Sent;
    sent.push({ command, args });
    if (!grantedCommands.has(command)) return JSON.stringify({ ok: false, error: `command ${command} not allowed` });
    if (command === 'event.listen') listening.add(args.event as string);
    if (command === 'event.unlisten') listening.delete(args.event as string);
    if (command === 'event.emit') deliver(args.event as string, args.payload, label);
    const answer = answers[command];
    try {
      return JSON.stringify({ ok: true, value: answer ? answer(args) : null });
    } catch (e) {
      return JSON.stringify({ ok: false, error: (e as Error).message });
    }
  };
  (window as unknown as Record<string, unknown>).__testTransport = transport;
  const script = bridgeSource.replace('__TRANSPORT__', 'window.__testTransport').replace('__LABEL__', JSON.stringify(label));
  new Function(script)();
}

beforeEach(() => {
  sent = [];
  answers = {};
  listening = new Set();
});

describe('outside the desktop shell', () => {
  it('rejects every call clearly', async () => {
    for (const call of [
      () => host.getVersion(),
      () => host.saveDialog({ defaultPath: 'x.md' }),
      () => host.writeTextFile('/tmp/x', 'x'),
      () => host.listen('lp:focus-symbol', () => {}),
      () => host.emitTo('main', 'lp:focus-symbol', 'rb2605'),
      () => host.createWindow('positions-mini'),
      () => host.relaunch(),
    ]) {
      await expect(call()).rejects.toBeInstanceOf(host.HostUnavailableError);
    }
    expect(() => host.currentWindow()).toThrow(host.HostUnavailableError);
  });
});

describe('inside the desktop shell', () => {
  beforeEach(() => {
    if (!(BRIDGE_GLOBAL in window)) installBridge('main');
  });

  it('maps every call to a granted command with its arguments', async () => {
    answers['app.version'] = () => '0.2.3';
    answers['dialog.save'] = () => '/home/u/晨报.md';
    answers['window.list'] = () => ['main', 'positions-mini'];
    answers['window.inner_size'] = () => ({ width: 380, height: 560 });
    answers['webview.create'] = (a) => a.label;

    expect(await host.getVersion()).toBe('0.2.3');
    expect(await host.saveDialog({ defaultPath: '晨报.md', filters: [{ name: 'Markdown', extensions: ['md'] }] })).toBe(
      '/home/u/晨报.md',
    );
    await host.writeTextFile('/home/u/晨报.md', '# 晨报\r\n');
    const mini = await host.createWindow('positions-mini', {
      url: 'index.html#/positions-mini',
      width: 380,
      height: 560,
      alwaysOnTop: true,
      x: undefined,
    });
    await mini.setAlwaysOnTop(false);
    await mini.unminimize();
    await mini.setFocus();
    expect(await mini.innerSize()).toEqual({ width: 380, height: 560 });
    expect(await host.getWindow('positions-mini')).toBeInstanceOf(host.HostWindow);
    expect(await host.getWindow('nope')).toBeNull();
    await host.emitTo('main', 'lp:focus-symbol', { symbol: 'rb2605' });
    await mini.close();

    expect(sent).toEqual([
      { command: 'app.version', args: {} },
      {
        command: 'dialog.save',
        args: { defaultPath: '晨报.md', filters: [{ name: 'Markdown', extensions: ['md'] }] },
      },
      { command: 'write_text_file', args: { path: '/home/u/晨报.md', content: '# 晨报\r\n' } },
      {
        command: 'webview.create',
        args: { label: 'positions-mini', url: 'index.html#/positions-mini', width: 380, height: 560, alwaysOnTop: true },
      },
      { command: 'window.set_always_on_top', args: { label: 'positions-mini', alwaysOnTop: false } },
      { command: 'window.unminimize', args: { label: 'positions-mini' } },
      { command: 'window.set_focus', args: { label: 'positions-mini' } },
      { command: 'window.inner_size', args: { label: 'positions-mini' } },
      { command: 'window.list', args: {} },
      { command: 'window.list', args: {} },
      { command: 'event.emit_to', args: { target: 'main', event: 'lp:focus-symbol', payload: { symbol: 'rb2605' } } },
      { command: 'window.close', args: { label: 'positions-mini' } },
    ]);
  });

  it('answers null for a cancelled dialog and rejects with the shell text', async () => {
    answers['dialog.save'] = () => null;
    expect(await host.saveDialog()).toBeNull();
    answers['write_text_file'] = () => {
      throw new Error('写入 /x/y.md 失败：No such file or directory');
    };
    await expect(host.writeTextFile('/x/y.md', '')).rejects.toThrow('写入 /x/y.md 失败：No such file or directory');
  });

  it('dispatches events: listen, once, unlisten and off', async () => {
    const seen: string[] = [];
    const stop = await host.listen<string>('lp:focus-symbol', (e) => seen.push(`a:${e.payload}:${e.windowLabel}`));
    await host.once<string>('lp:focus-symbol', (e) => seen.push(`once:${e.payload}`));
    await host.emit('lp:focus-symbol', 'rb2605');
    await host.emit('lp:focus-symbol', 'i2609');
    expect(seen).toEqual(['a:rb2605:main', 'once:rb2605', 'a:i2609:main']);

    host.off(stop);
    await Promise.resolve();
    await host.emit('lp:focus-symbol', 'ag2606');
    expect(seen).toHaveLength(3);
    // the last handler gone, the shell is told
    expect(sent.filter((s) => s.command === 'event.unlisten').map((s) => s.args.event)).toContain('lp:focus-symbol');

    await host.listen<number>('x:y', () => seen.push('x'));
    await host.unlisten('x:y');
    deliver('x:y', 1);
    expect(seen).toHaveLength(3);
  });

  it('tells a window about its own size and position only', async () => {
    const sizes: host.Size[] = [];
    const moves: host.Position[] = [];
    const self = host.currentWindow();
    expect(self.label).toBe('main');
    await self.onResized((s) => sizes.push(s));
    await self.onMoved((p) => moves.push(p));
    deliver(host.RESIZED_EVENT, { width: 1500, height: 920 });
    deliver(host.MOVED_EVENT, { x: 10, y: 20 });
    deliver(host.RESIZED_EVENT, { width: 1, height: 1 }, 'positions-mini');
    expect(sizes).toEqual([{ width: 1500, height: 920 }]);
    expect(moves).toEqual([{ x: 10, y: 20 }]);
    await expect(new host.HostWindow('positions-mini').onResized(() => {})).rejects.toThrow('只通知它自己');
  });

  it('refuses what the permission table does not grant', async () => {
    await expect(
      (window as unknown as Record<string, host.QingsunBridge>)[BRIDGE_GLOBAL].invoke('dialog.open'),
    ).rejects.toBe('command dialog.open not allowed');
  });
});
