import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation, useNavigationType } from 'react-router-dom';
import { useChatStoreByFrame } from '../../core/chat/frameView';
import { getChatStore } from '../../core/chat/store';
import type { ChatStore, ContextRef } from '../../core/chat/types';
import { Page } from '../../core/frame/Page';
import { colors } from '../../core/frame/tokens';
import { MixedText, iso } from '../../core/ui/Bidi';
import { Button } from '../../core/ui/Button';
import { Composer } from './Composer';
import { MessageView } from './MessageView';
import { SessionList } from './SessionList';
import { buildQuestion, deviceName, readParams, type Mode, type SessionRow } from './model';
import { getSessionList, useSessionList, type SessionListStore } from './sessions';
import './ai.css';

export const SUGGESTIONS = ['SC 原油现在什么情况？', '今天哪些品种触发了预警？', '有哪些筛选器？', '今天整体怎么样？'];

/** "未配置模型（缺 {names}）。在 .env 里填写后重启后端即可。", the bracket only when names are missing. */
export function noModelText(missing: readonly unknown[]): string {
  const names = missing.filter((n): n is string => typeof n === 'string' && n !== '');
  return `未配置模型${names.length ? `（缺 ${names.map((n) => iso(n)).join('、')}）` : ''}。在 .env 里填写后重启后端即可。`;
}

function Banner({ tone, children }: { tone: 'warn' | 'error'; children: ReactNode }) {
  const warn = tone === 'warn';
  return (
    <div
      role={warn ? 'status' : 'alert'}
      data-testid={warn ? 'conn-banner' : 'model-banner'}
      style={{
        flex: 'none',
        padding: '7px 16px',
        fontSize: 12,
        lineHeight: 1.6,
        color: warn ? colors.warn : colors.up,
        background: warn ? 'rgba(245,165,36,0.10)' : 'rgba(245,71,92,0.10)',
        borderBottom: `1px solid ${warn ? 'rgba(245,165,36,0.28)' : 'rgba(245,71,92,0.28)'}`,
      }}
    >
      {children}
    </div>
  );
}

const EmptyConversation = memo(function EmptyConversation({ noModel, blocked, onAsk }: { noModel: boolean; blocked: boolean; onAsk: (text: string) => void }) {
  return (
    <div data-testid="empty-conversation" style={{ padding: '48px 0 8px' }}>
      <div style={{ fontSize: 18, fontWeight: 600, color: colors.text1 }}>有什么需要我做的？</div>
      <div style={{ marginTop: 10, fontSize: 13, lineHeight: 1.8, color: colors.text3 }}>
        我能查你的持仓、跑筛选、看预警引擎的状态。
        <br />
        涉及对外的动作（发通知、下单、调外部服务）会先让你确认 —— 我不会自己替你做决定。
        {noModel && (
          <>
            <br />
            <span style={{ color: colors.warn }}>当前后端不可用，下面的问题点不动。</span>
          </>
        )}
      </div>
      <div style={{ marginTop: 20, display: 'grid', gridTemplateColumns: 'repeat(2, minmax(0, 1fr))', gap: 10 }}>
        {SUGGESTIONS.map((s) => (
          <button
            key={s}
            type="button"
            className="ai-suggest"
            data-testid="suggestion"
            disabled={noModel || blocked}
            onClick={() => onAsk(s)}
            style={{
              textAlign: 'left',
              padding: '12px 14px',
              borderRadius: 12,
              border: `1px solid ${colors.line}`,
              background: colors.card,
              fontSize: 13,
              color: colors.text2,
              cursor: 'pointer',
            }}
          >
            {s}
          </button>
        ))}
      </div>
    </div>
  );
});

export interface AiPageProps {
  /** the conversation store (default: the application's) */
  chat?: ChatStore;
  /** the conversation list (default: the application's) */
  sessions?: SessionListStore;
}

/**
 * Route "/ai": the conversation with the assistant, the list of conversations, and the composer.
 *
 * Query parameters fill the composer and its chips (`q`, `ref`, `sym`, `news`, `scope`, `research`).
 * With `auto`, the prepared question is asked once the socket is open and no turn is running, once
 * per "{q}|{ref}|{news}" while the page stays open, and only when the application itself navigated
 * here (a push or replace of the router). A location the browser loaded (a link opened from
 * outside, a reload) or went back to has the navigation type "POP": its question is put in the
 * composer and waits for Enter.
 */
export function AiPage({ chat = getChatStore(), sessions = getSessionList() }: AiPageProps = {}) {
  // streamed text at most once a frame; everything else at once
  const snap = useChatStoreByFrame(chat);
  const list = useSessionList(sessions);
  const location = useLocation();
  const navType = useNavigationType();
  const params = useMemo(() => readParams(location.search), [location.search]);

  const [text, setText] = useState(() => params.q ?? '');
  const [chips, setChips] = useState<ContextRef[]>(() => params.chips ?? []);
  const [mode, setMode] = useState<Mode | null>(() => params.mode);
  // New parameters while the page is open fill the composer again, before any effect sees them.
  const [search, setSearch] = useState(location.search);
  if (search !== location.search) {
    setSearch(location.search);
    if (params.q !== null) setText(params.q);
    if (params.chips) setChips(params.chips);
  }

  const input = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    chat.ensureConnected();
    void sessions.open();
    input.current?.focus();
  }, [chat, sessions]);

  const busy = snap.turnActive || snap.asking;
  const noModel = snap.llm !== null && snap.llm.configured === false;

  /** Asks `words` with the composer's chips and mode; both are cleared when the question goes out. */
  const ask = useCallback(
    (words: string): boolean => {
      if (busy || noModel) return false;
      const q = buildQuestion(words, chips, mode, params.cross);
      if (!q || !chat.askQuestion(q)) return false;
      setChips([]);
      setMode(null);
      return true;
    },
    [busy, noModel, chips, mode, params.cross, chat],
  );
  const send = useCallback(() => {
    if (ask(text)) setText('');
  }, [ask, text]);

  const lastAutoKey = useRef('');
  useEffect(() => {
    if (!params.auto || navType === 'POP' || params.autoKey === lastAutoKey.current) return;
    if (snap.conn !== 'open' || busy || noModel || text.trim() === '') return;
    lastAutoKey.current = params.autoKey;
    send();
  }, [params, navType, snap.conn, busy, noModel, text, send]);

  const approve = useCallback((id: string) => void chat.confirm(id), [chat]);
  const refuse = useCallback((id: string) => chat.reject(id), [chat]);
  const resend = useCallback((id: string) => void chat.resend(id), [chat]);
  const stop = useCallback(() => chat.cancel(), [chat]);

  const pick = useCallback(
    (row: SessionRow) => {
      sessions.say(null);
      if (row.id === chat.sessionId || chat.switchTo(row.id)) {
        setText('');
        setMode(null);
      }
    },
    [chat, sessions],
  );
  const remote = useCallback((row: SessionRow) => sessions.say(`这条的正文在${deviceName(row.device)}上，这台电脑没有同步过来`), [sessions]);
  const remove = useCallback((id: string) => void sessions.remove(id), [sessions]);
  const removeLocal = useCallback((id: string) => sessions.removeLocal(id), [sessions]);
  const keepLocal = useCallback(() => sessions.keepLocal(), [sessions]);

  const messages = snap.state.messages;
  const column = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = column.current;
    el?.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
  }, [messages]);

  const empty = messages.length === 0;
  const newChat = (
    <Button
      onClick={() => chat.newChat()}
      disabled={busy || empty}
      title={busy ? '这一轮还没跑完' : '清空当前对话，重新开始'}
      style={{ height: 30 }}
    >
      新对话
    </Button>
  );

  return (
    <Page title="AI 对话" subtitle="跨域问答 · 工具调用可查 · 风险分级" right={newChat} scroll={false} bodyStyle={{ display: 'flex', flexDirection: 'column' }}>
      {snap.conn !== 'open' && <Banner tone="warn">{snap.conn === 'connecting' ? '正在连接对话通道…' : '对话通道已断开，正在重连…'}</Banner>}
      {noModel && (
        <Banner tone="error">
          <MixedText>{noModelText(Array.isArray(snap.llm?.missing_env) ? snap.llm.missing_env : [])}</MixedText>
        </Banner>
      )}
      <div style={{ flex: 1, minHeight: 0, display: 'flex' }}>
        <SessionList
          list={list}
          current={snap.sessionId}
          busy={busy}
          onPick={pick}
          onRemote={remote}
          onDelete={remove}
          onDeleteLocal={removeLocal}
          onKeepLocal={keepLocal}
        />
        <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
          <div ref={column} data-testid="message-column" style={{ flex: 1, minHeight: 0, overflowY: 'auto', padding: '20px 24px 8px' }}>
            <div style={{ maxWidth: 780, margin: '0 auto', display: 'flex', flexDirection: 'column', gap: 16 }}>
              {empty ? (
                <EmptyConversation noModel={noModel} blocked={busy} onAsk={ask} />
              ) : (
                messages.map((m, i) => (
                  <MessageView
                    key={`${i}:${m.id}`}
                    message={m}
                    active={m.id === snap.state.activeId}
                    onApprove={approve}
                    onRefuse={refuse}
                    onResend={resend}
                    resendBlocked={m.resend ? busy : undefined}
                  />
                ))
              )}
            </div>
          </div>
          <div style={{ flex: 'none', padding: '8px 24px 16px' }}>
            <Composer
              text={text}
              onText={setText}
              chips={chips}
              onChips={setChips}
              mode={mode}
              onMode={setMode}
              busy={busy}
              disabled={noModel}
              onSend={send}
              onStop={stop}
              inputRef={input}
            />
          </div>
        </div>
      </div>
    </Page>
  );
}
