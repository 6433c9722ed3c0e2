import type { Feed, Tile } from './document';
import { FeedTile } from './FeedTile';

export interface TileGridProps {
  tiles: Tile[];
  feeds: Feed[];
  onUpdateTiles: (tiles: Tile[]) => void;
}

// Until the grid engine lands, tiles stand in a plain container.
export function TileGrid({ tiles, feeds }: TileGridProps) {
  return (
    <div class="tile-grid">
      {tiles.map((tile) => {
        const feed = feeds.find((f) => f.id === tile.feedId);
        return feed ? (
          <div class="grid-item" key={tile.id}>
            <FeedTile tile={tile} feed={feed} />
          </div>
        ) : null;
      })}
    </div>
  );
}
