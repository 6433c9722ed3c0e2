// The set-up that component tests share: console.error is silenced and
// recorded during each test, and after it the rendered tree is unmounted,
// the fake host removed, the fetch queue emptied and console.error given
// back.

import { cleanup } from '@testing-library/preact';
import { afterEach, beforeEach, vi, type MockInstance } from 'vitest';
import { FakeHost } from './fake-host';
import { forgetFetches } from './fetch-queue';

/**
 * Call in a describe block. `errors` records what the page logged with
 * console.error in the current test (cleared after each).
 */
export function setUpComponentTests() {
  const errors = vi.fn();
  let spy: MockInstance | undefined;
  beforeEach(() => {
    spy = vi.spyOn(console, 'error').mockImplementation(errors);
  });
  afterEach(() => {
    cleanup();
    FakeHost.uninstall();
    forgetFetches();
    spy?.mockRestore();
    errors.mockReset();
  });
  return { errors };
}
