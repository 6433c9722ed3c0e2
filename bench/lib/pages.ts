// Static copies of the program's page for the bare window: what the engine
// alone costs to show the same markup and style sheet without our script or host.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, makeProfile, removeProfile, storeDocument } from '../../tests/e2e/harness';

const withoutScripts = (html: string): string => html.replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '');

/** The built page's first view (the header and the empty grid with the style sheet), its scripts removed. */
export function staticFirstView(distDir = 'dist'): string {
  const html = readFileSync(join(distDir, 'index.html'), 'utf8');
  const page = withoutScripts(html);
  if (!page.includes('id="root"')) throw new Error(`${distDir}/index.html has no first view`);
  return page;
}

/**
 * The program's page once `feeds` tiles of `document` show their fetched
 * items, as HTML without scripts (taken from the running program).
 */
export async function staticFilledPage(program: string, document: string, feeds: number): Promise<string> {
  const profile = makeProfile();
  storeDocument(profile, document);
  const app = await App.start(profile, {}, program);
  try {
    await app.waitFor(
      () =>
        app.execute<boolean>(
          `const buttons = Array.from(document.querySelectorAll('.quorvel-tile .btn-refresh'));
           return buttons.length === ${feeds} && buttons.every((b) => !b.disabled) &&
                  document.querySelectorAll('.quorvel-tile .item').length >= ${feeds};`,
        ),
      60_000,
      'the tiles to fill',
    );
    return await app.execute<string>(
      `const copy = document.documentElement.cloneNode(true);
       for (const script of copy.querySelectorAll('script')) script.remove();
       return '<!DOCTYPE html>' + copy.outerHTML;`,
    );
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}
