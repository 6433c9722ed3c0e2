// Puts the user's tiles on the responsive grid, keeps the arrangement the
// user made at each breakpoint, moves and resizes tiles from the keyboard and
// the tile menu, and announces every move and resize.

import { useRef } from 'preact/hooks';
import { Component, type JSX } from 'preact';
import { sortedBreakpoints, type Layouts } from '../grid/breakpoints';
import type { GridView, LayoutChange } from '../grid/GridView';
import type { Layout, LayoutItem } from '../grid/layout';
import { ResponsiveGrid, type LayoutReport } from '../grid/ResponsiveGrid';
import { useVisibleBand } from '../grid/visibleBand';
import { WidthTracker } from '../grid/WidthTracker';
import { arrangementAt, storeArrangement, type Feed, type Tile, type TileLayout } from './document';
import { FeedTile, type FeedTileProps } from './FeedTile';
import type { MenuEntry } from './TileMenu';

export interface TileGridProps {
  tiles: Tile[];
  feeds: Feed[];
  onUpdateTiles: (tiles: Tile[]) => void;
  onFeedMoved?: (feedId: string, url: string) => void;
}

/** Up to this many tiles all are rendered; beyond, those near the screen. */
export const RENDER_ALL_UP_TO = 100;

const BREAKPOINTS = { lg: 1200, md: 996, sm: 768, xs: 480, xxs: 0 };
const COLS = { lg: 6, md: 4, sm: 3, xs: 2, xxs: 1 };
/** Narrowest first; the last one shows `layout`. */
const BREAKPOINT_ORDER = sortedBreakpoints(BREAKPOINTS);
const WIDEST = BREAKPOINT_ORDER[BREAKPOINT_ORDER.length - 1];

/** A tile as a grid item; the size limits are the same for every tile and never stored. */
export function tileToLayoutItem(tile: Tile, cell: TileLayout = tile.layout): LayoutItem {
  const { x, y, w, h } = cell;
  return { i: tile.id, x, y, w, h, minW: 1, minH: 1, maxW: 6, maxH: 4, moved: false };
}

/**
 * The grid's table of layouts: `layout` for the widest breakpoint, and every
 * narrower breakpoint that the user arranged; the grid generates the others.
 * A tile that has no place yet at an arranged breakpoint (added since) starts
 * from its `layout` there.
 */
export function layoutsOf(tiles: readonly Tile[]): Layouts {
  const table: Layouts = { [WIDEST]: tiles.map((tile) => tileToLayoutItem(tile)) };
  for (const breakpoint of BREAKPOINT_ORDER.slice(0, -1)) {
    if (!tiles.some((tile) => arrangementAt(tile, breakpoint))) continue;
    table[breakpoint] = tiles.map((tile) => tileToLayoutItem(tile, arrangementAt(tile, breakpoint)));
  }
  return table;
}

type Step = -1 | 0 | 1;
type Direction = [kind: LayoutChange['kind'], dx: Step, dy: Step];

const KEYS: Record<string, [Step, Step]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

/** What the tile menu offers, and what is said when the tile cannot do it. */
const ARRANGING: ReadonlyArray<[label: string, direction: Direction, refusal: string]> = [
  ['Move left', ['move', -1, 0], 'cannot move further left'],
  ['Move right', ['move', 1, 0], 'cannot move further right'],
  ['Move up', ['move', 0, -1], 'cannot move further up'],
  ['Move down', ['move', 0, 1], 'cannot move further down'],
  ['Make wider', ['resize', 1, 0], 'cannot get any wider'],
  ['Make narrower', ['resize', -1, 0], 'cannot get any narrower'],
  ['Make taller', ['resize', 0, 1], 'cannot get any taller'],
  ['Make shorter', ['resize', 0, -1], 'cannot get any shorter'],
];

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The sentence the live region says after the user moved or resized a tile. */
export function changeAnnouncement(title: string, kind: LayoutChange['kind'], item: LayoutItem): string {
  return kind === 'move'
    ? `${title} moved to column ${item.x + 1}, row ${item.y + 1}`
    : `${title} resized to ${count(item.w, 'column', 'columns')} by ${count(item.h, 'row', 'rows')}`;
}

/**
 * A feed tile that renders again only when one of its inputs is another value
 * than before: a move rewrites the tile list, but only the records of the
 * tiles that moved are new, so the others stay as they are.
 */
class StableFeedTile extends Component<FeedTileProps> {
  shouldComponentUpdate(next: FeedTileProps): boolean {
    const now = this.props as unknown as Record<string, unknown>;
    const then = next as unknown as Record<string, unknown>;
    for (const key of new Set([...Object.keys(now), ...Object.keys(then)])) if (now[key] !== then[key]) return true;
    return false;
  }

  render() {
    return <FeedTile {...this.props} />;
  }
}

export function TileGrid({ tiles, feeds, onUpdateTiles, onFeedMoved }: TileGridProps) {
  const layouts = layoutsOf(tiles);
  // A grid of very many tiles renders those near the screen only.
  const element = useRef<HTMLDivElement>(null);
  const visibleBand = useVisibleBand(element, tiles.length > RENDER_ALL_UP_TO);
  // The first feed of each id, looked up rather than searched per tile.
  const feedById = new Map<string, Feed>();
  for (const feed of feeds) if (!feedById.has(feed.id)) feedById.set(feed.id, feed);
  const grid = useRef<GridView>(null);
  const liveRegion = useRef<HTMLParagraphElement>(null);
  // Two reports can arrive before the owner renders us again (a drag's end
  // and the grid's own report after it): each builds on the one before.
  const latest = useRef({ tiles, feeds });
  latest.current = { tiles, feeds };

  const titleOf = (id: string) => {
    const tile = latest.current.tiles.find((t) => t.id === id);
    return latest.current.feeds.find((f) => f.id === tile?.feedId)?.title ?? '';
  };

  // Written straight into the element: a polite region reads out every new text.
  const announce = (text: string) => {
    if (liveRegion.current) liveRegion.current.textContent = text;
  };

  const onLayoutChange = (layout: Layout, _layouts: Layouts, { breakpoint, change }: LayoutReport) => {
    const current = latest.current.tiles;
    const next = storeArrangement(current, layout, breakpoint, BREAKPOINT_ORDER, change !== undefined) as Tile[];
    if (next !== current) {
      latest.current = { ...latest.current, tiles: next };
      onUpdateTiles(next);
    }
    const item = change && layout.find((entry) => entry.i === change.i);
    if (change && item) announce(changeAnnouncement(titleOf(change.i), change.kind, item));
  };

  const arrange = (id: string, [kind, dx, dy]: Direction, refusal: string) => {
    const view = grid.current;
    const done = kind === 'move' ? view?.moveItemBy(id, dx, dy) : view?.resizeItemBy(id, dx, dy);
    if (!done) announce(`${titleOf(id)} ${refusal}`);
  };

  // The same function at every render, so that tiles need not render again.
  const movedTo = useRef(onFeedMoved);
  movedTo.current = onFeedMoved;
  const feedMoved = useRef((feedId: string, url: string) => movedTo.current?.(feedId, url)).current;

  // One function per tile for all renders (it reads only refs), so that a
  // tile whose record did not change is not rendered again.
  const menus = useRef(new Map<string, () => MenuEntry[]>());
  const menuEntries = (id: string) => {
    let entries = menus.current.get(id);
    if (!entries) {
      entries = () =>
        ARRANGING.map(([label, direction, refusal]) => ({
          label,
          disabled: !grid.current?.canStep(id, ...direction),
          onSelect: () => arrange(id, direction, refusal),
        }));
      menus.current.set(id, entries);
    }
    return entries;
  };

  // Arrow keys move the focused tile, Shift with an arrow resizes it; keys
  // pressed inside the tile (on an item, a button) are theirs.
  const onKeyDown = (id: string) => (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    const step = KEYS[event.key];
    if (!step || event.target !== event.currentTarget || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const kind = event.shiftKey ? 'resize' : 'move';
    const entry = ARRANGING.find(([, [k, dx, dy]]) => k === kind && dx === step[0] && dy === step[1])!;
    arrange(id, entry[1], entry[2]);
  };
  return (
    <div class="tile-grid" ref={element}>
      <p id="tile-grid-keys" hidden>
        Arrow keys move the tile, Shift with an arrow key resizes it.
      </p>
      <p ref={liveRegion} class="visually-hidden" role="status" aria-live="polite" />
      <WidthTracker>
        {(width, elementRef, settled) => (
          <ResponsiveGrid
            className={settled ? 'layout' : 'layout grid-settling'}
            width={width}
            innerRef={elementRef}
            gridRef={grid}
            layouts={layouts}
            breakpoints={BREAKPOINTS}
            cols={COLS}
            rowHeight={150}
            compactType="vertical"
            preventCollision={false}
            isDraggable
            isResizable
            draggableHandle=".tile-header"
            draggableCancel=".tile-menu-button"
            onLayoutChange={onLayoutChange}
            visibleBand={visibleBand}
            role="list"
            aria-label="Feed tiles"
          >
            {tiles.map((tile) => {
              const feed = feedById.get(tile.feedId);
              return feed ? (
                <div
                  class="grid-item"
                  key={tile.id}
                  role="listitem"
                  tabIndex={0}
                  aria-label={feed.title}
                  aria-describedby="tile-grid-keys"
                  onKeyDown={onKeyDown(tile.id)}
                >
                  <StableFeedTile tile={tile} feed={feed} menuEntries={menuEntries(tile.id)} onFeedMoved={feedMoved} />
                </div>
              ) : null;
            })}
          </ResponsiveGrid>
        )}
      </WidthTracker>
    </div>
  );
}
