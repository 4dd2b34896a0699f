/**
 * The AI morning digest card of the Today page: the digest's items, the review run that hands the
 * urgent ones to the assistant and follows its work on the spot, and the export as a Markdown file.
 *
 * The card keeps no conversation of its own: it asks through the application's conversation store
 * and finds its run there by the prompt's first sentence, so the same run shows on the AI page. The
 * store and the run panel's body (tool calls, the Markdown answer) are chunks of their own, fetched
 * only when there is a run to show: the store when the current conversation saved on this computer
 * holds a review prompt, when another view has created the store already, or when the user asks for
 * a review; the body when the run has tool calls or an answer to show. Until then the card shows
 * the digest without a run, and the chat socket stays closed.
 */
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { onStoreCreated, savedCurrentText, storeCreated } from '../../core/chat/current';
import type { ChatSnapshot } from '../../core/chat/types';
import { fmtClock, fmtRelative, nowSec } from '../../core/format';
import { ChunkBoundary, lazyChunk } from '../../core/frame/lazyChunk';
import { colors } from '../../core/frame/tokens';
import { str } from '../../core/read';
import type { MorningDigest, MorningItem } from '../../core/records';
import { engine, isolated } from '../../core/ui/Bidi';
import { Button } from '../../core/ui/Button';
import { Spinner } from '../../core/ui/Spinner';
import {
  calledText,
  domainLook,
  greetingLine,
  isToday,
  isUrgent,
  localParts,
  processLabel,
  processedNote,
  REVIEW_PROMPT_START,
  reviewPrompt,
  reviewRun,
  routeOf,
  runTitle,
  urgentCount,
  type ReviewRun,
} from './digest';
import { defaultExportEnv, exportHint, exportMorning, type ExportEnv } from './digestExport';
import type { ReviewLink } from './digestReview';
import './digest.css';

export { domainLook, greetingLine, routeOf } from './digest';

/** What the Today page hands the morning digest card. */
export interface MorningDigestCardProps {
  morning: MorningDigest;
  /** Computed once when the page opened. */
  greeting: string;
  navigate: (path: string) => void;
  /** The page refresh: 800 ms later re-reads health, chains, the digest and the heartbeat; rejects when the engine did not answer. */
  refresh: () => Promise<void>;
  /** The conversation store to follow (tests); the application's own, fetched after the first paint, unless given. */
  review?: ReviewLink;
  /** How the export saves (tests); the shell's dialog or a download unless given. */
  exportEnv?: ExportEnv;
  /** Milliseconds since 1970 at which this run of the application started (tests). */
  startedMs?: number;
}

/** A status message disappears this long after it was last set. */
export const STATUS_MS = 4000;

export const PROCESS_HINT = '在本页处理这批待决策事项，随时可以切到 AI 对话页看完整过程';
export const PROCESS_BUSY_HINT = 'AI 正在处理另一轮对话，等它结束再发';
export const REFRESH_HINT = '重取一次晨报与链路状态（引擎每次现算，重取即重新生成）';
export const REFRESH_FAILED = '重新生成失败：引擎没有响应';

/* ------------------------------------------------------------------ the store, fetched when there is a run to show */

type ReviewModule = typeof import('./digestReview');
let reviewModule: ReviewModule | null = null;
let reviewLoading: Promise<ReviewModule> | null = null;

function loadReview(): Promise<ReviewModule> {
  reviewLoading ??= import('./digestReview').then(
    (m) => (reviewModule = m),
    (e: unknown) => {
      reviewLoading = null; // the next card tries again
      throw e;
    },
  );
  return reviewLoading;
}

/**
 * Whether the card has a run to follow without the user asking: the store is there already (this
 * card or another view created it), or the current conversation saved on this computer holds a
 * review prompt (a run of an earlier start, finished or cut off). Reads one local storage value as
 * text; the store reads it properly once fetched.
 */
function runToFollow(): boolean {
  return reviewModule !== null || storeCreated() || (savedCurrentText()?.includes(REVIEW_PROMPT_START) ?? false);
}

const APP_STARTED_MS = typeof performance !== 'undefined' && Number.isFinite(performance.timeOrigin) ? performance.timeOrigin : 0;
const noSubscribe = () => () => {};
const noSnapshot = (): ChatSnapshot | null => null;

interface Review {
  link: ReviewLink | null;
  /** The store's snapshot; null until the store has been fetched. */
  snap: ChatSnapshot | null;
  /** The store is wanted (being fetched, or there). */
  wanted: boolean;
  /** Fetches the store; `ready` runs with the link once it is there, `failed` when it cannot be fetched (not once the card is gone). */
  fetch(ready?: (link: ReviewLink) => void, failed?: () => void): void;
}

/** The conversation store's link and snapshot, the store fetched when there is a run to follow or on `fetch`. */
function useReview(given: ReviewLink | undefined): Review {
  const [mod, setMod] = useState<ReviewModule | null>(reviewModule);
  const [wanted, setWanted] = useState(() => given !== undefined || runToFollow());
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  // A store created meanwhile (another view) is followed from then on.
  useEffect(() => (wanted ? undefined : onStoreCreated(() => setWanted(true))), [wanted]);

  const fetch = useCallback((ready?: (link: ReviewLink) => void, failed?: () => void) => {
    setWanted(true);
    loadReview().then(
      (m) => {
        if (!alive.current) return;
        setMod(m);
        ready?.(m.reviewLink());
      },
      (e: unknown) => {
        console.warn('[digest] 对话模块没有取到', e);
        if (!alive.current) return;
        setWanted(runToFollow());
        failed?.();
      },
    );
  }, []);
  useEffect(() => {
    if (given === undefined && wanted && !mod) fetch();
  }, [given, wanted, mod, fetch]);

  const link = useMemo(() => given ?? (mod ? mod.reviewLink() : null), [given, mod]);
  const snap = useSyncExternalStore(link ? link.store.subscribe : noSubscribe, link ? link.store.snapshot : noSnapshot, link ? link.store.snapshot : noSnapshot);
  return { link, snap, wanted: wanted || link !== null, fetch };
}

/** The review run of the store's conversation, kept by identity of its calls while they do not change. */
function useRun(link: ReviewLink | null, snap: ChatSnapshot | null, startedMs: number): ReviewRun | null {
  const previous = useRef<ReviewRun | null>(null);
  return useMemo(() => {
    if (!link || !snap) return null;
    const run = reviewRun(
      { messages: snap.state.messages, turnActive: snap.turnActive, asking: snap.asking, startedMs, givenUp: link.givenUp },
      previous.current,
    );
    previous.current = run;
    return run;
  }, [link, snap, startedMs]);
}

/* ------------------------------------------------------------------ the run panel's body, fetched on first use */

const DigestRunBody = lazyChunk(() => import('./DigestRunBody').then((m) => m.DigestRunBody));

/* ------------------------------------------------------------------ pieces */

function linkButton(label: string, onClick: () => void, testId: string) {
  return (
    <button type="button" className="dg-link" data-testid={testId} onClick={onClick}>
      {label}
    </button>
  );
}

/** The digest's items; drawn again only when the items change. */
const DigestItems = memo(function DigestItems({ items, navigate }: { items: readonly MorningItem[]; navigate: (path: string) => void }) {
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 6, padding: '0 12px' }}>
      {items.map((item, i) => {
        const look = domainLook(item.domain);
        const href = routeOf(item.href);
        const title = str(item.title);
        const detail = str(item.detail);
        return (
          <button
            key={i}
            type="button"
            data-testid="morning-item"
            onClick={() => {
              if (href) navigate(href);
            }}
            className="lp-morning-item"
            style={{
              display: 'flex',
              alignItems: 'center',
              gap: 10,
              width: '100%',
              padding: '9px 12px',
              borderRadius: 10,
              background: colors.block,
              textAlign: 'left',
              cursor: href ? 'pointer' : 'default',
              minWidth: 0,
            }}
          >
            <span
              {...isolated()}
              data-testid="morning-tag"
              style={{
                flex: 'none',
                maxWidth: 120,
                overflow: 'hidden',
                textOverflow: 'ellipsis',
                whiteSpace: 'nowrap',
                height: 20,
                padding: '0 7px',
                borderRadius: 7,
                fontSize: 11,
                fontWeight: 600,
                lineHeight: '20px',
                color: look.color,
                background: look.background,
              }}
            >
              {engine(look.tag)}
            </span>
            <span style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 2 }}>
              <span
                {...isolated()}
                title={title ?? undefined}
                style={{ fontSize: 12.5, color: colors.text1, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
              >
                {engine(title, '--')}
              </span>
              <span
                {...isolated()}
                title={detail ?? undefined}
                style={{ fontSize: 11, color: colors.text4, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
              >
                {engine(detail, '--')}
              </span>
            </span>
            {isUrgent(item) && <span style={{ flex: 'none', fontSize: 11, color: colors.up, fontWeight: 600 }}>待决策</span>}
            <span style={{ flex: 'none', color: colors.text5 }}>›</span>
          </button>
        );
      })}
    </div>
  );
});

interface RunPanelProps {
  run: ReviewRun;
  expanded: boolean;
  onToggle: () => void;
  onApprove: (id: string) => void;
  onRefuse: (id: string) => void;
  onOpenAi: () => void;
}

/** Today's run: its state, the tool calls, the answer and the error. */
function RunPanel({ run, expanded, onToggle, onApprove, onRefuse, onOpenAi }: RunPanelProps) {
  const finished = !run.running && !run.broken;
  const answer = run.answer ? (typeof run.answer.content === 'string' ? run.answer.content : '') : null;
  const canToggle = finished && answer !== null;
  const showAnswer = answer !== null && (run.running || expanded);
  const called = calledText(run.toolCalls);
  return (
    <section data-testid="morning-run" className="dg-run" aria-label="晨报处理">
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 }}>
        {run.running ? (
          <Spinner label="处理中" />
        ) : run.broken ? (
          <span style={{ color: colors.up, fontWeight: 700 }} aria-hidden="true">
            ✕
          </span>
        ) : (
          <span style={{ color: colors.ok, fontWeight: 700 }} aria-hidden="true">
            ✓
          </span>
        )}
        <span data-testid="morning-run-title" style={{ fontSize: 13, fontWeight: 600, color: colors.text1 }}>
          {runTitle(run)}
        </span>
        {called && (
          <span data-testid="morning-run-count" className="tnum" style={{ fontSize: 11, color: colors.text4 }}>
            {called}
          </span>
        )}
        <span style={{ flex: 1 }} />
        {canToggle && linkButton(expanded ? '收起' : '展开结论', onToggle, 'morning-run-toggle')}
        {linkButton('去 AI 对话查看 →', onOpenAi, 'morning-run-open')}
      </div>
      {(run.toolCalls.length > 0 || showAnswer) && (
        <ChunkBoundary what="处理过程" loading={<div style={{ minHeight: 8 }} />}>
          <DigestRunBody calls={run.toolCalls} answer={showAnswer ? answer : null} running={run.running} onApprove={onApprove} onRefuse={onRefuse} />
        </ChunkBoundary>
      )}
      {run.error !== null && (
        <div {...isolated()} data-testid="morning-error" style={{ fontSize: 12, color: colors.up, whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }}>
          {engine(run.error)}
        </div>
      )}
    </section>
  );
}

/* ------------------------------------------------------------------ the card */

type CardAction = 'refresh' | 'export';

/** The AI morning digest: its greeting, the items that may need the user's decision, their review by the assistant and the export. */
export function MorningDigestCard({ morning, greeting, navigate, refresh, review, exportEnv, startedMs = APP_STARTED_MS }: MorningDigestCardProps) {
  const items = useMemo(() => (Array.isArray(morning.items) ? morning.items : []), [morning.items]);
  const urgent = urgentCount(items);
  const { link, snap, wanted, fetch: fetchStore } = useReview(review);
  const run = useRun(link, snap, startedMs);
  // The user asked for a review before the store was there: it is asked once the store arrives.
  const [asking, setAsking] = useState(false);
  const askingRef = useRef(false);

  // One card action at a time: the ref answers at once, before the next render has disabled the buttons.
  const acting = useRef<CardAction | null>(null);
  const [action, setAction] = useState<CardAction | null>(null);
  const [status, setStatus] = useState<{ text: string } | null>(null);
  const [expanded, setExpanded] = useState(true);

  // A status message goes 4 s after it was last set; a newer one starts the 4 s again.
  useEffect(() => {
    if (status === null) return;
    const timer = setTimeout(() => setStatus(null), STATUS_MS);
    return () => clearTimeout(timer);
  }, [status]);

  const act = useCallback(async (kind: CardAction, work: () => Promise<string>) => {
    if (acting.current !== null) return;
    acting.current = kind;
    setAction(kind);
    setStatus(null);
    let text: string;
    try {
      text = await work();
    } finally {
      acting.current = null;
      setAction(null);
    }
    setStatus({ text });
  }, []);

  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  const regenerate = () =>
    void act('refresh', async () => {
      try {
        await refreshRef.current();
        return `已重新生成 · ${localParts(Date.now() / 1000)?.time ?? '--'}`;
      } catch {
        return REFRESH_FAILED;
      }
    });
  const env = exportEnv ?? defaultExportEnv;
  const exportFile = () => void act('export', () => exportMorning(morning, env));

  // When a run ends, the page reads the self-check and the digest again: they show what the assistant fixed.
  const running = run?.running === true;
  const wasRunning = useRef(running);
  useEffect(() => {
    if (wasRunning.current && !running) {
      refreshRef.current().catch(() => {
        // the page keeps what it shows; a failed read is in the failure registry
      });
    }
    wasRunning.current = running;
  }, [running]);

  // Without the store no conversation has a turn in this window: the button is free unless the store is on its way.
  const busy = asking || (snap === null ? wanted : snap.turnActive || snap.asking || running);
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const ask = (to: ReviewLink) => {
    const now = to.store.snapshot();
    if (now.turnActive || now.asking) return;
    to.store.askQuestion({ text: reviewPrompt(itemsRef.current), research: 'cross' });
  };
  const processReview = () => {
    if (link) return ask(link);
    if (askingRef.current) return;
    askingRef.current = true;
    setAsking(true);
    const done = () => {
      askingRef.current = false;
      setAsking(false);
    };
    fetchStore(
      (arrived) => {
        done();
        ask(arrived);
      },
      done,
    );
  };

  const openAi = useCallback(() => navigate('/ai'), [navigate]);
  const approve = useCallback((id: string) => void link?.store.confirm(id), [link]);
  const refuse = useCallback((id: string) => link?.store.reject(id), [link]);

  const today = run !== null && isToday(run.at, Date.now());
  const note = run !== null && !run.running && !run.broken ? processedNote(run, today, urgent, nowSec()) : null;
  const inShell = env.inShell();

  return (
    <section
      data-testid="morning-card"
      aria-label="AI 晨报"
      style={{
        borderRadius: 14,
        border: '1px solid rgba(76,125,255,0.2)',
        background: `linear-gradient(135deg, rgba(76,125,255,0.10), ${colors.card} 60%)`,
        minWidth: 0,
      }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '14px 16px 0' }}>
        <span style={{ color: colors.purple, fontSize: 13, fontWeight: 600 }}>✦ AI 晨报</span>
        <span className="tnum" data-testid="morning-meta" style={{ fontSize: 11, color: colors.text5 }}>
          {`${fmtClock(morning.generated_at)}生成 · 已汇总 ${items.length} 条数据源`}
        </span>
        <span style={{ flex: 1 }} />
        <Button
          data-testid="morning-refresh"
          title={REFRESH_HINT}
          disabled={action !== null}
          onClick={regenerate}
          style={{ height: 26, padding: '0 10px', fontSize: 12 }}
        >
          {action === 'refresh' ? '生成中…' : '重新生成'}
        </Button>
      </div>
      <div data-testid="morning-greeting" style={{ padding: '8px 16px 10px', fontSize: 17, fontWeight: 600, color: colors.text1 }}>
        {greetingLine(greeting, items)}
      </div>
      {note && (
        <div data-testid="morning-note" className="dg-note">
          <span aria-hidden="true" style={{ fontWeight: 700 }}>
            ✓
          </span>
          {today ? (
            <>
              <span>{note[0]}</span>
              <span>{note[1]}</span>
            </>
          ) : (
            <span>{note[0] + note[1]}</span>
          )}
        </div>
      )}
      <DigestItems items={items} navigate={navigate} />
      {run !== null &&
        (today ? (
          <RunPanel
            run={run}
            expanded={expanded}
            onToggle={() => setExpanded((e) => !e)}
            onApprove={approve}
            onRefuse={refuse}
            onOpenAi={openAi}
          />
        ) : (
          <div data-testid="morning-older-run" className="dg-older">
            <span>{`上次处理 · ${fmtRelative(run.at, nowSec())}`}</span>
            {run.toolCalls.length > 0 && <span>{`· 当时调用 ${run.toolCalls.length} 次工具`}</span>}
            <span style={{ flex: 1 }} />
            {linkButton('去 AI 对话查看 →', openAi, 'morning-run-open')}
          </div>
        ))}
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, padding: '12px 16px 14px', minWidth: 0 }}>
        {urgent > 0 && (
          <Button
            data-testid="morning-process"
            tone={busy ? 'default' : 'primary'}
            disabled={busy}
            title={busy ? PROCESS_BUSY_HINT : PROCESS_HINT}
            onClick={processReview}
            // While the store with a run to follow is on its way the label is not known yet: the place is kept, the button not shown.
            style={{ height: 30, fontSize: 12.5, visibility: snap === null && wanted && !asking ? 'hidden' : 'visible' }}
          >
            {processLabel(run)}
          </Button>
        )}
        <Button
          data-testid="morning-export"
          title={exportHint(inShell)}
          disabled={action !== null}
          onClick={exportFile}
          style={{ height: 30, fontSize: 12.5 }}
        >
          {action === 'export' ? '导出中…' : '导出为日报'}
        </Button>
        {status && (
          <span
            data-testid="morning-status"
            role="status"
            title={status.text}
            style={{ maxWidth: 360, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', fontSize: 12, color: colors.text3 }}
          >
            {status.text}
          </span>
        )}
      </div>
    </section>
  );
}
