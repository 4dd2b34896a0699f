import { describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import { FailureRegistry, failureStatus, useFailures } from './failures';

type Step = ['record', string, string, number?] | ['clear', string];

function run(steps: Step[]) {
  let clock = 1000;
  const reg = new FailureRegistry(() => clock);
  let notified = 0;
  reg.subscribe(() => notified++);
  for (const step of steps) {
    clock += 10;
    if (step[0] === 'record') reg.record(step[1], step[2], step[3] ?? null);
    else reg.clear(step[1]);
  }
  return { reg, notified, entries: reg.list().map((e) => [e.path, e.message, e.since]) };
}

describe('failure registry', () => {
  it.each<[string, Step[], number, (string | number)[][]]>([
    ['a new path is appended', [['record', '/a', 'x']], 1, [['/a', 'x', 1010]]],
    ['the same message again changes nothing', [['record', '/a', 'x'], ['record', '/a', 'x']], 1, [['/a', 'x', 1010]]],
    [
      'another message replaces the text and keeps since',
      [['record', '/a', '502 Bad Gateway', 502], ['record', '/a', 'fetch failed']],
      2,
      [['/a', 'fetch failed', 1010]],
    ],
    [
      'entries stay in order of first failure',
      [['record', '/b', 'x'], ['record', '/a', 'y'], ['record', '/b', 'z']],
      3,
      [['/b', 'z', 1010], ['/a', 'y', 1020]],
    ],
    ['clearing an unknown path does not notify', [['clear', '/a']], 0, []],
    ['clearing removes and notifies', [['record', '/a', 'x'], ['clear', '/a'], ['clear', '/a']], 2, []],
    [
      'a new run of failures starts a new since',
      [['record', '/a', 'x'], ['clear', '/a'], ['record', '/a', 'x']],
      3,
      [['/a', 'x', 1030]],
    ],
    [
      'the query is part of the key',
      [['record', '/api/signals?limit=50', 'x'], ['record', '/api/signals?limit=200', 'x']],
      2,
      [['/api/signals?limit=50', 'x', 1010], ['/api/signals?limit=200', 'x', 1020]],
    ],
  ])('%s', (_name, steps, notifications, entries) => {
    const r = run(steps);
    expect(r.notified).toBe(notifications);
    expect(r.entries).toEqual(entries);
  });

  it('hands out a new list on each change and never mutates the old one', () => {
    const reg = new FailureRegistry();
    const before = reg.list();
    reg.record('/a', 'x');
    const after = reg.list();
    expect(before).toEqual([]);
    expect(after).not.toBe(before);
    expect(Object.isFrozen(after)).toBe(true);
    reg.record('/a', 'x');
    expect(reg.list()).toBe(after);
  });

  it('stops notifying after unsubscribe, and a throwing listener does not stop the others', () => {
    const reg = new FailureRegistry();
    const seen: number[] = [];
    const off = reg.subscribe((list) => seen.push(list.length));
    reg.subscribe(() => {
      throw new Error('boom');
    });
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    reg.record('/a', 'x');
    off();
    reg.record('/b', 'x');
    spy.mockRestore();
    expect(seen).toEqual([1]);
  });

  it.each([
    ['403 Forbidden', 403, 403],
    ['fetch failed', null, null],
    ['Unexpected token < in JSON', null, null],
  ])('status of %j is %j', (message, status, expected) => {
    const reg = new FailureRegistry();
    reg.record('/api/me/password', message, status);
    expect(failureStatus('/api/me/password', reg)).toBe(expected);
    expect(failureStatus('/api/other', reg)).toBeNull();
  });

  it('reads the status from the refusals and the failures alike, each path from the registry that holds it', () => {
    const refused = new FailureRegistry();
    const lost = new FailureRegistry();
    refused.record('/api/me/password', '400 Bad Request', 400);
    lost.record('/api/admin/users', '502 Bad Gateway', 502);
    lost.record('/api/me', 'Failed to fetch');
    expect(['/api/me/password', '/api/admin/users', '/api/me', '/api/none'].map((p) => failureStatus(p, refused, lost))).toEqual([400, 502, null, null]);
  });

  it('redraws the hook on changes', () => {
    const reg = new FailureRegistry();
    let renders = 0;
    function Banner() {
      renders++;
      const list = useFailures(reg);
      return createElement('span', null, list.length ? list.map((e) => e.path).join(',') : 'none');
    }
    render(createElement(Banner));
    expect(screen.getByText('none')).toBeTruthy();
    act(() => reg.record('/api/health', 'fetch failed'));
    expect(screen.getByText('/api/health')).toBeTruthy();
    const before = renders;
    act(() => reg.record('/api/health', 'fetch failed'));
    expect(renders).toBe(before);
    act(() => reg.clear('/api/health'));
    expect(screen.getByText('none')).toBeTruthy();
  });
});
