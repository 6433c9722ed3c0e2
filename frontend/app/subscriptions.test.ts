import { describe, expect, it } from 'vitest';
import { adoptFeedTitle, importFeeds, renameFeed, type AppDataDocument, type Feed } from './document';
import {
  describePlan,
  normalizeFeedUrl,
  planImport,
  skippedOutlinesOf,
  SKIPPED_NO_WEB_ADDRESS,
  SKIPPED_REPEATED,
  subscribedFeedLookup,
  type ImportedFeed,
} from './subscriptions';

const feed = (id: string, url: string, extra: Record<string, unknown> = {}): Feed => ({
  id,
  title: id,
  url,
  refreshInterval: 30,
  ...extra,
});
const entry = (url: string): ImportedFeed => ({ title: url, url, htmlUrl: null, folderPath: [] });

describe('addresses and the duplicate rule', () => {
  it.each([
    ['HTTPS://Example.COM:443/a/../feed', 'https://example.com/feed'],
    ['  http://example.com  ', 'http://example.com/'],
    ['http://example.com:80/%7efeed', 'http://example.com/%7efeed'],
    // The fragment never reaches the server: one feed.
    ['https://example.com/feed?x=1#top', 'https://example.com/feed?x=1'],
    ['https://example.com/feed#', 'https://example.com/feed'],
    ['ftp://example.com/feed', null],
    ['feed.xml', null],
    ['', null],
  ])('%s → %s', (text, expected) => expect(normalizeFeedUrl(text)).toBe(expected));

  it('counts new, subscribed and skipped outlines; a repeat in the file is skipped', () => {
    const subscribed = [feed('feed-1', 'https://one.example/rss'), feed('feed-2', 'not an address'), { id: 'feed-3' } as unknown as Feed];
    const plan = planImport(subscribed, [
      entry('https://ONE.example/rss'),
      entry('https://one.example/rss'),
      entry('https://two.example/'),
      entry('https://two.example'),
      entry('javascript:alert(1)'),
      entry('https://three.example/'),
    ]);
    expect(plan.fresh.map((e) => e.url)).toEqual(['https://two.example/', 'https://three.example/']);
    expect(plan.already.map((e) => e.url)).toEqual(['https://ONE.example/rss']);
    expect(plan.skipped).toEqual([
      { title: 'https://one.example/rss', reason: SKIPPED_REPEATED },
      { title: 'https://two.example', reason: SKIPPED_REPEATED },
      { title: 'javascript:alert(1)', reason: SKIPPED_NO_WEB_ADDRESS },
    ]);
    expect(describePlan(plan)).toBe('2 new, 1 already subscribed, 3 skipped');
  });

  it('counts every outline once: what the host left out, fragments, moved feeds; a plan imported adds its count', () => {
    const subscribed = [feed('feed-1', 'https://moved.example/new', { urlHistory: ['https://moved.example/old', 42] })];
    const named = (url: string, title: string): ImportedFeed => ({ title, url, htmlUrl: null, folderPath: [] });
    const file = [
      named('https://a.example/feed#one', 'A'),
      named('https://a.example/feed#two', 'A again'),
      named('https://moved.example/old', 'Old address'),
      named('HTTPS://B.example/', ''),
      named('mailto:x@y.example', ''),
    ];
    const byHost = [{ title: 'Search folder', reason: 'Not a feed' }];
    const plan = planImport(subscribed, file, byHost);
    expect(plan.fresh.map((e) => e.title)).toEqual(['A', '']);
    expect(plan.already.map((e) => e.title)).toEqual(['Old address']);
    expect(plan.skipped).toEqual([
      { title: 'Search folder', reason: 'Not a feed' },
      { title: 'A again', reason: SKIPPED_REPEATED },
      { title: 'mailto:x@y.example', reason: SKIPPED_NO_WEB_ADDRESS },
    ]);
    expect(plan.fresh.length + plan.already.length + plan.skipped.length).toBe(file.length + byHost.length);
    const imported = importFeeds({ feeds: subscribed, tiles: [] }, plan.fresh, 7);
    expect(imported.feeds).toHaveLength(subscribed.length + plan.fresh.length);
    // Planned again after the import, nothing is new.
    expect(planImport(imported.feeds, file, byHost).fresh).toEqual([]);
  });

  it('finds a subscribed feed by any spelling of its address, or of one it had before', () => {
    const one = feed('feed-1', 'https://one.example/rss', { urlHistory: ['http://one.example/old.xml'] });
    const lookup = subscribedFeedLookup([one, { id: 'feed-2' } as unknown as Feed]);
    expect(
      ['https://ONE.example:443/rss#latest', 'http://one.example/old.xml', 'https://one.example/rss/', 'not an address'].map(lookup),
    ).toEqual([one, one, null, null]);
  });

  it("reads the host's skipped outlines when they are there and well formed", () => {
    const file = (skipped: unknown) => ({ fileName: 'f.opml', feeds: [], skipped }) as Parameters<typeof skippedOutlinesOf>[0];
    expect(skippedOutlinesOf(file(undefined))).toEqual([]);
    expect(skippedOutlinesOf(file('Nested too deep'))).toEqual([]);
    expect(skippedOutlinesOf(file([{ title: 'Deep', reason: 'Nested too deep' }, { title: 3 }, null]))).toEqual([
      { title: 'Deep', reason: 'Nested too deep' },
    ]);
  });

  it('places imported tiles below the lowest tile, even with no tiles yet', () => {
    const empty = importFeeds({ feeds: [], tiles: [] }, [entry('https://a/'), entry('https://b/')], 5);
    expect(empty.tiles.map((t) => t.layout)).toEqual([
      { x: 0, y: 0, w: 2, h: 2 },
      { x: 2, y: 0, w: 2, h: 2 },
    ]);
    const narrow = importFeeds(empty, [entry('https://c/'), entry('https://d/')], 6, 2);
    expect(narrow.tiles.slice(2).map((t) => [t.id, t.layout.x, t.layout.y])).toEqual([
      ['tile-6-1', 0, 2],
      ['tile-6-2', 0, 4],
    ]);
  });
});

describe('feed titles', () => {
  const waiting = feed('feed-1', 'https://a/', { titleFromFeed: true, color: 'red' });
  const typed = feed('feed-2', 'https://b/');

  it("takes the feed's own title once, keeping the other members in order", () => {
    const document: AppDataDocument = { feeds: [waiting, typed], tiles: [] };
    const adoptedDocument = adoptFeedTitle(document, 'feed-1', '  Own  ');
    const adopted = adoptedDocument.feeds;
    expect(adoptedDocument.tiles).toBe(document.tiles);
    expect(adopted[0]).toEqual({ id: 'feed-1', title: 'Own', url: 'https://a/', refreshInterval: 30, color: 'red' });
    expect(Object.keys(adopted[0])).toEqual(['id', 'title', 'url', 'refreshInterval', 'color']);
    expect(adopted[1]).toBe(typed);
    expect(waiting.titleFromFeed).toBe(true); // records are values
    expect(adoptFeedTitle(adoptedDocument, 'feed-1', 'Later')).toBe(adoptedDocument);
  });

  it('leaves typed titles and blank feed titles alone, the same document back', () => {
    const document: AppDataDocument = { feeds: [waiting, typed], tiles: [] };
    expect(adoptFeedTitle(document, 'feed-2', 'Own')).toBe(document);
    expect(adoptFeedTitle(document, 'feed-1', '   ')).toBe(document);
  });

  it('a rename ends the wait for the feed title', () => {
    const renamed = renameFeed({ feeds: [waiting], tiles: [] }, 'feed-1', 'Mine');
    expect(renamed.feeds[0]).toEqual({ id: 'feed-1', title: 'Mine', url: 'https://a/', refreshInterval: 30, color: 'red' });
    expect(adoptFeedTitle(renamed, 'feed-1', 'Own')).toBe(renamed);
  });
});
