// Which part of a long grid is on screen: the band, in pixels from the grid
// element's top, that the scrolling area around it shows, widened by one
// screen above and below. A grid of thousands of items renders only the
// items that reach into it; the layout itself always keeps every item.

import { useEffect, useState } from 'preact/hooks';
import type { RefObject } from 'preact';

export interface Band {
  top: number;
  bottom: number;
}

/** Bands move in steps of this many pixels, so that scrolling renders again only now and then. */
const STEP = 256;

/** The nearest ancestor that scrolls vertically; none when the page itself scrolls. */
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

/** The band shown of an element whose top is `elementTop`, in a view from `viewTop` to `viewBottom` (all on the screen). */
export function bandOnScreen(elementTop: number, viewTop: number, viewBottom: number): Band {
  const screen = viewBottom - viewTop;
  const top = Math.floor((viewTop - elementTop - screen) / STEP) * STEP;
  const bottom = Math.ceil((viewBottom - elementTop + screen) / STEP) * STEP;
  return { top, bottom };
}

/**
 * The visible band of the element `ref` reaches while `enabled`, followed
 * through scrolling and window resizes; null while disabled (render all).
 */
export function useVisibleBand(ref: RefObject<HTMLElement>, enabled: boolean): Band | null {
  const [band, setBand] = useState<Band | null>(null);
  useEffect(() => {
    const element = ref.current;
    if (!enabled || !element) {
      setBand(null);
      return;
    }
    const scroller = scrollingAncestor(element);
    let frame = 0;
    const measure = () => {
      frame = 0;
      const view = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
      const next = bandOnScreen(element.getBoundingClientRect().top, view.top, view.bottom);
      setBand((last) => (last && last.top === next.top && last.bottom === next.bottom ? last : next));
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      target.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
    };
  }, [enabled]);
  // Until the first measurement, the grid is taken to start at the top of
  // the window: thousands of items are never all rendered, not even once.
  if (!enabled) return null;
  return band ?? bandOnScreen(0, 0, window.innerHeight);
}
