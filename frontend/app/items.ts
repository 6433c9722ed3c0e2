// Feed items as `fetch_rss_feed` answers them, and how a tile words them.

export interface FeedItem {
  id: string;
  feedId: string | null;
  title: string | null;
  link: string | null;
  description: string | null;
  content: string | null;
  author: string | null;
  pubDate: string | null;
  pubDateRaw: string | null;
  thumbnail: string | null;
  read: boolean;
}

/** A tile one row high lists 3 items; every taller tile lists 10. */
export function shownItemCount(height: number): number {
  return height === 1 ? 3 : 10;
}

export const EXCERPT_LENGTH = 150;

/** The first 150 UTF-16 code units of a description, always followed by "...". */
export function excerpt(description: string): string {
  return `${description.slice(0, EXCERPT_LENGTH)}...`;
}

/** Whether a stored or fetched field holds text to show: a string that is not empty. */
export function isText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

// One formatter for every item's date: toLocaleDateString makes a new one at
// each call, which cost the web view about 65 KB per listed item until its
// next garbage collection. A change of the local UTC offset (a new time zone)
// makes a new one.
let shared: { offset: number; format: Intl.DateTimeFormat } | null = null;
function dateFormat(): Intl.DateTimeFormat {
  const offset = new Date().getTimezoneOffset();
  if (shared?.offset !== offset) {
    shared = { offset, format: new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'numeric', day: 'numeric' }) };
  }
  return shared.format;
}

/**
 * Makes the date formatter ahead of the first item list: the engine takes
 * several milliseconds to make the first one, which the start spends while
 * it waits for the stored items rather than inside the tiles' first render.
 */
export function prepareItemDates(): void {
  dateFormat();
}

/**
 * The date of an item in the local zone and the web view's default locale,
 * numeric day, month and year. A date that does not parse shows the feed's
 * own date text, or "Date unavailable".
 */
export function itemDateText(pubDate: unknown, pubDateRaw: unknown): string {
  try {
    if (isText(pubDate)) {
      const date = new Date(pubDate);
      if (!Number.isNaN(date.getTime())) return dateFormat().format(date);
    }
  } catch {
    // Falls through to the feed's own text.
  }
  return isText(pubDateRaw) ? pubDateRaw : 'Date unavailable';
}

/** What the host answers for a feed's stored items and its last refreshes. */
export interface FeedStatus {
  unreadCount: number;
  lastSuccess: string | null;
  lastFailure: string | null;
  movedTo: string | null;
}
export interface StoredItems extends FeedStatus {
  items: FeedItem[];
}

/** The most items any tile lists, so the most a tile asks the store for. */
export const MOST_SHOWN_ITEMS = 10;

/**
 * What a tile keeps of an answer of up to 500 items: the ones it can list,
 * without their full `content`, which no tile shows, so the rest of the
 * answer can be collected once it is rendered.
 */
export function keptItems(items: FeedItem[]): FeedItem[] {
  return items.slice(0, MOST_SHOWN_ITEMS).map((item) => (item.content === null ? item : { ...item, content: null }));
}

/**
 * Whether two lists hold the same items in the same order, each with the same
 * read mark and fields: an answer that changes nothing on view then keeps the
 * list the tile has.
 */
export function sameItems(a: readonly FeedItem[], b: readonly FeedItem[]): boolean {
  return a.length === b.length && a.every((item, k) => sameFields(item, b[k]));
}

function sameFields(a: FeedItem, b: FeedItem): boolean {
  const keys = Object.keys(a) as (keyof FeedItem)[];
  return keys.length === Object.keys(b).length && keys.every((key) => key in b && a[key] === b[key]);
}

/**
 * Where in its interval a feed's background refresh falls, from 0 up to the
 * interval: the same for a feed at every start, and spread over the feeds so
 * they do not all fire together.
 */
export function refreshOffset(feedId: string, intervalMs: number): number {
  // A stored feed may lack its id; it still gets an offset.
  const id = typeof feedId === 'string' ? feedId : '';
  let hash = 2166136261;
  for (let i = 0; i < id.length; i++) hash = Math.imul(hash ^ id.charCodeAt(i), 16777619);
  return ((hash >>> 0) / 2 ** 32) * intervalMs;
}

/** When a feed was last refreshed, in the web view's locale; "never" when it never was. */
export function lastSuccessText(lastSuccess: string | null): string {
  if (lastSuccess === null) return 'never';
  const date = new Date(lastSuccess);
  if (Number.isNaN(date.getTime())) return 'never';
  return date.toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'short' });
}
