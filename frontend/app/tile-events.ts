// What passes between the window and its tiles without going through the
// tiles' inputs (which would render every tile again): the window's requests
// to all tiles (refresh all, every feed marked read or unread again), and
// each tile's report of how its latest fetch went, from which the window
// tells whether the network is down, and a feed that a tile's web page
// offers, which the user took in place of the page.

import { createContext } from 'preact';
import type { FailureKind } from './fetch-failure';
import type { DiscoveredFeed } from './subscriptions';

export type TileEvent =
  | { kind: 'refresh' }
  /** The host marked these feeds' items read. */
  | { kind: 'marked-read'; feedIds: ReadonlySet<string> }
  /** The host marked these items of the feed unread again. */
  | { kind: 'marked-unread'; feedId: string; ids: readonly string[] };

type Listener = (event: TileEvent) => void;

export class TileEvents {
  private readonly listeners = new Set<Listener>();

  constructor(
    private readonly handlers: {
      onReport?: (feedId: string, outcome: true | FailureKind) => void;
      onUseFoundFeed?: (feedId: string, found: DiscoveredFeed) => void;
    } = {},
  ) {}

  /** Calls `listener` with every event sent from now on; answers the function that stops it. */
  listen(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  send(event: TileEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }

  /** A tile's latest fetch of its feed succeeded (true) or failed so. */
  report(feedId: string, outcome: true | FailureKind): void {
    this.handlers.onReport?.(feedId, outcome);
  }

  /** Whether a feed found on a web page can take the place of the page. */
  get takesFoundFeeds(): boolean {
    return this.handlers.onUseFoundFeed !== undefined;
  }

  /** The user took `found` in place of the feed's address. */
  useFoundFeed(feedId: string, found: DiscoveredFeed): void {
    this.handlers.onUseFoundFeed?.(feedId, found);
  }
}

export const TileEventsContext = createContext(new TileEvents());

/** True while the window says once, in its header, that no feed can be reached. */
export const NetworkDownContext = createContext(false);
