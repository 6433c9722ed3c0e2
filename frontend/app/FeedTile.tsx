import { useEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import type { Feed, Tile } from './document';
import { invoke } from './host';
import { excerpt, isText, itemDateText, shownItemCount, type FeedItem } from './items';
import { TileMenu, type MenuEntry } from './TileMenu';

export interface FeedTileProps {
  tile: Tile;
  feed: Feed;
  /** The entries of the tile's menu (moving and resizing it); no menu when absent. */
  menuEntries?: () => MenuEntry[];
}

// Only colours the stored tile actually sets become inline style.
function styleOverrides(tile: Tile): JSX.CSSProperties {
  const style = tile.style ?? {};
  const inline: JSX.CSSProperties = {};
  if (isText(style.backgroundColor)) inline.backgroundColor = style.backgroundColor;
  if (isText(style.textColor)) inline.color = style.textColor;
  if (isText(style.borderColor)) inline.borderColor = style.borderColor;
  return inline;
}

function openItem(link: string | null): void {
  // An item without a link has nothing to open. A link the host will not open
  // is not the reader's business to report.
  if (link === null) return;
  invoke('open_url', { url: link }).catch(() => undefined);
}

/** One feed on the grid: fetches it through the host and lists its newest items. */
export function FeedTile({ tile, feed, menuEntries }: FeedTileProps) {
  const [items, setItems] = useState<FeedItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // Each fetch takes a number; an answer counts only while its fetch is the
  // latest one of a tile that is still shown.
  const latestFetch = useRef(0);
  const feedRef = useRef(feed);
  feedRef.current = feed;

  const fetchItems = () => {
    const ticket = ++latestFetch.current;
    const { url, id } = feedRef.current;
    setLoading(true);
    setError(null);
    invoke('fetch_rss_feed', { url, feedId: id }).then(
      (fetched) => {
        if (ticket !== latestFetch.current) return;
        setItems(fetched);
        setLoading(false);
      },
      (failure: unknown) => {
        if (ticket !== latestFetch.current) return;
        setError(failure instanceof Error ? failure.message : 'Failed to fetch feed');
        console.error('Error fetching feed:', failure);
        setLoading(false);
      },
    );
  };

  useEffect(() => {
    fetchItems();
  }, [feed.url]);

  useEffect(
    () => () => {
      latestFetch.current = -1; // gone: late answers change nothing
    },
    [],
  );

  const titleId = `tile-title-${tile.id}`;
  const heading = <h3 id={titleId}>{feed.title}</h3>;
  const menu = menuEntries && <TileMenu title={feed.title} entries={menuEntries} />;
  const refreshLabel = `Refresh ${feed.title}`;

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

  if (error !== null) {
    return (
      <div class="quorvel-tile error">
        <div class="tile-header">
          {heading}
          <button class="btn-refresh" onClick={fetchItems} aria-label={refreshLabel}>
            ↻
          </button>
          {menu}
        </div>
        <div class="tile-content">
          <p class="error-message">{error}</p>
        </div>
      </div>
    );
  }

  const mode = tile.displayMode;
  const shown = items.slice(0, shownItemCount(tile.layout.h));
  return (
    <div class={typeof mode === 'string' ? `quorvel-tile ${mode}` : 'quorvel-tile'} style={styleOverrides(tile)}>
      <div class="tile-header">
        {heading}
        <button class="btn-refresh" onClick={fetchItems} disabled={loading} aria-label={refreshLabel}>
          {loading ? '⟳' : '↻'}
        </button>
        {menu}
      </div>
      <div class="tile-content">
        {shown.length === 0 ? (
          <p>No items</p>
        ) : (
          <ul class="item-list" aria-labelledby={titleId}>
            {shown.map((item) => (
              <li key={item.id} class={item.read === true ? 'item read' : 'item unread'} onClick={() => openItem(item.link)}>
                {mode === 'image-focus' && isText(item.thumbnail) && (
                  <img class="item-thumbnail" src={item.thumbnail} alt={item.title ?? ''} />
                )}
                <div class="item-content">
                  <h4 class="item-title">
                    {/* The item's keyboard stop: Enter opens it as a click on the item does. */}
                    <span class="item-link" role="link" tabIndex={0} onKeyDown={(event) => event.key === 'Enter' && openItem(item.link)}>
                      {item.title}
                    </span>
                  </h4>
                  {mode === 'detailed' && isText(item.description) && <p class="item-description">{excerpt(item.description)}</p>}
                  <span class="item-date">{itemDateText(item.pubDate, item.pubDateRaw)}</span>
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
