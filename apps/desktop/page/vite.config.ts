/// <reference types="vitest/config" />
import { defineConfig } from 'vite';

// The page builds into apps/desktop/dist, which the core embeds (compressed) in its executable.
export default defineConfig({
  base: '/',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // One script and one style sheet, with content-hashed names.
    cssCodeSplit: false,
    modulePreload: false,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/__tests__/**/*.test.{ts,tsx}'],
  },
});
