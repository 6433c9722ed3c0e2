import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { applyTheme, DARK_DEFAULT_THEME, THEMES, themeStyle, type Theme } from './app/themes';
import { contrastRatio, parseColour } from './app/colour';
import { CONTRAST_PAIRS, measurePair, propertiesFor, readSheet, splitMediaBlocks, type SheetRules } from './contrast';

const sheet = readFileSync(resolve(__dirname, 'style.css'), 'utf8');
const rules: SheetRules = readSheet(sheet);
/** What the sheet gives the root element on a desktop that prefers dark. */
const darkDesktop = readSheet(splitMediaBlocks(sheet).media.get('(prefers-color-scheme: dark)') ?? '').get(':root') ?? new Map();

/** The custom properties that applying the theme sets, caught on a stand-in root element. */
export function themeProperties(theme: Theme): Map<string, string> {
  const set = new Map<string, string>();
  const root = {
    style: { setProperty: (name: string, value: string) => set.set(name, value), removeProperty: (name: string) => set.delete(name) },
  };
  applyTheme(theme, root as unknown as HTMLElement);
  return set;
}

describe('contrast arithmetic', () => {
  it.each([
    ['#ffffff', '#000000', 21],
    ['#777777', '#ffffff', 4.48],
    ['#64748b', '#ffffff', 4.76],
    ['#ef4444', '#ffffff', 3.76],
  ])('%s on %s is %s:1', (a, b, ratio) => {
    expect(contrastRatio(parseColour(a)!, parseColour(b)!)).toBeCloseTo(ratio, 2);
  });
});

describe('contrast of every text and glyph', () => {
  const themes: Array<[string, Map<string, string>]> = [
    ['the style sheet before any theme is applied', new Map()],
    ['the style sheet on a desktop that prefers dark', darkDesktop],
    ...THEMES.map((theme): [string, Map<string, string>] => [theme.name, themeProperties(theme)]),
  ];
  it.each(themes)('%s', (_name, theme) => {
    const properties = propertiesFor(rules, theme);
    const failures = CONTRAST_PAIRS.map((pair) => measurePair(rules, properties, pair))
      .filter(({ pair, ratio }) => ratio === null || ratio < pair.minimum)
      .map(({ pair, ratio }) => `${pair.what}: ${ratio === null ? 'no such rule' : `${ratio.toFixed(2)}:1, needs ${pair.minimum}:1`}`);
    expect(failures).toEqual([]);
  });
});

describe('the dark desktop with no theme chosen', () => {
  it('gets the dark theme exactly as applying it sets the properties', () => {
    expect(Object.fromEntries(darkDesktop)).toEqual(Object.fromEntries(themeStyle(DARK_DEFAULT_THEME)));
  });
});
