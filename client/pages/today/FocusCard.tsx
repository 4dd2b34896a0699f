import { colors } from '../../core/frame/tokens';
import { str } from '../../core/read';
import type { Filter, ScreenRow } from '../../core/records';
import { Card, EmptyState, SpinnerBlock, Tag } from '../../core/ui';
import { ExpiryTable, MomentumTable, ScreenHitList, SpreadTable, readRows } from '../../core/widgets';
import type { ScreenState } from './model';
import { EngineText, engine, isolated } from '../../core/ui/Bidi';
import { filterTexts } from './today';

export const EMPTY_MONITORED = '引擎当前没有在盯任何品种 —— 去 config/rules 确认有没有启用中的规则。';
export const EMPTY_HITS = '当前筛选条件下没有命中品种。可调整阈值或新建筛选器。';

export interface FocusCardProps {
  filters: readonly Filter[];
  activeFilterId: string;
  /** The latest screen answer (for the active chip, or the previous one while loading). */
  screen: ScreenState | null;
  loading: boolean;
  onSelect: (id: string) => void;
  onNewFilter: () => void;
  onShowAll: () => void;
  onDeepDive: (row: ScreenRow) => void;
}

/** The rows a table of the active filter shows: near-expiry products when there are any, else the rows. */
export function shownItems(filterId: string, screen: ScreenState | null): unknown[] {
  if (!screen) return [];
  if (filterId === 'near-expiry' && readRows(screen.products).length > 0) return screen.products;
  return screen.rows;
}

/** The user's screens: chips per filter, the active screen's table, "全部 →" to the full list. */
export function FocusCard({ filters, activeFilterId, screen, loading, onSelect, onNewFilter, onShowAll, onDeepDive }: FocusCardProps) {
  const texts = filterTexts(activeFilterId);
  const current = screen && screen.filterId === activeFilterId ? screen : null;
  const items = shownItems(activeFilterId, current);
  const count = loading ? 0 : readRows(items).length;
  const active = filters.find((f) => f.id === activeFilterId);
  const conditions = active?.conditions?.length ?? 0;
  const monitored = current?.basis === 'monitored';
  const note = str(current?.productsNote) || str(current?.note) || '';

  let body;
  if (loading) {
    body = <SpinnerBlock padding={36} />;
  } else if (count === 0) {
    body = (
      <EmptyState style={{ overflowWrap: 'anywhere', maxHeight: 240, overflowY: 'auto' }}>
        {str(current?.note) ? <EngineText>{str(current?.note)}</EngineText> : monitored ? EMPTY_MONITORED : EMPTY_HITS}
      </EmptyState>
    );
  } else {
    let table;
    if (activeFilterId === 'momentum') table = <MomentumTable rows={items} onDeepDive={onDeepDive} />;
    else if (activeFilterId === 'spread') table = <SpreadTable rows={items} onDeepDive={onDeepDive} />;
    else if (activeFilterId === 'near-expiry') table = <ExpiryTable rows={items} onDeepDive={onDeepDive} />;
    else table = <ScreenHitList rows={items} onDeepDive={onDeepDive} />;
    body = (
      <>
        {note !== '' && (
          <div data-testid="focus-note" {...isolated()} style={{ fontSize: 11.5, color: colors.text4, margin: '0 0 8px', lineHeight: 1.6, overflowWrap: 'anywhere', maxHeight: 120, overflowY: 'auto' }}>
            {engine(note)}
          </div>
        )}
        {table}
      </>
    );
  }

  return (
    <Card data-testid="focus-card" aria-label={texts.title}>
      <div style={{ display: 'flex', alignItems: 'baseline', gap: 10, minWidth: 0 }}>
        <h2 style={{ fontSize: 14, fontWeight: 600, color: colors.text1, flex: 'none' }}>{texts.title}</h2>
        <span style={{ fontSize: 11, color: colors.text5, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
          {texts.hint}
        </span>
        {activeFilterId !== 'near-expiry' && (
          <button
            type="button"
            className="lp-btn"
            onClick={onShowAll}
            style={{ marginLeft: 'auto', flex: 'none', fontSize: 12, color: colors.primarySoft, padding: '2px 4px', cursor: 'pointer' }}
          >
            全部 →
          </button>
        )}
      </div>

      <div style={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 8, marginTop: 12 }}>
        <div role="group" aria-label="筛选器" style={{ display: 'contents' }}>
          {filters.map((f, i) => {
            const id = str(f.id) ?? '';
            const on = id === activeFilterId;
            return (
              <button
                key={`${id}-${i}`}
                type="button"
                title={str(f.name) ?? id}
                aria-pressed={on}
                onClick={() => onSelect(id)}
                style={{
                  height: 28,
                  padding: '0 11px',
                  display: 'inline-flex',
                  alignItems: 'center',
                  gap: 6,
                  borderRadius: 10,
                  fontSize: 12,
                  fontWeight: on ? 600 : 500,
                  cursor: 'pointer',
                  background: on ? 'rgba(76,125,255,0.16)' : colors.card,
                  color: on ? colors.primarySoft : colors.text3,
                  border: `1px solid ${on ? 'rgba(76,125,255,0.45)' : colors.lineStrong}`,
                  whiteSpace: 'nowrap',
                }}
              >
                <span {...isolated()} style={{ maxWidth: 200, overflow: 'hidden', textOverflow: 'ellipsis' }}>
                  {engine(str(f.name) ?? id)}
                </span>
                {on && count > 0 && (
                  <span
                    data-testid="chip-count"
                    className="tnum"
                    style={{ minWidth: 18, height: 16, padding: '0 5px', borderRadius: 8, background: colors.primary, color: '#fff', fontSize: 10, lineHeight: '16px', textAlign: 'center' }}
                  >
                    {count}
                  </span>
                )}
              </button>
            );
          })}
        </div>
        <button
          type="button"
          onClick={onNewFilter}
          style={{ height: 28, padding: '0 11px', borderRadius: 10, fontSize: 12, color: colors.text4, border: `1px dashed ${colors.lineStrong}`, cursor: 'pointer', whiteSpace: 'nowrap' }}
        >
          ＋ 新建筛选
        </button>
        {!texts.special && (
          <span style={{ marginLeft: 'auto', fontSize: 11, color: colors.text5, whiteSpace: 'nowrap' }}>
            条件可自定义：指标 · 阈值 · 周期 · 推送方式
            {conditions > 0 && `（${conditions} 个条件）`}
          </span>
        )}
      </div>

      {monitored && !loading && (
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginTop: 10, fontSize: 11.5, color: colors.text4 }}>
          <Tag size="sm">监测清单</Tag>
          <span>当前没有持仓记录，这里列的是引擎正在盯的品种 —— 条件成立才会变成预警。</span>
        </div>
      )}

      <div style={{ marginTop: 12 }}>{body}</div>
    </Card>
  );
}
