import { Page } from '../../core/frame/Page';

/** Route "/ai": the AI conversation. */
export function AiPage() {
  return <Page title="AI 对话" subtitle="跨域问答 · 工具调用可查 · 风险分级" />;
}
