// The six colour themes. Applying one sets the style sheet's custom
// properties on the root element, which recolours every view at once, and
// remembers it in local storage for the next opening of the theme dialog.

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
    bgColor: '#f8fafc',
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

// WCAG relative luminance of a #rgb or #rrggbb colour; null for other forms.
function luminance(colour: string): number | null {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim())?.[1];
  if (!hex) return null;
  const full = hex.length === 3 ? [...hex].map((digit) => digit + digit).join('') : hex;
  const [r, g, b] = [0, 2, 4].map((at) => {
    const channel = parseInt(full.slice(at, at + 2), 16) / 255;
    return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The light text that tiles of a dark theme need to stay readable. */
export const LIGHT_TILE_TEXT = '#f1f5f9';

/**
 * Sets the thirteen custom properties on the root element and stores the
 * theme. The main text colour is the same in every theme, which would leave
 * titles on a dark tile (and items of the tile colour's darkness) all but
 * invisible, so a theme with a dark tile colour also gives tiles light text.
 */
export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  for (const [field, property] of THEME_PROPERTIES) root.style.setProperty(property, theme[field]);
  const tileLuminance = luminance(theme.tileColor);
  if (tileLuminance !== null && tileLuminance < 0.2) root.style.setProperty('--tile-text-color', LIGHT_TILE_TEXT);
  else root.style.removeProperty('--tile-text-color');
  try {
    localStorage.setItem(THEME_STORAGE_KEY, themeJson(theme));
  } catch {
    // The theme stays applied for this run even if it cannot be remembered.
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
