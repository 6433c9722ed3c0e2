// Stored documents for the benchmarks: feeds named "Feed 1", "Feed 2", …,
// each on a compact 2×2 tile, three tiles to a row; and the page that shows
// them, written out as static HTML.

import type { App } from '../../tests/e2e/harness';

/** The document for `urls.length` feeds, feed k + 1 at `urls[k]`, refreshed every 30 minutes. */
export function gridDocument(urls: string[]): string {
  const feeds = urls.map((url, k) => ({ id: `feed-${k + 1}`, title: `Feed ${k + 1}`, url, refreshInterval: 30 }));
  const tiles = feeds.map((feed, k) => ({
    id: `tile-${k + 1}`,
    feedId: feed.id,
    layout: { x: (k % 3) * 2, y: Math.floor(k / 3) * 2, w: 2, h: 2 },
    style: {},
    displayMode: 'compact',
  }));
  return JSON.stringify({ feeds, tiles });
}

/**
 * The program's page as `app` shows it once `feeds` tiles have filled, as
 * HTML without its scripts: what the engine alone takes to show the same
 * tiles, in the bare window. Each change of the tiles' markup or style sheet
 * changes it with them.
 */
export async function staticTilesPage(app: App, feeds: number): Promise<string> {
  await app.waitFor(
    () =>
      app.execute<boolean>(
        `const buttons = Array.from(document.querySelectorAll('.quorvel-tile .btn-refresh'));
         return buttons.length === ${feeds} && buttons.every((b) => !b.disabled) &&
                document.querySelectorAll('.quorvel-tile .item').length >= ${feeds};`,
      ),
    60_000,
    'the tiles to fill',
  );
  return await app.execute<string>(
    `const copy = document.documentElement.cloneNode(true);
     for (const script of copy.querySelectorAll('script')) script.remove();
     return '<!DOCTYPE html>' + copy.outerHTML;`,
  );
}
