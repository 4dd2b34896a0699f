import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { escapeDepth, pushEscape } from '../frame/escape';
import { installKeyboard } from '../keyboard';
import { samples } from '../samples';
import { FullListDialog, type FullListDialogProps } from './FullListDialog';
import { InRouter } from './testRouter';

let uninstall: () => void = () => {};
beforeEach(() => {
  uninstall = installKeyboard() ?? (() => {});
});
afterEach(() => uninstall());

const rows = [
  { symbol: 'CN.SHFE.ag2612', name: '沪银', product: 'AG', metric_pct: 2, reason: 'r1' },
  { symbol: 'CN.DCE.jm2701', name: '焦煤', metric_pct: -1, reason: 'r2' },
  { symbol: 'CN.GFEX.lc2701', name: '碳酸锂', metric_pct: 1, reason: 'r3' },
];

function open(props: Partial<FullListDialogProps> = {}) {
  const onClose = vi.fn();
  render(
    <InRouter>
      <FullListDialog title="多空动量" rows={rows} filterId="focussed" onClose={onClose} {...props} />
    </InRouter>,
  );
  return { onClose, search: () => screen.getByPlaceholderText('搜索品种 / 合约代码') };
}

describe('full list dialog: closing', () => {
  it('closes on Escape through the Escape stack', async () => {
    const user = userEvent.setup();
    const { onClose, search } = open();
    search().blur();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape inside its search box, even while text is typed', async () => {
    const user = userEvent.setup();
    const { onClose, search } = open();
    expect(document.activeElement).toBe(search());
    await user.type(search(), 'ag');
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on a press on the backdrop but not inside the panel; "关闭" closes', () => {
    const { onClose } = open();
    fireEvent.mouseDown(screen.getByRole('dialog'));
    fireEvent.mouseDown(screen.getByText('沪银'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('full-list-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('takes Escape before views registered earlier, and unregisters when closed', async () => {
    const user = userEvent.setup();
    const earlier = vi.fn(() => true);
    const off = pushEscape(earlier);
    const base = escapeDepth();
    function Host() {
      const [shown, setShown] = useState(true);
      return shown ? <FullListDialog title="t" rows={rows} filterId="x" onClose={() => setShown(false)} /> : <p>closed</p>;
    }
    render(
      <InRouter>
        <Host />
      </InRouter>,
    );
    expect(escapeDepth()).toBe(base + 1);
    screen.getByPlaceholderText('搜索品种 / 合约代码').blur();
    await user.keyboard('{Escape}');
    expect(screen.getByText('closed')).toBeTruthy();
    expect(earlier).not.toHaveBeenCalled();
    expect(escapeDepth()).toBe(base);
    off();
  });
});

describe('full list dialog: head and search', () => {
  it('counts rows, and the rows left after the search', async () => {
    const user = userEvent.setup();
    const { search } = open({ hint: '15 日收益率排序', note: '按日线收盘计算' });
    expect(screen.getByText('多空动量')).toBeTruthy();
    expect(screen.getByText('15 日收益率排序')).toBeTruthy();
    expect(screen.getByText('按日线收盘计算')).toBeTruthy();
    const count = screen.getByTestId('full-list-count');
    expect(count.textContent).toBe('共 3 行');
    await user.type(search(), ' AG ');
    expect(count.textContent).toBe('共 3 行 · 筛选后 1');
    expect(screen.getAllByTestId('hit-line').map((l) => within(l).getByText(/^CN\./).textContent)).toEqual(['CN.SHFE.ag2612']);
    await user.clear(search());
    await user.type(search(), '碳酸');
    expect(count.textContent).toBe('共 3 行 · 筛选后 1');
    await user.clear(search());
    await user.type(search(), 'dce');
    expect(screen.getAllByTestId('hit-line')).toHaveLength(1);
    await user.clear(search());
    await user.type(search(), '  螺纹 ');
    expect(screen.getByText('没有匹配「螺纹」的行')).toBeTruthy();
    expect(count.textContent).toBe('共 3 行 · 筛选后 0');
  });

  it.each([
    ['no rows', { rows: [] }, '没有命中'],
    ['unreadable rows', { rows: [null, 1] }, '没有命中'],
  ])('%s: "没有命中"', (_, props, text) => {
    open(props);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByTestId('full-list-count').textContent).toBe('共 0 行');
  });

  it('shows a spinner while loading', () => {
    open({ rows: [], loading: true });
    expect(screen.getByLabelText('加载中').className).toBe('spinner');
    expect(screen.queryByText('没有命中')).toBeNull();
  });
});

describe('full list dialog: table by filter', () => {
  it.each([
    ['momentum', samples.screenRows.momentum, 'momentum-table'],
    ['spread', samples.screenRows.spread, 'spread-table'],
    ['focussed', samples.screenRows.focussed, 'screen-hit-list'],
    ['my-filter', samples.screenRows.focussed, 'screen-hit-list'],
  ])('%s', (filterId, list, testId) => {
    open({ filterId, rows: list });
    const body = screen.getByTestId('full-list-body');
    expect(within(body).getByTestId(testId)).toBeTruthy();
    if (testId !== 'screen-hit-list') {
      expect(within(body).getByTestId(testId).querySelector('table')!.style.tableLayout).toBe('fixed');
    }
  });

  it('the momentum table is at most 880 px wide', () => {
    open({ filterId: 'momentum', rows: samples.screenRows.momentum });
    expect(screen.getByTestId('momentum-table').style.maxWidth).toBe('880px');
  });

  it('deep dive from the dialog opens the AI page', () => {
    open({ rows: [rows[0]] });
    fireEvent.click(screen.getByRole('button', { name: '深聊' }));
    expect(screen.getByTestId('where').textContent).toBe(
      '/ai?q=CN.SHFE.ag2612%20r1&scope=cross&ref=market%3ACN.SHFE.ag2612&sym=CN.SHFE.ag2612',
    );
  });

  it('renders a markup title and note as text', () => {
    open({ title: '<img src=x>', note: '<script>n</script>', hint: '<b>h</b>' });
    expect(document.body.querySelector('img, script, b')).toBeNull();
    expect(screen.getByText('<script>n</script>')).toBeTruthy();
  });
});
