// Measures the grid element's width and hands it to the grid. The grid is
// first rendered once its width is known: an empty stand-in in its place is
// measured before anything paints, so the tiles are laid out once, at the
// width they are shown at, rather than at a guess and again when measured.

import { createRef, type RefObject, type VNode } from 'preact';
import { useLayoutEffect, useMemo, useState } from 'preact/hooks';

/** The width used when there is nothing to measure (a hidden element, or no layout engine). */
export const ASSUMED_WIDTH = 1280;

export interface WidthTrackerProps {
  /**
   * Renders the grid for a width; `elementRef` must reach the grid element.
   * `settled` turns true one frame after the first observed width has been
   * laid out: until then a change of width is no move of the user's, and
   * the grid shows it without animating it.
   */
  children: (width: number, elementRef: RefObject<HTMLDivElement>, settled: boolean) => VNode;
}

export function WidthTracker({ children }: WidthTrackerProps) {
  const [width, setWidth] = useState<number | null>(null);
  // Where nothing observes, the first width stays and nothing jumps.
  const [settled, setSettled] = useState(() => typeof ResizeObserver === 'undefined');
  const elementRef = useMemo(() => createRef<HTMLDivElement>(), []);
  const standIn = useMemo(() => createRef<HTMLDivElement>(), []);
  const measured = width !== null;

  useLayoutEffect(() => {
    if (measured) return;
    // A block in the grid's place has the grid's width; laying out the page
    // without the tiles costs little.
    const found = standIn.current?.getBoundingClientRect().width ?? 0;
    setWidth(found > 0 ? found : ASSUMED_WIDTH);
  }, [measured]);

  useLayoutEffect(() => {
    const element = elementRef.current;
    if (!measured || !element || typeof ResizeObserver === 'undefined') return;
    let frame = 0;
    const observer = new ResizeObserver((entries) => {
      // Height changes (the grid follows its layout) report the same width,
      // which leaves the state, and so the grid, as it was.
      if (elementRef.current && entries[0]) setWidth(entries[0].contentRect.width);
      // Transitions start only from styles the page has already laid out, so
      // they are switched on a frame after the observed ones.
      if (frame === 0) frame = requestAnimationFrame(() => setSettled(true));
    });
    observer.observe(element);
    return () => {
      cancelAnimationFrame(frame);
      observer.unobserve(element);
      observer.disconnect();
    };
  }, [measured]);

  return width === null ? <div ref={standIn} /> : children(width, elementRef, settled);
}
