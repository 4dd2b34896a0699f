/**
 * The assistant conversation: the application's conversation store with its socket, and the
 * conversations saved on this computer.
 */
export * from './types';
export { getChatStore, useChatStore, setChatStoreForTests, ConversationStore, NO_TOKEN_NOTE, type ChatStoreDeps } from './store';
export { emptyState, reduce, LOCAL_REJECT_REASON, QUESTION_LOST_TEXT, RESEND_LABEL } from './reducer';
export { history, title, savedIds, summary, bytesUsed, clearAll, removeSaved, RESTORE_NOTICE, SESSION_KEY, LOG_PREFIX } from './persist';
export { reconnectDelay, type SocketFactory, type WebSocketLike } from './socket';
export { chatFrame, chatPath, CHAT_PATH } from './wire';
