// The frame that both dialogs share: a dimmed overlay holding a panel with a
// header (title and ×) and the dialog's content.

import { useRef } from 'preact/hooks';
import type { ComponentChildren, JSX } from 'preact';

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

export interface DialogProps {
  /** The class stem: "feed-manager" gives "feed-manager-overlay", "feed-manager", ... */
  name: string;
  title: string;
  onClose: () => void;
  children: ComponentChildren;
}

export function Dialog({ name, title, onClose, children }: DialogProps) {
  const overlay = useOverlayClose(onClose);
  return (
    <div class={`${name}-overlay`} {...overlay}>
      <div class={name}>
        <div class={`${name}-header`}>
          <h2>{title}</h2>
          <button class="btn-close" onClick={onClose}>
            ×
          </button>
        </div>
        <div class={`${name}-content`}>{children}</div>
      </div>
    </div>
  );
}
