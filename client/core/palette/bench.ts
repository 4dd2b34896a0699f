/**
 * Benchmark of the palette's per-keystroke work: recomputing all result groups over 80 signals,
 * a 40-item news digest, 50 rule chains and 5,000 instruments.
 *
 *   npx tsx client/core/palette/bench.ts
 *
 * Prints the median (and p95) time of one recomputation over many runs, for a mix of queries as a
 * user types them, and the one-off cost of indexing a data load.
 */
import { performance } from 'node:perf_hooks';
import { buildResults, EMPTY_INSTRUMENTS, flattenResults, indexChains, indexInstruments, indexNews, indexSignals, type SearchInput } from './search';

const PRODUCTS: Array<[string, string, string, string]> = [
  ['sc', '原油', 'yy', 'INE'], ['fu', '燃料油', 'rly', 'SHFE'], ['lu', '低硫燃料油', 'dslry', 'INE'], ['bu', '沥青', 'lq', 'SHFE'],
  ['au', '黄金', 'hj', 'SHFE'], ['ag', '白银', 'by', 'SHFE'], ['cu', '铜', 't', 'SHFE'], ['al', '铝', 'l', 'SHFE'],
  ['zn', '锌', 'x', 'SHFE'], ['pb', '沪铅', 'hq', 'SHFE'], ['ni', '镍', 'n', 'SHFE'], ['sn', '锡', 'x', 'SHFE'],
  ['rb', '螺纹钢', 'lwg', 'SHFE'], ['hc', '热卷', 'rj', 'SHFE'], ['ss', '不锈钢', 'bxg', 'SHFE'], ['i', '铁矿石', 'tks', 'DCE'],
  ['j', '焦炭', 'jt', 'DCE'], ['jm', '焦煤', 'jm', 'DCE'], ['m', '豆粕', 'dp', 'DCE'], ['y', '豆油', 'dy', 'DCE'],
  ['p', '棕榈油', 'zly', 'DCE'], ['c', '玉米', 'ym', 'DCE'], ['cs', '玉米淀粉', 'ymdf', 'DCE'], ['a', '豆一', 'dy', 'DCE'],
  ['l', '塑料', 'sl', 'DCE'], ['v', 'PVC', 'pvc', 'DCE'], ['pp', '聚丙烯', 'jbx', 'DCE'], ['eg', '乙二醇', 'yec', 'DCE'],
  ['eb', '苯乙烯', 'byx', 'DCE'], ['pg', '液化气', 'yhq', 'DCE'], ['TA', 'PTA', 'pta', 'CZCE'], ['MA', '甲醇', 'jc', 'CZCE'],
  ['SA', '纯碱', 'cj', 'CZCE'], ['FG', '玻璃', 'bl', 'CZCE'], ['UR', '尿素', 'ns', 'CZCE'], ['SR', '白糖', 'bt', 'CZCE'],
  ['CF', '棉花', 'mh', 'CZCE'], ['AP', '苹果', 'pg', 'CZCE'], ['OI', '菜油', 'cy', 'CZCE'], ['RM', '菜粕', 'cp', 'CZCE'],
  ['IF', '沪深300', 'hs', 'CFFEX'], ['IC', '中证500', 'zz', 'CFFEX'], ['IM', '中证1000', 'zz', 'CFFEX'], ['T', '十年国债', 'snqz', 'CFFEX'],
];

function instruments(n: number) {
  const out: Array<Record<string, unknown>> = [];
  for (const [code, name, py, ex] of PRODUCTS) {
    out.push({ uid: `CN.${ex}.${code}`, code, name: `${name}主连`, py: `${py}zl`, exchange: ex, is_continuous: true });
  }
  let k = 0;
  while (out.length < n) {
    const [code, name, py, ex] = PRODUCTS[k % PRODUCTS.length];
    const month = 2601 + (Math.floor(k / PRODUCTS.length) % 12);
    const round = Math.floor(k / (PRODUCTS.length * 12));
    const c = round === 0 ? `${code}${month}` : `${code}${month}${round % 2 ? 'C' : 'P'}${100 * round}`;
    out.push({ uid: `CN.${ex}.${c}`, code: c, name: `${name} ${c.slice(code.length)}`, py, exchange: ex, price_tick: 1 });
    k++;
  }
  return out;
}

const now = Math.floor(Date.now() / 1000);
const RULES = ['trend-pullback-m15', 'range-break-1m', 'volume-spike', 'ma-breakout', 'gap-fill-5m'];

const signals = Array.from({ length: 80 }, (_, i) => {
  const [code, name] = PRODUCTS[(i * 7) % PRODUCTS.length];
  const symbol = `${code.toUpperCase()} ${name}主连`;
  return {
    dedup_key: `${code.toUpperCase()}:${RULES[i % RULES.length]}:20261015-${String(i).padStart(4, '0')}`,
    rule_id: RULES[i % RULES.length],
    symbol,
    fired_at: now - i * 97,
    trigger_price: 500 + i * 3.5,
    tentative: i % 9 === 0,
  };
});

const digest = {
  clusters: ['energy', 'metals', 'macro', 'tech', 'finance'].map((category, c) => ({
    category,
    items: Array.from({ length: 8 }, (_, i) => ({
      id: `n_${c * 8 + i}`,
      title: `${PRODUCTS[(c * 8 + i) % PRODUCTS.length][1]}：第 ${i + 1} 条快讯，库存与开工率变化，机构观点分化`,
    })),
  })),
};

const chains = Array.from({ length: 50 }, (_, i) => {
  const [code, name] = PRODUCTS[i % PRODUCTS.length];
  return { symbol: `${code.toUpperCase()} ${name}主连`, rule_id: RULES[i % RULES.length], phase: ['idle', 'armed', 'fired', 'cooldown'][i % 4], stage: i % 4, chain_len: 3 };
});

const symbols = instruments(5000);

function time(fn: () => void): number {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

function stats(samples: number[]) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (p: number) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
}

const fmt = (ms: number) => `${(ms * 1000).toFixed(1)} µs`;

// Indexing: once per data load (each opening of the palette).
const indexTimes: number[] = [];
const instrumentTimes: number[] = [];
let base!: Omit<SearchInput, 'query'>;
for (let i = 0; i < 40; i++) {
  let inst = EMPTY_INSTRUMENTS;
  indexTimes.push(
    time(() => {
      instrumentTimes.push(time(() => (inst = indexInstruments(symbols))));
      base = {
        loading: false,
        recent: ['CN.INE.sc2601', 'CN.SHFE.au2602', 'CN.CZCE.MA2601'],
        instruments: inst,
        signals: indexSignals(signals),
        news: indexNews(digest),
        chains: indexChains(chains),
        now,
      };
    }),
  );
}

// Keystrokes as typed: prefixes of a few realistic searches.
const typed = ['sc2601', 'au', 'hj', '原油', '甲醇', 'trend', 'cn.dce', 'ma2605', 'zzzz'];
const queries = [''];
for (const t of typed) for (let i = 1; i <= t.length; i++) queries.push(t.slice(0, i));

let sink = 0;
for (let w = 0; w < 200; w++) for (const q of queries) sink += flattenResults(buildResults({ ...base, query: q })).length; // warm-up

const RUNS = 300;
const perKey: number[] = [];
for (let r = 0; r < RUNS; r++) {
  for (const q of queries) perKey.push(time(() => (sink += flattenResults(buildResults({ ...base, query: q })).length)));
}

const worst: Array<[string, number]> = queries.map((q) => {
  const t: number[] = [];
  for (let r = 0; r < 200; r++) t.push(time(() => (sink += buildResults({ ...base, query: q }).length)));
  return [q, stats(t).median];
});
worst.sort((a, b) => b[1] - a[1]);

const k = stats(perKey);
const ix = stats(indexTimes);
console.log(`data: ${signals.length} signals, ${digest.clusters.length * 8} news items, ${chains.length} chains, ${symbols.length} instruments`);
console.log(`one keystroke (${perKey.length} runs over ${queries.length} queries): median ${fmt(k.median)}, p95 ${fmt(k.p95)}, max ${fmt(k.max)}`);
console.log(`slowest query by median: "${worst[0][0]}" ${fmt(worst[0][1])}; fastest: "${worst[worst.length - 1][0]}" ${fmt(worst[worst.length - 1][1])}`);
console.log(`indexing one data load (${indexTimes.length} runs): median ${fmt(ix.median)}, p95 ${fmt(ix.p95)}; of which instruments median ${fmt(stats(instrumentTimes).median)}`);
if (sink < 0) console.log(sink);
