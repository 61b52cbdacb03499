import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The built files are compiled into the trackweld executable and served from its own origin,
// so every path is relative to the document and nothing is fetched from elsewhere.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // A rendering test's first case pays for jsdom and the module graph; on a busy two-core machine that alone
    // can pass the 5 s default.
    testTimeout: 20_000,
  },
});
