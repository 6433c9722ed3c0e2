import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Feed, Tile } from './document';
import { RENDER_ALL_UP_TO, TileGrid } from './TileGrid';
import { TileMenu, type MenuEntry } from './TileMenu';

// Tiles here only need their header, the grid's drag handle, with the menu.
vi.mock('./FeedTile', () => ({
  FeedTile: ({ feed, menuEntries }: { feed: Feed; menuEntries: () => MenuEntry[] }) => (
    <div class="quorvel-tile">
      <div class="tile-header">
        <h3>{feed.title}</h3>
        <TileMenu title={feed.title} entries={menuEntries} />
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
    Array.from(view.container.querySelectorAll<HTMLElement>('.grid-item')).find(
      (el) => el.querySelector('h3')?.textContent === `Feed ${title}`,
    )!;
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

    // The tile without a feed has no item, so the grid reports a layout
    // without it; the others stand where they are stored, so nothing is saved.
    expect(reports).toHaveLength(0);

    // The grid is a named list of tiles, each named by its feed and reached by Tab.
    expect([grid.getAttribute('role'), grid.getAttribute('aria-label')]).toEqual(['list', 'Feed tiles']);
    expect([items[0].getAttribute('role'), items[0].getAttribute('aria-label'), items[0].tabIndex]).toEqual(['listitem', 'Feed a', 0]);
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
    // Cells no grid could place are reported once as whole cells, and then
    // stand: an endless round of reports and saves is what this guards.
    [
      'stacks tiles stored above row 0 instead of overlapping them',
      [tile('t1', 'a', 0, -5, 2, 2), tile('t2', 'a', 0, -2, 2, 2)],
      't1 0 0 2 2, t2 0 2 2 2',
    ],
    [
      'gives cells that are not numbers whole cells',
      [
        tile('t1', 'a', NaN, 2, NaN, NaN),
        tile('t2', 'a', 0, Infinity, 2, 1),
        { ...tile('t3', 'a', 0, 0, 1, 1), layout: { x: '1', y: null } as never },
      ],
      't1 0 2 1 1, t2 0 0 2 1, t3 0 1 1 1',
    ],
  ])('%s', async (_what, tiles, written) => {
    const { reports } = await show(tiles, [feed('a')]);
    expect(reports.map(positions)).toEqual(written ? [written] : []);
  });

  it('renders an empty grid 10 pixels high when no tile has its feed', async () => {
    const { grid } = await show([tile('t1', 'x', 0, 0, 2, 2)], [feed('a')]);
    expect(grid.children).toHaveLength(0);
    expect(grid.style.height).toBe('10px');
  });

  it('places the tiles at the measured width without animating the jump from the assumed one', async () => {
    const measure = fakeResizeObserver();
    const { grid } = await show([tile('A', 'a', 0, 0, 2, 2)], [feed('a')]);
    expect(grid.classList.contains('grid-settling')).toBe(true);
    await measure(1100);
    expect(grid.classList.contains('grid-settling')).toBe(true);
    // A frame later, moves are the user's again and animate.
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    await settle();
    expect(grid.classList.contains('grid-settling')).toBe(false);
  });

  it('places the tiles for the width measured before their first display, and never moves them after it', async () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: 1100 } as DOMRect);
    const container = document.body.appendChild(document.createElement('div'));
    const moves: string[] = [];
    const watcher = new MutationObserver((records) => {
      for (const record of records) {
        if ((record.target as HTMLElement).classList.contains('grid-item')) moves.push(record.oldValue ?? '');
      }
    });
    watcher.observe(container, { subtree: true, attributeFilter: ['style'], attributeOldValue: true });
    const tiles = [tile('A', 'a', 0, 0, 2, 2), tile('B', 'b', 2, 0, 2, 2), tile('C', 'c', 4, 0, 2, 2)];
    const { container: shown } = render(<TileGrid tiles={tiles} feeds={[feed('a'), feed('b'), feed('c')]} onUpdateTiles={() => {}} />, {
      container,
    });
    await settle();
    watcher.disconnect();
    vi.restoreAllMocks();

    // 4 columns of (1100 - 30 - 20) / 4 pixels, C below B; each tile placed once.
    const items = Array.from(shown.querySelectorAll<HTMLElement>('.grid-item'));
    expect(items.map((item) => item.style.transform)).toEqual(['translate(10px,10px)', 'translate(555px,10px)', 'translate(555px,330px)']);
    expect(moves).toEqual([]);
  });

  it('stores the widest arrangement repaired when the grid starts narrower, and only that one', async () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: 1100 } as DOMRect);
    const tiles = [tile('A', 'a', 0, 0, 2, 2), tile('B', 'b', 0, 0, 2, 2), tile('C', 'c', 7, -3, 0, 1)];
    const { reports } = await show(tiles, [feed('a'), feed('b'), feed('c')]);
    vi.restoreAllMocks();
    expect(reports.map(arrangements)).toEqual(['A 0 0 2 2, B 0 2 2 2, C 5 0 1 1']);
  });

  it('keeps the arrangement made at each width and stores none that it generated', async () => {
    const measure = fakeResizeObserver();
    const tiles = [tile('A', 'a', 0, 0, 2, 2), tile('B', 'b', 2, 0, 2, 2), tile('C', 'c', 4, 0, 2, 2)];
    const { reports, item } = await show(tiles, [feed('a'), feed('b'), feed('c')]);
    const key = (id: string, k: string, shiftKey = false) =>
      act(() => {
        fireEvent.keyDown(item(id), { key: k, shiftKey });
      });

    // Narrower: 4 columns of (1100 - 30 - 20) / 4 pixels, C below B; nothing stored.
    await measure(1100);
    await settle();
    expect(item('c').style.transform).toBe('translate(555px,330px)');
    expect(reports).toHaveLength(0);

    // An arrangement made at this width is stored for it, and as the widest one made.
    await key('c', 'ArrowLeft');
    await settle();
    expect(item('c').style.transform).toBe('translate(283px,330px)');
    expect(reports.map(arrangements).at(-1)).toBe('A 0 0 2 2 md 0 0 2 2, B 2 0 2 2 md 2 0 2 2, C 1 2 2 2 md 1 2 2 2');

    // Wider: the stored layout. An arrangement made there leaves the narrower one alone.
    await measure(1400);
    await settle();
    expect(item('c').style.transform).toBe('translate(242px,330px)');
    await key('c', 'ArrowUp');
    await settle();
    expect(reports.map(arrangements).at(-1)).toBe(
      'A 0 2 2 2 md 0 0 2 2 lg 0 2 2 2, B 2 2 2 2 md 2 0 2 2 lg 2 2 2 2, C 1 0 2 2 md 1 2 2 2 lg 1 0 2 2',
    );

    // Each width shows the arrangement last made there.
    const saved = reports.length;
    await measure(1100);
    await settle();
    expect([item('a').style.transform, item('c').style.transform]).toEqual(['translate(10px,10px)', 'translate(283px,330px)']);
    await measure(1400);
    await settle();
    expect([item('a').style.transform, item('c').style.transform]).toEqual(['translate(10px,330px)', 'translate(242px,10px)']);
    expect(reports).toHaveLength(saved);
  });
});

/** Tiles as "id x y w h", each followed by its arrangements by breakpoint. */
const arrangements = (tiles: Tile[]) =>
  tiles
    .map((t) => {
      const { x, y, w, h } = t.layout;
      const extra = Object.entries(t.layouts ?? {}).map(([bp, c]) => ` ${bp} ${c.x} ${c.y} ${c.w} ${c.h}`);
      return `${t.id} ${x} ${y} ${w} ${h}${extra.join('')}`;
    })
    .join(', ');

describe('a grid of very many tiles', () => {
  it('renders the tiles near the screen, follows the scrolling, and keeps every tile in the layout', async () => {
    // 3 tiles a row, each 2 rows high: row r of tiles starts r * 320 pixels down.
    const count = RENDER_ALL_UP_TO + 200;
    const feeds = Array.from({ length: count }, (_, n) => feed(`f${n}`));
    const tiles = feeds.map((f, n) => tile(`t${n}`, f.id, (n % 3) * 2, Math.floor(n / 3) * 2, 2, 2));
    let gridTop = 0;
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this.classList.contains('tile-grid') ? gridTop : 0;
      return { top, bottom: top + 10, left: 0, right: 0, width: 0, height: 10, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    try {
      const { reports, grid } = await show(tiles, feeds);
      const shown = () => Array.from(grid.querySelectorAll('.grid-item h3'), (h) => h.textContent);
      // The window is 768 pixels high; one screen more above and below.
      const first = shown();
      expect(first.length).toBeGreaterThan(9);
      expect(first.length).toBeLessThan(40);
      expect(first[0]).toBe('Feed f0');

      gridTop = -20_000; // scrolled 20,000 pixels down: tile rows 62 and on
      await act(async () => {
        window.dispatchEvent(new Event('scroll'));
        await new Promise((done) => requestAnimationFrame(() => done(undefined)));
      });
      const later = shown();
      expect(later).not.toContain('Feed f0');
      expect(later).toContain(`Feed f${62 * 3}`);
      // Not rendering a tile never drops it: no report lost any.
      for (const report of reports) expect(report).toHaveLength(count);
      expect(grid.style.height).toBe(`${(count / 3) * 2 * 160 + 10}px`);
    } finally {
      rect.mockRestore();
    }
  });
});

describe('moving and resizing without a pointer', () => {
  const twoTiles = () => show([tile('A', 'a', 0, 0, 2, 2), tile('B', 'b', 0, 2, 2, 2)], [feed('a'), feed('b')]);
  const said = () => document.querySelector('[role="status"]')!.textContent;

  it.each([
    ['ArrowRight', false, 'A 1 0 2 2, B 0 2 2 2', 'Feed a moved to column 2, row 1'],
    ['ArrowDown', false, 'A 0 2 2 2, B 0 0 2 2', 'Feed a moved to column 1, row 3'],
    ['ArrowRight', true, 'A 0 0 3 2, B 0 2 2 2', 'Feed a resized to 3 columns by 2 rows'],
    ['ArrowUp', true, 'A 0 0 2 1, B 0 1 2 2', 'Feed a resized to 2 columns by 1 row'],
    ['ArrowLeft', false, null, 'Feed a cannot move further left'],
    ['ArrowUp', false, null, 'Feed a cannot move further up'],
  ])('%s (Shift %s) on a focused tile', async (key, shiftKey, stored, announced) => {
    const { reports, item } = await twoTiles();
    item('a').focus();
    await act(() => {
      fireEvent.keyDown(item('a'), { key, shiftKey });
    });
    await settle();
    expect(reports.map(positions)).toEqual(stored ? [stored] : []);
    expect(said()).toBe(announced);
    expect(document.activeElement).toBe(item('a'));
  });

  it('leaves keys pressed inside a tile, or with Ctrl or Alt, to others', async () => {
    const { reports, item } = await twoTiles();
    await act(() => {
      fireEvent.keyDown(item('a').querySelector('h3')!, { key: 'ArrowRight' });
    });
    await act(() => {
      fireEvent.keyDown(item('a'), { key: 'ArrowRight', ctrlKey: true });
    });
    await act(() => {
      fireEvent.keyDown(item('a'), { key: 'ArrowRight', altKey: true });
    });
    await act(() => {
      fireEvent.keyDown(item('a'), { key: 'Enter' });
    });
    await settle();
    expect(reports).toHaveLength(0);
  });

  it("offers the same steps in the tile's menu, the impossible ones disabled", async () => {
    const { reports, item } = await twoTiles();
    const button = item('b').querySelector<HTMLButtonElement>('.tile-menu-button')!;
    expect([button.getAttribute('aria-label'), button.getAttribute('aria-expanded')]).toEqual(['Actions for Feed b', 'false']);
    await act(() => button.click());
    const menu = document.querySelector<HTMLElement>('[role="menu"]')!;
    const entries = Array.from(menu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]'));
    expect(entries.map((e) => `${e.textContent}${e.disabled ? ' (disabled)' : ''}`)).toEqual([
      'Move left (disabled)',
      'Move right',
      'Move up',
      'Move down (disabled)',
      'Make wider',
      'Make narrower',
      'Make taller',
      'Make shorter',
    ]);
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect(document.activeElement).toBe(entries[1]);
    await act(() => {
      fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    });
    expect(document.activeElement).toBe(entries[2]);

    await act(() => entries[2].click());
    await settle();
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(reports.map(positions)).toEqual(['A 0 2 2 2, B 0 0 2 2']);
    expect(said()).toBe('Feed b moved to column 1, row 1');

    // Escape closes it without doing anything, the focus back on the button.
    await act(() => button.click());
    await act(() => {
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    });
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(reports).toHaveLength(1);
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
    expect(placeholder.className).toBe('grid-layout-item grid-placeholder placeholder-resizing cssTransforms resizable-hide resizable');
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
