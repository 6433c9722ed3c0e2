// The contrast of every text and glyph of the views, computed from the style
// sheet's rules and a theme's custom properties. Used by the contrast test and
// by tools/contrast-report.ts.

import { backgroundColours, contrastRatio, over, type Rgba } from './app/colour';

/** Selector to declarations (property to value), last declaration winning, as the sheet orders them. */
export type SheetRules = Map<string, Map<string, string>>;

/**
 * The sheet's text without its @media blocks, and each block's inner text by
 * its condition ("(prefers-color-scheme: dark)").
 */
export function splitMediaBlocks(css: string): { plain: string; media: Map<string, string> } {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const media = new Map<string, string>();
  let plain = '';
  let at = 0;
  for (let start = text.indexOf('@media', at); start >= 0; start = text.indexOf('@media', at)) {
    const open = text.indexOf('{', start);
    let depth = 1;
    let end = open + 1;
    for (; end < text.length && depth > 0; end++) depth += text[end] === '{' ? 1 : text[end] === '}' ? -1 : 0;
    plain += text.slice(at, start);
    const condition = text.slice(start + '@media'.length, open).trim();
    media.set(condition, (media.get(condition) ?? '') + text.slice(open + 1, end - 1));
    at = end;
  }
  return { plain: plain + text.slice(at), media };
}

/** The rules of a style sheet outside its @media blocks, one entry per selector of each rule. */
export function readSheet(css: string): SheetRules {
  const rules: SheetRules = new Map();
  const text = splitMediaBlocks(css).plain;
  for (const block of text.split('}')) {
    const open = block.indexOf('{');
    if (open < 0) continue;
    const declarations = block
      .slice(open + 1)
      .split(';')
      .map((d) => d.trim())
      .filter(Boolean)
      .map((d) => [d.slice(0, d.indexOf(':')).trim(), d.slice(d.indexOf(':') + 1).trim()] as const);
    for (const selector of block.slice(0, open).split(',')) {
      const name = selector.trim().replace(/\s+/g, ' ');
      const target = rules.get(name) ?? new Map<string, string>();
      for (const [property, value] of declarations) target.set(property, value);
      rules.set(name, target);
    }
  }
  return rules;
}

/** Replaces every var(--name, fallback) by its value from `properties`, repeatedly. */
export function resolveVars(value: string, properties: ReadonlyMap<string, string>): string {
  let text = value;
  for (let round = 0; round < 10 && text.includes('var('); round++) {
    text = text.replace(/var\((--[\w-]+)\s*(?:,\s*([^()]*))?\)/g, (_all, name: string, fallback?: string) => {
      const found = properties.get(name);
      if (found === undefined && fallback === undefined) throw new Error(`${name} is not defined`);
      return found ?? fallback!;
    });
  }
  return text;
}

/** A text or glyph and what lies beneath it, each named by a selector of the sheet and a property. */
export interface ContrastPair {
  what: string;
  /** Where the foreground colour is declared: [selector, property]. */
  text: [string, string];
  /** The backgrounds beneath, nearest first, down to an opaque one. */
  on: Array<[string, string]>;
  /** 4.5 for text and glyph buttons, 3 for large text and marks that are no text. */
  minimum: number;
}

export const TEXT = 4.5;
export const LARGE = 3;

const tile: Array<[string, string]> = [['.quorvel-tile', 'background-color']];
const header: Array<[string, string]> = [['.tile-header', 'background'], ...tile];
const item: Array<[string, string]> = [['.item', 'background-color'], ...tile];
const itemHover: Array<[string, string]> = [['.item:hover', 'background-color'], ...tile];
const panel: Array<[string, string]> = [['.feed-manager', 'background-color']];
const window: Array<[string, string]> = [['.app', 'background-color']];
const appHeader: Array<[string, string]> = [['.app-header', 'background']];

/** Every text and glyph of the views with what it stands on, in every state that changes either. */
export const CONTRAST_PAIRS: readonly ContrastPair[] = [
  { what: 'window title', text: ['.app-header h1', 'color'], on: appHeader, minimum: LARGE },
  { what: 'primary button', text: ['.btn-primary', 'color'], on: [['.btn-primary', 'background'], ...appHeader], minimum: TEXT },
  {
    what: 'primary button under the pointer',
    text: ['.btn-primary', 'color'],
    on: [['.btn-primary:hover', 'background'], ...appHeader],
    minimum: TEXT,
  },
  {
    what: 'primary button disabled',
    text: ['.btn-primary:disabled', 'color'],
    on: [['.btn-primary:disabled', 'background'], ...panel],
    minimum: TEXT,
  },
  { what: 'empty state', text: ['.empty-state', 'color'], on: window, minimum: TEXT },
  { what: 'window menu glyph', text: ['.header-menu-button', 'color'], on: appHeader, minimum: TEXT },
  { what: 'network notice', text: ['.network-notice', 'color'], on: appHeader, minimum: TEXT },
  { what: 'undo offer', text: ['.undo-offer', 'color'], on: [['.undo-offer', 'background-color']], minimum: TEXT },
  { what: 'undo offer button', text: ['.btn-undo-offer', 'color'], on: [['.undo-offer', 'background-color']], minimum: TEXT },
  {
    what: 'undo offer button under the pointer',
    text: ['.btn-undo-offer', 'color'],
    on: [
      ['.btn-undo-offer:hover', 'background-color'],
      ['.undo-offer', 'background-color'],
    ],
    minimum: TEXT,
  },
  { what: 'tile title', text: ['.tile-header h3', 'color'], on: header, minimum: TEXT },
  { what: 'refresh glyph', text: ['.btn-refresh', 'color'], on: header, minimum: TEXT },
  { what: 'refresh glyph under the pointer', text: ['.btn-refresh:hover', 'color'], on: header, minimum: TEXT },
  { what: 'refresh glyph disabled', text: ['.btn-refresh:disabled', 'color'], on: header, minimum: TEXT },
  { what: 'tile menu glyph', text: ['.tile-menu-button', 'color'], on: header, minimum: TEXT },
  { what: 'tile menu glyph under the pointer', text: ['.tile-menu-button:hover', 'color'], on: header, minimum: TEXT },
  { what: 'mark-all-read glyph', text: ['.btn-mark-read', 'color'], on: header, minimum: TEXT },
  { what: 'mark-all-read glyph under the pointer', text: ['.btn-mark-read:hover', 'color'], on: header, minimum: TEXT },
  { what: 'unread count', text: ['.unread-count', 'color'], on: [['.unread-count', 'background'], ...header], minimum: TEXT },
  { what: 'tooltip', text: ['[data-tooltip]::after', 'color'], on: [['[data-tooltip]::after', 'background-color']], minimum: TEXT },
  { what: 'note above the items', text: ['.tile-note', 'color'], on: tile, minimum: TEXT },
  { what: 'undo in a tile', text: ['.btn-undo', 'color'], on: tile, minimum: TEXT },
  { what: 'tile waiting for the network', text: ['.tile-offline', 'color'], on: tile, minimum: TEXT },
  { what: 'web page with a feed', text: ['.page-feeds p', 'color'], on: tile, minimum: TEXT },
  { what: 'unread mark', text: ['.item.unread .item-title::before', 'background-color'], on: item, minimum: LARGE },
  { what: 'unread mark under the pointer', text: ['.item.unread .item-title::before', 'background-color'], on: itemHover, minimum: LARGE },
  { what: 'item title', text: ['.item-title', 'color'], on: item, minimum: TEXT },
  { what: 'item title under the pointer', text: ['.item-title', 'color'], on: itemHover, minimum: TEXT },
  { what: 'item description', text: ['.item-description', 'color'], on: item, minimum: TEXT },
  { what: 'item description under the pointer', text: ['.item-description', 'color'], on: itemHover, minimum: TEXT },
  { what: 'item date', text: ['.item-date', 'color'], on: item, minimum: TEXT },
  { what: 'item date under the pointer', text: ['.item-date', 'color'], on: itemHover, minimum: TEXT },
  { what: 'read item title', text: ['.item.read .item-title', 'color'], on: item, minimum: TEXT },
  { what: 'tile text', text: ['.quorvel-tile', 'color'], on: tile, minimum: TEXT },
  { what: 'loading and error view text', text: ['.loading .tile-content', 'color'], on: tile, minimum: TEXT },
  { what: 'error message in a tile', text: ['.quorvel-tile .error-message', 'color'], on: tile, minimum: TEXT },
  {
    what: 'resize mark',
    text: ['.grid-layout-item > .resizable-handle.resizable-handle-se:after', 'border-right'],
    on: tile,
    minimum: LARGE,
  },
  { what: 'dialog text', text: ['.app', 'color'], on: panel, minimum: TEXT },
  { what: 'dialog close glyph', text: ['.btn-close', 'color'], on: panel, minimum: TEXT },
  { what: 'dialog close glyph under the pointer', text: ['.btn-close:hover', 'color'], on: panel, minimum: TEXT },
  { what: 'field label', text: ['.form-group label', 'color'], on: panel, minimum: TEXT },
  { what: 'field text', text: ['.form-group input', 'color'], on: [['.form-group input', 'background-color'], ...panel], minimum: TEXT },
  {
    what: 'field placeholder',
    text: ['.form-group input::placeholder', 'color'],
    on: [['.form-group input', 'background-color'], ...panel],
    minimum: TEXT,
  },
  {
    what: 'field disabled',
    text: ['.form-group input:disabled', 'color'],
    on: [['.form-group input:disabled', 'background-color'], ...panel],
    minimum: TEXT,
  },
  { what: 'form error message', text: ['.error-message', 'color'], on: panel, minimum: TEXT },
  { what: 'quick add heading', text: ['.popular-feeds h4', 'color'], on: panel, minimum: TEXT },
  { what: 'secondary button', text: ['.btn-secondary', 'color'], on: [['.btn-secondary', 'background-color'], ...panel], minimum: TEXT },
  {
    what: 'secondary button under the pointer',
    text: ['.btn-secondary', 'color'],
    on: [['.btn-secondary:hover', 'background-color'], ...panel],
    minimum: TEXT,
  },
  { what: 'danger button', text: ['.btn-danger', 'color'], on: [['.btn-danger', 'background-color'], ...panel], minimum: TEXT },
  {
    what: 'danger button under the pointer',
    text: ['.btn-danger', 'color'],
    on: [['.btn-danger:hover', 'background-color'], ...panel],
    minimum: TEXT,
  },
  { what: 'feed title in the manager', text: ['.feed-info h4', 'color'], on: [['.feed-item', 'background'], ...panel], minimum: TEXT },
  { what: 'feed address in the manager', text: ['.feed-url', 'color'], on: [['.feed-item', 'background'], ...panel], minimum: TEXT },
  { what: 'empty feed list', text: ['.empty-message', 'color'], on: panel, minimum: TEXT },
  { what: 'theme description', text: ['.theme-description', 'color'], on: [['.theme-settings', 'background-color']], minimum: TEXT },
  {
    what: 'theme name',
    text: ['.theme-name', 'color'],
    on: [
      ['.theme-card', 'background'],
      ['.theme-settings', 'background-color'],
    ],
    minimum: TEXT,
  },
  { what: 'tile menu entry', text: ['.tile-menu-item', 'color'], on: [['.tile-menu', 'background-color']], minimum: TEXT },
  {
    what: 'tile menu entry focused',
    text: ['.tile-menu-item', 'color'],
    on: [
      ['.tile-menu-item:focus', 'background-color'],
      ['.tile-menu', 'background-color'],
    ],
    minimum: TEXT,
  },
  {
    what: 'tile menu entry disabled',
    text: ['.tile-menu-item:disabled', 'color'],
    on: [['.tile-menu', 'background-color']],
    minimum: TEXT,
  },
];

export interface PairResult {
  pair: ContrastPair;
  /** The lowest ratio over every colour a gradient passes through; null when the sheet lacks a rule. */
  ratio: number | null;
}

/** The custom properties in force: the sheet's `:root` declarations, then the theme's. */
export function propertiesFor(rules: SheetRules, theme: ReadonlyMap<string, string>): Map<string, string> {
  const properties = new Map<string, string>();
  for (const [name, value] of rules.get(':root') ?? []) if (name.startsWith('--')) properties.set(name, value);
  for (const [name, value] of theme) properties.set(name, value);
  return properties;
}

function declared(rules: SheetRules, [selector, property]: [string, string], properties: ReadonlyMap<string, string>): string | null {
  const value = rules.get(selector)?.get(property);
  return value === undefined ? null : resolveVars(value, properties);
}

/** Every combination of one colour per layer, painted from the bottom up. */
function composites(layers: Rgba[][]): Rgba[] {
  let result: Rgba[] = [[255, 255, 255, 1]];
  for (const layer of [...layers].reverse()) result = result.flatMap((under) => layer.map((colour) => over(colour, under)));
  return result;
}

export function measurePair(rules: SheetRules, properties: ReadonlyMap<string, string>, pair: ContrastPair): PairResult {
  const text = declared(rules, pair.text, properties);
  const layers = pair.on.map((layer) => declared(rules, layer, properties));
  if (text === null || layers.includes(null)) return { pair, ratio: null };
  const foreground = backgroundColours(text)[0];
  const colours = (layers as string[]).map(backgroundColours);
  if (!foreground || colours.some((c) => c.length === 0)) throw new Error(`${pair.what}: no colour in "${text}" or its backgrounds`);
  let ratio = Infinity;
  for (const background of composites(colours)) ratio = Math.min(ratio, contrastRatio(over(foreground, background), background));
  return { pair, ratio };
}
