// The views in the real window: the first start, adding and removing a feed
// through the manager, items from a loopback feed server, opening an item
// through the desktop, the theme across a restart, and an unreadable store.

import { existsSync, readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FeedServer, sampleFeed } from './feed-server';
import { App, makeProfile, removeProfile, storeDocument, type Profile } from './harness';
import { press, texts } from './page';
import { installLinkRecorder, type LinkRecorder } from './link-recorder';
import { programPid } from '../../bench/lib/processes';

const NOT_BUILT = 'Failed to fetch feed: feed retrieval is not built yet';

const stored = (profile: Profile) => (existsSync(profile.appDataFile) ? readFileSync(profile.appDataFile, 'utf8') : null);

/** Waits until the stored document satisfies `check` and answers it parsed. */
async function waitForStored(
  app: App,
  check: (document: { feeds: Record<string, unknown>[]; tiles: Record<string, unknown>[] }) => boolean,
) {
  return app.waitFor(
    async () => {
      const text = stored(app.profile);
      if (text === null) return null;
      const document = JSON.parse(text);
      return check(document) ? document : null;
    },
    15_000,
    'the stored document',
  );
}

async function addFeedThroughManager(app: App, title: string, url: string) {
  await app.type('#feed-title', title);
  await app.type('#feed-url', url);
  await press(app, '.add-feed-section button[type="submit"]');
}

describe('views', () => {
  let server: FeedServer;
  // Why tests that need feed retrieval in the host are skipped, or null.
  let fetchMissing: string | null = null;

  beforeAll(async () => {
    server = await FeedServer.start();
    server.serve('/news.xml', sampleFeed(server.origin, 'Loopback News', 12));
  });
  afterAll(async () => {
    await server.close();
  });

  // One program run, in order: first start, add, items, open an item, remove.
  describe('a first start', () => {
    let app: App;
    let links: LinkRecorder;

    beforeAll(async () => {
      const profile = makeProfile();
      links = installLinkRecorder(profile);
      app = await App.start(profile);
      const probe = await app.invoke('fetch_rss_feed', { url: server.url('/news.xml'), feedId: 'probe' });
      if (!probe.ok && String(probe.error).startsWith(NOT_BUILT)) fetchMissing = `the host answers "${NOT_BUILT}"`;
    });
    afterAll(async () => {
      await app.quit();
      removeProfile(app.profile);
    });

    it('shows the header and "No feeds yet", and stores the empty document', async () => {
      expect(await app.text('.app-header h1')).toBe('Quorvel RSS Reader');
      expect(await texts(app, '.header-buttons button')).toEqual(['🎨 Theme', 'Manage Feeds']);
      expect(await app.waitFor(() => app.text('.empty-state h2'))).toBe('No feeds yet');
      await app.waitFor(async () => stored(app.profile) === '{"feeds":[],"tiles":[]}', 15_000, 'the first save');
    });

    it('adds a feed in the manager: its tile shows behind the dialog, and the feed and its tile are stored', async () => {
      await press(app, '.header-buttons button:nth-child(2)');
      expect(await app.text('.header-buttons button:nth-child(2)')).toBe('Close');
      await addFeedThroughManager(app, 'Loopback News', server.url('/news.xml'));
      await app.waitFor(async () => (await texts(app, '.grid-item .quorvel-tile .tile-header h3')).join() === 'Loopback News');
      expect(await texts(app, '.feeds-list .feed-item h4')).toEqual(['Loopback News']);
      expect(await app.text('.feeds-list-section h3')).toBe('Your Feeds (1)');
      expect(await app.execute('return document.getElementById("feed-url").value')).toBe('');

      const document = await waitForStored(app, (d) => d.feeds.length === 1 && d.tiles.length === 1);
      const [feed] = document.feeds;
      const [tile] = document.tiles;
      // The feed's own site comes along from the check of the address.
      expect(Object.keys(feed)).toEqual(['id', 'title', 'url', 'refreshInterval', 'htmlUrl']);
      expect(feed).toMatchObject({
        title: 'Loopback News',
        url: server.url('/news.xml'),
        refreshInterval: 30,
        htmlUrl: 'https://example.com/',
      });
      expect(feed.id).toMatch(/^feed-\d+$/);
      expect(Object.keys(tile)).toEqual(['id', 'feedId', 'layout', 'style', 'displayMode']);
      expect(tile).toMatchObject({ feedId: feed.id, style: {}, displayMode: 'compact' });
      expect(tile.id).toMatch(/^tile-\d+$/);
      expect(Object.keys(tile.layout as object)).toEqual(['x', 'y', 'w', 'h']);
      expect(stored(app.profile)).toBe(JSON.stringify(document));

      await press(app, '.feed-manager .btn-close');
      expect(await app.text('.header-buttons button:nth-child(2)')).toBe('Manage Feeds');
    });

    it("lists the server's items in the tile", async (context) => {
      context.skip(fetchMissing !== null, `feed retrieval is not in the host yet: ${fetchMissing}`);
      await app.waitFor(async () => (await texts(app, '.quorvel-tile .item-title')).length > 0, 15_000, 'the items');
      // A new tile is two rows high, so it lists ten of the twelve stories.
      expect(await texts(app, '.quorvel-tile .item-title')).toEqual(Array.from({ length: 10 }, (_, k) => `Loopback News story ${k + 1}`));
      expect(await app.execute('return document.querySelector(".quorvel-tile").className')).toBe('quorvel-tile compact');
      const expectedDate = await app.execute<string>(
        'return new Date(Date.UTC(2024, 5, 20, 9, 30)).toLocaleDateString(undefined, { year: "numeric", month: "numeric", day: "numeric" })',
      );
      expect((await texts(app, '.quorvel-tile .item-date'))[0]).toBe(expectedDate);
    });

    it("hands a clicked item's link to the desktop's default handler", async (context) => {
      context.skip(fetchMissing !== null, `feed retrieval is not in the host yet: ${fetchMissing}`);
      await app.waitFor(async () => (await texts(app, '.quorvel-tile .item-title')).length > 0, 15_000, 'the items');
      const [, second] = await app.findAll('.quorvel-tile .item');
      await app.request('POST', `/element/${second}/click`, {});
      await app.waitFor(async () => links.links().length > 0, 15_000, 'the default handler');
      expect(links.links()).toEqual([`${server.origin}/Loopback%20News/story-2`]);
    });

    it('removes the feed without asking, which brings back the empty state and stores empty lists', async () => {
      await press(app, '.header-buttons button:nth-child(2)');
      await press(app, '.feeds-list .btn-danger');
      expect(await app.text('.feeds-list-section h3')).toBe('Your Feeds (0)');
      expect(await app.text('.empty-message')).toBe('No feeds added yet');
      expect(await app.findAll('.grid-item')).toEqual([]);
      await app.waitFor(async () => stored(app.profile) === '{"feeds":[],"tiles":[]}', 15_000, 'the save after removing');
      await press(app, '.feed-manager .btn-close');
      expect(await app.text('.empty-state h2')).toBe('No feeds yet');
    });
  });

  it('starts in the chosen theme from the first paint after a restart, and in the dark one on a dark desktop with none chosen', async () => {
    const profile = makeProfile();
    const rootStyle = (app: App) =>
      app.execute<{ primary: string; page: string }>(
        'return { primary: getComputedStyle(document.documentElement).getPropertyValue("--primary-color").trim(), page: getComputedStyle(document.querySelector(".app")).backgroundColor }',
      );
    // When the page's first script had put the theme back, and when the window was first painted.
    const firstPaint = (app: App) =>
      app.execute<{ restored: number[]; painted: number[] }>(
        'return { restored: performance.getEntriesByName("quorvel:theme-restored").map((e) => e.startTime), painted: performance.getEntriesByType("paint").map((e) => e.startTime) }',
      );
    const active = (app: App) => texts(app, '.theme-card.active .theme-name');
    let app: App | undefined;
    try {
      // A dark desktop, nothing chosen: the dark theme, marked in the dialog.
      app = await App.start(profile, { GTK_THEME: 'Adwaita:dark' });
      expect(await rootStyle(app)).toEqual({ primary: '#1e293b', page: 'rgb(15, 23, 42)' });
      await press(app, '.header-buttons button:nth-child(1)');
      expect(await active(app)).toEqual(['Midnight & Gold']);
      expect(await app.execute('return localStorage.getItem("selectedTheme")')).toBeNull();
      await app.quit();

      // A light desktop: the first theme; Ruby is chosen.
      app = await App.start(profile);
      expect(await rootStyle(app)).toEqual({ primary: '#10b981', page: 'rgb(240, 253, 244)' });
      await press(app, '.header-buttons button:nth-child(1)');
      expect(await active(app)).toEqual(['Emerald & Gold']);
      const cards = await app.findAll('.theme-card');
      await app.request('POST', `/element/${cards[4]}/click`, {});
      expect(await active(app)).toEqual(['Ruby Red & Platinum']);
      // A click on the dimmed overlay beside the panel closes the dialog.
      await app.pointer([{ type: 'pointerMove', x: 8, y: 790 }, { type: 'pointerDown' }, { type: 'pointerUp' }]);
      const first = app;
      await first.waitFor(async () => (await first.findAll('.theme-settings')).length === 0, 5_000, 'the dialog to close');
      expect((await rootStyle(app)).primary).toBe('#dc2626');
      await app.quit();

      // Restarted on a dark desktop: the chosen theme, put back before the first paint.
      app = await App.start(profile, { GTK_THEME: 'Adwaita:dark' });
      expect(await rootStyle(app)).toEqual({ primary: '#dc2626', page: 'rgb(254, 242, 242)' });
      const { restored, painted } = await firstPaint(app);
      expect(restored).toHaveLength(1);
      expect(painted.length).toBeGreaterThan(0);
      expect(restored[0]).toBeLessThan(Math.min(...painted));
      await press(app, '.header-buttons button:nth-child(1)');
      expect(await active(app)).toEqual(['Ruby Red & Platinum']);
    } finally {
      await app?.quit();
      removeProfile(profile);
    }
  });

  it('gives the dark theme a dark page behind its tiles', async () => {
    const profile = makeProfile();
    const app = await App.start(profile);
    try {
      await press(app, '.header-buttons button:nth-child(1)');
      const cards = await app.findAll('.theme-card');
      await app.request('POST', `/element/${cards[5]}/click`, {});
      expect(await app.execute('return getComputedStyle(document.querySelector(".app")).backgroundColor')).toBe('rgb(15, 23, 42)');
    } finally {
      await app.quit();
      removeProfile(profile);
    }
  });

  it('closes the window on Ctrl+W, which ends the program', async () => {
    const profile = makeProfile();
    const app = await App.start(profile);
    try {
      const program = programPid(app);
      const running = () => existsSync(`/proc/${program}`) && !readFileSync(`/proc/${program}/stat`, 'utf8').includes(') Z ');
      expect(running()).toBe(true);
      // The window may be gone before the driver answers.
      const pressed = app.request('POST', '/actions', {
        actions: [
          {
            type: 'key',
            id: 'keyboard',
            actions: [
              { type: 'keyDown', value: '\uE009' },
              { type: 'keyDown', value: 'w' },
              { type: 'keyUp', value: 'w' },
              { type: 'keyUp', value: '\uE009' },
            ],
          },
        ],
      });
      await pressed.catch(() => undefined);
      await app.waitFor(async () => !running(), 15_000, 'the program to end');
    } finally {
      await app.quit();
      removeProfile(profile);
    }
  });

  describe('tiles that say why', () => {
    const tileAt = (n: number) => `.grid-item:nth-child(${n})`;
    const documentOf = (feeds: Array<{ id: string; title: string; url: string }>) =>
      JSON.stringify({
        feeds: feeds.map((feed) => ({ ...feed, refreshInterval: 30 })),
        tiles: feeds.map((feed, k) => ({
          id: `tile-${feed.id}`,
          feedId: feed.id,
          layout: { x: (k % 3) * 2, y: Math.floor(k / 3) * 2, w: 2, h: 2 },
          style: {},
          displayMode: 'compact',
        })),
      });
    const closedPort = async () => {
      const probe = await FeedServer.start();
      const origin = probe.origin;
      await probe.close();
      return origin;
    };

    it('gives each failure its reason, offers the feed of a web page in its place, and lays out right-to-left and long titles', async () => {
      server.serve('/page.html', {
        body: `<!DOCTYPE html><html><head><title>Loopback</title><link rel="alternate" type="application/rss+xml" title="Loopback News" href="/news.xml"></head><body>Hello</body></html>`,
        type: 'text/html; charset=utf-8',
      });
      server.serve('/rtl.xml', sampleFeed(server.origin, 'Rtl', 3));
      const profile = makeProfile();
      const longTitle = 'A feed with a very long title that has to be cut short before its count of unread items';
      storeDocument(
        profile,
        documentOf([
          { id: 'page', title: 'A web page', url: server.url('/page.html') },
          { id: 'missing', title: 'Missing', url: server.url('/missing.xml') },
          { id: 'unreachable', title: 'Unreachable', url: `${await closedPort()}/feed.xml` },
          { id: 'rtl', title: 'أخبار اليوم', url: server.url('/rtl.xml') },
          { id: 'long', title: longTitle, url: server.url('/news.xml') },
        ]),
      );
      const app = await App.start(profile);
      try {
        const reason = (n: number) => app.text(`${tileAt(n)} .error-message`);
        await app.waitFor(async () => (await app.findAll('.quorvel-tile.error')).length === 3, 15_000, 'three failed tiles');
        expect(await reason(1)).toBe('Unable to parse feed as RSS or Atom');
        expect(await reason(2)).toBe('The server answered HTTP 404 Not Found');
        expect(await reason(3)).toBe("Couldn't connect to server");
        expect(await app.execute(`return document.querySelector('${tileAt(2)} .error-message').title`)).toBe(
          `Failed to fetch feed: HTTP status client error (404 Not Found) for url (${server.url('/missing.xml')})`,
        );
        // One server down is no network down.
        expect(await app.findAll('.network-notice')).toEqual([]);

        // Right-to-left: the title ends at the right of its heading.
        const rtl = await app.execute<{ heading: DOMRect; text: DOMRect }>(`
          const h3 = document.querySelector('${tileAt(4)} .tile-header h3');
          const range = document.createRange();
          range.selectNodeContents(h3);
          return { heading: h3.getBoundingClientRect().toJSON(), text: range.getBoundingClientRect().toJSON() };`);
        expect(rtl.heading.right - rtl.text.right).toBeLessThan(2);
        expect(rtl.text.left - rtl.heading.left).toBeGreaterThan(20);

        // A long title is cut before the unread count, which it never runs under.
        await app.waitFor(async () => (await app.findAll(`${tileAt(5)} .unread-count`)).length === 1, 15_000, 'the unread count');
        const long = await app.execute<{ heading: DOMRect; count: DOMRect; cut: boolean }>(`
          const h3 = document.querySelector('${tileAt(5)} .tile-header h3');
          const count = document.querySelector('${tileAt(5)} .unread-count');
          return { heading: h3.getBoundingClientRect().toJSON(), count: count.getBoundingClientRect().toJSON(), cut: h3.scrollWidth > h3.clientWidth };`);
        expect(long.cut).toBe(true);
        expect(long.heading.right).toBeLessThanOrEqual(long.count.left);
        expect(long.count.right - long.count.left).toBeGreaterThanOrEqual(20);

        // The web page's feed, taken in its place.
        await app.waitFor(async () => (await app.findAll(`${tileAt(1)} .page-feeds button`)).length === 1, 15_000, 'the offer');
        expect(await app.text(`${tileAt(1)} .page-feeds p`)).toBe('This is a web page with a feed: subscribe to it instead?');
        await press(app, `${tileAt(1)} .page-feeds button`);
        await app.waitFor(async () => (await texts(app, `${tileAt(1)} .item-title`)).length === 10, 15_000, "the page's feed's items");
        const document = await waitForStored(app, (d) => d.feeds[0].url === server.url('/news.xml'));
        expect(document.feeds[0]).toMatchObject({ id: 'page', title: 'A web page', urlHistory: [server.url('/page.html')] });
      } finally {
        await app.quit();
        removeProfile(profile);
      }
    });

    it('says once in the header that the network is down when no feed can be reached', async () => {
      const profile = makeProfile();
      const origin = await closedPort();
      storeDocument(
        profile,
        documentOf([
          { id: 'a', title: 'A', url: `${origin}/a.xml` },
          { id: 'b', title: 'B', url: `${origin}/b.xml` },
        ]),
      );
      const app = await App.start(profile);
      try {
        await app.waitFor(async () => (await app.findAll('.app-header .network-notice')).length === 1, 15_000, 'the notice');
        expect(await app.text('.app-header .network-notice')).toBe('No feed can be reached: the network seems to be down.');
        expect(await app.findAll('.quorvel-tile .error-message')).toEqual([]);
        expect(await texts(app, '.quorvel-tile .tile-offline')).toEqual(['Waiting for the network', 'Waiting for the network']);
      } finally {
        await app.quit();
        removeProfile(profile);
      }
    });
  });

  it('never overwrites a stored document that it could not read', async () => {
    const profile = makeProfile();
    const damaged = '{"feeds":[{"id":"feed-1","title":"Kept","url":"https://kept.example/"}],"tiles":[{"id":"tile-1"';
    storeDocument(profile, damaged);
    const app = await App.start(profile);
    try {
      expect(await app.waitFor(() => app.text('.empty-state h2'))).toBe('No feeds yet');
      await press(app, '.header-buttons button:nth-child(2)');
      await addFeedThroughManager(app, 'New', server.url('/news.xml'));
      await app.waitFor(async () => (await app.findAll('.grid-item')).length === 1, 15_000, 'the new tile');
      // Give any save a chance to land before looking at the file.
      await app.invoke('load_app_data');
      await new Promise((done) => setTimeout(done, 500));
      expect(stored(profile)).toBe(damaged);
    } finally {
      await app.quit();
      removeProfile(profile);
    }
  });
});
