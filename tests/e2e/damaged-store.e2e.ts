// Stored documents that are damaged, in the real program: tiles whose cells no
// grid could place are shown and stored once repaired, and a document that
// cannot be read at all is named in a notice and never written over.

import { mkdirSync, readFileSync, statSync, watch, type FSWatcher } from 'node:fs';
import { dirname } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { App, makeProfile, removeProfile, storeDocument, type Profile } from './harness';

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

let app: App | undefined;
let watcher: FSWatcher | undefined;

afterEach(async () => {
  watcher?.close();
  watcher = undefined;
  if (!app) return;
  await app.quit();
  removeProfile(app.profile);
  app = undefined;
});

/**
 * Counts the saves into app_data.json from now on: each one renames a fresh
 * temporary file over it, which the folder reports once under the file's name.
 */
function countSaves(profile: Profile): () => number {
  let saves = 0;
  watcher = watch(dirname(profile.appDataFile), (_event, name) => {
    if (name === 'app_data.json') saves++;
  });
  return () => saves;
}

/** Waits until app_data.json has not changed for `ms`; fails after `limit`. */
async function quiet(profile: Profile, ms = 1500, limit = 20_000): Promise<void> {
  const started = Date.now();
  let last = statSync(profile.appDataFile).mtimeMs;
  for (let since = Date.now(); Date.now() - since < ms; await sleep(50)) {
    if (Date.now() - started > limit) throw new Error('app_data.json is still being written');
    const now = statSync(profile.appDataFile).mtimeMs;
    if (now !== last) {
      last = now;
      since = Date.now();
    }
  }
}

/** Starts the program on `text` and waits until `tiles` tiles show and the saves are over. */
async function startOn(text: string, tiles: number): Promise<{ profile: Profile; saves: number }> {
  const profile = makeProfile();
  storeDocument(profile, text);
  const saves = countSaves(profile);
  app = await App.start(profile);
  await app.waitFor(
    () => app!.execute<boolean>(`return document.querySelectorAll('.grid-item .tile-header').length === ${tiles}`),
    15_000,
    `${tiles} tiles`,
  );
  await quiet(profile);
  return { profile, saves: saves() };
}

const feed = (id: string) => ({ id, title: `Feed ${id}`, url: `http://127.0.0.1:9/${id}`, refreshInterval: 30 });

describe('a stored document with cells no grid could place', () => {
  it('shows every tile, stores whole cells inside the columns, and costs at most one save', async () => {
    const tile = (id: string, layout: string | null) =>
      `{"id":"${id}","feedId":"${id}",${layout === null ? '' : `"layout":${layout},`}"style":{},"displayMode":"compact"}`;
    const damaged =
      `{"feeds":${JSON.stringify(['a', 'b', 'c', 'd', 'e'].map(feed))},"tiles":[` +
      [
        tile('a', '{"x":null,"y":2}'),
        tile('b', null),
        tile('c', '{"x":"1","y":-5,"w":0,"h":1e999}'),
        tile('d', '{"x":0,"y":-5,"w":2,"h":2}'),
        tile('e', '{"x":0,"y":-2,"w":2,"h":2}'),
      ].join(',') +
      ']}';
    const first = await startOn(damaged, 5);
    const repaired = readFileSync(first.profile.appDataFile, 'utf8');
    const cells = (JSON.parse(repaired) as { tiles: { layout: Record<string, number> }[] }).tiles.map((t) => t.layout);
    // The default window's grid has 4 columns.
    for (const { x, y, w, h } of cells) {
      expect([x, y, w, h].every(Number.isInteger)).toBe(true);
      expect(x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= 4).toBe(true);
    }
    for (const [n, a] of cells.entries()) {
      for (const b of cells.slice(n + 1)) {
        expect(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y, JSON.stringify([a, b])).toBe(true);
      }
    }
    await app!.quit();
    removeProfile(first.profile);
    watcher?.close();

    // The same tiles stored whole: the start-up makes its usual saves, and
    // the damaged cells made at most one more.
    const second = await startOn(repaired, 5);
    expect(readFileSync(second.profile.appDataFile, 'utf8')).toBe(repaired);
    expect(first.saves).toBeGreaterThan(0);
    expect(first.saves).toBeLessThanOrEqual(second.saves + 1);
  });
});

describe('a stored document that cannot be read', () => {
  it.each([
    ['text that is not JSON', (profile: Profile) => storeDocument(profile, '{"feeds":[{"id":"feed-1"'), /^JSON Parse error/],
    [
      'a folder in place of the file',
      (profile: Profile) => mkdirSync(profile.appDataFile, { recursive: true }),
      /^Failed to read data: Is a directory \(os error 21\)$/,
    ],
  ])('names the file and why in a notice that stays, and nothing is saved (%s)', async (_what, damage, reason) => {
    const profile = makeProfile();
    damage(profile);
    const before = statSync(profile.appDataFile).mtimeMs;
    app = await App.start(profile);
    const notice = () =>
      app!.execute<{ title: string; file: string; text: string } | null>(`
        const notice = document.querySelector('.load-failure[role="alert"]');
        return notice && { title: notice.querySelector('strong').textContent, file: notice.querySelector('code').textContent, text: notice.textContent };`);
    const shown = (await app.waitFor(notice, 15_000, 'the notice'))!;
    expect(shown.title).toBe('Your stored feeds could not be read.');
    expect(shown.file).toBe(profile.appDataFile);
    expect(shown.text.split('could not be read: ')[1].split('Changes are not')[0]).toMatch(reason);
    expect(shown.text).toContain('Changes are not being saved until it is fixed');

    // A feed added now shows, the notice stays, and the file is left alone.
    await app.click('.header-buttons button:nth-child(2)');
    await app.type('#feed-url', 'http://127.0.0.1:9/new.xml');
    await app.click('.add-feed-section button[type="submit"]');
    await app.waitFor(async () => (await app!.findAll('.grid-item')).length === 1, 15_000, 'the new tile');
    await sleep(500);
    expect(await notice()).toEqual(shown);
    expect(statSync(profile.appDataFile).mtimeMs).toBe(before);
  });
});
