/**
 * One card of the pop-out monitor: the contract with its side and days to expiry, the close menu
 * (while the pointer is over the card), the price line with the result, the compact chart of the
 * underlying and the line gauge — or, in volatility mode, the underlying's volatility index.
 * A click switches volatility mode after 200 ms; a double click within that time brings the main
 * window to the chart symbol instead.
 */
import { memo, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { DASH, finite, fmtNum } from '../../core/format';
import { colors, toneBg, toneText } from '../../core/frame/tokens';
import type { Position } from '../../core/records';
import { MixedText } from '../../core/ui/Bidi';
import { CLOSE_CHOICES, closeLots } from '../trade/actions/editor';
import {
  averageLabel,
  cardNearStop,
  chartSymbol,
  contractLabel,
  daysLeft,
  entryPrice,
  firstTarget,
  gaugeOf,
  isOption,
  legendOf,
  legendTag,
  legendTitle,
  signedFigure,
  signedPercent,
  volatilityPercentile,
  type DrawBar,
} from './cards';
import { priceLabel, type ChartLine } from './chart';
import { ClickDiscriminator } from './clicks';
import { MA20_COLOR, MA5_COLOR, MiniChart } from './MiniChart';
import type { VixState } from './model';

export interface PositionCardProps {
  pos: Position;
  /** The chart symbol's bars for the view's timeframe; null when none came. */
  bars: DrawBar[] | null;
  tf: string;
  zoom: number;
  vix: VixState | undefined;
  /** A close runs in this window: every close menu waits. */
  closing: boolean;
  nowMs: number;
  onClose: (pos: Position, ratio: number) => Promise<string | null>;
  onToggleVix: (symbol: string) => void;
  onFocusSymbol: (symbol: string) => void;
}

const EMPTY: DrawBar[] = [];

export const PositionCard = memo(function PositionCard(props: PositionCardProps) {
  const { pos, bars, tf, zoom, vix, closing, nowMs } = props;
  const symbol = chartSymbol(pos);
  const vixOn = vix?.on === true;
  const near = cardNearStop(pos);
  const [hover, setHover] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);

  const latest = useRef(props);
  latest.current = props;
  const [clicks] = useState(
    () =>
      new ClickDiscriminator(
        () => {
          const s = chartSymbol(latest.current.pos);
          if (s !== null) latest.current.onToggleVix(s);
        },
        () => {
          const s = chartSymbol(latest.current.pos);
          if (s !== null) latest.current.onFocusSymbol(s);
        },
      ),
  );
  useEffect(() => () => clicks.cancel(), [clicks]);

  // The lines change far less often than the snapshot is read: the chart is drawn again only when they do.
  const target = firstTarget(pos);
  const entry = entryPrice(pos);
  const stop = finite(pos.stop);
  const targetPrice = target?.price ?? null;
  const targetArmed = target?.armed ?? true;
  const lines = useMemo<ChartLine[]>(() => {
    if (vixOn) return [];
    const out: ChartLine[] = [];
    if (targetPrice !== null) out.push({ key: 'target', price: targetPrice, color: colors.ok, dash: targetArmed ? null : '2 3' });
    if (entry !== null) out.push({ key: 'entry', price: entry, color: colors.primarySoft, dash: '3 3' });
    if (stop !== null && stop > 0) out.push({ key: 'stop', price: stop, color: colors.up, dash: null });
    return out;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the line values, not the position object
  }, [vixOn, targetPrice, targetArmed, entry, stop]);

  const held = vixOn ? vix?.bars ?? EMPTY : bars ?? EMPTY;
  const legend = useMemo(() => legendOf(held), [held]);
  const legendTf = vixOn ? '1d' : tf;
  const tag = legendTag(legend);

  const days = daysLeft(pos, nowMs);
  const side = isOption(pos)
    ? pos.is_call === true
      ? { text: '认购', rising: true }
      : pos.is_call === false
        ? { text: '认沽', rising: false }
        : null
    : pos.direction === 'long'
      ? { text: '多', rising: true }
      : pos.direction === 'short'
        ? { text: '空', rising: false }
        : null;

  const pnl = finite(pos.unrealized_pnl);
  const resultColor = pnl === null || pnl >= 0 ? colors.up : colors.down;
  const avg = finite(pos.avg_price);
  const last = finite(pos.last_price);
  const fromButton = (e: React.MouseEvent) => (e.target as Element).closest?.('button, [role=menu]') != null;

  return (
    <div
      data-testid="mini-card"
      data-symbol={symbol ?? ''}
      data-near-stop={near ? 'true' : 'false'}
      className="pm-card"
      title={`单击：${vixOn ? '切回价格' : '看 VIX 隐波'} · 双击：主窗跳到 ${symbol ?? DASH}`}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClick={(e) => {
        if (!fromButton(e)) clicks.click();
      }}
      onDoubleClick={(e) => {
        if (!fromButton(e)) clicks.doubleClick();
      }}
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 5,
        minHeight: 150,
        minWidth: 0,
        padding: '8px 10px',
        borderRadius: 10,
        background: colors.card,
        border: `1px solid ${near ? 'rgba(245,165,36,0.35)' : colors.line}`,
        cursor: 'pointer',
        userSelect: 'none',
      }}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0, height: 22 }}>
        <bdi
          dir="auto"
          className="bidi"
          data-testid="mini-contract"
          style={{ fontSize: 12.5, fontWeight: 700, color: colors.text1, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 }}
        >
          {contractLabel(pos)}
        </bdi>
        {side && (
          <span style={{ ...sideTag, background: toneBg(side.rising ? 'up' : 'down'), color: toneText(side.rising ? 'up' : 'down') }}>{side.text}</span>
        )}
        <span style={{ flex: 1 }} />
        {(hover || menuOpen) && (
          <CloseMenu pos={pos} closing={closing} open={menuOpen} setOpen={setMenuOpen} onClose={props.onClose} />
        )}
        {days !== null && <span style={{ fontSize: 10.5, color: colors.text4, whiteSpace: 'nowrap' }}>{`剩 ${days} 天`}</span>}
      </div>

      <div style={{ display: 'flex', alignItems: 'baseline', gap: 5, minWidth: 0, fontSize: 12 }} title={avg !== null && avg > 0 ? `成交 ${fmtNum(avg, 2)}` : undefined}>
        <span className="mono pm-wide" style={{ color: colors.text4 }}>{avg !== null && avg > 0 ? fmtNum(avg, 2) : DASH}</span>
        <span className="pm-wide" style={{ color: colors.text5 }}>→</span>
        <span className="mono" data-testid="mini-last" style={{ fontWeight: 700, color: last === null ? colors.text4 : resultColor }}>
          {last === null ? '待行情' : fmtNum(last, 2)}
        </span>
        <span style={{ flex: 1 }} />
        <span className="mono" data-testid="mini-pnl" style={{ color: resultColor, whiteSpace: 'nowrap' }}>{signedFigure(pos.unrealized_pnl, 0)}</span>
        <span className="mono" style={{ color: resultColor, fontSize: 11, whiteSpace: 'nowrap' }}>{signedPercent(pos.unrealized_pct)}</span>
      </div>

      <MiniChart bars={held} zoom={zoom} lines={lines}>
        <div
          data-testid="mini-legend"
          title={legendTitle(legend, legendTf)}
          style={{ position: 'absolute', left: 4, top: 4, maxWidth: 'calc(100% - 8px)', overflow: 'hidden', whiteSpace: 'nowrap', display: 'flex', gap: 5, alignItems: 'center', padding: '1px 4px', borderRadius: 4, background: 'rgba(8,9,13,0.72)', fontSize: 8.5, lineHeight: '12px' }}
        >
          {vixOn ? <span style={{ color: colors.warn }}>VIX · 日线</span> : <span style={{ color: colors.text3 }}>{tf}</span>}
          {legend.ma5 !== null && legend.ma20 !== null && tag ? (
            <>
              <span className="mono" style={{ color: MA5_COLOR }}>{`MA5 ${averageLabel(legend.ma5)}`}</span>
              <span className="mono" style={{ color: MA20_COLOR }}>{`MA20 ${averageLabel(legend.ma20)}`}</span>
              <b style={{ color: tag.rising ? colors.up : colors.down }}>{tag.text}</b>
            </>
          ) : (
            <span style={{ color: colors.text4 }}>均线待足 20 根</span>
          )}
        </div>
        {!vixOn && near && <span data-testid="mini-near-stop" style={{ position: 'absolute', left: 4, bottom: 4, fontSize: 10, fontWeight: 600, color: colors.warn }}>临近止损</span>}
        {!vixOn && held.length === 0 && <span style={centred}>标的行情未到</span>}
        {vixOn && held.length === 0 && (
          <span data-testid="mini-vix-status" style={centred}>
            <MixedText>{vix?.status ?? ''}</MixedText>
          </span>
        )}
      </MiniChart>

      <div style={{ minHeight: 30 }}>{vixOn ? <VixLine vix={vix} /> : <LineGauge pos={pos} />}</div>
    </div>
  );
});

const sideTag: CSSProperties = { fontSize: 10, fontWeight: 600, padding: '1px 5px', borderRadius: 5, whiteSpace: 'nowrap', flex: 'none' };
const centred: CSSProperties = { position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', fontSize: 11, color: colors.text4, pointerEvents: 'none' };

function VixLine({ vix }: { vix: VixState | undefined }) {
  const bars = vix?.bars ?? [];
  if (bars.length === 0) return <span style={{ fontSize: 11, color: colors.text4 }}>取隐波…</span>;
  const pct = volatilityPercentile(bars);
  return (
    <span data-testid="mini-vix-line" className="mono" style={{ fontSize: 11, color: colors.text2 }}>
      {`隐波 ${averageLabel(bars[bars.length - 1].close)} · 一年分位 ${pct === null ? DASH : pct}%`}
    </span>
  );
}

/** Where the price stands between stop (left) and first target (right). */
export function LineGauge({ pos }: { pos: Position }) {
  const g = gaugeOf(pos);
  if (g.kind === 'none') return <span data-testid="mini-gauge" style={{ fontSize: 11, color: colors.text4 }}>未设线</span>;
  if (g.kind === 'noEntry') return <span data-testid="mini-gauge" style={{ fontSize: 11, color: colors.text4 }}>缺成交价</span>;
  const middle = [g.toStopPct === null ? null : `距止损 ${g.toStopPct.toFixed(1)}%`, g.toTargetPct === null ? null : `距止盈 ${g.toTargetPct.toFixed(1)}%`].filter((x) => x !== null).join(' · ');
  return (
    <div data-testid="mini-gauge" style={{ display: 'flex', flexDirection: 'column', gap: 3 }}>
      <div style={{ position: 'relative', height: 8, marginTop: 4 }}>
        <div style={{ position: 'absolute', left: 0, right: 0, top: 2, height: 4, borderRadius: 2, background: 'linear-gradient(90deg, rgba(245,71,92,0.5) 0%, rgba(255,255,255,0.07) 48%, rgba(255,255,255,0.07) 52%, rgba(38,217,164,0.5) 100%)' }} />
        {g.entryPct !== null && (
          <span data-testid="gauge-entry" style={{ position: 'absolute', left: `${g.entryPct}%`, top: 0, width: 2, height: 8, marginLeft: -1, background: colors.primarySoft }} />
        )}
        {g.refPct !== null && (
          <span
            data-testid="gauge-price"
            style={{ position: 'absolute', left: `${g.refPct}%`, top: -5, marginLeft: -4, width: 0, height: 0, borderLeft: '4px solid transparent', borderRight: '4px solid transparent', borderTop: `5px solid ${colors.text1}` }}
          />
        )}
      </div>
      <div style={{ display: 'flex', gap: 6, fontSize: 10, whiteSpace: 'nowrap', minWidth: 0 }}>
        <span className="mono" style={{ color: colors.up }}>{g.stop === null ? '止损 未设' : `止损 ${priceLabel(g.stop)}`}</span>
        <span style={{ flex: 1, textAlign: 'center', color: colors.text4, overflow: 'hidden', textOverflow: 'ellipsis' }}>{middle}</span>
        <span className="mono">
          {g.target !== null && !g.target.armed && <span style={{ color: colors.warn }}>待回踩 · </span>}
          <span style={{ color: colors.ok }}>{g.target === null ? '止盈 未设' : `止盈 ${priceLabel(g.target.price)}`}</span>
          {g.moreTargets > 0 && <span style={{ color: colors.text5 }}>{` +${g.moreTargets}`}</span>}
        </span>
      </div>
    </div>
  );
}

function CloseMenu({
  pos,
  closing,
  open,
  setOpen,
  onClose,
}: {
  pos: Position;
  closing: boolean;
  open: boolean;
  setOpen: (open: boolean) => void;
  onClose: PositionCardProps['onClose'];
}) {
  const [running, setRunning] = useState<number | null>(null);
  const [error, setError] = useState('');
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    // Escape closes the menu, not the window (the window's own Escape listener never hears it).
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open, setOpen]);
  const pick = (ratio: number) => {
    if (closing || running !== null) return;
    setRunning(ratio);
    setError('');
    void onClose(pos, ratio).then((err) => {
      setRunning(null);
      if (err === null) return;
      if (err === '') setOpen(false);
      else setError(err);
    });
  };
  return (
    <div ref={box} style={{ position: 'relative', flex: 'none' }} onDoubleClick={(e) => e.stopPropagation()}>
      <button
        type="button"
        data-testid="mini-close-button"
        className="lp-btn"
        title="按最新报价平仓，可只平一部分"
        disabled={closing}
        onClick={() => {
          setError('');
          setOpen(!open);
        }}
        style={{ height: 20, padding: '0 7px', fontSize: 11, borderRadius: 6, border: `1px solid ${colors.lineStrong}`, background: colors.block, color: colors.text2, cursor: closing ? 'not-allowed' : 'pointer', opacity: closing ? 0.45 : 1, fontFamily: 'inherit' }}
      >
        平仓 ▾
      </button>
      {open && (
        <div
          role="menu"
          data-testid="mini-close-menu"
          style={{ position: 'absolute', top: 24, right: 0, zIndex: 5, minWidth: 118, background: colors.block, border: `1px solid ${colors.lineStrong}`, borderRadius: 6, padding: 4, boxShadow: '0 6px 18px rgba(0,0,0,0.45)' }}
        >
          {CLOSE_CHOICES.map((c) => (
            <button
              key={c.label}
              type="button"
              role="menuitem"
              data-testid="mini-close-choice"
              disabled={closing || running !== null}
              onClick={() => pick(c.ratio)}
              style={{ ...menuItem, color: running === c.ratio ? colors.warn : c.ratio >= 1 ? colors.up : colors.text2 }}
            >
              <span>{running === c.ratio ? '平仓中…' : c.label}</span>
              <span className="mono" style={{ color: colors.text5, fontSize: 11 }}>{`${closeLots(pos.qty, c.ratio)} 手`}</span>
            </button>
          ))}
          {error !== '' && (
            <div data-testid="mini-close-error" style={{ color: colors.up, fontSize: 11, padding: '4px 6px', maxWidth: 220 }}>
              <MixedText>{error}</MixedText>
            </div>
          )}
        </div>
      )}
    </div>
  );
}

const menuItem: CSSProperties = {
  display: 'flex',
  justifyContent: 'space-between',
  gap: 12,
  width: '100%',
  padding: '5px 8px',
  fontSize: 12,
  fontFamily: 'inherit',
  textAlign: 'left',
  background: 'transparent',
  border: 'none',
  borderRadius: 4,
  cursor: 'pointer',
};
