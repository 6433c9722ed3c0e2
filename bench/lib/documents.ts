// Stored documents for the benchmarks: feeds named "Feed 1", "Feed 2", …,
// each on a compact 2×2 tile, three tiles to a row.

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
