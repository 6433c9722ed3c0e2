import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Feed, Tile } from './document';
import { TileGrid } from './TileGrid';

// Tiles here only need their header, the grid's drag handle.
vi.mock('./FeedTile', () => ({
  FeedTile: ({ feed }: { feed: Feed }) => (
    <div class="quorvel-tile">
      <div class="tile-header">
        <h3>{feed.title}</h3>
      </div>
    </div>
  ),
}));

const feed = (id: string): Feed => ({ id, title: `Feed ${id}`, url: `http://127.0.0.1:9/${id}`, refreshInterval: 30 });

function tile(id: string, feedId: string, x: number, y: number, w: number, h: number): Tile {
  return { id, feedId, layout: { x, y, w, h }, style: {}, displayMode: 'compact' };
}

const positions = (tiles: Tile[]) => tiles.map((t) => `${t.id} ${t.layout.x} ${t.layout.y} ${t.layout.w} ${t.layout.h}`).join(', ');

const settle = () => act(() => new Promise((done) => setTimeout(done, 20)));

/** Renders the grid under an owner that keeps every reported tile list, as the app does. */
async function show(tiles: Tile[], feeds: Feed[]) {
  const reports: Tile[][] = [];
  function Owner() {
    const [current, setCurrent] = useState(tiles);
    const update = (next: Tile[]) => {
      reports.push(next);
      setCurrent(next);
    };
    return <TileGrid tiles={current} feeds={feeds} onUpdateTiles={update} />;
  }
  const view = render(<Owner />);
  await settle();
  const item = (title: string) =>
    Array.from(view.container.querySelectorAll<HTMLElement>('.grid-item')).find((el) => el.textContent === `Feed ${title}`)!;
  return { reports, item, grid: view.container.querySelector<HTMLElement>('.grid-layout')! };
}

/** Stands in for the web view's resize observation, so a test can set the measured width. */
function fakeResizeObserver() {
  const observers: Array<(width: number) => void> = [];
  class FakeObserver {
    constructor(private callback: ResizeObserverCallback) {}
    observe() {
      observers.push((width) => this.callback([{ contentRect: { width } } as ResizeObserverEntry], this as never));
    }
    unobserve() {}
    disconnect() {}
  }
  vi.stubGlobal('ResizeObserver', FakeObserver);
  return (width: number) => act(() => observers.forEach((measure) => measure(width)));
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('TileGrid', () => {
  it('places one item per tile whose feed exists and writes the layout back into the tiles', async () => {
    const tiles = [tile('t1', 'a', 0, 0, 2, 2), tile('t2', 'gone', 2, 0, 2, 2), tile('t3', 'a', 0, 2, 2, 1)];
    const { reports, grid } = await show(tiles, [feed('a')]);

    const items = grid.querySelectorAll<HTMLElement>('.grid-item');
    expect(items).toHaveLength(2);
    expect(grid.className).toBe('grid-layout layout');
    expect(grid.style.height).toBe('490px');
    expect(items[0].className).toBe('grid-layout-item grid-item draggable cssTransforms resizable');
    expect(items[0].style.transform).toBe('translate(10px,10px)');
    // 1280 pixels assumed, 6 columns of (1280 - 50 - 20) / 6 pixels.
    expect([items[0].style.width, items[0].style.height]).toEqual(['413px', '310px']);
    expect(items[1].style.transform).toBe('translate(10px,330px)');
    expect(items[0].lastElementChild!.className).toBe('resizable-handle resizable-handle-se');

    // The tile without a feed has no item, so the grid's layout differs from
    // the one it was given: reported once, that tile carried through unchanged.
    expect(reports).toHaveLength(1);
    expect(reports[0][1]).toBe(tiles[1]);
    expect(reports[0][0]).toEqual(tiles[0]);
    expect(Object.keys(reports[0][0].layout)).toEqual(['x', 'y', 'w', 'h']);
  });

  it.each([
    ['reports nothing for a layout that is already compact', [tile('t1', 'a', 0, 0, 2, 2), tile('t2', 'a', 2, 0, 4, 1)], null],
    ['fits a tile 7 columns wide into 6 and keeps a stored height of 5', [tile('t1', 'a', 3, 0, 7, 5)], 't1 0 0 6 5'],
    [
      'puts a new tile at the top below the tile already there',
      [tile('t1', 'a', 0, 0, 2, 2), tile('t2', 'a', 2, 0, 2, 2), tile('t3', 'a', 0, 0, 2, 2)],
      't1 0 0 2 2, t2 2 0 2 2, t3 0 2 2 2',
    ],
    ['lifts tiles stored below a gap', [tile('t1', 'a', 1, 5, 2, 2)], 't1 1 0 2 2'],
  ])('%s', async (_what, tiles, written) => {
    const { reports } = await show(tiles, [feed('a')]);
    expect(reports.map(positions)).toEqual(written ? [written] : []);
  });

  it('renders an empty grid 10 pixels high when no tile has its feed', async () => {
    const { grid } = await show([tile('t1', 'x', 0, 0, 2, 2)], [feed('a')]);
    expect(grid.children).toHaveLength(0);
    expect(grid.style.height).toBe('10px');
  });

  it('stores the generated layout when the measured width selects a narrower breakpoint', async () => {
    const measure = fakeResizeObserver();
    const tiles = [tile('A', 'a', 0, 0, 2, 2), tile('B', 'b', 2, 0, 2, 2), tile('C', 'c', 4, 0, 2, 2)];
    const { reports, item } = await show(tiles, [feed('a'), feed('b'), feed('c')]);
    expect(reports).toHaveLength(0);

    await measure(1300);
    await settle();
    expect(reports).toHaveLength(0);

    await measure(1100);
    await settle();
    // Reported at the switch and once more when the grid adopted the layout.
    expect(reports.map(positions)).toEqual(['A 0 0 2 2, B 2 0 2 2, C 2 2 2 2', 'A 0 0 2 2, B 2 0 2 2, C 2 2 2 2']);
    // 4 columns of (1100 - 30 - 20) / 4 pixels.
    expect(item('c').style.transform).toBe('translate(555px,330px)');

    // Measurements of the same width (height changes) change nothing.
    await measure(1100);
    await settle();
    expect(reports).toHaveLength(2);

    // Widening again switches back to "lg" (reported, as every switch is)
    // and keeps the stored, narrower arrangement.
    await measure(1400);
    await settle();
    expect(reports.map(positions).slice(2)).toEqual(['A 0 0 2 2, B 2 0 2 2, C 2 2 2 2']);
    expect(item('c').style.transform).toBe('translate(473px,330px)');
  });
});

describe('resizing a tile from its corner', () => {
  const press = (el: Element, x: number, y: number, button = 0) => fireEvent.mouseDown(el, { button, clientX: x, clientY: y });
  const move = (x: number, y: number) => fireEvent.mouseMove(document, { clientX: x, clientY: y });
  const release = (x: number, y: number) => fireEvent.mouseUp(document, { clientX: x, clientY: y });
  const nextFrame = () => act(() => new Promise((done) => requestAnimationFrame(() => done(undefined))));

  it('holds the outline at 4 rows, waits for the pointer to come back, and stores the snapped size', async () => {
    const { reports, item, grid } = await show([tile('t1', 'a', 0, 0, 2, 2), tile('t2', 'b', 0, 2, 2, 1)], [feed('a'), feed('b')]);
    const handle = item('a').querySelector('.resizable-handle')!;

    await press(handle, 400, 300);
    expect(document.body.classList.contains('draggable-transparent-selection')).toBe(true);
    expect(item('a').className).toContain('resizing');
    expect(grid.querySelector('.grid-placeholder')).toBeNull();

    await move(400, 1300);
    expect(item('a').style.height).toBe('630px');
    const placeholder = grid.querySelector<HTMLElement>('.grid-placeholder')!;
    expect(placeholder.className).toBe(
      'grid-layout-item grid-placeholder placeholder-resizing cssTransforms resizable-hide resizable',
    );
    expect([placeholder.style.transform, placeholder.style.height]).toEqual(['translate(10px,10px)', '630px']);
    // The tile below already moved out of the way; nothing is stored yet.
    expect(item('b').style.transform).toBe('translate(10px,650px)');
    expect(reports).toHaveLength(0);

    // The limit was reached with the pointer at 620; above that it follows again.
    await move(400, 800);
    expect(item('a').style.height).toBe('630px');
    await move(400, 500);
    expect(item('a').style.height).toBe('510px');

    await release(400, 500);
    expect(grid.querySelector('.grid-placeholder')).toBeNull();
    expect(item('a').className).not.toContain('resizing');
    expect(reports.map(positions)).toEqual(['t1 0 0 2 3, t2 0 3 2 1']);
    await nextFrame();
    expect(document.body.classList.contains('draggable-transparent-selection')).toBe(false);
    expect(document.querySelectorAll('#draggable-style-el')).toHaveLength(1);
  });

  it('never grows a tile past the right edge of the grid', async () => {
    const { reports, item } = await show([tile('t1', 'a', 4, 0, 2, 1)], [feed('a')]);
    const handle = item('a').querySelector('.resizable-handle')!;
    await press(handle, 1000, 100);
    await move(1900, 100);
    expect(item('a').style.width).toBe('413px');
    await release(1900, 100);
    expect(reports).toHaveLength(0);
  });

  it('reports nothing for a resize within the same grid size', async () => {
    const { reports, item } = await show([tile('t1', 'a', 0, 0, 2, 2)], [feed('a')]);
    await press(item('a').querySelector('.resizable-handle')!, 400, 300);
    await move(430, 340);
    expect(item('a').style.width).toBe('443px');
    await release(430, 340);
    expect(reports).toHaveLength(0);
  });

  it.each([1, 2])('ignores a press with mouse button %d', async (button) => {
    const { reports, item, grid } = await show([tile('t1', 'a', 0, 0, 2, 2)], [feed('a')]);
    await press(item('a').querySelector('.resizable-handle')!, 400, 300, button);
    await move(400, 900);
    await release(400, 900);
    expect(item('a').style.height).toBe('310px');
    expect(grid.querySelector('.grid-placeholder')).toBeNull();
    expect(reports).toHaveLength(0);
  });
});
