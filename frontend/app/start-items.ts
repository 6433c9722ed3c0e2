// The stored items the tiles show at start. The page asks the host once for
// every stored feed's newest items, beside the document, and each tile of the
// grid's first render takes its feed's share from there, instead of every
// tile asking on its own after it was first painted empty.

import { createContext } from 'preact';
import { invoke, type CommandResult } from './host';
import { keptItems, MOST_SHOWN_ITEMS, type StoredItems } from './items';

/**
 * The answer for the grid's first render. `feeds` is null before and after
 * it, and when the store did not answer in time: a tile then asks for its
 * own feed.
 */
export interface StartItems {
  feeds: Map<string, StoredItems> | null;
}

export const StartItemsContext = createContext<StartItems>({ feeds: null });

/**
 * Counts up when the item dates on view are to be written again: those of
 * the first display were written from a remembered pattern that the date
 * formatter no longer follows.
 */
export const ItemDatesContext = createContext(0);

/**
 * How long the first view waits for the stored items beside the document: a
 * store that is slow to open (a long integrity check) must not hold back the
 * grid.
 */
export const START_ITEMS_WAIT_MS = 300;

/** The answers that index.html asked for before the script was loaded. */
export interface EarlyAnswers {
  document: Promise<CommandResult<'load_app_data'>>;
  storedFeeds: Promise<CommandResult<'load_stored_feeds'>>;
}

declare global {
  interface Window {
    __quorvelEarly?: EarlyAnswers;
  }
}

/** The early answers, once; none when the page could not ask (no host, or taken). */
export function takeEarlyAnswers(): EarlyAnswers | undefined {
  const early = window.__quorvelEarly;
  delete window.__quorvelEarly;
  return early;
}

/**
 * Every stored feed's newest items by feed id, from `answer` (asked for
 * here when not given); null when the store cannot answer in time.
 */
export function loadStartItems(
  answer?: EarlyAnswers['storedFeeds'],
  waitMs = START_ITEMS_WAIT_MS,
): Promise<Map<string, StoredItems> | null> {
  return new Promise((resolve) => {
    const late = setTimeout(() => resolve(null), waitMs);
    (answer ?? invoke('load_stored_feeds', { limit: MOST_SHOWN_ITEMS })).then(
      (stored) => {
        clearTimeout(late);
        resolve(new Map(Object.entries(stored)));
      },
      () => {
        clearTimeout(late);
        resolve(null);
      },
    );
  });
}

/**
 * Resolves once the page's first view (index.html's header and empty grid)
 * has been painted: at once when it has, else after the next frame's paint.
 * The tiles' first render and layout take far longer than that view's, and
 * done before it, they would hold back the window's first paint.
 */
export function afterFirstPaint(): Promise<void> {
  // An engine that does not report its paints (the tests' DOM) has none to wait for.
  const reportsPaints = typeof PerformanceObserver === 'function' && PerformanceObserver.supportedEntryTypes?.includes('paint');
  if (!reportsPaints || performance.getEntriesByType('paint').length > 0) return Promise.resolve();
  // The frame's callbacks run before its paint, a task queued from them after it.
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
}

const NOTHING_STORED: StoredItems = { items: [], unreadCount: 0, lastSuccess: null, lastFailure: null, movedTo: null };

/** What a tile starts with: its feed's stored items, or null when it has to ask the store itself. */
export function takeStartItems(start: StartItems, feedId: string): StoredItems | null {
  if (start.feeds === null) return null;
  const stored = start.feeds.get(feedId);
  if (stored === undefined || !Array.isArray(stored.items)) return NOTHING_STORED;
  return { ...stored, items: keptItems(stored.items) };
}
