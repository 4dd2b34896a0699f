import { describe, expect, it, vi } from 'vitest';
import type { ReactElement } from 'react';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { colors } from '../frame/tokens';
import { samples } from '../samples';
import { ExpiryTable, MomentumTable, ScreenHitList, SpreadTable } from './ScreenTables';
import { deepDiveRoute } from './routes';
import { plainText } from '../ui/Bidi';
import { InRouter } from './testRouter';

const rgb = (c: string) => {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
};

/** Body lines of a table as text, cells joined with "|". */
function bodyLines(table: HTMLElement): string[] {
  return [...table.querySelectorAll('tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent).join('|'));
}

describe('momentum table', () => {
  it('lists rows in order with "── 空头榜 ──" before the first falling row', () => {
    render(
      <InRouter>
        <MomentumTable rows={samples.screenRows.momentum} />
      </InRouter>,
    );
    const table = screen.getByTestId('momentum-table');
    expect([...table.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['#', '品种', '最新价', '15 日动量', '20 日线偏离', '']);
    expect(bodyLines(table)).toEqual([
      '1|沪银CN.SHFE.ag2612|7,845|+9.42%|+4.18%|深聊',
      '2|碳酸锂CN.GFEX.lc2701|78,650|+6.27%|+3.05%|深聊',
      '── 空头榜 ──',
      '1|焦煤CN.DCE.jm2701|1,133|-7.81%|-3.52%|深聊',
    ]);
    const caption = within(table).getByText('── 空头榜 ──').closest('td')!;
    expect(caption.getAttribute('colspan')).toBe('6');
  });

  it('shows "—" for a missing rank, price and deviation, 2 decimals below 1000', () => {
    render(
      <InRouter>
        <MomentumTable rows={[{ name: '甲', symbol: 's', price: 999.5, metric_pct: 1 }, { name: '乙', rank: null, metric_pct: 'x' }]} />
      </InRouter>,
    );
    expect(bodyLines(screen.getByTestId('momentum-table'))).toEqual(['—|甲s|999.50|+1.00%|—|深聊', '—|乙|—|--|—|深聊']);
  });

  it.each([
    ['sm', '10.5px', '11.5px', '7px 8px', 'auto', 0],
    ['md', '11.5px', '13px', '11px 10px', 'fixed', 6],
  ] as const)('size %s', (size, head, cell, pad, layout, cols) => {
    render(
      <InRouter>
        <MomentumTable rows={samples.screenRows.momentum} size={size} />
      </InRouter>,
    );
    const table = screen.getByTestId('momentum-table');
    const th = table.querySelector('th') as HTMLElement;
    const td = table.querySelector('tbody td') as HTMLElement;
    expect(th.style.fontSize).toBe(head);
    expect(th.style.position).toBe('sticky');
    expect(td.style.fontSize).toBe(cell);
    expect(td.style.padding).toBe(pad);
    expect(table.querySelector('table')!.style.tableLayout).toBe(layout);
    expect([...table.querySelectorAll('col')].map((c) => c.style.width)).toEqual(
      cols ? ['52px', '', '110px', '120px', '132px', '76px'] : [],
    );
    expect(table.style.maxHeight).toBe('430px');
  });
});

describe('spread table', () => {
  it('groups rows by sector and tags the status', () => {
    render(
      <InRouter>
        <SpreadTable rows={samples.screenRows.spread} />
      </InRouter>,
    );
    const table = screen.getByTestId('spread-table');
    expect(bodyLines(table)).toEqual([
      '── 能化 ──',
      'PTA 加工费|TA − 0.655 × PX|386 元/吨|正常 300–600|正常|深聊',
      '燃料油/原油比价|FU ÷ SC|5.42|常态 4.6–5.2|⚠ 关注|深聊',
      '── 黑色 ──',
      '螺纹盘面利润|RB − 1.6 × I − 0.5 × J|142 元/吨|参考 80–260|正常|深聊',
    ]);
    expect(table.style.maxHeight).toBe('900px');
  });

  it('A, A, (none), A shows "── A ──" twice; formula falls back to name, note to "—"', () => {
    render(
      <InRouter>
        <SpreadTable
          rows={[
            { sector: 'A', symbol: '1', name: 'n1' },
            { sector: 'A', symbol: '2', formula: 'f2', status: 'x' },
            { symbol: '3', formula: 'f3' },
            { sector: 'A', symbol: '4', formula: 'f4', note: 'ok' },
          ]}
        />
      </InRouter>,
    );
    expect(bodyLines(screen.getByTestId('spread-table'))).toEqual([
      '── A ──',
      '1|n1|--|—|参考|深聊',
      '2|f2|--|—|参考|深聊',
      '3|f3|--|—|参考|深聊',
      '── A ──',
      '4|f4|--|ok|参考|深聊',
    ]);
  });
});

describe('expiry table', () => {
  it('colours the days and marks estimated rows', () => {
    render(
      <InRouter>
        <ExpiryTable
          rows={[
            { name: '一', symbol: 'a', sector: '有色', days: 1, expiry: '2026-10-17', contracts: 4 },
            { product_name: '三', symbol: 'c', days: 3, expiry: '2026-10-19', total_contracts: 9 },
            { symbol: 'd', days: 4, trading_day: '2026-10-16' },
            { name: '二', days: 2, estimated: true, expiry: '2026-11-20' },
          ]}
        />
      </InRouter>,
    );
    const table = screen.getByTestId('expiry-table');
    expect(bodyLines(table)).toEqual([
      '一a|有色|1 天|2026-10-17|4|深聊',
      '三c|—|3 天|2026-10-19|9|深聊',
      'dd|—|4 天|2026-10-16|—|深聊',
      '二|—|约 2 天|约 2026-11-20|—|深聊',
    ]);
    expect(screen.getAllByTestId('expiry-days').map((d) => d.style.color)).toEqual(
      [colors.up, colors.warn, colors.text2, colors.warn].map(rgb),
    );
  });
});

describe('cell colours', () => {
  /** The colour a text is shown in: the nearest inline colour from the element holding it up to its cell. */
  function shownColour(table: HTMLElement, text: string): string {
    let el: HTMLElement | null = within(table).getByText(text);
    while (el && !el.style.color) el = el.parentElement;
    return el?.style.color ?? '';
  }

  it.each<[string, ReactElement, string, [string, string][]]>([
    [
      'momentum: name, symbol and price in text2, the momentum in its sign colour',
      <MomentumTable rows={[{ name: '甲醇', symbol: 'CN.CZCE.MA701', price: 2467, metric_pct: -1 }]} />,
      'momentum-table',
      [
        ['甲醇', colors.text2],
        ['CN.CZCE.MA701', colors.text2],
        ['2,467', colors.text2],
        ['-1.00%', colors.down],
      ],
    ],
    [
      'spread: indicator and value in text2, formula in text4',
      <SpreadTable rows={[{ symbol: 'PTA 加工费', formula: 'TA − PX', metric: '386 元/吨', note: '正常 300–600' }]} />,
      'spread-table',
      [
        ['PTA 加工费', colors.text2],
        ['TA − PX', colors.text4],
        ['386 元/吨', colors.text2],
        ['正常 300–600', colors.text2],
      ],
    ],
    [
      'expiry: product and symbol in text2',
      <ExpiryTable rows={[{ name: '沪铜期权', symbol: 'cu', days: 9, expiry: '2026-10-25' }]} />,
      'expiry-table',
      [
        ['沪铜期权', colors.text2],
        ['cu', colors.text2],
        ['2026-10-25', colors.text2],
      ],
    ],
  ])('%s', (_, el, id, want) => {
    render(<InRouter>{el}</InRouter>);
    const table = screen.getByTestId(id);
    for (const [text, colour] of want) expect([text, shownColour(table, text)]).toEqual([text, rgb(colour)]);
  });

  it('only the rank of the "—" marks is dimmed', () => {
    render(
      <InRouter>
        <MomentumTable rows={[{ name: '乙', metric_pct: 1 }]} />
      </InRouter>,
    );
    const cells = [...screen.getByTestId('momentum-table').querySelectorAll('tbody td')] as HTMLElement[];
    const dash = (td: HTMLElement) => {
      let el: HTMLElement | null = [...td.querySelectorAll<HTMLElement>('*')].find((e) => e.textContent === '—') ?? td;
      while (el && !el.style.color) el = el.parentElement;
      return el?.style.color;
    };
    expect([cells[0], cells[2], cells[4]].map(dash)).toEqual([colors.text5, colors.text2, colors.text2].map(rgb));
  });
});

describe('screen-hit list', () => {
  it('shows tag, symbol, name, metric in its sign colour, reason and day', () => {
    render(
      <InRouter>
        <ScreenHitList
          rows={[
            samples.screenRows.focussed[1],
            { symbol: 'S', name: 'N', direction: 'long', metric: '+1.00%', metric_pct: 1, reason: '放量突破', trading_day: '2026-10-16' },
          ]}
        />
      </InRouter>,
    );
    const lines = screen.getAllByTestId('hit-line');
    expect(lines.map((l) => l.textContent)).toEqual([
      '监测CN.CZCE.TA701PTA TA701-0.62%监测中 · 日线 -0.62% · 1 条规则冷却中深聊2026-10-16',
      '偏多SN+1.00%放量突破深聊2026-10-16',
    ]);
    expect(within(lines[0]).getByText('监测').getAttribute('title')).toBe('引擎正在监测，条件尚未成立');
    expect(within(lines[1]).getByText('偏多').getAttribute('title')).toBe('规则引擎判定：偏多');
    expect(within(lines[0]).getByText('-0.62%').style.color).toBe(rgb(colors.down));
    expect(within(lines[1]).getByText('放量突破').getAttribute('title')).toBe('放量突破');
  });
});

describe('深聊', () => {
  const row = { symbol: 'CN.INE.sc2612', name: '原油 sc2612', reason: '放量 突破 & 回踩', metric_pct: 1 };

  it.each([
    ['momentum', (r: unknown[]) => <MomentumTable rows={r} />],
    ['spread', (r: unknown[]) => <SpreadTable rows={r} />],
    ['expiry', (r: unknown[]) => <ExpiryTable rows={r} />],
    ['hits', (r: unknown[]) => <ScreenHitList rows={r} />],
  ])('on a %s row opens the AI page with the row', (_, make) => {
    render(<InRouter>{make([row])}</InRouter>);
    fireEvent.click(screen.getByRole('button', { name: '深聊' }));
    expect(screen.getByTestId('where').textContent).toBe(
      '/ai?q=CN.INE.sc2612%20%E6%94%BE%E9%87%8F%20%E7%AA%81%E7%A0%B4%20%26%20%E5%9B%9E%E8%B8%A9' +
        '&scope=cross&ref=market%3ACN.INE.sc2612&sym=CN.INE.sc2612',
    );
    expect(screen.getByTestId('where').textContent).toBe(deepDiveRoute(row));
  });

  it('reports the row to the page when it takes the deep dive', () => {
    const onDeepDive = vi.fn();
    render(
      <InRouter>
        <ScreenHitList rows={[row]} onDeepDive={onDeepDive} />
      </InRouter>,
    );
    fireEvent.click(screen.getByRole('button', { name: '深聊' }));
    expect(onDeepDive).toHaveBeenCalledWith(expect.objectContaining({ symbol: 'CN.INE.sc2612', reason: '放量 突破 & 回踩' }));
    expect(screen.getByTestId('where').textContent).toBe('/start');
  });
});

describe('hostile rows', () => {
  const evil = {
    symbol: '<img src=x onerror=alert(1)>',
    name: { toString: 'x' },
    reason: '<script>alert(1)</script>',
    metric: 12,
    metric_pct: '3',
    rank: 'first',
    price: Infinity,
    dev20: null,
    sector: ['a'],
    formula: '<b>f</b>',
    status: 1,
    days: '1',
    estimated: 'true',
    contracts: -Infinity,
  };

  it.each([
    ['momentum', <MomentumTable rows={[null, 5, evil]} />, 'momentum-table'],
    ['spread', <SpreadTable rows={[null, 5, evil]} />, 'spread-table'],
    ['expiry', <ExpiryTable rows={[null, 5, evil]} />, 'expiry-table'],
    ['hits', <ScreenHitList rows={[null, 5, evil]} />, 'screen-hit-list'],
  ])('%s: one row, markup as text', (_, el, id) => {
    const { container } = render(<InRouter>{el}</InRouter>);
    expect(container.querySelector('img, script, b')).toBeNull();
    expect(screen.getAllByText('<img src=x onerror=alert(1)>').length).toBeGreaterThan(0);
    expect(screen.getAllByRole('button', { name: '深聊' })).toHaveLength(1);
    expect(screen.getByTestId(id)).toBeTruthy();
  });

  it.each([
    ['a list that is not a list', 'nope'],
    ['null', null],
  ])('%s gives an empty table', (_, rows) => {
    render(
      <InRouter>
        <MomentumTable rows={rows as never} />
      </InRouter>,
    );
    expect(bodyLines(screen.getByTestId('momentum-table'))).toEqual([]);
  });
});

describe('long cells are cut, never wrapped or widening the table', () => {
  const LONG = '超长品种名称'.repeat(12);
  const cutCells = (table: HTMLElement) =>
    [...table.querySelectorAll<HTMLElement>('[data-cut]')].map((el) => ({
      title: plainText(el.getAttribute('title') ?? ''),
      text: el.textContent,
      oneLine: [el.style.whiteSpace, el.style.overflow, el.style.textOverflow, el.style.display].join(' '),
      limit: el.style.maxWidth || (el.style.width === '0px' && el.style.minWidth === '100%' ? 'fill' : ''),
    }));
  const ONE_LINE = 'nowrap hidden ellipsis block';

  it.each<[string, ReactElement, string, { title: string; limit: string }[]]>([
    [
      'momentum (sm): the product column takes what the others leave',
      <MomentumTable rows={[{ rank: 1, name: LONG, symbol: 'CN.INE.sc2612', metric_pct: 1 }]} />,
      'momentum-table',
      [{ title: `${LONG} CN.INE.sc2612`, limit: 'fill' }],
    ],
    [
      'momentum (md): fixed columns, every text cell fills its column',
      <MomentumTable rows={[{ rank: 1, name: LONG, symbol: 'CN.INE.sc2612', metric_pct: 1 }]} size="md" />,
      'momentum-table',
      [{ title: `${LONG} CN.INE.sc2612`, limit: 'fill' }],
    ],
    [
      'spread (sm): the formula takes what is left, the other texts at most their widths; the sector row is cut too',
      <SpreadTable rows={[{ sector: LONG, symbol: `螺纹钢${LONG}`, formula: `RB − I ${LONG}`, metric: `1,234${LONG}`, note: `区间${LONG}`, status: 'watch' }]} />,
      'spread-table',
      [
        { title: `── ${LONG} ──`, limit: 'fill' },
        { title: `螺纹钢${LONG}`, limit: '170px' },
        { title: `RB − I ${LONG}`, limit: 'fill' },
        { title: `1,234${LONG}`, limit: '110px' },
        { title: `区间${LONG}`, limit: '220px' },
      ],
    ],
    [
      'expiry: the product takes what is left, sector and date at most their widths',
      <ExpiryTable rows={[{ name: LONG, symbol: 'CN.SHFE.cu2612', sector: `有色${LONG}`, days: 2, expiry: `2026-11-25${LONG}`, contracts: 3 }]} />,
      'expiry-table',
      [
        { title: `${LONG} CN.SHFE.cu2612`, limit: 'fill' },
        { title: `有色${LONG}`, limit: '120px' },
        { title: `2026-11-25${LONG}`, limit: '140px' },
      ],
    ],
  ])('%s', (_name, el, id, want) => {
    render(<InRouter>{el}</InRouter>);
    const table = screen.getByTestId(id);
    const cells = cutCells(table);
    expect(cells.map(({ title, limit }) => ({ title, limit }))).toEqual(want);
    for (const c of cells) {
      expect(c.oneLine).toBe(ONE_LINE);
      // the full text is the tooltip of what is cut
      expect(c.title.replace(/ /g, '')).toBe((c.text ?? '').replace(/ /g, ''));
    }
    // no cell wraps
    for (const td of table.querySelectorAll<HTMLElement>('td')) expect(td.style.whiteSpace).toBe('nowrap');
  });

  it('in size sm only the flexible column claims the free width', () => {
    render(<InRouter><MomentumTable rows={[{ rank: 1, name: '甲', symbol: 's', price: 1, metric_pct: 1, dev20: 1 }]} /></InRouter>);
    const tds = [...screen.getByTestId('momentum-table').querySelectorAll<HTMLElement>('tbody td')];
    expect(tds.map((td) => td.style.width)).toEqual(['', '100%', '', '', '', '']);
  });
});
