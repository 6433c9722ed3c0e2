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

/**
 * Whether an item's link may be opened: web links only (http and https, as
 * the host admits them). A feed chooses its links, and a mailto: or other link
 * would hand the feed's text to another program.
 */
export function isWebLink(link: unknown): link is string {
  return typeof link === 'string' && /^https?:\/\/./.test(link);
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
const DATE_OPTIONS: Intl.DateTimeFormatOptions = { year: 'numeric', month: 'numeric', day: 'numeric' };
let shared: { offset: number; format: Intl.DateTimeFormat } | null = null;
function dateFormat(): Intl.DateTimeFormat {
  const offset = new Date().getTimezoneOffset();
  if (shared?.offset !== offset) shared = { offset, format: new Intl.DateTimeFormat(undefined, DATE_OPTIONS) };
  return shared.format;
}

/** One piece of a date's text as the formatter writes it: a field, or the text between fields. */
export type DatePart = { field: 'year' | 'month' | 'day'; padded: boolean } | { literal: string };

/** Dates the formatter is read from: one-digit and two-digit days and months, four-digit years. */
const sampleDates = () => [new Date(2001, 1, 3), new Date(2026, 10, 25), new Date(1999, 11, 31)];

function fieldText(date: Date, field: 'year' | 'month' | 'day', padded: boolean): string {
  const value = field === 'year' ? date.getFullYear() : field === 'month' ? date.getMonth() + 1 : date.getDate();
  return padded ? String(value).padStart(2, '0') : String(value);
}

/** A date's text from the parts of `learnDatePattern`, in the local time zone. */
export function replayDatePattern(parts: readonly DatePart[], date: Date): string {
  return parts.map((part) => ('literal' in part ? part.literal : fieldText(date, part.field, part.padded))).join('');
}

/**
 * How `format` writes a date, read from its own parts: the order of day,
 * month and year, whether it pads them to two digits, and the text between
 * them. Null unless replaying them gives the formatter's own text for every
 * sample date, which holds for the Gregorian calendar in Latin digits only.
 */
export function learnDatePattern(format: Intl.DateTimeFormat): DatePart[] | null {
  const resolved = format.resolvedOptions();
  if (resolved.calendar !== 'gregory' || resolved.numberingSystem !== 'latn') return null;
  const samples = sampleDates();
  const parts: DatePart[] = [];
  for (const { type, value } of format.formatToParts(samples[0])) {
    if (type === 'literal') parts.push({ literal: value });
    else if (type === 'year' || type === 'month' || type === 'day') parts.push({ field: type, padded: value.startsWith('0') });
    else return null;
  }
  return samples.every((date) => replayDatePattern(parts, date) === format.format(date)) ? parts : null;
}

// The formatter takes the engine 8 to 10 ms to make at its first use in a
// process (it lists every locale it knows), which held back the first display
// of the stored items at every start. The pattern it wrote at the last start
// is remembered in local storage, for the same language, so the
// dates of that display are written from it; the formatter is made once they
// have been painted, and checks the pattern.
const PATTERN_STORAGE_KEY = 'itemDatePattern';

// The language the pattern was read in; an engine whose formatter writes
// otherwise under the same language is caught by the check after the paint.
const patternOwner = (): string => navigator.language;

function isDatePart(value: unknown): value is DatePart {
  if (typeof value !== 'object' || value === null) return false;
  const part = value as Record<string, unknown>;
  if (typeof part.literal === 'string') return true;
  return (part.field === 'year' || part.field === 'month' || part.field === 'day') && typeof part.padded === 'boolean';
}

let remembered: DatePart[] | null | undefined; // undefined: not read yet

function rememberedPattern(): DatePart[] | null {
  if (remembered !== undefined) return remembered;
  remembered = null;
  try {
    const record: unknown = JSON.parse(localStorage.getItem(PATTERN_STORAGE_KEY) ?? 'null');
    if (typeof record !== 'object' || record === null) return remembered;
    const { owner, parts } = record as Record<string, unknown>;
    if (owner === patternOwner() && Array.isArray(parts) && parts.every(isDatePart)) remembered = parts;
  } catch {
    // Unreadable: the formatter is made as without one.
  }
  return remembered;
}

/** Whether the next item dates can be written before the formatter is made. */
export function itemDatesRemembered(): boolean {
  return shared === null && rememberedPattern() !== null;
}

/** Makes the date formatter ahead of the first item list that needs it. */
export function prepareItemDates(): void {
  dateFormat();
}

/**
 * Makes the date formatter, if not yet made, and remembers its pattern for
 * the next start. Answers true when dates already written from a remembered
 * pattern may read otherwise than the formatter writes them (it changed):
 * the lists on view are then to be rendered again.
 */
export function checkItemDates(): boolean {
  const used = shared === null ? rememberedPattern() : null;
  const learned = learnDatePattern(dateFormat());
  const changed = JSON.stringify(learned) !== JSON.stringify(rememberedPattern());
  remembered = learned;
  if (changed) {
    try {
      if (learned === null) localStorage.removeItem(PATTERN_STORAGE_KEY);
      else localStorage.setItem(PATTERN_STORAGE_KEY, JSON.stringify({ owner: patternOwner(), parts: learned }));
    } catch {
      // Not remembered: the next start makes the formatter first.
    }
  }
  return used !== null && changed;
}

function dateText(date: Date): string {
  const year = date.getFullYear();
  if (shared === null && year >= 1000 && year <= 9999) {
    const parts = rememberedPattern();
    if (parts !== null) return replayDatePattern(parts, date);
  }
  return dateFormat().format(date);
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
      if (!Number.isNaN(date.getTime())) return dateText(date);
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
