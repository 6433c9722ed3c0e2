import { useState } from 'preact/hooks';
import { Dialog } from './Dialog';
import { applyTheme, defaultTheme, restoreTheme, THEMES, type Theme } from './themes';

export interface ThemeSettingsProps {
  onClose: () => void;
}

// Runs once per opening, before the dialog first shows: the theme stored last
// is the active card; with none, the one the window shows for the desktop.
function restoreSavedTheme(): Theme {
  return restoreTheme() ?? defaultTheme();
}

/** The dialog in which the user picks one of the colour themes. */
export function ThemeSettings({ onClose }: ThemeSettingsProps) {
  const [selected, setSelected] = useState<Theme>(restoreSavedTheme);

  const choose = (theme: Theme) => {
    applyTheme(theme);
    setSelected(theme);
  };

  return (
    <Dialog name="theme-settings" title="Theme Settings" onClose={onClose}>
      <p class="theme-description">Choose a color theme for your RSS reader</p>
      <div class="theme-grid">
        {THEMES.map((theme) => (
          <button key={theme.name} class={selected.name === theme.name ? 'theme-card active' : 'theme-card'} onClick={() => choose(theme)}>
            <div class="theme-preview">
              <div class="theme-preview-primary" style={{ background: theme.gradientPrimary }} />
              <div class="theme-preview-tile" style={{ backgroundColor: theme.tileColor, borderColor: theme.borderColor }}>
                <div class="theme-preview-tile-header" style={{ background: theme.tileHeaderColor }} />
              </div>
            </div>
            <span class="theme-name">{theme.name}</span>
          </button>
        ))}
      </div>
    </Dialog>
  );
}
