import { afterEach, describe, expect, it } from 'vitest';
import { GEOM_KEY, ON_TOP_KEY, VIEW_KEY, parseGeometry, parseOnTop, parseView, readGeometry, readOnTop, readView, stepZoom, writeView } from './settings';

describe('the monitor settings kept in local storage', () => {
  afterEach(() => localStorage.clear());

  it.each([
    ['missing', null, { tf: '1m', zoom: 120 }],
    ['valid', '{"tf":"15m","zoom":40}', { tf: '15m', zoom: 40 }],
    ['unknown timeframe and zoom', '{"tf":"2h","zoom":50}', { tf: '1m', zoom: 120 }],
    ['one part valid', '{"tf":"1d","zoom":"80"}', { tf: '1d', zoom: 120 }],
    ['zoom between the steps', '{"tf":"5m","zoom":120.5}', { tf: '5m', zoom: 120 }],
    ['not JSON', '{tf:1m', { tf: '1m', zoom: 120 }],
    ['an array', '["1h",60]', { tf: '1m', zoom: 120 }],
    ['null', 'null', { tf: '1m', zoom: 120 }],
  ])('view: %s', (_, text, view) => {
    expect(parseView(text)).toEqual(view);
  });

  it.each([
    [null, true],
    ['1', true],
    ['0', false],
    ['false', true],
    ['', true],
  ])('always on top from %j: %s', (text, on) => {
    expect(parseOnTop(text)).toBe(on);
  });

  it.each([
    ['missing', null, null],
    ['250 × 600 is too narrow', '{"w":250,"h":600,"x":10,"y":10}', null],
    ['800 × 200 is too low', '{"w":800,"h":200}', null],
    ['just large enough', '{"w":301,"h":201}', { w: 301, h: 201 }],
    ['with its position', '{"w":1040,"h":660,"x":-20,"y":35}', { w: 1040, h: 660, x: -20, y: 35 }],
    ['a position without y', '{"w":1040,"h":660,"x":20}', { w: 1040, h: 660 }],
    ['sizes as text', '{"w":"1040","h":"660"}', null],
    ['not a number', '{"w":1e999,"h":660}', null],
    ['unreadable', 'oops', null],
  ])('geometry: %s', (_, text, geom) => {
    expect(parseGeometry(text)).toEqual(geom);
  });

  it.each([
    [120, -1, 80],
    [120, 1, 160],
    [20, -1, 20],
    [240, 1, 240],
    [50, -1, 40], // from 60, the first step not below 50
    [50, 1, 80],
    [1000, 1, 30], // from the first step
  ])('zoom %d stepped by %d is %d', (zoom, step, next) => {
    expect(stepZoom(zoom, step)).toBe(next);
  });

  it('reads what it wrote and what another window left', () => {
    localStorage.setItem(VIEW_KEY, '{"tf":"2h","zoom":50}');
    localStorage.setItem(ON_TOP_KEY, '0');
    localStorage.setItem(GEOM_KEY, '{"w":250,"h":600}');
    expect([readView(), readOnTop(), readGeometry()]).toEqual([{ tf: '1m', zoom: 120 }, false, null]);
    writeView({ tf: '30m', zoom: 240 });
    expect(JSON.parse(localStorage.getItem(VIEW_KEY)!)).toEqual({ tf: '30m', zoom: 240 });
    expect(readView()).toEqual({ tf: '30m', zoom: 240 });
  });
});
