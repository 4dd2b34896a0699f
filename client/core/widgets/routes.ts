/**
 * Routes that hand a question to the AI page: "问为什么 →" on a signal card and "深聊" on a
 * screen row. Values are percent-encoded (Chinese, blanks and punctuation included).
 */
import { str } from '../read';

/**
 * encodeURIComponent that never throws: a lone surrogate (which it rejects) becomes U+FFFD first.
 */
export function encodeParam(value: string): string {
  return encodeURIComponent(value.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD'));
}

export interface SignalRef {
  symbol?: unknown;
  timeframe?: unknown;
  rule_id?: unknown;
  dedup_key?: unknown;
}

/** The question asked about a signal: why it fired, an empty line, then its key. */
export function signalQuestion(s: SignalRef): string {
  const symbol = str(s.symbol) ?? '';
  const tf = str(s.timeframe) ?? '';
  const rule = str(s.rule_id) ?? '';
  const key = str(s.dedup_key) ?? '';
  return `为什么 ${symbol} 在 ${tf} 触发 ${rule}？\n\n信号 dedup_key：${key}`;
}

/** "/ai?q={question}&scope=cross&sym={symbol}&auto=1" for "问为什么 →". */
export function signalQuestionRoute(s: SignalRef): string {
  const symbol = str(s.symbol) ?? '';
  return `/ai?q=${encodeParam(signalQuestion(s))}&scope=cross&sym=${encodeParam(symbol)}&auto=1`;
}

export interface DeepDiveRef {
  symbol?: unknown;
  reason?: unknown;
}

/** "/ai?q={symbol} {reason}&scope=cross&ref=market:{symbol}&sym={symbol}" for "深聊" on a screen row. */
export function deepDiveRoute(row: DeepDiveRef): string {
  const symbol = str(row.symbol) ?? '';
  const reason = str(row.reason) ?? '';
  return `/ai?q=${encodeParam(`${symbol} ${reason}`)}&scope=cross&ref=${encodeParam(`market:${symbol}`)}&sym=${encodeParam(symbol)}`;
}
