import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { chart, colorVar, colors, layout, monoFamily, radius, sansFamily } from './tokens';

// Tests run from the repository root.
const css = readFileSync(resolve(process.cwd(), 'client/styles.css'), 'utf8');
const root = css.slice(css.indexOf(':root'), css.indexOf('}', css.indexOf(':root')));

function cssValue(name: string): string | undefined {
  const m = new RegExp(`${name}\\s*:\\s*([^;]+);`).exec(root);
  return m?.[1].trim();
}

describe('design tokens: style sheet and code agree', () => {
  it.each(Object.entries(colors))('colour %s', (key, value) => {
    expect(cssValue(colorVar[key as keyof typeof colors])).toBe(value);
  });

  it.each([
    ['--chart-bg', chart.background],
    ['--chart-grid', chart.grid],
    ['--chart-axis', chart.axisText],
    ['--chart-volume-opacity', String(chart.volumeOpacity)],
    ['--radius-card', `${radius.card}px`],
    ['--radius-card-lg', `${radius.cardLg}px`],
    ['--radius-chip', `${radius.chip}px`],
    ['--radius-btn', `${radius.btn}px`],
    ['--radius-tag', `${radius.tag}px`],
    ['--sidebar-w', `${layout.sidebarW}px`],
    ['--rail-w', `${layout.railW}px`],
    ['--topbar-h', `${layout.topbarH}px`],
    ['--font-mono', monoFamily],
    ['--font-sans', sansFamily],
  ])('%s', (name, value) => {
    expect(cssValue(name)).toBe(value);
  });

  it('names the CSS variables of the colour tokens as the sheet does', () => {
    expect(colorVar.primarySoft).toBe('--primary-soft');
    expect(colorVar.lineStrong).toBe('--line-strong');
    expect(colorVar.text1).toBe('--text1');
  });
});
