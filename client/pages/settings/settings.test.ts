import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startTestServer, type Answer, type TestServer } from '../../core/testServer';
import { defaultPreferences, readPreferences, type AlertLevel, type Preferences } from '../../core/prefs';
import {
  amountInput,
  footerParts,
  isDirty,
  levelLocked,
  passwordFailure,
  passwordProblem,
  pctInput,
  readTrading,
  sizeText,
  testConnection,
  toggleLevel,
  visibleSections,
} from './settings';

const prefs = (patch: Partial<Preferences> = {}): Preferences => ({ ...defaultPreferences(), ...patch });

describe('dirty: an edited copy that differs from the engine’s preferences', () => {
  it.each<[string, Preferences | null, Preferences, boolean]>([
    ['no copy yet', null, prefs(), false],
    ['same values', prefs(), prefs(), false],
    ['an amount typed', prefs({ order_amount: 50000 }), prefs(), true],
    ['a level removed', prefs({ alert_levels: ['high', 'normal'] }), prefs(), true],
    // order counts: the levels are kept in the order chosen and the engine keeps them so
    ['same levels in another order', prefs({ alert_levels: ['low', 'high', 'normal'] }), prefs(), true],
    ['quiet hours moved', prefs({ quiet_hours: { enabled: false, start: '22:00', end: '07:30' } }), prefs(), true],
    ['an edit undone by hand', { ...prefs({ order_amount: 1 }), order_amount: null }, prefs(), false],
    ['the engine changed under an untouched copy', prefs(), prefs({ badge_mode: 'dot' }), true],
  ])('%s', (_, edited, stored, want) => {
    expect(isDirty(edited, stored)).toBe(want);
  });
});

describe('digit-only inputs', () => {
  it.each<[string, string, number | null]>([
    ['5万元', '5', 5],
    ['50,000', '50000', 50000],
    ['123456789012', '12345678901', 12345678901],
    ['', '', null],
    ['元', '', null],
    ['-300', '300', 300],
    ['1e6', '16', 16],
    ['0', '', null],
    ['007', '7', 7],
    ['８０００', '', null],
  ])('amount %j → text %j, order_amount %j', (typed, text, value) => {
    expect(amountInput(typed)).toEqual({ text, value });
  });

  it.each<[string, string, number | null]>([
    ['30', '30', 0.3],
    ['30%', '30', 0.3],
    ['100', '10', 0.1],
    ['5.5', '55', 0.55],
    ['', '', null],
  ])('total cap %j → text %j, fraction %j', (typed, text, value) => {
    expect(pctInput(typed)).toEqual({ text, value });
  });
});

describe('alert levels', () => {
  it('plays the clicks: the last level is locked, others are appended', () => {
    let levels: AlertLevel[] = ['high'];
    expect(levelLocked(levels, 'high')).toBe(true);
    expect(toggleLevel(levels, 'high')).toEqual(['high']);
    levels = toggleLevel(levels, 'low');
    expect(levels).toEqual(['high', 'low']);
    expect(levelLocked(levels, 'high')).toBe(false);
    levels = toggleLevel(levels, 'high');
    expect(levels).toEqual(['low']);
    levels = toggleLevel(levels, 'high');
    expect(levels).toEqual(['low', 'high']);
  });
});

describe('the password checks, in their order', () => {
  it.each<[string, string, string, string | null]>([
    ['short and different', '12345', '54321', '新密码至少 6 位'],
    ['short and equal', '12345', '12345', '新密码至少 6 位'],
    ['long enough, repeat differs', '123456', '123457', '两次输入的新密码不一样'],
    ['long enough, repeat empty', '123456', '', '两次输入的新密码不一样'],
    ['fine', '123456', '123456', null],
    ['blanks count as characters', '      ', '      ', null],
  ])('%s', (_, next, repeat, want) => {
    expect(passwordProblem(next, repeat)).toBe(want);
  });

  it.each<[number | null, string]>([
    [400, '旧密码不对，或新密码不合规（至少 6 位、不能和旧的一样）'],
    [429, '试错太多次了，过几分钟再试'],
    [500, '没改成 —— 引擎没响应，稍后再试'],
    [403, '没改成 —— 引擎没响应，稍后再试'],
    [null, '没改成 —— 引擎没响应，稍后再试'],
  ])('status %j', (status, want) => {
    expect(passwordFailure(status)).toBe(want);
  });
});

describe('wording', () => {
  it.each<[number, string]>([
    [0, '0 KB'],
    [1, '<1 KB'],
    [1023, '<1 KB'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
    [5.26 * 1024 * 1024, '5.3 MB'],
    [Number.NaN, '0 KB'],
  ])('size of %j bytes', (bytes, want) => {
    expect(sizeText(bytes)).toBe(want);
  });

  it.each<[unknown, string]>([
    [{ trading: { order_amount: 50000, source: 'prefs' } }, '当前生效：¥50,000（设置页里这个数）'],
    [{ trading: { order_amount: 80000, source: 'config' } }, '当前生效：¥80,000（来自 config/trading.yaml）'],
    [{ trading: { order_amount: 12345, source: 'pct', premium_pct: 0.025 } }, '当前生效：¥12,345（权益 × 3%）'],
    [{ trading: { order_amount: null, source: 'none' } }, '当前生效：—（引擎没接账本）'],
    [{ trading: { order_amount: '5', source: 7 } }, '当前生效：—（引擎没接账本）'],
    [{}, '当前生效：—（引擎没接账本）'],
    [null, '当前生效：—（引擎没接账本）'],
  ])('footer of %j', (answer, want) => {
    const f = footerParts(readTrading(answer));
    expect(`当前生效：${f.amount}${f.source}`).toBe(want);
  });

  it('shows the accounts section to administrators only', () => {
    expect(visibleSections(false).map((s) => s.label)).toEqual(['交易', '提醒', '数据与存储', '连接与运行', '其他']);
    expect(visibleSections(true).map((s) => s.label)).toEqual(['交易', '提醒', '数据与存储', '账号', '连接与运行', '其他']);
  });
});

describe('reading the engine’s preferences', () => {
  it.each<[string, unknown, Partial<Preferences>]>([
    ['nothing', null, {}],
    ['a list', [1, 2], {}],
    ['wrong kinds everywhere', { alert_scope: 3, alert_levels: 'high', quiet_hours: [], quiet_allow: null, badge_mode: {}, order_amount: '50000', max_total_premium_pct: 'x' }, {}],
    ['empty levels', { alert_levels: [] }, {}],
    ['levels with strangers and repeats', { alert_levels: ['low', 'urgent', 'low', 'high'] }, { alert_levels: ['low', 'high'] }],
    ['bad times keep the defaults', { quiet_hours: { enabled: true, start: '25:00', end: '7:30' } }, { quiet_hours: { enabled: true, start: '23:00', end: '07:30' } }],
    ['a fractional or negative amount', { order_amount: -5 }, {}],
    ['a share above one', { max_total_premium_pct: 30 }, {}],
    ['good values', { alert_scope: 'watched', order_amount: 80000, max_total_premium_pct: 0.4, badge_mode: 'off' }, { alert_scope: 'watched', order_amount: 80000, max_total_premium_pct: 0.4, badge_mode: 'off' }],
  ])('%s', (_, raw, want) => {
    const got = readPreferences(raw);
    expect(got).toEqual(prefs(want));
    // the same fields in the same order, whatever the engine sent
    expect(Object.keys(got)).toEqual(Object.keys(defaultPreferences()));
  });
});

describe('the connection test against a real server', () => {
  let server: TestServer;
  beforeAll(async () => {
    server = await startTestServer();
  });
  afterAll(() => server.close());
  beforeEach(() => server.reset());

  const answer = (status: number): Answer => ({ status, body: { ok: status < 300 } });

  it.each<[string, number, number | null, string, 'ok' | 'fail', boolean]>([
    ['health and meta answer', 200, 200, 'tok-1', 'ok', true],
    ['meta refuses the token', 200, 401, 'bad', 'fail', true],
    ['meta fails otherwise', 200, 500, 'tok-1', 'ok', true],
    ['meta forbids', 200, 403, 'tok-1', 'ok', true],
    ['health is not 2xx', 503, 200, 'tok-1', 'fail', false],
    ['health redirects nowhere', 404, 200, '', 'fail', false],
    ['no token: meta without a header', 200, 200, '', 'ok', true],
  ])('%s', async (_, healthStatus, metaStatus, token, want, metaAsked) => {
    server.on('GET /api/health', answer(healthStatus));
    if (metaStatus !== null) server.on('GET /api/meta', answer(metaStatus));
    expect(await testConnection(server.base, token)).toBe(want);
    const health = server.requests.find((r) => r.url === '/api/health');
    expect(health?.headers.authorization).toBeUndefined();
    const meta = server.requests.find((r) => r.url === '/api/meta');
    expect(!!meta).toBe(metaAsked);
    if (meta) expect(meta.headers.authorization).toBe(token ? `Bearer ${token}` : undefined);
  });

  it('fails when nothing answers at the address', async () => {
    const dead = await startTestServer();
    const base = dead.base;
    await dead.close();
    expect(await testConnection(base, 'tok')).toBe('fail');
  });
});
