import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real executable through WebKitWebDriver; run
// them under a display (tools/run-tests.sh uses xvfb-run).
export default defineConfig({
  test: {
    root: '.',
    include: ['tests/e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
