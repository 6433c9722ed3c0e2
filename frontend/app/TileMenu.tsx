// The small menu on a tile's header: a button that opens a list of actions
// for that tile (moving and resizing it without a drag, and whatever else a
// tile offers). Keyboard: arrows and Home/End walk the entries, Enter picks
// one, Escape closes it and gives the focus back to the button.

import { render } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';

export interface MenuEntry {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
}

export interface TileMenuProps {
  /** The tile's title, which names the button and the menu ("Actions for …"). */
  title: string;
  /** The name of the button and the menu, when not named by a tile's title. */
  label?: string;
  /** The button's class: the window's own menu looks unlike a tile's. */
  buttonClass?: string;
  /** Asked at each opening, so that what is possible is current. */
  entries: () => MenuEntry[];
}

const GAP = 4;

interface MenuPopupProps {
  label: string;
  entries: MenuEntry[];
  anchor: HTMLElement;
  onClose: (giveFocusBack: boolean) => void;
}

/**
 * The open menu. It is rendered in an element of its own at the end of the
 * body, since a tile clips whatever overflows it; it stands below the button,
 * or above it when it does not fit below.
 */
function MenuPopup({ label, entries, anchor, onClose }: MenuPopupProps) {
  const menu = useRef<HTMLDivElement>(null);
  const items = () => Array.from(menu.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not(:disabled)') ?? []);

  useLayoutEffect(() => {
    const element = menu.current!;
    const anchorBox = anchor.getBoundingClientRect();
    element.style.right = `${document.documentElement.clientWidth - anchorBox.right}px`;
    element.style.top = `${anchorBox.bottom + GAP}px`;
    const height = element.getBoundingClientRect().height;
    if (anchorBox.bottom + GAP + height > window.innerHeight && anchorBox.top - GAP - height >= 0) {
      element.style.top = `${anchorBox.top - GAP - height}px`;
    }
    (items()[0] ?? element).focus();
  }, []);

  // A press anywhere else, or a scroll that carries the button away, closes it.
  useEffect(() => {
    const outside = (event: Event) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !anchor.contains(target)) onClose(false);
    };
    const scrolled = (event: Event) => {
      if (!menu.current?.contains(event.target as Node)) onClose(false);
    };
    document.addEventListener('mousedown', outside, true);
    document.addEventListener('scroll', scrolled, true);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      document.removeEventListener('scroll', scrolled, true);
    };
  }, []);

  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    const all = items();
    const at = all.indexOf(document.activeElement as HTMLButtonElement);
    const go = (index: number) => all[(index + all.length) % all.length]?.focus();
    if (event.key === 'ArrowDown') go(at + 1);
    else if (event.key === 'ArrowUp') go(at < 0 ? -1 : at - 1);
    else if (event.key === 'Home') go(0);
    else if (event.key === 'End') go(-1);
    else if (event.key === 'Escape' || event.key === 'Tab') onClose(true);
    else return;
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div ref={menu} class="tile-menu" role="menu" aria-label={label} tabIndex={-1} onKeyDown={onKeyDown}>
      {entries.map((entry) => (
        <button
          key={entry.label}
          type="button"
          role="menuitem"
          tabIndex={-1}
          class="tile-menu-item"
          disabled={entry.disabled}
          onClick={() => {
            onClose(true);
            entry.onSelect();
          }}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}

export function TileMenu({ title, entries, label: ownLabel, buttonClass = 'tile-menu-button' }: TileMenuProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const entriesNow = useRef(entries);
  entriesNow.current = entries;
  const label = ownLabel ?? `Actions for ${title}`;

  useLayoutEffect(() => {
    if (!open) return;
    const close = (giveFocusBack: boolean) => {
      setOpen(false);
      if (giveFocusBack) button.current?.focus();
    };
    const host = document.body.appendChild(document.createElement('div'));
    render(<MenuPopup label={label} entries={entriesNow.current()} anchor={button.current!} onClose={close} />, host);
    return () => {
      render(null, host);
      host.remove();
    };
  }, [open]);

  return (
    <button
      ref={button}
      type="button"
      class={buttonClass}
      aria-label={label}
      aria-haspopup="menu"
      aria-expanded={open}
      onClick={() => setOpen((now) => !now)}
    >
      ⋯
    </button>
  );
}
