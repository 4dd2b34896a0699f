import type { CSSProperties, ReactNode } from 'react';
import { fmtRelative } from '../../core/format';
import { colors, monoFamily } from '../../core/frame/tokens';
import { num, str } from '../../core/read';
import type { ChainState, EngineHealth, EngineHeartbeat, SilentRule } from '../../core/records';
import { Card, IconRefresh, StatusDot, Tag } from '../../core/ui';
import { EngineText, MixedText, engine, isolated } from '../../core/ui/Bidi';
import { deriveSelfCheck, type Notice } from './selfcheck';

export const READ_ONLY_NOTE =
  '当前为独立只读模式，只读 SQLite 与 Parquet。链路状态是引擎的内存状态，取不到 —— 请用 watch --web 启动以获得实时数据。';

const WARN_TINT = 'rgba(245,165,36,0.08)';
const WARN_BORDER = 'rgba(245,165,36,0.28)';
const UP_TINT = 'rgba(245,71,92,0.08)';
const UP_BORDER = 'rgba(245,71,92,0.28)';

/** A small processor-chip drawing for the read-only card. */
function ChipIcon({ size = 18 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinecap="round" aria-hidden="true">
      <rect x="6" y="6" width="12" height="12" rx="2" />
      <rect x="9.5" y="9.5" width="5" height="5" rx="1" />
      <path d="M9 3v3M15 3v3M9 18v3M15 18v3M3 9h3M3 15h3M18 9h3M18 15h3" />
    </svg>
  );
}

export interface SelfCheckPanelProps {
  health: EngineHealth;
  beat: EngineHeartbeat | null;
  chains: readonly ChainState[];
  /** Unix seconds. */
  now: number;
}

/** The engine self-check: feeds, alert heartbeat, silent rules and the notice boxes; a read-only card without the live engine. */
export function SelfCheckPanel({ health, beat, chains, now }: SelfCheckPanelProps) {
  if (health.live === false) {
    const note = str(health.note);
    return (
      <Card
        data-testid="selfcheck-readonly"
        style={{ background: WARN_TINT, borderColor: WARN_BORDER, display: 'flex', gap: 12, alignItems: 'flex-start' }}
      >
        <span style={{ color: colors.warn, display: 'inline-flex', marginTop: 2 }}>
          <ChipIcon />
        </span>
        <div style={{ minWidth: 0 }}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
            <h2 style={{ fontSize: 14, fontWeight: 600, color: colors.text1 }}>未接入实时引擎</h2>
            <Tag tone="warn">只读</Tag>
          </div>
          <p {...(note ? isolated() : {})} style={{ marginTop: 6, fontSize: 12, lineHeight: 1.7, color: colors.text3, overflowWrap: 'anywhere' }}>
            {note ? engine(note) : READ_ONLY_NOTE}
          </p>
        </div>
      </Card>
    );
  }

  const sc = deriveSelfCheck(health, beat, chains, now);
  const healthy = health.healthy;
  return (
    <Card data-testid="selfcheck" padding="14px 16px" aria-label="运行自检">
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, minWidth: 0 }}>
        <StatusDot tone={healthy === false ? 'warn' : 'ok'} live={healthy === true} />
        <h2 style={{ fontSize: 14, fontWeight: 600, color: colors.text1, flex: 'none' }}>运行自检</h2>
        <span data-testid="selfcheck-summary" style={{ fontSize: 12, color: colors.text3, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
          {sc.summary}
        </span>
        <span style={{ marginLeft: 'auto', display: 'inline-flex', alignItems: 'center', gap: 5, fontSize: 11, color: colors.text5, flex: 'none' }}>
          <IconRefresh size={12} />
          每 30s 自动巡检
        </span>
      </div>

      <div style={{ marginTop: 12, display: 'flex', flexDirection: 'column', gap: 8 }}>
        <CheckLine label="数据链路" fine={sc.feedsFine} testId="selfcheck-feeds">
          {sc.feeds.length === 0 && <span style={{ color: colors.text5 }}>--</span>}
          {sc.feeds.map((f, i) => (
            <span key={i} data-testid="feed-line" style={{ display: 'inline-flex', alignItems: 'center', gap: 6 }}>
              <StatusDot tone={f.connected ? 'ok' : 'up'} size={6} />
              <span {...isolated()} title={f.name} style={{ color: colors.text2, maxWidth: 240, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                {engine(f.name)}
              </span>
              <span style={{ color: colors.text4 }}>{' · '}</span>
              <span className="tnum" style={{ color: colors.text3 }}>
                {f.lag}
              </span>
            </span>
          ))}
        </CheckLine>
        <CheckLine label="预警链路" fine={sc.alertsFine} testId="selfcheck-alerts">
          <span style={{ display: 'inline-flex', alignItems: 'center', gap: 6 }}>
            <StatusDot tone={sc.beatLost ? 'up' : 'ok'} size={6} />
            <span className="tnum" style={{ color: colors.text2 }}>
              {`watch · ${sc.beatLost || sc.beatAge === null ? '心跳丢失' : `${sc.beatAge} 秒前`}`}
            </span>
          </span>
          <span className="tnum" style={{ color: colors.text3 }}>
            {`· 启用规则 ${sc.enabledRules} 条 · 已布防 ${sc.armedChains} 链路`}
          </span>
          {sc.silent.map((r, i) => (
            <span key={i} style={{ color: colors.warn }}>
              {'· ◆ 疑似静默 · '}
              <EngineText fallback="--">{str(r.symbol)}</EngineText>
              {` ${num(r.quiet_h) ?? '--'}h 未触发`}
            </span>
          ))}
        </CheckLine>
      </div>

      {sc.notices.length > 0 && (
        <div style={{ marginTop: 12, display: 'flex', flexDirection: 'column', gap: 8 }}>
          {sc.notices.map((n) => (
            <NoticeBox key={n.kind} notice={n} />
          ))}
        </div>
      )}
    </Card>
  );
}

function CheckLine({ label, fine, testId, children }: { label: string; fine: boolean; testId: string; children: ReactNode }) {
  return (
    <div data-testid={testId} style={{ display: 'flex', alignItems: 'flex-start', gap: 10, fontSize: 12, minWidth: 0 }}>
      <span style={{ width: 56, flex: 'none', color: colors.text4, lineHeight: '20px' }}>{label}</span>
      <span style={{ flex: 'none', width: 40 }}>
        <Tag tone={fine ? 'ok' : 'warn'} size="sm">
          {fine ? '正常' : '待查'}
        </Tag>
      </span>
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', columnGap: 14, rowGap: 4, lineHeight: '20px', minWidth: 0, overflowWrap: 'anywhere' }}>
        {children}
      </div>
    </div>
  );
}

const NOTICE_LOOK: Record<Notice['tone'], { box: CSSProperties; lead: string }> = {
  up: { box: { background: UP_TINT, border: `1px solid ${UP_BORDER}` }, lead: colors.up },
  warn: { box: { background: WARN_TINT, border: `1px solid ${WARN_BORDER}` }, lead: colors.warn },
  neutral: { box: { background: colors.block, border: `1px solid ${colors.line}` }, lead: colors.text2 },
};

function NoticeBox({ notice }: { notice: Notice }) {
  const look = NOTICE_LOOK[notice.tone];
  return (
    <div data-testid={`notice-${notice.kind}`} role="note" style={{ ...look.box, borderRadius: 10, padding: '8px 12px', fontSize: 12, lineHeight: 1.65 }}>
      <div style={{ color: colors.text2, overflowWrap: 'anywhere' }}>
        <b style={{ color: look.lead, fontWeight: 600 }}>{notice.lead}</b>
        <MixedText>{notice.first}</MixedText>
      </div>
      {notice.second !== '' && (
        <div style={{ color: colors.text4, fontSize: 11.5, marginTop: 2 }}>
          <MixedText>{notice.second}</MixedText>
        </div>
      )}
    </div>
  );
}

/** One line per silent rule: "静默", "{rule_id} · {symbol}", when it last fired, and its note. */
export function SilentRulesStrip({ rules, now }: { rules: readonly SilentRule[]; now: number }) {
  if (rules.length === 0) return null;
  return (
    <div
      data-testid="silent-strip"
      style={{ background: WARN_TINT, border: `1px solid ${WARN_BORDER}`, borderRadius: 12, padding: '8px 14px', display: 'flex', flexDirection: 'column', gap: 6 }}
    >
      {rules.map((r, i) => (
        <div key={i} style={{ display: 'flex', alignItems: 'center', gap: 10, fontSize: 12, minWidth: 0 }}>
          <Tag tone="warn" size="sm">
            静默
          </Tag>
          <span style={{ fontFamily: monoFamily, color: colors.text2, flex: 'none' }}>
            <EngineText fallback="--">{str(r.rule_id)}</EngineText>
            {' · '}
            <EngineText fallback="--">{str(r.symbol)}</EngineText>
          </span>
          <span style={{ color: colors.text4, flex: 'none' }}>{`上次触发 ${fmtRelative(r.last_fired_at, now)}`}</span>
          <span
            {...isolated()}
            title={str(r.note) ?? undefined}
            style={{ marginLeft: 'auto', color: colors.text3, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
          >
            {engine(str(r.note))}
          </span>
        </div>
      ))}
    </div>
  );
}
