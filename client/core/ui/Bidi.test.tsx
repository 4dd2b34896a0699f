import { afterEach, describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { FailureRegistry } from '../failures';
import { LostServerBanner } from '../frame/LostServerBanner';
import { SessionChip } from '../frame/SessionChip';
import { SessionStore } from '../frame/sessionStore';
import { Sidebar } from '../frame/Sidebar';
import { CommandPalette } from '../palette/CommandPalette';
import { closePalette, openPalette } from '../palette/paletteStore';
import type { TradingSession, User } from '../records';
import { samples } from '../samples';
import { FakeUpdater, fakeUpdate, settle, shellStore } from '../update/fakeUpdater';
import { UpdateToast } from '../update/UpdateToast';
import { CurrentUser } from '../user';
import { BookCards } from '../widgets/BookCards';
import { FullListDialog } from '../widgets/FullListDialog';
import { RuleChainsCard } from '../widgets/RuleChainsCard';
import { ExpiryTable, MomentumTable, ScreenHitList, SpreadTable } from '../widgets/ScreenTables';
import { SignalCard } from '../widgets/SignalCard';
import { InRouter } from '../widgets/testRouter';
import { EngineText, FSI, MixedText, PDI, cleanEngineText, engine, iso, isolated, plainText } from './Bidi';
import { RLO, checkIsolation, hostile } from './bidiCheck';

describe('marking and rendering engine text', () => {
  it.each([
    ['plain', 'SC 原油主连', `${FSI}SC 原油主连${PDI}`],
    ['an unterminated override', `名${RLO}`, `${FSI}名${RLO}${PDI}`],
    // its own isolation controls would close the mark early and let the override out
    ['stray isolation controls', `a\u2069${RLO}\u2066b\u2067\u2068`, `${FSI}a${RLO}b${PDI}`],
  ])('iso of %s', (_name, text, marked) => {
    expect(iso(text)).toBe(marked);
    expect(plainText(iso(text))).toBe(cleanEngineText(text));
  });

  it('iso of nothing is the fallback, unmarked', () => {
    expect([iso(null), iso(undefined), iso(undefined, '—')]).toEqual(['--', '--', '—']);
  });

  it('MixedText renders each marked value as an isolated element and the rest as it is', () => {
    const { container } = render(<MixedText>{`交易中 · ${iso(`日盘${RLO}`)} 与 ${iso('CN.X.a1')}`}</MixedText>);
    expect(container.textContent).toBe(`交易中 · 日盘${RLO} 与 CN.X.a1`);
    const boxes = [...container.querySelectorAll('bdi')];
    expect(boxes.map((b) => [b.textContent, b.getAttribute('dir'), b.className])).toEqual([
      [`日盘${RLO}`, 'auto', 'bidi'],
      ['CN.X.a1', 'auto', 'bidi'],
    ]);
    expect(checkIsolation(container).leaks).toEqual([]);
  });

  it('MixedText of an unmarked text is the text', () => {
    const { container } = render(<MixedText>{'没有引擎文字'}</MixedText>);
    expect(container.innerHTML).toBe('没有引擎文字');
  });

  it('EngineText and isolated() give the same isolated element; engine() drops stray controls', () => {
    const { container } = render(
      <>
        <EngineText className="mono" title="t">{`名\u2069${RLO}`}</EngineText>
        <span {...isolated('tnum')}>{engine(`x${RLO}`)}</span>
        <EngineText fallback="--">{null}</EngineText>
      </>,
    );
    const [a, b, c] = [...container.children];
    expect([a.tagName, a.getAttribute('dir'), a.className, a.getAttribute('title'), a.textContent]).toEqual(['BDI', 'auto', 'bidi mono', 't', `名${RLO}`]);
    expect([b.getAttribute('dir'), b.className]).toEqual(['auto', 'bidi tnum']);
    expect(c.textContent).toBe('--');
    expect(checkIsolation(container).leaks).toEqual([]);
  });

  it('the check finds a leak in a view that shows engine text bare (it is not a check that always passes)', () => {
    const { container } = render(
      <div title={`把主图切到 名${RLO} 之后`}>
        <span>{`名${RLO}`}</span> CN.X.a1
        <span dir="auto">{`名${RLO}`}</span>
        <bdi className="bidi">{`名${RLO} 后缀`}</bdi>
      </div>,
    );
    const report = checkIsolation(container);
    expect(report.leaks).toHaveLength(4);
    expect(report.leaks.join('\n')).toMatch(/not isolated[\s\S]*without the shared style[\s\S]*words after the override[\s\S]*tooltip not closed/);
  });
});

/** A guard for waits on a loaded machine; each wait ends as soon as its condition holds. */
const GUARD = { timeout: 10_000 };

/** Renders a view and answers the isolation report of the whole document once the view shows its engine text. */
async function shown(view: ReactElement, ready: () => unknown = () => undefined) {
  render(view);
  await waitFor(() => expect(ready()).toBeTruthy(), GUARD);
  return checkIsolation(document.body);
}

const NOW = Math.floor(Date.now() / 1000);
const rows = hostile(samples.screenRows);
const chainsAtTrigger = hostile(
  Array.from({ length: 11 }, (_, i) => ({ symbol: `CN.X.s${i}`, rule_id: `rule-${i}`, phase: 'armed', stage: 3, chain_len: 3, ttl_left: 4, cooldown_until: NOW + 600 })),
);

describe('every core view isolates the engine text it shows', () => {
  afterEach(() => closePalette());

  it.each<[string, () => ReactElement]>([
    ['momentum table (sm)', () => <InRouter><MomentumTable rows={rows.momentum} /></InRouter>],
    ['momentum table (md)', () => <InRouter><MomentumTable rows={rows.momentum} size="md" /></InRouter>],
    ['spread table (sm), with sector rows', () => <InRouter><SpreadTable rows={rows.spread} /></InRouter>],
    ['spread table (md)', () => <InRouter><SpreadTable rows={rows.spread} size="md" /></InRouter>],
    ['expiry table', () => <InRouter><ExpiryTable rows={hostile([{ name: '沪铜', symbol: 'CN.SHFE.cu2612', sector: '有色', days: 2, expiry: '2026-11-25', contracts: 8 }, { product_name: '豆粕', estimated: true, expiry: '2026-12-07', days: 9 }, { symbol: 'CN.X.a1', trading_day: '2026-10-16' }])} /></InRouter>],
    ['screen-hit list', () => <InRouter><ScreenHitList rows={rows.focussed} /></InRouter>],
    ['full list dialog', () => <InRouter><FullListDialog title={`名${RLO}`} hint="15 日收益率排序" note={`按日线${RLO}`} rows={rows.momentum} filterId="momentum" onClose={() => undefined} /></InRouter>],
    ['rule chains card, expanded, with more trigger symbols than buttons', () => <InRouter><RuleChainsCard chains={chainsAtTrigger} onFocus={() => undefined} now={NOW} defaultExpanded /></InRouter>],
    ['signal card', () => <InRouter><SignalCard signal={hostile(samples.signals[0])} now={NOW} /></InRouter>],
    ['book cards', () => <BookCards books={hostile(samples.books.books)} onPick={() => undefined} onSetCapital={() => undefined} />],
    ['lost-server banner', () => {
      const reg = new FailureRegistry();
      for (const p of ['/api/a', '/api/b', '/api/c', '/api/d']) reg.record(`${p}/${RLO}`, `Unexpected token ${RLO}`);
      return <LostServerBanner registry={reg} probe={() => undefined} />;
    }],
  ])('%s', async (_name, view) => {
    const report = await shown(view(), () => checkIsolation().texts > 0);
    expect(report.leaks).toEqual([]);
  });

  it.each<[string, TradingSession]>([
    ['open, with its countdown', { state: 'open', label: `日盘${RLO}`, next_label: `午休${RLO}`, next_change_in_s: 1800, trading_day: `2026-10-16${RLO}` }],
    ['a holiday without a night session', { state: 'holiday', label: `节假日${RLO}`, next_label: `周一开盘${RLO}`, trading_day: `2026-10-08${RLO}` }],
  ])('session chip: %s', async (_name, session) => {
    const store = new SessionStore(async () => session);
    const report = await shown(<SessionChip store={store} />, () => screen.queryByTestId('session-chip'));
    expect(report.texts).toBeGreaterThanOrEqual(2);
    expect(report.titles).toBe(1);
    expect(report.leaks).toEqual([]);
  });

  it('sidebar user card', async () => {
    const store = new CurrentUser(async () => hostile<User>({ uid: 1, username: 'trader', role: 'member', is_admin: false, perms: {}, labels: {} }));
    const report = await shown(<MemoryRouter><Sidebar store={store} /></MemoryRouter>, () => screen.getByTestId('user-card').textContent?.includes(RLO));
    expect(report.leaks).toEqual([]);
  });

  it('command palette: every group, with and without a query', async () => {
    const meta = hostile({ symbols: [{ uid: 'CN.SHFE.au2610', code: 'au2610', name: '黄金 2610', exchange: 'SHFE' }, { uid: 'CN.INE.sc', code: 'sc', name: '原油主连', is_continuous: true }] });
    const sources = {
      signals: async () => ({ signals: hostile(samples.signals) }),
      chains: async () => ({ chains: hostile(samples.chains) }),
      digest: async () => hostile(samples.digest),
      meta: async () => meta,
    };
    localStorage.setItem('lumen.recentSymbols', JSON.stringify([`CN.SHFE.au2610${RLO}`]));
    render(<MemoryRouter><CommandPalette sources={sources} /></MemoryRouter>);
    act(() => openPalette());
    await waitFor(() => expect(screen.getByRole('group', { name: '规则链路' })).toBeTruthy(), GUARD);
    let report = checkIsolation();
    expect(report.texts).toBeGreaterThan(5);
    expect(report.leaks).toEqual([]);

    // A query that finds instruments, signals, news and chains, then the AI item with the query itself.
    await userEvent.setup().type(screen.getByRole('combobox'), `原油${RLO}`);
    await waitFor(() => expect(screen.getByRole('group', { name: '没找到？交给 AI' })).toBeTruthy(), GUARD);
    report = checkIsolation();
    expect(report.leaks).toEqual([]);
  });

  it.each([
    ['offered with its notes', (u: FakeUpdater) => u.answer(fakeUpdate({ version: `0.3.0${RLO}`, currentVersion: '0.2.3', notes: `修复\n新增${RLO}` }))],
    ['failed', (u: FakeUpdater) => u.answer({ fail: new Error(`签名不对${RLO}`) })],
  ])('update toast: %s', async (_name, setUp) => {
    const updater = new FakeUpdater();
    setUp(updater);
    const store = shellStore(updater);
    render(<UpdateToast store={store} />);
    await act(async () => {
      await store.check();
      await settle();
    });
    const report = checkIsolation();
    expect(report.texts).toBeGreaterThan(0);
    expect(report.leaks).toEqual([]);
  });
});
