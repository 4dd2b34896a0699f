import { memo } from 'react';
import { colors } from '../../core/frame/tokens';
import type { SourceHealth } from '../../core/records';
import { StatusDot, Tag } from '../../core/ui';
import { MixedText, engine, isolated } from '../../core/ui/Bidi';
import { NO_SOURCE_HEALTH, chipDot, chipTitle, sourceBand, sourceLabel, type BandTone } from './panels';

const TINT: Record<BandTone, { background: string; border: string } | null> = {
  ok: null,
  up: { background: 'rgba(245,71,92,0.07)', border: 'rgba(245,71,92,0.2)' },
  warn: { background: 'rgba(245,165,36,0.07)', border: 'rgba(245,165,36,0.2)' },
};

function box(tone: BandTone) {
  const tint = TINT[tone];
  return {
    borderRadius: 14,
    padding: '10px 14px',
    background: tint?.background ?? colors.card,
    border: `1px solid ${tint?.border ?? colors.line}`,
  };
}

const ellipsis = { overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' } as const;

export interface SourceBandProps {
  /** The digest's `sources`: undefined when the field is absent. */
  sources: readonly SourceHealth[] | undefined;
  generatedAt: unknown;
}

/** How complete the last collection round was, source by source. */
export const SourceHealthBand = memo(function SourceHealthBand({ sources, generatedAt }: SourceBandProps) {
  if (sources === undefined) {
    return (
      <div data-testid="source-band" data-tone="warn" role="note" style={{ ...box('warn'), fontSize: 12, lineHeight: 1.6, color: colors.warn }}>
        {NO_SOURCE_HEALTH}
      </div>
    );
  }
  if (sources.length === 0) return null;
  const band = sourceBand(sources, generatedAt);
  const toneColor = band.tone === 'up' ? colors.up : band.tone === 'warn' ? colors.warn : colors.ok;
  return (
    <section data-testid="source-band" data-tone={band.tone} aria-label="资讯源" style={box(band.tone)}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap', fontSize: 12 }}>
        <StatusDot color={toneColor} live={band.tone === 'ok'} size={7} />
        <span style={{ fontWeight: 600, color: colors.text1 }}>资讯源</span>
        <span data-testid="source-summary" style={{ color: colors.text3 }}>
          {band.summary}
        </span>
        <span style={{ marginLeft: 'auto', display: 'flex', alignItems: 'center', gap: 10 }}>
          <span data-testid="source-status" style={{ color: toneColor, fontWeight: 600 }}>
            {band.status}
          </span>
          {band.duration && <span style={{ color: colors.text4 }}>{band.duration}</span>}
          {band.reportTime && <span style={{ color: colors.text4 }}>{band.reportTime}</span>}
        </span>
      </div>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 6, marginTop: 8 }}>
        {sources.map((row, i) => {
          const dot = chipDot(row);
          const ok = row.ok === true;
          const fetched = typeof row.fetched === 'number' && Number.isFinite(row.fetched) ? row.fetched : 0;
          return (
            <span
              key={i}
              data-testid="source-chip"
              title={chipTitle(row)}
              style={{
                display: 'inline-flex',
                alignItems: 'center',
                gap: 5,
                height: 22,
                padding: '0 8px',
                borderRadius: 11,
                background: colors.block,
                fontSize: 11.5,
                color: ok ? colors.text2 : colors.text4,
                maxWidth: 220,
              }}
            >
              <span data-dot={dot} style={{ color: colors[dot], fontSize: 9 }}>
                ●
              </span>
              <span {...isolated()} style={ellipsis}>
                {engine(sourceLabel(row), '--')}
              </span>
              <span style={{ color: ok && fetched === 0 ? colors.warn : colors.text4 }}>{fetched}</span>
            </span>
          );
        })}
      </div>
      {band.problems.length > 0 && (
        <div data-testid="source-problems" style={{ marginTop: 10, paddingTop: 8, borderTop: `1px solid ${colors.line}`, display: 'flex', flexDirection: 'column', gap: 5 }}>
          {band.problems.map((p, i) => (
            <div key={i} data-testid="source-problem" style={{ display: 'flex', alignItems: 'center', gap: 8, fontSize: 12, minWidth: 0 }}>
              {p.kind === 'down' ? (
                <Tag tone="up" size="sm">
                  失败
                </Tag>
              ) : (
                <Tag tone="warn" size="sm">
                  未回源
                </Tag>
              )}
              <span {...isolated()} style={{ color: colors.text2, fontWeight: 500, flex: 'none', maxWidth: 160, ...ellipsis }}>
                {engine(sourceLabel(p.row), '--')}
              </span>
              {p.streak && <span style={{ color: colors.up, flex: 'none' }}>{p.streak}</span>}
              <span title={p.reasonTitle ?? undefined} style={{ color: colors.text4, minWidth: 0, ...ellipsis }}>
                <MixedText>{p.reason}</MixedText>
              </span>
            </div>
          ))}
        </div>
      )}
    </section>
  );
});
