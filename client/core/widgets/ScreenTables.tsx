import { useMemo, type CSSProperties, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { fmtNum, fmtSignedPct, signColor } from '../format';
import { colors, monoFamily } from '../frame/tokens';
import { EngineText, MixedText, engine, iso, isolated } from '../ui/Bidi';
import { num } from '../read';
import type { ScreenRow } from '../records';
import { deepDiveRoute } from './routes';
import {
  expiryColor,
  expiryDateText,
  expiryDays,
  expiryLeftText,
  hitTag,
  momentumLines,
  readRows,
  spreadLines,
  spreadStatus,
  type TableLine,
} from './screen';

export type TableSize = 'sm' | 'md';

/** Reports "深聊" on a row; without it the app opens the AI page with the row. */
export type DeepDive = (row: ScreenRow) => void;

export interface ScreenTableProps {
  /** Rows as the engine sent them; read leniently, unreadable rows left out. */
  rows: readonly unknown[] | null | undefined;
  /** "sm" (default, widths follow the content) or "md" (larger type, fixed column widths). */
  size?: TableSize;
  /** Height limit of the scroll box (px or any CSS length). */
  maxHeight?: number | string;
  /** Width limit of the scroll box. */
  maxWidth?: number | string;
  onDeepDive?: DeepDive;
}

const SIZES = {
  sm: { head: 10.5, cell: 11.5, headPad: '6px 8px', cellPad: '7px 8px' },
  md: { head: 11.5, cell: 13, headPad: '9px 10px', cellPad: '11px 10px' },
} as const;

interface Column {
  label: string;
  right?: boolean;
  /** Width in size "md" (px); undefined for the flexible column. */
  md?: number;
  /**
   * A text column whose long cells are cut with an ellipsis (the full text as tooltip): "flex" for
   * the column that takes the width the others leave, a number for the most pixels the column
   * takes in size "sm" (in size "md" the fixed widths hold).
   */
  cut?: 'flex' | number;
}

/** Wraps the content of a text cell of the given column: one line, cut with an ellipsis, the full text as tooltip. */
type CutCell = (column: number, title: string, content: ReactNode) => ReactNode;

const ONE_LINE: CSSProperties = { display: 'block', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' };
/** A block that adds nothing to its column's width and fills the width the column gets. */
const FILL: CSSProperties = { width: 0, minWidth: '100%' };

/** The deep-dive action: the page's, else navigation to the AI page with the row. */
function useDeepDive(onDeepDive: DeepDive | undefined): DeepDive {
  const navigate = useNavigate();
  return (row) => {
    if (onDeepDive) onDeepDive(row);
    else void navigate(deepDiveRoute(row));
  };
}

/** The "深聊" button of a row. */
export function DeepDiveButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      className="lp-btn"
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      style={{
        height: 22,
        padding: '0 8px',
        borderRadius: 6,
        background: 'rgba(76,125,255,0.12)',
        color: colors.primarySoft,
        fontSize: 11,
        fontWeight: 500,
        whiteSpace: 'nowrap',
        flex: 'none',
      }}
    >
      深聊
    </button>
  );
}

interface TableFrameProps {
  columns: Column[];
  size: TableSize;
  minWidth: number;
  maxHeight: number | string;
  maxWidth?: number | string;
  lines: TableLine[];
  renderCells: (row: ScreenRow, cut: CutCell) => ReactNode[];
  testId: string;
}

/**
 * Scroll box, sticky header, body rows and caption rows across all columns. Cells never wrap; the
 * text columns cut a long cell with an ellipsis, so a long name never widens the table past its
 * box: in size "sm" the flexible column takes the width the others leave, the other text columns
 * take at most their limit; caption rows are cut to the table's width.
 */
function TableFrame({ columns, size, minWidth, maxHeight, maxWidth, lines, renderCells, testId }: TableFrameProps) {
  const z = SIZES[size];
  const md = size === 'md';
  const cell = (c: Column | undefined): CSSProperties => ({
    padding: z.cellPad,
    fontSize: z.cell,
    color: colors.text2,
    whiteSpace: 'nowrap',
    borderBottom: `1px solid ${colors.line}`,
    textAlign: c?.right ? 'right' : 'left',
    verticalAlign: 'middle',
    ...(md ? { overflow: 'hidden', textOverflow: 'ellipsis' } : c?.cut === 'flex' ? { width: '100%' } : null),
  });
  const cut: CutCell = (column, title, content) => {
    const mode = columns[column]?.cut;
    const limit: CSSProperties = md || mode === 'flex' ? FILL : typeof mode === 'number' ? { maxWidth: mode } : {};
    return (
      <span data-cut="" title={title} style={{ ...ONE_LINE, ...limit }}>
        {content}
      </span>
    );
  };
  return (
    <div data-testid={testId} style={{ maxHeight, maxWidth, overflow: 'auto', minWidth: 0 }}>
      <table
        className="lp-rows"
        style={{ width: '100%', minWidth, borderCollapse: 'separate', borderSpacing: 0, tableLayout: md ? 'fixed' : 'auto' }}
      >
        {md && (
          <colgroup>
            {columns.map((c, i) => (
              <col key={i} style={c.md !== undefined ? { width: c.md } : undefined} />
            ))}
          </colgroup>
        )}
        <thead>
          <tr>
            {columns.map((c, i) => (
              <th
                key={i}
                scope="col"
                style={{
                  position: 'sticky',
                  top: 0,
                  zIndex: 1,
                  background: colors.card,
                  color: colors.text5,
                  fontWeight: 500,
                  fontSize: z.head,
                  padding: z.headPad,
                  textAlign: c.right ? 'right' : 'left',
                  whiteSpace: 'nowrap',
                  borderBottom: `1px solid ${colors.line}`,
                }}
              >
                {c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {lines.map((line, i) =>
            line.kind === 'caption' ? (
              <tr key={`c${i}`} data-caption="true">
                <td
                  colSpan={columns.length}
                  style={{
                    padding: size === 'md' ? '8px 10px' : '5px 8px',
                    fontSize: z.head,
                    color: colors.text4,
                    textAlign: 'center',
                    letterSpacing: '0.04em',
                    whiteSpace: 'nowrap',
                    borderBottom: `1px solid ${colors.line}`,
                  }}
                >
                  <span data-cut="" title={line.text} style={{ ...ONE_LINE, ...FILL }}>
                    <MixedText>{line.text}</MixedText>
                  </span>
                </td>
              </tr>
            ) : (
              <tr key={`r${i}`}>
                {renderCells(line.row, cut).map((content, j) => (
                  <td key={j} style={cell(columns[j])}>
                    {content}
                  </td>
                ))}
              </tr>
            ),
          )}
        </tbody>
      </table>
    </div>
  );
}

/** The symbol after a product name: smaller, in the monospace face, in the cell's own colour. */
const small: CSSProperties = { fontSize: '0.85em', fontFamily: monoFamily, marginLeft: 6 };
/** An absent value: "—" in the cell's colour; only the rank's dash is dimmed. */
const emDash = '—';
const dimDash = <span style={{ color: colors.text5 }}>—</span>;

const MOMENTUM_COLUMNS: Column[] = [
  { label: '#', md: 52 },
  { label: '品种', cut: 'flex' },
  { label: '最新价', right: true, md: 110 },
  { label: '15 日动量', right: true, md: 120 },
  { label: '20 日线偏离', right: true, md: 132 },
  { label: '', md: 76 },
];

/** The tooltip of a product cell: the name and the symbol, each isolated. */
const productTitle = (name: string | null | undefined, symbol: string | null | undefined) =>
  [name ? iso(name) : '', symbol ? iso(symbol) : ''].filter((t) => t !== '').join(' ');

/** Momentum ranking: rank, product, last price, 15-day momentum, deviation from the 20-day line; "── 空头榜 ──" before the first falling row. */
export function MomentumTable({ rows, size = 'sm', maxHeight = 430, maxWidth, onDeepDive }: ScreenTableProps) {
  const list = useMemo(() => readRows(rows), [rows]);
  const deepDive = useDeepDive(onDeepDive);
  return (
    <TableFrame
      testId="momentum-table"
      columns={MOMENTUM_COLUMNS}
      size={size}
      minWidth={520}
      maxHeight={maxHeight}
      maxWidth={maxWidth}
      lines={momentumLines(list)}
      renderCells={(r, cut) => {
        const rank = num(r.rank);
        const price = num(r.price);
        const dev = num(r.dev20);
        return [
          rank === null ? dimDash : <span className="tnum">{rank}</span>,
          cut(
            1,
            productTitle(r.name, r.symbol),
            <>
              <EngineText fallback="--">{r.name}</EngineText>
              {r.symbol && <EngineText style={small}>{r.symbol}</EngineText>}
            </>,
          ),
          price === null ? emDash : <span className="tnum">{fmtNum(price, price >= 1000 ? 0 : 2)}</span>,
          <span className="tnum" style={{ fontWeight: 600, color: signColor(r.metric_pct) }}>
            {fmtSignedPct(r.metric_pct)}
          </span>,
          dev === null ? emDash : <span className="tnum" style={{ color: signColor(dev) }}>{fmtSignedPct(dev)}</span>,
          <DeepDiveButton onClick={() => deepDive(r)} />,
        ];
      }}
    />
  );
}

const SPREAD_COLUMNS: Column[] = [
  { label: '价差指标', md: 170, cut: 170 },
  { label: '公式', cut: 'flex' },
  { label: '当前值', right: true, md: 110, cut: 110 },
  { label: '正常区间 / 参考', md: 220, cut: 220 },
  { label: '状态', md: 84 },
  { label: '', md: 64 },
];

/** Spreads and ratios, grouped by sector with "── {sector} ──" rows. */
export function SpreadTable({ rows, size = 'sm', maxHeight = 900, maxWidth, onDeepDive }: ScreenTableProps) {
  const list = useMemo(() => readRows(rows), [rows]);
  const deepDive = useDeepDive(onDeepDive);
  return (
    <TableFrame
      testId="spread-table"
      columns={SPREAD_COLUMNS}
      size={size}
      minWidth={620}
      maxHeight={maxHeight}
      maxWidth={maxWidth}
      lines={spreadLines(list)}
      renderCells={(r, cut) => {
        const st = spreadStatus(r.status);
        const formula = r.formula || r.name;
        return [
          cut(0, r.symbol ?? '', <EngineText fallback="--">{r.symbol}</EngineText>),
          cut(
            1,
            formula ?? '',
            <EngineText fallback="--" style={{ fontSize: '0.88em', color: colors.text4 }}>
              {formula}
            </EngineText>,
          ),
          cut(
            2,
            r.metric ?? '',
            <EngineText fallback="--" className="tnum" style={{ fontWeight: 600 }}>
              {r.metric}
            </EngineText>,
          ),
          r.note ? cut(3, r.note, <EngineText>{r.note}</EngineText>) : emDash,
          <span
            style={{
              display: 'inline-flex',
              alignItems: 'center',
              height: 18,
              padding: '0 6px',
              borderRadius: 7,
              fontSize: 10.5,
              fontWeight: 600,
              color: st.color,
              background: st.background,
            }}
          >
            {st.label}
          </span>,
          <DeepDiveButton onClick={() => deepDive(r)} />,
        ];
      }}
    />
  );
}

const EXPIRY_COLUMNS: Column[] = [
  { label: '品种', cut: 'flex' },
  { label: '板块', cut: 120 },
  { label: '剩余', right: true },
  { label: '最近到期', cut: 140 },
  { label: '该月合约', right: true },
  { label: '' },
];

export interface ExpiryTableProps {
  /** Near-expiry product rows (`products`, else `rows` of the screen answer). */
  rows: readonly unknown[] | null | undefined;
  maxHeight?: number | string;
  onDeepDive?: DeepDive;
}

/** Option products closest to expiry, coloured by the days left. */
export function ExpiryTable({ rows, maxHeight = 430, onDeepDive }: ExpiryTableProps) {
  const list = useMemo(() => readRows(rows), [rows]);
  const deepDive = useDeepDive(onDeepDive);
  return (
    <TableFrame
      testId="expiry-table"
      columns={EXPIRY_COLUMNS}
      size="sm"
      minWidth={720}
      maxHeight={maxHeight}
      lines={list.map((row, index) => ({ kind: 'row', row, index }))}
      renderCells={(r, cut) => {
        const name = r.name || r.product_name || r.symbol;
        const contracts = num(r.contracts) ?? num(r.total_contracts);
        const date = expiryDateText(r);
        return [
          cut(
            0,
            productTitle(name, r.symbol),
            <>
              <EngineText fallback="--" style={{ fontWeight: 600 }}>
                {name}
              </EngineText>
              {r.symbol && <EngineText style={small}>{r.symbol}</EngineText>}
            </>,
          ),
          r.sector ? cut(1, r.sector, <EngineText>{r.sector}</EngineText>) : emDash,
          <span data-testid="expiry-days" className="tnum" style={{ fontWeight: 600, color: expiryColor(expiryDays(r)) }}>
            {expiryLeftText(r)}
          </span>,
          cut(3, date, <span className="tnum"><MixedText>{date}</MixedText></span>),
          contracts === null ? emDash : <span className="tnum">{contracts}</span>,
          <DeepDiveButton onClick={() => deepDive(r)} />,
        ];
      }}
    />
  );
}

export interface ScreenHitListProps {
  /** Hit or monitored rows of a generic filter; read leniently. */
  rows: readonly unknown[] | null | undefined;
  onDeepDive?: DeepDive;
  style?: CSSProperties;
}

/** One line per hit: tag, symbol over name, metric, reason, "深聊" and the trading day. */
export function ScreenHitList({ rows, onDeepDive, style }: ScreenHitListProps) {
  const list = useMemo(() => readRows(rows), [rows]);
  const deepDive = useDeepDive(onDeepDive);
  return (
    <div data-testid="screen-hit-list" className="lp-rows" style={style}>
      {list.map((r, i) => {
        const tag = hitTag(r);
        return (
          <div
            key={i}
            data-testid="hit-line"
            style={{
              display: 'flex',
              alignItems: 'center',
              gap: 12,
              padding: '8px 8px',
              borderBottom: `1px solid ${colors.line}`,
              borderRadius: 6,
              minWidth: 0,
            }}
          >
            <span
              title={tag.title}
              style={{
                display: 'inline-flex',
                alignItems: 'center',
                justifyContent: 'center',
                minWidth: 34,
                height: 20,
                padding: '0 6px',
                borderRadius: 7,
                fontSize: 11,
                fontWeight: 600,
                color: tag.color,
                background: tag.background,
                flex: 'none',
              }}
            >
              {tag.label}
            </span>
            <div style={{ display: 'flex', flexDirection: 'column', width: 150, minWidth: 0, flex: 'none' }}>
              <span
                {...isolated()}
                title={r.symbol}
                style={{
                  fontSize: 13,
                  color: colors.text1,
                  fontFamily: monoFamily,
                  overflow: 'hidden',
                  textOverflow: 'ellipsis',
                  whiteSpace: 'nowrap',
                }}
              >
                {engine(r.symbol, '--')}
              </span>
              <span
                {...isolated()}
                title={r.name}
                style={{ fontSize: 10.5, color: colors.text5, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
              >
                {engine(r.name)}
              </span>
            </div>
            <span
              {...isolated('tnum')}
              title={r.metric}
              style={{
                fontSize: 13.5,
                fontWeight: 600,
                minWidth: 78,
                maxWidth: 160,
                color: signColor(r.metric_pct),
                flex: 'none',
                overflow: 'hidden',
                textOverflow: 'ellipsis',
                whiteSpace: 'nowrap',
              }}
            >
              {engine(r.metric, '--')}
            </span>
            <span
              {...isolated()}
              title={r.reason}
              style={{
                flex: '1 1 auto',
                minWidth: 0,
                fontSize: 12,
                color: colors.text3,
                overflow: 'hidden',
                textOverflow: 'ellipsis',
                whiteSpace: 'nowrap',
              }}
            >
              {engine(r.reason)}
            </span>
            <DeepDiveButton onClick={() => deepDive(r)} />
            <span
              {...isolated('tnum')}
              title={r.trading_day}
              style={{ fontSize: 10.5, color: colors.text5, flex: 'none', maxWidth: 90, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
            >
              {engine(r.trading_day)}
            </span>
          </div>
        );
      })}
    </div>
  );
}
