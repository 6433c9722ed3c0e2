// The stored document of feeds and tiles.

export type DisplayMode = 'compact' | 'detailed' | 'image-focus';

export interface Feed {
  id: string;
  title: string;
  url: string;
  refreshInterval: number;
  [member: string]: unknown;
}

export interface TileLayout {
  x: number;
  y: number;
  w: number;
  h: number;
  [member: string]: unknown;
}

export interface TileStyle {
  backgroundColor?: string;
  textColor?: string;
  borderColor?: string;
  [member: string]: unknown;
}

export interface Tile {
  id: string;
  feedId: string;
  layout: TileLayout;
  style: TileStyle;
  displayMode: DisplayMode | string;
  [member: string]: unknown;
}
