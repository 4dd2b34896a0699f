import { fmtClock } from '../../core/format';
import { colors } from '../../core/frame/tokens';
import { str } from '../../core/read';
import type { MorningDigest, MorningItem } from '../../core/records';

/** What the Today page hands the morning digest card. */
export interface MorningDigestCardProps {
  morning: MorningDigest;
  /** Computed once when the page opened. */
  greeting: string;
  navigate: (path: string) => void;
  /** The page refresh: 800 ms later re-reads health, chains, the digest and the heartbeat; rejects when the engine did not answer. */
  refresh: () => Promise<void>;
}

const DOMAINS: Record<string, { tag: string; color: string; background: string }> = {
  trade: { tag: '交易', color: colors.up, background: 'rgba(245,71,92,0.16)' },
  research: { tag: '研究', color: colors.cyan, background: 'rgba(53,214,200,0.16)' },
  content: { tag: '内容', color: colors.primarySoft, background: 'rgba(76,125,255,0.16)' },
  structure: { tag: '跨期', color: colors.warn, background: 'rgba(245,165,36,0.16)' },
};

/** Tag text and colours of an item's domain; an unknown domain shows its raw value. */
export function domainLook(domain: unknown): { tag: string; color: string; background: string } {
  const d = str(domain) ?? '';
  return Object.hasOwn(DOMAINS, d) ? DOMAINS[d] : { tag: d, color: colors.text4, background: 'rgba(255,255,255,0.06)' };
}

/** An item's route inside the application ("/trade?…"); anything else (an outside address, a script URL) is no route. */
export function routeOf(href: unknown): string | null {
  const h = str(href);
  return h && h.startsWith('/') && !h.startsWith('//') ? h : null;
}

/** The greeting line: the number of items waiting for a decision, or that all is well. */
export function greetingLine(greeting: string, items: readonly MorningItem[]): string {
  const urgent = items.filter((i) => i.urgent === true).length;
  return urgent > 0 ? `${greeting}，青隼。今天有 ${urgent} 件事需要你决策。` : `${greeting}，青隼。一切正常，暂无需你决策的事项。`;
}

/** The AI morning digest: its greeting and the items that may need the user's decision. */
export function MorningDigestCard({ morning, greeting, navigate }: MorningDigestCardProps) {
  const items = morning.items ?? [];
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
        <span className="tnum" style={{ fontSize: 11, color: colors.text5 }}>
          {`${fmtClock(morning.generated_at)}生成 · 已汇总 ${items.length} 条数据源`}
        </span>
      </div>
      <div style={{ padding: '8px 16px 10px', fontSize: 17, fontWeight: 600, color: colors.text1 }}>{greetingLine(greeting, items)}</div>
      <div style={{ display: 'flex', flexDirection: 'column', gap: 6, padding: '0 12px 14px' }}>
        {items.map((item, i) => {
          const look = domainLook(item.domain);
          const href = routeOf(item.href);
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
                {look.tag}
              </span>
              <span style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
                <span style={{ fontSize: 12.5, color: colors.text1, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                  {str(item.title) ?? ''}
                </span>
                <span style={{ fontSize: 11, color: colors.text4, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                  {str(item.detail) ?? ''}
                </span>
              </span>
              {item.urgent === true && <span style={{ flex: 'none', fontSize: 11, color: colors.up, fontWeight: 600 }}>待决策</span>}
              <span style={{ flex: 'none', color: colors.text5 }}>›</span>
            </button>
          );
        })}
      </div>
    </section>
  );
}
