import { Page } from '../../core/frame/Page';

/** Route "/news": the news hub. */
export function NewsPage() {
  return <Page title="资讯中枢" subtitle="正在加载…" />;
}
