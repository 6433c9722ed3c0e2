// Breakpoints: which column count a grid width gets, and the layout of a
// breakpoint that the owner never supplied.

import { cloneLayout, compact, correctBounds, type CompactType, type Layout } from './layout';

/** Breakpoint name to the grid width (pixels) above which it applies. */
export type Breakpoints = Record<string, number>;
/** Breakpoint name to column count. */
export type ColumnCounts = Record<string, number>;
/** Breakpoint name to layout. */
export type Layouts = Record<string, Layout>;

export function sortedBreakpoints(breakpoints: Breakpoints): string[] {
  return Object.keys(breakpoints).sort((a, b) => breakpoints[a] - breakpoints[b]);
}

/** The widest breakpoint whose threshold the width exceeds (strictly). */
export function breakpointForWidth(breakpoints: Breakpoints, width: number): string {
  const names = sortedBreakpoints(breakpoints);
  let chosen = names[0];
  for (const name of names.slice(1)) {
    if (width > breakpoints[name]) chosen = name;
  }
  return chosen;
}

export function colsForBreakpoint(breakpoint: string, cols: ColumnCounts): number {
  const count = cols[breakpoint];
  if (count === undefined) throw new Error(`no column count for breakpoint "${breakpoint}"`);
  return count;
}

/**
 * The layout stored for `breakpoint`, or one generated from the nearest wider
 * breakpoint that has a layout (else from `lastBreakpoint`'s), fitted into
 * `cols` columns and compacted.
 */
export function layoutForBreakpoint(
  layouts: Layouts,
  breakpoints: Breakpoints,
  breakpoint: string,
  lastBreakpoint: string,
  cols: number,
  compactType: CompactType = 'vertical',
): Layout {
  if (layouts[breakpoint]) return cloneLayout(layouts[breakpoint]);
  let source = layouts[lastBreakpoint];
  const names = sortedBreakpoints(breakpoints);
  for (const name of names.slice(names.indexOf(breakpoint))) {
    if (layouts[name]) {
      source = layouts[name];
      break;
    }
  }
  const fitted = correctBounds(cloneLayout(source ?? []), cols);
  return compact(fitted, compactType, cols);
}
