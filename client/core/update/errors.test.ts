import { describe, expect, it } from 'vitest';
import {
  UPDATE_FALLBACK_MESSAGE,
  UPDATE_NETWORK_MESSAGE,
  UPDATE_PERMISSION_MESSAGE,
  UPDATE_SIGNATURE_MESSAGE,
  errorText,
  updateErrorMessage,
} from './errors';

describe('updateErrorMessage', () => {
  it.each([
    ['Could not fetch a valid release JSON from the remote', UPDATE_NETWORK_MESSAGE],
    ['TypeError: Failed to fetch', UPDATE_NETWORK_MESSAGE],
    ['NetworkError when attempting to fetch resource.', UPDATE_NETWORK_MESSAGE],
    ['operation timed out', UPDATE_NETWORK_MESSAGE],
    ['request TIMEOUT after 20000ms', UPDATE_NETWORK_MESSAGE],
    ['could not find a VALID RELEASE json', UPDATE_NETWORK_MESSAGE],
    ['failed to fetch', UPDATE_NETWORK_MESSAGE],
    ['networkerror', UPDATE_NETWORK_MESSAGE],
    ['Timed Out', UPDATE_NETWORK_MESSAGE],
    ['The signature of the package is invalid', UPDATE_SIGNATURE_MESSAGE],
    ['failed to VERIFY the package', UPDATE_SIGNATURE_MESSAGE],
    ['Minisign: untrusted comment mismatch', UPDATE_SIGNATURE_MESSAGE],
    ['Permission denied (os error 13)', UPDATE_PERMISSION_MESSAGE],
    ['access DENIED', UPDATE_PERMISSION_MESSAGE],
    ['updater.download_and_install is Not Allowed in window popup', UPDATE_PERMISSION_MESSAGE],
    ['PERMISSION', UPDATE_PERMISSION_MESSAGE],
    // The first matching rule wins: a time-out while verifying is a network failure.
    ['timeout while trying to verify signature', UPDATE_NETWORK_MESSAGE],
    ['signature check: permission denied', UPDATE_SIGNATURE_MESSAGE],
    // Anything else: the error's own text, or the fallback when it is empty.
    ['磁盘已满', '磁盘已满'],
    ['', UPDATE_FALLBACK_MESSAGE],
    ['   ', UPDATE_FALLBACK_MESSAGE],
  ])('%j → %s', (text, message) => {
    expect(updateErrorMessage(new Error(text))).toBe(message);
    expect(updateErrorMessage(text)).toBe(message);
  });

  it('reads the text of whatever was rejected', () => {
    expect(errorText(new Error('boom'))).toBe('boom');
    expect(errorText('plain text')).toBe('plain text');
    expect(errorText({ message: 'from an object' })).toBe('from an object');
    expect(errorText(null)).toBe('');
    expect(errorText(undefined)).toBe('');
    expect(updateErrorMessage(undefined)).toBe('更新失败');
    expect(updateErrorMessage({ code: 3 })).toBe('更新失败');
    expect(updateErrorMessage(42)).toBe('42');
  });
});
