import { describe, expect, it } from 'vitest';
import {
  bookCell,
  capitalFailure,
  capitalSubjectOf,
  checkForm,
  confirmMatches,
  createdText,
  deleteFailure,
  formOf,
  isOwnAccount,
  isSuccess,
  lastLoginText,
  newAccountForm,
  parseAmount,
  readAccount,
  readAccounts,
  saveFailure,
  validAmount,
  type AccountView,
} from './rules';

/** Unix seconds of a wall-clock moment in exchange time (UTC+8). */
const at = (y: number, mo: number, d: number, h: number, mi: number) => Date.UTC(y, mo - 1, d, h - 8, mi) / 1000;

describe('the capital amount', () => {
  it.each<[string, number | null, boolean]>([
    ['1,000,000', 1_000_000, true],
    ['1_000 000', 1_000_000, true],
    [' 500000 ', 500_000, true],
    ['1，000，000', 1_000_000, true],
    ['10000', 10_000, true],
    ['9999', 9_999, false],
    ['9999.99', 9_999.99, false],
    ['1000000000', 1_000_000_000, true],
    ['1000000000.5', 1_000_000_000.5, false],
    ['1000000001', 1_000_000_001, false],
    ['250000.5', 250_000.5, true],
    ['250000.', 250_000, true],
    // not plain decimals: refused rather than read as numbers
    ['1e6', null, false],
    ['1E6', null, false],
    ['0x186A0', null, false],
    ['0b11000011010100000', null, false],
    ['0o3032400', null, false],
    ['+500000', null, false],
    ['-500000', null, false],
    ['Infinity', null, false],
    ['500000元', null, false],
    ['5.0.0', null, false],
    ['', null, false],
    [' , _ ', null, false],
    ['.', null, false],
  ])('%j reads as %j (valid: %j)', (text, read, valid) => {
    expect(parseAmount(text)).toBe(read);
    expect(validAmount(text)).toBe(valid ? read : null);
  });
});

describe('the last login and creation texts', () => {
  const now = at(2026, 12, 14, 10, 30);
  it.each<[string, number | null, string]>([
    ['never', null, '从未登录'],
    ['today at 09:05', at(2026, 12, 14, 9, 5), '今天 09:05'],
    ['today just after midnight in exchange time (still yesterday in UTC)', at(2026, 12, 14, 0, 10), '今天 00:10'],
    ['yesterday late', at(2026, 12, 13, 23, 59), '12-13 23:59'],
    ['3 March', at(2026, 3, 3, 9, 5), '3-03 09:05'],
    ['a year ago on the same day', at(2025, 12, 14, 9, 5), '12-14 09:05'],
  ])('%s', (_, ts, want) => {
    expect(lastLoginText(ts, now)).toBe(want);
  });

  it('gives the creation date as two-digit month and day in exchange time', () => {
    expect(createdText(at(2026, 3, 5, 1, 0))).toBe('03/05');
    expect(createdText(null)).toBe('--');
  });
});

describe('the drawer form', () => {
  const row = (over: Partial<AccountView> = {}): AccountView => ({
    ...readAccount({ uid: 7, username: 'trader01', perms: { paper: 1, ai: 1 } })!,
    ...over,
  });
  it.each<[string, ReturnType<typeof newAccountForm>, unknown]>([
    ['a new account with a blank name', { ...newAccountForm(), username: '  ', password: 'abcdef' }, { ok: false, message: '填写不完整（密码至少 6 位）' }],
    ['a new account with a short password', { ...newAccountForm(), username: 'bob', password: 'abcde' }, { ok: false, message: '填写不完整（密码至少 6 位）' }],
    [
      'a new account, name trimmed, default permissions',
      { ...newAccountForm(), username: '  bob ', password: 'abcdef' },
      { ok: true, kind: 'create', body: { username: 'bob', password: 'abcdef', perms: { rules: 0, paper: 1, ai: 1, capital: 0 } } },
    ],
    [
      'an edit with the password left empty sends none',
      { ...formOf(row()), disabled: true },
      { ok: true, kind: 'update', uid: 7, body: { perms: { rules: 0, paper: 1, ai: 1, capital: 0 }, disabled: true } },
    ],
    ['an edit with a short password', { ...formOf(row()), password: '12345' }, { ok: false, message: '填写不完整（密码至少 6 位）' }],
    [
      'an edit with a password typed',
      { ...formOf(row()), password: 'secret1' },
      { ok: true, kind: 'update', uid: 7, body: { perms: { rules: 0, paper: 1, ai: 1, capital: 0 }, disabled: false, password: 'secret1' } },
    ],
  ])('%s', (_, form, want) => {
    expect(checkForm(form)).toEqual(want);
  });

  it('reads missing or odd permission values as 0 and keeps a password out of the form', () => {
    const f = formOf(readAccount({ uid: 'u2', username: 'x', perms: { rules: '1', paper: 2, ai: true, capital: null } })!);
    expect(f.perms).toEqual({ rules: 0, paper: 1, ai: 1, capital: 0 });
    expect(f.password).toBe('');
  });

  it.each<[string, Partial<AccountView>, Record<string, unknown> | null, boolean]>([
    ['the same id', { uid: 3, username: 'a' }, { uid: 3, username: 'b' }, true],
    ['an id as text', { uid: 3, username: 'a' }, { uid: '3' }, true],
    ['another id, same name', { uid: 4, username: 'a' }, { uid: 3, username: 'a' }, false],
    ['no id: by name', { uid: 4, username: 'a' }, { uid: null, username: 'a' }, true],
    ['no user known', { uid: 4, username: 'a' }, null, false],
  ])('own account: %s', (_, r, me, want) => {
    expect(isOwnAccount(row(r), me)).toBe(want);
  });
});

describe('the delete confirmation', () => {
  it.each<[string, string, boolean]>([
    ['trader01', 'trader01', true],
    ['  Trader01 ', 'trader01', true],
    ['TRADER01', 'Trader01', true],
    ['trader0', 'trader01', false],
    ['trader 01', 'trader01', false],
    ['', '', false],
  ])('%j for %j: %j', (typed, name, want) => {
    expect(confirmMatches(typed, name)).toBe(want);
  });
});

describe('failure messages by HTTP status', () => {
  it.each<[number | null, string, string, string]>([
    [409, '用户名已存在，或这是最后一个管理员', '重置失败，请重试', '这是最后一个管理员，或引擎正在用的主账号，删不了'],
    [403, '只有管理员能改账号', '只有管理员能改这里的本金', '删除失败，请重试'],
    [400, '填写不完整（密码至少 6 位）', '金额需在 1 万 ~ 10 亿之间', '用户名不对，或者这是你自己的账号'],
    [404, '保存失败，请重试', '这个账号已经不在了，刷新一下', '这个账号已经不在了，刷新一下'],
    [503, '保存失败，请重试', '引擎的数据库没接上，稍后再试', '删除失败，请重试'],
    [500, '保存失败，请重试', '重置失败，请重试', '删除失败，请重试'],
    [null, '保存失败，请重试', '重置失败，请重试', '删除失败，请重试'],
  ])('%j', (status, save, capital, del) => {
    expect([saveFailure(status), capitalFailure(status), deleteFailure(status)]).toEqual([save, capital, del]);
  });

  it.each<[unknown, boolean]>([
    [{ ok: true }, true],
    [{}, true],
    [{ ok: false }, false],
    [null, false],
    [[], false],
    ['ok', false],
  ])('the answer %j is a success: %j', (answer, want) => {
    expect(isSuccess(answer)).toBe(want);
  });
});

describe('reading the account rows', () => {
  it('keeps rows of any shape readable and drops what is not a row', () => {
    const rows = readAccounts({ users: [null, 'x', { uid: 1 }, { uid: 2, username: 'a', is_admin: 1, disabled: 'yes', book: [] }] });
    expect(rows.map((r) => [r.uid, r.username, r.isAdmin, r.disabled, r.book])).toEqual([
      [1, '', false, false, null],
      [2, 'a', true, false, null],
    ]);
    expect(readAccounts({ users: 'nope' })).toEqual([]);
    expect(readAccounts(null)).toEqual([]);
  });

  it.each<[string, Record<string, unknown>, { main: string; sub: string; capital: boolean }]>([
    ['no book, paper granted', { perms: { paper: 1 } }, { main: '待开户', sub: '已授权 · 引擎下次启动时建立', capital: false }],
    ['no book, no paper', { perms: { paper: 0 } }, { main: '无权限', sub: '管理员未开放纸上账户', capital: false }],
    ['a live book', { book: { equity: 1234567.8, initial_cash: 1000000, positions: 3, live: true } }, { main: '1,234,568', sub: '初始 1,000,000 · 3 笔在仓', capital: true }],
    ['a snapshot without equity', { book: { equity: null, initial_cash: 500000, positions: 0, live: false } }, { main: '—', sub: '初始 500,000 · 0 笔在仓 · 快照', capital: true }],
    ['a book of wrong types', { book: { equity: '5', initial_cash: 'x', positions: 'many' } }, { main: '—', sub: '初始 — · 0 笔在仓', capital: true }],
  ])('book cell: %s', (_, raw, want) => {
    expect(bookCell(readAccount({ uid: 1, username: 'a', ...raw })!)).toEqual(want);
  });

  it.each<[string, Record<string, unknown>, ReturnType<typeof capitalSubjectOf>]>([
    ['the setting first', { initial_cash_setting: 300000, book: { equity: 310000, initial_cash: 200000, positions: 2 } }, { name: 'a', equity: 310000, positions: 2, current: 300000, opened: true }],
    ['else the book', { initial_cash_setting: 0, book: { equity: null, initial_cash: 200000, positions: 1 } }, { name: 'a', equity: null, positions: 1, current: 200000, opened: true }],
    ['else 0, no book', {}, { name: 'a', equity: null, positions: 0, current: 0, opened: false }],
  ])('capital subject: %s', (_, raw, want) => {
    expect(capitalSubjectOf(readAccount({ uid: 1, username: 'a', ...raw })!)).toEqual(want);
  });
});
