// The reader remembers: stored items at start (also with the feed server
// gone), read marks across restarts, mark all read and undo, and the
// background refresh with a conditional request, in the real program.

import { readFileSync } from 'node:fs';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ConditionalFeedServer, rssDocument } from './feed-server';
import { App, makeProfile, removeProfile, storeDocument, type Profile } from './harness';
import { installLinkRecorder } from './link-recorder';

const stories = (origin: string, name: string, count: number) =>
  Array.from({ length: count }, (_, k) => ({
    title: `${name} story ${k + 1}`,
    link: `${origin}/${name}/story-${k + 1}`,
    pubDate: new Date(Date.UTC(2024, 5, 20 - k, 9, 30)).toUTCString(),
  }));

function documentFor(feeds: { id: string; url: string; refreshInterval?: number }[]): string {
  return JSON.stringify({
    feeds: feeds.map((feed) => ({ id: feed.id, title: feed.id, url: feed.url, refreshInterval: feed.refreshInterval ?? 30 })),
    tiles: feeds.map((feed, index) => ({
      id: `tile-${feed.id}`,
      feedId: feed.id,
      layout: { x: (index * 2) % 6, y: 0, w: 2, h: 2 },
      style: {},
      displayMode: 'compact',
    })),
  });
}

const tileSelector = (feedId: string) => `.grid-item:nth-child(${feedId === 'alpha' ? 1 : 2})`;

async function titlesIn(app: App, feedId: string): Promise<string[]> {
  return app.execute<string[]>(
    `return Array.from(document.querySelectorAll(arguments[0] + ' .item-title')).map((e) => e.textContent)`,
    tileSelector(feedId),
  );
}

describe('the item store', () => {
  let server: ConditionalFeedServer;
  let profile: Profile;
  let app: App | undefined;

  beforeAll(async () => {
    server = await ConditionalFeedServer.start();
  });
  afterAll(async () => {
    await server.close();
  });
  afterEach(async () => {
    await app?.quit();
    app = undefined;
    if (profile) removeProfile(profile);
  });

  it('starts from stored items with the feed server gone, and says once that no feed can be reached', async () => {
    profile = makeProfile();
    const own = await ConditionalFeedServer.start();
    const alpha = own.serve('/alpha', rssDocument('alpha', stories(own.origin, 'alpha', 5)));
    const beta = own.serve('/beta', rssDocument('beta', stories(own.origin, 'beta', 3)));
    storeDocument(
      profile,
      documentFor([
        { id: 'alpha', url: alpha },
        { id: 'beta', url: beta },
      ]),
    );

    app = await App.start(profile);
    await app.waitFor(async () => (await titlesIn(app!, 'beta')).length === 3, 15_000, 'the first fetch');
    await app.quit();
    await own.close();

    app = await App.start(profile);
    await app.waitFor(async () => (await titlesIn(app!, 'alpha')).length === 5, 15_000, 'the stored items');
    expect(await titlesIn(app, 'beta')).toEqual(['beta story 1', 'beta story 2', 'beta story 3']);
    // The unread counts come from the store too: no fetch answers.
    expect(await app.execute<string[]>(`return Array.from(document.querySelectorAll('.unread-count')).map((e) => e.textContent)`)).toEqual([
      '5',
      '3',
    ]);
    // No feed can reach its server: the header says so once, instead of a note on every tile.
    const notice = await app.waitFor(
      () => app!.execute<string | null>(`return document.querySelector('.app-header .network-notice')?.textContent ?? null`),
      15_000,
      'the network notice',
    );
    expect(notice).toBe('No feed can be reached: the network seems to be down.');
    expect(await app.execute<number>(`return document.querySelectorAll('.refresh-failed').length`)).toBe(0);
    expect(await app.execute<number>(`return document.querySelectorAll('.quorvel-tile.error').length`)).toBe(0);
    expect(await titlesIn(app, 'alpha')).toHaveLength(5);
  });

  it('keeps an opened item read across a restart, and marks all read with undo', async () => {
    profile = makeProfile();
    const links = installLinkRecorder(profile);
    const alpha = server.serve('/marks/alpha', rssDocument('alpha', stories(server.origin, 'alpha', 4)));
    storeDocument(profile, documentFor([{ id: 'alpha', url: alpha }]));

    app = await App.start(profile);
    await app.waitFor(async () => (await titlesIn(app!, 'alpha')).length === 4, 15_000, 'the items');
    expect(await app.text('.unread-count')).toBe('4');
    const items = await app.findAll('.item');
    await app.request('POST', `/element/${items[1]}/click`, {});
    await app.waitFor(async () => links.links().length === 1, 10_000, 'the link to open');
    await app.waitFor(async () => (await app!.text('.unread-count')) === '3', 5_000, 'the count to drop');
    await app.quit();

    app = await App.start(profile);
    const classes = () => app!.execute<string[]>(`return Array.from(document.querySelectorAll('.item')).map((e) => e.className)`);
    await app.waitFor(async () => (await classes()).length === 4, 15_000, 'the items');
    // Also after the refresh that follows the start.
    await app.waitFor(() => app!.execute<boolean>(`return !document.querySelector('.btn-refresh').disabled`), 15_000, 'the refresh');
    expect(await classes()).toEqual(['item unread', 'item read', 'item unread', 'item unread']);
    expect(await app.text('.unread-count')).toBe('3');

    await app.click('.btn-mark-read');
    await app.waitFor(async () => (await classes()).every((c) => c === 'item read'), 5_000, 'all read');
    expect(await app.execute<number>(`return document.querySelectorAll('.unread-count').length`)).toBe(0);
    await app.click('.btn-undo');
    await app.waitFor(async () => (await classes()).filter((c) => c === 'item unread').length === 3, 5_000, 'the undo');
    expect(await classes()).toEqual(['item unread', 'item read', 'item unread', 'item unread']);
    await app.quit();

    app = await App.start(profile);
    await app.waitFor(async () => (await classes()).length === 4, 15_000, 'the items');
    expect(await classes()).toEqual(['item unread', 'item read', 'item unread', 'item unread']);
  });

  it('brings a removed feed back on Undo with its tile, its stored items and read marks, also after a restart', async () => {
    profile = makeProfile();
    const links = installLinkRecorder(profile);
    const alpha = server.serve('/undo/alpha', rssDocument('alpha', stories(server.origin, 'alpha', 4)));
    const beta = server.serve('/undo/beta', rssDocument('beta', stories(server.origin, 'beta', 2)));
    storeDocument(
      profile,
      documentFor([
        { id: 'alpha', url: alpha },
        { id: 'beta', url: beta },
      ]),
    );
    app = await App.start(profile);
    const classes = () =>
      app!.execute<string[]>(`return Array.from(document.querySelectorAll('.grid-item:nth-child(1) .item')).map((e) => e.className)`);
    await app.waitFor(async () => (await titlesIn(app!, 'alpha')).length === 4, 15_000, 'the items');
    await app.request('POST', `/element/${(await app.findAll('.grid-item:nth-child(1) .item'))[2]}/click`, {});
    await app.waitFor(async () => links.links().length === 1, 10_000, 'the link to open');
    const stored = () => JSON.parse(readFileSync(profile.appDataFile, 'utf8'));
    const before = stored();

    await app.click('.header-buttons button:nth-child(2)');
    await app.click('.feeds-list .btn-danger');
    await app.waitFor(async () => (await app!.findAll('.grid-item')).length === 1, 5_000, 'the tile to go');
    await app.waitFor(async () => stored().feeds.length === 1, 5_000, 'the save');
    expect(await app.text('.undo-offer span')).toBe('Removed “alpha”');
    await app.click('.btn-undo-offer');
    await app.waitFor(async () => (await app!.findAll('.grid-item')).length === 2, 5_000, 'the tile to come back');
    await app.waitFor(async () => (await classes()).length === 4, 15_000, 'its items');
    expect(await classes()).toEqual(['item unread', 'item unread', 'item read', 'item unread']);
    await app.waitFor(async () => JSON.stringify(stored()) === JSON.stringify(before), 5_000, 'the document as it was');
    await app.quit();

    app = await App.start(profile);
    await app.waitFor(async () => (await classes()).length === 4, 15_000, 'the items');
    expect(await classes()).toEqual(['item unread', 'item unread', 'item read', 'item unread']);
  });

  it('refreshes a feed with a one-minute interval by itself, asking with its ETag', async () => {
    profile = makeProfile();
    const path = '/timer/alpha';
    const alpha = server.serve(path, rssDocument('alpha', stories(server.origin, 'alpha', 2)));
    storeDocument(profile, documentFor([{ id: 'alpha', url: alpha, refreshInterval: 1 }]));

    app = await App.start(profile);
    await app.waitFor(async () => (await titlesIn(app!, 'alpha')).length === 2, 15_000, 'the items');
    const first = server.requestsOf(path);
    expect(first).toHaveLength(1);
    expect(first[0].headers['user-agent']).toMatch(/^Quorvel RSS\/0\.1\.0/);
    // Nobody touches the window: within a minute and a bit the timer asks again.
    const deadline = Date.now() + 75_000;
    while (server.requestsOf(path).length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 250));
    const again = server.requestsOf(path);
    expect(again.length).toBeGreaterThanOrEqual(2);
    expect(first[0].headers['if-none-match']).toBeUndefined();
    expect(again[1].headers['if-none-match']).toMatch(/^"/);
    expect(again[1].status).toBe(304);
    // The 304 answered from the store: the items are still there.
    expect(await titlesIn(app, 'alpha')).toEqual(['alpha story 1', 'alpha story 2']);
  }, 120_000);
});
