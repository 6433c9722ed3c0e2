// Picks the breakpoint and column count for the grid's width, keeps the
// layout of the current breakpoint and generates the layout of a breakpoint
// that the owner did not supply.

import { Component, type Ref } from 'preact';
import {
  breakpointForWidth,
  colsForBreakpoint,
  layoutForBreakpoint,
  sortedBreakpoints,
  type Breakpoints,
  type ColumnCounts,
  type Layouts,
} from './breakpoints';
import type { Pair } from './geometry';
import { GridView, childIdentities, type GridViewProps, type LayoutChange } from './GridView';
import { cloneLayout, layoutsEqual, syncLayoutWithItems, type Layout } from './layout';

export interface ResponsiveGridProps extends Omit<GridViewProps, 'layout' | 'cols' | 'onLayoutChange'> {
  breakpoints: Breakpoints;
  cols: ColumnCounts;
  layouts: Layouts;
  /**
   * Receives every reported layout, with the whole table of layouts, the
   * breakpoint it belongs to and, when the user made it, the change.
   */
  onLayoutChange?: (layout: Layout, layouts: Layouts, report: LayoutReport) => void;
  /** Reaches the grid, for moving and resizing items without a pointer. */
  gridRef?: Ref<GridView>;
  onBreakpointChange?: (breakpoint: string, cols: number) => void;
  onWidthChange?: (width: number, margin: Pair, cols: number, containerPadding: Pair | null) => void;
}

export interface LayoutReport {
  breakpoint: string;
  change?: LayoutChange;
}

interface ResponsiveGridState {
  breakpoint: string;
  cols: number;
  layout: Layout;
  layouts: Layouts;
}

const DEFAULT_MARGIN: Pair = [10, 10];

export function layoutTablesEqual(a: Layouts, b: Layouts): boolean {
  const names = Object.keys(a);
  return names.length === Object.keys(b).length && names.every((name) => name in b && layoutsEqual(a[name], b[name]));
}

export class ResponsiveGrid extends Component<ResponsiveGridProps, ResponsiveGridState> {
  constructor(props: ResponsiveGridProps) {
    super(props);
    const breakpoint = breakpointForWidth(props.breakpoints, props.width);
    const cols = colsForBreakpoint(breakpoint, props.cols);
    this.state = {
      breakpoint,
      cols,
      layout: layoutForBreakpoint(props.layouts, props.breakpoints, breakpoint, breakpoint, cols, props.compactType),
      layouts: props.layouts,
    };
  }

  // A new table with other positions regenerates the current breakpoint's
  // layout; a new table with equal contents changes nothing.
  static getDerivedStateFromProps(props: ResponsiveGridProps, state: ResponsiveGridState): Partial<ResponsiveGridState> | null {
    if (layoutTablesEqual(props.layouts, state.layouts)) return null;
    return {
      layout: layoutForBreakpoint(props.layouts, props.breakpoints, state.breakpoint, state.breakpoint, state.cols, props.compactType),
      layouts: props.layouts,
    };
  }

  // The grid reports the layout it shows when it had to place it otherwise
  // than supplied (cells out of bounds, overlaps). The widest breakpoint's
  // layout, the one owners keep as their main arrangement, is reported placed
  // the same way when the grid starts narrower, so a damaged one is repaired
  // whatever the width the window opens at.
  componentDidMount() {
    const { layouts, children } = this.props;
    const names = sortedBreakpoints(this.props.breakpoints);
    const widest = names[names.length - 1];
    const supplied = layouts[widest];
    if (widest === this.state.breakpoint || !supplied) return;
    const placed = syncLayoutWithItems(supplied, childIdentities(children), colsForBreakpoint(widest, this.props.cols));
    if (!layoutsEqual(placed, supplied)) this.props.onLayoutChange?.(placed, { ...layouts, [widest]: placed }, { breakpoint: widest });
  }

  componentDidUpdate(prevProps: ResponsiveGridProps) {
    if (prevProps.width !== this.props.width) this.widthChanged();
  }

  private widthChanged() {
    const { width, breakpoints, margin = DEFAULT_MARGIN, containerPadding = null } = this.props;
    const { breakpoint, layout } = this.state;
    const newBreakpoint = breakpointForWidth(breakpoints, width);
    const newCols = colsForBreakpoint(newBreakpoint, this.props.cols);

    if (newBreakpoint !== breakpoint) {
      const table: Layouts = { ...this.props.layouts };
      if (!table[breakpoint]) table[breakpoint] = cloneLayout(layout);
      let next = layoutForBreakpoint(table, breakpoints, newBreakpoint, breakpoint, newCols, this.props.compactType);
      next = syncLayoutWithItems(next, childIdentities(this.props.children), newCols);
      table[newBreakpoint] = next;
      this.props.onBreakpointChange?.(newBreakpoint, newCols);
      // Always reported; the owner decides whether a generated layout is kept.
      this.props.onLayoutChange?.(next, table, { breakpoint: newBreakpoint });
      this.setState({ breakpoint: newBreakpoint, layout: next, cols: newCols });
    }
    this.props.onWidthChange?.(width, margin, newCols, containerPadding);
  }

  private onLayoutChange = (layout: Layout, change?: LayoutChange) => {
    const { breakpoint } = this.state;
    this.props.onLayoutChange?.(layout, { ...this.props.layouts, [breakpoint]: layout }, { breakpoint, change });
  };

  render() {
    const {
      breakpoints: _breakpoints,
      cols: _cols,
      layouts: _layouts,
      onLayoutChange: _onLayoutChange,
      onBreakpointChange: _onBreakpointChange,
      onWidthChange: _onWidthChange,
      gridRef,
      ...gridProps
    } = this.props;
    return <GridView {...gridProps} ref={gridRef} layout={this.state.layout} cols={this.state.cols} onLayoutChange={this.onLayoutChange} />;
  }
}
