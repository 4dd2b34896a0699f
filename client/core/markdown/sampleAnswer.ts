/**
 * A long assistant answer with every block kind, inline spans and hostile text, cut into tokens the
 * way the engine streams them. Used by the streaming tests and the benchmarks; nothing in the
 * interface shows it.
 */

const PRODUCTS: Array<[string, string, number, number]> = [
  ['SC2601', '原油', 512.4, 1.26],
  ['AU2602', '黄金', 618.9, -0.31],
  ['CU2601', '沪铜', 78_450, 0.84],
  ['RB2601', '螺纹钢', 3_212, -1.05],
  ['MA2601', '甲醇', 2_486, 2.13],
  ['TA2601', 'PTA', 4_920, 0.0],
];

function section(round: number): string {
  const [code, name, price, pct] = PRODUCTS[round % PRODUCTS.length];
  const [code2, name2, price2, pct2] = PRODUCTS[(round + 3) % PRODUCTS.length];
  const sign = (v: number) => `${v > 0 ? '+' : ''}${v.toFixed(2)}%`;
  return [
    `## ${round + 1}. ${name}（${code}）复盘`,
    '',
    `${name}今天收在 **${price}**，日内 ${sign(pct)}。夜盘量能放大，主力合约 \`${code}\` 持仓增加，`,
    `说明资金在${pct >= 0 ? '做多' : '做空'}方向上更积极；但 15 分钟级别的 \`rsi14\` 已经到了 **68**，追高要谨慎。`,
    '',
    '| 品种 | 现价 | 涨跌 | 信号 |',
    '|---|---:|:---:|---|',
    `| ${name} | ${price} | ${sign(pct)} | trend-pullback-m15 |`,
    `| ${name2} | ${price2} | ${sign(pct2)} | range-break-1m |`,
    `| 价差 \\| ${code}-${code2} | -- | -- | 观察 |`,
    '',
    '> 风险提示：以上数据来自 `trading.quote` 和 `trading.signals`，',
    `> 交易日 2026-10-${String(10 + (round % 18)).padStart(2, '0')}，取不到的数据我没有用相近的数据替代。`,
    '',
    '### 要点',
    '',
    `- 趋势：${name}站上 20 日均线，**多头排列**`,
    '- 量能：成交量比 5 日均量高 `37%`',
    `- 风险：外盘隔夜波动，\`${code2}\` 联动明显`,
    '- 注意：<script>alert("x")</script> 这类文字只是文字',
    '',
    '1. 先看开盘 15 分钟能否守住昨收',
    '2) 守住则按计划加仓 1/3，止损放在前低下方',
    `3. 跌破 ${price} 则减仓，[详情](javascript:alert(1)) ![图](http://example.invalid/x.png)`,
    '',
    `#### 备注 \u202Egnirts desrever\u202C 与 \u2067שלום\u2069 混排`,
    '',
    '***',
    '',
  ].join('\n');
}

const CLOSING =
  '---\n\n以上是今天的复盘。明早开盘前我会再拉一次 `trading.engine_status`，有变化再告诉你；' +
  '夜盘如果出现大幅跳空，我会先提醒你再给出处理建议。\n\n```text\n没有闭合的代码围栏也只是文字，后面这段话照常显示，不会被当成代码块吞掉。' +
  '最后把明天要盯的几件事再说一遍：开盘十五分钟内看原油能不能守住昨天的收盘价，守住就按计划加仓三分之一，' +
  '止损放在前低下方；黄金和白银这两天走势分化，先不追，等美元指数给出方向再说；螺纹和热卷的价差已经回到' +
  '季节性均值附近，这个位置做扩大的性价比一般，我倾向于继续观察；甲醇的库存数据周三公布，公布之前不加仓。' +
  '如果夜盘有任何一个品种触发了预警，我会先把触发的原因和当时的盘口情况整理好，再来问你要不要处理，' +
  '不会自己替你下单。以上这些都只是计划，实际执行时以盘面为准，有变化随时调整。另外提醒一句，' +
  '这周五是交割前的最后一个交易日，持有近月合约的仓位记得提前移仓，别等到最后一刻再处理流动性的问题。';

/**
 * The answer: a title, sections until about `targetChars` characters, a filler paragraph, and the
 * same closing at every length (a rule, a paragraph and an unterminated fence), so that the last
 * tokens of a short and a long answer do the same work.
 */
export function sampleAnswer(targetChars = 7_600): string {
  let out = '# 今日复盘与计划\n\n下面按品种逐个说，每个数都标了来自哪个工具。\n\n';
  for (let round = 0; out.length + 700 + CLOSING.length < targetChars; round++) out += section(round);
  const room = Math.max(4, targetChars - out.length - 2 - CLOSING.length);
  let filler = '补充：';
  while (filler.length < room) filler += '仓位控制优先于方向判断，止损位一旦设定就不随意挪动。';
  filler = filler.slice(0, room);
  return `${out}${filler}\n\n${CLOSING}`;
}

/** The text cut into `count` tokens of varying size (about the mean, give or take two characters), in order. */
export function tokenize(text: string, count = 1_900): string[] {
  const n = Math.max(1, Math.min(count, text.length));
  const mean = text.length / n;
  const tokens: string[] = [];
  let at = 0;
  for (let i = 1; i <= n; i++) {
    const wiggle = i === n ? 0 : ((i * 37) % 5) - 2; // -2 … 2, deterministic
    const left = n - i; // tokens still to come, one character at least each
    const end = Math.min(text.length - left, Math.max(at + 1, Math.round(i * mean) + wiggle));
    tokens.push(text.slice(at, end));
    at = end;
  }
  return tokens;
}
