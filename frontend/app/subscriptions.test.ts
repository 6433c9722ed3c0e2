import { describe, expect, it } from 'vitest';
import type { Feed } from './document';
import { adoptFeedTitle, importFeeds, normalizeFeedUrl, planImport, renameFeed, type ImportedFeed } from './subscriptions';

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
      entry('https://three.example/#latest'),
      entry('https://one.example/rss#fragment'),
    ]);
    expect(plan.fresh.map((e) => e.url)).toEqual(['https://two.example/', 'https://three.example/']);
    expect([plan.already, plan.skipped]).toEqual([1, 5]);
  });

  it('counts the outlines the host left out among the skipped', () => {
    const plan = planImport([], [entry('https://a.example/')], [{ title: 'Search', reason: 'not a feed: it has no feed address' }]);
    expect([plan.fresh.length, plan.already, plan.skipped]).toEqual([1, 0, 1]);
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
    const feeds = [waiting, typed];
    const adopted = adoptFeedTitle(feeds, 'feed-1', '  Own  ');
    expect(adopted[0]).toEqual({ id: 'feed-1', title: 'Own', url: 'https://a/', refreshInterval: 30, color: 'red' });
    expect(Object.keys(adopted[0])).toEqual(['id', 'title', 'url', 'refreshInterval', 'color']);
    expect(adopted[1]).toBe(typed);
    expect(waiting.titleFromFeed).toBe(true); // records are values
    expect(adoptFeedTitle(adopted, 'feed-1', 'Later')).toBe(adopted);
  });

  it('leaves typed titles and blank feed titles alone, the same list back', () => {
    const feeds = [waiting, typed];
    expect(adoptFeedTitle(feeds, 'feed-2', 'Own')).toBe(feeds);
    expect(adoptFeedTitle(feeds, 'feed-1', '   ')).toBe(feeds);
  });

  it('a rename ends the wait for the feed title', () => {
    const renamed = renameFeed([waiting], 'feed-1', 'Mine');
    expect(renamed[0]).toEqual({ id: 'feed-1', title: 'Mine', url: 'https://a/', refreshInterval: 30, color: 'red' });
    expect(adoptFeedTitle(renamed, 'feed-1', 'Own')).toBe(renamed);
  });
});
