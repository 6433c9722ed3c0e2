// Measures the grid element's width and hands it to the grid; until the
// first measurement the grid is laid out for an assumed width.

import { createRef, type RefObject, type VNode } from 'preact';
import { useLayoutEffect, useMemo, useState } from 'preact/hooks';

export const ASSUMED_WIDTH = 1280;

export interface WidthTrackerProps {
  /**
   * Renders the grid for a width; `elementRef` must reach the grid element.
   * `settled` turns true one frame after the first measured width has been
   * laid out: until then the jump from the assumed width is no move of the
   * user's, and the grid shows it without animating it.
   */
  children: (width: number, elementRef: RefObject<HTMLDivElement>, settled: boolean) => VNode;
}

export function WidthTracker({ children }: WidthTrackerProps) {
  const [width, setWidth] = useState(ASSUMED_WIDTH);
  // Where nothing measures, the assumed width stays and nothing jumps.
  const [settled, setSettled] = useState(() => typeof ResizeObserver === 'undefined');
  const elementRef = useMemo(() => createRef<HTMLDivElement>(), []);

  useLayoutEffect(() => {
    const element = elementRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    let frame = 0;
    const observer = new ResizeObserver((entries) => {
      // Height changes (the grid follows its layout) report the same width,
      // which leaves the state, and so the grid, as it was.
      if (elementRef.current && entries[0]) setWidth(entries[0].contentRect.width);
      // Transitions start only from styles the page has already laid out, so
      // they are switched on a frame after the measured ones.
      if (frame === 0) frame = requestAnimationFrame(() => setSettled(true));
    });
    observer.observe(element);
    return () => {
      cancelAnimationFrame(frame);
      observer.unobserve(element);
      observer.disconnect();
    };
  }, []);

  return children(width, elementRef, settled);
}
