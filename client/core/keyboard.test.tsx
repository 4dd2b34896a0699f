import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { HashRouter, Route, Routes, useLocation } from 'react-router-dom';
import { escapeDepth, pushEscape, runEscape } from './frame/escape';
import { HotkeyNavigation } from './frame/HotkeyNavigation';
import { PageHeader } from './frame/PageHeader';
import { installKeyboard, NAVIGATE_EVENT } from './keyboard';
import { closePalette, isPaletteOpen } from './palette/paletteStore';
import { Dropdown } from './ui/Dropdown';

function Where() {
  const loc = useLocation();
  return <output data-testid="where">{loc.pathname + loc.search}</output>;
}

function Harness({ header = false }: { header?: boolean }) {
  return (
    <HashRouter>
      <HotkeyNavigation />
      <Where />
      {header && <PageHeader title="测试" />}
      <input aria-label="field" />
      <textarea aria-label="area" />
      <select aria-label="choice">
        <option>a</option>
      </select>
      <div aria-label="editor" contentEditable suppressContentEditableWarning>
        <span>text</span>
      </div>
      <Routes>
        <Route path="*" element={null} />
      </Routes>
    </HashRouter>
  );
}

let uninstall: () => void = () => {};
beforeEach(() => {
  window.location.hash = '#/';
  uninstall = installKeyboard();
});
afterEach(() => {
  uninstall();
  closePalette();
});

const where = () => screen.getByTestId('where').textContent;
const altDigit = (target: Element, d: string, extra: Partial<KeyboardEventInit> = {}) =>
  act(() => void fireEvent.keyDown(target, { key: d, code: `Digit${d}`, altKey: true, ...extra }));

describe('Alt+digit navigation', () => {
  it.each([
    ['3', '/trade'], ['2', '/ai'], ['4', '/news'], ['5', '/research'], ['1', '/'],
  ])('Alt+%s opens %s', (digit, path) => {
    window.location.hash = '#/settings';
    render(<Harness />);
    expect(where()).toBe('/settings');
    altDigit(document.body, digit);
    expect(where()).toBe(path);
  });

  it('reads the physical key, so a layout that turns Alt+3 into another character still works', () => {
    render(<Harness />);
    altDigit(document.body, '3', { key: '£' });
    expect(where()).toBe('/trade');
  });

  it.each(['field', 'area', 'choice', 'editor'])('does nothing while typing in the %s', (label) => {
    render(<Harness />);
    const target = label === 'editor' ? screen.getByLabelText(label).querySelector('span')! : screen.getByLabelText(label);
    altDigit(target, '3');
    expect(where()).toBe('/');
  });

  it.each([
    ['Alt+6', { key: '6', code: 'Digit6', altKey: true }],
    ['Ctrl+Alt+3', { key: '3', code: 'Digit3', altKey: true, ctrlKey: true }],
    ['3 alone', { key: '3', code: 'Digit3' }],
  ])('%s does nothing', (_name, init) => {
    render(<Harness />);
    act(() => void fireEvent.keyDown(document.body, init));
    expect(where()).toBe('/');
  });

  it('suppresses the browser action and follows hotkeys:navigate raised by anyone', () => {
    render(<Harness />);
    const ev = new KeyboardEvent('keydown', { key: '3', code: 'Digit3', altKey: true, bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(ev));
    expect(ev.defaultPrevented).toBe(true);
    act(() => void window.dispatchEvent(new CustomEvent(NAVIGATE_EVENT, { detail: '/settings' })));
    expect(where()).toBe('/settings');
  });
});

describe('Escape stack', () => {
  it('asks the most recent handler first and stops at the first that consumes the key', () => {
    const calls: string[] = [];
    const a = () => (calls.push('a'), true);
    const b = () => (calls.push('b'), false);
    const offA = pushEscape(a);
    const offB = pushEscape(b);
    expect(runEscape()).toBe(true);
    expect(calls).toEqual(['b', 'a']);
    offB();
    offA();
    expect(runEscape()).toBe(false);
  });

  it('unregistering removes the most recent registration of that handler only', () => {
    const calls: string[] = [];
    const h = () => (calls.push('h'), false);
    const g = () => (calls.push('g'), false);
    const depth = escapeDepth();
    const off1 = pushEscape(h);
    pushEscape(g);
    const off2 = pushEscape(h);
    off2();
    off2(); // a second call changes nothing
    runEscape();
    expect(calls).toEqual(['g', 'h']);
    off1();
    expect(escapeDepth()).toBe(depth + 1);
  });

  function TwoMenus() {
    const [a, setA] = useState<'x' | 'y'>('x');
    const [b, setB] = useState<'x' | 'y'>('x');
    const opts = [
      { value: 'x' as const, label: 'X 选项' },
      { value: 'y' as const, label: 'Y 选项', hint: '提示' },
    ];
    return (
      <div>
        <Dropdown ariaLabel="甲" options={opts} value={a} onChange={setA} />
        <Dropdown ariaLabel="乙" options={opts} value={b} onChange={setB} />
        <p>外面</p>
      </div>
    );
  }

  it('opening one drop-down with the mouse closes the other (the press is outside it)', async () => {
    render(<TwoMenus />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '乙' }));
    await user.click(screen.getByRole('button', { name: '甲' }));
    expect(screen.getAllByRole('listbox')).toHaveLength(1);
    expect(screen.getByRole('button', { name: '甲' }).getAttribute('aria-expanded')).toBe('true');
  });

  it('Escape with two open drop-downs closes only the most recently opened one', () => {
    render(<TwoMenus />);
    // open both without outside presses between them (keyboard opening)
    fireEvent.keyDown(screen.getByRole('button', { name: '甲' }), { key: 'ArrowDown' });
    fireEvent.keyDown(screen.getByRole('button', { name: '乙' }), { key: 'ArrowDown' });
    expect(screen.getAllByRole('listbox')).toHaveLength(2);
    act(() => void fireEvent.keyDown(document.body, { key: 'Escape' }));
    expect(screen.getByRole('button', { name: '乙' }).getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('button', { name: '甲' }).getAttribute('aria-expanded')).toBe('true');
    act(() => void fireEvent.keyDown(document.body, { key: 'Escape' }));
    expect(screen.queryAllByRole('listbox')).toHaveLength(0);
  });

  it('a drop-down closes on choosing and on a press outside; choosing reports the value', async () => {
    render(<TwoMenus />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '甲' }));
    await user.click(screen.getByRole('option', { name: /Y 选项/ }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('button', { name: '甲' }).textContent).toContain('Y 选项');
    await user.click(screen.getByRole('button', { name: '甲' }));
    await user.click(screen.getByText('外面'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

describe('Ctrl+K and the ask-AI box', () => {
  it.each([
    ['Ctrl', { ctrlKey: true }],
    ['⌘', { metaKey: true }],
  ])('%s+K opens the palette even inside an input while a header is shown', (_n, mods) => {
    render(<Harness header />);
    const ev = new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', bubbles: true, cancelable: true, ...mods });
    act(() => void screen.getByLabelText('field').dispatchEvent(ev));
    expect(isPaletteOpen()).toBe(true);
    expect(ev.defaultPrevented).toBe(true);
  });

  it('Ctrl+K does nothing without a header', () => {
    render(<Harness />);
    fireEvent.keyDown(document.body, { key: 'k', code: 'KeyK', ctrlKey: true });
    expect(isPaletteOpen()).toBe(false);
  });

  it('Enter takes the trimmed question to the AI page and clears the box; Escape clears it', async () => {
    render(<Harness header />);
    const user = userEvent.setup();
    const box = screen.getByPlaceholderText('问 AI —— 回车带着这句话去对话页') as HTMLInputElement;
    await user.type(box, '   {Enter}');
    expect(where()).toBe('/');
    await user.type(box, '  原油 & 甲醇?  {Enter}');
    expect(where()).toBe(`/ai?q=${encodeURIComponent('原油 & 甲醇?')}`);
    expect(box.value).toBe('');
    await user.type(box, '半句话{Escape}');
    expect(box.value).toBe('');
    expect(document.activeElement).not.toBe(box);
  });

  it('the key-cap names the platform modifier and opens the palette', async () => {
    render(<Harness header />);
    const cap = screen.getByRole('button', { name: '全局搜索（Ctrl K）' });
    expect(cap.textContent).toBe('Ctrl K');
    await userEvent.setup().click(cap);
    expect(isPaletteOpen()).toBe(true);
  });
});
