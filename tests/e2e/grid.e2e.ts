// Dragging and resizing tiles with real pointer input in the real window,
// and what ends up in app_data.json afterwards.

import { readFileSync, statSync } from 'node:fs';
import { afterEach, describe, expect, it } from 'vitest';
import { App, makeProfile, removeProfile, storeDocument, type PointerStep } from './harness';

type Cell = [id: string, x: number, y: number, w: number, h: number];

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** A document whose feeds point at a closed port: every tile shows its error view, header included. */
function documentWith(cells: Cell[]): string {
  const feeds = cells.map(([id]) => ({ id: `feed-${id}`, title: `Feed ${id}`, url: `http://127.0.0.1:9/${id}`, refreshInterval: 30 }));
  const tiles = cells.map(([id, x, y, w, h]) => ({
    id,
    feedId: `feed-${id}`,
    layout: { x, y, w, h },
    style: {},
    displayMode: 'compact',
  }));
  return JSON.stringify({ feeds, tiles });
}

interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

let app: App | undefined;

afterEach(async () => {
  if (!app) return;
  await app.quit();
  removeProfile(app.profile);
  app = undefined;
});

/** Starts the program on a stored document and waits until its start-up saves are over. */
async function start(cells: Cell[], window?: { width: number; height: number }): Promise<App> {
  const profile = makeProfile();
  storeDocument(profile, documentWith(cells));
  app = await App.start(profile);
  if (window) await app.setWindowRect(window);
  await app.waitFor(() => app!.execute<boolean>(`return document.querySelectorAll('.grid-item .tile-header').length === ${cells.length}`));
  await quiet();
  return app;
}

/** Waits until app_data.json has not changed for a while. */
async function quiet(ms = 600): Promise<void> {
  const file = app!.profile.appDataFile;
  let last = statSync(file).mtimeMs;
  for (let since = Date.now(); Date.now() - since < ms; await sleep(50)) {
    const now = statSync(file).mtimeMs;
    if (now !== last) {
      last = now;
      since = Date.now();
    }
  }
}

/** The stored tiles as "id x y w h", in stored order. */
function stored(): string {
  const document = JSON.parse(readFileSync(app!.profile.appDataFile, 'utf8')) as {
    tiles: Array<{ id: string; layout: { x: number; y: number; w: number; h: number } }>;
  };
  return document.tiles.map(({ id, layout: { x, y, w, h } }) => `${id} ${x} ${y} ${w} ${h}`).join(', ');
}

async function storedBecomes(expected: string): Promise<void> {
  await app!.waitFor(async () => stored() === expected, 5000, `app_data.json to hold ${expected}; it holds ${stored()}`);
}

/** Client box of a tile's element, of its header, or of its resize handle. */
function rectOf(id: string, part: 'item' | 'header' | 'handle' = 'item'): Promise<Rect> {
  const selector = { item: '', header: ' .tile-header h3', handle: ' > .resizable-handle' }[part];
  return app!.execute<Rect>(
    `const [title, selector] = arguments;
     const item = [...document.querySelectorAll('.grid-item')].find((el) => el.querySelector('h3')?.textContent === title);
     const el = selector ? item.querySelector(':scope' + selector) : item;
     const r = el.getBoundingClientRect();
     return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };`,
    `Feed ${id}`,
    part === 'item' ? '' : selector,
  );
}

/** Waits for a tile's box to meet `check` once items have glided to their places. */
async function settledRect(id: string, check: (rect: Rect) => boolean): Promise<void> {
  let last: Rect | undefined;
  await app!.waitFor(async () => check((last = await rectOf(id))), 2000, `the box of ${id}; last ${JSON.stringify(last)}`);
}

/** A pointer path from one point to another in a few even moves. */
function path(from: [number, number], to: [number, number], moves = 6): PointerStep[] {
  return Array.from({ length: moves }, (_, n) => ({
    type: 'pointerMove' as const,
    x: from[0] + ((to[0] - from[0]) * (n + 1)) / moves,
    y: from[1] + ((to[1] - from[1]) * (n + 1)) / moves,
  }));
}

async function dragBy(from: [number, number], by: [number, number]): Promise<void> {
  const to: [number, number] = [from[0] + by[0], from[1] + by[1]];
  await app!.pointer([{ type: 'pointerMove', x: from[0], y: from[1] }, { type: 'pointerDown' }, ...path(from, to), { type: 'pointerUp' }]);
}

const state = () =>
  app!.execute<{ placeholder: string | null; dragging: number; resizing: number; bodyClass: boolean; styleElements: number }>(`
    const placeholder = document.querySelector('.grid-placeholder');
    return {
      placeholder: placeholder && placeholder.className + ' ' + placeholder.style.transform + ' ' + placeholder.style.width + ' ' + placeholder.style.height,
      dragging: document.querySelectorAll('.draggable-dragging').length,
      resizing: document.querySelectorAll('.grid-layout-item.resizing').length,
      bodyClass: document.body.classList.contains('draggable-transparent-selection'),
      styleElements: document.querySelectorAll('head > style#draggable-style-el').length,
    };`);

describe('dragging tiles by their header', () => {
  it('swaps a tile with the one below once dragged past it, and stores the swap on release', async () => {
    // At the default width the grid is 1160 pixels wide: 4 columns.
    await start([
      ['A', 0, 0, 2, 2],
      ['B', 0, 2, 2, 2],
      ['C', 2, 0, 2, 2],
    ]);
    expect(stored()).toBe('A 0 0 2 2, B 0 2 2 2, C 2 0 2 2');
    const header = await rectOf('A', 'header');
    // 250 pixels down puts A's cell at row 2, past B.
    await dragBy([header.left + 20, header.top + 10], [0, 250]);
    await storedBecomes('A 0 2 2 2, B 0 0 2 2, C 2 0 2 2');
    const [a, b] = [await rectOf('A'), await rectOf('B')];
    expect(b.top).toBeLessThan(a.top);
  });

  it('stores nothing new for a click on the header without movement', async () => {
    await start([
      ['A', 0, 0, 2, 2],
      ['B', 2, 0, 2, 2],
    ]);
    const before = { text: readFileSync(app!.profile.appDataFile, 'utf8'), mtime: statSync(app!.profile.appDataFile).mtimeMs };
    const header = await rectOf('A', 'header');
    await app!.pointer([{ type: 'pointerMove', x: header.left + 20, y: header.top + 10 }, { type: 'pointerDown' }, { type: 'pointerUp' }]);
    await sleep(800);
    expect(statSync(app!.profile.appDataFile).mtimeMs).toBe(before.mtime);
    expect(readFileSync(app!.profile.appDataFile, 'utf8')).toBe(before.text);
    expect((await state()).placeholder).toBeNull();
  });

  it('shows the placeholder at the cell left behind during a drag, and removes it after', async () => {
    await start([
      ['A', 0, 0, 2, 2],
      ['B', 2, 0, 2, 2],
    ]);
    const [header, before] = [await rectOf('A', 'header'), await rectOf('A')];
    const from: [number, number] = [header.left + 20, header.top + 10];
    await app!.pointer(
      [{ type: 'pointerMove', x: from[0], y: from[1] }, { type: 'pointerDown' }, ...path(from, [from[0] + 60, from[1] + 40], 3)],
      {
        keepPressed: true,
      },
    );
    const during = await state();
    // 4 columns of 277.5 pixels: a 2 by 2 tile is 565 by 310.
    expect(during.placeholder).toBe(
      'grid-layout-item grid-placeholder cssTransforms resizable-hide resizable translate(10px, 10px) 565px 310px',
    );
    expect(during.dragging).toBe(1);
    expect(during.bodyClass).toBe(true);
    expect(during.styleElements).toBe(1);
    // The tile follows the pointer.
    const moved = await rectOf('A');
    expect([moved.left - before.left, moved.top - before.top]).toEqual([60, 40]);

    await app!.pointer([{ type: 'pointerUp' }]);
    await app!.waitFor(async () => (await state()).placeholder === null, 2000, 'the placeholder to go');
    const after = await state();
    expect([after.dragging, after.styleElements]).toEqual([0, 1]);
    await app!.waitFor(async () => !(await state()).bodyClass, 2000, 'the body class to go');
  });

  it('lands a tile dragged past the right edge in the last columns', async () => {
    // 1400 pixels: the grid is 1360 wide, "lg" with 6 columns.
    await start(
      [
        ['A', 0, 0, 2, 2],
        ['B', 2, 0, 2, 2],
      ],
      { width: 1400, height: 800 },
    );
    const header = await rectOf('A', 'header');
    const from: [number, number] = [header.left + 20, header.top + 10];
    await app!.pointer([{ type: 'pointerMove', x: from[0], y: from[1] }, { type: 'pointerDown' }, ...path(from, [1395, from[1]], 10)], {
      keepPressed: true,
    });
    // The element follows the pointer past the grid's edge; its cell stops at column 4.
    const grid = await app!.execute<Rect>(`return document.querySelector('.grid-layout').getBoundingClientRect().toJSON()`);
    expect((await rectOf('A')).right).toBeGreaterThan(grid.right);
    await app!.pointer([{ type: 'pointerUp' }]);
    await storedBecomes('A 4 0 2 2, B 2 0 2 2');
    await settledRect('A', (a) => Math.round(grid.right - a.right) === 10);
  });
});

describe('resizing tiles from the corner', () => {
  it('snaps the size to the grid on release and stops at 4 rows', async () => {
    await start([
      ['A', 0, 0, 2, 2],
      ['B', 0, 2, 2, 1],
    ]);
    let handle = await rectOf('A', 'handle');
    let from: [number, number] = [handle.left + 10, handle.top + 10];
    // 170 pixels more: an outline of 480 pixels snaps to 3 rows.
    await app!.pointer(
      [{ type: 'pointerMove', x: from[0], y: from[1] }, { type: 'pointerDown' }, ...path(from, [from[0] + 20, from[1] + 170], 4)],
      {
        keepPressed: true,
      },
    );
    let during = await state();
    expect((await rectOf('A')).height).toBe(480);
    expect(during.resizing).toBe(1);
    expect(during.placeholder).toBe(
      'grid-layout-item grid-placeholder placeholder-resizing cssTransforms resizable-hide resizable translate(10px, 10px) 565px 470px',
    );
    await app!.pointer([{ type: 'pointerUp' }]);
    await storedBecomes('A 0 0 2 3, B 0 3 2 1');
    await settledRect('A', (a) => a.height === 470);
    expect((await state()).placeholder).toBeNull();

    // Far down: the outline stops at 630 pixels, 4 rows.
    handle = await rectOf('A', 'handle');
    from = [handle.left + 10, handle.top + 10];
    await app!.pointer([{ type: 'pointerMove', x: from[0], y: from[1] }, { type: 'pointerDown' }, ...path(from, [from[0], 790], 5)], {
      keepPressed: true,
    });
    during = await state();
    expect((await rectOf('A')).height).toBe(630);
    expect(during.placeholder).toMatch(/ 565px 630px$/);
    await app!.pointer([{ type: 'pointerUp' }]);
    await storedBecomes('A 0 0 2 4, B 0 4 2 1');
  });
});

describe('changing the window width', () => {
  /** Each tile's place and size on screen, by title, as the grid set them. */
  const shown = () =>
    app!.execute<string>(`
      return [...document.querySelectorAll('.grid-item')]
        .map((el) => el.querySelector('h3').textContent + ' ' + el.style.transform + ' ' + el.style.width + ' ' + el.style.height)
        .sort().join(', ');`);

  /** The stored arrangements: "layout" and each member of "layouts", as "id x y w h" lists. */
  function storedArrangements(): Record<string, string> {
    const document = JSON.parse(readFileSync(app!.profile.appDataFile, 'utf8')) as {
      tiles: Array<{ id: string; layout: Cell4; layouts?: Record<string, Cell4> }>;
    };
    const lists: Record<string, string[]> = {};
    for (const tile of document.tiles) {
      const cells: Array<[string, Cell4]> = [['layout', tile.layout], ...Object.entries(tile.layouts ?? {})];
      for (const [name, { x, y, w, h }] of cells) (lists[name] ??= []).push(`${tile.id} ${x} ${y} ${w} ${h}`);
    }
    return Object.fromEntries(Object.entries(lists).map(([name, list]) => [name, list.join(', ')]));
  }
  type Cell4 = { x: number; y: number; w: number; h: number };

  async function resizeWindow(width: number): Promise<void> {
    await app!.setWindowRect({ width, height: 800 });
    await app!.waitFor(
      () =>
        app!.execute<boolean>(
          `return document.querySelector('.grid-layout').clientWidth < ${width} - 30 && document.querySelector('.grid-layout').clientWidth > ${width} - 60`,
        ),
      5000,
      `the grid at ${width} pixels`,
    );
    await quiet();
  }

  it('keeps the arrangement made at each width and shows it again when the window comes back to it', async () => {
    await start(
      [
        ['A', 0, 0, 2, 2],
        ['B', 2, 0, 2, 2],
        ['C', 4, 0, 2, 2],
        ['D', 0, 2, 2, 2],
        ['E', 2, 2, 2, 2],
        ['F', 4, 2, 2, 2],
      ],
      { width: 1400, height: 800 },
    );
    // At 1400 pixels the grid has 6 columns: A goes below D.
    let header = await rectOf('A', 'header');
    await dragBy([header.left + 20, header.top + 10], [0, 250]);
    await storedBecomes('A 0 2 2 2, B 2 0 2 2, C 4 0 2 2, D 0 0 2 2, E 2 2 2 2, F 4 2 2 2');
    const wide = storedArrangements();
    expect(wide.lg).toBe(wide.layout);
    await quiet();
    const wideOnScreen = await shown();

    // 1000 pixels: 3 columns; 800 pixels, the narrowest window there is: 2
    // columns, as at 700. Generated there, never stored.
    await resizeWindow(1000);
    await resizeWindow(800);
    expect(storedArrangements()).toEqual(wide);

    // An arrangement made at 800 pixels is stored for that width alone.
    header = await rectOf('B', 'header');
    await dragBy([header.left + 20, header.top + 10], [0, 250]);
    await app!.waitFor(async () => storedArrangements().xs !== undefined, 5000, 'the arrangement at 800 pixels to be stored');
    await quiet();
    const narrow = storedArrangements();
    expect({ layout: narrow.layout, lg: narrow.lg }).toEqual({ layout: wide.layout, lg: wide.lg });
    const narrowOnScreen = await shown();

    await resizeWindow(1400);
    expect(await shown()).toBe(wideOnScreen);
    await resizeWindow(800);
    expect(await shown()).toBe(narrowOnScreen);
    expect(storedArrangements()).toEqual(narrow);
  });
});

describe('a grid of many tiles', () => {
  it('renders the tiles near the screen, shows the others as the user scrolls, and keeps them all', async () => {
    const cells: Cell[] = Array.from({ length: 300 }, (_, n) => [`t${n}`, (n % 3) * 2, Math.floor(n / 3) * 2, 2, 2]);
    const profile = makeProfile();
    storeDocument(profile, documentWith(cells));
    app = await App.start(profile);
    const shown = () => app!.execute<string[]>(`return Array.from(document.querySelectorAll('.grid-item h3'), (h) => h.textContent)`);
    await app.waitFor(async () => (await shown()).includes('Feed t0'), 15_000, 'the first tiles');
    expect((await shown()).length).toBeLessThan(100);

    // Scrolled to the end again while the grid may still be growing.
    const toEnd = () => app!.execute(`document.querySelector('.app-main').scrollTop = 1e9`);
    await app.waitFor(async () => (await toEnd(), (await shown()).includes('Feed t299')), 30_000, 'the last tile after scrolling');
    expect(await shown()).not.toContain('Feed t0');
    await quiet();
    expect(JSON.parse(readFileSync(profile.appDataFile, 'utf8')).tiles).toHaveLength(300);
  });
});
