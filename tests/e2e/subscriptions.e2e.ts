// Subscriptions in the real program: an OPML import through the file
// chooser (answered by the test-only answer file that a WebDriver-started
// program reads) and its preview at small window sizes, an export compared
// with the mirror kept beside the document, a cancelled chooser, and
// subscribing by a web page's address, once.

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FeedServer, sampleFeed } from './feed-server';
import { App, makeProfile, removeProfile, storeDocument } from './harness';
import { press, texts } from './page';

const pressText = (app: App, text: string) =>
  app.waitFor(
    () =>
      app.execute<boolean>(
        `const button = Array.from(document.querySelectorAll('button')).find((b) => b.textContent === arguments[0]);
         if (!button) return false;
         button.click();
         return true;`,
        text,
      ),
    5_000,
    `the button "${text}"`,
  );

type StoredFeed = Record<string, unknown>;
const storedFeeds = (file: string): StoredFeed[] => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).feeds : []);

// The outlines of an OPML text, without the head (whose date differs).
const bodyOf = (opml: string) => opml.slice(opml.indexOf('<body>'));

describe('subscriptions', () => {
  let server: FeedServer;
  let app: App;
  let answerFile: string;
  let mirror: string;

  beforeAll(async () => {
    server = await FeedServer.start();
    server.serve('/news.xml', sampleFeed(server.origin, 'Loopback News', 3));
    server.serve('/site/', {
      type: 'text/html; charset=utf-8',
      body: `<!DOCTYPE html><html><head><title>A site</title>
        <link rel="stylesheet" href="/style.css">
        <link rel="alternate" type="application/rss+xml" title="The site's posts" href="../news.xml">
        </head><body><p>Welcome</p></body></html>`,
    });
    server.serve('/empty/', { type: 'text/html', body: '<!DOCTYPE html><title>Nothing</title><p>No feeds</p>' });

    const profile = makeProfile();
    answerFile = join(profile.root, 'chooser-answer.txt');
    mirror = join(profile.dataHome, 'com.quorvelrss.dev', 'subscriptions.opml');
    storeDocument(
      profile,
      JSON.stringify({
        feeds: [{ id: 'feed-1', title: 'Already here', url: 'https://already.example/rss', refreshInterval: 30 }],
        tiles: [{ id: 'tile-1', feedId: 'feed-1', layout: { x: 0, y: 0, w: 2, h: 2 }, style: {}, displayMode: 'compact' }],
      }),
    );
    writeFileSync(answerFile, '\n');
    app = await App.start(profile, { QUORVEL_TEST_FILE_CHOICE: answerFile });
    await press(app, '.header-buttons button:nth-child(2)');
  });
  afterAll(async () => {
    await app?.quit();
    if (app) removeProfile(app.profile);
    await server.close();
  });

  it('opens the manager with the focus on the address field', async () => {
    await app.waitFor(() => app.execute<boolean>("return document.activeElement?.id === 'feed-url'"), 5_000, 'the focus on the address');
  });

  it('imports an OPML file picked in the chooser after a preview, and mirrors the subscriptions', async () => {
    const opml = join(app.profile.root, 'from-old-reader.opml');
    writeFileSync(
      opml,
      `<?xml version="1.0" encoding="ISO-8859-1"?>
<opml version="1.0"><head><title>Old reader</title></head><body>
  <outline text="Tech">
    <outline text="Caf\u00e9 &amp; Code" type="rss" xmlUrl="http://127.0.0.1:9/cafe" htmlUrl="https://cafe.example/"/>
    <outline text="Deeper"><outline title="Deep one" xmlUrl="http://127.0.0.1:9/deep"/></outline>
  </outline>
  <outline text="Same as before" xmlUrl="HTTPS://already.example:443/rss"/>
  <outline text="Broken" xmlUrl="no address"/>
  <outline text="Top" xmlUrl="http://127.0.0.1:9/top"/>
  <outline text="Top again" xmlUrl="http://127.0.0.1:9/top#again"/>
  <outline text="Unwanted" xmlUrl="http://127.0.0.1:9/unwanted"/>
</body></opml>`,
      'latin1',
    );
    writeFileSync(answerFile, `${opml}\n`);
    await pressText(app, 'Import OPML…');
    await app.waitFor(async () => (await texts(app, '.import-summary')).length === 1, 15_000, 'the preview');
    expect(await app.text('.import-summary')).toBe('4 new, 1 already subscribed, 2 skipped');
    expect(await texts(app, '.import-skipped .import-skip-reason')).toEqual([
      // The host reads the file and leaves these out itself, saying why.
      'not a web address (only http and https are read)',
      'the same address as an earlier feed in the file',
    ]);
    expect(await app.execute<string>('return document.activeElement.textContent')).toBe('Import');
    expect(storedFeeds(app.profile.appDataFile)).toHaveLength(1); // nothing changes before the click

    await app.execute(
      `Array.from(document.querySelectorAll('.import-feeds label')).find((l) => l.textContent.startsWith('Unwanted')).click(); return true`,
    );
    await app.waitFor(async () => (await app.text('.import-preview-count')) === '3 feeds will be added', 5_000, 'the count');
    await pressText(app, 'Import');
    const feeds = (await app.waitFor(async () => {
      const list = storedFeeds(app.profile.appDataFile);
      return list.length === 4 ? list : null;
    }))!;
    expect(feeds.slice(1).map((f) => [f.title, f.url, f.htmlUrl, f.folderPath])).toEqual([
      ['Café & Code', 'http://127.0.0.1:9/cafe', 'https://cafe.example/', ['Tech']],
      ['Deep one', 'http://127.0.0.1:9/deep', undefined, ['Tech', 'Deeper']],
      ['Top', 'http://127.0.0.1:9/top', undefined, undefined],
    ]);
    expect(await texts(app, '.feeds-list .feed-item h4')).toEqual(['Already here', 'Café & Code', 'Deep one', 'Top']);
    await app.waitFor(async () => (await app.findAll('.grid-item')).length === 4, 15_000, 'four tiles');
    await app.waitFor(async () => existsSync(mirror) && readFileSync(mirror, 'utf8').includes('Deep one'), 15_000, 'the mirror');
  });

  it('exports the subscriptions through the save chooser, the same as the mirror', async () => {
    const target = join(app.profile.root, 'exported.opml');
    writeFileSync(answerFile, `${target}\n`);
    await pressText(app, 'Export OPML…');
    await app.waitFor(async () => (await texts(app, '.subscriptions-status')).length === 1, 15_000, 'the export');
    expect(await app.text('.subscriptions-status')).toBe('Exported 4 feeds to exported.opml');
    const exported = readFileSync(target, 'utf8');
    expect(exported).toMatch(/<opml version="2.0">[\s\S]*<dateCreated>\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT<\/dateCreated>/);
    expect(bodyOf(exported)).toBe(bodyOf(readFileSync(mirror, 'utf8')));
    expect(exported).toContain(
      '<outline type="rss" text="Café &amp; Code" title="Café &amp; Code" xmlUrl="http://127.0.0.1:9/cafe" htmlUrl="https://cafe.example/" />',
    );
  });

  it('changes nothing when the chooser is cancelled', async () => {
    writeFileSync(answerFile, '\n');
    const before = readFileSync(app.profile.appDataFile, 'utf8');
    await pressText(app, 'Import OPML…');
    await new Promise((done) => setTimeout(done, 500));
    expect(await app.findAll('.import-preview')).toEqual([]);
    expect(readFileSync(app.profile.appDataFile, 'utf8')).toBe(before);
  });

  it("subscribes by a web page's address to the feed the page announces, named by the feed", async () => {
    await app.type('#feed-url', server.url('/site/'));
    await press(app, '.add-feed-section button[type="submit"]');
    const feed = (await app.waitFor(
      async () => {
        const last = storedFeeds(app.profile.appDataFile).at(-1);
        return last?.url === server.url('/news.xml') && last.title === 'Loopback News' ? last : null;
      },
      15_000,
      'the feed of the page, with its own title',
    ))!;
    expect(feed.htmlUrl).toBe(server.url('/site/'));
    expect(feed.titleFromFeed).toBeUndefined();
    await app.waitFor(async () => (await texts(app, '.quorvel-tile .tile-header h3')).includes('Loopback News'), 15_000, 'the tile');
  });

  it('subscribes no feed twice: neither by the page again nor by the feed address spelled otherwise', async () => {
    const count = storedFeeds(app.profile.appDataFile).length;
    for (const address of [server.url('/site/'), server.url('/news.xml#latest').replace('http:', 'HTTP:')]) {
      await app.type('#feed-url', address);
      await press(app, '.add-feed-section button[type="submit"]');
      await app.waitFor(async () => (await texts(app, '.already-subscribed span')).length === 1, 15_000, 'the notice');
      expect(await app.text('.already-subscribed span')).toBe('Already subscribed as “Loopback News”.');
      await pressText(app, 'Show it');
      await app.waitFor(
        () =>
          app.execute<boolean>(
            "return document.activeElement.matches('.feed-item-shown') && document.activeElement.textContent.includes('Loopback News')",
          ),
        5_000,
        'the entry shown',
      );
      await app.execute("document.getElementById('feed-url').value = ''; return true");
    }
    expect(storedFeeds(app.profile.appDataFile)).toHaveLength(count);
  });

  it('keeps the preview of a long file in the window, its buttons in view, at 1280 × 720 and 800 × 600', async () => {
    const opml = join(app.profile.root, 'long.opml');
    const outlines = Array.from({ length: 120 }, (_, n) => `<outline text="Feed number ${n}" xmlUrl="http://127.0.0.1:9/many/${n}"/>`);
    writeFileSync(opml, `<?xml version="1.0"?><opml version="2.0"><body>${outlines.join('')}</body></opml>`);
    writeFileSync(answerFile, `${opml}\n`);
    const before = await app.windowRect();
    try {
      await pressText(app, 'Import OPML…');
      await app.waitFor(async () => (await texts(app, '.import-summary')).length === 1, 15_000, 'the preview');
      for (const [width, height] of [
        [1280, 720],
        [800, 600],
      ]) {
        await app.setWindowRect({ width, height });
        await app.waitFor(() => app.execute<boolean>('return window.innerHeight <= arguments[0]', height), 5_000, 'the new size');
        const fits = await app.execute<{ panel: boolean; buttons: boolean; listScrolls: boolean }>(`
          const inView = (e) => { const r = e.getBoundingClientRect(); return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth; };
          const list = document.querySelector('.import-preview-lists');
          return {
            panel: inView(document.querySelector('.import-preview')),
            buttons: Array.from(document.querySelectorAll('.import-preview-buttons button')).every(inView),
            listScrolls: list.scrollHeight > list.clientHeight,
          };`);
        expect([width, height, fits]).toEqual([width, height, { panel: true, buttons: true, listScrolls: true }]);
      }
      await pressText(app, 'Cancel');
      await app.waitFor(async () => (await app.findAll('.import-preview')).length === 0, 5_000, 'the manager again');
    } finally {
      await app.setWindowRect({ width: before.width, height: before.height });
    }
  });

  it('says so when the page announces no feed, and adds nothing', async () => {
    const count = storedFeeds(app.profile.appDataFile).length;
    await app.type('#feed-url', server.url('/empty/'));
    await press(app, '.add-feed-section button[type="submit"]');
    await app.waitFor(async () => (await texts(app, '.add-feed-section .error-message')).length === 1, 15_000, 'the error');
    expect(await app.text('.add-feed-section .error-message')).toBe('No feed was found on that page');
    expect(storedFeeds(app.profile.appDataFile)).toHaveLength(count);
  });
});
