// @vitest-environment node
import { afterAll, describe, expect, it } from 'vitest';
import type { SourceHealth } from '../../core/records';
import { iso } from '../../core/ui/Bidi';
import { TodayModel } from './model';
import { filterName, filterTexts, greetingFor, headerSubtitle, localHour, longDate, sourceLine, unreadTotal } from './today';

/**
 * The greeting and the header date follow the machine's own clock. The tests set the machine's
 * zone (TZ) and restore it afterwards; New York is twelve hours behind exchange time in October,
 * so every case below would read differently in exchange time.
 */
const ZONE = 'America/New_York';
// Set before the tables below are built: their instants are wall-clock times in this zone.
const savedZone = process.env.TZ;
process.env.TZ = ZONE;
afterAll(() => {
  if (savedZone === undefined) delete process.env.TZ;
  else process.env.TZ = savedZone;
});

/** Milliseconds of a wall-clock time on the machine's clock on 2026-10-16, a Friday. */
const at = (h: number, m: number) => new Date(2026, 9, 16, h, m).getTime();

describe('greeting', () => {
  it('runs in the zone it set: 9:30 in New York is 21:30 in exchange time', () => {
    expect(new Date(at(9, 30)).toISOString()).toBe('2026-10-16T13:30:00.000Z');
  });

  it.each<[number, number, string]>([
    [0, 0, '夜深了'],
    [5, 59, '夜深了'],
    [6, 0, '早上好'],
    [10, 59, '早上好'],
    [11, 0, '中午好'],
    [13, 59, '中午好'],
    [14, 0, '下午好'],
    [17, 59, '下午好'],
    [18, 0, '晚上好'],
    [23, 59, '晚上好'],
  ])('opening at %i:%i on the local clock greets %s', (h, m, want) => {
    expect(localHour(at(h, m))).toBe(h);
    expect(greetingFor(localHour(at(h, m)))).toBe(want);
    expect(new TodayModel({ now: () => at(h, m) }).getState().greeting).toBe(want);
  });

  it('is taken once when the page opens and stays across the hour', () => {
    let clock = at(5, 59);
    const model = new TodayModel({ now: () => clock });
    clock = at(6, 1);
    expect(model.getState().greeting).toBe('夜深了');
  });
});

describe('header', () => {
  it.each<[string, number, string]>([
    // 21:30 in New York is already Saturday morning in exchange time
    ['evening', at(21, 30), '10月16日星期五'],
    // 0:05 in New York is Friday noon in exchange time; the local date is still Friday
    ['just after midnight', at(0, 5), '10月16日星期五'],
    ['the day before, late', at(-1, 50), '10月15日星期四'],
  ])('the long date is the local date (%s)', (_name, ms, want) => {
    expect(longDate(ms)).toBe(want);
  });

  it('the engine age is measured against the record’s own clock', () => {
    const ms = at(9, 30);
    expect(headerSubtitle({ started_at: 1000, now_ts: 1000 + 5 * 3600 + 59 }, ms)).toBe('10月16日星期五 · 5 小时前更新');
    expect(headerSubtitle({ started_at: 1000, now_ts: 1030 }, ms)).toBe('10月16日星期五 · 刚刚更新');
    expect(headerSubtitle({}, ms)).toBe('10月16日星期五');
    expect(headerSubtitle(null, ms)).toBe('10月16日星期五');
  });
});

describe('focus card texts', () => {
  it.each<[string, string, string]>([
    ['momentum', '期货多空动量榜', '15 日收益率排序 · 全池上榜 · 数据源日线'],
    ['spread', '产业价差与跨品种比价', '主力合约收盘价实时计算 · 按板块分段 · 缺腿的公式不显示'],
    ['near-expiry', '期权临期品种', '剩余 ≤15 天 · 按品种聚合 · 只给最近到期日与剩余天数'],
    ['focussed', '今日重点品种', 'AI 已总结 · 预警命中 · 我的筛选器'],
    ['constructor', '今日重点品种', 'AI 已总结 · 预警命中 · 我的筛选器'],
  ])('%s', (id, title, hint) => {
    expect(filterTexts(id)).toMatchObject({ title, hint });
  });

  it('the full list title is the filter name, 全部 when unknown', () => {
    const filters = [{ id: 'a', name: '甲' }, { id: 'b' }];
    expect(filterName(filters, 'a')).toBe('甲');
    expect(filterName(filters, 'b')).toBe('全部');
    expect(filterName(filters, 'zz')).toBe('全部');
  });
});

describe('news sources line', () => {
  const src = (label: string, ok: boolean | undefined, stale: boolean | undefined, extra: Partial<SourceHealth> = {}): SourceHealth => ({ label, ok, stale, ...extra });
  it.each<[string, SourceHealth[] | undefined, { tone: string; text: string } | null]>([
    ['no sources listed', undefined, null],
    ['an empty list', [], null],
    ['all fine', [src('金十', true, false, { fetched: 40 }), src('东财', true, false, { fetched: 22 }), src('36氪', true, undefined)], { tone: 'ok', text: '3 个源全通 · 本轮抓取 62 条' }],
    [
      'down sources with their longest streak',
      [src('新浪', false, false, { fail_streak: 3 }), src('华尔街', false, false, { fail_streak: 1 }), src('金十', true, false), src('旧', true, true)],
      { tone: 'up', text: `${iso('新浪')}、${iso('华尔街')} 未抓到（连续 3 轮） · 其余 1 个源正常` },
    ],
    ['one down source with streak 0 has no streak part', [src('新浪', false, false, { fail_streak: 0 }), src('金十', true, false)], { tone: 'up', text: `${iso('新浪')} 未抓到 · 其余 1 个源正常` }],
    ['never and carried sources', [src('a', false, true), src('b', true, true), src('c', true, false)], { tone: 'warn', text: '2 个源本轮没回源，数字来自上次运行' }],
  ])('%s', (_name, sources, want) => {
    expect(sourceLine(sources)).toEqual(want);
  });

  it('the unread total is 0 without a digest and sums the clusters', () => {
    expect(unreadTotal(null)).toBe(0);
    expect(unreadTotal({ clusters: [{ unread: 3 }, {}, { unread: 4 }] })).toBe(7);
  });
});
