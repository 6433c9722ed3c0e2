// The theme at start: what the page's first script puts back before the
// first paint, what the module applies after it, and the desktop's dark
// preference while no theme was chosen.
import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DARK_DEFAULT_THEME, defaultTheme, restoreTheme, THEMES, themeStyle, THEME_STYLE_STORAGE_KEY } from './themes';

const page = new DOMParser().parseFromString(readFileSync('frontend/index.html', 'utf8'), 'text/html');
// The inline script that applies the stored theme's properties.
const themeScript = Array.from(page.querySelectorAll('head script:not([type])'))
  .map((script) => script.textContent!)
  .find((text) => text.includes('themeStyle'))!;
const root = document.documentElement;
const inline = () => Object.fromEntries(Array.from(root.style).map((property) => [property, root.style.getPropertyValue(property)]));

describe('the theme at start', () => {
  beforeEach(() => {
    localStorage.clear();
    root.removeAttribute('style');
  });
  afterEach(() => vi.unstubAllGlobals());

  it('puts back, before the first paint, every property that the theme applied last set', () => {
    const ruby = THEMES[4];
    restoreTheme(); // nothing stored: nothing applied
    expect(root.getAttribute('style')).toBeNull();
    localStorage.setItem('selectedTheme', JSON.stringify(ruby));
    expect(restoreTheme()).toEqual(ruby);
    const applied = inline();
    expect(applied['--primary-color']).toBe('#dc2626');
    expect(JSON.parse(localStorage.getItem(THEME_STYLE_STORAGE_KEY)!)).toEqual(themeStyle(ruby));

    // The next start: the page's first script alone, before any module.
    root.removeAttribute('style');
    new Function(themeScript)();
    expect(inline()).toEqual(applied);
  });

  it.each([
    ['nothing stored', null],
    ['text that is not JSON', '[['],
    ['no list', '{"--primary-color":"red"}'],
    ['entries that are no properties', '[["background","red"],["--x",1],"--y"]'],
  ])('applies nothing from %s', (_what, stored) => {
    if (stored !== null) localStorage.setItem(THEME_STYLE_STORAGE_KEY, stored);
    new Function(themeScript)();
    expect(root.getAttribute('style') ?? '').toBe('');
  });

  it('forgets the properties of a theme no longer stored', () => {
    localStorage.setItem(THEME_STYLE_STORAGE_KEY, JSON.stringify(themeStyle(THEMES[4])));
    restoreTheme();
    expect(localStorage.getItem(THEME_STYLE_STORAGE_KEY)).toBeNull();
  });

  it.each([
    [true, DARK_DEFAULT_THEME.name],
    [false, THEMES[0].name],
  ])('takes, with no theme chosen, a desktop that prefers dark (%s) as %s', (dark, name) => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: dark && query === '(prefers-color-scheme: dark)' }));
    expect(defaultTheme().name).toBe(name);
  });
});
