// Places one rendered element on the grid and turns drags of it (and of its
// resize handle) into grid cells and sizes for the grid.

import { Component, cloneElement, type VNode } from 'preact';
import {
  clamp,
  columnWidth,
  itemBox,
  pixelToCell,
  pixelToSize,
  resizeBoxForHandle,
  sameBox,
  transformStyle,
  unitsToPixels,
  type Box,
  type DragPosition,
  type PositionParams,
  type ResizeHandle,
} from './geometry';
import type { LayoutItem } from './layout';
import { PointerTracker, type CoreData, type PointerEventLike } from './PointerTracker';
import { joinClasses, ResizeFrame, type ResizeData } from './ResizeFrame';

export type ItemCallback = (i: string, x: number, y: number) => void;
export type ItemSizeCallback = (i: string, w: number, h: number) => void;

/** The item's cell, size and limits, and the grid's position parameters. */
export interface LayoutItemViewProps extends Omit<LayoutItem, 'moved'>, PositionParams {
  /** The element this item places; it gets our classes, style and handle. */
  children: VNode<{ class?: string; style?: unknown; children?: unknown }>;
  isDraggable: boolean;
  isResizable: boolean;
  /** Presses start a drag only inside an element matching this. */
  handle?: string;
  cancel?: string;
  resizeHandles: ResizeHandle[];
  className?: string;
  onDragStart?: ItemCallback;
  onDrag?: ItemCallback;
  onDragStop?: ItemCallback;
  onResizeStart?: ItemSizeCallback;
  onResize?: ItemSizeCallback;
  onResizeStop?: ItemSizeCallback;
}

interface LayoutItemViewState {
  dragging: DragPosition | null;
  resizing: Box | null;
}

function positionParams(props: LayoutItemViewProps): PositionParams {
  const { cols, containerWidth, margin, containerPadding, rowHeight, maxRows } = props;
  return { cols, containerWidth, margin, containerPadding, rowHeight, maxRows };
}

function boxOf(props: LayoutItemViewProps, state: LayoutItemViewState): Box {
  return itemBox(positionParams(props), props.x, props.y, props.w, props.h, state);
}

export class LayoutItemView extends Component<LayoutItemViewProps, LayoutItemViewState> {
  state: LayoutItemViewState = { dragging: null, resizing: null };

  // The positions as last applied; pointer events read these rather than
  // waiting for a render, so each move adds to the one before.
  private dragging: DragPosition | null = null;
  private resizing: Box | null = null;

  shouldComponentUpdate(next: LayoutItemViewProps, nextState: LayoutItemViewState): boolean {
    const now = this.props;
    if (nextState.dragging !== this.state.dragging || nextState.resizing !== this.state.resizing) return true;
    if (next.children !== now.children) return true;
    if (next.isDraggable !== now.isDraggable || next.isResizable !== now.isResizable || next.className !== now.className) {
      return true;
    }
    return !sameBox(boxOf(now, this.state), boxOf(next, nextState));
  }

  private setDragging(dragging: DragPosition | null) {
    this.dragging = dragging;
    this.setState({ dragging });
  }

  private setResizing(resizing: Box | null) {
    this.resizing = resizing;
    this.setState({ resizing });
  }

  private currentBox(): Box {
    return boxOf(this.props, { dragging: this.dragging, resizing: this.resizing });
  }

  private cellAt(position: DragPosition): { x: number; y: number } {
    return pixelToCell(positionParams(this.props), position.top, position.left, this.props.w, this.props.h);
  }

  private onDragStart = (_event: PointerEventLike, { node }: CoreData): void | false => {
    const parent = node.offsetParent;
    if (!parent) return false;
    const box = node.getBoundingClientRect();
    const parentBox = parent.getBoundingClientRect();
    const position = {
      top: box.top - parentBox.top + parent.scrollTop,
      left: box.left - parentBox.left + parent.scrollLeft,
    };
    this.setDragging(position);
    const { x, y } = this.cellAt(position);
    this.props.onDragStart?.(this.props.i, x, y);
  };

  private onDrag = (_event: PointerEventLike, { deltaX, deltaY }: CoreData): void => {
    if (!this.dragging) return;
    // No bounds: the tile follows the pointer past the grid's edges, while
    // its cell stays inside the columns.
    const position = { top: this.dragging.top + deltaY, left: this.dragging.left + deltaX };
    this.setDragging(position);
    const { x, y } = this.cellAt(position);
    this.props.onDrag?.(this.props.i, x, y);
  };

  private onDragStop = (): void => {
    if (!this.dragging) return;
    const { x, y } = this.cellAt(this.dragging);
    this.setDragging(null);
    this.props.onDragStop?.(this.props.i, x, y);
  };

  /** The grid size for a resize box, within the item's own limits. */
  private gridSize(box: Box): { w: number; h: number } {
    const { x, y, minW, maxW, minH, maxH } = this.props;
    const size = pixelToSize(positionParams(this.props), box.width, box.height, x, y, 'se');
    return { w: clamp(size.w, Math.max(minW, 1), maxW), h: clamp(size.h, minH, maxH) };
  }

  private resizeStep(step: 'start' | 'move' | 'stop', { size, handle }: ResizeData) {
    const box = resizeBoxForHandle(handle, this.currentBox(), size, this.props.containerWidth);
    this.setResizing(step === 'stop' ? null : box);
    const { w, h } = this.gridSize(box);
    const callback = { start: this.props.onResizeStart, move: this.props.onResize, stop: this.props.onResizeStop }[step];
    callback?.(this.props.i, w, h);
  }

  private onResizeStart = (_event: PointerEventLike, data: ResizeData) => this.resizeStep('start', data);
  private onResize = (_event: PointerEventLike, data: ResizeData) => this.resizeStep('move', data);
  private onResizeStop = (_event: PointerEventLike, data: ResizeData) => this.resizeStep('stop', data);

  render() {
    const props = this.props;
    const { dragging, resizing } = this.state;
    const params = positionParams(props);
    const box = boxOf(props, this.state);
    const element = props.children;
    const ownStyle = element.props.style;
    const placed = cloneElement(element, {
      class: joinClasses(
        'grid-layout-item',
        element.props.class,
        props.className,
        props.isDraggable && 'draggable',
        dragging && 'draggable-dragging',
        resizing && 'resizing',
        'cssTransforms',
      ),
      // Our placing goes over whatever style the element brings.
      style: {
        ...(ownStyle && typeof ownStyle === 'object' ? ownStyle : {}),
        ...transformStyle(box),
      },
    });

    // A resize may not take the item below its own minimum, above its own
    // maximum, or wider than the grid.
    const colWidth = columnWidth(params);
    const fullWidth = unitsToPixels(props.cols, colWidth, props.margin[0]);
    const minConstraints: [number, number] = [
      unitsToPixels(props.minW, colWidth, props.margin[0]),
      unitsToPixels(props.minH, props.rowHeight, props.margin[1]),
    ];
    const maxConstraints: [number, number] = [
      Math.min(unitsToPixels(props.maxW, colWidth, props.margin[0]), fullWidth),
      unitsToPixels(props.maxH, props.rowHeight, props.margin[1]),
    ];

    return (
      <PointerTracker
        handle={props.handle}
        cancel={props.cancel ? `.resizable-handle, ${props.cancel}` : '.resizable-handle'}
        disabled={!props.isDraggable}
        onStart={this.onDragStart}
        onDrag={this.onDrag}
        onStop={this.onDragStop}
      >
        <ResizeFrame
          width={box.width}
          height={box.height}
          minConstraints={minConstraints}
          maxConstraints={maxConstraints}
          resizeHandles={props.resizeHandles}
          isResizable={props.isResizable}
          onResizeStart={this.onResizeStart}
          onResize={this.onResize}
          onResizeStop={this.onResizeStop}
        >
          {placed}
        </ResizeFrame>
      </PointerTracker>
    );
  }
}
