import { describe, expect, it } from 'vitest';
import { breakpointForWidth, colsForBreakpoint, layoutForBreakpoint, sortedBreakpoints } from './breakpoints';
import { describeLayout, layoutOf } from './testing';

const breakpoints = { lg: 1200, md: 996, sm: 768, xs: 480, xxs: 0 };
const cols = { lg: 6, md: 4, sm: 3, xs: 2, xxs: 1 };

describe('breakpoints', () => {
  it('sorts the names by threshold', () => {
    expect(sortedBreakpoints(breakpoints)).toEqual(['xxs', 'xs', 'sm', 'md', 'lg']);
  });

  it.each([
    [1280, 'lg'],
    [1200.5, 'lg'],
    [1200, 'md'],
    [1160, 'md'],
    [997, 'md'],
    [996, 'sm'],
    [760, 'xs'],
    [481, 'xs'],
    [480, 'xxs'],
    [0, 'xxs'],
  ])('a grid %d pixels wide is "%s"', (width, name) => {
    expect(breakpointForWidth(breakpoints, width)).toBe(name);
  });

  it('knows the column count of every breakpoint', () => {
    expect(Object.keys(breakpoints).map((name) => colsForBreakpoint(name, cols))).toEqual([6, 4, 3, 2, 1]);
  });
});

describe('layouts for breakpoints', () => {
  const stored = layoutOf('A 0 0 2 2, B 2 0 2 2, C 4 0 2 2');

  it('narrowing to 1100 pixels fits A, B and C into 4 columns', () => {
    const md = breakpointForWidth(breakpoints, 1100);
    const layout = layoutForBreakpoint({ lg: stored }, breakpoints, md, 'lg', colsForBreakpoint(md, cols));
    expect(describeLayout(layout)).toBe('A 0 0 2 2, B 2 0 2 2, C 2 2 2 2');
    expect(describeLayout(stored)).toBe('A 0 0 2 2, B 2 0 2 2, C 4 0 2 2');
  });

  it('takes a stored layout of the breakpoint as it is, as a copy', () => {
    const layout = layoutForBreakpoint({ lg: stored }, breakpoints, 'lg', 'md', 6);
    expect(layout).toEqual(stored);
    expect(layout).not.toBe(stored);
    expect(layout[0]).not.toBe(stored[0]);
  });

  it('stacks every item in one column at "xxs"', () => {
    const layout = layoutForBreakpoint({ lg: stored }, breakpoints, 'xxs', 'lg', 1);
    expect(describeLayout(layout)).toBe('A 0 0 1 2, B 0 2 1 2, C 0 4 1 2');
  });

  it('generates from the nearest wider breakpoint that has a layout', () => {
    const md = layoutOf('A 0 0 2 2, B 2 0 2 2, C 2 2 2 2');
    // Straight from "lg" to "xs", then stepping through "md" and "sm".
    const direct = layoutForBreakpoint({ lg: stored }, breakpoints, 'xs', 'lg', 2);
    const sm = layoutForBreakpoint({ lg: stored, md }, breakpoints, 'sm', 'md', 3);
    const stepped = layoutForBreakpoint({ lg: stored, sm }, breakpoints, 'xs', 'sm', 2);
    expect(describeLayout(direct)).toBe('A 0 0 2 2, B 0 2 2 2, C 0 4 2 2');
    expect(describeLayout(sm)).toBe('A 0 0 2 2, B 1 2 2 2, C 1 4 2 2');
    expect(describeLayout(stepped)).toBe('A 0 0 2 2, B 0 2 2 2, C 0 4 2 2');
  });

  it('starts from the breakpoint being left when no wider one has a layout', () => {
    const layout = layoutForBreakpoint({ xs: layoutOf('A 1 0 1 1') }, breakpoints, 'lg', 'xs', 6);
    expect(describeLayout(layout)).toBe('A 1 0 1 1');
    expect(layoutForBreakpoint({}, breakpoints, 'lg', 'xs', 6)).toEqual([]);
  });
});
