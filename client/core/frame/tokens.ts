/**
 * Design tokens for code that needs actual values (the charting kit, inline colour choices).
 * The style sheet (client/styles.css) declares the same values as CSS variables; tokens.test.ts
 * keeps the two in step.
 */
export const colors = {
  canvas: '#08090D',
  surface: '#0B0D13',
  card: '#14161D',
  block: '#1A1D28',
  hover: '#20232F',
  text1: '#E9ECF3',
  text2: '#C6CEDB',
  text3: '#9AA3B6',
  text4: '#666F82',
  text5: '#5A6377',
  primary: '#4C7DFF',
  primarySoft: '#7FA3FF',
  purple: '#B79BFF',
  cyan: '#35D6C8',
  up: '#F5475C',
  down: '#22C55E',
  warn: '#F5A524',
  ok: '#26D9A4',
  line: 'rgba(255,255,255,0.06)',
  lineStrong: 'rgba(255,255,255,0.12)',
} as const;

export type ColorToken = keyof typeof colors;

/** CSS variable name of each colour token ("primarySoft" → "--primary-soft"). */
export const colorVar: Record<ColorToken, string> = Object.fromEntries(
  Object.keys(colors).map((k) => [k, `--${k.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`]),
) as Record<ColorToken, string>;

/** `var(--token)` for inline styles, so a style follows the sheet. */
export function cssVar(token: ColorToken): string {
  return `var(${colorVar[token]})`;
}

export const chart = {
  background: '#0E1116',
  grid: '#15191F',
  axisText: '#8B949E',
  volumeOpacity: 0.5,
} as const;

export const radius = {
  card: 12,
  cardLg: 14,
  chip: 10,
  btn: 9,
  tag: 7,
} as const;

export const layout = {
  sidebarW: 196,
  railW: 320,
  topbarH: 60,
} as const;

export const monoFamily = '"JetBrains Mono", "Cascadia Code", Consolas, monospace';
export const sansFamily = '"Noto Sans SC", "PingFang SC", "Microsoft YaHei", system-ui, sans-serif';

/** Tone colours at 16 % opacity: the background of tags and non-primary buttons. */
export const toneSoft = {
  primary: 'rgba(76,125,255,0.16)',
  up: 'rgba(245,71,92,0.16)',
  down: 'rgba(34,197,94,0.16)',
  warn: 'rgba(245,165,36,0.16)',
  ok: 'rgba(38,217,164,0.16)',
  purple: 'rgba(183,155,255,0.16)',
  cyan: 'rgba(53,214,200,0.16)',
} as const;

export type Tone = 'default' | keyof typeof toneSoft;

/** Text colour of a tone: `text3` for default, `primarySoft` for primary, else the tone colour. */
export function toneText(tone: Tone): string {
  if (tone === 'default') return colors.text3;
  if (tone === 'primary') return colors.primarySoft;
  return colors[tone];
}

/** Background of a tone: `block` for default, else the tone colour at 16 %. */
export function toneBg(tone: Tone): string {
  return tone === 'default' ? colors.block : toneSoft[tone];
}

/** The colour of a status dot or similar mark in a tone. */
export function toneColor(tone: Tone): string {
  return tone === 'default' ? colors.text4 : colors[tone];
}
