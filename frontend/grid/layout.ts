// The grid's layout records and the algorithms over them: bounds, collisions,
// vertical compaction and the move that a drag performs at every step.
//
// Operations that hand back a new layout never alter the one they were given.
// `correctBounds`, `moveItem` and the compaction helpers change records in
// place; their callers always give them a working copy.

export interface LayoutItem {
  /** Identity of the item; the key of the element it places. */
  i: string;
  x: number;
  y: number;
  w: number;
  h: number;
  /** Limits that only resizing honours. */
  minW: number;
  maxW: number;
  minH: number;
  maxH: number;
  /** Set on every item that a move step placed; cleared by compaction. */
  moved: boolean;
}

export type Layout = LayoutItem[];

export type CompactType = 'vertical';

/** A rectangle on the grid, with or without an identity. */
export type Rect = Pick<LayoutItem, 'x' | 'y' | 'w' | 'h'> & { i?: string };

export function bottom(layout: readonly Rect[]): number {
  let max = 0;
  for (const item of layout) max = Math.max(max, item.y + item.h);
  return max;
}

export function cloneLayoutItem(item: LayoutItem): LayoutItem {
  return {
    i: item.i,
    x: item.x,
    y: item.y,
    w: item.w,
    h: item.h,
    minW: item.minW,
    maxW: item.maxW,
    minH: item.minH,
    maxH: item.maxH,
    moved: Boolean(item.moved),
  };
}

export function cloneLayout(layout: readonly LayoutItem[]): Layout {
  return layout.map(cloneLayoutItem);
}

export function getLayoutItem(layout: readonly LayoutItem[], id: string): LayoutItem | undefined {
  return layout.find((item) => item.i === id);
}

export function modifyLayout(layout: readonly LayoutItem[], item: LayoutItem): Layout {
  return layout.map((old) => (old.i === item.i ? item : old));
}

/** Applies `change` to a copy of the item `id`; the layout given stays as it was. */
export function withLayoutItem(
  layout: Layout,
  id: string,
  change: (item: LayoutItem) => void,
): [Layout, LayoutItem | undefined] {
  const found = getLayoutItem(layout, id);
  if (!found) return [layout, undefined];
  const copy = cloneLayoutItem(found);
  change(copy);
  return [modifyLayout(layout, copy), copy];
}

/**
 * Fits every item into `cols` columns: an item hanging over the right edge
 * slides left, one wider than the grid or left of column 0 becomes as wide as
 * the grid. Changes the records in place and returns the same list.
 */
export function correctBounds(layout: Layout, cols: number): Layout {
  for (const item of layout) {
    if (item.x + item.w > cols) item.x = cols - item.w;
    if (item.x < 0) {
      item.x = 0;
      item.w = cols;
    }
  }
  return layout;
}

/** Whether two rectangles overlap; touching edges do not count. */
export function collides(a: Rect, b: Rect): boolean {
  if (a.i !== undefined && a.i === b.i) return false;
  if (a.x + a.w <= b.x) return false;
  if (a.x >= b.x + b.w) return false;
  if (a.y + a.h <= b.y) return false;
  if (a.y >= b.y + b.h) return false;
  return true;
}

export function getFirstCollision(layout: readonly LayoutItem[], item: Rect): LayoutItem | undefined {
  for (const other of layout) if (collides(other, item)) return other;
  return undefined;
}

export function getAllCollisions(layout: readonly LayoutItem[], item: Rect): LayoutItem[] {
  return layout.filter((other) => collides(other, item));
}

/** A new list by row, then column; equal cells keep their order (stable). */
export function sortByRowCol(layout: readonly LayoutItem[]): Layout {
  return layout.slice().sort((a, b) => a.y - b.y || a.x - b.x);
}

export function sortItems(layout: readonly LayoutItem[], _compactType: CompactType): Layout {
  return sortByRowCol(layout);
}

/**
 * Lets every item rise as far as it can, in row then column order. Returns
 * new records in the order of the input; the input stays as it was.
 */
export function compact(layout: readonly LayoutItem[], compactType: CompactType, _cols: number): Layout {
  const working = cloneLayout(layout);
  const positionOf = new Map(working.map((item, index) => [item, index]));
  const sorted = sortItems(working, compactType);
  const placed: Layout = [];
  const result: Layout = new Array(layout.length);
  let placedBottom = 0;
  for (const s of sorted) {
    const c = cloneLayoutItem(s);
    compactItem(placed, c, sorted, placedBottom);
    placed.push(c);
    placedBottom = Math.max(placedBottom, c.y + c.h);
    result[positionOf.get(s)!] = c;
    c.moved = false;
  }
  return result;
}

/**
 * Raises `c` onto the items already placed, pushing later items out of its
 * way. `placedBottom` is `bottom(placed)`, which the caller keeps running
 * since placed records never move again.
 */
export function compactItem(
  placed: readonly LayoutItem[],
  c: LayoutItem,
  sorted: Layout,
  placedBottom: number = bottom(placed),
): LayoutItem {
  c.y = Math.min(placedBottom, c.y);
  // Rise row by row until a placed item is hit or row 0 is reached; when
  // something was hit, c stands one row too high and settles below it next.
  c.y = highestRowRise(placed, c);
  for (let hit = getFirstCollision(placed, c); hit; hit = getFirstCollision(placed, c)) {
    pushDown(sorted, c, hit.y + hit.h);
  }
  c.y = Math.max(c.y, 0);
  c.x = Math.max(c.x, 0);
  return c;
}

/**
 * Where `while (c.y > 0 && nothing in placed collides with c) c.y--` stops,
 * found in one pass: each placed item in c's columns collides with c for the
 * rows a.y - c.h + 1 to a.y + a.h - 1, and the loop stops at the highest of
 * those rows from 1 to c.y, or at row 0 if there is none.
 */
function highestRowRise(placed: readonly LayoutItem[], c: LayoutItem): number {
  let stop = 0;
  for (const a of placed) {
    if (a.i === c.i || a.x + a.w <= c.x || a.x >= c.x + c.w) continue;
    const highest = Math.min(c.y, a.y + a.h - 1);
    if (highest > stop && highest >= a.y - c.h + 1) stop = highest;
  }
  return c.y > 0 ? stop : c.y;
}

// A compaction's sorted list keeps its order to the end, while one pass can
// push down thousands of times: look positions up instead of searching.
const sortedPositions = new WeakMap<Layout, Map<string, number>>();

function positionIn(sorted: Layout, id: string): number {
  let positions = sortedPositions.get(sorted);
  if (!positions) {
    positions = new Map();
    for (let n = sorted.length - 1; n >= 0; n--) positions.set(sorted[n].i, n);
    sortedPositions.set(sorted, positions);
  }
  return positions.get(id) ?? -1;
}

/**
 * Moves `t` to row `target`; every later item in `sorted` that `t` overlaps
 * on the way is first sent to the row right below `t`'s new place.
 */
export function pushDown(sorted: Layout, t: LayoutItem, target: number): void {
  t.y += 1;
  const k = positionIn(sorted, t.i);
  for (let n = k + 1; n < sorted.length; n++) {
    const s = sorted[n];
    if (s.y > t.y + t.h) break;
    if (collides(t, s)) pushDown(sorted, s, target + t.h);
  }
  t.y = target;
}

/**
 * Places `item` at the cell x, y (either may be absent) and moves whatever it
 * now overlaps out of its way. Changes the records of `layout` and returns it.
 */
export function moveItem(
  layout: Layout,
  item: LayoutItem,
  x: number | undefined,
  y: number | undefined,
  isUserAction: boolean,
): Layout {
  if (x !== undefined && y !== undefined && item.x === x && item.y === y) return layout;
  const oldY = item.y;
  if (x !== undefined) item.x = x;
  if (y !== undefined) item.y = y;
  item.moved = true;

  // Overlapped items are handled in row, then column order, the lowest first
  // when the item moved up or stayed in its row. (Sorting only the collisions
  // gives the same order as sorting the whole layout, as the sort is stable.)
  const collisions = sortByRowCol(getAllCollisions(layout, item));
  if (y !== undefined && oldY >= y) collisions.reverse();
  for (const c of collisions) {
    if (!c.moved) moveAwayFromCollision(layout, item, c, isUserAction);
  }
  return layout;
}

/** Moves `b`, which the placed item `d` overlaps, out of d's way. */
export function moveAwayFromCollision(layout: Layout, d: LayoutItem, b: LayoutItem, isUserAction: boolean): Layout {
  if (isUserAction) {
    // Try to swap: b jumps to the space directly above the dragged item.
    const trial: Rect = { x: b.x, y: Math.max(d.y - b.h, 0), w: b.w, h: b.h };
    const first = getFirstCollision(layout, trial);
    if (!first) return moveItem(layout, b, undefined, trial.y, false);
    if (first.y + first.h > d.y) return moveItem(layout, b, undefined, d.y + 1, false);
  }
  return moveItem(layout, b, undefined, b.y + 1, false);
}

/**
 * The layout for the items actually rendered, in render order: entries for
 * absent identities are dropped, identities without an entry get a 1 by 1
 * entry at the bottom; then fitted into `cols` and compacted.
 */
export function syncLayoutWithItems(
  layout: readonly LayoutItem[],
  identities: ReadonlyArray<string | null | undefined>,
  cols: number,
): Layout {
  const gathered: Layout = [];
  for (const id of identities) {
    if (id === null || id === undefined) continue;
    const entry = getLayoutItem(layout, id);
    gathered.push(
      entry
        ? cloneLayoutItem(entry)
        : { i: id, x: 0, y: bottom(gathered), w: 1, h: 1, minW: 1, maxW: Infinity, minH: 1, maxH: Infinity, moved: false },
    );
  }
  return compact(correctBounds(gathered, cols), 'vertical', cols);
}

/** Same length and, position by position, the same values in every field. */
export function layoutsEqual(a: readonly LayoutItem[] | null | undefined, b: readonly LayoutItem[] | null | undefined): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let n = 0; n < a.length; n++) {
    const p = a[n];
    const q = b[n];
    if (
      p.i !== q.i ||
      p.x !== q.x ||
      p.y !== q.y ||
      p.w !== q.w ||
      p.h !== q.h ||
      p.minW !== q.minW ||
      p.maxW !== q.maxW ||
      p.minH !== q.minH ||
      p.maxH !== q.maxH ||
      Boolean(p.moved) !== Boolean(q.moved)
    ) {
      return false;
    }
  }
  return true;
}
