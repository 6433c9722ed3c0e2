import { act, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { options } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setUpComponentTests } from './component-test';
import type { Feed, Tile } from './document';
import { deferred, FakeHost } from './fake-host';
import { FeedTile } from './FeedTile';
import { itemDateText, refreshOffset, type FeedItem, type StoredItems } from './items';
import { StartItemsContext } from './start-items';
import type { DiscoveredFeed } from './subscriptions';
import { NetworkDownContext, TileEvents, TileEventsContext } from './tile-events';

const feed: Feed = { id: 'feed-1', title: 'Example News', url: 'https://news.example/rss', refreshInterval: 30 };
const tileOf = (extra: Partial<Tile> = {}): Tile => ({
  id: 'tile-1',
  feedId: 'feed-1',
  layout: { x: 0, y: 0, w: 2, h: 2 },
  style: {},
  displayMode: 'compact',
  ...extra,
});

function item(n: number, extra: Partial<FeedItem> = {}): FeedItem {
  return {
    id: `item-${n}`,
    feedId: 'feed-1',
    title: `Story ${n}`,
    link: `https://news.example/${n}`,
    description: `About story ${n}`,
    content: null,
    author: null,
    pubDate: '2024-06-10T12:00:00Z',
    pubDateRaw: 'Mon, 10 Jun 2024 12:00:00 GMT',
    thumbnail: `https://news.example/${n}.jpg`,
    read: false,
    ...extra,
  };
}
const items = (count: number) => Array.from({ length: count }, (_, k) => item(k + 1));
/** A fetch's answer listing `list`, unread counted over it unless `extra` says otherwise. */
const listed = (list: FeedItem[], extra: Partial<StoredItems> = {}): StoredItems => ({
  items: list,
  unreadCount: list.filter((entry) => !entry.read).length,
  lastSuccess: null,
  lastFailure: null,
  movedTo: null,
  ...extra,
});

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));
const titles = () => Array.from(document.querySelectorAll('.item-title')).map((e) => e.textContent);
const root = () => document.querySelector('.quorvel-tile') as HTMLElement;
const refresh = () => document.querySelector('.btn-refresh') as HTMLButtonElement;

describe('FeedTile', () => {
  const { errors } = setUpComponentTests();

  it('shows the loading view, fetches with the feed url and id, then lists the items', async () => {
    const answer = deferred<StoredItems>();
    const host = new FakeHost({ fetch_rss_feed: () => answer.promise });
    render(<FeedTile tile={tileOf()} feed={feed} />);
    expect(root().className).toBe('quorvel-tile loading');
    expect(screen.getByText('Loading...')).not.toBeNull();
    expect(refresh()).toBeNull();
    await settle();
    expect(host.callsOf('fetch_rss_feed')).toEqual([{ url: 'https://news.example/rss', feedId: 'feed-1', limit: 10 }]);
    answer.resolve(listed(items(2)));
    await waitFor(() => expect(titles()).toEqual(['Story 1', 'Story 2']));
    expect(root().className).toBe('quorvel-tile compact');
    expect(refresh().textContent).toBe('↻');
    expect(refresh().disabled).toBe(false);
    expect(Array.from(document.querySelectorAll('li')).map((li) => li.className)).toEqual(['item unread', 'item unread']);
  });

  it("shows 3 items at height 1 and 10 otherwise, without fetching again on a resize; shows the answer's unread count of the whole feed", async () => {
    const host = new FakeHost({ fetch_rss_feed: () => listed(items(10), { unreadCount: 25 }) });
    const { rerender } = render(<FeedTile tile={tileOf({ layout: { x: 0, y: 0, w: 2, h: 1 } })} feed={feed} />);
    await waitFor(() => expect(titles()).toHaveLength(3));
    expect(titles()).toEqual(['Story 1', 'Story 2', 'Story 3']);
    expect(document.querySelector('.unread-count')!.textContent).toBe('25');
    rerender(<FeedTile tile={tileOf({ layout: { x: 3, y: 1, w: 1, h: 2 } })} feed={{ ...feed }} />);
    await settle();
    expect(titles()).toHaveLength(10);
    rerender(<FeedTile tile={tileOf({ layout: { x: 3, y: 1, w: 1, h: 4 } })} feed={feed} />);
    await settle();
    expect(titles()).toHaveLength(10);
    expect(host.callsOf('fetch_rss_feed')).toHaveLength(1);
  });

  it('shows "No items" with an enabled refresh button for an empty feed', async () => {
    new FakeHost({ fetch_rss_feed: () => listed([]) });
    render(<FeedTile tile={tileOf()} feed={feed} />);
    await waitFor(() => expect(screen.getByText('No items')).not.toBeNull());
    expect(refresh().disabled).toBe(false);
  });

  it.each([
    [
      'a host error text',
      'Failed to fetch feed: HTTP status client error (404 Not Found) for url (https://news.example/rss)',
      'The server answered HTTP 404 Not Found',
    ],
    [
      'a server that cannot be reached',
      "Failed to fetch feed: error sending request for url (https://news.example/rss): Failed to connect to news.example port 443 after 3 ms: Couldn't connect to server",
      "Couldn't connect to server",
    ],
    ['an error raised in the page', new Error('bridge went away'), 'bridge went away'],
  ])(
    'shows the error view with the reason for %s, the whole text on hover and to screen readers, and logs the failure',
    async (_, failure, shown) => {
      new FakeHost({
        fetch_rss_feed: () => {
          throw failure;
        },
      });
      render(<FeedTile tile={tileOf({ style: { borderColor: 'red' } })} feed={feed} />);
      await waitFor(() => expect(document.querySelector('.error-message')?.textContent).toBe(shown));
      const whole = typeof failure === 'string' ? failure : shown;
      expect(document.querySelector('.error-message')!.getAttribute('title')).toBe(whole);
      // Read out after the reason, hidden from sight.
      expect(Array.from(document.querySelectorAll('.tile-content .visually-hidden')).map((e) => e.textContent)).toEqual(
        whole === shown ? [] : [whole],
      );
      expect(root().className).toBe('quorvel-tile error');
      expect(root().style.borderColor).toBe('');
      expect(refresh().textContent).toBe('↻');
      expect(errors).toHaveBeenCalledWith('Error fetching feed:', failure);
    },
  );

  it('keeps the old items with a disabled ⟳ while refreshing, notes a later failure quietly, and recovers', async () => {
    let answer = deferred<StoredItems>();
    const host = new FakeHost({
      fetch_rss_feed: () => answer.promise,
    });
    render(<FeedTile tile={tileOf()} feed={feed} />);
    await settle();
    answer.resolve(listed(items(2), { lastSuccess: '2024-06-10T12:00:00Z' }));
    await waitFor(() => expect(titles()).toHaveLength(2));

    answer = deferred();
    fireEvent.click(refresh());
    expect(refresh().disabled).toBe(true);
    expect(refresh().textContent).toBe('⟳');
    expect(titles()).toEqual(['Story 1', 'Story 2']);
    answer.reject('Failed to fetch feed: timed out');
    await waitFor(() => expect(document.querySelector('.refresh-failed')).not.toBeNull());
    expect(document.querySelector('.refresh-failed')!.textContent).toBe(
      `Refresh failed (Timed out) · last updated ${new Date('2024-06-10T12:00:00Z').toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'short' })}`,
    );
    expect(titles()).toEqual(['Story 1', 'Story 2']);
    expect(root().className).toBe('quorvel-tile compact');
    expect(errors).toHaveBeenCalledWith('Error fetching feed:', 'Failed to fetch feed: timed out');

    answer = deferred();
    fireEvent.click(refresh());
    answer.resolve(listed([item(7)]));
    await waitFor(() => expect(titles()).toEqual(['Story 7']));
    expect(document.querySelector('.refresh-failed')).toBeNull();
    expect(host.callsOf('fetch_rss_feed')).toHaveLength(3);
  });

  it('fetches again when the feed url changes, and only the latest answer counts', async () => {
    const answers = [deferred<StoredItems>(), deferred<StoredItems>()];
    let calls = 0;
    const host: FakeHost = new FakeHost({ fetch_rss_feed: () => answers[calls++].promise });
    const { rerender } = render(<FeedTile tile={tileOf()} feed={feed} />);
    await settle();
    rerender(<FeedTile tile={tileOf()} feed={{ ...feed, url: 'https://other.example/rss' }} />);
    await settle();
    expect(host.callsOf('fetch_rss_feed').map((a) => a.url)).toEqual(['https://news.example/rss', 'https://other.example/rss']);
    answers[1].resolve(listed([item(2)]));
    await waitFor(() => expect(titles()).toEqual(['Story 2']));
    answers[0].resolve(listed([item(1)]));
    await settle();
    expect(titles()).toEqual(['Story 2']);
  });

  it('ignores an answer that arrives after the tile is gone', async () => {
    const answer = deferred<StoredItems>();
    const failure = deferred<StoredItems>();
    new FakeHost({ fetch_rss_feed: (args) => (args.feedId === 'feed-1' ? answer.promise : failure.promise) });
    const first = render(<FeedTile tile={tileOf()} feed={feed} />);
    const second = render(<FeedTile tile={tileOf()} feed={{ ...feed, id: 'feed-2' }} />);
    await settle();
    first.unmount();
    second.unmount();
    answer.resolve(listed(items(3)));
    failure.reject('Failed to fetch feed: late');
    await settle();
    expect(errors).not.toHaveBeenCalled();
    expect(document.body.innerHTML).toBe('<div></div><div></div>');
  });

  it('opens a clicked item, marks it read in the store and counts it off the unread count', async () => {
    const host = new FakeHost({
      fetch_rss_feed: () => listed([item(1), item(2), item(3, { read: true }), item(4, { link: null })]),
      open_url: () => {
        throw 'Failed to open URL: no handler';
      },
      mark_items_read: () => 1,
    });
    render(<FeedTile tile={tileOf()} feed={feed} />);
    await waitFor(() => expect(titles()).toHaveLength(4));
    expect(document.querySelector('.unread-count')!.textContent).toBe('3');
    fireEvent.click(screen.getByText('Story 2'));
    await settle();
    expect(host.callsOf('open_url')).toEqual([{ url: 'https://news.example/2' }]);
    expect(host.callsOf('mark_items_read')).toEqual([{ feedId: 'feed-1', ids: ['item-2'], read: true }]);
    expect(Array.from(document.querySelectorAll('li')).map((li) => li.className)).toEqual([
      'item unread',
      'item read',
      'item read',
      'item unread',
    ]);
    expect(document.querySelector('.unread-count')!.textContent).toBe('2');
    // A read item opens without marking it again; one without a link opens nothing.
    fireEvent.click(screen.getByText('Story 3'));
    fireEvent.click(screen.getByText('Story 4'));
    await settle();
    expect(host.callsOf('open_url')).toEqual([{ url: 'https://news.example/2' }, { url: 'https://news.example/3' }]);
    expect(host.callsOf('mark_items_read').map((args) => args.ids)).toEqual([['item-2'], ['item-4']]);
    expect(host.callsOf('fetch_rss_feed')).toHaveLength(1);
    expect(errors).not.toHaveBeenCalled();
  });

  it('marks all items read and undoes exactly that', async () => {
    const host = new FakeHost({
      fetch_rss_feed: () => listed([item(1), item(2, { read: true }), item(3)]),
      mark_feed_read: () => ['item-1', 'item-3', 'item-40'],
      mark_items_read: () => 3,
    });
    render(<FeedTile tile={tileOf()} feed={feed} />);
    await waitFor(() => expect(titles()).toHaveLength(3));
    // Its tooltip is the page's own, which goes with the button: the
    // desktop's tooltip of a title stayed after the button was gone.
    expect(document.querySelector('.btn-mark-read')!.getAttribute('data-tooltip')).toBe('Mark all as read');
    expect(document.querySelector('.tile-header [title="Mark all as read"]')).toBeNull();
    fireEvent.click(document.querySelector('.btn-mark-read')!);
    await waitFor(() => expect(document.querySelectorAll('li.read')).toHaveLength(3));
    expect(host.callsOf('mark_feed_read')).toEqual([{ feedId: 'feed-1' }]);
    expect(document.querySelector('.unread-count')).toBeNull();
    expect(document.querySelector('.btn-mark-read')).toBeNull();
    expect(document.querySelector('.tile-note')!.textContent).toBe('3 items marked read Undo');

    fireEvent.click(screen.getByText('Undo'));
    await waitFor(() => expect(document.querySelectorAll('li.unread')).toHaveLength(2));
    expect(host.callsOf('mark_items_read')).toEqual([{ feedId: 'feed-1', ids: ['item-1', 'item-3', 'item-40'], read: false }]);
    // The count covers the feed's items beyond the ones shown too.
    expect(document.querySelector('.unread-count')!.textContent).toBe('3');
    expect(document.querySelector('.tile-note')).toBeNull();
    expect(Array.from(document.querySelectorAll('li')).map((li) => li.className)).toEqual(['item unread', 'item read', 'item unread']);
  });

  describe('with the window', () => {
    const NOT_A_FEED = 'Unable to parse feed as RSS or Atom';
    const UNREACHABLE = "Failed to fetch feed: error sending request for url (https://news.example/rss): Couldn't connect to server";
    const renderIn = (events: TileEvents, networkDown = false, tileFeed: Feed = feed) =>
      render(
        <TileEventsContext.Provider value={events}>
          <NetworkDownContext.Provider value={networkDown}>
            <FeedTile tile={tileOf()} feed={tileFeed} />
          </NetworkDownContext.Provider>
        </TileEventsContext.Provider>,
      );

    it("offers the feeds that the address's web page links to, looks once per address, and hands the chosen one to the window", async () => {
      const pageFeeds: DiscoveredFeed[] = [
        { url: 'https://news.example/feed.xml', title: 'News', type: 'application/rss+xml' },
        { url: 'https://news.example/atom.xml', title: '', type: 'application/atom+xml' },
      ];
      const host = new FakeHost({
        fetch_rss_feed: () => Promise.reject(NOT_A_FEED),
        load_stored_items: () => listed([]),
        discover_feed: () => ({ kind: 'page', url: 'https://news.example/rss', feeds: pageFeeds }),
      });
      const taken: Array<[string, DiscoveredFeed]> = [];
      const reports: Array<[string, unknown]> = [];
      renderIn(
        new TileEvents({ onUseFoundFeed: (id, found) => taken.push([id, found]), onReport: (id, outcome) => reports.push([id, outcome]) }),
      );
      await waitFor(() => expect(screen.getByText('This is a web page with a feed: subscribe to it instead?')).not.toBeNull());
      expect(document.querySelector('.error-message')!.textContent).toBe(NOT_A_FEED);
      expect(Array.from(document.querySelectorAll('.page-feeds button')).map((b) => b.textContent)).toEqual([
        'Use News',
        'Use https://news.example/atom.xml',
      ]);
      fireEvent.click(refresh());
      await settle();
      expect(host.callsOf('discover_feed')).toEqual([{ url: 'https://news.example/rss' }]);
      expect(reports).toEqual([
        ['feed-1', 'page'],
        ['feed-1', 'page'],
      ]);
      fireEvent.click(screen.getByText('Use News'));
      expect(taken).toEqual([['feed-1', pageFeeds[0]]]);
    });

    it('offers nothing when the page links to no feed', async () => {
      new FakeHost({
        fetch_rss_feed: () => Promise.reject(NOT_A_FEED),
        load_stored_items: () => listed([]),
        discover_feed: () => ({ kind: 'page', url: 'https://news.example/rss', feeds: [] }),
      });
      renderIn(new TileEvents({ onUseFoundFeed: () => undefined }));
      await waitFor(() => expect(document.querySelector('.error-message')).not.toBeNull());
      await settle();
      expect(document.querySelector('.page-feeds')).toBeNull();
    });

    it.each([
      ['an unreachable server, while the window says the network is down', UNREACHABLE, true, 'Waiting for the network'],
      ['an unreachable server otherwise', UNREACHABLE, false, "Couldn't connect to server"],
      [
        'a server that answers badly, while the network is down',
        'Failed to fetch feed: HTTP status server error (500) for url (x)',
        true,
        'The server answered HTTP 500',
      ],
    ])('says for %s: %s', async (_what, failure, down, shown) => {
      new FakeHost({ fetch_rss_feed: () => Promise.reject(failure), load_stored_items: () => listed([]) });
      renderIn(new TileEvents(), down);
      await waitFor(() => expect(root().className).toBe('quorvel-tile error'));
      expect(document.querySelector('.tile-content')!.textContent).toContain(shown);
      expect(document.querySelector('.error-message') === null).toBe(shown === 'Waiting for the network');
    });

    it("refreshes at the window's request and takes its marks", async () => {
      let answers = 0;
      const host = new FakeHost({ fetch_rss_feed: () => listed([item(1), item(2)], { unreadCount: 7, lastSuccess: String(++answers) }) });
      const events = new TileEvents();
      renderIn(events);
      await waitFor(() => expect(titles()).toHaveLength(2));
      act(() => events.send({ kind: 'refresh' }));
      await settle();
      expect(host.callsOf('fetch_rss_feed')).toHaveLength(2);
      act(() => events.send({ kind: 'marked-read', feedIds: new Set(['feed-2']) }));
      expect(document.querySelectorAll('li.unread')).toHaveLength(2);
      act(() => events.send({ kind: 'marked-read', feedIds: new Set(['feed-1', 'feed-2']) }));
      expect(document.querySelectorAll('li.read')).toHaveLength(2);
      expect(document.querySelector('.unread-count')).toBeNull();
      act(() => events.send({ kind: 'marked-unread', feedId: 'feed-1', ids: ['item-2'] }));
      expect(Array.from(document.querySelectorAll('li')).map((li) => li.className)).toEqual(['item read', 'item unread']);
      expect(document.querySelector('.unread-count')!.textContent).toBe('1');
    });
  });

  describe('start from the store', () => {
    const stored = (extra: Record<string, unknown> = {}) => ({
      items: [item(8, { read: true }), item(9)],
      unreadCount: 5,
      lastSuccess: '2024-06-09T08:30:00Z',
      lastFailure: null,
      movedTo: null,
      ...extra,
    });

    it('shows the stored items at once with the refresh button loading, then the fetched list', async () => {
      const answer = deferred<StoredItems>();
      const host = new FakeHost({ fetch_rss_feed: () => answer.promise, load_stored_items: () => stored() });
      render(<FeedTile tile={tileOf()} feed={feed} />);
      await waitFor(() => expect(titles()).toEqual(['Story 8', 'Story 9']));
      expect(host.callsOf('load_stored_items')).toEqual([{ feedId: 'feed-1', limit: 10 }]);
      expect(refresh().disabled).toBe(true);
      expect(document.querySelector('.unread-count')!.textContent).toBe('5');
      expect(Array.from(document.querySelectorAll('li')).map((li) => li.className)).toEqual(['item read', 'item unread']);
      answer.resolve(listed([item(10), item(9)]));
      await waitFor(() => expect(titles()).toEqual(['Story 10', 'Story 9']));
      expect(refresh().disabled).toBe(false);
      expect(document.querySelector('.unread-count')!.textContent).toBe('2');
    });

    it('keeps a fetched list that arrives before the stored one', async () => {
      const storedAnswer = deferred<unknown>();
      new FakeHost({ fetch_rss_feed: () => listed([item(1)]), load_stored_items: () => storedAnswer.promise });
      render(<FeedTile tile={tileOf()} feed={feed} />);
      await waitFor(() => expect(titles()).toEqual(['Story 1']));
      storedAnswer.resolve(stored());
      await settle();
      expect(titles()).toEqual(['Story 1']);
    });

    it('offline, keeps the stored items and says when the feed last refreshed', async () => {
      const storedAnswer = deferred<unknown>();
      new FakeHost({
        fetch_rss_feed: () => {
          throw 'Failed to fetch feed: error sending request';
        },
        load_stored_items: () => storedAnswer.promise,
      });
      render(<FeedTile tile={tileOf()} feed={feed} />);
      // The failure comes first: the error view, until the stored items arrive.
      await waitFor(() => expect(root().className).toBe('quorvel-tile error'));
      storedAnswer.resolve(stored());
      await waitFor(() => expect(titles()).toEqual(['Story 8', 'Story 9']));
      expect(root().className).toBe('quorvel-tile compact');
      expect(document.querySelector('.refresh-failed')!.textContent).toContain('Refresh failed (Error sending request) · last updated ');
      expect(document.querySelector('.refresh-failed')!.textContent).not.toContain('never');
    });

    describe('handed over by the page at start', () => {
      const renderWith = (feeds: Map<string, StoredItems> | null) =>
        render(
          <StartItemsContext.Provider value={{ feeds }}>
            <FeedTile tile={tileOf()} feed={feed} />
          </StartItemsContext.Provider>,
        );

      it('lists them from its first display, asks the store nothing and keeps them when the fetch fails', async () => {
        const failure = deferred<StoredItems>();
        const host = new FakeHost({ fetch_rss_feed: () => failure.promise });
        const handed = stored({ items: [item(8, { read: true, content: '<p>long</p>' }), item(9)] });
        renderWith(new Map([['feed-1', handed]]));
        expect(titles()).toEqual(['Story 8', 'Story 9']);
        expect(document.querySelector('.unread-count')!.textContent).toBe('5');
        expect(refresh().disabled).toBe(true);
        await settle();
        expect(host.callsOf('fetch_rss_feed')).toHaveLength(1);
        expect(host.callsOf('load_stored_items')).toEqual([]);
        failure.reject('Failed to fetch feed: offline');
        await waitFor(() => expect(document.querySelector('.refresh-failed')).not.toBeNull());
        expect(titles()).toEqual(['Story 8', 'Story 9']);
        expect(document.querySelector('.refresh-failed')!.textContent).not.toContain('never');
      });

      it.each([
        ['the answer has no entry for the feed', new Map([['feed-2', stored()]]), []],
        ['the feed has nothing stored', new Map([['feed-1', stored({ items: [], unreadCount: 0 })]]), []],
        ['the store did not answer in time', null, [{ feedId: 'feed-1', limit: 10 }]],
      ])('shows the loading view when %s, and asks the store only then', async (_, feeds, asked) => {
        const host = new FakeHost({ fetch_rss_feed: () => deferred().promise, load_stored_items: () => stored({ items: [] }) });
        renderWith(feeds);
        expect(screen.getByText('Loading...')).not.toBeNull();
        await settle();
        expect(host.callsOf('load_stored_items')).toEqual(asked);
      });
    });

    it('without stored items shows the loading view and the error view as before', async () => {
      new FakeHost({
        fetch_rss_feed: () => {
          throw 'Failed to fetch feed: offline';
        },
        load_stored_items: () => stored({ items: [], unreadCount: 0, lastSuccess: null }),
      });
      render(<FeedTile tile={tileOf()} feed={feed} />);
      await waitFor(() => expect(screen.getByText('Offline')).not.toBeNull());
      expect(root().className).toBe('quorvel-tile error');
    });
  });

  it('takes a permanent move from the answer and hands it to its parent, without asking for the status', async () => {
    const host = new FakeHost({ fetch_rss_feed: () => listed([item(1)], { movedTo: 'https://moved.example/rss' }) });
    const moves: string[][] = [];
    render(<FeedTile tile={tileOf()} feed={feed} onFeedMoved={(id, url) => moves.push([id, url])} />);
    await waitFor(() => expect(moves).toEqual([['feed-1', 'https://moved.example/rss']]));
    await settle();
    expect(host.calls.map((call) => call.cmd)).toEqual(['fetch_rss_feed', 'load_stored_items']);
  });

  describe('an answer that changes nothing on view', () => {
    // The element types of every vnode the page creates; a list rendered again creates its <li>s again.
    let created: string[] = [];
    let previous: typeof options.vnode;
    beforeEach(() => {
      previous = options.vnode;
      options.vnode = (vnode) => {
        if (typeof vnode.type === 'string') created.push(vnode.type);
        previous?.(vnode);
      };
    });
    afterEach(() => {
      options.vnode = previous;
    });

    const before = [item(1), item(2, { read: true })];
    it.each([
      ['the same items as new objects', [item(1), item(2, { read: true })], false],
      ['a read mark changed', [item(1, { read: true }), item(2, { read: true })], true],
      ['a title changed', [item(1, { title: 'Story 1, updated' }), item(2, { read: true })], true],
      ['the order changed', [item(2, { read: true }), item(1)], true],
      ['a new item', [item(3), item(1), item(2, { read: true })], true],
    ])('%s: renders the list again only for a change, and takes the unread count either way', async (_, after, rendered) => {
      let answer = deferred<StoredItems>();
      new FakeHost({ fetch_rss_feed: () => answer.promise });
      render(<FeedTile tile={tileOf({ displayMode: 'detailed' })} feed={feed} />);
      await settle();
      answer.resolve(listed(before, { unreadCount: 4 }));
      await waitFor(() => expect(titles()).toHaveLength(2));
      const elements = Array.from(document.querySelectorAll('li'));

      created = [];
      answer = deferred();
      fireEvent.click(refresh());
      answer.resolve(listed(after, { unreadCount: 5 }));
      await waitFor(() => expect(document.querySelector('.unread-count')!.textContent).toBe('5'));
      expect(refresh().disabled).toBe(false);
      expect(created.includes('li')).toBe(rendered);
      expect(titles()).toEqual(after.map((entry) => entry.title));
      expect(Array.from(document.querySelectorAll('li')).map((li) => li.className)).toEqual(
        after.map((entry) => (entry.read ? 'item read' : 'item unread')),
      );
      if (!rendered) expect(Array.from(document.querySelectorAll('li'))).toEqual(elements);
    });
  });

  describe('background refresh', () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it("refreshes every interval at the feed's own offset, skips while offline, and keeps items on a null answer", async () => {
      vi.useFakeTimers();
      let answer: StoredItems | null = listed([item(2)]);
      const host = new FakeHost({ fetch_rss_feed: () => listed([item(1)]), refresh_feed: () => answer });
      render(<FeedTile tile={tileOf()} feed={{ ...feed, refreshInterval: 10 }} />);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(titles()).toEqual(['Story 1']);
      const offset = refreshOffset('feed-1', 600_000);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(offset - 1);
      });
      expect(host.callsOf('refresh_feed')).toHaveLength(0);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      expect(host.callsOf('refresh_feed')).toEqual([{ url: 'https://news.example/rss', feedId: 'feed-1', limit: 10 }]);
      expect(titles()).toEqual(['Story 2']);

      answer = null; // the server asked to wait
      await act(async () => {
        await vi.advanceTimersByTimeAsync(600_000);
      });
      expect(host.callsOf('refresh_feed')).toHaveLength(2);
      expect(titles()).toEqual(['Story 2']);

      const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(600_000);
      });
      expect(host.callsOf('refresh_feed')).toHaveLength(2);
      online.mockRestore();
      expect(host.callsOf('fetch_rss_feed')).toHaveLength(1);
    });

    it('uses 30 minutes when the stored interval is missing', async () => {
      vi.useFakeTimers();
      const host = new FakeHost({ fetch_rss_feed: () => listed([item(1)]), refresh_feed: () => null });
      render(<FeedTile tile={tileOf()} feed={{ ...feed, refreshInterval: undefined as unknown as number }} />);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(30 * 60_000);
      });
      expect(host.callsOf('refresh_feed')).toHaveLength(1);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(30 * 60_000);
      });
      expect(host.callsOf('refresh_feed')).toHaveLength(2);
    });
  });

  it('never asks the host to open a link that is not a web link, by click or by Enter', async () => {
    const links = [
      'mailto:x@y.test?attach=/etc/passwd',
      'tel:5551234',
      'javascript:alert(1)',
      'file:///etc/passwd',
      'HTTPS://news.example/5',
      'https://news.example/6',
    ];
    const host = new FakeHost({
      fetch_rss_feed: () => listed(links.map((link, k) => item(k + 1, { link }))),
      open_url: () => undefined,
      mark_items_read: () => 1,
    });
    render(<FeedTile tile={tileOf()} feed={feed} />);
    await waitFor(() => expect(titles()).toHaveLength(links.length));
    for (let n = 1; n <= links.length; n++) {
      fireEvent.click(screen.getByText(`Story ${n}`));
      fireEvent.keyDown(screen.getAllByRole('link')[n - 1], { key: 'Enter' });
    }
    await settle();
    expect(host.callsOf('open_url')).toEqual([{ url: 'https://news.example/6' }, { url: 'https://news.example/6' }]);
  });

  it('opens an item with Enter on its link, and names the refresh button, the list and the menu by the feed', async () => {
    const host = new FakeHost({ fetch_rss_feed: () => listed(items(2)), open_url: () => undefined });
    render(<FeedTile tile={tileOf()} feed={feed} menuEntries={() => []} />);
    await waitFor(() => expect(titles()).toHaveLength(2));
    const links = screen.getAllByRole('link');
    expect(links.map((link) => [link.textContent, link.tabIndex])).toEqual([
      ['Story 1', 0],
      ['Story 2', 0],
    ]);
    fireEvent.keyDown(links[1], { key: ' ' });
    fireEvent.keyDown(links[1], { key: 'Enter' });
    await settle();
    expect(host.callsOf('open_url')).toEqual([{ url: 'https://news.example/2' }]);
    expect(refresh().getAttribute('aria-label')).toBe('Refresh Example News');
    expect(screen.getByRole('list', { name: 'Example News' })).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Actions for Example News' }).getAttribute('aria-haspopup')).toBe('menu');
  });

  describe('display modes', () => {
    // 150 code units end inside the emoji: the cut counts code units, not characters.
    const long = 'x'.repeat(149) + '😀' + 'tail';
    const modeItems = [
      item(1, { description: 'Forty characters of description, exactly' }),
      item(2, { description: '', thumbnail: null }),
      item(3, { description: long, thumbnail: '' }),
    ];
    const view = async (displayMode: string) => {
      new FakeHost({ fetch_rss_feed: () => listed(modeItems) });
      render(<FeedTile tile={tileOf({ displayMode })} feed={feed} />);
      await waitFor(() => expect(titles()).toHaveLength(3));
      return {
        className: root().className,
        descriptions: Array.from(document.querySelectorAll('.item-description')).map((e) => e.textContent),
        thumbnails: Array.from(document.querySelectorAll('img.item-thumbnail')).map((e) => [e.getAttribute('src'), e.getAttribute('alt')]),
        dates: document.querySelectorAll('.item-date').length,
      };
    };

    it.each([
      ['compact', 'quorvel-tile compact', [], []],
      ['detailed', 'quorvel-tile detailed', ['Forty characters of description, exactly...', long.slice(0, 150) + '...'], []],
      ['image-focus', 'quorvel-tile image-focus', [], [['https://news.example/1.jpg', 'Story 1']]],
      ['gallery', 'quorvel-tile gallery', [], []],
    ])('%s', async (mode, className, descriptions, thumbnails) => {
      expect(await view(mode)).toEqual({ className, descriptions, thumbnails, dates: 3 });
    });
  });

  it('applies the stored colours inline in the content view only', async () => {
    new FakeHost({ fetch_rss_feed: () => listed([]) });
    render(<FeedTile tile={tileOf({ style: { backgroundColor: 'rgb(1, 2, 3)', textColor: '', borderColor: 'red' } })} feed={feed} />);
    expect(root().getAttribute('style')).toBeNull();
    await waitFor(() => expect(screen.getByText('No items')).not.toBeNull());
    expect(root().style.backgroundColor).toBe('rgb(1, 2, 3)');
    expect(root().style.borderColor).toBe('red');
    expect(root().style.color).toBe('');
  });

  it('shows markup in feed texts as plain text', async () => {
    const markup = '<img src=x onerror="window.pwned=1"><b>bold</b>';
    new FakeHost({ fetch_rss_feed: () => listed([item(1, { title: markup, description: markup, pubDate: null, pubDateRaw: markup })]) });
    render(<FeedTile tile={tileOf({ displayMode: 'detailed' })} feed={{ ...feed, title: markup }} />);
    await waitFor(() => expect(titles()).toEqual([markup]));
    expect(document.querySelector('h3')!.textContent).toBe(markup);
    expect(document.querySelector('.item-description')!.textContent).toBe(markup + '...');
    expect(document.querySelector('.item-date')!.textContent).toBe(markup);
    expect(document.querySelector('b')).toBeNull();
    expect(document.querySelectorAll('img')).toHaveLength(0);
  });
});

describe('date text', () => {
  const format = (year: number, month: number, day: number) =>
    new Date(year, month - 1, day).toLocaleDateString(undefined, { year: 'numeric', month: 'numeric', day: 'numeric' });
  const zone = process.env.TZ;
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each([
    ['Asia/Tokyo', '2024-06-09T23:30:00Z', [2024, 6, 10]],
    ['America/New_York', '2024-06-10T02:00:00Z', [2024, 6, 9]],
    ['UTC', '2024-06-10T00:00:00Z', [2024, 6, 10]],
  ] as const)('shows the local date in %s', (tz, pubDate, [y, m, d]) => {
    process.env.TZ = tz;
    expect(itemDateText(pubDate, 'raw')).toBe(format(y, m, d));
  });

  it('is numeric day, month and year in the default locale', () => {
    process.env.TZ = 'UTC';
    expect(itemDateText('2024-06-10T12:00:00Z', null)).toBe(
      new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'numeric', day: 'numeric' }).format(Date.UTC(2024, 5, 10, 12)),
    );
  });

  it.each([
    ['not a date', 'Mon, 10 Juni 2024', 'Mon, 10 Juni 2024'],
    ['not a date', '', 'Date unavailable'],
    ['not a date', null, 'Date unavailable'],
    [null, 'Yesterday', 'Yesterday'],
    ['', undefined, 'Date unavailable'],
  ])('falls back for pubDate %j and pubDateRaw %j', (pubDate, raw, shown) => {
    expect(itemDateText(pubDate, raw)).toBe(shown);
  });
});
