// Cost of the grid's layout work per pointer step: one drag step (move, then
// compaction) and one full compaction, on layouts of 20, 200 and 2,000 tiles.
// Besides vitest's table, each case prints its median time per step.

import { bench, describe } from 'vitest';
import { cloneLayout, compact, getLayoutItem, moveItem, type Layout } from '../frontend/grid/layout';
import { item } from '../frontend/grid/testing';

const COLS = 6;

/** A repeatable pseudo-random source, so every run measures the same layouts. */
function random(seed: number): () => number {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

/** Tiles of 1 to 3 columns and 1 to 2 rows, scattered as a stored document might hold them. */
function scatteredLayout(count: number): Layout {
  const next = random(count);
  const rows = Math.ceil(count / 2);
  return Array.from({ length: count }, (_, n) => {
    const w = 1 + Math.floor(next() * 3);
    const h = 1 + Math.floor(next() * 2);
    return item(`tile-${n}`, Math.floor(next() * (COLS - w + 1)), Math.floor(next() * rows), w, h);
  });
}

/** Runs `step` as a benchmark and prints the median of its own timings. */
function timed(name: string, step: () => void): void {
  const samples: number[] = [];
  bench(
    name,
    () => {
      const start = performance.now();
      step();
      samples.push(performance.now() - start);
    },
    {
      time: 1000,
      setup: () => {
        samples.length = 0;
      },
      teardown: (_task, mode) => {
        if (mode !== 'run' || samples.length === 0) return;
        const sorted = samples.slice().sort((a, b) => a - b);
        const median = sorted[Math.floor(sorted.length / 2)];
        console.log(`median ${name}: ${median.toFixed(4)} ms over ${sorted.length} steps`);
      },
    },
  );
}

for (const count of [20, 200, 2000]) {
  describe(`${count} tiles`, () => {
    const scattered = scatteredLayout(count);
    const layout = compact(scattered, 'vertical', COLS);
    // The dragged tile travels through the middle of the grid, a few cells at a time.
    const dragged = layout[Math.floor(count / 2)];
    const cells = [0, 1, 2, 3, 2, 1].map((dx, n) => ({
      x: Math.min(COLS - dragged.w, Math.max(0, dragged.x + dx - 1)),
      y: Math.max(0, dragged.y + (n % 3) - 1),
    }));
    let step = 0;

    timed(`drag step (move + compact), ${count} tiles`, () => {
      const cell = cells[step++ % cells.length];
      const copy = cloneLayout(layout);
      moveItem(copy, getLayoutItem(copy, dragged.i)!, cell.x, cell.y, true);
      compact(copy, 'vertical', COLS);
    });

    timed(`full compaction of a stored layout, ${count} tiles`, () => {
      compact(scattered, 'vertical', COLS);
    });
  });
}
