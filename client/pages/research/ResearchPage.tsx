import { Page } from '../../core/frame/Page';

/** Route "/research": the research desk. */
export function ResearchPage() {
  return <Page title="研究台" subtitle="主动提问 · 跨域取证 · 结论可追溯" />;
}
