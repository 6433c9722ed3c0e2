// Subscriptions in and out of the document: what an OPML import would add,
// adding it with tiles below the existing ones, feed titles taken from the
// feed or typed by the user, and what feed discovery answers. Pure functions
// over records, like the document model.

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
 * resolved dot segments, percent-encoding), without the #fragment, which is
 * never sent with a fetch. Null for text that is no http or https address.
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

export interface ImportPlan {
  fresh: ImportedFeed[]; // to be added, in file order
  already: number; // the same address as a feed already subscribed
  skipped: number; // left out by the host, no http(s) address, or an address the file repeats
}

/**
 * Splits an import into new feeds, feeds already subscribed and skipped
 * outlines; `left` are the outlines the host already left out of `imported`.
 */
export function planImport(feeds: readonly Feed[], imported: readonly ImportedFeed[], left: readonly SkippedOutline[] = []): ImportPlan {
  const subscribed = new Set<string>();
  for (const feed of feeds) {
    const url = typeof feed.url === 'string' ? normalizeFeedUrl(feed.url) : null;
    if (url !== null) subscribed.add(url);
  }
  const seen = new Set<string>();
  const plan: ImportPlan = { fresh: [], already: 0, skipped: left.length };
  for (const entry of imported) {
    const url = normalizeFeedUrl(entry.url);
    if (url === null || seen.has(url)) {
      plan.skipped++;
    } else if (subscribed.has(url)) {
      plan.already++;
    } else {
      plan.fresh.push(entry);
    }
    if (url !== null) seen.add(url);
  }
  return plan;
}

/** The preview line of an import. */
export function describePlan(plan: ImportPlan): string {
  return `${plan.fresh.length} new feeds, ${plan.already} already subscribed, ${plan.skipped} skipped`;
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
 * `titleFromFeed` when no title was typed or found, so that the feed's own
 * title replaces the address shown in its place once a fetch succeeds.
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
