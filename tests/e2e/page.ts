// Small page reads and presses shared by the end-to-end tests.

import type { App } from './harness';

/** The text of every element that `css` selects, in document order. */
export const texts = (app: App, css: string) =>
  app.execute<string[]>('return Array.from(document.querySelectorAll(arguments[0])).map((e) => e.textContent)', css);

/**
 * Clicks `css`, retrying for a while: a click right after a dialog opens or
 * closes can land while an overlay or a moving element is still on screen
 * ("element click intercepted"); such a click does nothing.
 */
export const press = (app: App, css: string) =>
  app.waitFor(
    async () => {
      await app.click(css);
      return true;
    },
    5_000,
    `a click on ${css}`,
  );
