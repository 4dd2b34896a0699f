import { useMemo, type CSSProperties, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { fmtNum, fmtSignedPct, signColor } from '../format';
import { colors, monoFamily } from '../frame/tokens';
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
}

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
  renderCells: (row: ScreenRow) => ReactNode[];
  testId: string;
}

/** Scroll box, sticky header, body rows and caption rows across all columns. */
function TableFrame({ columns, size, minWidth, maxHeight, maxWidth, lines, renderCells, testId }: TableFrameProps) {
  const z = SIZES[size];
  const md = size === 'md';
  const cell = (right: boolean | undefined): CSSProperties => ({
    padding: z.cellPad,
    fontSize: z.cell,
    color: colors.text2,
    whiteSpace: 'nowrap',
    borderBottom: `1px solid ${colors.line}`,
    textAlign: right ? 'right' : 'left',
    verticalAlign: 'middle',
    ...(md ? { overflow: 'hidden', textOverflow: 'ellipsis' } : null),
  });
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
                  {line.text}
                </td>
              </tr>
            ) : (
              <tr key={`r${i}`}>
                {renderCells(line.row).map((content, j) => (
                  <td key={j} style={cell(columns[j]?.right)}>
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
  { label: '品种' },
  { label: '最新价', right: true, md: 110 },
  { label: '15 日动量', right: true, md: 120 },
  { label: '20 日线偏离', right: true, md: 132 },
  { label: '', md: 76 },
];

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
      renderCells={(r) => {
        const rank = num(r.rank);
        const price = num(r.price);
        const dev = num(r.dev20);
        return [
          rank === null ? dimDash : <span className="tnum">{rank}</span>,
          <>
            <span>{r.name ?? '--'}</span>
            {r.symbol && <span style={small}>{r.symbol}</span>}
          </>,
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
  { label: '价差指标', md: 170 },
  { label: '公式' },
  { label: '当前值', right: true, md: 110 },
  { label: '正常区间 / 参考', md: 220 },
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
      renderCells={(r) => {
        const st = spreadStatus(r.status);
        const formula = r.formula || r.name;
        return [
          <span>{r.symbol ?? '--'}</span>,
          <span style={{ fontSize: '0.88em', color: colors.text4 }} title={formula}>
            {formula ?? '--'}
          </span>,
          <span className="tnum" style={{ fontWeight: 600 }}>
            {r.metric ?? '--'}
          </span>,
          r.note ? <span title={r.note}>{r.note}</span> : emDash,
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
  { label: '品种' },
  { label: '板块' },
  { label: '剩余', right: true },
  { label: '最近到期' },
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
      renderCells={(r) => {
        const name = r.name || r.product_name || r.symbol;
        const contracts = num(r.contracts) ?? num(r.total_contracts);
        return [
          <>
            <span style={{ fontWeight: 600 }}>{name ?? '--'}</span>
            {r.symbol && <span style={small}>{r.symbol}</span>}
          </>,
          r.sector ? r.sector : emDash,
          <span data-testid="expiry-days" className="tnum" style={{ fontWeight: 600, color: expiryColor(expiryDays(r)) }}>
            {expiryLeftText(r)}
          </span>,
          <span className="tnum">{expiryDateText(r)}</span>,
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
                style={{
                  fontSize: 13,
                  color: colors.text1,
                  fontFamily: monoFamily,
                  overflow: 'hidden',
                  textOverflow: 'ellipsis',
                  whiteSpace: 'nowrap',
                }}
              >
                {r.symbol ?? '--'}
              </span>
              <span
                style={{ fontSize: 10.5, color: colors.text5, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
              >
                {r.name ?? ''}
              </span>
            </div>
            <span
              className="tnum"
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
              {r.metric ?? '--'}
            </span>
            <span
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
              {r.reason ?? ''}
            </span>
            <DeepDiveButton onClick={() => deepDive(r)} />
            <span
              className="tnum"
              title={r.trading_day}
              style={{ fontSize: 10.5, color: colors.text5, flex: 'none', maxWidth: 90, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
            >
              {r.trading_day ?? ''}
            </span>
          </div>
        );
      })}
    </div>
  );
}
