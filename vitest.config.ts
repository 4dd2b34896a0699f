import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  define: { __BUILD_API_BASE__: JSON.stringify('') },
  test: {
    environment: 'jsdom',
    include: ['client/**/*.test.{ts,tsx}', 'tools/**/*.test.ts'],
    setupFiles: ['./client/test-setup.ts'],
    // Tests talk to real local servers; on a loaded two-core machine 5 s is too tight a guard.
    testTimeout: 20_000,
    hookTimeout: 20_000,
  },
});
