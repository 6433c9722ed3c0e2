// The stored document of feeds and tiles, and the only operations that change
// it. Records are values: every operation returns new lists and new records
// and leaves the ones it was given untouched, so views can tell a change by
// the identity of a list. The document's members and how a stored one is
// repaired: docs/front-end.md.

import type { DiscoveredFeed, ImportedFeed } from './subscriptions';

export type DisplayMode = 'compact' | 'detailed' | 'image-focus';

/** Minutes between a new feed's background refreshes, and for a feed whose stored value is unusable. */
export const DEFAULT_REFRESH_MINUTES = 30;

export interface Feed {
  id: string;
  title: string;
  url: string;
  refreshInterval: number;
  /** The feed's web site, when an import or discovery gave it. */
  htmlUrl?: string;
  /** The folders an imported file listed the feed in, outermost first. */
  folderPath?: string[];
  /** The title is a placeholder until the feed's own title is taken. */
  titleFromFeed?: boolean;
  /** Looking up the feed's own title failed; it is not tried again. */
  titleLookupFailed?: boolean;
  /** The addresses the feed had before its server moved it, oldest first (read as stored: any value). */
  urlHistory?: unknown;
  /** Members unknown to this version are kept as they are. */
  [member: string]: unknown;
}

export interface TileLayout {
  x: number;
  y: number;
  w: number;
  h: number;
  [member: string]: unknown;
}

export interface TileStyle {
  backgroundColor?: string;
  textColor?: string;
  borderColor?: string;
  [member: string]: unknown;
}

export interface Tile {
  id: string;
  feedId: string;
  layout: TileLayout;
  style: TileStyle;
  displayMode: DisplayMode | string;
  /**
   * The arrangements the user made, by grid breakpoint ("lg", "md", ...).
   * Absent in documents from before it existed; `layout` then is the only one.
   */
  layouts?: Record<string, TileLayout>;
  [member: string]: unknown;
}

export interface AppDataDocument {
  feeds: Feed[];
  tiles: Tile[];
}

/** What the host answers when nothing is stored yet. */
export const EMPTY_DOCUMENT_TEXT = '{"feeds":[],"tiles":[]}';

/** A grid item as the grid reports it; only identity and cell are read. */
export interface ReportedItem {
  i: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * A new feed from the manager's fields. A blank title falls back to the URL
 * exactly as typed; the stored URL is trimmed.
 */
export function createFeed(titleText: string, urlText: string, now: number = Date.now()): Feed {
  const title = titleText.trim();
  return newFeed(`feed-${now}`, title === '' ? urlText : title, urlText.trim());
}

/** Every new feed record, however it comes in: these members, in this order. */
function newFeed(id: string, title: string, url: string): Feed {
  return { id, title, url, refreshInterval: DEFAULT_REFRESH_MINUTES };
}

/** The size of a new tile, in grid cells. */
export const NEW_TILE_SIZE = { w: 2, h: 2 } as const;

/** The cell of a new tile: top left, 2 × 2. */
const NEW_TILE_CELL = { x: 0, y: 0, ...NEW_TILE_SIZE } as const;

/** Every new tile record: compact, no style of its own. */
function newTile(id: string, feedId: string, cell: TileLayout): Tile {
  return { id, feedId, layout: cell, style: {}, displayMode: 'compact' };
}

/** The tile that shows a newly added feed: top left, 2 × 2, compact. */
export function createTile(feed: Feed, now: number = Date.now()): Tile {
  return newTile(`tile-${now}`, feed.id, { ...NEW_TILE_CELL });
}

/**
 * Extra members of a feed added in the manager: its web site when known, and
 * `titleFromFeed` when no title was typed or the one found is only a
 * placeholder (the address, or a page's name for its link), so that the
 * feed's own title replaces it once a fetch succeeds.
 */
export function withFeedDetails(feed: Feed, details: { htmlUrl?: string | null; titleFromFeed?: boolean }): Feed {
  const next: Feed = { ...feed };
  if (details.htmlUrl) next.htmlUrl = details.htmlUrl;
  if (details.titleFromFeed) next.titleFromFeed = true;
  return next;
}

export function addFeed(document: AppDataDocument, feed: Feed, now: number = Date.now()): AppDataDocument {
  return { feeds: [...document.feeds, feed], tiles: [...document.tiles, createTile(feed, now)] };
}

/** Drops the feed and every tile that shows it; the rest keep their order. */
export function removeFeed(document: AppDataDocument, feedId: string): AppDataDocument {
  return {
    feeds: document.feeds.filter((feed) => feed.id !== feedId),
    tiles: document.tiles.filter((tile) => tile.feedId !== feedId),
  };
}

/**
 * Writes the grid's reported cells back into the tiles. A reported tile gets a
 * fresh layout of exactly x, y, w, h in the place its old layout held; the
 * first item with a tile's id counts. Tiles the grid did not report stay as
 * they are.
 */
export function updateLayouts(tiles: readonly Tile[], items: readonly ReportedItem[]): Tile[] {
  const byId = new Map<string, ReportedItem>();
  for (const item of items) if (!byId.has(item.i)) byId.set(item.i, item);
  return tiles.map((tile) => {
    const item = byId.get(tile.id);
    if (!item) return tile;
    // Spreading keeps the member order, and `layout` stays where it was.
    return { ...tile, layout: { x: item.x, y: item.y, w: item.w, h: item.h } };
  });
}

/**
 * The document's text as the host stores it: compact JSON, `feeds` then
 * `tiles`, every record with all its members in the order it holds them.
 */
export function writeDocument(feeds: readonly Feed[], tiles: readonly Tile[]): string {
  return JSON.stringify({ feeds, tiles });
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A missing or "empty" member (null, false, 0, "") reads as an empty list.
function listMember(value: Record<string, unknown>, name: 'feeds' | 'tiles'): unknown[] {
  const member = value[name];
  if (!member) return [];
  if (!Array.isArray(member)) throw new TypeError(`"${name}" is not a list`);
  member.forEach((record, index) => {
    if (!isRecord(record)) throw new TypeError(`"${name}"[${index}] is not a record`);
  });
  return member;
}

const CELL_MEMBERS = ['x', 'y', 'w', 'h'] as const;

/**
 * A tile whose layout the grid can place. A layout that is not a record
 * becomes the new tile's cell; in a record, each of x, y, w, h that is not a
 * finite number takes the new tile's value. Other members stay where they
 * are. A tile that needs nothing is returned as it is.
 */
export function repairTileLayout(tile: Record<string, unknown>): Tile {
  const layout = tile.layout;
  if (!isRecord(layout)) return { ...tile, layout: { ...NEW_TILE_CELL } } as Tile;
  const broken = CELL_MEMBERS.filter((name) => !Number.isFinite(layout[name]));
  if (broken.length === 0) return tile as Tile;
  const repaired: Record<string, unknown> = { ...layout };
  for (const name of broken) repaired[name] = NEW_TILE_CELL[name];
  return { ...tile, layout: repaired } as Tile;
}

/**
 * A feed whose texts the views can show: a `title` that is there but is not
 * a text becomes the feed's `url` (as a blank title does when a feed is
 * added), a `url` that is there but is not a text becomes "" (its tile then
 * shows that the fetch failed). Other members, and a feed that needs
 * nothing, stay as they are.
 */
export function repairFeedTexts(feed: Record<string, unknown>): Feed {
  const badTitle = 'title' in feed && typeof feed.title !== 'string';
  const badUrl = 'url' in feed && typeof feed.url !== 'string';
  if (!badTitle && !badUrl) return feed as Feed;
  const url = typeof feed.url === 'string' ? feed.url : '';
  const repaired: Record<string, unknown> = { ...feed };
  if (badTitle) repaired.title = url;
  if (badUrl) repaired.url = url;
  return repaired as Feed;
}

/**
 * Tiles that the grid can tell apart: a tile whose `id` is not a text, or
 * repeats the id of a tile before it, gets a new one made from it ("tile-7"
 * again becomes "tile-7-2", a missing id "tile-2"), never one already in use.
 * Nothing refers to a tile by its id, so this loses nothing; the others are
 * returned as they are.
 */
export function distinctTileIds(tiles: readonly Tile[]): Tile[] {
  const taken = new Set(tiles.map((tile) => tile.id));
  const seen = new Set<unknown>();
  return tiles.map((tile) => {
    if (typeof tile.id === 'string' && !seen.has(tile.id)) {
      seen.add(tile.id);
      return tile;
    }
    const base = typeof tile.id === 'string' ? tile.id : 'tile';
    let n = 2;
    while (taken.has(`${base}-${n}`)) n++;
    const id = `${base}-${n}`;
    taken.add(id);
    seen.add(id);
    return { ...tile, id };
  });
}

/**
 * Reads the text that `load_app_data` answered. Throws (with the reason) when
 * the text is not JSON, is JSON null, or holds lists the views cannot show.
 * A tile's layout that the grid could not place is repaired (see
 * `repairTileLayout`), so a damaged cell costs the tile its place, never the
 * user's feeds, tiles get ids of their own (`distinctTileIds`) and feeds
 * texts the views can show (`repairFeedTexts`); records are otherwise taken
 * as they stand, members unknown to us included.
 */
export function readDocument(text: string): AppDataDocument {
  const value: unknown = JSON.parse(text);
  if (value === null) throw new TypeError('the stored document is null');
  // Numbers, strings, booleans and arrays hold no members: two empty lists.
  if (!isRecord(value)) return { feeds: [], tiles: [] };
  const feeds = (listMember(value, 'feeds') as Record<string, unknown>[]).map(repairFeedTexts);
  const tiles = distinctTileIds((listMember(value, 'tiles') as Record<string, unknown>[]).map(repairTileLayout));
  return { feeds, tiles };
}

/** Whether a stored cell can be placed on the grid as it stands. */
function isCell(value: unknown): value is TileLayout {
  if (!isRecord(value)) return false;
  const { x, y, w, h } = value;
  return [x, y, w, h].every(Number.isSafeInteger) && (x as number) >= 0 && (y as number) >= 0 && (w as number) >= 1 && (h as number) >= 1;
}

/** The arrangement the user made for the tile at `breakpoint`; undefined when none (or unusable). */
export function arrangementAt(tile: Tile, breakpoint: string): TileLayout | undefined {
  const layouts = tile.layouts;
  if (!isRecord(layouts) || !Object.prototype.hasOwnProperty.call(layouts, breakpoint)) return undefined;
  const cell = layouts[breakpoint];
  return isCell(cell) ? cell : undefined;
}

const sameCell = (a: unknown, item: ReportedItem) =>
  isRecord(a) && Object.keys(a).join() === 'x,y,w,h' && a.x === item.x && a.y === item.y && a.w === item.w && a.h === item.h;

/**
 * Writes a layout that the grid reported at `breakpoint` into the tiles, so
 * that each width keeps the arrangement the user made there. `breakpoints`
 * lists the grid's breakpoints from the narrowest to the widest.
 *
 * - A breakpoint's arrangement is stored in `layouts` when the user changed
 *   it (`byUser`: a drag, a resize, a key or menu move), and from then on
 *   whenever the grid reports it, so that tiles added later get a place in it.
 * - `layout` holds the widest arrangement the user made, which is also what
 *   the widest breakpoint shows; so a layout the grid merely generated for a
 *   narrower width never replaces it, and readers that know only `layout`
 *   still find the user's arrangement there.
 *
 * Answers the very list given when nothing changes, so the caller can skip
 * the save.
 */
export function storeArrangement(
  tiles: readonly Tile[],
  items: readonly ReportedItem[],
  breakpoint: string,
  breakpoints: readonly string[],
  byUser: boolean,
): readonly Tile[] {
  const widest = breakpoints[breakpoints.length - 1];
  const arranged = (name: string) => tiles.some((tile) => arrangementAt(tile, name) !== undefined);
  const keep = byUser || arranged(breakpoint);
  const wider = breakpoints.slice(breakpoints.indexOf(breakpoint) + 1);
  const writeLayout = breakpoint === widest || (keep && !wider.some(arranged));
  if (!keep && !writeLayout) return tiles;

  const byId = new Map<string, ReportedItem>();
  for (const item of items) if (!byId.has(item.i)) byId.set(item.i, item);
  let changed = false;
  const next = tiles.map((tile) => {
    const item = byId.get(tile.id);
    if (!item) return tile;
    const storeHere = keep && !sameCell(tile.layouts?.[breakpoint], item);
    const storeLayout = writeLayout && !sameCell(tile.layout, item);
    if (!storeHere && !storeLayout) return tile;
    changed = true;
    const cell = { x: item.x, y: item.y, w: item.w, h: item.h };
    const updated: Tile = { ...tile };
    if (storeLayout) updated.layout = cell;
    if (storeHere) updated.layouts = { ...(isRecord(tile.layouts) ? tile.layouts : {}), [breakpoint]: { ...cell } };
    return updated;
  });
  return changed ? next : tiles;
}

/** Minutes between background refreshes: the stored value, or the default when it is missing or not a positive number. */
export function refreshIntervalOf(feed: Feed): number {
  const minutes: unknown = feed.refreshInterval;
  return typeof minutes === 'number' && Number.isFinite(minutes) && minutes > 0 ? minutes : DEFAULT_REFRESH_MINUTES;
}

/** The document with one feed's refresh interval set. */
export function setRefreshInterval(document: AppDataDocument, feedId: string, minutes: number): AppDataDocument {
  return {
    feeds: document.feeds.map((feed) => (feed.id === feedId ? { ...feed, refreshInterval: minutes } : feed)),
    tiles: document.tiles,
  };
}

/**
 * The document after a feed's server said it moved for good: the feed takes
 * the new address, and its old ones are kept, oldest first, in `urlHistory`.
 */
export function moveFeed(document: AppDataDocument, feedId: string, url: string): AppDataDocument {
  return {
    feeds: document.feeds.map((feed) => {
      if (feed.id !== feedId || feed.url === url) return feed;
      const history: unknown[] = Array.isArray(feed.urlHistory) ? feed.urlHistory : [];
      return { ...feed, url, urlHistory: [...history, feed.url] };
    }),
    tiles: document.tiles,
  };
}

/** The document with the tiles as the grid arranged them. */
export function setTiles(document: AppDataDocument, tiles: Tile[]): AppDataDocument {
  return { feeds: document.feeds, tiles };
}

/**
 * Adds the imported feeds with one tile each, placed in rows below every
 * existing tile of the widest layout (`columns` wide, 2 × 2 tiles). Ids carry
 * a counter after the time, as a whole file is added in one millisecond.
 */
export function importFeeds(document: AppDataDocument, entries: readonly ImportedFeed[], now: number, columns = 6): AppDataDocument {
  const bottom = document.tiles.reduce((lowest, tile) => Math.max(lowest, tile.layout.y + tile.layout.h), 0);
  const perRow = Math.max(1, Math.floor(columns / NEW_TILE_SIZE.w));
  const feeds: Feed[] = [];
  const tiles: Tile[] = [];
  entries.forEach((entry, index) => {
    const feed = importedFeed(entry, `feed-${now}-${index + 1}`);
    feeds.push(feed);
    const cell = { x: (index % perRow) * NEW_TILE_SIZE.w, y: bottom + Math.floor(index / perRow) * NEW_TILE_SIZE.h, ...NEW_TILE_SIZE };
    tiles.push(newTile(`tile-${now}-${index + 1}`, feed.id, cell));
  });
  return { feeds: [...document.feeds, ...feeds], tiles: [...document.tiles, ...tiles] };
}

function importedFeed(entry: ImportedFeed, id: string): Feed {
  const url = entry.url.trim();
  const feed = newFeed(id, entry.title === '' ? url : entry.title, url);
  if (entry.htmlUrl) feed.htmlUrl = entry.htmlUrl;
  if (entry.folderPath.length > 0) feed.folderPath = entry.folderPath;
  if (entry.title === '') feed.titleFromFeed = true;
  return feed;
}

// A copy with a new title, members in their order, without the waiting mark.
function withoutTitleMark(feed: Feed, title: string): Feed {
  const next: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(feed)) if (name !== 'titleFromFeed') next[name] = value;
  next.title = title;
  return next as Feed;
}

/** The user's own title for a feed; it is never replaced by the feed's. */
export function renameFeed(document: AppDataDocument, feedId: string, title: string): AppDataDocument {
  return { feeds: document.feeds.map((feed) => (feed.id === feedId ? withoutTitleMark(feed, title) : feed)), tiles: document.tiles };
}

/**
 * The feed's own title, taken once by a feed that waits for it; the same
 * document when nothing changes.
 */
export function adoptFeedTitle(document: AppDataDocument, feedId: string, title: string): AppDataDocument {
  const trimmed = title.trim();
  const waiting = document.feeds.some((feed) => feed.id === feedId && feed.titleFromFeed === true);
  if (trimmed === '' || !waiting) return document;
  return {
    feeds: document.feeds.map((feed) => (feed.id === feedId && feed.titleFromFeed === true ? withoutTitleMark(feed, trimmed) : feed)),
    tiles: document.tiles,
  };
}

/**
 * A feed whose title could not be looked up: its page failed, so the look-up
 * is not tried again at every start. The member is additive; documents
 * without it read as before.
 */
export function markTitleLookupFailed(document: AppDataDocument, feedId: string): AppDataDocument {
  return {
    feeds: document.feeds.map((feed) =>
      feed.id === feedId && feed.titleLookupFailed !== true ? { ...feed, titleLookupFailed: true } : feed,
    ),
    tiles: document.tiles,
  };
}

/**
 * The document with a feed found on the feed's web page in place of the page:
 * the feed's address changes (the page's is kept in its history), and a feed
 * that showed its address as its title shows the found feed's title.
 */
export function takeFoundFeed(document: AppDataDocument, feedId: string, found: DiscoveredFeed): AppDataDocument {
  const before = document.feeds.find((feed) => feed.id === feedId);
  const moved = moveFeed(document, feedId, found.url);
  const title = found.title.trim();
  if (!before || title === '' || (before.title !== before.url && before.titleFromFeed !== true)) return moved;
  return renameFeed(moved, feedId, title);
}
