import { Page } from '../../core/frame/Page';

/** Route "/trade": the trading desk. */
export function TradePage() {
  return <Page title="交易台" subtitle="正在加载…" />;
}
