// Grid units to pixels and back. Everything here is plain arithmetic on
// numbers and records, shared by the layout views and the pointer steps.

/** A horizontal and a vertical amount in pixels. */
export type Pair = [number, number];

export interface PositionParams {
  cols: number;
  /** Measured width of the grid element; may be fractional. */
  containerWidth: number;
  margin: Pair;
  containerPadding: Pair;
  rowHeight: number;
  /** Infinity when rows are unbounded. */
  maxRows: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface DragPosition {
  top: number;
  left: number;
}

/** What overrides an item's computed box while the user moves or sizes it. */
export interface Interaction {
  dragging?: DragPosition | null;
  resizing?: Box | null;
}

/** Nearest whole number, exact halves going up (2.5 -> 3, -2.5 -> -2). */
export function round(value: number): number {
  return Math.round(value);
}

/** Holds v between lo and hi; when lo exceeds hi, lo wins. */
export function clamp(value: number, lo: number, hi: number): number {
  return Math.max(Math.min(value, hi), lo);
}

/** Width of one column; deliberately not rounded. */
export function columnWidth(p: PositionParams): number {
  const { cols, containerWidth, margin, containerPadding } = p;
  return (containerWidth - margin[0] * (cols - 1) - 2 * containerPadding[0]) / cols;
}

/** Pixel extent of n grid units of `unit` pixels separated by `gap` pixels. */
export function unitsToPixels(units: number, unit: number, gap: number): number {
  if (!Number.isFinite(units)) return units;
  return round(unit * units + Math.max(0, units - 1) * gap);
}

export function itemBox(p: PositionParams, x: number, y: number, w: number, h: number, state: Interaction = {}): Box {
  const colWidth = columnWidth(p);
  const { dragging, resizing } = state;
  const box: Box = resizing
    ? { left: 0, top: 0, width: round(resizing.width), height: round(resizing.height) }
    : {
        left: 0,
        top: 0,
        width: unitsToPixels(w, colWidth, p.margin[0]),
        height: unitsToPixels(h, p.rowHeight, p.margin[1]),
      };
  if (dragging) {
    box.top = round(dragging.top);
    box.left = round(dragging.left);
  } else if (resizing) {
    box.top = round(resizing.top);
    box.left = round(resizing.left);
  } else {
    box.top = round((p.rowHeight + p.margin[1]) * y + p.containerPadding[1]);
    box.left = round((colWidth + p.margin[0]) * x + p.containerPadding[0]);
  }
  return box;
}

export function sameBox(a: Box, b: Box): boolean {
  return a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;
}

/** The cell that an item of w by h occupies when its box stands at top, left. */
export function pixelToCell(p: PositionParams, top: number, left: number, w: number, h: number): { x: number; y: number } {
  const colWidth = columnWidth(p);
  const x = round((left - p.containerPadding[0]) / (colWidth + p.margin[0]));
  const y = round((top - p.containerPadding[1]) / (p.rowHeight + p.margin[1]));
  return { x: clamp(x, 0, p.cols - w), y: clamp(y, 0, p.maxRows - h) };
}

/**
 * The grid size nearest to a pixel size, for an item at cell x, y that is
 * sized from its bottom-right corner: it can grow only to the right edge.
 */
export function pixelToSize(
  p: PositionParams,
  width: number,
  height: number,
  x: number,
  y: number,
  _handle: ResizeHandle,
): { w: number; h: number } {
  const colWidth = columnWidth(p);
  const w = round((width + p.margin[0]) / (colWidth + p.margin[0]));
  const h = round((height + p.margin[1]) / (p.rowHeight + p.margin[1]));
  return { w: clamp(w, 0, p.cols - x), h: clamp(h, 0, p.maxRows - y) };
}

/** Items are resized from their bottom-right corner only. */
export type ResizeHandle = 'se';

/**
 * The box of an item being resized from its corner to `size`: its top-left
 * stays, and a width that would pass the grid's right edge is not taken.
 */
export function resizeBoxForHandle(
  _handle: ResizeHandle,
  current: Box,
  size: { width: number; height: number },
  containerWidth: number,
): Box {
  const left = Math.max(0, current.left);
  return {
    top: current.top,
    left,
    width: left + size.width > containerWidth ? current.width : size.width,
    height: size.height,
  };
}

/** Height of the grid element for a layout whose lowest edge is row `bottomRow`. */
export function gridHeight(p: Pick<PositionParams, 'rowHeight' | 'margin' | 'containerPadding'>, bottomRow: number): number {
  return bottomRow * p.rowHeight + (bottomRow - 1) * p.margin[1] + 2 * p.containerPadding[1];
}

export type ItemStyle = Record<string, string>;

export function transformStyle(box: Box): ItemStyle {
  const translate = `translate(${box.left}px,${box.top}px)`;
  return {
    transform: translate,
    WebkitTransform: translate,
    MozTransform: translate,
    msTransform: translate,
    OTransform: translate,
    width: `${box.width}px`,
    height: `${box.height}px`,
    position: 'absolute',
  };
}
