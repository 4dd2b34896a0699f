/** The application frame's pieces that pages use. */
export { Page, PageLoading, type PageProps } from './Page';
export { PageHeader, AskBox, modifierName, type PageHeaderProps } from './PageHeader';
export { StatusChip, type StatusChipProps } from './StatusChip';
export { SessionChip, sessionChipView } from './SessionChip';
export { sessionStore, useSession, SessionStore } from './sessionStore';
export { pushEscape, runEscape, useEscape, type EscapeHandler } from './escape';
export * from './tokens';
