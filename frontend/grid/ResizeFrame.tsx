// Gives an element its resize handle and turns drags of the handle into
// pixel sizes held inside the element's limits.

import { Component, cloneElement, type VNode } from 'preact';
import type { ResizeHandle } from './geometry';
import { PointerTracker, type CoreData, type PointerEventLike } from './PointerTracker';

export interface Size {
  width: number;
  height: number;
}

export interface ResizeData {
  node: HTMLElement;
  size: Size;
  handle: ResizeHandle;
}

export type ResizeHandler = (event: PointerEventLike, data: ResizeData) => void;

export interface ResizeFrameProps {
  /** The element to resize; it gets the handles as its last children. */
  children: VNode<{ class?: string; children?: unknown }>;
  /** The element's current rendered size in pixels. */
  width: number;
  height: number;
  minConstraints: [number, number];
  maxConstraints: [number, number];
  resizeHandles: ResizeHandle[];
  isResizable: boolean;
  onResizeStart?: ResizeHandler;
  onResize?: ResizeHandler;
  onResizeStop?: ResizeHandler;
}

export function joinClasses(...names: Array<string | false | null | undefined>): string {
  return names.filter(Boolean).join(' ');
}

export class ResizeFrame extends Component<ResizeFrameProps> {
  /** Pointer travel past a limit that the size has not followed. */
  slack: [number, number] | null = null;

  /**
   * Holds a requested size inside the limits. Once the pointer passes a limit
   * the size stays there until the pointer comes back to where it was reached.
   */
  holdWithinLimits(width: number, height: number): Size {
    const { minConstraints, maxConstraints } = this.props;
    const slack = this.slack ?? [0, 0];
    let w = width + slack[0];
    let h = height + slack[1];
    w = Math.max(minConstraints[0], w);
    h = Math.max(minConstraints[1], h);
    w = Math.min(maxConstraints[0], w);
    h = Math.min(maxConstraints[1], h);
    this.slack = [slack[0] + (width - w), slack[1] + (height - h)];
    return { width: w, height: h };
  }

  private onStart(handle: ResizeHandle, event: PointerEventLike, data: CoreData) {
    this.slack = null;
    const size = this.holdWithinLimits(this.props.width + data.deltaX, this.props.height + data.deltaY);
    this.props.onResizeStart?.(event, { node: data.node, size, handle });
  }

  private onMove(handle: ResizeHandle, event: PointerEventLike, data: CoreData) {
    const size = this.holdWithinLimits(this.props.width + data.deltaX, this.props.height + data.deltaY);
    if (size.width === this.props.width && size.height === this.props.height) return;
    this.props.onResize?.(event, { node: data.node, size, handle });
  }

  private onStop(handle: ResizeHandle, event: PointerEventLike, data: CoreData) {
    const size = this.holdWithinLimits(this.props.width + data.deltaX, this.props.height + data.deltaY);
    this.props.onResizeStop?.(event, { node: data.node, size, handle });
    this.slack = null;
  }

  render() {
    const {
      children: element,
      width: _width,
      height: _height,
      minConstraints: _min,
      maxConstraints: _max,
      resizeHandles,
      isResizable,
      onResizeStart: _start,
      onResize: _resize,
      onResizeStop: _stop,
      // Whatever else arrives (a pointer tracker's listeners) belongs to the element.
      ...elementProps
    } = this.props;
    const handles = resizeHandles.map((handle) => (
      <PointerTracker
        key={handle}
        disabled={!isResizable}
        onStart={(event, data) => this.onStart(handle, event, data)}
        onDrag={(event, data) => this.onMove(handle, event, data)}
        onStop={(event, data) => this.onStop(handle, event, data)}
      >
        <span class={`resizable-handle resizable-handle-${handle}`} />
      </PointerTracker>
    ));
    return cloneElement(
      element,
      { ...elementProps, class: joinClasses(element.props.class, !isResizable && 'resizable-hide', 'resizable') },
      element.props.children,
      handles,
    );
  }
}
