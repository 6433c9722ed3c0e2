import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';

// The page, its script and its style sheet are built into dist/, which the
// host embeds into the executable.
export default defineConfig({
  root: 'frontend',
  base: '/',
  plugins: [preact()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    modulePreload: false,
    target: 'es2020',
  },
  test: {
    root: '.',
    include: ['frontend/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    benchmark: { include: ['bench/**/*.bench.ts'] },
  },
});
