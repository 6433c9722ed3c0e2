// The frame that both dialogs share: a dimmed overlay holding a panel with a
// header (title and ×) and the dialog's content. It opens with the focus on
// the element marked `data-autofocus`, else on its first control; while it is
// open the focus stays inside the panel, Escape closes it, and the focus goes
// back to where it was before it opened.

import { useEffect, useRef } from 'preact/hooks';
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

const FOCUSABLE =
  'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';

/** The elements of `panel` that Tab reaches, in order. */
function tabStops(panel: HTMLElement): HTMLElement[] {
  return Array.from(panel.querySelectorAll<HTMLElement>(FOCUSABLE));
}

/**
 * Moves the focus into the panel when it opens and back when it closes, and
 * keeps Tab and Shift+Tab going round inside it.
 */
function useFocusInside(panel: { current: HTMLElement | null }, onClose: () => void) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const element = panel.current!;
    (element.querySelector<HTMLElement>('[data-autofocus]:not(:disabled)') ?? tabStops(element)[0] ?? element).focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        close.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const stops = tabStops(element);
      const first = stops[0];
      const last = stops[stops.length - 1];
      const inside = element.contains(document.activeElement);
      if (!first) {
        event.preventDefault();
      } else if (event.shiftKey && (!inside || document.activeElement === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      if (before && before.isConnected) before.focus();
    };
  }, []);
}

export function Dialog({ name, title, onClose, children }: DialogProps) {
  const overlay = useOverlayClose(onClose);
  const panel = useRef<HTMLDivElement>(null);
  useFocusInside(panel, onClose);
  const titleId = `${name}-title`;
  return (
    <div class={`${name}-overlay`} {...overlay}>
      <div class={name} ref={panel} role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1}>
        <div class={`${name}-header`}>
          <h2 id={titleId}>{title}</h2>
          <button class="btn-close" onClick={onClose} aria-label="Close">
            ×
          </button>
        </div>
        <div class={`${name}-content`}>{children}</div>
      </div>
    </div>
  );
}
