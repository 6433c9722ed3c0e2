// Puts the user's tiles on the responsive grid and writes every layout the
// grid reports back into the tiles.

import type { Layout, LayoutItem } from '../grid/layout';
import { ResponsiveGrid } from '../grid/ResponsiveGrid';
import { WidthTracker } from '../grid/WidthTracker';
import { updateLayouts, type Feed, type Tile } from './document';
import { FeedTile } from './FeedTile';

export interface TileGridProps {
  tiles: Tile[];
  feeds: Feed[];
  onUpdateTiles: (tiles: Tile[]) => void;
}

const BREAKPOINTS = { lg: 1200, md: 996, sm: 768, xs: 480, xxs: 0 };
const COLS = { lg: 6, md: 4, sm: 3, xs: 2, xxs: 1 };

/** A tile as a grid item; the size limits are the same for every tile and never stored. */
export function tileToLayoutItem(tile: Tile): LayoutItem {
  const { x, y, w, h } = tile.layout;
  return { i: tile.id, x, y, w, h, minW: 1, minH: 1, maxW: 6, maxH: 4, moved: false };
}

export function TileGrid({ tiles, feeds, onUpdateTiles }: TileGridProps) {
  // The grid gets the stored positions as its widest layout and generates
  // the narrower ones itself.
  const layouts = { lg: tiles.map(tileToLayoutItem) };
  const onLayoutChange = (layout: Layout) => onUpdateTiles(updateLayouts(tiles, layout));

  return (
    <div class="tile-grid">
      <WidthTracker>
        {(width, elementRef) => (
          <ResponsiveGrid
            className="layout"
            width={width}
            innerRef={elementRef}
            layouts={layouts}
            breakpoints={BREAKPOINTS}
            cols={COLS}
            rowHeight={150}
            compactType="vertical"
            preventCollision={false}
            isDraggable
            isResizable
            draggableHandle=".tile-header"
            onLayoutChange={onLayoutChange}
          >
            {tiles.map((tile) => {
              const feed = feeds.find((f) => f.id === tile.feedId);
              return feed ? (
                <div class="grid-item" key={tile.id}>
                  <FeedTile tile={tile} feed={feed} />
                </div>
              ) : null;
            })}
          </ResponsiveGrid>
        )}
      </WidthTracker>
    </div>
  );
}
