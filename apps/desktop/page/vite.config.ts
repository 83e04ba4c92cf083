/// <reference types="vitest/config" />
import { defineConfig } from 'vite';

// The page builds into apps/desktop/dist, which the core embeds (compressed) in its executable.
export default defineConfig({
  base: '/',
  // ./scripts/dev: the development build of the window loads the page from here.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The first screen loads one script and one style sheet, with content-hashed names; what
    // it does not need (the terminal section with xterm.js, its search and web links) loads
    // later from "lazy-" chunks.
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: { output: { chunkFileNames: 'assets/lazy-[name]-[hash].js' } },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/__tests__/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test-setup.ts'],
    // A loaded two-core machine runs jsdom slowly; a test that hangs still fails.
    testTimeout: 30000,
  },
});
