import { useContext, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { refreshIntervalOf, type Feed, type Tile } from './document';
import { describeFetchFailure, type FetchFailure } from './fetch-failure';
import { inTurn } from './fetch-queue';
import { invoke } from './host';
import {
  excerpt,
  isText,
  isWebLink,
  itemDateText,
  lastSuccessText,
  MOST_SHOWN_ITEMS,
  refreshOffset,
  shownItemCount,
  type FeedItem,
  type FeedStatus,
} from './items';
import { ItemDatesContext, StartItemsContext, takeStartItems } from './start-items';
import { NetworkDownContext, TileEventsContext } from './tile-events';
import { TileMenu, type MenuEntry } from './TileMenu';
import { initialTileFetch, tileFetch } from './tile-fetch';

export interface FeedTileProps {
  tile: Tile;
  feed: Feed;
  /** The entries of the tile's menu (moving and resizing it); no menu when absent. */
  menuEntries?: () => MenuEntry[];
  /** The feed's server answered that it moved for good to this address. */
  onFeedMoved?: (feedId: string, url: string) => void;
}

/** The most feeds of a web page that a tile offers in place of the page. */
const MOST_OFFERED = 3;

// Only colours the stored tile actually sets become inline style.
function styleOverrides(tile: Tile): JSX.CSSProperties {
  const style = tile.style ?? {};
  const inline: JSX.CSSProperties = {};
  if (isText(style.backgroundColor)) inline.backgroundColor = style.backgroundColor;
  if (isText(style.textColor)) inline.color = style.textColor;
  if (isText(style.borderColor)) inline.borderColor = style.borderColor;
  return inline;
}

function openLink(link: string | null): void {
  // An item without a web link has nothing to open here: the host refuses
  // every other kind, and the call is not made. A link the host will not open
  // is not the reader's business to report.
  if (!isWebLink(link)) return;
  invoke('open_url', { url: link }).catch(() => undefined);
}

/**
 * One feed on the grid: shows what the host has stored for it at once, then
 * fetches it, and again every `refreshInterval` minutes; lists the newest
 * items and keeps their read marks.
 */
export function FeedTile({ tile, feed, menuEntries, onFeedMoved }: FeedTileProps) {
  // What the page read from the store at start, for the first display; null
  // when this tile asks the store itself.
  const startItems = useContext(StartItemsContext);
  const datesRevision = useContext(ItemDatesContext);
  const events = useContext(TileEventsContext);
  const networkDown = useContext(NetworkDownContext);
  const [start] = useState(() => takeStartItems(startItems, feed.id));
  const [state, send] = useReducer(tileFetch, start, initialTileFetch);
  const { items, loading, error, refreshFailure, pageFeeds, unread, lastSuccess, undoIds } = state;
  const pageAsked = useRef<string | null>(null); // the address whose page was looked at
  // Each fetch takes a number; an answer counts only while its fetch is the
  // latest one of a tile that is still shown.
  const latestFetch = useRef(0);
  const inFlight = useRef(false); // a fetch is running, as of now rather than the last display
  const feedRef = useRef(feed);
  feedRef.current = feed;
  const movedRef = useRef(onFeedMoved);
  movedRef.current = onFeedMoved;
  const eventsRef = useRef(events);
  eventsRef.current = events;

  const applyStatus = (status: FeedStatus) => {
    if (status.movedTo !== null && status.movedTo !== feedRef.current.url) {
      movedRef.current?.(feedRef.current.id, status.movedTo);
    }
  };

  // `command` is fetch_rss_feed, or refresh_feed for the timer, which may
  // answer null: the server asked us to wait, nothing changed. The answer
  // holds only the items a tile can list, with the feed's unread count and
  // refresh figures.
  // `urgent`: the user waits for this one (a refresh button, a new feed), so it
  // goes before the fetches of other tiles.
  const fetchItems = (command: 'fetch_rss_feed' | 'refresh_feed' = 'fetch_rss_feed', urgent = false, restart = false) => {
    const ticket = ++latestFetch.current;
    const { url, id } = feedRef.current;
    send({ type: 'fetch-started', restart });
    inFlight.current = true;
    inTurn(() => invoke(command, { url, feedId: id, limit: MOST_SHOWN_ITEMS }), { url, urgent }).then(
      (fetched) => {
        if (ticket !== latestFetch.current) return;
        inFlight.current = false;
        eventsRef.current.report(id, true);
        send({ type: 'fetch-answered', answer: fetched });
        if (fetched !== null) applyStatus(fetched);
      },
      (failure: unknown) => {
        if (ticket !== latestFetch.current) return;
        inFlight.current = false;
        console.error('Error fetching feed:', failure);
        const described = describeFetchFailure(failure);
        eventsRef.current.report(id, described.kind);
        send({ type: 'fetch-failed', failure: described });
        if (described.kind === 'page') lookForFeedsOnPage(url);
      },
    );
  };

  // An address that answers a web page may link to the feed the user meant:
  // each such address is looked at once while the tile is shown.
  const lookForFeedsOnPage = (url: string) => {
    if (pageAsked.current === url) return;
    pageAsked.current = url;
    invoke('discover_feed', { url }).then(
      (answer) => {
        if (feedRef.current.url !== url || answer.kind !== 'page' || answer.feeds.length === 0) return;
        send({ type: 'page-feeds-found', feeds: answer.feeds.slice(0, MOST_OFFERED) });
      },
      () => undefined, // the tile already says why the address gave no feed
    );
  };

  const showStored = () => {
    const ticket = latestFetch.current;
    invoke('load_stored_items', { feedId: feedRef.current.id, limit: MOST_SHOWN_ITEMS }).then(
      (stored) => {
        if (ticket !== latestFetch.current) return;
        send({ type: 'stored-items', stored });
      },
      () => undefined, // nothing stored to show: the fetch will tell
    );
  };

  const firstFetch = useRef(true);
  const startFetch = () => {
    // A feed never fetched before is one the user just added.
    fetchItems('fetch_rss_feed', start === null && lastSuccess === null, true);
    // The items handed over at start are already on view.
    if (!firstFetch.current || start === null) showStored();
    firstFetch.current = false;
  };
  // Without items on view, a layout effect: the calls go out before the
  // loading view is painted and the host works on them meanwhile. With the
  // items handed over at start, the first fetch waits until they are
  // painted, so that its answer (at once, when offline) does not hold back
  // that paint.
  const listedAtStart = start !== null && start.items.length > 0;
  useLayoutEffect(() => {
    if (!(firstFetch.current && listedAtStart)) startFetch();
  }, [feed.url]);
  useEffect(() => {
    if (firstFetch.current && listedAtStart) startFetch();
  }, []);

  // Background refresh: every interval, at a point in it that is the feed's
  // own, skipped while the machine is offline or a fetch is running.
  const interval = refreshIntervalOf(feed) * 60_000;
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const tick = () => {
      if (navigator.onLine !== false && !inFlight.current) fetchItems('refresh_feed');
      timer = setTimeout(tick, interval);
    };
    timer = setTimeout(tick, refreshOffset(feed.id, interval) || interval);
    return () => clearTimeout(timer);
  }, [feed.id, interval]);

  useEffect(
    () => () => {
      latestFetch.current = -1; // gone: late answers change nothing
    },
    [],
  );

  // Marks on the page's timeline, which the start-up benchmark reads: the
  // tile's first render in the document (before the engine lays it out and
  // paints it), the first display of items in this tile, and of its first
  // fetched answer.
  useLayoutEffect(() => {
    performance.mark('quorvel:tile-rendered');
  }, []);
  const marked = useRef({ listed: false, fetched: false });
  useEffect(() => {
    if (items.length > 0 && !marked.current.listed) {
      marked.current.listed = true;
      performance.mark('quorvel:tile-listed');
    }
    if (state.answered && !loading && !marked.current.fetched) {
      marked.current.fetched = true;
      performance.mark('quorvel:tile-fetched');
    }
  });

  const titleId = `tile-title-${tile.id}`;
  // dir="auto": a title in a right-to-left script reads and aligns from the right.
  const heading = (
    <h3 id={titleId} dir="auto">
      {feed.title}
    </h3>
  );
  const menu = menuEntries && <TileMenu title={feed.title} entries={menuEntries} />;
  const refreshLabel = `Refresh ${feed.title}`;

  const openItem = (item: FeedItem) => {
    openLink(item.link);
    if (item.read === true) return;
    send({ type: 'item-read', id: item.id });
    // The list is kept from one display to the next: the feed as of now.
    invoke('mark_items_read', { feedId: feedRef.current.id, ids: [item.id], read: true }).catch((failure: unknown) =>
      console.error('Failed to mark item read:', failure),
    );
  };

  const markAllRead = () => {
    invoke('mark_feed_read', { feedId: feed.id }).then(
      (ids) => {
        send({ type: 'all-read', undoIds: ids });
      },
      (failure: unknown) => console.error('Failed to mark items read:', failure),
    );
  };

  // What the window asks of every tile.
  useEffect(
    () =>
      events.listen((event) => {
        const id = feedRef.current.id;
        if (event.kind === 'refresh') {
          if (!inFlight.current) fetchItems();
        } else if (event.kind === 'marked-read' && event.feedIds.has(id)) {
          send({ type: 'all-read', undoIds: null });
        } else if (event.kind === 'marked-unread' && event.feedId === id) {
          send({ type: 'marked-unread', ids: event.ids });
        }
      }),
    [events],
  );

  const undoMarkAllRead = () => {
    const ids = [...(undoIds ?? [])];
    send({ type: 'undo-ended' });
    invoke('mark_items_read', { feedId: feed.id, ids, read: false }).then(
      () => send({ type: 'marked-unread', ids }),
      (failure: unknown) => console.error('Failed to mark items unread:', failure),
    );
  };

  const mode = tile.displayMode;
  const shownCount = shownItemCount(tile.layout.h);
  // The same list element while the items, their number, the mode and the
  // dates' wording stay: a refresh that changes nothing then does not render
  // the list again.
  const list = useMemo(() => {
    const shown = items.slice(0, shownCount);
    if (shown.length === 0) return <p>No items</p>;
    return (
      <ul class="item-list" aria-labelledby={titleId}>
        {shown.map((item) => (
          <li key={item.id} class={item.read === true ? 'item read' : 'item unread'} onClick={() => openItem(item)}>
            {mode === 'image-focus' && isText(item.thumbnail) && <img class="item-thumbnail" src={item.thumbnail} alt={item.title ?? ''} />}
            <h4 class="item-title" dir="auto">
              {/* The item's keyboard stop: Enter opens it as a click on the item does. */}
              <span class="item-link" role="link" tabIndex={0} onKeyDown={(event) => event.key === 'Enter' && openItem(item)}>
                {item.title}
              </span>
            </h4>
            {mode === 'detailed' && isText(item.description) && (
              <p class="item-description" dir="auto">
                {excerpt(item.description)}
              </p>
            )}
            <span class="item-date">{itemDateText(item.pubDate, item.pubDateRaw)}</span>
          </li>
        ))}
      </ul>
    );
  }, [items, shownCount, mode, titleId, datesRevision]);

  if (loading && items.length === 0) {
    return (
      <div class="quorvel-tile loading">
        <div class="tile-header">
          {heading}
          {menu}
        </div>
        <div class="tile-content">
          <p>Loading...</p>
        </div>
      </div>
    );
  }

  // While the window says that the network is down, a tile that could not
  // reach its server does not say it again.
  const offline = (failure: FetchFailure | null) => networkDown && failure?.kind === 'network';

  if (error !== null) {
    return (
      <div class="quorvel-tile error">
        <div class="tile-header">
          {heading}
          <button class="btn-refresh" onClick={() => fetchItems('fetch_rss_feed', true)} aria-label={refreshLabel}>
            ↻
          </button>
          {menu}
        </div>
        <div class="tile-content">
          {offline(error) ? (
            <p class="tile-offline">Waiting for the network</p>
          ) : (
            <FailureReason failure={error} className="error-message" />
          )}
          {pageFeeds && events.takesFoundFeeds && (
            <div class="page-feeds">
              <p>This is a web page with a feed: subscribe to it instead?</p>
              {pageFeeds.map((found) => (
                <button key={found.url} class="btn-primary btn-small" title={found.url} onClick={() => events.useFoundFeed(feed.id, found)}>
                  {`Use ${found.title.trim() || found.url}`}
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
    );
  }

  return (
    <div class={typeof mode === 'string' ? `quorvel-tile ${mode}` : 'quorvel-tile'} style={styleOverrides(tile)}>
      <div class="tile-header">
        {heading}
        {unread > 0 && (
          <span class="unread-count" title={`${unread} unread`}>
            {unread}
          </span>
        )}
        {unread > 0 && (
          // The page's own tooltip (data-tooltip), which goes with the button;
          // the desktop's tooltip of a title stayed on screen after a click
          // had taken the button away.
          <button
            class="btn-mark-read"
            data-tooltip="Mark all as read"
            aria-label={`Mark all ${feed.title} items read`}
            onClick={markAllRead}
          >
            ✓
          </button>
        )}
        <button class="btn-refresh" onClick={() => fetchItems('fetch_rss_feed', true)} disabled={loading} aria-label={refreshLabel}>
          {loading ? '⟳' : '↻'}
        </button>
        {menu}
      </div>
      <div class="tile-content">
        {undoIds !== null && (
          <p class="tile-note">
            {undoIds.length === 1 ? '1 item marked read' : `${undoIds.length} items marked read`}{' '}
            <button class="btn-undo" onClick={undoMarkAllRead}>
              Undo
            </button>
          </p>
        )}
        {refreshFailure && !offline(refreshFailure) && (
          <p class="tile-note refresh-failed" title={refreshFailure.detail}>
            Refresh failed ({refreshFailure.reason}) · last updated {lastSuccessText(lastSuccess)}
          </p>
        )}
        {list}
      </div>
    </div>
  );
}

/** A failure's reason in words, its whole text on hover and for screen readers. */
function FailureReason({ failure, className }: { failure: FetchFailure; className: string }) {
  return (
    <>
      <p class={className} title={failure.detail}>
        {failure.reason}
      </p>
      {failure.detail !== failure.reason && <p class="visually-hidden">{failure.detail}</p>}
    </>
  );
}
