// The six colour themes. Applying one sets the style sheet's custom
// properties on the root element, which recolours every view at once, and
// remembers it in local storage: the theme itself, and the properties it set,
// which the page's first script (index.html) puts back before the window is
// first painted at the next start. With no theme chosen the window follows
// the desktop: the style sheet gives a dark desktop the dark theme.

import { backgroundColours, contrastRatio, parseColour, relativeLuminance } from './colour';

export interface Theme {
  name: string;
  primaryColor: string;
  primaryLight: string;
  primaryDark: string;
  bgColor: string;
  borderColor: string;
  borderLight: string;
  borderDark: string;
  gradientPrimary: string;
  gradientSubtle: string;
  tileColor: string;
  tileHeaderColor: string;
  itemColor: string;
  itemHoverColor: string;
}

/** Each colour field and the custom property it sets, in field order. */
export const THEME_PROPERTIES: ReadonlyArray<readonly [Exclude<keyof Theme, 'name'>, string]> = [
  ['primaryColor', '--primary-color'],
  ['primaryLight', '--primary-light'],
  ['primaryDark', '--primary-dark'],
  ['bgColor', '--bg-color'],
  ['borderColor', '--border-color'],
  ['borderLight', '--border-light'],
  ['borderDark', '--border-dark'],
  ['gradientPrimary', '--gradient-primary'],
  ['gradientSubtle', '--gradient-subtle'],
  ['tileColor', '--tile-color'],
  ['tileHeaderColor', '--tile-header-color'],
  ['itemColor', '--item-color'],
  ['itemHoverColor', '--item-hover-color'],
];

export const THEME_STORAGE_KEY = 'selectedTheme';

const gradient = (from: string, to: string) => `linear-gradient(135deg, ${from} 0%, ${to} 100%)`;

export const THEMES: readonly Theme[] = [
  {
    name: 'Emerald & Gold',
    primaryColor: '#10b981',
    primaryLight: '#6ee7b7',
    primaryDark: '#059669',
    bgColor: '#f0fdf4',
    borderColor: '#fbbf24',
    borderLight: '#fcd34d',
    borderDark: '#f59e0b',
    gradientPrimary: gradient('#6ee7b7', '#10b981'),
    gradientSubtle: gradient('#f0fdf4', '#d1fae5'),
    tileColor: '#ffffff',
    tileHeaderColor: gradient('#f0fdf4', '#d1fae5'),
    itemColor: '#f0fdf4',
    itemHoverColor: '#d1fae5',
  },
  {
    name: 'Ocean Blue & Silver',
    primaryColor: '#0ea5e9',
    primaryLight: '#7dd3fc',
    primaryDark: '#0369a1',
    bgColor: '#f0f9ff',
    borderColor: '#94a3b8',
    borderLight: '#cbd5e1',
    borderDark: '#64748b',
    gradientPrimary: gradient('#7dd3fc', '#0ea5e9'),
    gradientSubtle: gradient('#f0f9ff', '#dbeafe'),
    tileColor: '#ffffff',
    tileHeaderColor: gradient('#f0f9ff', '#dbeafe'),
    itemColor: '#f0f9ff',
    itemHoverColor: '#dbeafe',
  },
  {
    name: 'Purple & Rose Gold',
    primaryColor: '#a855f7',
    primaryLight: '#c084fc',
    primaryDark: '#7e22ce',
    bgColor: '#faf5ff',
    borderColor: '#f472b6',
    borderLight: '#f9a8d4',
    borderDark: '#ec4899',
    gradientPrimary: gradient('#c084fc', '#a855f7'),
    gradientSubtle: gradient('#faf5ff', '#f3e8ff'),
    tileColor: '#ffffff',
    tileHeaderColor: gradient('#faf5ff', '#f3e8ff'),
    itemColor: '#faf5ff',
    itemHoverColor: '#f3e8ff',
  },
  {
    name: 'Sunset Orange & Bronze',
    primaryColor: '#f97316',
    primaryLight: '#fb923c',
    primaryDark: '#c2410c',
    bgColor: '#fff7ed',
    borderColor: '#92400e',
    borderLight: '#b45309',
    borderDark: '#78350f',
    gradientPrimary: gradient('#fb923c', '#f97316'),
    gradientSubtle: gradient('#fff7ed', '#fed7aa'),
    tileColor: '#ffffff',
    tileHeaderColor: gradient('#fff7ed', '#fed7aa'),
    itemColor: '#fff7ed',
    itemHoverColor: '#fed7aa',
  },
  {
    name: 'Ruby Red & Platinum',
    primaryColor: '#dc2626',
    primaryLight: '#f87171',
    primaryDark: '#991b1b',
    bgColor: '#fef2f2',
    borderColor: '#e5e7eb',
    borderLight: '#f3f4f6',
    borderDark: '#d1d5db',
    gradientPrimary: gradient('#f87171', '#dc2626'),
    gradientSubtle: gradient('#fef2f2', '#fee2e2'),
    tileColor: '#ffffff',
    tileHeaderColor: gradient('#fef2f2', '#fee2e2'),
    itemColor: '#fef2f2',
    itemHoverColor: '#fee2e2',
  },
  {
    name: 'Midnight & Gold',
    primaryColor: '#1e293b',
    primaryLight: '#475569',
    primaryDark: '#0f172a',
    // Dark tiles on a dark page: a near-white page around them glared.
    bgColor: '#0f172a',
    borderColor: '#fbbf24',
    borderLight: '#fcd34d',
    borderDark: '#f59e0b',
    gradientPrimary: gradient('#475569', '#1e293b'),
    gradientSubtle: gradient('#f8fafc', '#e2e8f0'),
    tileColor: '#2d3748',
    tileHeaderColor: gradient('#1e293b', '#334155'),
    itemColor: '#1e293b',
    itemHoverColor: '#334155',
  },
];

/** The theme's JSON text: compact, one member per field in field order. */
export function themeJson(theme: Theme): string {
  const ordered: Record<string, string> = { name: theme.name };
  for (const [field] of THEME_PROPERTIES) ordered[field] = theme[field];
  return JSON.stringify(ordered);
}

/** The lowest contrast of `text` against the colours that `background` paints (every stop of a gradient). */
function lowestContrast(text: string, background: string): number {
  const ink = parseColour(text)!;
  const colours = backgroundColours(background);
  return colours.length === 0 ? 0 : Math.min(...colours.map((colour) => contrastRatio(ink, colour)));
}

const DARK_TEXT = '#1e293b';
const WHITE = '#ffffff';

/**
 * The surface of the header and the primary buttons, and the text colour on
 * it: the theme's gradient when white or dark text reads on every colour it
 * passes through, else the first of its solid primary colours (dark, main,
 * light) on which one does.
 */
export function primarySurface(theme: Theme): { surface: string; text: string } {
  let best = { surface: theme.gradientPrimary, text: WHITE, ratio: 0 };
  for (const surface of [theme.gradientPrimary, theme.primaryDark, theme.primaryColor, theme.primaryLight]) {
    for (const text of [DARK_TEXT, WHITE]) {
      const ratio = lowestContrast(text, surface);
      if (ratio >= 4.5) return { surface, text };
      if (ratio > best.ratio) best = { surface, text, ratio };
    }
  }
  return { surface: best.surface, text: best.text };
}

/** The texts that tiles of a dark theme need to stay readable: main, muted and error. */
export const LIGHT_TILE_TEXT = '#f1f5f9';
export const LIGHT_TILE_MUTED = '#cbd5e1';
export const LIGHT_TILE_DANGER = '#fca5a5';

/**
 * What a theme sets besides its colours, dark and light: light texts on the
 * tiles and the page of a dark theme, with dark form controls and scroll
 * bars. A light theme sets the light values all the same, over the style
 * sheet's dark ones for a dark desktop.
 */
const SCHEME_PROPERTIES: ReadonlyArray<[property: string, dark: string, light: string]> = [
  ['--tile-text-color', LIGHT_TILE_TEXT, 'var(--text-color)'],
  ['--tile-muted-color', LIGHT_TILE_MUTED, 'var(--secondary-color)'],
  ['--tile-danger-color', LIGHT_TILE_DANGER, 'var(--danger-color)'],
  ['--page-text-color', LIGHT_TILE_TEXT, 'var(--text-color)'],
  ['--page-muted-color', LIGHT_TILE_MUTED, 'var(--secondary-color)'],
  ['--unread-mark-color', '#fbbf24', 'var(--primary-dark)'],
  ['color-scheme', 'dark', 'light'],
];

/** Whether the theme's tiles are dark, so that it needs light texts. */
export function isDarkTheme(theme: Theme): boolean {
  const tile = parseColour(theme.tileColor);
  return tile !== null && relativeLuminance(tile) < 0.2;
}

/**
 * Every property that applying the theme sets on the root element, in
 * order: the thirteen of its fields; its scheme (`SCHEME_PROPERTIES`: the
 * text colours are the same in every theme, which would leave texts on dark
 * tiles all but invisible); and the header's surface and text, which follow
 * from its primary colours (`primarySurface`). All are worked out from the
 * record's own colours, so a stored record gets them too.
 */
export function themeStyle(theme: Theme): Array<[string, string]> {
  const style: Array<[string, string]> = THEME_PROPERTIES.map(([field, property]) => [property, theme[field]]);
  const dark = isDarkTheme(theme);
  for (const [property, darkValue, lightValue] of SCHEME_PROPERTIES) style.push([property, dark ? darkValue : lightValue]);
  const { surface, text } = primarySurface(theme);
  style.push(['--primary-surface', surface], ['--on-primary-color', text]);
  return style;
}

/** Where the properties of the theme applied last are kept for the first paint of the next start. */
export const THEME_STYLE_STORAGE_KEY = 'themeStyle';

/** Sets the theme's properties (`themeStyle`) on the root element and stores the theme. */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  const style = themeStyle(theme);
  for (const [property, value] of style) root.style.setProperty(property, value);
  try {
    localStorage.setItem(THEME_STORAGE_KEY, themeJson(theme));
    localStorage.setItem(THEME_STYLE_STORAGE_KEY, JSON.stringify(style));
  } catch {
    // The theme stays applied for this run even if it cannot be remembered.
  }
}

/** The dark theme, which a dark desktop gets while no theme was chosen. */
export const DARK_DEFAULT_THEME: Theme = THEMES.find((theme) => theme.name === 'Midnight & Gold')!;

/** The theme in force while none was chosen: the dark one when the desktop prefers dark, else the first. */
export function defaultTheme(): Theme {
  const dark = typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
  return dark ? DARK_DEFAULT_THEME : THEMES[0];
}

/**
 * What a stored record brings back: the program's own theme of that name,
 * so that one stored by an earlier version gets its colours as they are now,
 * or the record as it stands when no theme has its name.
 */
export function themeOfRecord(saved: Theme): Theme {
  return THEMES.find((theme) => theme.name === saved.name) ?? saved;
}

/**
 * Applies the stored theme, at start, and answers it; null when none is
 * stored (the style sheet then follows the desktop) or the stored text is
 * unreadable (logged).
 */
export function restoreTheme(root: HTMLElement = document.documentElement): Theme | null {
  try {
    const saved = readSavedTheme();
    if (saved === null) {
      // No theme chosen: nothing left from an earlier one either.
      localStorage.removeItem(THEME_STYLE_STORAGE_KEY);
      return null;
    }
    const theme = themeOfRecord(saved);
    applyTheme(theme, root);
    return theme;
  } catch (failure) {
    console.error('Failed to load saved theme:', failure);
    try {
      localStorage.removeItem(THEME_STYLE_STORAGE_KEY);
    } catch {
      // Nothing stored can be reached: nothing to forget.
    }
    return null;
  }
}

/**
 * Reads the stored theme; null when nothing is stored. Throws when the stored
 * text is not JSON or not a complete theme record, so nothing half-applies.
 */
export function readSavedTheme(): Theme | null {
  const text = localStorage.getItem(THEME_STORAGE_KEY);
  if (text === null || text === '') return null;
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new TypeError(`the stored theme is not a theme record: ${text}`);
  }
  const record = value as Record<string, unknown>;
  for (const field of ['name', ...THEME_PROPERTIES.map(([f]) => f)]) {
    if (typeof record[field] !== 'string') throw new TypeError(`the stored theme lacks "${field}": ${text}`);
  }
  return record as unknown as Theme;
}
