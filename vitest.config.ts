import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  define: { __BUILD_API_BASE__: JSON.stringify('') },
  test: {
    environment: 'jsdom',
    include: ['client/**/*.test.{ts,tsx}', 'tools/**/*.test.ts'],
    setupFiles: ['./client/test-setup.ts'],
  },
});
