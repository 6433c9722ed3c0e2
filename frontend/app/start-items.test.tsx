// The start from the item store through the whole page: App reads every
// stored feed's items in one call beside the document, and the grid's tiles
// list them from their first display.

import { render, waitFor } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from './App';
import { setUpComponentTests } from './component-test';
import { deferred, FakeHost } from './fake-host';
import type { FeedItem, StoredItems } from './items';
import { START_ITEMS_WAIT_MS } from './start-items';

const item = (feed: number, n: number): FeedItem => ({
  id: `item-${feed}-${n}`,
  feedId: `feed-${feed}`,
  title: `Feed ${feed} story ${n}`,
  link: null,
  description: null,
  content: null,
  author: null,
  pubDate: '2024-06-10T12:00:00Z',
  pubDateRaw: null,
  thumbnail: null,
  read: false,
});
const stored = (feed: number, count: number): StoredItems => ({
  items: Array.from({ length: count }, (_, k) => item(feed, k + 1)),
  unreadCount: count,
  lastSuccess: '2024-06-10T12:00:00Z',
  lastFailure: null,
  movedTo: null,
});

/** Feeds "Feed 1" … "Feed n" (ids feed-1 …), each on a tile of its own. */
function gridDocumentOf(count: number): string {
  const feeds = Array.from({ length: count }, (_, k) => ({
    id: `feed-${k + 1}`,
    title: `Feed ${k + 1}`,
    url: `https://${k + 1}.example/rss`,
  }));
  const tiles = feeds.map((feed, k) => ({
    id: `tile-${k + 1}`,
    feedId: feed.id,
    layout: { x: 2 * k, y: 0, w: 2, h: 2 },
    style: {},
    displayMode: 'compact',
  }));
  return JSON.stringify({ feeds, tiles });
}

/** Each tile's listed titles, by feed title, at the first display of the grid. */
const tilesListing = () =>
  Array.from(document.querySelectorAll('.quorvel-tile')).map(
    (tile) => `${tile.querySelector('h3')!.textContent}: ${tile.querySelectorAll('.item').length}`,
  );

function start(loadStoredFeeds: () => unknown) {
  const host = new FakeHost({
    load_app_data: () => gridDocumentOf(3),
    load_stored_feeds: loadStoredFeeds,
    load_stored_items: () => ({ ...stored(0, 0), items: [] }),
    fetch_rss_feed: () => deferred().promise,
    save_app_data: () => null,
    keep_stored_feeds: () => null,
  });
  render(<App />);
  return host;
}

describe('start from the item store', () => {
  setUpComponentTests();

  it('asks once for every stored feed and each tile lists its share without asking again', async () => {
    const host = start(() => ({ 'feed-1': stored(1, 12), 'feed-2': stored(2, 2), 'feed-old': stored(9, 1) }));
    await waitFor(() => expect(document.querySelectorAll('.quorvel-tile')).toHaveLength(3));
    // Feed 3 has nothing stored: its loading view, until its fetch answers.
    expect(tilesListing()).toEqual(['Feed 1: 10', 'Feed 2: 2', 'Feed 3: 0']);
    expect(host.callsOf('load_stored_feeds')).toEqual([{ limit: 10 }]);
    expect(host.callsOf('load_stored_items')).toEqual([]);
    // Every tile refreshes still, those with items once they are painted.
    await waitFor(() => expect(host.callsOf('fetch_rss_feed')).toHaveLength(3));
  });

  it.each([
    ['fails', () => Promise.reject('Failed to use the item store: disk I/O error')],
    ['does not answer in time', () => deferred().promise],
  ])('when the store %s, shows the grid and each tile asks for its own feed', async (_, answer) => {
    const host = start(answer);
    await waitFor(() => expect(host.callsOf('load_stored_items')).toHaveLength(3), { timeout: START_ITEMS_WAIT_MS + 1000 });
    expect(tilesListing()).toEqual(['Feed 1: 0', 'Feed 2: 0', 'Feed 3: 0']);
  });
});
