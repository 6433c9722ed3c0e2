// Static copies of the program's page for the bare window: what the engine
// alone costs to show the same markup and style sheet without our script or host.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, makeProfile, removeProfile, storeDocument } from '../../tests/e2e/harness';
import { staticTilesPage } from './documents';

/** The built page's first view (the header and the empty grid with the style sheet), its scripts removed. */
export function staticFirstView(distDir = 'dist'): string {
  const html = readFileSync(join(distDir, 'index.html'), 'utf8');
  const page = html.replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '');
  if (!page.includes('id="root"')) throw new Error(`${distDir}/index.html has no first view`);
  return page;
}

/** `program` started on `document`: its page once `feeds` tiles show their fetched items, without scripts. */
export async function staticFilledPage(program: string, document: string, feeds: number): Promise<string> {
  const profile = makeProfile();
  storeDocument(profile, document);
  const app = await App.start(profile, {}, program);
  try {
    return await staticTilesPage(app, feeds);
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}
