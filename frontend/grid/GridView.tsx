// The grid element: owns the current layout, places the rendered items on
// it, runs drags and resizes through the layout algorithms and reports the
// layout to its owner when it changed.

import { Component, toChildArray, type ComponentChildren, type JSX, type Ref, type VNode } from 'preact';
import { gridHeight, itemBox, type Pair, type PositionParams, type ResizeHandle } from './geometry';
import {
  bottom,
  cloneLayout,
  cloneLayoutItem,
  compact,
  getLayoutItem,
  layoutIndex,
  layoutsEqual,
  moveStep,
  nudgeItem,
  resizeItemBy,
  resizeStep,
  syncLayoutWithItems,
  type CompactType,
  type Layout,
  type LayoutItem,
} from './layout';
import { LayoutItemView } from './LayoutItemView';
import type { Band } from './visibleBand';

export interface GridViewProps {
  layout: Layout;
  cols: number;
  /** Measured width of the grid element in pixels. */
  width: number;
  margin?: Pair;
  /** Space around the outer items; the margin when absent. */
  containerPadding?: Pair | null;
  rowHeight?: number;
  compactType?: CompactType;
  /** Items always push each other aside; collisions are never prevented. */
  preventCollision?: false;
  isDraggable?: boolean;
  isResizable?: boolean;
  /** Selector of the part of an item that starts a drag. */
  draggableHandle?: string;
  draggableCancel?: string;
  resizeHandles?: ResizeHandle[];
  className?: string;
  /** What assistive technology is told the grid element is. */
  role?: JSX.AriaRole;
  'aria-label'?: string;
  children?: ComponentChildren;
  /** Receives the layout whenever it changed; `change` tells what the user did, when it was the user. */
  onLayoutChange?: (layout: Layout, change?: LayoutChange) => void;
  /** Reaches the grid element, for measuring its width. */
  innerRef?: Ref<HTMLDivElement>;
  /**
   * Renders only the items reaching into this band (pixels from the grid's
   * top), and the one being dragged or resized; every item when absent.
   * The layout keeps all items either way.
   */
  visibleBand?: Band | null;
}

/** The change the user made to one item: moved it, or resized it. */
export interface LayoutChange {
  i: string;
  kind: 'move' | 'resize';
}

/** The placeholder's cell while an item is dragged or resized. */
export interface Placeholder {
  i: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

interface GridViewState {
  layout: Layout;
  propsLayout: Layout | null;
  compactType: CompactType | null;
  children: Array<string | null>;
  activeDrag: Placeholder | null;
  oldDragItem: LayoutItem | null;
  oldResizeItem: LayoutItem | null;
  oldLayout: Layout | null;
  resizing: boolean;
}

const DEFAULTS = {
  margin: [10, 10] as Pair,
  rowHeight: 150,
  compactType: 'vertical' as CompactType,
  resizeHandles: ['se'] as ResizeHandle[],
};

/** Identities of the rendered items in render order; null for an item without one. */
export function childIdentities(children: ComponentChildren): Array<string | null> {
  return toChildArray(children).map((child) => {
    const key = typeof child === 'object' ? (child as VNode).key : undefined;
    return key === undefined || key === null ? null : String(key);
  });
}

function sameIdentities(a: Array<string | null>, b: Array<string | null>): boolean {
  return a.length === b.length && a.every((id, n) => id === b[n]);
}

function placeholderOf(item: LayoutItem): Placeholder {
  return { i: item.i, x: item.x, y: item.y, w: item.w, h: item.h };
}

export class GridView extends Component<GridViewProps, GridViewState> {
  constructor(props: GridViewProps) {
    super(props);
    // Taken as adopted, so that placing the layout before the first render
    // is done once, here, and not again from the same props.
    const children = childIdentities(props.children);
    this.state = {
      layout: syncLayoutWithItems(props.layout, children, props.cols),
      propsLayout: props.layout,
      compactType: props.compactType ?? DEFAULTS.compactType,
      children,
      activeDrag: null,
      oldDragItem: null,
      oldResizeItem: null,
      oldLayout: null,
      resizing: false,
    };
  }

  static getDerivedStateFromProps(props: GridViewProps, state: GridViewState): Partial<GridViewState> | null {
    // What changes during a drag or resize is taken up once it has ended.
    if (state.activeDrag) return null;
    const compactType = props.compactType ?? DEFAULTS.compactType;
    const children = childIdentities(props.children);
    const adopted = { propsLayout: props.layout, compactType, children };
    if (!layoutsEqual(props.layout, state.propsLayout) || compactType !== state.compactType) {
      return { ...adopted, layout: syncLayoutWithItems(props.layout, children, props.cols) };
    }
    if (!sameIdentities(children, state.children)) {
      return { ...adopted, layout: syncLayoutWithItems(state.layout, children, props.cols) };
    }
    return null;
  }

  componentDidMount() {
    this.reportIfChanged(this.state.layout, this.props.layout);
  }

  componentDidUpdate(_prevProps: GridViewProps, prevState: GridViewState) {
    const change = this.stepped;
    this.stepped = undefined;
    if (!this.state.activeDrag) this.reportIfChanged(this.state.layout, prevState.layout, change);
  }

  private reportIfChanged(layout: Layout, old: Layout | null, change?: LayoutChange) {
    if (!layoutsEqual(old ?? this.state.layout, layout)) this.props.onLayoutChange?.(layout, change);
  }

  private compactType(): CompactType {
    return this.props.compactType ?? DEFAULTS.compactType;
  }

  /** One drag step: move a copy of the layout, then compact it. */
  private moved(layout: Layout, item: LayoutItem, x: number, y: number): Layout {
    return moveStep(layout, item.i, x, y, this.props.cols);
  }

  // A step made without a pointer, reported with the update that shows it.
  private stepped: LayoutChange | undefined;

  private step(i: string, kind: LayoutChange['kind'], next: Layout | null): LayoutItem | null {
    if (!next) return null;
    this.stepped = { i, kind };
    this.setState({ layout: next });
    return getLayoutItem(next, i) ?? null;
  }

  /**
   * Moves the item one cell or place (see `nudgeItem`), as a drag there would,
   * and reports it. Answers the item's new cell, or null when it cannot move
   * that way or a drag or resize is under way.
   */
  moveItemBy(i: string, dx: -1 | 0 | 1, dy: -1 | 0 | 1): LayoutItem | null {
    if (this.state.activeDrag) return null;
    return this.step(i, 'move', nudgeItem(this.state.layout, i, dx, dy, this.props.cols));
  }

  /** Grows or shrinks the item by one cell within its limits, as a resize would; see `moveItemBy`. */
  resizeItemBy(i: string, dw: -1 | 0 | 1, dh: -1 | 0 | 1): LayoutItem | null {
    if (this.state.activeDrag) return null;
    return this.step(i, 'resize', resizeItemBy(this.state.layout, i, dw, dh, this.props.cols));
  }

  /** Whether `moveItemBy` or `resizeItemBy` would change anything now. */
  canStep(i: string, kind: LayoutChange['kind'], dx: -1 | 0 | 1, dy: -1 | 0 | 1): boolean {
    if (this.state.activeDrag) return false;
    const { layout } = this.state;
    const { cols } = this.props;
    return (kind === 'move' ? nudgeItem(layout, i, dx, dy, cols) : resizeItemBy(layout, i, dx, dy, cols)) !== null;
  }

  onDragStart = (i: string, _x: number, _y: number) => {
    const { layout } = this.state;
    const item = getLayoutItem(layout, i);
    if (!item) return;
    this.setState({ oldDragItem: cloneLayoutItem(item), oldLayout: cloneLayout(layout), activeDrag: placeholderOf(item) });
  };

  onDrag = (i: string, x: number, y: number) => {
    const { layout } = this.state;
    const item = getLayoutItem(layout, i);
    if (!item) return;
    // The placeholder shows the cell the item held before this step.
    const placeholder = placeholderOf(item);
    this.setState({ layout: this.moved(layout, item, x, y), activeDrag: placeholder });
  };

  onDragStop = (i: string, x: number, y: number) => {
    const { layout, activeDrag, oldLayout } = this.state;
    if (!activeDrag) return;
    const item = getLayoutItem(layout, i);
    if (!item) return;
    const result = this.moved(layout, item, x, y);
    this.setState({ layout: result, activeDrag: null, oldDragItem: null, oldLayout: null });
    this.reportIfChanged(result, oldLayout, { i, kind: 'move' });
  };

  onResizeStart = (i: string, _w: number, _h: number) => {
    const { layout } = this.state;
    const item = getLayoutItem(layout, i);
    if (!item) return;
    this.setState({ oldResizeItem: cloneLayoutItem(item), oldLayout: cloneLayout(layout), resizing: true });
  };

  onResize = (i: string, w: number, h: number) => {
    const item = getLayoutItem(this.state.layout, i);
    if (!item) return;
    // The placeholder shows the new size at the item's cell before compaction.
    this.setState({ activeDrag: { ...placeholderOf(item), w, h }, layout: resizeStep(this.state.layout, i, w, h, this.props.cols) });
  };

  onResizeStop = (i: string, _w: number, _h: number) => {
    const { layout, oldLayout } = this.state;
    // The size of the last resize step stands; the release adds nothing to it.
    const result = compact(layout, this.compactType(), this.props.cols);
    this.setState({ layout: result, activeDrag: null, oldResizeItem: null, oldLayout: null, resizing: false });
    this.reportIfChanged(result, oldLayout, { i, kind: 'resize' });
  };

  private positionParams(): PositionParams {
    const margin = this.props.margin ?? DEFAULTS.margin;
    return {
      cols: this.props.cols,
      containerWidth: this.props.width,
      margin,
      containerPadding: this.props.containerPadding ?? margin,
      rowHeight: this.props.rowHeight ?? DEFAULTS.rowHeight,
      maxRows: Infinity,
    };
  }

  private inBand(entry: LayoutItem, params: PositionParams): boolean {
    const band = this.props.visibleBand;
    if (!band || entry.i === this.state.activeDrag?.i) return true;
    const box = itemBox(params, entry.x, entry.y, entry.w, entry.h);
    return box.top < band.bottom && box.top + box.height > band.top;
  }

  private renderItem(child: VNode, params: PositionParams, entries: ReadonlyMap<string, LayoutItem>) {
    if (child.key === undefined || child.key === null) return null;
    const entry = entries.get(String(child.key));
    if (!entry || !this.inBand(entry, params)) return null;
    const { isDraggable = true, isResizable = true } = this.props;
    return (
      <LayoutItemView
        key={entry.i}
        {...params}
        {...entry}
        handle={this.props.draggableHandle}
        cancel={this.props.draggableCancel}
        isDraggable={isDraggable}
        isResizable={isResizable}
        resizeHandles={this.props.resizeHandles ?? DEFAULTS.resizeHandles}
        onDragStart={this.onDragStart}
        onDrag={this.onDrag}
        onDragStop={this.onDragStop}
        onResizeStart={this.onResizeStart}
        onResize={this.onResize}
        onResizeStop={this.onResizeStop}
      >
        {child}
      </LayoutItemView>
    );
  }

  private renderPlaceholder(params: PositionParams) {
    const { activeDrag, resizing } = this.state;
    if (!activeDrag) return null;
    return (
      <LayoutItemView
        {...params}
        {...activeDrag}
        minW={1}
        maxW={Infinity}
        minH={1}
        maxH={Infinity}
        className={resizing ? 'grid-placeholder placeholder-resizing' : 'grid-placeholder'}
        isDraggable={false}
        isResizable={false}
        resizeHandles={this.props.resizeHandles ?? DEFAULTS.resizeHandles}
      >
        <div aria-hidden="true" />
      </LayoutItemView>
    );
  }

  render() {
    const params = this.positionParams();
    const height = gridHeight(params, bottom(this.state.layout));
    // Looked up by identity, not searched: thousands of tiles render in linear time.
    const entries = layoutIndex(this.state.layout);
    const items = toChildArray(this.props.children).map((child) =>
      typeof child === 'object' ? this.renderItem(child as VNode, params, entries) : null,
    );
    return (
      <div
        ref={this.props.innerRef}
        class={['grid-layout', this.props.className].filter(Boolean).join(' ')}
        role={this.props.role}
        aria-label={this.props['aria-label']}
        style={{ height: `${height}px` }}
      >
        {items}
        {this.renderPlaceholder(params)}
      </div>
    );
  }
}
