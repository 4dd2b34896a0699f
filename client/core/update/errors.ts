/**
 * Words an updater failure for the user. Rules are tried in order; the first whose patterns
 * occur in the error's text (ignoring case) gives the message.
 */

export const UPDATE_NETWORK_MESSAGE = '连不上更新服务器（检查网络，或稍后再试）';
export const UPDATE_SIGNATURE_MESSAGE = '安装包验签失败，已中止。请联系维护者重新发布';
export const UPDATE_PERMISSION_MESSAGE = '没有安装权限（可能被安全软件拦截）';
export const UPDATE_FALLBACK_MESSAGE = '更新失败';

export interface UpdateErrorRule {
  readonly patterns: readonly string[];
  readonly message: string;
}

export const UPDATE_ERROR_RULES: readonly UpdateErrorRule[] = [
  { patterns: ['valid release JSON', 'Failed to fetch', 'NetworkError', 'timed out', 'timeout'], message: UPDATE_NETWORK_MESSAGE },
  { patterns: ['signature', 'verify', 'minisign'], message: UPDATE_SIGNATURE_MESSAGE },
  { patterns: ['permission', 'denied', 'not allowed'], message: UPDATE_PERMISSION_MESSAGE },
];

/** The text of whatever an updater operation rejected with. */
export function errorText(error: unknown): string {
  if (error == null) return '';
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    return typeof message === 'string' ? message : '';
  }
  try {
    return String(error);
  } catch {
    return '';
  }
}

/** The message shown in the error phase for a failed check or installation. */
export function updateErrorMessage(error: unknown): string {
  const text = errorText(error);
  const lower = text.toLowerCase();
  for (const rule of UPDATE_ERROR_RULES) {
    if (rule.patterns.some((p) => lower.includes(p.toLowerCase()))) return rule.message;
  }
  return text.trim() === '' ? UPDATE_FALLBACK_MESSAGE : text;
}
