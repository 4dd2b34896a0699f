import { memo, useState, type ReactNode } from 'react';
import { colors, monoFamily, toneSoft } from '../../core/frame/tokens';
import type { CalendarEvent, Hotspot, KeywordHit, NewsItem } from '../../core/records';
import { Card, EmptyState } from '../../core/ui';
import { EngineText, MixedText, engine, isolated } from '../../core/ui/Bidi';
import { itemMeta } from './news';
import { actualMark, calendarGroups, heatWidths, recurrenceBadge } from './panels';

const ellipsis = { overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' } as const;

function CardTitle({ children }: { children: ReactNode }) {
  return <h2 style={{ fontSize: 14, fontWeight: 600, color: colors.text1, marginBottom: 10 }}>{children}</h2>;
}

/* ------------------------------------------------------------------ financial calendar */

function EventRow({ event, passed }: { event: CalendarEvent; passed: boolean }) {
  const high = event.importance === 'high';
  const badge = recurrenceBadge(event.kind);
  const actual = event.actual ?? null;
  const products = (event.products ?? []).filter((p) => typeof p === 'string');
  const actualOk = actual?.status === 'ok';
  return (
    <div data-testid="calendar-event" data-passed={passed} style={{ display: 'flex', gap: 8, padding: '6px 0', opacity: passed ? 0.92 : 1, minWidth: 0 }}>
      <div
        {...isolated()}
        style={{ width: 78, flex: 'none', fontSize: 12, fontWeight: 700, fontFamily: monoFamily, color: passed ? colors.text5 : high ? colors.warn : colors.text3 }}
      >
        {engine(event.at_cn, '--')}
      </div>
      <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column', gap: 3 }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 }}>
          <span
            {...isolated()}
            title={typeof event.title === 'string' ? event.title : undefined}
            style={{ ...ellipsis, minWidth: 0, fontSize: 12.5, color: passed ? colors.text3 : high ? colors.text1 : colors.text2, fontWeight: !passed && high ? 600 : 400 }}
          >
            {engine(event.title, '--')}
          </span>
          {badge && (
            <span style={{ flex: 'none', fontSize: 10, lineHeight: '14px', padding: '0 4px', borderRadius: 4, border: `1px solid ${colors.lineStrong}`, color: colors.text4 }}>{badge}</span>
          )}
          {passed && <span style={{ flex: 'none', fontSize: 11, fontWeight: 700, color: colors.down }}>已公布</span>}
        </div>
        {actual && (
          <div data-testid="calendar-actual" style={{ fontSize: 11.5, color: actualOk ? colors.text1 : colors.text5, fontWeight: actualOk ? 500 : 400, overflowWrap: 'anywhere' }}>
            {actualMark(actual.status)}
            <EngineText>{actual.text ?? ''}</EngineText>
            {typeof actual.source === 'string' && actual.source !== '—' && (
              <span style={{ color: colors.text5 }}>
                {' · '}
                <EngineText>{actual.source}</EngineText>
              </span>
            )}
          </div>
        )}
        {!passed && products.length > 0 && (
          <div style={{ fontSize: 11, color: colors.text4, overflowWrap: 'anywhere' }}>
            {products.map((p, i) => (
              <span key={i}>
                {i > 0 && ' · '}
                <EngineText>{p}</EngineText>
              </span>
            ))}
            {typeof event.note === 'string' && event.note !== '' && (
              <>
                {' —— '}
                <EngineText>{event.note}</EngineText>
              </>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

export interface CalendarCardProps {
  /** null while the calendar is loading. */
  events: readonly CalendarEvent[] | null;
  note: string | null;
}

/** The financial calendar: up to three published events, then up to six coming ones. */
export const CalendarCard = memo(function CalendarCard({ events, note }: CalendarCardProps) {
  let body: ReactNode;
  if (events === null) body = <div style={{ fontSize: 12, color: colors.text4 }}>加载中…</div>;
  else if (note) {
    body = (
      <div {...isolated()} data-testid="calendar-note" style={{ fontSize: 12, lineHeight: 1.6, color: colors.warn, overflowWrap: 'anywhere' }}>
        {engine(note)}
      </div>
    );
  } else if (events.length === 0) {
    body = (
      <div style={{ fontSize: 12, lineHeight: 1.7, color: colors.text4 }}>
        日历上还没有事件。事件表在<span style={{ fontFamily: monoFamily }}> config/calendars/events.yaml </span>手工维护 —— 宁缺勿编。
      </div>
    );
  } else {
    const { passed, upcoming } = calendarGroups(events);
    body = (
      <div>
        {passed.map((e, i) => (
          <EventRow key={`p${i}`} event={e} passed />
        ))}
        {passed.length > 0 && upcoming.length > 0 && <div data-testid="calendar-divider" style={{ height: 1, margin: '4px 0', background: colors.line }} />}
        {upcoming.map((e, i) => (
          <EventRow key={`u${i}`} event={e} passed={false} />
        ))}
      </div>
    );
  }
  return (
    <Card padding={14} data-testid="calendar-card" aria-label="财经日历">
      <CardTitle>财经日历</CardTitle>
      {body}
    </Card>
  );
});

/* ------------------------------------------------------------------ hot words */

type HotTab = 'mentions' | 'keywords' | 'later';

const TABS: { key: HotTab; label: string }[] = [
  { key: 'mentions', label: '今日提及' },
  { key: 'keywords', label: '关注词' },
  { key: 'later', label: '稍后读' },
];

function Mentions({ hotspots }: { hotspots: readonly Hotspot[] }) {
  if (hotspots.length === 0) return <EmptyState>本轮没提取到品种或主题标签</EmptyState>;
  const widths = heatWidths(hotspots);
  return (
    <div>
      {hotspots.map((h, i) => {
        const top = i < 3;
        return (
          <div key={i} data-testid="hotspot" style={{ display: 'flex', gap: 8, padding: '5px 0', alignItems: 'flex-start' }}>
            <span
              style={{
                width: 16,
                height: 16,
                flex: 'none',
                borderRadius: 4,
                fontSize: 10,
                fontWeight: 700,
                display: 'inline-flex',
                alignItems: 'center',
                justifyContent: 'center',
                color: top ? colors.warn : colors.text4,
                background: top ? toneSoft.warn : colors.block,
              }}
            >
              {i + 1}
            </span>
            <div style={{ flex: 1, minWidth: 0 }}>
              <div {...isolated()} style={{ fontSize: 12.5, color: colors.text2, ...ellipsis }}>
                {engine(h.title, '--')}
              </div>
              <div style={{ height: 3, marginTop: 4, borderRadius: 2, background: colors.block, overflow: 'hidden' }}>
                <div data-testid="heat-bar" style={{ width: `${widths[i]}%`, height: '100%', background: top ? colors.warn : colors.text4 }} />
              </div>
            </div>
          </div>
        );
      })}
      <div style={{ marginTop: 8, fontSize: 11, color: colors.text5 }}>按被提及次数排 —— 不是阅读热度，源站不给我们阅读量。</div>
    </div>
  );
}

function Keywords({ hits }: { hits: readonly KeywordHit[] }) {
  if (hits.length === 0) return <EmptyState>本轮没命中任何关注词 —— 关注词在配置里，不在这页改</EmptyState>;
  return (
    <div>
      {hits.map((k, i) => (
        <div key={i} data-testid="keyword-hit" style={{ display: 'flex', alignItems: 'center', gap: 8, padding: '5px 0' }}>
          <span {...isolated()} style={{ flex: 1, minWidth: 0, fontSize: 12.5, color: colors.text2, ...ellipsis }}>
            {engine(k.keyword, '--')}
          </span>
          <span style={{ flex: 'none', fontSize: 11, fontWeight: 600, padding: '1px 6px', borderRadius: 6, color: colors.cyan, background: toneSoft.cyan }}>
            {typeof k.count === 'number' && Number.isFinite(k.count) ? k.count : '--'} 条
          </span>
        </div>
      ))}
    </div>
  );
}

function ReadLater({ items }: { items: readonly NewsItem[] }) {
  if (items.length === 0) return <EmptyState>稍后读为空</EmptyState>;
  return (
    <div>
      {items.map((it, i) => (
        <div key={i} data-testid="read-later" style={{ padding: '6px 0' }}>
          <div {...isolated()} style={{ fontSize: 12.5, color: colors.text2, overflowWrap: 'anywhere' }}>
            {engine(it.title, '--')}
          </div>
          <div style={{ fontSize: 11, color: colors.text4, marginTop: 2 }}>
            <MixedText>{itemMeta(it)}</MixedText>
          </div>
        </div>
      ))}
    </div>
  );
}

export interface HotWordsCardProps {
  hotspots: readonly Hotspot[];
  keywordHits: readonly KeywordHit[];
  readLater: readonly NewsItem[];
}

/** The most mentioned words, the followed keywords that hit and the read-later list. */
export const HotWordsCard = memo(function HotWordsCard({ hotspots, keywordHits, readLater }: HotWordsCardProps) {
  const [tab, setTab] = useState<HotTab>('mentions');
  return (
    <Card padding={14} data-testid="hot-words" aria-label="热词">
      <div role="tablist" style={{ display: 'grid', gridTemplateColumns: 'repeat(3, 1fr)', gap: 4, marginBottom: 10 }}>
        {TABS.map((t) => {
          const on = tab === t.key;
          return (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={on}
              onClick={() => setTab(t.key)}
              style={{
                height: 26,
                borderRadius: 7,
                fontSize: 12,
                cursor: 'pointer',
                background: on ? colors.block : 'transparent',
                color: on ? colors.text1 : colors.text4,
                fontWeight: on ? 700 : 500,
              }}
            >
              {t.label}
            </button>
          );
        })}
      </div>
      <div role="tabpanel">
        {tab === 'mentions' && <Mentions hotspots={hotspots} />}
        {tab === 'keywords' && <Keywords hits={keywordHits} />}
        {tab === 'later' && <ReadLater items={readLater} />}
      </div>
    </Card>
  );
});
