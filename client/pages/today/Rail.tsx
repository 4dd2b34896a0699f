import { useState, type ReactNode } from 'react';
import { fmtDuration, nowSec } from '../../core/format';
import { colors, monoFamily, toneSoft } from '../../core/frame/tokens';
import { num, str } from '../../core/read';
import type { ChainState, EngineHealth, NewsDigest } from '../../core/records';
import { Card, EmptyState, StatusDot, Tag } from '../../core/ui';
import { chainCooldownLeft, cooldownFigures, phaseLook } from '../../core/widgets';
import { useNow } from '../../core/widgets/useNow';
import { EngineText, MixedText, engine, isolated } from '../../core/ui/Bidi';
import { checkRowText, checkRows } from './selfcheck';
import { sourceLine, unreadTotal } from './today';

const ellipsis = { overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' } as const;

function CardHead({ title, extra }: { title: string; extra?: ReactNode }) {
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginBottom: 10 }}>
      <h2 style={{ fontSize: 14, fontWeight: 600, color: colors.text1 }}>{title}</h2>
      {extra != null && <div style={{ marginLeft: 'auto', display: 'flex', alignItems: 'center', gap: 6, fontSize: 11.5, color: colors.text4 }}>{extra}</div>}
    </div>
  );
}

type GlanceTab = 'clusters' | 'hot';

/** Today's news at a glance: categories or the hot list, the sources' health and the way to the news hub. */
export function NewsGlance({ digest, onOpenNews }: { digest: NewsDigest | null; onOpenNews: () => void }) {
  const [tab, setTab] = useState<GlanceTab>('clusters');
  const total = unreadTotal(digest);
  const clusters = digest?.clusters ?? [];
  const hotspots = digest?.hotspots ?? [];
  const line = sourceLine(digest?.sources);
  const lineColor = line ? (line.tone === 'up' ? colors.up : line.tone === 'warn' ? colors.warn : colors.ok) : colors.text4;

  const tabButton = (key: GlanceTab, label: string) => {
    const on = tab === key;
    return (
      <button
        type="button"
        role="tab"
        aria-selected={on}
        onClick={() => setTab(key)}
        style={{
          height: 24,
          padding: '0 10px',
          borderRadius: 7,
          fontSize: 11.5,
          cursor: 'pointer',
          background: on ? toneSoft.primary : 'transparent',
          color: on ? colors.primarySoft : colors.text4,
          fontWeight: on ? 600 : 500,
        }}
      >
        {label}
      </button>
    );
  };

  return (
    <Card data-testid="news-glance" padding={14} aria-label="今日资讯速览">
      <CardHead title="今日资讯速览" extra={<span className="tnum">{`未读 ${total}`}</span>} />
      <div role="tablist" style={{ display: 'inline-flex', gap: 2, padding: 3, background: colors.block, borderRadius: 9, marginBottom: 10 }}>
        {tabButton('clusters', '分类速览')}
        {tabButton('hot', '热点榜')}
      </div>

      {tab === 'clusters' ? (
        <div role="tabpanel" aria-label="分类速览">
          {clusters.length === 0 && (
            <EmptyState style={{ padding: '16px 0' }}>{str(digest?.note) ? <EngineText>{str(digest?.note)}</EngineText> : '暂无资讯'}</EmptyState>
          )}
          {clusters.map((c, i) => (
            <div key={i} data-testid="cluster-line" style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '5px 0', fontSize: 12, minWidth: 0 }}>
              <span {...isolated()} title={str(c.label) ?? undefined} style={{ width: 50, flex: 'none', color: colors.text2, fontWeight: 500, ...ellipsis }}>
                {engine(str(c.label), '--')}
              </span>
              <span {...isolated()} title={str(c.relevance) ?? undefined} style={{ flex: 1, minWidth: 0, color: colors.text4, fontSize: 11.5, ...ellipsis }}>
                {engine(str(c.relevance))}
              </span>
              <span className="tnum" style={{ flex: 'none', color: colors.text3 }}>
                {num(c.unread) ?? 0}
              </span>
            </div>
          ))}
          {hotspots.length > 0 && (
            <>
              <div style={{ display: 'flex', alignItems: 'center', gap: 8, margin: '8px 0 4px', fontSize: 10.5, color: colors.text5 }}>
                <span style={{ flex: 1, height: 1, background: colors.line }} />
                今日被提及最多（次数，不是热度）
                <span style={{ flex: 1, height: 1, background: colors.line }} />
              </div>
              {hotspots.slice(0, 3).map((h, i) => (
                <div key={i} data-testid="hot-mention" style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '4px 0', fontSize: 12, minWidth: 0 }}>
                  <span {...isolated()} style={{ flex: 'none', fontSize: 10.5, color: colors.text4, maxWidth: 64, ...ellipsis }}>
                    {str(h.source) ? engine(str(h.source)) : '标签'}
                  </span>
                  <span {...isolated()} title={str(h.title) ?? undefined} style={{ flex: 1, minWidth: 0, color: colors.text2, ...ellipsis }}>
                    {engine(str(h.title))}
                  </span>
                  <span className="tnum" style={{ flex: 'none', color: colors.text3 }}>
                    {num(h.heat) ?? '--'}
                  </span>
                </div>
              ))}
            </>
          )}
        </div>
      ) : (
        <div role="tabpanel" aria-label="热点榜">
          {hotspots.length === 0 && <EmptyState style={{ padding: '16px 0' }}>暂无热点</EmptyState>}
          {hotspots.map((h, i) => (
            <div key={i} data-testid="hot-line" style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '5px 0', fontSize: 12, minWidth: 0 }}>
              <span
                className="tnum"
                style={{
                  flex: 'none',
                  width: 18,
                  height: 18,
                  borderRadius: 5,
                  textAlign: 'center',
                  lineHeight: '18px',
                  fontSize: 10.5,
                  fontWeight: 600,
                  background: i < 3 ? toneSoft.warn : 'transparent',
                  color: i < 3 ? colors.warn : colors.text5,
                }}
              >
                {i + 1}
              </span>
              <span {...isolated()} title={str(h.title) ?? undefined} style={{ flex: 1, minWidth: 0, color: colors.text2, ...ellipsis }}>
                {engine(str(h.title))}
              </span>
              <span {...isolated()} style={{ flex: 'none', fontSize: 10.5, color: colors.text4, maxWidth: 72, ...ellipsis }}>
                {engine(str(h.source))}
              </span>
            </div>
          ))}
        </div>
      )}

      {line && (
        <div data-testid="source-line" data-tone={line.tone} style={{ display: 'flex', alignItems: 'flex-start', gap: 6, marginTop: 10, fontSize: 11, lineHeight: 1.6, color: lineColor }}>
          <StatusDot color={lineColor} size={6} style={{ marginTop: 6 }} />
          <span>
            <MixedText>{line.text}</MixedText>
          </span>
        </div>
      )}

      <button
        type="button"
        className="lp-btn"
        onClick={onOpenNews}
        style={{
          marginTop: 12,
          width: '100%',
          height: 32,
          borderRadius: 9,
          background: colors.block,
          border: `1px solid ${colors.line}`,
          color: colors.text2,
          fontSize: 12.5,
          cursor: 'pointer',
        }}
      >
        {`进入资讯中枢 · 全部 ${total} 条 →`}
      </button>
    </Card>
  );
}

/** The health of the data chain and the rule chains' current phases; a read-only note without the live engine. */
export function ChainHealthCard({ health, chains }: { health: EngineHealth; chains: readonly ChainState[] }) {
  // The clock matters only while a cooldown runs, and the card is drawn again only when a figure changes.
  const cooling = health.live !== false && chains.some((c) => chainCooldownLeft(c, nowSec()) > 0);
  const now = useNow(undefined, cooling, 1000, (t) => cooldownFigures(chains, t));
  if (health.live === false) {
    return (
      <Card data-testid="chain-health" padding={14} aria-label="链路健康">
        <CardHead
          title="链路健康"
          extra={
            <Tag tone="warn" size="sm">
              未接入
            </Tag>
          }
        />
        <p style={{ fontSize: 12, lineHeight: 1.7, color: colors.text4 }}>
          当前为独立只读模式，链路状态取不到。用 <span style={{ fontFamily: monoFamily, color: colors.text2 }}>watch --web</span> 启动可获得实时链路。
        </p>
      </Card>
    );
  }

  const rows = checkRows(health);
  const okRows = rows.filter((r) => r.ok).length;
  return (
    <Card data-testid="chain-health" padding={14} aria-label="链路健康">
      <CardHead title="链路健康" extra={<span className="tnum">{`${okRows}/${rows.length} 项`}</span>} />
      <div style={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
        {rows.map((r, i) => (
          <div key={i} data-testid="check-row" style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '4px 0', fontSize: 12, minWidth: 0 }}>
            <StatusDot tone={r.ok ? 'ok' : 'up'} live={r.ok} size={6} />
            <span style={{ flex: 1, minWidth: 0, color: colors.text2, ...ellipsis }}>
              <MixedText>{r.name}</MixedText>
            </span>
            <span className="tnum" style={{ flex: 'none', fontSize: 11.5, color: r.ok ? (r.lag > 0 ? colors.text4 : colors.ok) : colors.up }}>
              {checkRowText(r)}
            </span>
          </div>
        ))}
      </div>
      <div style={{ height: 1, background: colors.line, margin: '10px 0' }} />
      <div style={{ fontSize: 11.5, color: colors.text4, marginBottom: 6 }}>规则链路（当下状态）</div>
      {chains.length === 0 ? (
        <div style={{ fontSize: 12, color: colors.text5, padding: '4px 0' }}>无链路状态</div>
      ) : (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
          {chains.map((c, i) => {
            const look = phaseLook(c.phase);
            const left = chainCooldownLeft(c, now);
            return (
              <div key={i} data-testid="chain-line" style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '3px 0', fontSize: 12, minWidth: 0 }}>
                <StatusDot color={look.color} size={6} />
                <span style={{ flex: 'none', width: 44, color: look.color, fontSize: 11.5 }}>{look.label}</span>
                <span {...isolated()} title={str(c.symbol) ?? undefined} style={{ flex: 1, minWidth: 0, color: colors.text2, ...ellipsis }}>
                  {engine(str(c.symbol), '--')}
                </span>
                {left > 0 && (
                  <span className="tnum" style={{ flex: 'none', fontSize: 11, color: colors.warn }}>
                    {fmtDuration(left)}
                  </span>
                )}
              </div>
            );
          })}
        </div>
      )}
    </Card>
  );
}
