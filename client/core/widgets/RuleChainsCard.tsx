import { useMemo, useState, type CSSProperties } from 'react';
import { fmtDuration, nowSec } from '../format';
import { colors, monoFamily } from '../frame/tokens';
import { num, readChainState, readList } from '../read';
import type { ChainState } from '../records';
import { Button } from '../ui/Button';
import { Card } from '../ui/Card';
import { EmptyState } from '../ui/EmptyState';
import { engine, iso, isolated } from '../ui/Bidi';
import {
  TRIGGER_BUTTONS,
  chainCooldownLeft,
  chainList,
  cooldownFigures,
  chainSummary,
  phaseLook,
  shortSymbol,
} from './chain';
import { StageBar } from './StageBar';
import { useNow } from './useNow';

export interface RuleChainsCardProps {
  /** Chain states as the engine sent them (`chains` of the `chains` answer); read leniently. */
  chains: readonly unknown[] | null | undefined;
  /** A symbol was picked (a trigger button or a symbol in the list). */
  onFocus: (symbol: string) => void;
  /** Fixed "now" in Unix seconds; by default the card follows the clock while a cooldown runs. */
  now?: number;
  /** Open with the list shown (the card starts collapsed). */
  defaultExpanded?: boolean;
  style?: CSSProperties;
}

const symbolButton: CSSProperties = {
  display: 'inline-flex',
  alignItems: 'center',
  height: 22,
  padding: '0 8px',
  borderRadius: 6,
  background: 'rgba(76,125,255,0.12)',
  color: colors.primarySoft,
  fontFamily: monoFamily,
  fontSize: 11.5,
  fontWeight: 600,
  whiteSpace: 'nowrap',
  flex: 'none',
};

/** The rule chains card: the head with trigger and cooldown figures, and the searchable chain list. */
export function RuleChainsCard({ chains, onFocus, now: pinnedNow, defaultExpanded = false, style }: RuleChainsCardProps) {
  const list = useMemo(() => readList(chains, readChainState), [chains]);
  const [expanded, setExpanded] = useState(defaultExpanded);
  const [search, setSearch] = useState('');
  // Follow the clock only while some cooldown is running; the last tick takes its figure to 0.
  const cooling = pinnedNow === undefined && list.some((c) => chainCooldownLeft(c, nowSec()) > 0);
  const now = useNow(pinnedNow, cooling, 1000, (t) => cooldownFigures(list, t));
  const summary = chainSummary(list, now);
  const shown = useMemo(() => (expanded ? chainList(list, search, now) : []), [expanded, list, search, now]);
  const rest = summary.triggerSymbols.length - TRIGGER_BUTTONS;

  return (
    <Card padding="14px 16px" style={style} data-testid="rule-chains-card">
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, flexWrap: 'wrap', minHeight: 26 }}>
        <span style={{ fontSize: 14, fontWeight: 600, color: colors.text1 }}>规则链路</span>
        <span className="tnum" style={{ fontSize: 12, color: colors.text4 }}>
          {`${summary.total} 条 · ${summary.symbols} 个标的`}
        </span>
        {summary.triggerSymbols.length > 0 ? (
          <>
            <span
              title="趋势 → 回调 → 扳机 三段条件都已满足，随时可能出信号"
              style={{ fontSize: 12, fontWeight: 600, color: colors.primary }}
            >
              {`扳机 ${summary.triggerSymbols.length}`}
            </span>
            {summary.triggerSymbols.slice(0, TRIGGER_BUTTONS).map((sym) => (
              <button
                key={sym}
                type="button"
                {...isolated('lp-btn')}
                title={`把主图切到 ${sym}`}
                style={symbolButton}
                onClick={() => onFocus(sym)}
              >
                {engine(shortSymbol(sym))}
              </button>
            ))}
            {rest > 0 && (
              <button
                type="button"
                title={summary.triggerSymbols.slice(TRIGGER_BUTTONS).map((sym) => iso(sym)).join('、')}
                style={{ fontSize: 11.5, color: colors.text3 }}
                onClick={() => setExpanded(true)}
              >
                {`+${rest}`}
              </button>
            )}
          </>
        ) : (
          <span style={{ fontSize: 12, color: colors.text5 }}>暂无标的到扳机段</span>
        )}
        {summary.cooling > 0 && (
          <span style={{ fontSize: 12, fontWeight: 600, color: colors.warn }}>{`冷却 ${summary.cooling}`}</span>
        )}
        <Button
          style={{ marginLeft: 'auto', height: 26, padding: '0 10px', fontSize: 12 }}
          aria-expanded={expanded}
          onClick={() => setExpanded((v) => !v)}
        >
          {expanded ? '收起' : '全部'}
        </Button>
      </div>
      {expanded && (
        <div style={{ marginTop: 12 }}>
          <input
            className="input"
            type="search"
            value={search}
            placeholder="搜标的或规则，例如 MA701 / breakout"
            aria-label="搜标的或规则"
            onChange={(e) => setSearch(e.target.value)}
            style={{ width: 240, height: 28 }}
          />
          <div data-testid="chain-list" style={{ marginTop: 8, maxHeight: 240, overflowY: 'auto' }}>
            {shown.length === 0 ? (
              <EmptyState style={{ padding: '16px 0' }}>
                {search.trim() ? `没有匹配「${search.trim()}」的链路` : '无链路状态'}
              </EmptyState>
            ) : (
              shown.map((c, i) => <ChainLine key={i} chain={c} now={now} onFocus={onFocus} />)
            )}
          </div>
        </div>
      )}
    </Card>
  );
}

function ChainLine({ chain, now, onFocus }: { chain: ChainState; now: number; onFocus: (symbol: string) => void }) {
  const look = phaseLook(chain.phase);
  const symbol = chain.symbol ?? '';
  const ttl = num(chain.ttl_left);
  const cooldown = chainCooldownLeft(chain, now);
  return (
    <div
      data-testid="chain-line"
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 10,
        minHeight: 30,
        padding: '4px 2px',
        borderBottom: `1px solid ${colors.line}`,
        fontSize: 12,
        whiteSpace: 'nowrap',
      }}
    >
      <span style={{ width: 7, height: 7, borderRadius: '50%', background: look.color, flex: 'none' }} />
      <button
        type="button"
        {...isolated()}
        title={symbol ? `把主图切到 ${symbol}` : undefined}
        disabled={!symbol}
        onClick={() => onFocus(symbol)}
        style={{ fontFamily: monoFamily, fontWeight: 600, color: colors.text1, minWidth: 64, textAlign: 'left' }}
      >
        {engine(shortSymbol(symbol)) || '--'}
      </button>
      <span
        {...isolated()}
        style={{
          fontFamily: monoFamily,
          color: colors.text3,
          minWidth: 0,
          flex: '1 1 auto',
          overflow: 'hidden',
          textOverflow: 'ellipsis',
        }}
        title={chain.rule_id}
      >
        {engine(chain.rule_id, '--')}
      </span>
      <StageBar chain={chain} />
      {ttl !== null && ttl > 0 && (
        <span className="mono" style={{ color: colors.text4, fontSize: 11 }}>{`TTL ${ttl}`}</span>
      )}
      {cooldown > 0 && <span style={{ color: colors.warn, fontSize: 11 }}>{`冷却 ${fmtDuration(cooldown)}`}</span>}
      <span style={{ color: look.color, fontSize: 11.5, fontWeight: 600, minWidth: 40, textAlign: 'right' }}>
        {look.label}
      </span>
    </div>
  );
}
