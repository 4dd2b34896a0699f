// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ChainState, EngineHealth, EngineHeartbeat, SymbolHealth } from '../../core/records';
import { readHealth, readHeartbeat } from '../../core/read';
import { checkRowText, checkRows, deriveSelfCheck, expiryText, NOTICE_TEXT, type Notice } from './selfcheck';
import { iso, plainText } from '../../core/ui/Bidi';

const NOW = 1_790_000_000; // 2026-09-21 22:13:20 UTC+8
const sym = (symbol: string, extra: Partial<SymbolHealth> = {}): SymbolHealth => ({ symbol, lag_s: 30, stale: false, ...extra });
const beatAt = (age: number, extra: Partial<EngineHeartbeat> = {}): EngineHeartbeat => ({ alive: true, last_beat: NOW - age, enabled_rules: 12, ...extra });
const health = (extra: Partial<EngineHealth> = {}): EngineHealth => ({ live: true, healthy: true, feeds: [], symbols: [], ...extra });

function notice(notices: Notice[], kind: Notice['kind']): Notice | undefined {
  return notices.find((n) => n.kind === kind);
}

describe('heartbeat', () => {
  it.each<[string, EngineHeartbeat | null, number | null, boolean, string]>([
    ['a fresh beat', beatAt(22), 22, false, '预警引擎心跳正常'],
    ['exactly 120 s old is alive', beatAt(120), 120, false, '预警引擎心跳正常'],
    ['121 s old is lost', beatAt(121), 121, true, '预警引擎无心跳'],
    ['no heartbeat record', null, null, true, '预警引擎无心跳'],
    ['a heartbeat without a beat time', { alive: true }, null, true, '预警引擎无心跳'],
    ['a beat from the future counts as 0 s', beatAt(-30), 0, false, '预警引擎心跳正常'],
  ])('%s', (_name, beat, age, lost, words) => {
    const sc = deriveSelfCheck(health(), beat, [], NOW + 0.9); // now is floored
    expect(sc.beatAge).toBe(age);
    expect(sc.beatLost).toBe(lost);
    expect(sc.summary.split(' · ')[1]).toBe(words);
    expect(sc.alertsFine).toBe(!lost);
  });

  it('the summary counts feeds and silent rules', () => {
    const sc = deriveSelfCheck(
      health({ feeds: [{ name: 'A', connected: true }, { name: 'B', connected: false }, { name: 'C', connected: true }] }),
      beatAt(10, { silent_rules: [{ rule_id: 'r1', symbol: 'X', quiet_h: 18 }, { rule_id: 'r2', symbol: 'Y', quiet_h: 7 }] }),
      [],
      NOW,
    );
    expect(sc.summary).toBe('数据链路 2/3 正常 · 预警引擎心跳正常 · 2 条规则疑似静默');
    expect(sc.feedsFine).toBe(false);
    expect(sc.alertsFine).toBe(false);
    expect(deriveSelfCheck(health(), beatAt(10), [], NOW).summary).toBe('数据链路 0/0 正常 · 预警引擎心跳正常 · 无静默规则');
  });

  it('armed chains are those armed or fired; enabled rules default to 0', () => {
    const chains: ChainState[] = ['armed', 'fired', 'cooldown', 'idle', 'armed', 'weird'].map((phase, i) => ({ symbol: `S${i}`, phase }));
    const sc = deriveSelfCheck(health(), { last_beat: NOW }, chains, NOW);
    expect(sc.armedChains).toBe(3);
    expect(sc.enabledRules).toBe(0);
  });
});

describe('feed lag', () => {
  const symbols = [sym('SC 原油主连', { lag_s: 32 }), sym('BTC CRYPTO 永续', { lag_s: 75 }), sym('CN.SHFE.au2610', { lag_s: 5 })];
  it.each<[string, SymbolHealth[], string]>([
    ['a "合约" feed looks only at 主连 and CRYPTO symbols', symbols, '32s'],
    ['a "合约" feed with no such symbol shows --', [sym('CN.SHFE.au2610', { lag_s: 5 })], '--'],
    ['minutes from 60 s on, rounded', [sym('BTC CRYPTO', { lag_s: 150 })], '3m'],
    ['an absent lag counts as 0', [sym('SC 原油主连', { lag_s: null }), sym('TA PTA 主连', { lag_s: 41 })], '0s'],
  ])('%s', (_name, syms, lag) => {
    const sc = deriveSelfCheck(health({ feeds: [{ name: 'OKX 合约', connected: true }], symbols: syms }), null, [], NOW);
    expect(sc.feeds[0].lag).toBe(lag);
  });

  it('any other feed looks at all symbols; no symbols at all shows --', () => {
    expect(deriveSelfCheck(health({ feeds: [{ name: '国内期货', connected: true }], symbols }), null, [], NOW).feeds[0].lag).toBe('5s');
    expect(deriveSelfCheck(health({ feeds: [{ name: '国内期货', connected: true }] }), null, [], NOW).feeds[0].lag).toBe('--');
  });
});

describe('symbol lists and notice boxes', () => {
  it.each<[string, SymbolHealth[], Partial<Record<Notice['kind'], { first: string; second?: string }>>]>([
    [
      'a plain stale symbol is lagging',
      [sym('CN.SHFE.au2610', { stale: true, lag_s: 540 }), sym('SC 原油主连')],
      { lagging: { first: 'CN.SHFE.au2610（滞后 9 分）', second: NOTICE_TEXT.lagging } },
    ],
    [
      'expired and idle is listed once, in the tail-month box only',
      [sym('MA2509', { stale: true, expired: true, idle: true, lag_s: 7200 })],
      { tailMonth: { first: 'MA2509（2 小时 0 分未更新）', second: NOTICE_TEXT.tailMonth } },
    ],
    [
      'a verified symbol that is also expired goes to the tail month, not 已核实',
      [sym('RU2509', { stale: true, expired: true, note: { reason: '到期', expires_at: NOW + 100 }, lag_s: 90 })],
      { tailMonth: { first: 'RU2509（1 分未更新）' } },
    ],
    [
      'tail month orders expired, then dormant, then idle',
      [
        sym('I1', { stale: true, idle: true, lag_s: 0 }),
        sym('D1', { stale: true, dormant: true, lag_s: 0 }),
        sym('E1', { stale: true, expired: true, lag_s: 0 }),
        sym('X1', { stale: false, expired: true }),
      ],
      { tailMonth: { first: 'E1（0 分未更新）、D1（0 分未更新）、I1（0 分未更新）' } },
    ],
    [
      'six tail-month symbols name four and count six',
      ['A', 'B', 'C', 'D', 'E', 'F'].map((s) => sym(s, { stale: true, dormant: true, lag_s: 45 })),
      { tailMonth: { first: 'A（45 秒未更新）、B（45 秒未更新）、C（45 秒未更新）、D（45 秒未更新） 等 6 个' } },
    ],
    [
      'verified marks with and without a re-check time',
      [
        sym('AU', { stale: true, lag_s: 3 * 3600 + 300, note: { reason: '夜盘停牌', expires_at: NOW + 2 * 3600 + 2000 } }),
        sym('AG', { stale: true, lag_s: 60, note: { reason: '冷门清淡', expires_at: NOW + 20 } }),
        sym('CU', { stale: true, lag_s: 60, note: { reason: '已确认', expires_at: NOW - 1 } }),
        sym('ZN', { stale: true, lag_s: 60, note: { reason: '手工标记' } }),
        sym('PB', { stale: true, lag_s: 60, note: { reason: '半小时', expires_at: NOW + 1790 } }),
      ],
      {
        verified: {
          first: 'AU（3 小时 5 分未更新）、AG（1 分未更新）、CU（1 分未更新）、ZN（1 分未更新）、PB（1 分未更新）',
          second: '夜盘停牌（3 小时后重新确认）；冷门清淡（1 分钟后重新确认）；已确认（已过期）；手工标记；半小时（30 分钟后重新确认）',
        },
      },
    ],
    [
      'doubtful symbols with their quality notes; suspect keeps a stale symbol out of lagging',
      [sym('SC', { suspect: true, stale: true, quality_note: '跳价无成交' }), sym('TA', { suspect: true, quality_note: '价格偏离' }), sym('FU', { suspect: true })],
      { doubtful: { first: 'SC、TA、FU', second: `跳价无成交；价格偏离${NOTICE_TEXT.doubtful}` } },
    ],
    [
      'quarantined symbols with their cut in exchange time',
      [sym('PG', { quarantine_cut: NOW }), sym('EB', { quarantine_cut: 0 })],
      { quarantined: { first: 'PG（09-21 22:13 之后）', second: NOTICE_TEXT.quarantined } },
    ],
    ['no box when nothing is wrong', [sym('SC 原油主连'), sym('TA', { idle: true })], {}],
  ])('%s', (_name, symbols, want) => {
    const sc = deriveSelfCheck(health({ symbols }), beatAt(5), [], NOW);
    expect(sc.notices.map((n) => n.kind)).toEqual(Object.keys(want).sort((a, b) => ORDER.indexOf(a) - ORDER.indexOf(b)));
    for (const [kind, texts] of Object.entries(want)) {
      const n = notice(sc.notices, kind as Notice['kind']);
      expect(plainText(n?.first ?? '')).toBe(texts.first);
      if (texts.second !== undefined) expect(plainText(n?.second ?? '')).toBe(texts.second);
    }
  });

  it('marks the engine\'s words in the boxes: every symbol, quality note and reason stands apart', () => {
    const sc = deriveSelfCheck(
      health({ symbols: [sym('名\u202e', { stale: true, lag_s: 60 }), sym('SC', { suspect: true, quality_note: '跳价\u202e' })] }),
      beatAt(5),
      [],
      NOW,
    );
    expect(notice(sc.notices, 'lagging')?.first).toBe(`${iso('名\u202e')}（滞后 1 分）`);
    expect(notice(sc.notices, 'doubtful')).toMatchObject({ first: iso('SC'), second: `${iso('跳价\u202e')}${NOTICE_TEXT.doubtful}` });
  });

  it('boxes come in their fixed order with their leads and tones', () => {
    const sc = deriveSelfCheck(
      health({
        symbols: [
          sym('T', { stale: true, expired: true }),
          sym('V', { stale: true, note: { reason: 'r' } }),
          sym('Q', { quarantine_cut: NOW }),
          sym('S', { suspect: true }),
          sym('L', { stale: true }),
        ],
      }),
      null,
      [],
      NOW,
    );
    expect(sc.notices.map((n) => [n.kind, n.tone, n.lead])).toEqual([
      ['lagging', 'up', '数据滞后：'],
      ['doubtful', 'warn', '行情不可信：'],
      ['quarantined', 'neutral', '历史已隔离：'],
      ['verified', 'neutral', '已核实：'],
      ['tailMonth', 'neutral', '尾月合约（非故障）：'],
    ]);
    expect(sc.lagging.map((s) => s.symbol)).toEqual(['L']);
    expect(sc.feedsFine).toBe(false);
  });

  it('the notice texts are word for word', () => {
    expect(NOTICE_TEXT.lagging).toBe('这些品种本来有成交，现在没有新行情 —— 值得查一下。');
    expect(NOTICE_TEXT.doubtful).toBe('。 链路是通的，是价格本身不对 —— 这批 K 线不参与指标计算，图上不画均线与 MACD。');
    expect(NOTICE_TEXT.quarantined).toBe(
      '这段之后的数据判定不可信（无成交却在跳价），已移出主目录、不再参与指标与回测。 数据停在这里是设计，不是断流。',
    );
    expect(NOTICE_TEXT.tailMonth).toBe(
      '合约到期或流动性枯竭之后就不会再出新 K 线 —— 这不是数据断了， 所以不进待办。判定依据：持仓归零、已过合约月份，或停了 6 小时以上 且最后 20 分钟成交极少。',
    );
  });

  it('expiry text edges', () => {
    expect([0, -5, 1, 89, 91, 3599, 3600, 5400].map((left) => expiryText(NOW + left, NOW))).toEqual([
      '已过期',
      '已过期',
      '1 分钟后重新确认',
      '1 分钟后重新确认',
      '2 分钟后重新确认',
      '60 分钟后重新确认',
      '1 小时后重新确认',
      '2 小时后重新确认',
    ]);
  });
});

const ORDER = ['lagging', 'doubtful', 'quarantined', 'verified', 'tailMonth'];

describe('hostile records', () => {
  it.each<[string, unknown, unknown]>([
    ['nothing at all', null, null],
    ['not objects', 'x', 42],
    ['wrong types everywhere', { live: 'yes', feeds: 'a', symbols: [null, 3, { symbol: 5, stale: 'true', lag_s: '9' }] }, { last_beat: '1', silent_rules: {} }],
  ])('%s never throw and read as empty', (_name, h, b) => {
    const sc = deriveSelfCheck(readHealth(h), readHeartbeat(b), undefined, NOW);
    expect(sc.feedsTotal).toBe(0);
    expect(sc.notices).toEqual([]);
    expect(sc.beatLost).toBe(true);
    expect(checkRows(readHealth(h)).map((r) => r.name)).toEqual(['资讯抓取', '预警引擎', ...(h && typeof h === 'object' ? ['--'] : [])]);
  });
});

describe('chain health rows', () => {
  it('feeds, news fetching, the alert engine and the first two symbols', () => {
    const rows = checkRows(
      health({
        feeds: [{ name: '国内期货', connected: true }, { name: 'OKX 合约', connected: false }],
        symbols: [sym('SC 原油主连', { lag_s: 32 }), sym('AU', { stale: true, lag_s: 600 }), sym('third')],
      }),
    );
    expect(rows.map((r) => [r.name, checkRowText(r)])).toEqual([
      [`${iso('国内期货')} 合约`, '正常'],
      [iso('OKX 合约'), '断开'],
      ['资讯抓取', '48 秒前'],
      ['预警引擎', '2 秒前'],
      [iso('SC 原油主连'), '32 秒前'],
      [iso('AU'), '断开'],
    ]);
    expect(checkRowText({ name: 'x', ok: true, lag: 150 })).toBe('3 分钟前');
    expect(checkRowText({ name: 'x', ok: true, lag: 0 })).toBe('正常');
  });
});
