// Removing a feed so that it can be put back: what a removal took out of the
// document, and putting it back where it was. Pure functions over the
// document, like the document model.

import { removeFeed, type AppDataDocument, type Feed, type Tile } from './document';

/** A removed feed and its tiles, with the places they held in their lists. */
export interface Removal {
  feed: Feed;
  feedIndex: number;
  tiles: Array<{ tile: Tile; index: number }>;
}

/** The document without the feed and its tiles, and what was taken out; null when no such feed. */
export function takeOutFeed(document: AppDataDocument, feedId: string): { document: AppDataDocument; removal: Removal } | null {
  const feedIndex = document.feeds.findIndex((feed) => feed.id === feedId);
  if (feedIndex < 0) return null;
  const tiles = document.tiles.flatMap((tile, index) => (tile.feedId === feedId ? [{ tile, index }] : []));
  return { document: removeFeed(document, feedId), removal: { feed: document.feeds[feedIndex], feedIndex, tiles } };
}

function insertAt<T>(list: readonly T[], index: number, entry: T): T[] {
  const at = Math.min(Math.max(index, 0), list.length);
  return [...list.slice(0, at), entry, ...list.slice(at)];
}

/**
 * The document with a removed feed and its tiles back at their places (or
 * the end of a list that has since grown shorter), each tile with the cell
 * it had; changes made meanwhile stay. A feed whose id is there again is not
 * added twice. The grid then makes room for the tiles where they were.
 */
export function putBackFeed(document: AppDataDocument, removal: Removal): AppDataDocument {
  if (document.feeds.some((feed) => feed.id === removal.feed.id)) return document;
  let tiles = document.tiles;
  for (const { tile, index } of [...removal.tiles].sort((a, b) => a.index - b.index)) {
    if (!tiles.some((other) => other.id === tile.id)) tiles = insertAt(tiles, index, tile);
  }
  return { feeds: insertAt(document.feeds, removal.feedIndex, removal.feed), tiles };
}
