// Small helpers for the grid's tests and benchmarks: layouts written as text.

import type { Layout, LayoutItem } from './layout';

/** "A 0 0 2 2, B 2 0 2 2" -> items A and B (id x y w h), tile limits. */
export function layoutOf(text: string): Layout {
  return text
    .split(',')
    .map((part) => part.trim())
    .filter(Boolean)
    .map((part) => {
      const [i, x, y, w, h] = part.split(/\s+/);
      return item(i, Number(x), Number(y), Number(w), Number(h));
    });
}

export function item(i: string, x: number, y: number, w: number, h: number): LayoutItem {
  return { i, x, y, w, h, minW: 1, maxW: 6, minH: 1, maxH: 4, moved: false };
}

/** The inverse of layoutOf, for readable expectations. */
export function describeLayout(layout: Layout): string {
  return layout.map((it) => `${it.i} ${it.x} ${it.y} ${it.w} ${it.h}`).join(', ');
}
