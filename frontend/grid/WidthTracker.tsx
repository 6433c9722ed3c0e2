// Measures the grid element's width and hands it to the grid; until the
// first measurement the grid is laid out for an assumed width.

import { createRef, type RefObject, type VNode } from 'preact';
import { useLayoutEffect, useMemo, useState } from 'preact/hooks';

export const ASSUMED_WIDTH = 1280;

export interface WidthTrackerProps {
  /** Renders the grid for a width; `elementRef` must reach the grid element. */
  children: (width: number, elementRef: RefObject<HTMLDivElement>) => VNode;
}

export function WidthTracker({ children }: WidthTrackerProps) {
  const [width, setWidth] = useState(ASSUMED_WIDTH);
  const elementRef = useMemo(() => createRef<HTMLDivElement>(), []);

  useLayoutEffect(() => {
    const element = elementRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      // Height changes (the grid follows its layout) report the same width,
      // which leaves the state, and so the grid, as it was.
      if (elementRef.current && entries[0]) setWidth(entries[0].contentRect.width);
    });
    observer.observe(element);
    return () => {
      observer.unobserve(element);
      observer.disconnect();
    };
  }, []);

  return children(width, elementRef);
}
