import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// A loaded machine can take seconds to import a lazily loaded view for the first time: waits for
// what a test asserts get a generous bound instead of Testing Library's one second.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  if (typeof document !== 'undefined') cleanup();
  if (typeof localStorage !== 'undefined') localStorage.clear();
});
