// Prints the contrast of every text and glyph per theme, from a style sheet
// and a themes module (the defaults: this checkout's own), with the lowest
// ratio of each theme first. Give the files of an older checkout to compare.
//
//   npx vite-node tools/contrast-report.ts [style.css] [themes.ts]

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { CONTRAST_PAIRS, measurePair, propertiesFor, readSheet } from '../frontend/contrast';
import type { Theme } from '../frontend/app/themes';

const sheetPath = resolve(process.argv[2] ?? 'frontend/style.css');
const themesPath = resolve(process.argv[3] ?? 'frontend/app/themes.ts');
const { THEMES, applyTheme } = (await import(themesPath)) as {
  THEMES: readonly Theme[];
  applyTheme: (theme: Theme, root: HTMLElement) => void;
};
const rules = readSheet(readFileSync(sheetPath, 'utf8'));

function themeProperties(theme: Theme): Map<string, string> {
  const set = new Map<string, string>();
  const root = {
    style: { setProperty: (name: string, value: string) => set.set(name, value), removeProperty: (name: string) => set.delete(name) },
  };
  applyTheme(theme, root as unknown as HTMLElement);
  return set;
}

for (const theme of THEMES) {
  const results = CONTRAST_PAIRS.map((pair) => measurePair(rules, propertiesFor(rules, themeProperties(theme)), pair)).filter(
    (r): r is { pair: (typeof CONTRAST_PAIRS)[number]; ratio: number } => r.ratio !== null,
  );
  const lowest = results.reduce((a, b) => (b.ratio < a.ratio ? b : a));
  const failing = results.filter((r) => r.ratio < r.pair.minimum);
  console.log(
    `${theme.name}: lowest ${lowest.ratio.toFixed(2)}:1 (${lowest.pair.what}); ${failing.length} of ${results.length} below their minimum`,
  );
  for (const r of failing) console.log(`    ${r.ratio.toFixed(2)}:1 < ${r.pair.minimum}:1  ${r.pair.what}`);
}
