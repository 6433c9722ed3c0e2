// Subscriptions in and out of the document: the one rule for a feed already
// subscribed, what an OPML import would add, adding it with tiles below the
// existing ones, feed titles taken from the feed or typed by the user, and
// what feed discovery answers. Pure functions over records, like the
// document model.

import type { AppDataDocument, Feed, Tile } from './document';

/** One feed of an imported OPML file, as the host reads it. */
export interface ImportedFeed {
  title: string; // empty when the file gives none
  url: string;
  htmlUrl: string | null;
  folderPath: string[];
}

/** The host's answer to `import_opml` (null when the user cancelled). */
export interface OpmlFile {
  fileName: string;
  feeds: ImportedFeed[];
  // Outlines the host left out, each with why ("Nested too deep", ...);
  // absent from older hosts' answers.
  skipped?: SkippedOutline[];
}

/** An outline of an imported file that will not become a feed. */
export interface SkippedOutline {
  title: string;
  reason: string;
}

/** The host's answer to `export_opml`: where the file went, how many feeds. */
export interface OpmlExport {
  fileName: string;
  count: number;
}

/** The host's answer to `discover_feed`. */
export type Discovery = { kind: 'feed'; title: string; homePage: string | null } | { kind: 'page'; url: string; feeds: DiscoveredFeed[] };

export interface DiscoveredFeed {
  url: string;
  title: string;
  type: string;
}

/**
 * The form of an address that two spellings of one feed share: the WHATWG
 * URL parser's serialization (lower-case scheme and host, no default port,
 * resolved dot segments, percent-encoding) without the fragment, which is
 * never sent to the server. Null for text that is no http or https address.
 */
export function normalizeFeedUrl(text: string): string | null {
  try {
    const url = new URL(text.trim());
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    url.hash = '';
    return url.href;
  } catch {
    return null;
  }
}

/**
 * The duplicate rule of every way in (typing an address, a page's feeds, an
 * import): the subscribed feed at that address, or null. A feed is found by
 * its address and by the ones it had before its server moved it.
 */
export function subscribedFeedLookup(feeds: readonly Feed[]): (url: string) => Feed | null {
  const byAddress = new Map<string, Feed>();
  const note = (feed: Feed, text: unknown) => {
    const url = typeof text === 'string' ? normalizeFeedUrl(text) : null;
    if (url !== null && !byAddress.has(url)) byAddress.set(url, feed);
  };
  for (const feed of feeds) {
    note(feed, feed.url);
    if (Array.isArray(feed.urlHistory)) for (const old of feed.urlHistory) note(feed, old);
  }
  return (text) => {
    const url = normalizeFeedUrl(text);
    return url === null ? null : (byAddress.get(url) ?? null);
  };
}

/** Why the page leaves an outline of an imported file out. */
export const SKIPPED_NO_WEB_ADDRESS = 'Not an http or https address';
export const SKIPPED_REPEATED = 'Listed earlier in the file';

export interface ImportPlan {
  fresh: ImportedFeed[]; // to be added, in file order
  already: ImportedFeed[]; // the same address as a feed already subscribed
  skipped: SkippedOutline[]; // left out by the host, no http(s) address, or a repeat in the file
}

/**
 * Splits an import into new feeds, feeds already subscribed and skipped
 * outlines (those the host left out first). Every outline lands in exactly
 * one list, and `fresh` is what an import of the plan adds.
 */
export function planImport(
  feeds: readonly Feed[],
  imported: readonly ImportedFeed[],
  skippedByHost: readonly SkippedOutline[] = [],
): ImportPlan {
  const subscribed = subscribedFeedLookup(feeds);
  const seen = new Set<string>();
  const plan: ImportPlan = { fresh: [], already: [], skipped: [...skippedByHost] };
  for (const entry of imported) {
    const url = normalizeFeedUrl(entry.url);
    const name = entry.title === '' ? entry.url : entry.title;
    if (url === null) {
      plan.skipped.push({ title: name, reason: SKIPPED_NO_WEB_ADDRESS });
    } else if (seen.has(url)) {
      plan.skipped.push({ title: name, reason: SKIPPED_REPEATED });
    } else if (subscribed(url) !== null) {
      plan.already.push(entry);
    } else {
      plan.fresh.push(entry);
    }
    if (url !== null) seen.add(url);
  }
  return plan;
}

/**
 * The outlines the host says it left out, as far as they are readable:
 * absent from older hosts' answers.
 */
export function skippedOutlinesOf(file: OpmlFile): SkippedOutline[] {
  if (!Array.isArray(file.skipped)) return [];
  return file.skipped.filter(
    (outline): outline is SkippedOutline =>
      typeof outline === 'object' && outline !== null && typeof outline.title === 'string' && typeof outline.reason === 'string',
  );
}

/** The count line of an import preview. */
export function describePlan(plan: ImportPlan): string {
  return `${plan.fresh.length} new, ${plan.already.length} already subscribed, ${plan.skipped.length} skipped`;
}

/**
 * Adds the imported feeds with one tile each, placed in rows below every
 * existing tile of the widest layout (`columns` wide, 2 × 2 tiles). Ids carry
 * a counter after the time, as a whole file is added in one millisecond.
 */
export function importFeeds(document: AppDataDocument, entries: readonly ImportedFeed[], now: number, columns = 6): AppDataDocument {
  const bottom = document.tiles.reduce((lowest, tile) => Math.max(lowest, tile.layout.y + tile.layout.h), 0);
  const perRow = Math.max(1, Math.floor(columns / 2));
  const feeds: Feed[] = [];
  const tiles: Tile[] = [];
  entries.forEach((entry, index) => {
    const feed = importedFeed(entry, `feed-${now}-${index + 1}`);
    feeds.push(feed);
    tiles.push({
      id: `tile-${now}-${index + 1}`,
      feedId: feed.id,
      layout: { x: (index % perRow) * 2, y: bottom + Math.floor(index / perRow) * 2, w: 2, h: 2 },
      style: {},
      displayMode: 'compact',
    });
  });
  return { feeds: [...document.feeds, ...feeds], tiles: [...document.tiles, ...tiles] };
}

function importedFeed(entry: ImportedFeed, id: string): Feed {
  const url = entry.url.trim();
  const feed: Feed = { id, title: entry.title === '' ? url : entry.title, url, refreshInterval: 30 };
  if (entry.htmlUrl) feed.htmlUrl = entry.htmlUrl;
  if (entry.folderPath.length > 0) feed.folderPath = entry.folderPath;
  if (entry.title === '') feed.titleFromFeed = true;
  return feed;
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

// A copy with a new title, members in their order, without the waiting mark.
function withoutTitleMark(feed: Feed, title: string): Feed {
  const next: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(feed)) if (name !== 'titleFromFeed') next[name] = value;
  next.title = title;
  return next as Feed;
}

/** The user's own title for a feed; it is never replaced by the feed's. */
export function renameFeed(feeds: Feed[], feedId: string, title: string): Feed[] {
  return feeds.map((feed) => (feed.id === feedId ? withoutTitleMark(feed, title) : feed));
}

/**
 * The feed's own title, taken once by a feed that waits for it; the same
 * list when nothing changes.
 */
export function adoptFeedTitle(feeds: Feed[], feedId: string, title: string): Feed[] {
  const trimmed = title.trim();
  const waiting = feeds.some((feed) => feed.id === feedId && feed.titleFromFeed === true);
  if (trimmed === '' || !waiting) return feeds;
  return feeds.map((feed) => (feed.id === feedId && feed.titleFromFeed === true ? withoutTitleMark(feed, trimmed) : feed));
}
