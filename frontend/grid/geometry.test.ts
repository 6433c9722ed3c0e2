import { describe, expect, it } from 'vitest';
import {
  clamp,
  columnWidth,
  gridHeight,
  itemBox,
  pixelToCell,
  pixelToSize,
  round,
  transformStyle,
  unitsToPixels,
  type PositionParams,
} from './geometry';
import { bottom } from './layout';

const params = (cols: number, containerWidth: number): PositionParams => ({
  cols,
  containerWidth,
  margin: [10, 10],
  containerPadding: [10, 10],
  rowHeight: 150,
  maxRows: Infinity,
});

const md = params(4, 1160);

describe('numeric conventions', () => {
  it.each([
    [2.5, 3],
    [-2.5, -2],
    [2.4999, 2],
    [-2.5001, -3],
    [0.5, 1],
  ])('rounds %d to %d', (value, expected) => {
    expect(round(value)).toBe(expected);
  });

  it('lets lo win when clamping against a smaller hi', () => {
    expect(clamp(5, 3, 1)).toBe(3);
    expect(clamp(-4, 0, -2)).toBe(0);
    expect(clamp(2, 0, 4)).toBe(2);
  });
});

describe('the "md" worked example (1160 pixels, 4 columns)', () => {
  it('keeps the column width fractional', () => {
    expect(columnWidth(md)).toBe(277.5);
  });

  it('places an item at 1, 2 of 2 by 2', () => {
    expect(itemBox(md, 1, 2, 2, 2)).toEqual({ left: 298, top: 330, width: 565, height: 310 });
  });

  it('sizes the grid element from the bottom of the layout', () => {
    expect(gridHeight(md, 4)).toBe(650);
  });

  it('converts a drag position and a resize size back to the grid', () => {
    expect(pixelToCell(md, 330, 450, 2, 2)).toEqual({ x: 2, y: 2 });
    expect(pixelToSize(md, 600, 480, 1, 2, 'se')).toEqual({ w: 2, h: 3 });
  });
});

describe('geometry edges', () => {
  const lg = params(6, 1280);

  it('gives an empty layout bottom 0 and a 10 pixel high grid', () => {
    expect(bottom([])).toBe(0);
    expect(gridHeight(lg, 0)).toBe(10);
  });

  it('makes h rows 160h - 10 pixels high and leaves unbounded extents unbounded', () => {
    for (const h of [1, 2, 3, 4, 7]) expect(unitsToPixels(h, 150, 10)).toBe(160 * h - 10);
    expect(unitsToPixels(Infinity, 150, 10)).toBe(Infinity);
  });

  it.each([
    ['past the left and top edges', -500, -900, 2, 2, { x: 0, y: 0 }],
    ['past the right edge', 10, 5000, 2, 2, { x: 4, y: 0 }],
    ['wider than the grid', 10, 600, 8, 1, { x: 0, y: 0 }],
    ['just short of half a row pitch', 89, 10, 1, 1, { x: 0, y: 0 }],
    ['on an exact half of a row pitch (larger cell wins)', 90, 10, 1, 1, { x: 0, y: 1 }],
  ])('pixelToCell %s', (_what, top, left, w, h, cell) => {
    expect(pixelToCell(lg, top, left, w, h)).toEqual(cell);
  });

  it('switches columns at half a pitch, on an exact half to the larger column', () => {
    // 1280 wide, 6 columns: a column plus its gap is (1280 - 10) / 6 pixels.
    const pitch = (1280 - 10) / 6;
    expect(pixelToCell(lg, 10, 10 + pitch / 2 - 0.01, 1, 1).x).toBe(0);
    expect(pixelToCell(lg, 10, 10 + pitch / 2, 1, 1).x).toBe(1);
  });

  it('never sizes an item at column 4 of 6 beyond 2 columns, nor below 0', () => {
    expect(pixelToSize(lg, 5000, 300, 4, 0, 'se')).toEqual({ w: 2, h: 2 });
    expect(pixelToSize(lg, -500, -500, 4, 0, 'se')).toEqual({ w: 0, h: 0 });
  });

  it('gives a single column the whole width less the padding', () => {
    const one = params(1, 700);
    expect(columnWidth(one)).toBe(680);
    expect(itemBox(one, 0, 3, 1, 1)).toEqual({ left: 10, top: 490, width: 680, height: 150 });
  });

  it('lets the drag and resize positions override the computed box', () => {
    expect(itemBox(md, 1, 2, 2, 2, { dragging: { top: 12.5, left: -7.5 } })).toEqual({ left: -7, top: 13, width: 565, height: 310 });
    expect(itemBox(md, 1, 2, 2, 2, { resizing: { top: 330, left: 298, width: 600.5, height: 479.4 } })).toEqual({
      left: 298,
      top: 330,
      width: 601,
      height: 479,
    });
  });
});

describe('item styles', () => {
  const box = { left: 298, top: 330, width: 565, height: 310 };

  it('places by transform', () => {
    expect(transformStyle(box)).toEqual({
      transform: 'translate(298px,330px)',
      WebkitTransform: 'translate(298px,330px)',
      MozTransform: 'translate(298px,330px)',
      msTransform: 'translate(298px,330px)',
      OTransform: 'translate(298px,330px)',
      width: '565px',
      height: '310px',
      position: 'absolute',
    });
  });
});
