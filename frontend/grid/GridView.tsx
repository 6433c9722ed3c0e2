// The grid element: owns the current layout, places the rendered items on
// it, runs drags and resizes through the layout algorithms and reports the
// layout to its owner when it changed.

import { Component, toChildArray, type ComponentChildren, type Ref, type VNode } from 'preact';
import { gridHeight, type Pair, type PositionParams, type ResizeHandle } from './geometry';
import {
  bottom,
  cloneLayout,
  cloneLayoutItem,
  compact,
  getLayoutItem,
  layoutsEqual,
  moveItem,
  syncLayoutWithItems,
  withLayoutItem,
  type CompactType,
  type Layout,
  type LayoutItem,
} from './layout';
import { LayoutItemView } from './LayoutItemView';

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
  children?: ComponentChildren;
  onLayoutChange?: (layout: Layout) => void;
  /** Reaches the grid element, for measuring its width. */
  innerRef?: Ref<HTMLDivElement>;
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
  mounted: boolean;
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
    this.state = {
      layout: syncLayoutWithItems(props.layout, childIdentities(props.children), props.cols),
      mounted: false,
      propsLayout: null,
      compactType: null,
      children: [],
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
    this.setState({ mounted: true });
    this.reportIfChanged(this.state.layout, this.props.layout);
  }

  componentDidUpdate(_prevProps: GridViewProps, prevState: GridViewState) {
    if (!this.state.activeDrag) this.reportIfChanged(this.state.layout, prevState.layout);
  }

  private reportIfChanged(layout: Layout, old: Layout | null) {
    if (!layoutsEqual(old ?? this.state.layout, layout)) this.props.onLayoutChange?.(layout);
  }

  private compactType(): CompactType {
    return this.props.compactType ?? DEFAULTS.compactType;
  }

  /** One drag step: move a copy of the layout, then compact it. */
  private moved(layout: Layout, item: LayoutItem, x: number, y: number): Layout {
    const copy = cloneLayout(layout);
    moveItem(copy, getLayoutItem(copy, item.i)!, x, y, true);
    return compact(copy, this.compactType(), this.props.cols);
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
    this.reportIfChanged(result, oldLayout);
  };

  onResizeStart = (i: string, _w: number, _h: number) => {
    const { layout } = this.state;
    const item = getLayoutItem(layout, i);
    if (!item) return;
    this.setState({ oldResizeItem: cloneLayoutItem(item), oldLayout: cloneLayout(layout), resizing: true });
  };

  onResize = (i: string, w: number, h: number) => {
    const [layout, changed] = withLayoutItem(this.state.layout, i, (item) => {
      item.w = w;
      item.h = h;
    });
    if (!changed) return;
    this.setState({
      activeDrag: placeholderOf(changed),
      layout: compact(layout, this.compactType(), this.props.cols),
    });
  };

  onResizeStop = (_i: string, _w: number, _h: number) => {
    const { layout, oldLayout } = this.state;
    // The size of the last resize step stands; the release adds nothing to it.
    const result = compact(layout, this.compactType(), this.props.cols);
    this.setState({ layout: result, activeDrag: null, oldResizeItem: null, oldLayout: null, resizing: false });
    this.reportIfChanged(result, oldLayout);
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

  private renderItem(child: VNode, params: PositionParams) {
    if (child.key === undefined || child.key === null) return null;
    const entry = getLayoutItem(this.state.layout, String(child.key));
    if (!entry) return null;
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
        useCSSTransforms={this.state.mounted}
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
        useCSSTransforms
      >
        <div />
      </LayoutItemView>
    );
  }

  render() {
    const params = this.positionParams();
    const height = gridHeight(params, bottom(this.state.layout));
    const items = toChildArray(this.props.children).map((child) =>
      typeof child === 'object' ? this.renderItem(child as VNode, params) : null,
    );
    return (
      <div
        ref={this.props.innerRef}
        class={['grid-layout', this.props.className].filter(Boolean).join(' ')}
        style={{ height: `${height}px` }}
      >
        {items}
        {this.renderPlaceholder(params)}
      </div>
    );
  }
}
