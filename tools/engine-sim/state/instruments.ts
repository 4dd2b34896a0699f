/** The instruments the simulated engine watches. */
import type { SessionKind } from '../calendar.ts';

export type Product = {
  /** product code as the exchange writes it, e.g. "sc", "TA", "IF" */
  product: string;
  name: string;
  /** pinyin initials of the name */
  py: string;
  exchange: string;
  market: 'CN' | 'CRYPTO' | 'US';
  sessions: SessionKind;
  base: number;
  tick: number;
  multiplier: number;
  /** daily volatility as a fraction */
  vol: number;
  /** typical volume of a one-minute bar */
  volume: number;
  sector: string;
  /** options are listed on it */
  options: boolean;
};

const night = (endHour: number, endMinute = 0) => ({ endHour, endMinute });

export const PRODUCTS: Product[] = [
  { product: 'sc', name: '原油', py: 'yy', exchange: 'INE', market: 'CN', sessions: { kind: 'cn', night: night(2, 30) }, base: 576, tick: 0.1, multiplier: 1000, vol: 0.018, volume: 900, sector: '能源', options: true },
  { product: 'fu', name: '燃料油', py: 'rly', exchange: 'SHFE', market: 'CN', sessions: { kind: 'cn', night: night(23) }, base: 3110, tick: 1, multiplier: 10, vol: 0.017, volume: 1800, sector: '能源', options: false },
  { product: 'au', name: '沪金', py: 'hj', exchange: 'SHFE', market: 'CN', sessions: { kind: 'cn', night: night(2, 30) }, base: 612, tick: 0.02, multiplier: 1000, vol: 0.009, volume: 700, sector: '贵金属', options: true },
  { product: 'ag', name: '沪银', py: 'hy', exchange: 'SHFE', market: 'CN', sessions: { kind: 'cn', night: night(2, 30) }, base: 7820, tick: 1, multiplier: 15, vol: 0.016, volume: 2600, sector: '贵金属', options: true },
  { product: 'cu', name: '沪铜', py: 'ht', exchange: 'SHFE', market: 'CN', sessions: { kind: 'cn', night: night(1) }, base: 78400, tick: 10, multiplier: 5, vol: 0.011, volume: 500, sector: '有色', options: true },
  { product: 'pb', name: '沪铅', py: 'hq', exchange: 'SHFE', market: 'CN', sessions: { kind: 'cn', night: night(1) }, base: 16850, tick: 5, multiplier: 5, vol: 0.008, volume: 200, sector: '有色', options: false },
  { product: 'rb', name: '螺纹钢', py: 'lwg', exchange: 'SHFE', market: 'CN', sessions: { kind: 'cn', night: night(23) }, base: 3296, tick: 1, multiplier: 10, vol: 0.012, volume: 4200, sector: '黑色', options: true },
  { product: 'i', name: '铁矿石', py: 'tks', exchange: 'DCE', market: 'CN', sessions: { kind: 'cn', night: night(23) }, base: 782, tick: 0.5, multiplier: 100, vol: 0.016, volume: 1500, sector: '黑色', options: true },
  { product: 'm', name: '豆粕', py: 'dp', exchange: 'DCE', market: 'CN', sessions: { kind: 'cn', night: night(23) }, base: 2910, tick: 1, multiplier: 10, vol: 0.01, volume: 3100, sector: '农产品', options: true },
  { product: 'p', name: '棕榈油', py: 'zly', exchange: 'DCE', market: 'CN', sessions: { kind: 'cn', night: night(23) }, base: 8460, tick: 2, multiplier: 10, vol: 0.015, volume: 1400, sector: '农产品', options: true },
  { product: 'TA', name: 'PTA', py: 'pta', exchange: 'CZCE', market: 'CN', sessions: { kind: 'cn', night: night(23) }, base: 4904, tick: 2, multiplier: 5, vol: 0.013, volume: 2400, sector: '化工', options: true },
  { product: 'MA', name: '甲醇', py: 'jc', exchange: 'CZCE', market: 'CN', sessions: { kind: 'cn', night: night(23) }, base: 2486, tick: 1, multiplier: 10, vol: 0.014, volume: 2900, sector: '化工', options: true },
  { product: 'SR', name: '白糖', py: 'bt', exchange: 'CZCE', market: 'CN', sessions: { kind: 'cn', night: night(23) }, base: 5820, tick: 1, multiplier: 10, vol: 0.008, volume: 1100, sector: '农产品', options: true },
  { product: 'IF', name: '沪深300', py: 'hs', exchange: 'CFFEX', market: 'CN', sessions: { kind: 'cn', night: null, financial: true }, base: 3912, tick: 0.2, multiplier: 300, vol: 0.012, volume: 600, sector: '金融', options: false },
  { product: 'T', name: '十年国债', py: 'sngz', exchange: 'CFFEX', market: 'CN', sessions: { kind: 'cn', night: null, financial: true }, base: 108.4, tick: 0.005, multiplier: 10000, vol: 0.002, volume: 500, sector: '金融', options: false },
  { product: 'si', name: '工业硅', py: 'gyg', exchange: 'GFEX', market: 'CN', sessions: { kind: 'cn', night: null }, base: 11840, tick: 5, multiplier: 5, vol: 0.017, volume: 700, sector: '新能源', options: true },
  { product: 'lc', name: '碳酸锂', py: 'tsl', exchange: 'GFEX', market: 'CN', sessions: { kind: 'cn', night: null }, base: 75200, tick: 20, multiplier: 1, vol: 0.026, volume: 900, sector: '新能源', options: true },
  { product: 'BTC', name: '比特币永续', py: 'btbyx', exchange: 'OKX', market: 'CRYPTO', sessions: { kind: 'crypto' }, base: 96800, tick: 0.1, multiplier: 0.01, vol: 0.03, volume: 420, sector: '加密', options: false },
  { product: 'ETH', name: '以太坊永续', py: 'ytfyx', exchange: 'OKX', market: 'CRYPTO', sessions: { kind: 'crypto' }, base: 3420, tick: 0.01, multiplier: 0.1, vol: 0.038, volume: 800, sector: '加密', options: false },
  { product: 'NVDA', name: '英伟达', py: 'ywd', exchange: 'NASDAQ', market: 'US', sessions: { kind: 'us' }, base: 182.4, tick: 0.01, multiplier: 1, vol: 0.028, volume: 9000, sector: '美股', options: false },
  { product: 'AAPL', name: '苹果', py: 'pg', exchange: 'NASDAQ', market: 'US', sessions: { kind: 'us' }, base: 231.6, tick: 0.01, multiplier: 1, vol: 0.016, volume: 7000, sector: '美股', options: false },
  // quoted to four decimals: the finest price tick of the watched instruments
  { product: 'EURUSD', name: '欧元兑美元', py: 'oydmy', exchange: 'CME', market: 'US', sessions: { kind: 'us' }, base: 1.0862, tick: 0.0001, multiplier: 125000, vol: 0.005, volume: 3000, sector: '外汇', options: false },
];

/** A chartable symbol: a continuous contract, a dated contract, or a spot/perpetual instrument. */
export type Instrument = {
  uid: string;
  code: string;
  /** display symbol, e.g. "SC 原油主连" */
  symbol: string;
  name: string;
  py: string;
  exchange: string;
  is_continuous: boolean;
  product: Product;
  /** contract month "2612", absent for continuous and non-dated instruments */
  month?: string;
};

/** YYMM of the main contract: two months ahead of the given month. */
export function mainMonth(year: number, month: number, ahead = 2): string {
  const m0 = month - 1 + ahead;
  const y = year + Math.floor(m0 / 12);
  const m = (m0 % 12) + 1;
  return `${String(y % 100).padStart(2, '0')}${String(m).padStart(2, '0')}`;
}

/** Contract code in the exchange's own style (CZCE uses a three-digit month). */
export function contractCode(p: Product, yymm: string): string {
  return p.exchange === 'CZCE' ? `${p.product}${yymm.slice(1)}` : `${p.product}${yymm}`;
}

export function buildInstruments(startTs: number): Instrument[] {
  const d = new Date((startTs + 8 * 3600) * 1000);
  const year = d.getUTCFullYear();
  const month = d.getUTCMonth() + 1;
  const out: Instrument[] = [];
  for (const p of PRODUCTS) {
    if (p.market === 'CN') {
      out.push({
        uid: `CN.${p.exchange}.${p.product}888`,
        code: `${p.product}888`,
        symbol: `${p.product.toUpperCase()} ${p.name}${latinEnd(p.name) ? ' ' : ''}主连`,
        name: `${p.name}${latinEnd(p.name) ? ' ' : ''}主连`,
        py: `${p.py}zl`,
        exchange: p.exchange,
        is_continuous: true,
        product: p,
      });
      for (const ahead of [2, 3]) {
        const yymm = mainMonth(year, month, ahead);
        const code = contractCode(p, yymm);
        out.push({
          uid: `CN.${p.exchange}.${code}`,
          code,
          symbol: `${p.product.toUpperCase()} ${p.name} ${yymm}`,
          name: `${p.name} ${yymm}`,
          py: p.py,
          exchange: p.exchange,
          is_continuous: false,
          product: p,
          month: yymm,
        });
      }
    } else {
      const code = p.market === 'CRYPTO' ? `${p.product}-USDT-SWAP` : p.product;
      out.push({
        uid: `${p.market}.${p.exchange}.${code}`,
        code,
        symbol: `${p.product} ${p.name}`,
        name: p.name,
        py: p.py,
        exchange: p.exchange,
        is_continuous: false,
        product: p,
      });
    }
  }
  return out;
}

/** "PTA" + "主连" reads "PTA 主连"; Chinese names join without a blank. */
function latinEnd(name: string): boolean {
  return /[A-Za-z0-9]$/.test(name);
}
