// Subscriptions in and out of the document: the one rule for a feed already
// subscribed, what an OPML import would add, adding it with tiles below the
// existing ones, feed titles taken from the feed or typed by the user, and
// what feed discovery answers. Pure functions over records, like the
// document model.

import type { Feed } from './document';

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
