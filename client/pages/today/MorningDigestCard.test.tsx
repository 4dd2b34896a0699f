/**
 * The morning card: its card actions (one at a time, the status message and its 4 s), the export
 * inside the shell and in a browser, and the review run followed through the conversation store
 * against the simulated engine over real sockets.
 */
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startSim, type SimHandle } from '../../../tools/engine-sim/index.ts';
import { LOG_PREFIX, logKey, RESTORE_NOTICE, SESSION_KEY } from '../../core/chat/persist';
import { storeCreated } from '../../core/chat/current';
import { ConversationStore, getChatStore, setChatStoreForTests } from '../../core/chat/store';
import type { ChatMessage } from '../../core/chat/types';
import { until } from '../../core/chat/testStore';
import { readMorning } from '../../core/read';
import type { MorningDigest } from '../../core/records';
import { setBase } from '../../core/server';
import { exportDigest, reviewPrompt } from './digest';
import type { ExportEnv } from './digestExport';
import { reviewLink, type ReviewLink } from './digestReview';
import { MorningDigestCard, PROCESS_BUSY_HINT, PROCESS_HINT, REFRESH_FAILED, REFRESH_HINT, STATUS_MS } from './MorningDigestCard';

const DIGEST: MorningDigest = {
  generated_at: 1792107000,
  items: [
    { domain: 'trade', title: '原油夜盘放量', detail: '开多 2 手', href: '/trade', urgent: true },
    { domain: 'research', title: '铜金比极值', detail: '看换仓', href: '/research' },
    { domain: 'content', title: '资讯源失败', detail: '漏掉一部分', urgent: true },
  ],
};

/** A store that never connects: the card reads its state only. */
function idleLink(): ReviewLink {
  return reviewLink(new ConversationStore({ storage: null }));
}

interface Held {
  promise: Promise<void>;
  resolve(): void;
  reject(e: unknown): void;
}
function held(): Held {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function browserEnv(): ExportEnv & { downloads: string[][] } {
  const downloads: string[][] = [];
  return {
    downloads,
    inShell: () => false,
    saveDialog: () => Promise.reject(new Error('no dialog in a browser')),
    writeTextFile: () => Promise.reject(new Error('no shell')),
    download: (file) => void downloads.push([file.fileName, file.text]),
  };
}

const status = () => screen.queryByTestId('morning-status')?.textContent ?? null;
const button = (id: string) => screen.getByTestId(id) as HTMLButtonElement;

describe('card actions', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows the status message for 4 s after it was last set', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const env = browserEnv();
    render(<MorningDigestCard morning={DIGEST} greeting="早上好" navigate={() => {}} refresh={() => Promise.resolve()} review={idleLink()} exportEnv={env} />);
    expect(button('morning-export').title).toBe('下载一个 .md 文件');
    expect(button('morning-refresh').title).toBe(REFRESH_HINT);

    await act(async () => fireEvent.click(button('morning-export')));
    const name = exportDigest(DIGEST).fileName;
    expect(status()).toBe(`已开始下载 ${name}`);
    expect(screen.getByTestId('morning-status').title).toBe(`已开始下载 ${name}`);
    await act(async () => vi.advanceTimersByTime(3000));
    expect(status()).toBe(`已开始下载 ${name}`);
    // a newer message starts the 4 s again
    await act(async () => fireEvent.click(button('morning-export')));
    await act(async () => vi.advanceTimersByTime(STATUS_MS - 1));
    expect(status()).toBe(`已开始下载 ${name}`);
    await act(async () => vi.advanceTimersByTime(1));
    expect(status()).toBeNull();
    expect(env.downloads).toEqual([
      [name, exportDigest(DIGEST).text],
      [name, exportDigest(DIGEST).text],
    ]);
  });

  it('runs one card action at a time; the refresh reports its success or the engine\'s silence', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const env = browserEnv();
    const pending: Held[] = [];
    const refresh = vi.fn(() => {
      const h = held();
      pending.push(h);
      return h.promise;
    });
    render(<MorningDigestCard morning={DIGEST} greeting="早上好" navigate={() => {}} refresh={refresh} review={idleLink()} exportEnv={env} />);

    await act(async () => fireEvent.click(button('morning-export')));
    expect(status()).not.toBeNull();
    // two presses in a row, and the export meanwhile: one refresh, no export, the message cleared
    await act(async () => {
      fireEvent.click(button('morning-refresh'));
      fireEvent.click(button('morning-refresh'));
      fireEvent.click(button('morning-export'));
    });
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(env.downloads).toHaveLength(1);
    expect(status()).toBeNull();
    expect(button('morning-refresh').textContent).toBe('生成中…');
    expect(button('morning-refresh').disabled).toBe(true);
    expect(button('morning-export').disabled).toBe(true);

    await act(async () => pending[0].resolve());
    expect(status()).toMatch(/^已重新生成 · \d{2}:\d{2}:\d{2}$/);
    expect(button('morning-refresh').textContent).toBe('重新生成');
    expect(button('morning-export').disabled).toBe(false);

    await act(async () => fireEvent.click(button('morning-refresh')));
    await act(async () => pending[1].reject(new Error('引擎没有响应')));
    expect(status()).toBe(REFRESH_FAILED);
    // the digest on screen stays
    expect(screen.getAllByTestId('morning-item')).toHaveLength(3);
  });

  it.each<[string, Partial<ExportEnv>, string, number]>([
    ['a cancelled dialog writes nothing', { saveDialog: () => Promise.resolve(null) }, '已取消导出', 0],
    ['a chosen path is written', { saveDialog: () => Promise.resolve('/home/u/日报.md') }, '已保存到 /home/u/日报.md', 1],
    [
      'a failing write',
      { saveDialog: () => Promise.resolve('/ro/x.md'), writeTextFile: () => Promise.reject(new Error('写入 /ro/x.md 失败：Permission denied')) },
      '导出失败：写入 /ro/x.md 失败：Permission denied',
      1,
    ],
    ['a failing dialog', { saveDialog: () => Promise.reject('dialog.save: 不在桌面壳内运行') }, '导出失败：dialog.save: 不在桌面壳内运行', 0],
  ])('inside the shell: %s', async (_name, parts, want, writes) => {
    const dialogs: unknown[] = [];
    const written: [string, string][] = [];
    const env: ExportEnv = {
      inShell: () => true,
      download: () => {
        throw new Error('no download inside the shell');
      },
      ...parts,
      saveDialog: (options) => {
        dialogs.push(options);
        return parts.saveDialog!(options);
      },
      writeTextFile: (path, content) => {
        written.push([path, content]);
        return parts.writeTextFile ? parts.writeTextFile(path, content) : Promise.resolve();
      },
    };
    render(<MorningDigestCard morning={DIGEST} greeting="早上好" navigate={() => {}} refresh={() => Promise.resolve()} review={idleLink()} exportEnv={env} />);
    expect(button('morning-export').title).toBe('选一个位置另存为 .md');
    await act(async () => fireEvent.click(button('morning-export')));
    expect(status()).toBe(want);
    expect(dialogs).toEqual([{ defaultPath: exportDigest(DIGEST).fileName, filters: [{ name: 'Markdown', extensions: ['md'] }] }]);
    expect(written).toHaveLength(writes);
    if (writes) expect(written[0][1]).toBe(exportDigest(DIGEST).text);
  });

  it('shows the export as busy while the dialog is open', async () => {
    const dialog = held();
    const env: ExportEnv = { ...browserEnv(), inShell: () => true, saveDialog: () => dialog.promise.then(() => null) };
    render(<MorningDigestCard morning={DIGEST} greeting="早上好" navigate={() => {}} refresh={() => Promise.resolve()} review={idleLink()} exportEnv={env} />);
    await act(async () => fireEvent.click(button('morning-export')));
    expect(button('morning-export').textContent).toBe('导出中…');
    expect(button('morning-refresh').disabled).toBe(true);
    await act(async () => dialog.resolve());
    expect(status()).toBe('已取消导出');
    expect(button('morning-export').textContent).toBe('导出为日报');
  });

  it('without urgent items: the all-is-well greeting and no process button', () => {
    const calm = { ...DIGEST, items: DIGEST.items!.map((i) => ({ ...i, urgent: false })) };
    render(<MorningDigestCard morning={calm} greeting="中午好" navigate={() => {}} refresh={() => Promise.resolve()} review={idleLink()} />);
    expect(screen.getByTestId('morning-greeting').textContent).toBe('中午好，青隼。一切正常，暂无需你决策的事项。');
    expect(screen.queryByTestId('morning-process')).toBeNull();
    expect(screen.queryByText('待决策')).toBeNull();
  });

  it('items lead to their routes; an item without one, or with an outside address, does nothing', () => {
    const navigate = vi.fn();
    const items = [...DIGEST.items!, { domain: 'x', title: '外链', href: 'https://example.com/' }, { domain: 'x', title: '脚本', href: 'javascript:alert(1)' }];
    render(<MorningDigestCard morning={{ ...DIGEST, items }} greeting="早上好" navigate={navigate} refresh={() => Promise.resolve()} review={idleLink()} />);
    for (const el of screen.getAllByTestId('morning-item')) fireEvent.click(el);
    expect(navigate.mock.calls).toEqual([['/trade'], ['/research']]);
    expect(screen.getByTestId('morning-meta').textContent).toBe('07:30生成 · 已汇总 5 条数据源');
  });
});

/* ------------------------------------------------------------------ the review run over real sockets */

// Whole turns over real sockets: on a loaded two-core machine they take a while.
describe('the review run against the simulated engine', { timeout: 90_000 }, () => {
  let sim: SimHandle;
  let morning: MorningDigest;
  const stores: ConversationStore[] = [];

  beforeAll(async () => {
    sim = await startSim({ port: 0, quiet: true, signalEveryMs: 0, newsEveryMs: 0, chatTokenMs: 2, confirmWaitMs: 60_000 });
    morning = readMorning(await (await fetch(`${sim.url}/api/vuruzavav/digest`)).json()) as MorningDigest;
    // The run panel's body is a chunk of its own; compiled once here, not in the middle of a turn.
    await import('./DigestRunBody');
  });
  afterAll(() => sim.close());
  beforeEach(() => setBase(sim.url));
  afterEach(() => {
    cleanup();
    for (const s of stores.splice(0)) s.dispose();
  });

  function newStore(): ConversationStore {
    const s = new ConversationStore({ storage: window.localStorage });
    stores.push(s);
    return s;
  }


  const framesOf = (session: string) => sim.control.server.chat.received.filter((r) => r.session === session).map((r) => r.frame);
  const title = () => screen.queryByTestId('morning-run-title')?.textContent ?? null;

  it('follows the run on the card: running from the first moment, the outward call confirmed once, finished, the page refreshed', async () => {
    const store = newStore();
    const refresh = vi.fn(() => Promise.resolve());
    const titles: string[] = [];
    // every title the card ever shows, in order
    const watcher = new MutationObserver(() => {
      const t = title();
      if (t && titles[titles.length - 1] !== t) titles.push(t);
    });
    watcher.observe(document.body, { subtree: true, childList: true, characterData: true });
    render(<MorningDigestCard morning={morning} greeting="早上好" navigate={() => {}} refresh={refresh} review={reviewLink(store)} />);
    const process = button('morning-process');
    expect([process.textContent, process.disabled, process.title]).toEqual(['让 AI 逐条处理', false, PROCESS_HINT]);
    expect(screen.queryByTestId('morning-run')).toBeNull();

    await act(async () => fireEvent.click(process));
    expect(title()).toBe('AI 正在逐条处理…');
    expect([process.textContent, process.disabled, process.title]).toEqual(['处理中…', true, PROCESS_BUSY_HINT]);
    // a second press sends nothing
    await act(async () => fireEvent.click(process));

    const pending = await until(store, (s) => s.state.messages.flatMap((m) => m.tool_calls).find((c) => c.status === 'pending' && store.tokenFor(c.id)));
    await screen.findByText('有一个对外动作等你确认');
    expect(pending.name).toBe('trading.reconnect_feed');
    const confirm = await screen.findByRole('button', { name: '确认执行' }, { timeout: 10_000 });
    await act(async () => {
      fireEvent.click(confirm);
      fireEvent.click(confirm);
    });

    await until(store, (s) => !s.turnActive && s.state.messages.some((m) => m.role === 'assistant' && m.content.includes('今天必须我亲自处理的')));
    await screen.findByText('处理完成');
    watcher.disconnect();
    expect(titles).toEqual(['AI 正在逐条处理…', '有一个对外动作等你确认', 'AI 正在逐条处理…', '处理完成']);
    expect(screen.getByTestId('morning-run-count').textContent).toBe('已调用 3/3 次工具');
    expect(screen.getByTestId('morning-note').textContent).toBe('✓这一轮已处理· 仍有 2 项未消，说明条件还在（结论见下方面板）');
    expect([process.textContent, process.disabled]).toEqual(['再处理一遍', false]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(await screen.findByTestId('morning-answer')).toBeTruthy();

    const frames = framesOf(store.sessionId);
    expect(frames[0]).toEqual({ type: 'chat', text: reviewPrompt(morning.items ?? []), research: 'cross' });
    expect(frames.filter((f) => f.confirm_token)).toHaveLength(1);
    expect(frames.filter((f) => f.type === 'chat' && f.text !== '')).toHaveLength(1);

    // the conclusion folds away and back
    fireEvent.click(screen.getByTestId('morning-run-toggle'));
    expect(screen.queryByTestId('morning-answer')).toBeNull();
    expect(screen.getByTestId('morning-run-toggle').textContent).toBe('展开结论');
    fireEvent.click(screen.getByTestId('morning-run-toggle'));
    expect(screen.getByTestId('morning-answer')).toBeTruthy();

    // another question afterwards: the card shows no run
    await act(async () => void store.askQuestion({ text: '格式演示' }));
    await until(store, (s) => !s.turnActive && !s.asking && s.state.messages[s.state.messages.length - 1].role === 'assistant');
    expect(screen.queryByTestId('morning-run')).toBeNull();
    expect(screen.queryByTestId('morning-note')).toBeNull();
    expect(process.textContent).toBe('让 AI 逐条处理');
  });

  it('a refused outward call stays on this computer', async () => {
    const store = newStore();
    render(<MorningDigestCard morning={morning} greeting="早上好" navigate={() => {}} refresh={() => Promise.resolve()} review={reviewLink(store)} />);
    await act(async () => fireEvent.click(button('morning-process')));
    await until(store, (s) => s.state.messages.flatMap((m) => m.tool_calls).find((c) => c.status === 'pending' && store.tokenFor(c.id)));
    const refuse = await screen.findByRole('button', { name: '拒绝' }, { timeout: 10_000 });
    await act(async () => fireEvent.click(refuse));
    const call = store.snapshot().state.messages.flatMap((m) => m.tool_calls).find((c) => c.name === 'trading.reconnect_feed');
    expect(call).toMatchObject({ status: 'rejected', error: '你选择了不执行这次对外动作。' });
    expect(framesOf(store.sessionId).filter((f) => f.confirm_token)).toHaveLength(0);
    store.cancel();
  });

  it('after a reload in mid-run the card says the run was interrupted, not finished', async () => {
    const store = newStore();
    render(<MorningDigestCard morning={morning} greeting="早上好" navigate={() => {}} refresh={() => Promise.resolve()} review={reviewLink(store)} />);
    await act(async () => fireEvent.click(button('morning-process')));
    await until(store, (s) => s.state.messages.some((m) => m.tool_calls.length > 0));
    cleanup();
    store.dispose();

    // the next run of the application: the same saved conversation, the page started later
    expect(localStorage.getItem(SESSION_KEY)).toBe(store.sessionId);
    expect(localStorage.getItem(logKey(store.sessionId))).not.toBeNull();
    const again = newStore();
    const refresh = vi.fn(() => Promise.resolve());
    render(<MorningDigestCard morning={morning} greeting="早上好" navigate={() => {}} refresh={refresh} review={reviewLink(again)} startedMs={Date.now()} />);
    expect(title()).toBe('处理中断');
    expect(screen.getByTestId('morning-error').textContent).toBe(RESTORE_NOTICE);
    expect(screen.queryByTestId('morning-note')).toBeNull();
    expect(button('morning-process').textContent).toBe('再处理一遍');
    expect(refresh).not.toHaveBeenCalled();
  });

  it('a run of an earlier day shows one line', () => {
    const at = Date.now() / 1000 - 30 * 3600;
    const messages: ChatMessage[] = [
      { id: 'u_1', role: 'user', content: reviewPrompt(morning.items ?? []), refs: [], tool_calls: [], created_at: at, streaming: false },
      {
        id: 'a_1',
        role: 'assistant',
        content: '昨天的结论',
        refs: [],
        created_at: at + 5,
        streaming: false,
        tool_calls: [
          { id: 'c1', name: 'trading.engine_status', risk: 'read', args: {}, status: 'done', approved: false },
          { id: 'c2', name: 'trading.quote', risk: 'read', args: {}, status: 'done', approved: false },
        ],
      },
    ];
    localStorage.setItem(SESSION_KEY, 'web-old-1');
    localStorage.setItem(logKey('web-old-1'), JSON.stringify({ v: 1, messages, tokens: {}, updated_at: Math.floor(at) }));
    const navigate = vi.fn();
    render(<MorningDigestCard morning={morning} greeting="早上好" navigate={navigate} refresh={() => Promise.resolve()} review={reviewLink(newStore())} />);
    expect(screen.queryByTestId('morning-run')).toBeNull();
    const line = screen.getByTestId('morning-older-run');
    expect(line.textContent).toBe('上次处理 · 1 天前· 当时调用 2 次工具去 AI 对话查看 →');
    expect(screen.getByTestId('morning-note').textContent).toBe('✓上次处理 · 1 天前（那是当时的结论，今天还没跑）');
    fireEvent.click(within(line).getByText('去 AI 对话查看 →'));
    expect(navigate).toHaveBeenCalledWith('/ai');
    expect(button('morning-process').textContent).toBe('再处理一遍');
  });

  // Last in this file: once the application's store exists it stays for the file's life.
  it('without a store given and nothing saved the card creates none; a press fetches it and asks once', async () => {
    setChatStoreForTests(null);
    for (const key of Object.keys(window.localStorage)) if (key === SESSION_KEY || key.startsWith(LOG_PREFIX)) window.localStorage.removeItem(key);
    render(<MorningDigestCard morning={morning} greeting="早上好" navigate={() => {}} refresh={() => Promise.resolve()} />);
    // A card that fetched the store on its own would have it once its chunk is in.
    await act(async () => void (await import('./digestReview')));
    const process = button('morning-process');
    expect([process.textContent, process.disabled, process.style.visibility]).toEqual(['让 AI 逐条处理', false, 'visible']);
    expect(storeCreated()).toBe(false);

    await act(async () => {
      fireEvent.click(process);
      fireEvent.click(process);
    });
    await screen.findByText('AI 正在逐条处理…', undefined, { timeout: 20_000 });
    const store = getChatStore();
    stores.push(store);
    expect(storeCreated()).toBe(true);
    // The turn goes on to an outward call waiting for its confirmation: the engine has the question by then.
    await screen.findByText('有一个对外动作等你确认', undefined, { timeout: 20_000 });
    const asked = framesOf(store.sessionId).filter((f) => f.type === 'chat' && f.text !== '');
    expect(asked).toEqual([{ type: 'chat', text: reviewPrompt(morning.items ?? []), research: 'cross' }]);
    setChatStoreForTests(null);
  });
});
