import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { samples } from '../samples';
import { colors } from '../frame/tokens';
import { SignalCard } from './SignalCard';
import { signalQuestionRoute } from './routes';
import { InRouter } from './testRouter';
import { iso } from '../ui/Bidi';

/** Matches the innermost element whose whole text is the given one (engine words in it are elements of their own). */
const wholeText = (text: string) => (_: string, el: Element | null) => el?.textContent === text && [...el.children].every((c) => c.textContent !== text);

const NOW = 1_800_000_000;
const sig = {
  dedup_key: 'SC:trend-pullback:20261015-0730',
  rule_id: 'trend-pullback-m15',
  symbol: 'SC 原油主连',
  direction: 'long',
  timeframe: '15m',
  fired_at: NOW - 180,
  trigger_price: 578.4,
  trading_day: '2026-10-15',
  read: false,
  tentative: true,
  priority: 'high',
  context: { ema20: 574.2, rsi14: 58.3, skipped: null },
};

const hex = (c: string) => {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
};

describe('signal card', () => {
  it('shows direction, symbol, time, rule, price, tags, context and day', () => {
    render(
      <InRouter>
        <SignalCard signal={sig} now={NOW} />
      </InRouter>,
    );
    const card = screen.getByTestId('signal-card');
    expect(card.getAttribute('title')).toBe('点一下，主图跳到这个标的并标出它的触发价');
    for (const text of ['偏多', 'SC 原油主连', 'trend-pullback-m15 · 15m', '578.40', '触发价', '高优先', '盘中预报', '2026-10-15 · 3 分钟前', '问为什么 →'])
      expect(screen.getByText(wholeText(text))).toBeTruthy();
    const ctx = screen.getByTestId('signal-context');
    expect(ctx.textContent).toBe('ema20 574 · rsi14 58.30');
    // The context names are the engine's: isolated in the tooltip as on the card.
    expect(ctx.getAttribute('title')).toBe(`${iso('ema20')} 574 · ${iso('rsi14')} 58.30`);
    expect(screen.getByTestId('unread-bar')).toBeTruthy();
  });

  it('"问为什么 →" navigates to the exact question route without clicking the card', () => {
    const onFocus = vi.fn();
    render(
      <InRouter>
        <SignalCard signal={sig} onFocus={onFocus} now={NOW} />
      </InRouter>,
    );
    fireEvent.click(screen.getByRole('button', { name: '问为什么 →' }));
    expect(onFocus).not.toHaveBeenCalled();
    const where = screen.getByTestId('where').textContent;
    expect(where).toBe(signalQuestionRoute(sig));
    expect(where).toBe(
      '/ai?q=%E4%B8%BA%E4%BB%80%E4%B9%88%20SC%20%E5%8E%9F%E6%B2%B9%E4%B8%BB%E8%BF%9E%20%E5%9C%A8%2015m%20' +
        '%E8%A7%A6%E5%8F%91%20trend-pullback-m15%EF%BC%9F%0A%0A%E4%BF%A1%E5%8F%B7%20dedup_key%EF%BC%9A' +
        'SC%3Atrend-pullback%3A20261015-0730&scope=cross&sym=SC%20%E5%8E%9F%E6%B2%B9%E4%B8%BB%E8%BF%9E&auto=1',
    );
  });

  it('reports the path instead when the page takes it, and focus on a card click or Enter', () => {
    const onFocus = vi.fn();
    const onOpen = vi.fn();
    render(
      <InRouter>
        <SignalCard signal={sig} onFocus={onFocus} onOpen={onOpen} now={NOW} />
      </InRouter>,
    );
    const ask = screen.getByRole('button', { name: '问为什么 →' });
    fireEvent.click(ask);
    fireEvent.keyDown(ask, { key: 'Enter' });
    expect(onOpen).toHaveBeenCalledWith(signalQuestionRoute(sig));
    expect(onFocus).not.toHaveBeenCalled();
    expect(screen.getByTestId('where').textContent).toBe('/start');
    fireEvent.click(screen.getByText('578.40'));
    fireEvent.keyDown(screen.getByTestId('signal-card'), { key: 'Enter' });
    expect(onFocus).toHaveBeenCalledTimes(2);
    expect(onFocus.mock.calls[0][0]).toMatchObject({ dedup_key: sig.dedup_key, trigger_price: 578.4, symbol: 'SC 原油主连' });
  });

  it.each([
    ['selected', { selected: true }, 'rgba(76, 125, 255, 0.1)', colors.primary, true],
    ['read', { read: true }, hex(colors.surface), colors.lineStrong, false],
    ['unread', {}, hex(colors.card), colors.lineStrong, true],
  ])('%s look', (_, props, background, border, bar) => {
    render(
      <InRouter>
        <SignalCard signal={sig} now={NOW} {...props} />
      </InRouter>,
    );
    const card = screen.getByTestId('signal-card');
    expect(card.style.background).toBe(background);
    expect(card.style.border.replace(/\s/g, '')).toContain(border.startsWith('#') ? hex(border).replace(/\s/g, '') : border.replace(/\s/g, ''));
    expect(screen.queryByTestId('unread-bar') !== null).toBe(bar);
  });

  it.each([
    ['short', '偏空', 'down'],
    ['sideways', '异动', 'primary'],
  ])('direction %s is tagged %s', (direction, label, tone) => {
    render(
      <InRouter>
        <SignalCard signal={{ ...sig, direction }} now={NOW} />
      </InRouter>,
    );
    expect(screen.getByText(label).getAttribute('data-tone')).toBe(tone);
  });

  it('uses the signal\'s own read flag when the page gives none', () => {
    render(
      <InRouter>
        <SignalCard signal={samples.signals[2]} />
      </InRouter>,
    );
    expect(screen.getByTestId('signal-card').dataset.read).toBe('true');
    expect(screen.queryByTestId('unread-bar')).toBeNull();
  });

  it('shows "--" for a record of nulls and renders markup as text', () => {
    const { container, rerender } = render(
      <InRouter>
        <SignalCard signal={null} now={NOW} />
      </InRouter>,
    );
    // rule · timeframe, and trading day · relative time
    expect(screen.getAllByText(wholeText('-- · --'))).toHaveLength(2);
    // symbol, clock time and trigger price; rule, timeframe and trading day inside those two lines
    expect(screen.getAllByText('--')).toHaveLength(6);
    expect(screen.queryByTestId('signal-context')).toBeNull();
    rerender(
      <InRouter>
        <SignalCard
          signal={{
            symbol: '<img src=x onerror=alert(1)>',
            rule_id: '<script>x</script>',
            timeframe: 5,
            fired_at: 'now',
            trigger_price: 'NaN',
            priority: ['high'],
            tentative: 'yes',
            context: '<i>ctx</i>',
            trading_day: null,
          }}
          now={NOW}
        />
      </InRouter>,
    );
    expect(container.querySelector('img, script, i')).toBeNull();
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(screen.getByText(wholeText('<script>x</script> · --'))).toBeTruthy();
    expect(screen.queryByText('高优先')).toBeNull();
    expect(screen.queryByText('盘中预报')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '问为什么 →' }));
    expect(screen.getByTestId('where').textContent).toContain('&sym=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E&auto=1');
  });
});
