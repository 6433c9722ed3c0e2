// Stored items in the real program when their file cannot be used as it is:
// a store that another program holds is left alone and read from a copy, the
// window says so once, and a second program on the same data folder is
// refused instead of dropping the first one's changes.

import { spawn, type ChildProcess } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { FeedServer, rssDocument } from './feed-server';
import { App, binary, makeProfile, removeProfile, storeDocument, type Profile } from './harness';

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

let server: FeedServer;
let profile: Profile | undefined;
let app: App | undefined;
const started: ChildProcess[] = [];

beforeAll(async () => {
  server = await FeedServer.start();
});
afterAll(async () => {
  await server.close();
});
afterEach(async () => {
  await app?.quit();
  app = undefined;
  for (const child of started.splice(0)) {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await new Promise((done) => child.once('exit', done));
    }
  }
  if (profile) removeProfile(profile);
  profile = undefined;
});

function withOneFeed(): Profile {
  const stories = Array.from({ length: 3 }, (_, k) => ({
    title: `story ${k + 1}`,
    link: `${server.origin}/story-${k + 1}`,
    pubDate: new Date(Date.UTC(2024, 5, 20 - k)).toUTCString(),
  }));
  const url = server.serve('/alpha', rssDocument('alpha', stories));
  const made = makeProfile();
  storeDocument(
    made,
    JSON.stringify({
      feeds: [{ id: 'alpha', title: 'alpha', url, refreshInterval: 30 }],
      tiles: [{ id: 'tile-alpha', feedId: 'alpha', layout: { x: 0, y: 0, w: 2, h: 2 }, style: {}, displayMode: 'compact' }],
    }),
  );
  return made;
}

const classes = (app: App) => app.execute<string[]>(`return Array.from(document.querySelectorAll('.item')).map((e) => e.className)`);
const notice = (app: App) => app.execute<string | null>(`return document.querySelector('.store-notice p')?.textContent ?? null`);

describe('an item store that another program holds', () => {
  it('is read from a copy and left as it is, and the window says so once', { timeout: 90_000 }, async () => {
    profile = withOneFeed();
    const store = join(dirname(profile.appDataFile), 'items.sqlite');
    app = await App.start(profile);
    await app.waitFor(async () => (await classes(app!)).length === 3, 15_000, 'the items');
    await app.click('.btn-mark-read');
    await app.waitFor(async () => (await classes(app!)).every((c) => c === 'item read'), 5_000, 'all read');
    await app.quit();
    app = undefined;

    // A real second connection holds the write lock for as long as this test runs.
    const holder = spawn('sqlite3', [store], { stdio: ['pipe', 'ignore', 'pipe'] });
    started.push(holder);
    holder.stdin!.write('BEGIN EXCLUSIVE; UPDATE items SET read = read WHERE rowid = 1;\nSELECT 1;\n');
    await sleep(500);

    app = await App.start(profile);
    const shown = (await app.waitFor(() => notice(app!), 30_000, 'the notice'))!;
    expect(shown).toContain(`The item store ${store} is in use by another program`);
    expect(shown).toContain('left as it is');
    // The marks are there, from the copy, also after the start's fetch.
    await app.waitFor(async () => (await classes(app!)).length === 3, 15_000, 'the items');
    await app.waitFor(() => app!.execute<boolean>(`return !document.querySelector('.btn-refresh').disabled`), 15_000, 'the refresh');
    expect(await classes(app)).toEqual(['item read', 'item read', 'item read']);
    await app.click('.store-notice-dismiss');
    expect(await notice(app)).toBeNull();
    await app.quit();
    app = undefined;

    holder.stdin!.end('ROLLBACK;\n.quit\n');
    await new Promise((done) => holder.once('exit', done));
    expect(readdirSync(dirname(store)).filter((name) => name.includes('unreadable'))).toEqual([]);

    // With the other program gone, the file is the store again, marks and all.
    app = await App.start(profile);
    await app.waitFor(async () => (await classes(app!)).length === 3, 15_000, 'the items');
    expect(await classes(app)).toEqual(['item read', 'item read', 'item read']);
    expect(await app.invoke('item_store_notice')).toEqual({ ok: true, value: null });
    expect(await notice(app)).toBeNull();
  });
});

describe('a second program on the same data folder', () => {
  it('says so and leaves the running one alone; once that ends, starts', { timeout: 60_000 }, async () => {
    profile = withOneFeed();
    app = await App.start(profile);
    await app.waitFor(async () => (await classes(app!)).length === 3, 15_000, 'the items');

    const second = spawn(binary, [], { env: { ...process.env, ...profile.env }, stdio: ['ignore', 'ignore', 'pipe'] });
    started.push(second);
    let said = '';
    second.stderr!.on('data', (chunk) => (said += chunk));
    await app.waitFor(async () => said.includes('is already running'), 20_000, 'the refusal');
    expect(said).toContain(`Quorvel RSS is already running with the data folder ${dirname(profile.appDataFile)}.`);
    // It shows that in a dialog; closing it ends the program, as ending it here does.
    second.kill('SIGTERM');
    await new Promise((done) => second.once('exit', done));

    // The first one goes on as before.
    expect(await app.invoke('load_app_data')).toMatchObject({ ok: true });
    expect((await classes(app)).length).toBe(3);
    await app.quit();
    app = undefined;

    app = await App.start(profile);
    await app.waitFor(async () => (await classes(app!)).length === 3, 15_000, 'the items after a restart');
    expect(await notice(app)).toBeNull();
  });
});
