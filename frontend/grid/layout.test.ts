import { describe, expect, it } from 'vitest';
import {
  cloneLayout,
  collides,
  compact,
  correctBounds,
  getLayoutItem,
  MAX_ITEM_ROWS,
  layoutsEqual,
  moveItem,
  moveStep,
  nudgeItem,
  resizeItemBy,
  sortByRowCol,
  syncLayoutWithItems,
  withLayoutItem,
  type Layout,
} from './layout';
import { describeLayout, item, layoutOf } from './testing';

/** One drag step as the grid performs it: move a copy, then compact. */
const dragStep = (layout: Layout, id: string, x: number, y: number, cols = 6): Layout => moveStep(layout, id, x, y, cols);

/** A whole drag: one step per cell the item passes through. */
function drag(layout: Layout, id: string, cells: Array<[number, number]>): string[] {
  const seen: string[] = [];
  for (const [x, y] of cells) {
    layout = dragStep(layout, id, x, y);
    seen.push(describeLayout(layout));
  }
  return seen;
}

describe('bounds correction', () => {
  it.each([
    ['hanging over the right edge slides left', 'A 4 0 2 2', 'A 2 0 2 2'],
    ['wider than the grid becomes as wide as the grid', 'A 0 0 6 2', 'A 0 0 4 2'],
    ['a negative column becomes column 0, full width', 'A -1 0 2 2', 'A 0 0 4 2'],
    ['rows are never touched', 'A 3 9 1 5', 'A 3 9 1 5'],
  ])('at 4 columns: %s', (_what, before, after) => {
    expect(describeLayout(correctBounds(layoutOf(before), 4))).toBe(after);
  });

  // Stored records can hold anything; the grid must only ever see whole,
  // finite cells inside its columns.
  it.each([
    ['not-a-number everywhere', [NaN, NaN, NaN, NaN], 'A 0 0 1 1'],
    ['infinities', [Infinity, -Infinity, Infinity, -Infinity], 'A 0 0 1 1'],
    ['fractions round to the nearest cell', [1.4, 2.5, 1.6, 0.7], 'A 1 3 2 1'],
    ['sizes below one cell', [0, 0, 0, -3], 'A 0 0 1 1'],
    ['rows above the grid', [2, -5, 1, 1], 'A 2 0 1 1'],
    ['a height beyond the row limit', [0, 0, 1, 1e300], `A 0 0 1 ${MAX_ITEM_ROWS}`],
    ['a huge width', [0, 0, 1e300, 1], 'A 0 0 4 1'],
  ])('at 4 columns: %s', (_what, [x, y, w, h], after) => {
    expect(describeLayout(correctBounds([item('A', x, y, w, h)], 4))).toBe(after);
  });
});

describe('collisions', () => {
  it.each([
    ['overlapping', item('A', 0, 0, 2, 2), item('B', 1, 1, 2, 2), true],
    ['touching side by side', item('A', 0, 0, 2, 2), item('B', 2, 0, 2, 2), false],
    ['touching top to bottom', item('A', 0, 0, 2, 2), item('B', 0, 2, 2, 2), false],
    ['the same identity', item('A', 0, 0, 2, 2), item('A', 0, 0, 2, 2), false],
    ['a box without identity over an item', { x: 0, y: 0, w: 1, h: 1 }, item('A', 0, 0, 2, 2), true],
  ])('%s: %s', (_what, a, b, expected) => {
    expect(collides(a, b)).toBe(expected);
    expect(collides(b, a)).toBe(expected);
  });

  it('sorts by row, then column, keeping the order of equal cells', () => {
    const sorted = sortByRowCol(layoutOf('A 2 1 1 1, B 0 1 1 1, C 0 0 1 1, D 0 1 1 1'));
    expect(sorted.map((it) => it.i)).toEqual(['C', 'B', 'D', 'A']);
  });
});

describe('vertical compaction', () => {
  it.each([
    ['two items at the same cell: the later one goes below', 'A 0 0 2 2, B 0 0 2 2', 'A 0 0 2 2, B 0 2 2 2'],
    ['an item far below rises to the items above it', 'A 0 0 2 2, B 0 40 2 2, C 3 17 1 1', 'A 0 0 2 2, B 0 2 2 2, C 3 0 1 1'],
    ['overlapping stored items separate in row, then column order', 'B 1 1 2 2, A 0 0 2 2, C 2 0 2 1', 'B 1 2 2 2, A 0 0 2 2, C 2 0 2 1'],
    [
      'a new tile at the top goes below the tile there and pushes the one beneath',
      'A 0 0 2 2, B 2 0 2 2, C 4 0 2 2, D 0 2 2 2, N 0 0 2 2',
      'A 0 0 2 2, B 2 0 2 2, C 4 0 2 2, D 0 4 2 2, N 0 2 2 2',
    ],
    ['an item never rises past one above it in its columns', 'A 1 0 2 1, B 0 5 1 1, C 0 9 3 1', 'A 1 0 2 1, B 0 0 1 1, C 0 1 3 1'],
    ['items stored above row 0 stack from row 0 without overlapping', 'A 0 -5 2 2, B 0 -2 2 2', 'A 0 0 2 2, B 0 2 2 2'],
    ['an item left of column 0 collides where it ends up', 'A 0 0 1 1, B -1 3 1 1', 'A 0 0 1 1, B 0 1 1 1'],
    ['cells that are not numbers become whole cells first', 'A NaN NaN NaN NaN, B 0 Infinity 2 1.6', 'A 0 0 1 1, B 0 1 2 2'],
  ])('%s', (_what, before, after) => {
    const layout = layoutOf(before);
    const frozen = describeLayout(layout);
    const result = compact(layout, 'vertical', 6);
    expect(describeLayout(result)).toBe(after);
    expect(describeLayout(layout)).toBe(frozen);
    expect(result.every((it) => it.moved === false)).toBe(true);
  });

  it('leaves a compacted layout equal to itself and never changes columns', () => {
    const scattered = layoutOf('A 0 3 2 2, B 1 0 3 1, C 4 7 2 3, D 0 0 1 1, E 3 2 3 2, F 5 0 1 1, G 2 9 2 2');
    const once = compact(scattered, 'vertical', 6);
    expect(layoutsEqual(compact(once, 'vertical', 6), once)).toBe(true);
    expect(once.map((it) => it.x)).toEqual(scattered.map((it) => it.x));
    for (const a of once) for (const b of once) expect(collides(a, b)).toBe(false);
  });
});

describe('moving an item (tiles 2 by 2, 6 columns)', () => {
  it('dragging down in a column swaps only once the row below is reached', () => {
    expect(
      drag(layoutOf('A 0 0 2 2, B 0 2 2 2'), 'A', [
        [0, 1],
        [0, 2],
      ]),
    ).toEqual(['A 0 0 2 2, B 0 2 2 2', 'A 0 2 2 2, B 0 0 2 2']);
  });

  it('dragging up in a column swaps at the first row crossed', () => {
    expect(drag(layoutOf('A 0 0 2 2, B 0 2 2 2'), 'B', [[0, 1]])).toEqual(['A 0 2 2 2, B 0 0 2 2']);
  });

  it('dragging sideways pushes the neighbour down and lets it back up once free', () => {
    expect(
      drag(layoutOf('A 0 0 2 2, B 2 0 2 2'), 'A', [
        [1, 0],
        [2, 0],
        [3, 0],
        [4, 0],
      ]),
    ).toEqual(['A 1 0 2 2, B 2 2 2 2', 'A 2 0 2 2, B 2 2 2 2', 'A 3 0 2 2, B 2 2 2 2', 'A 4 0 2 2, B 2 0 2 2']);
  });

  it("returns the layout untouched for a move to the item's own cell", () => {
    const layout = layoutOf('A 0 0 2 2, B 0 2 2 2');
    const before = describeLayout(layout);
    expect(moveItem(layout, layout[0], 0, 0, true)).toBe(layout);
    expect(describeLayout(layout)).toBe(before);
    expect(layout[0].moved).toBe(false);
  });

  it('cascades down without moving any item twice in one step', () => {
    // A dropped onto B, which sits on C, which sits on D: the pile shifts down.
    const layout = layoutOf('A 0 0 2 1, B 0 1 2 1, C 0 2 2 1, D 0 3 2 1');
    moveItem(layout, layout[0], 0, 1, false);
    expect(describeLayout(layout)).toBe('A 0 1 2 1, B 0 2 2 1, C 0 3 2 1, D 0 4 2 1');
    expect(layout.map((it) => it.moved)).toEqual([true, true, true, true]);
  });

  it('skips an overlapped item that the cascade already moved', () => {
    // B is moved first and lands on C; C, already moved, is not moved again.
    const layout = layoutOf('A 0 0 2 1, B 0 1 2 1, C 0 2 2 1');
    layout[2].moved = true;
    moveItem(layout, layout[0], 0, 1, false);
    expect(describeLayout(layout)).toBe('A 0 1 2 1, B 0 2 2 1, C 0 2 2 1');
  });
});

describe('synchronizing with the rendered items', () => {
  it('drops entries without an item, adds 1 by 1 entries at the bottom, fits and compacts', () => {
    const layout = layoutOf('A 5 0 2 2, B 0 4 2 2, Gone 0 0 6 6');
    const synced = syncLayoutWithItems(layout, ['B', null, 'A', 'New'], 6);
    expect(describeLayout(synced)).toBe('B 0 0 2 2, A 4 0 2 2, New 0 2 1 1');
    expect(describeLayout(layout)).toBe('A 5 0 2 2, B 0 4 2 2, Gone 0 0 6 6');
  });
});

describe('layout records', () => {
  it('changes a copy in withLayoutItem and leaves the given layout alone', () => {
    const layout = layoutOf('A 0 0 2 2, B 2 0 2 2');
    const [changed, copy] = withLayoutItem(layout, 'B', (it) => (it.h = 4));
    expect(copy?.h).toBe(4);
    expect(layout[1].h).toBe(2);
    expect(changed[0]).toBe(layout[0]);
    expect(withLayoutItem(layout, 'missing', () => undefined)).toEqual([layout, undefined]);
  });

  it('compares layouts position by position, every field included', () => {
    const a = layoutOf('A 0 0 2 2, B 2 0 2 2');
    expect(layoutsEqual(a, cloneLayout(a))).toBe(true);
    expect(layoutsEqual(a, [a[1], a[0]])).toBe(false);
    expect(layoutsEqual(a, [a[0]])).toBe(false);
    expect(layoutsEqual(a, [a[0], { ...a[1], moved: true }])).toBe(false);
    expect(layoutsEqual(a, [a[0], { ...a[1], maxH: 5 }])).toBe(false);
  });
});

describe('against a row-by-row reference', () => {
  // The plain reading of the rules: rise one row at a time, sort the whole
  // layout before looking for collisions. The engine takes shortcuts that
  // must land on exactly the same rows.
  function referenceCompact(layout: Layout): Layout {
    // Nothing stands left of column 0 or above row 0 once collisions are looked for.
    const working = cloneLayout(layout).map((it) => ({ ...it, x: Math.max(it.x, 0), y: Math.max(it.y, 0) }));
    const sorted = sortByRowCol(working);
    const placed: Layout = [];
    const result: Layout = [];
    for (const s of sorted) {
      const c = { ...s };
      c.y = Math.min(
        placed.reduce((b, it) => Math.max(b, it.y + it.h), 0),
        c.y,
      );
      while (c.y > 0 && !placed.some((p) => collides(p, c))) c.y--;
      for (let hit = placed.find((p) => collides(p, c)); hit; hit = placed.find((p) => collides(p, c))) {
        referencePushDown(sorted, c, hit.y + hit.h);
      }
      placed.push(c);
      result[working.indexOf(s)] = { ...c, moved: false };
    }
    return result;
  }

  function referencePushDown(sorted: Layout, t: Layout[number], target: number): void {
    t.y += 1;
    const k = sorted.findIndex((s) => s.i === t.i);
    for (const s of sorted.slice(k + 1)) {
      if (s.y > t.y + t.h) break;
      if (collides(t, s)) referencePushDown(sorted, s, target + t.h);
    }
    t.y = target;
  }

  function referenceMove(layout: Layout, it: Layout[number], x: number | undefined, y: number | undefined, user: boolean): void {
    if (x !== undefined && y !== undefined && it.x === x && it.y === y) return;
    const oldY = it.y;
    if (x !== undefined) it.x = x;
    if (y !== undefined) it.y = y;
    it.moved = true;
    let sorted = sortByRowCol(layout);
    if (y !== undefined && oldY >= y) sorted = sorted.reverse();
    for (const c of sorted.filter((other) => collides(other, it))) {
      if (c.moved) continue;
      if (user) {
        const trial = { x: c.x, y: Math.max(it.y - c.h, 0), w: c.w, h: c.h };
        const first = layout.find((other) => collides(other, trial));
        if (!first) {
          referenceMove(layout, c, undefined, trial.y, false);
          continue;
        }
        if (first.y + first.h > it.y) {
          referenceMove(layout, c, undefined, it.y + 1, false);
          continue;
        }
      }
      referenceMove(layout, c, undefined, c.y + 1, false);
    }
  }

  /** Items of 1 to 4 by 1 to 3 in 6 columns; some of them left of column 0 when `outside`. */
  function randomLayout(seed: number, count: number, outside = true): Layout {
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    return Array.from({ length: count }, (_, n) => {
      const w = 1 + Math.floor(next() * 4);
      const shift = outside && next() < 0.05 ? 1 : 0;
      return item(`t${n}`, Math.floor(next() * (7 - w)) - shift, Math.floor(next() * count), w, 1 + Math.floor(next() * 3));
    });
  }

  it('compacts every layout exactly as the reference does', () => {
    // Layouts inside the columns take the cell map; the others the plain list.
    for (let seed = 1; seed <= 300; seed++) {
      for (const layout of [randomLayout(seed, 2 + (seed % 25)), randomLayout(seed, 2 + (seed % 80), false)]) {
        expect(compact(layout, 'vertical', 6), `seed ${seed}`).toEqual(referenceCompact(layout));
      }
    }
  });

  it('moves every item exactly as the reference does', () => {
    for (let seed = 1; seed <= 300; seed++) {
      const start = compact(randomLayout(seed, 2 + (seed % 25)), 'vertical', 6);
      const mine = cloneLayout(start);
      const theirs = cloneLayout(start);
      const n = seed % start.length;
      const x = Math.min(6 - start[n].w, seed % 6);
      const y = Math.max(0, start[n].y + (seed % 7) - 3);
      moveItem(mine, mine[n], x, y, true);
      referenceMove(theirs, theirs[n], x, y, true);
      expect(mine, `seed ${seed}`).toEqual(theirs);
    }
  });
});

describe('moving and resizing by one step without a pointer', () => {
  // Tiles 2 by 2 in a column of 4, with a neighbour to the right.
  const column = 'A 0 0 2 2, B 0 2 2 2, C 2 0 2 2';
  it.each([
    ['right: one column, the neighbour pushed below', column, 'A', 1, 0, 'A 1 0 2 2, B 0 2 2 2, C 2 2 2 2'],
    ['left from column 0: nothing', column, 'A', -1, 0, null],
    ['right at the last columns: nothing', 'A 2 0 2 2', 'A', 1, 0, null],
    ['down: trades places with the tile below', column, 'A', 0, 1, 'A 0 2 2 2, B 0 0 2 2, C 2 0 2 2'],
    ['up: trades places with the tile above', column, 'B', 0, -1, 'A 0 2 2 2, B 0 0 2 2, C 2 0 2 2'],
    ['up past a tall tile in one step', 'A 0 0 2 4, B 0 4 2 1', 'B', 0, -1, 'A 0 1 2 4, B 0 0 2 1'],
    ['down from the bottom of its column: nothing', column, 'B', 0, 1, null],
    ['up at row 0: nothing', column, 'C', 0, -1, null],
    ['an unknown item: nothing', column, 'Z', 1, 0, null],
  ])('move %s', (_what, layout, id, dx, dy, after) => {
    const before = layoutOf(layout);
    const moved = nudgeItem(before, id, dx as -1 | 0 | 1, dy as -1 | 0 | 1, 4);
    expect(moved && describeLayout(moved)).toBe(after);
    expect(describeLayout(before)).toBe(layout);
  });

  it.each([
    ['wider: the neighbour goes below', column, 'A', 1, 0, 'A 0 0 3 2, B 0 2 2 2, C 2 2 2 2'],
    ['taller: the tile below moves down', column, 'A', 0, 1, 'A 0 0 2 3, B 0 3 2 2, C 2 0 2 2'],
    ['narrower and shorter to 1 by 1', 'A 0 0 2 1', 'A', -1, 0, 'A 0 0 1 1'],
    ['shorter: the tile below rises', column, 'A', 0, -1, 'A 0 0 2 1, B 0 1 2 2, C 2 0 2 2'],
    ['not narrower than 1 column', 'A 0 0 1 1', 'A', -1, 0, null],
    ['not shorter than 1 row', 'A 0 0 1 1', 'A', 0, -1, null],
    ['not taller than 4 rows', 'A 0 0 1 4', 'A', 0, 1, null],
    ['not past the right edge', 'A 2 0 2 1', 'A', 1, 0, null],
  ])('resize %s', (_what, layout, id, dw, dh, after) => {
    const resized = resizeItemBy(layoutOf(layout), id, dw as -1 | 0 | 1, dh as -1 | 0 | 1, 4);
    expect(resized && describeLayout(resized)).toBe(after);
  });

  it('walks a tile round a full grid and back to where it was', () => {
    let layout = layoutOf('A 0 0 1 1, B 1 0 1 1, C 0 1 1 1, D 1 1 1 1');
    for (const [dx, dy] of [
      [1, 0],
      [0, 1],
      [-1, 0],
      [0, -1],
    ] as const)
      layout = nudgeItem(layout, 'A', dx, dy, 2)!;
    expect(getLayoutItem(layout, 'A')).toMatchObject({ x: 0, y: 0 });
    expect(layout.every((a) => layout.every((b) => !collides(a, b)))).toBe(true);
  });
});
