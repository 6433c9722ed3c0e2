import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setUpComponentTests } from './component-test';
import { ThemeSettings } from './ThemeSettings';
import { THEME_PROPERTIES, THEMES } from './themes';

// The dark theme as an earlier version stored it, with a near-white page.
const EARLIER_MIDNIGHT_JSON =
  '{"name":"Midnight & Gold","primaryColor":"#1e293b","primaryLight":"#475569","primaryDark":"#0f172a","bgColor":"#f8fafc",' +
  '"borderColor":"#fbbf24","borderLight":"#fcd34d","borderDark":"#f59e0b",' +
  '"gradientPrimary":"linear-gradient(135deg, #475569 0%, #1e293b 100%)",' +
  '"gradientSubtle":"linear-gradient(135deg, #f8fafc 0%, #e2e8f0 100%)","tileColor":"#2d3748",' +
  '"tileHeaderColor":"linear-gradient(135deg, #1e293b 0%, #334155 100%)","itemColor":"#1e293b","itemHoverColor":"#334155"}';
const MIDNIGHT_JSON = EARLIER_MIDNIGHT_JSON.replace('"bgColor":"#f8fafc"', '"bgColor":"#0f172a"');

const rootStyle = document.documentElement.style;
const applied = () => Object.fromEntries(THEME_PROPERTIES.map(([, property]) => [property, rootStyle.getPropertyValue(property)]));
const activeCards = () =>
  Array.from(document.querySelectorAll('.theme-card.active')).map((card) => card.querySelector('.theme-name')!.textContent);
const open = () => {
  const onClose = vi.fn();
  render(<ThemeSettings onClose={onClose} />);
  return onClose;
};

describe('ThemeSettings', () => {
  const { errors } = setUpComponentTests();
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.removeAttribute('style');
  });

  it('shows one card per theme with its own preview colours, the first active, and applies nothing', () => {
    open();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Theme Settings');
    expect(document.querySelector('.theme-description')!.textContent).toBe('Choose a color theme for your RSS reader');
    const cards = Array.from(document.querySelectorAll('.theme-grid > button.theme-card'));
    expect(cards.map((c) => c.querySelector('.theme-name')!.textContent)).toEqual([
      'Emerald & Gold',
      'Ocean Blue & Silver',
      'Purple & Rose Gold',
      'Sunset Orange & Bronze',
      'Ruby Red & Platinum',
      'Midnight & Gold',
    ]);
    const midnight = cards[5];
    expect((midnight.querySelector('.theme-preview-primary') as HTMLElement).style.background).toContain('#475569');
    expect((midnight.querySelector('.theme-preview-tile') as HTMLElement).style.backgroundColor).toBe('rgb(45, 55, 72)');
    expect((midnight.querySelector('.theme-preview-tile') as HTMLElement).style.borderColor).toBe('rgb(251, 191, 36)');
    expect((midnight.querySelector('.theme-preview-tile-header') as HTMLElement).style.background).toContain('#334155');
    expect(activeCards()).toEqual(['Emerald & Gold']);
    expect(document.documentElement.getAttribute('style')).toBeNull();
    expect(localStorage.getItem('selectedTheme')).toBeNull();
  });

  it('applies a chosen theme to the thirteen properties and stores it compactly in field order', () => {
    open();
    fireEvent.click(screen.getByText('Midnight & Gold'));
    expect(applied()).toEqual({
      '--primary-color': '#1e293b',
      '--primary-light': '#475569',
      '--primary-dark': '#0f172a',
      '--bg-color': '#0f172a',
      '--border-color': '#fbbf24',
      '--border-light': '#fcd34d',
      '--border-dark': '#f59e0b',
      '--gradient-primary': 'linear-gradient(135deg, #475569 0%, #1e293b 100%)',
      '--gradient-subtle': 'linear-gradient(135deg, #f8fafc 0%, #e2e8f0 100%)',
      '--tile-color': '#2d3748',
      '--tile-header-color': 'linear-gradient(135deg, #1e293b 0%, #334155 100%)',
      '--item-color': '#1e293b',
      '--item-hover-color': '#334155',
    });
    // Its tiles are dark, so their text turns light as well.
    expect(rootStyle.getPropertyValue('--tile-text-color')).toBe('#f1f5f9');
    // Besides the thirteen: light texts on tiles and the page, the unread
    // mark, the dark scheme, and the header's surface and text.
    expect(rootStyle.length).toBe(22);
    expect(rootStyle.getPropertyValue('color-scheme')).toBe('dark');
    expect(localStorage.getItem('selectedTheme')).toBe(MIDNIGHT_JSON);
    expect(activeCards()).toEqual(['Midnight & Gold']);
    // The dialog stays open after a choice.
    expect(document.querySelector('.theme-settings')).not.toBeNull();
  });

  it('restores the stored theme at the next opening and marks its card; one stored by an earlier version gets its colours as they are now', () => {
    localStorage.setItem('selectedTheme', EARLIER_MIDNIGHT_JSON);
    open();
    expect(applied()['--tile-color']).toBe('#2d3748');
    expect(applied()['--bg-color']).toBe('#0f172a');
    expect(activeCards()).toEqual(['Midnight & Gold']);
    expect(localStorage.getItem('selectedTheme')).toBe(MIDNIGHT_JSON);
  });

  it('gives light tile texts to the dark theme only, and takes them back for a light one', () => {
    open();
    const lightText = THEMES.map((theme) => {
      fireEvent.click(screen.getByText(theme.name));
      fireEvent.click(screen.getByText('Midnight & Gold'));
      fireEvent.click(screen.getByText(theme.name));
      return ['--tile-text-color', '--tile-muted-color', '--tile-danger-color'].map((p) => rootStyle.getPropertyValue(p)).join(' ');
    });
    const light = 'var(--text-color) var(--secondary-color) var(--danger-color)';
    expect(lightText).toEqual([light, light, light, light, light, '#f1f5f9 #cbd5e1 #fca5a5']);
  });

  it("puts the header on the theme's gradient where a text colour reads on all of it, else on a solid primary colour", () => {
    open();
    const surfaces = THEMES.map((theme) => {
      fireEvent.click(screen.getByText(theme.name));
      return `${rootStyle.getPropertyValue('--primary-surface')} / ${rootStyle.getPropertyValue('--on-primary-color')}`;
    });
    expect(surfaces).toEqual([
      'linear-gradient(135deg, #6ee7b7 0%, #10b981 100%) / #1e293b',
      'linear-gradient(135deg, #7dd3fc 0%, #0ea5e9 100%) / #1e293b',
      '#7e22ce / #ffffff',
      'linear-gradient(135deg, #fb923c 0%, #f97316 100%) / #1e293b',
      '#991b1b / #ffffff',
      'linear-gradient(135deg, #475569 0%, #1e293b 100%) / #ffffff',
    ]);
  });

  it('applies a stored theme unknown to the table by its own colours, with no card active', () => {
    const custom = { ...THEMES[1], name: 'Custom', tileColor: '#123456' };
    localStorage.setItem('selectedTheme', JSON.stringify(custom));
    open();
    expect(applied()['--tile-color']).toBe('#123456');
    expect(applied()['--primary-color']).toBe('#0ea5e9');
    expect(activeCards()).toEqual([]);
  });

  it.each([
    ['text that is not JSON', '{"name":'],
    ['JSON null', 'null'],
    ['a number', '42'],
    ['a record lacking colours', '{"name":"Midnight & Gold"}'],
  ])('logs and ignores a stored value of %s', (_, stored) => {
    localStorage.setItem('selectedTheme', stored);
    open();
    expect(errors.mock.calls.map((call) => call[0])).toEqual(['Failed to load saved theme:']);
    expect(document.documentElement.getAttribute('style')).toBeNull();
    expect(activeCards()).toEqual(['Emerald & Gold']);
  });

  it('stores the active theme again when its card is clicked, and keeps it after closing', () => {
    const onClose = open();
    fireEvent.click(screen.getByText('Emerald & Gold'));
    expect(localStorage.getItem('selectedTheme')).toBe(JSON.stringify(THEMES[0]));
    expect(applied()['--primary-color']).toBe('#10b981');
    const overlay = document.querySelector('.theme-settings-overlay')!;
    fireEvent.mouseDown(document.querySelector('.theme-settings')!);
    fireEvent.click(document.querySelector('.theme-settings')!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    fireEvent.click(screen.getByText('×'));
    expect(onClose).toHaveBeenCalledTimes(2);
    cleanup();
    expect(applied()['--primary-color']).toBe('#10b981');
  });

  it('keeps the theme applied when storage refuses the write', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    open();
    fireEvent.click(screen.getByText('Ruby Red & Platinum'));
    expect(applied()['--primary-color']).toBe('#dc2626');
    expect(activeCards()).toEqual(['Ruby Red & Platinum']);
    setItem.mockRestore();
  });
});
