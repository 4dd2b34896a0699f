import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { EngineText, MixedText, iso } from '../../ui/Bidi';
import { Spinner } from '../../ui/Spinner';
import { JsonText, jsonPieces } from './JsonText';
import { RESULT_SHOWN_MAX, argSummary, awaitsConfirmation, cutNote, durationText, readCall, riskLook, shownResult, statusLook } from './model';
import './toolcalls.css';

/** The small chevron of the list and the cards: pointing right, turned down while expanded. */
export function Chevron({ open }: { open: boolean }) {
  return (
    <svg aria-hidden width="10" height="10" viewBox="0 0 10 10" className="tc-chev" data-open={open ? 'true' : 'false'}>
      <path d="M3.5 2 6.5 5 3.5 8" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export interface ToolCallCardProps {
  /** one call of the conversation store (read leniently) */
  call: unknown;
  /** "确认执行": the caller sends the held token */
  onApprove: (id: string) => void;
  /** "拒绝": the caller refuses the call locally */
  onRefuse: (id: string) => void;
}

/**
 * One tool call: risk badge, name, argument summary, duration and status in a head row that opens
 * the details (arguments, result, error, risk hint), and, for an outward call waiting for the user,
 * the confirmation bar.
 *
 * A press on "确认执行" or "拒绝" disables both buttons at once, before the store has answered, so a
 * double click reaches the caller once; they stay disabled while the store marks the call as
 * confirming, that is until the engine announces the call again.
 */
function ToolCallCardBody({ call: raw, onApprove, onRefuse }: ToolCallCardProps) {
  const call = useMemo(() => readCall(raw), [raw]);
  const [open, setOpen] = useState(false);
  const [pressed, setPressed] = useState(false);
  const pressedNow = useRef(false);
  useEffect(() => {
    // A new version of the call from the store: the store's own flag decides from here on.
    pressedNow.current = false;
    setPressed(false);
  }, [raw]);

  const risk = riskLook(call);
  const status = statusLook(call);
  const args = argSummary(call.args, iso);
  const duration = durationText(call.durationMs);
  const confirmBar = awaitsConfirmation(call);
  const alert = confirmBar || call.status === 'failed';
  const buttonsOff = call.confirming || pressed;

  const press = (action: (id: string) => void) => {
    if (pressedNow.current || call.confirming) return;
    pressedNow.current = true;
    setPressed(true);
    action(call.id);
  };

  return (
    <div className="tc-card" data-testid="tool-call" data-status={call.status ?? ''} data-alert={alert ? 'true' : undefined}>
      <button
        type="button"
        className="tc-card-head"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="tc-badge" title={risk.hint} style={{ color: risk.color, background: risk.background }} data-testid="risk-badge">
          {risk.badge}
        </span>
        <EngineText className="tc-name">{call.name}</EngineText>
        <span className="tc-args" title={args || undefined}>
          <MixedText>{args}</MixedText>
        </span>
        {duration && <span className="tc-dur">{duration}</span>}
        <span className="tc-status" style={{ color: status.color }}>
          {call.status === 'running' && <Spinner label="执行中" style={{ width: 10, height: 10, borderWidth: 1.5 }} />}
          {status.word}
        </span>
        <Chevron open={open} />
      </button>
      {open && <CallDetails call={call} hint={risk.hint} />}
      {confirmBar && (
        <div className="tc-confirm" data-testid="confirm-bar">
          <span className="tc-confirm-text">这是一次对外动作，可能不可撤销</span>
          <button type="button" className="tc-btn tc-btn-refuse lp-btn" disabled={buttonsOff} onClick={() => press(onRefuse)}>
            拒绝
          </button>
          <button type="button" className="tc-btn tc-btn-approve lp-btn" disabled={buttonsOff} onClick={() => press(onApprove)}>
            确认执行
          </button>
        </div>
      )}
    </div>
  );
}

function CallDetails({ call, hint }: { call: ReturnType<typeof readCall>; hint: string }) {
  const args = useMemo(() => jsonPieces(call.args, RESULT_SHOWN_MAX).pieces, [call.args]);
  const result = useMemo(() => (call.hasResult ? shownResult(call.result) : null), [call.hasResult, call.result]);
  return (
    <div className="tc-details" data-selectable="">
      <pre className="tc-box" dir="ltr" data-testid="call-args">
        <JsonText pieces={args} />
      </pre>
      {result && (
        <>
          <div className="tc-caption">结果</div>
          <pre className="tc-box tc-result" dir="ltr" data-testid="call-result">
            <JsonText pieces={result.pieces} />
          </pre>
          {result.cut && (
            <div className="tc-note" data-testid="result-cut">
              {cutNote(result)}
            </div>
          )}
        </>
      )}
      {call.error !== null && (
        <>
          <div className="tc-caption">{call.status === 'rejected' ? '为什么没执行' : '错误'}</div>
          <div className="tc-box tc-error" data-testid="call-error">
            <EngineText>{call.error}</EngineText>
          </div>
        </>
      )}
      <div className="tc-hint">{hint}</div>
    </div>
  );
}

export const ToolCallCard = memo(ToolCallCardBody);
