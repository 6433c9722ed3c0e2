// Turns press, move and release on one element into start, drag and stop
// calls with pixel positions and deltas, for the mouse and for touch.

import { Component, cloneElement, type VNode } from 'preact';

/** What every start, drag and stop call receives. */
export interface CoreData {
  node: HTMLElement;
  /** Pointer position relative to the tracked element's offset parent. */
  x: number;
  y: number;
  /** Movement since the previous call; 0 at the start. */
  deltaX: number;
  deltaY: number;
  lastX: number;
  lastY: number;
}

export type PointerEventLike = MouseEvent | TouchEvent;
export type TrackerHandler = (event: PointerEventLike, data: CoreData) => void | false;

export interface PointerTrackerProps {
  /** The tracked element (or a component that renders it and passes our handlers on). */
  children: VNode;
  /** Only presses inside an element matching this start a drag. */
  handle?: string;
  /** Presses inside an element matching this never start a drag. */
  cancel?: string;
  disabled?: boolean;
  onStart?: TrackerHandler;
  onDrag?: TrackerHandler;
  onStop?: TrackerHandler;
}

type EventKind = 'mouse' | 'touch';

const DOCUMENT_EVENTS: Record<EventKind, { move: string; stop: string }> = {
  mouse: { move: 'mousemove', stop: 'mouseup' },
  touch: { move: 'touchmove', stop: 'touchend' },
};

// The front end drives every drag by one kind of input at a time: the kind of
// the last press or release seen on any tracked element.
let eventKind: EventKind = 'mouse';

const SELECTION_STYLE_ID = 'draggable-style-el';
const SELECTION_CLASS = 'draggable-transparent-selection';

function isTouchEvent(event: Event): event is TouchEvent {
  return event.type.startsWith('touch');
}

/** Whether `target` or an ancestor up to and including `tracked` matches. */
export function matchesUpToTracked(target: Element, selector: string, tracked: Element): boolean {
  for (let node: Element | null = target; node; node = node.parentElement) {
    if (node.matches(selector)) return true;
    if (node === tracked) return false;
  }
  return false;
}

/** The pointer position in the coordinates of the element's offset parent. */
export function pointerOffsetInParent(node: HTMLElement, clientX: number, clientY: number): { x: number; y: number } {
  const body = node.ownerDocument.body;
  const parent = (node.offsetParent as HTMLElement | null) ?? body;
  const box = parent === body ? { left: 0, top: 0 } : parent.getBoundingClientRect();
  return { x: clientX + parent.scrollLeft - box.left, y: clientY + parent.scrollTop - box.top };
}

/** Hides selection highlighting while a drag is under way. */
export function suppressTextSelection(doc: Document): void {
  if (!doc.getElementById(SELECTION_STYLE_ID)) {
    const style = doc.createElement('style');
    style.id = SELECTION_STYLE_ID;
    style.textContent = `.${SELECTION_CLASS} *::-moz-selection {all: inherit;}\n` + `.${SELECTION_CLASS} *::selection {all: inherit;}`;
    doc.head.appendChild(style);
  }
  doc.body.classList.add(SELECTION_CLASS);
}

/** Ends the suppression at the next frame and drops what the drag selected. */
export function scheduleRestoreTextSelection(doc: Document): void {
  const view = doc.defaultView;
  if (!view) return;
  view.requestAnimationFrame(() => {
    doc.body.classList.remove(SELECTION_CLASS);
    const selection = view.getSelection();
    if (selection && selection.type !== 'Caret') selection.removeAllRanges();
  });
}

export class PointerTracker extends Component<PointerTrackerProps> {
  dragging = false;
  lastX = NaN;
  lastY = NaN;
  touchIdentifier: number | undefined = undefined;
  mounted = false;

  private touchNode: HTMLElement | null = null;
  private listening: { doc: Document; kind: EventKind } | null = null;

  componentDidMount() {
    this.mounted = true;
    this.watchTouchStart();
  }

  componentDidUpdate() {
    this.watchTouchStart();
  }

  componentWillUnmount() {
    this.mounted = false;
    const doc = this.touchNode?.ownerDocument;
    this.touchNode?.removeEventListener('touchstart', this.onTouchStart, { capture: true });
    this.touchNode = null;
    if (doc) {
      for (const kind of ['mouse', 'touch'] as const) {
        doc.removeEventListener(DOCUMENT_EVENTS[kind].move, this.onMove, { capture: true });
        doc.removeEventListener(DOCUMENT_EVENTS[kind].stop, this.onEnd, { capture: true });
      }
      this.listening = null;
      scheduleRestoreTextSelection(doc);
    }
  }

  // Touch start is registered by hand: it must be able to prevent scrolling.
  private watchTouchStart() {
    const node = this.element();
    if (node === this.touchNode) return;
    this.touchNode?.removeEventListener('touchstart', this.onTouchStart, { capture: true });
    node?.addEventListener('touchstart', this.onTouchStart, { capture: true, passive: false });
    this.touchNode = node;
  }

  private element(): HTMLElement | null {
    return this.base instanceof HTMLElement ? this.base : null;
  }

  private onMouseDown = (event: MouseEvent) => {
    eventKind = 'mouse';
    this.start(event);
  };

  private onMouseUp = (event: MouseEvent) => {
    eventKind = 'mouse';
    this.onEnd(event);
  };

  private onTouchStart = (event: TouchEvent) => {
    eventKind = 'touch';
    this.start(event);
  };

  private onTouchEnd = (event: TouchEvent) => {
    eventKind = 'touch';
    this.onEnd(event);
  };

  /** Client position of the event's pointer, or null for a touch we lost. */
  private clientPosition(event: PointerEventLike): { clientX: number; clientY: number } | null {
    if (!isTouchEvent(event)) return { clientX: event.clientX, clientY: event.clientY };
    const find = (list: TouchList) => Array.from(list).find((touch) => touch.identifier === this.touchIdentifier);
    const touch = find(event.targetTouches) ?? find(event.changedTouches);
    return touch ? { clientX: touch.clientX, clientY: touch.clientY } : null;
  }

  private position(event: PointerEventLike, node: HTMLElement): { x: number; y: number } | null {
    const client = this.clientPosition(event);
    return client && pointerOffsetInParent(node, client.clientX, client.clientY);
  }

  private start(event: PointerEventLike) {
    if (!isTouchEvent(event) && event.button !== 0) return;
    const node = this.element();
    const view = node?.ownerDocument.defaultView;
    if (!node || !view || this.props.disabled) return;
    if (!(event.target instanceof view.Node)) return;
    const target = event.target instanceof view.Element ? event.target : event.target.parentElement;
    if (!target) return;
    const { handle, cancel } = this.props;
    if (handle && !matchesUpToTracked(target, handle, node)) return;
    if (cancel && matchesUpToTracked(target, cancel, node)) return;

    if (isTouchEvent(event)) {
      event.preventDefault();
      this.touchIdentifier = (event.targetTouches[0] ?? event.changedTouches[0])?.identifier;
    } else {
      this.touchIdentifier = undefined;
    }
    const position = this.position(event, node);
    if (!position) return;
    const { x, y } = position;
    const accepted = this.props.onStart?.(event, { node, x, y, deltaX: 0, deltaY: 0, lastX: x, lastY: y });
    if (accepted === false || !this.mounted) return;

    const doc = node.ownerDocument;
    suppressTextSelection(doc);
    this.dragging = true;
    this.lastX = x;
    this.lastY = y;
    this.listening = { doc, kind: eventKind };
    doc.addEventListener(DOCUMENT_EVENTS[eventKind].move, this.onMove, { capture: true });
    doc.addEventListener(DOCUMENT_EVENTS[eventKind].stop, this.onEnd, { capture: true });
  }

  private onMove = (event: Event) => {
    const node = this.element();
    if (!node) return;
    const position = this.position(event as PointerEventLike, node);
    if (!position) return;
    const { x, y } = position;
    this.props.onDrag?.(event as PointerEventLike, {
      node,
      x,
      y,
      deltaX: x - this.lastX,
      deltaY: y - this.lastY,
      lastX: this.lastX,
      lastY: this.lastY,
    });
    this.lastX = x;
    this.lastY = y;
  };

  private onEnd = (event: Event) => {
    if (!this.dragging) return;
    const node = this.element();
    if (!node) return;
    const position = this.position(event as PointerEventLike, node);
    if (!position) return;
    const { x, y } = position;
    this.props.onStop?.(event as PointerEventLike, {
      node,
      x,
      y,
      deltaX: x - this.lastX,
      deltaY: y - this.lastY,
      lastX: this.lastX,
      lastY: this.lastY,
    });
    scheduleRestoreTextSelection(node.ownerDocument);
    this.dragging = false;
    this.lastX = NaN;
    this.lastY = NaN;
    if (this.listening) {
      const { doc, kind } = this.listening;
      doc.removeEventListener(DOCUMENT_EVENTS[kind].move, this.onMove, { capture: true });
      doc.removeEventListener(DOCUMENT_EVENTS[kind].stop, this.onEnd, { capture: true });
      this.listening = null;
    }
  };

  render() {
    return cloneElement(this.props.children, {
      onMouseDown: this.onMouseDown,
      onMouseUp: this.onMouseUp,
      onTouchEnd: this.onTouchEnd,
    });
  }
}
