// What a tile shows of its feed, and the events of its fetch life cycle: a
// pure function from state and event to state, so that each step can be
// checked without a host or a timer. The tile's hook sends the events; the
// host calls stay there.

import type { FetchFailure } from './fetch-failure';
import { keptItems, sameItems, type FeedItem } from './items';
import type { DiscoveredFeed } from './subscriptions';

export interface TileFetchState {
  items: FeedItem[];
  /** Unread items of the feed's latest answer, which may be more than the tile lists. */
  unread: number;
  lastSuccess: string | null;
  loading: boolean;
  /** Why the latest fetch failed, with nothing on view. */
  error: FetchFailure | null;
  /** Why the latest refresh failed while items stay on view. */
  refreshFailure: FetchFailure | null;
  /** Feeds that the feed's address, a web page, links to. */
  pageFeeds: DiscoveredFeed[] | null;
  /** The ids that "mark all read" changed, while its undo is offered. */
  undoIds: readonly string[] | null;
  /** Some fetch since the tile (or its address) started has answered. */
  answered: boolean;
  /** The latest fetch failed, and why. */
  failure: FetchFailure | null;
}

/** What a fetch or the store answers: the items a tile can list and the feed's figures. */
export interface FetchedItems {
  items: FeedItem[];
  unreadCount: number;
  lastSuccess: string | null;
}

export type TileFetchEvent =
  /** A fetch went out; `restart` when the tile starts over (shown, or a new address). */
  | { type: 'fetch-started'; restart: boolean }
  /** The latest fetch answered; null: the server asked to wait, nothing changed. */
  | { type: 'fetch-answered'; answer: FetchedItems | null }
  | { type: 'fetch-failed'; failure: FetchFailure }
  /** The store's items came; a fetch that answered first has the newer list. */
  | { type: 'stored-items'; stored: FetchedItems }
  | { type: 'page-feeds-found'; feeds: DiscoveredFeed[] }
  | { type: 'item-read'; id: string }
  /** Every item read; `undoIds` while this tile offers the undo. */
  | { type: 'all-read'; undoIds: readonly string[] | null }
  | { type: 'marked-unread'; ids: readonly string[] }
  | { type: 'undo-ended' };

export function initialTileFetch(start: { items: FeedItem[]; unreadCount: number; lastSuccess: string | null } | null): TileFetchState {
  return {
    items: start?.items ?? [],
    unread: start?.unreadCount ?? 0,
    lastSuccess: start?.lastSuccess ?? null,
    loading: true,
    error: null,
    refreshFailure: null,
    pageFeeds: null,
    undoIds: null,
    answered: false,
    failure: null,
  };
}

export function tileFetch(state: TileFetchState, event: TileFetchEvent): TileFetchState {
  switch (event.type) {
    case 'fetch-started':
      return { ...state, loading: true, error: null, answered: event.restart ? false : state.answered };
    case 'fetch-answered': {
      const next: TileFetchState = { ...state, answered: true, failure: null, pageFeeds: null, refreshFailure: null, loading: false };
      const answer = event.answer;
      if (answer === null) return next;
      // Most refreshes change nothing: the list on view then stays as it is.
      const kept = keptItems(answer.items);
      return {
        ...next,
        items: sameItems(kept, state.items) ? state.items : kept,
        unread: answer.unreadCount,
        undoIds: null,
        lastSuccess: answer.lastSuccess,
      };
    }
    case 'fetch-failed':
      // With items on view a failed refresh is a quiet note, not the error view.
      return state.items.length > 0
        ? { ...state, failure: event.failure, refreshFailure: event.failure, loading: false }
        : { ...state, failure: event.failure, error: event.failure, loading: false };
    case 'stored-items': {
      const { stored } = event;
      if (state.answered || stored.items.length === 0) return state;
      const next = { ...state, items: stored.items, unread: stored.unreadCount, lastSuccess: stored.lastSuccess };
      // The fetch failed before the stored items came: they stay, with the note.
      return state.failure ? { ...next, error: null, refreshFailure: state.failure } : next;
    }
    case 'page-feeds-found':
      return { ...state, pageFeeds: event.feeds };
    case 'item-read':
      // Sent for an item that showed as unread.
      return {
        ...state,
        items: state.items.map((entry) => (entry.id === event.id ? { ...entry, read: true } : entry)),
        unread: Math.max(0, state.unread - 1),
      };
    case 'all-read':
      return {
        ...state,
        items: state.items.map((entry) => (entry.read === true ? entry : { ...entry, read: true })),
        unread: 0,
        undoIds: event.undoIds,
      };
    case 'marked-unread': {
      const unmarked = new Set(event.ids);
      return {
        ...state,
        items: state.items.map((entry) => (unmarked.has(entry.id) ? { ...entry, read: false } : entry)),
        unread: state.unread + event.ids.length,
      };
    }
    case 'undo-ended':
      return { ...state, undoIds: null };
  }
}
