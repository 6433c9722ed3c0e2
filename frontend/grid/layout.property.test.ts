// Properties of the grid core over generated layouts and generated sequences
// of what the grid does with them (drag steps, resizes, breakpoint switches):
// whatever a stored document or a pointer hands it, no two items overlap,
// every cell is whole, finite and inside the columns, and compacting a
// compacted layout changes nothing.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { layoutForBreakpoint } from './breakpoints';
import {
  cloneLayout,
  collides,
  compact,
  getLayoutItem,
  layoutsEqual,
  moveItem,
  moveStep,
  nudgeItem,
  resizeItemBy,
  resizeStep,
  syncLayoutWithItems,
  type Layout,
} from './layout';

// The tile grid's tables.
const BREAKPOINTS = { lg: 1200, md: 996, sm: 768, xs: 480, xxs: 0 };
const COLS: Record<string, number> = { lg: 6, md: 4, sm: 3, xs: 2, xxs: 1 };
const NAMES = Object.keys(BREAKPOINTS);

/** Any number a stored record or a caller could hold, hostile ones often. */
const anyNumber = fc.oneof(
  { weight: 4, arbitrary: fc.integer({ min: -8, max: 12 }) },
  { weight: 1, arbitrary: fc.double() },
  { weight: 1, arbitrary: fc.constantFrom(NaN, Infinity, -Infinity, 1e300, -1e300, 0.5, 2.5, -0) },
);

const anyLayout: fc.Arbitrary<Layout> = fc
  .array(fc.tuple(anyNumber, anyNumber, anyNumber, anyNumber), { maxLength: 16 })
  .map((cells) => cells.map(([x, y, w, h], n) => ({ i: `t${n}`, x, y, w, h, minW: 1, maxW: 6, minH: 1, maxH: 4, moved: false })));

type Step =
  | { kind: 'move' | 'resize'; pick: number; a: number; b: number }
  | { kind: 'nudge' | 'grow'; pick: number; along: 'x' | 'y'; by: -1 | 1 }
  | { kind: 'switch'; to: string; arranged: Layout | null };

const anyDirection = { pick: fc.nat(), along: fc.constantFrom('x' as const, 'y' as const), by: fc.constantFrom(-1 as const, 1 as const) };
const anyStep: fc.Arbitrary<Step> = fc.oneof(
  // A drag or resize step to any cell or size, as a pointer would ask.
  fc.record({ kind: fc.constantFrom('move' as const, 'resize' as const), pick: fc.nat(), a: anyNumber, b: anyNumber }),
  // One cell or place from the keyboard or the tile menu.
  fc.record({ kind: fc.constantFrom('nudge' as const, 'grow' as const), ...anyDirection }),
  // A width that selects another breakpoint, which may hold an arrangement of its own.
  fc.record({ kind: fc.constant('switch' as const), to: fc.constantFrom(...NAMES), arranged: fc.option(anyLayout) }),
);

/** What must hold for every layout the grid shows and reports. */
function expectSound(layout: Layout, cols: number, ids: string[]): void {
  expect(layout.map((item) => item.i)).toEqual(ids);
  for (const { x, y, w, h } of layout) {
    expect([x, y, w, h].every(Number.isSafeInteger), `${x} ${y} ${w} ${h}`).toBe(true);
    expect(x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= cols, `${x} ${y} ${w} ${h} in ${cols}`).toBe(true);
  }
  for (const [n, a] of layout.entries()) {
    for (const b of layout.slice(n + 1)) expect(collides(a, b), `${JSON.stringify(a)} over ${JSON.stringify(b)}`).toBe(false);
  }
  expect(layoutsEqual(compact(layout, 'vertical', cols), layout)).toBe(true);
}

describe('the grid core on any layout', () => {
  it('compacts any layout into sound cells, and a compacted layout to itself', () => {
    fc.assert(
      fc.property(anyLayout, fc.integer({ min: 1, max: 12 }), (layout, cols) => {
        const given = JSON.stringify(layout);
        const once = compact(layout, 'vertical', cols);
        expect(JSON.stringify(layout)).toBe(given);
        expectSound(
          once,
          cols,
          layout.map((item) => item.i),
        );
      }),
    );
  });

  it('keeps every layout sound through any drag steps, resizes and breakpoint switches', () => {
    fc.assert(
      fc.property(anyLayout, fc.constantFrom(...NAMES), fc.array(anyStep, { maxLength: 24 }), (stored, first, steps) => {
        const ids = stored.map((item) => item.i);
        // As the grid starts: the stored layout is the widest breakpoint's,
        // the current one is generated from it and synchronized.
        let breakpoint = first;
        let cols = COLS[breakpoint];
        let layout = syncLayoutWithItems(layoutForBreakpoint({ lg: stored }, BREAKPOINTS, breakpoint, breakpoint, cols), ids, cols);
        expectSound(layout, cols, ids);

        for (const step of steps) {
          const id = layout.length > 0 && step.kind !== 'switch' ? layout[step.pick % layout.length].i : null;
          if (id !== null && step.kind === 'move') layout = moveStep(layout, id, step.a, step.b, cols);
          else if (id !== null && step.kind === 'resize') layout = resizeStep(layout, id, step.a, step.b, cols);
          else if (id !== null && (step.kind === 'nudge' || step.kind === 'grow')) {
            const [dx, dy] = step.along === 'x' ? [step.by, 0 as const] : [0 as const, step.by];
            layout = (step.kind === 'nudge' ? nudgeItem : resizeItemBy)(layout, id, dx, dy, cols) ?? layout;
          } else if (step.kind === 'switch' && step.to !== breakpoint) {
            // What was reported is stored as the widest layout (and kept for
            // the breakpoint left); the next one is its own stored
            // arrangement or generated, as the responsive grid does.
            const table: Record<string, Layout> = { lg: layout, [breakpoint]: cloneLayout(layout) };
            if (step.arranged) table[step.to] = step.arranged.map((item, n) => ({ ...item, i: ids[n % ids.length] ?? item.i }));
            const nextCols = COLS[step.to];
            const next = layoutForBreakpoint(table, BREAKPOINTS, step.to, breakpoint, nextCols);
            layout = syncLayoutWithItems(next, ids, nextCols);
            breakpoint = step.to;
            cols = nextCols;
          }
          expectSound(layout, cols, ids);
        }
      }),
    );
  });

  it('never lets a move take an item out of the layout or give it a number that is not finite', () => {
    // A move alone (before compaction) may leave overlaps and rows above the
    // grid for the compaction to settle, but every item must stay findable.
    fc.assert(
      fc.property(anyLayout, anyNumber, anyNumber, fc.nat(), (stored, x, y, pick) => {
        fc.pre(stored.length > 0);
        const layout = syncLayoutWithItems(
          stored,
          stored.map((item) => item.i),
          6,
        );
        const target = layout[pick % layout.length];
        moveItem(layout, target, x, y, true);
        expect(getLayoutItem(layout, target.i)).toBe(target);
        expectSound(
          compact(layout, 'vertical', 6),
          6,
          stored.map((item) => item.i),
        );
      }),
    );
  });
});
