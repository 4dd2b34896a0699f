import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter } from 'react-router-dom';
import type { EngineHealth, NewsDigest } from '../../core/records';
import { samples } from '../../core/samples';
import { RLO, checkIsolation, hostile } from '../../core/ui/bidiCheck';
import { FocusCard } from './FocusCard';
import { ChainHealthCard, NewsGlance } from './Rail';
import { SelfCheckPanel, SilentRulesStrip } from './SelfCheckPanel';

const NOW = Math.floor(Date.now() / 1000);

/** An engine whose symbols fill every notice box: lagging, doubtful, quarantined, verified and tail month. */
const health = hostile<EngineHealth>({
  live: true,
  healthy: false,
  feeds: [
    { name: '国内期货', connected: true },
    { name: 'OKX 合约', connected: false },
  ],
  symbols: [
    { symbol: 'CN.SHFE.au2610', stale: true, lag_s: 600 },
    { symbol: 'CN.CZCE.MA509', stale: true, expired: true, lag_s: 7200 },
    { symbol: 'CN.SHFE.ag2612', stale: true, lag_s: 900, note: { reason: '夜盘停牌', expires_at: NOW + 3600 } },
    { symbol: 'CN.INE.sc2612', suspect: true, quality_note: '跳价无成交' },
    { symbol: 'CN.DCE.pg2611', quarantine_cut: NOW - 3600 },
  ],
});
const chains = hostile(samples.chains).map((c, i) => (i === 0 ? { ...c, cooldown_until: NOW + 900 } : c));
const digest = hostile<NewsDigest>({
  ...samples.digest,
  sources: [
    { source: 'sina', label: '新浪', ok: false, stale: false, fail_streak: 3 },
    { source: 'wscn', label: '华尔街见闻', ok: false, stale: false, fail_streak: 1 },
    { source: 'jin10', label: '金十', ok: true, stale: false, fetched: 9 },
  ],
});

function check(view: ReactElement) {
  render(<MemoryRouter>{view}</MemoryRouter>);
  const report = checkIsolation();
  expect(report.texts, 'the view shows the engine text').toBeGreaterThan(0);
  return report;
}

describe('every view of the Today page isolates the engine text it shows', () => {
  it.each<[string, () => ReactElement]>([
    ['self-check panel with every notice box', () => <SelfCheckPanel health={health} beat={hostile(samples.engine)} chains={chains} now={NOW} />],
    ['self-check panel of a read-only engine with its own note', () => <SelfCheckPanel health={hostile({ live: false, note: '只读' })} beat={null} chains={[]} now={NOW} />],
    ['silent-rules strip', () => <SilentRulesStrip rules={hostile(samples.engine).silent_rules ?? []} now={NOW} />],
    ['chain health card', () => <ChainHealthCard health={health} chains={chains} />],
    ['news glance, categories and its failing sources', () => <NewsGlance digest={digest} onOpenNews={() => undefined} />],
    ['news glance without clusters, with the engine\'s note', () => <NewsGlance digest={hostile({ clusters: [], note: '资讯抓取未启动' })} onOpenNews={() => undefined} />],
    [
      'focus card with the engine\'s filters, note and hits',
      () => (
        <FocusCard
          filters={hostile(samples.filters).map((f) => ({ ...f, id: f.id?.replace(RLO, '') }))}
          activeFilterId="focussed"
          screen={{ filterId: 'focussed', rows: hostile(samples.screenRows.focussed), note: `引擎说明${RLO}`, basis: 'monitored', products: [], productsNote: null }}
          loading={false}
          onSelect={() => undefined}
          onNewFilter={() => undefined}
          onShowAll={() => undefined}
          onDeepDive={() => undefined}
        />
      ),
    ],
    [
      'focus card with the engine\'s note for an empty screen',
      () => (
        <FocusCard
          filters={[]}
          activeFilterId="focussed"
          screen={{ filterId: 'focussed', rows: [], note: `规则都停了${RLO}`, basis: 'monitored', products: [], productsNote: null }}
          loading={false}
          onSelect={() => undefined}
          onNewFilter={() => undefined}
          onShowAll={() => undefined}
          onDeepDive={() => undefined}
        />
      ),
    ],
  ])('%s', (_name, view) => {
    expect(check(view()).leaks).toEqual([]);
  });

  it('news glance, hot list', () => {
    check(<NewsGlance digest={digest} onOpenNews={() => undefined} />);
    fireEvent.click(screen.getByRole('tab', { name: '热点榜' }));
    const report = checkIsolation();
    expect(report.texts).toBeGreaterThan(0);
    expect(report.leaks).toEqual([]);
  });
});
