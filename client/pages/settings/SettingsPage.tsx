import { Page } from '../../core/frame/Page';

/** Route "/settings": preferences, connection and accounts. */
export function SettingsPage() {
  return <Page title="设置" subtitle="提醒存引擎 · 连接存本机" />;
}
