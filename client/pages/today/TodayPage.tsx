import { Page } from '../../core/frame/Page';

/** Route "/": the daily overview. */
export function TodayPage() {
  return <Page title="今日" subtitle="正在加载…" />;
}
