// The grid's layout records and the algorithms over them: bounds, collisions,
// vertical compaction and the move that a drag performs at every step.
//
// Operations that hand back a new layout never alter the one they were given.
// `correctBounds`, `moveItem` and the compaction helpers change records in
// place; their callers always give them a working copy.
//
// Short names in the algorithms: `s` an item of the sorted list and `c` its
// copy being compacted, `a` an item already placed, `t` the item pushed down,
// `d` the item a move placed and `b` an item in its way.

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

/** Each identity's first entry, for lookups in loops over a whole layout. */
export function layoutIndex(layout: readonly LayoutItem[]): Map<string, LayoutItem> {
  const index = new Map<string, LayoutItem>();
  for (const item of layout) if (!index.has(item.i)) index.set(item.i, item);
  return index;
}

export function modifyLayout(layout: readonly LayoutItem[], item: LayoutItem): Layout {
  return layout.map((old) => (old.i === item.i ? item : old));
}

/** Applies `change` to a copy of the item `id`; the layout given stays as it was. */
export function withLayoutItem(layout: Layout, id: string, change: (item: LayoutItem) => void): [Layout, LayoutItem | undefined] {
  const found = getLayoutItem(layout, id);
  if (!found) return [layout, undefined];
  const copy = cloneLayoutItem(found);
  change(copy);
  return [modifyLayout(layout, copy), copy];
}

/**
 * The most rows one item may span. Stored sizes are not otherwise limited;
 * this keeps every sum of rows finite and the compaction's cell map small.
 */
export const MAX_ITEM_ROWS = 1000;

function whole(value: number, fallback: number): number {
  return Number.isFinite(value) ? Math.round(value) : fallback;
}

/**
 * Gives an item whole, finite numbers, whatever a stored record held: a
 * value that is not a finite number becomes column 0, row 0 or a size of 1;
 * rows start at 0 and sizes at 1. The column is left for the caller's rules.
 */
function makeWhole(item: LayoutItem): void {
  item.x = whole(item.x, 0);
  item.y = Math.max(whole(item.y, 0), 0);
  item.w = Math.max(whole(item.w, 1), 1);
  item.h = Math.min(Math.max(whole(item.h, 1), 1), MAX_ITEM_ROWS);
}

/**
 * Fits every item into `cols` columns: numbers become whole and finite (see
 * `makeWhole`), an item hanging over the right edge slides left, one wider
 * than the grid or left of column 0 becomes as wide as the grid. Changes the
 * records in place and returns the same list.
 */
export function correctBounds(layout: Layout, cols: number): Layout {
  for (const item of layout) {
    makeWhole(item);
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
 * new records in the order of the input; the input stays as it was. Before
 * any collision is looked for, items get whole numbers and are held inside
 * the columns and below row 0, so that no input can end in two items on the
 * same cells or outside the grid. (Callers fit layouts with `correctBounds`
 * first; this only catches what they missed.)
 */
export function compact(layout: readonly LayoutItem[], compactType: CompactType, cols: number): Layout {
  const working = cloneLayout(layout);
  for (const item of working) {
    makeWhole(item);
    item.w = Math.min(item.w, cols);
    item.x = Math.max(Math.min(item.x, cols - item.w), 0);
  }
  const positionOf = new Map(working.map((item, index) => [item, index]));
  const sorted = sortItems(working, compactType);
  const placed: PlacedItems = fitsCells(working, cols) ? new PlacedCells(cols) : new PlacedList();
  const result: Layout = new Array(layout.length);
  for (const s of sorted) {
    const c = cloneLayoutItem(s);
    compactItem(placed, c, sorted);
    placed.add(c);
    result[positionOf.get(s)!] = c;
    c.moved = false;
  }
  return result;
}

/** Raises `c` onto the items already placed, pushing later items out of its way. */
export function compactItem(placed: PlacedItems, c: LayoutItem, sorted: Layout): LayoutItem {
  // Clamped first: an item above row 0 or left of column 0 would otherwise
  // pass the collision checks and only then be moved onto its neighbours.
  c.x = Math.max(c.x, 0);
  c.y = Math.max(Math.min(placed.bottom, c.y), 0);
  // Rise row by row until a placed item is hit or row 0 is reached; when
  // something was hit, c stands one row too high and settles below it next.
  c.y = placed.riseStop(c);
  for (let hit = placed.firstCollision(c); hit; hit = placed.firstCollision(c)) {
    pushDown(sorted, c, hit.y + hit.h);
  }
  return c;
}

/**
 * The items that a compaction has placed so far, which never move again,
 * and the questions it asks of them.
 */
export interface PlacedItems {
  /** `bottom` of the placed items. */
  readonly bottom: number;
  add(item: LayoutItem): void;
  /** The first placed item, in placing order, that collides with c. */
  firstCollision(c: LayoutItem): LayoutItem | undefined;
  /** Where `while (c.y > 0 && nothing placed collides with c) c.y--` stops. */
  riseStop(c: LayoutItem): number;
}

/** Placed items as a plain list, answering by scanning it. Fits any layout. */
export class PlacedList implements PlacedItems {
  readonly items: LayoutItem[] = [];
  bottom = 0;

  add(item: LayoutItem): void {
    this.items.push(item);
    this.bottom = Math.max(this.bottom, item.y + item.h);
  }

  firstCollision(c: LayoutItem): LayoutItem | undefined {
    return getFirstCollision(this.items, c);
  }

  // Each placed item in c's columns collides with c for the rows a.y - c.h + 1
  // to a.y + a.h - 1; the loop stops at the highest of those rows from 1 to
  // c.y, or at row 0 if there is none.
  riseStop(c: LayoutItem): number {
    if (c.y <= 0) return c.y;
    let stop = 0;
    for (const a of this.items) {
      if (a.i === c.i || a.x + a.w <= c.x || a.x >= c.x + c.w) continue;
      const highest = Math.min(c.y, a.y + a.h - 1);
      if (highest > stop && highest >= a.y - c.h + 1) stop = highest;
    }
    return stop;
  }
}

/** Cells of the map beyond which compaction scans the placed items instead (16 MB). */
const MAX_MAPPED_CELLS = 1 << 22;

/**
 * Whether every item stands on whole cells inside the columns, at row 0 or
 * below, and the map of all the rows they can fill stays within its budget
 * (the items end no lower than the sum of their heights).
 */
function fitsCells(layout: Layout, cols: number): boolean {
  if (!Number.isInteger(cols) || cols < 1) return false;
  let rows = 0;
  for (const { x, y, w, h } of layout) {
    if (![x, y, w, h].every(Number.isInteger) || x < 0 || y < 0 || w < 1 || h < 1 || x + w > cols) return false;
    rows += h;
  }
  return rows * cols <= MAX_MAPPED_CELLS;
}

/**
 * Placed items as a map of cells, so that compacting many items does not
 * scan every placed item for each one. Answers as `PlacedList` does, for
 * layouts that `fitsCells`.
 */
export class PlacedCells implements PlacedItems {
  readonly items: LayoutItem[] = [];
  bottom = 0;
  /** Row by row, per cell: 1 + the placing index of the first item covering it, or 0. */
  private cells: Int32Array;
  private rows = 64;
  /** Per column, the lowest row that a placed item covers, or -1. */
  private readonly lowest: Int32Array;

  constructor(private readonly cols: number) {
    this.cells = new Int32Array(this.rows * cols);
    this.lowest = new Int32Array(cols).fill(-1);
  }

  add(item: LayoutItem): void {
    const mark = this.items.push(item);
    this.bottom = Math.max(this.bottom, item.y + item.h);
    this.reserveRows(item.y + item.h);
    for (let row = item.y; row < item.y + item.h; row++) {
      for (let col = item.x; col < item.x + item.w; col++) {
        const cell = row * this.cols + col;
        if (this.cells[cell] === 0) this.cells[cell] = mark;
      }
    }
    for (let col = item.x; col < item.x + item.w; col++) {
      this.lowest[col] = Math.max(this.lowest[col], item.y + item.h - 1);
    }
  }

  firstCollision(c: LayoutItem): LayoutItem | undefined {
    let first = 0;
    const end = Math.min(c.y + c.h, this.rows);
    for (let row = Math.max(c.y, 0); row < end; row++) {
      for (let col = c.x; col < c.x + c.w; col++) {
        const mark = this.cells[row * this.cols + col];
        if (mark !== 0 && (first === 0 || mark < first)) first = mark;
      }
    }
    return first === 0 ? undefined : this.items[first - 1];
  }

  // The rise stops at the lowest covered row in c's columns that lies no
  // lower than c's own bottom row (at c.y itself when that row is within c),
  // or at row 0 when there is none.
  riseStop(c: LayoutItem): number {
    if (c.y <= 0) return c.y;
    let covered = -1;
    for (let col = c.x; col < c.x + c.w; col++) {
      covered = Math.max(covered, this.lowestCoveredUpTo(col, c.y + c.h - 1));
    }
    return covered >= 1 ? Math.min(c.y, covered) : 0;
  }

  private lowestCoveredUpTo(col: number, limit: number): number {
    if (this.lowest[col] <= limit) return this.lowest[col];
    for (let row = Math.min(limit, this.rows - 1); row >= 0; row--) {
      if (this.cells[row * this.cols + col] !== 0) return row;
    }
    return -1;
  }

  private reserveRows(rows: number): void {
    if (rows <= this.rows) return;
    const grown = Math.max(rows, this.rows * 2);
    const cells = new Int32Array(grown * this.cols);
    cells.set(this.cells);
    this.cells = cells;
    this.rows = grown;
  }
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
export function moveItem(layout: Layout, item: LayoutItem, x: number | undefined, y: number | undefined, isUserAction: boolean): Layout {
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
  const entries = layoutIndex(layout);
  let lowest = 0; // bottom(gathered), kept as it grows
  for (const id of identities) {
    if (id === null || id === undefined) continue;
    const entry = entries.get(id);
    const item: LayoutItem = entry
      ? cloneLayoutItem(entry)
      : { i: id, x: 0, y: lowest, w: 1, h: 1, minW: 1, maxW: Infinity, minH: 1, maxH: Infinity, moved: false };
    gathered.push(item);
    lowest = Math.max(lowest, item.y + item.h);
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

/** One drag step: `item` moved to the cell x, y in a copy of the layout, which is then compacted. */
export function moveStep(layout: readonly LayoutItem[], id: string, x: number, y: number, cols: number): Layout {
  const copy = cloneLayout(layout);
  const item = getLayoutItem(copy, id);
  if (item) moveItem(copy, item, x, y, true);
  return compact(copy, 'vertical', cols);
}

/** One resize step: the item `id` at size w by h where it stands, then compaction. */
export function resizeStep(layout: Layout, id: string, w: number, h: number, cols: number): Layout {
  const [resized] = withLayoutItem(layout, id, (item) => {
    item.w = w;
    item.h = h;
  });
  return compact(resized, 'vertical', cols);
}

/**
 * Moves the item one cell sideways (dx) or one place up or down (dy), as a
 * drag to that cell would, for moves without a pointer. Compaction lets no
 * tile hang in a gap, so a vertical step that would land back where it
 * started is carried on to the next row until the item trades places with
 * its neighbour. Null when the item cannot move that way.
 */
export function nudgeItem(layout: Layout, id: string, dx: -1 | 0 | 1, dy: -1 | 0 | 1, cols: number): Layout | null {
  const item = getLayoutItem(layout, id);
  if (!item || (dx === 0) === (dy === 0)) return null;
  if (dx !== 0) {
    const x = item.x + dx;
    return x < 0 || x + item.w > cols ? null : moveStep(layout, id, x, item.y, cols);
  }
  const last = dy < 0 ? 0 : bottom(layout);
  for (let y = item.y + dy; dy < 0 ? y >= last : y <= last; y += dy) {
    const next = moveStep(layout, id, item.x, y, cols);
    const moved = getLayoutItem(next, id)!;
    if (dy < 0 ? moved.y < item.y : moved.y > item.y) return next;
  }
  return null;
}

/**
 * Grows or shrinks the item by one column (dw) or one row (dh) within its
 * own limits and the columns right of it, as a resize from its corner would.
 * Null when it cannot change that way.
 */
export function resizeItemBy(layout: Layout, id: string, dw: -1 | 0 | 1, dh: -1 | 0 | 1, cols: number): Layout | null {
  const item = getLayoutItem(layout, id);
  if (!item || (dw === 0) === (dh === 0)) return null;
  const w = item.w + dw;
  const h = item.h + dh;
  const widthFits = dw === 0 || (w >= Math.max(item.minW, 1) && w <= Math.min(item.maxW, cols - item.x));
  const heightFits = dh === 0 || (h >= Math.max(item.minH, 1) && h <= item.maxH);
  return widthFits && heightFits ? resizeStep(layout, id, w, h, cols) : null;
}
