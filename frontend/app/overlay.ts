import { useRef } from 'preact/hooks';
import type { JSX } from 'preact';

/**
 * Handlers for a dialog's dimmed overlay: a click on the overlay itself closes
 * the dialog, clicks inside the panel do not. The press must begin on the
 * overlay too, so selecting text in a field and letting go outside the panel
 * keeps the dialog (and what was typed) open.
 */
export function useOverlayClose(onClose: () => void) {
  const pressedOnOverlay = useRef(false);
  return {
    onMouseDown: (event: JSX.TargetedMouseEvent<HTMLDivElement>) => {
      pressedOnOverlay.current = event.target === event.currentTarget;
    },
    onClick: (event: JSX.TargetedMouseEvent<HTMLDivElement>) => {
      if (event.target === event.currentTarget && pressedOnOverlay.current) onClose();
    },
  };
}
