import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Feed } from './document';
import { deferred, FakeHost } from './fake-host';
import { FeedManager, LISTED_AT_MOST } from './FeedManager';
import type { ImportedFeed } from './subscriptions';

const feeds: Feed[] = [
  { id: 'feed-1', title: 'One', url: 'https://one.example/rss', refreshInterval: 30 },
  { id: 'feed-2', title: '<i>Two</i>', url: 'https://two.example/' + 'very/'.repeat(40), refreshInterval: 30 },
];

function open(list: Feed[] = []) {
  const actions = { onAddFeed: vi.fn(), onRemoveFeed: vi.fn(), onImportFeeds: vi.fn(), onRenameFeed: vi.fn(), onClose: vi.fn() };
  render(<FeedManager feeds={list} {...actions} />);
  return actions;
}

const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const typeInto = (id: string, value: string) => fireEvent.input(field(id), { target: { value } });
const submit = () => fireEvent.submit(document.querySelector('form')!);
const errorText = () => document.querySelector('.error-message')?.textContent ?? null;

describe('FeedManager', () => {
  afterEach(() => {
    cleanup();
    FakeHost.uninstall();
  });

  it('lists a long list in part, and its filter finds the others by title or address', () => {
    const many = Array.from({ length: LISTED_AT_MOST + 150 }, (_, n) => ({
      id: `feed-${n}`,
      title: `Feed ${n}`,
      url: `https://site-${n}.example/rss`,
      refreshInterval: 30,
    }));
    open(many);
    const listed = () => Array.from(document.querySelectorAll('.feeds-list .feed-item h4'), (h) => h.textContent);
    const note = () => document.querySelector('.feeds-filter-note')?.textContent ?? null;
    expect(listed()).toHaveLength(LISTED_AT_MOST);
    expect(note()).toBe(`Showing ${LISTED_AT_MOST} of ${many.length} feeds`);
    expect(screen.getByRole('heading', { name: `Your Feeds (${many.length})` })).toBeTruthy();
    typeInto('feeds-filter', 'FEED 24');
    expect(listed()).toEqual(['Feed 24', ...Array.from({ length: 10 }, (_, n) => `Feed ${240 + n}`)]);
    expect(note()).toBeNull();
    typeInto('feeds-filter', 'site-249.');
    expect(listed()).toEqual(['Feed 249']);
  });
  it('lays out the form, address first and focused, the quick-add entries and an empty list', () => {
    open();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Manage Feeds');
    expect(Array.from(document.querySelectorAll('label')).map((l) => [l.htmlFor, l.textContent])).toEqual([
      ['feed-url', 'RSS Feed URL *'],
      ['feed-title', 'Title (optional)'],
    ]);
    expect(document.activeElement).toBe(field('feed-url'));
    expect(field('feed-title').placeholder).toBe('My Favorite Blog');
    expect(field('feed-url').required).toBe(true);
    expect(field('feed-title').required).toBe(false);
    expect(field('feed-url').placeholder).toMatch(/^https:\/\/[^/]+\/feed\.xml$/);
    const submitButton = document.querySelector('button[type=submit]') as HTMLButtonElement;
    expect([submitButton.className, submitButton.textContent, submitButton.disabled]).toEqual(['btn-primary', 'Add Feed', false]);
    // Quick-add buttons stand outside the form, so they can never submit it.
    const quick = Array.from(document.querySelectorAll('.quick-add-buttons button')) as HTMLButtonElement[];
    expect(quick.map((b) => [b.className, b.textContent, b.closest('form')])).toEqual([
      ['btn-secondary btn-small', 'Hacker News', null],
      ['btn-secondary btn-small', 'TechCrunch', null],
      ['btn-secondary btn-small', 'The Verge', null],
      ['btn-secondary btn-small', 'Reddit - Programming', null],
    ]);
    expect(screen.getByText('Your Feeds (0)').tagName).toBe('H3');
    expect(document.querySelector('.empty-message')!.textContent).toBe('No feeds added yet');
  });

  it("shows each feed's refresh interval and reports a change", () => {
    const onChangeInterval = vi.fn();
    render(
      <FeedManager
        feeds={[feeds[0], { ...feeds[1], refreshInterval: 7 }]}
        onAddFeed={vi.fn()}
        onRemoveFeed={vi.fn()}
        onImportFeeds={vi.fn()}
        onRenameFeed={vi.fn()}
        onChangeInterval={onChangeInterval}
        onClose={vi.fn()}
      />,
    );
    const selects = Array.from(document.querySelectorAll('select.feed-interval')) as HTMLSelectElement[];
    expect(selects.map((s) => s.value)).toEqual(['30', '7']);
    expect(selects[0].getAttribute('aria-label')).toBe('Refresh One');
    // A stored value outside the choices is offered as it is.
    expect(Array.from(selects[1].options).map((o) => o.textContent)).toContain('every 7 minutes');
    expect(Array.from(selects[0].options).map((o) => o.textContent)).toEqual([
      'every 5 minutes',
      'every 15 minutes',
      'every 30 minutes',
      'every hour',
      'every 2 hours',
      'every 6 hours',
      'every 12 hours',
      'every 24 hours',
    ]);
    fireEvent.change(selects[0], { target: { value: '60' } });
    expect(onChangeInterval).toHaveBeenCalledWith('feed-1', 60);
  });

  it('lists the feeds as plain text and removes one at once', () => {
    const { onRemoveFeed } = open(feeds);
    expect(screen.getByText('Your Feeds (2)')).not.toBeNull();
    expect(
      Array.from(document.querySelectorAll('.feed-item')).map((li) => [
        li.querySelector('h4')!.textContent,
        li.querySelector('.feed-url')!.textContent,
      ]),
    ).toEqual(feeds.map((f) => [f.title, f.url]));
    expect(document.querySelector('i')).toBeNull();
    fireEvent.click(screen.getAllByText('Remove')[1]);
    expect(onRemoveFeed).toHaveBeenCalledWith('feed-2');
  });

  // Without a host to ask, an address is added as typed; a feed without a
  // typed title waits for the feed's own.
  it.each([
    [
      'a plain address',
      '',
      'https://blog.example/feed.xml',
      { title: 'https://blog.example/feed.xml', url: 'https://blog.example/feed.xml', titleFromFeed: true },
    ],
    [
      'spaces around the address and no title',
      '',
      '  https://blog.example/rss ',
      { title: '  https://blog.example/rss ', url: 'https://blog.example/rss', titleFromFeed: true },
    ],
    [
      'a title of spaces',
      '   ',
      'https://blog.example/rss',
      { title: 'https://blog.example/rss', url: 'https://blog.example/rss', titleFromFeed: true },
    ],
    ['a title with spaces', '  My Blog  ', 'https://blog.example/rss', { title: 'My Blog', url: 'https://blog.example/rss' }],
    [
      'a scheme other than http',
      '',
      'ftp://files.example/feed',
      { title: 'ftp://files.example/feed', url: 'ftp://files.example/feed', titleFromFeed: true },
    ],
  ])('adds %s and empties the fields', async (_, title, url, expected) => {
    vi.spyOn(Date, 'now').mockReturnValue(1718000000042);
    const { onAddFeed } = open();
    typeInto('feed-title', title);
    typeInto('feed-url', url);
    submit();
    await waitFor(() => expect(onAddFeed).toHaveBeenCalledTimes(1));
    expect(onAddFeed.mock.calls[0][0]).toEqual({ id: 'feed-1718000000042', refreshInterval: 30, ...expected });
    expect(Object.keys(onAddFeed.mock.calls[0][0])).toEqual([
      'id',
      'title',
      'url',
      'refreshInterval',
      ...('titleFromFeed' in expected ? ['titleFromFeed'] : []),
    ]);
    expect([field('feed-title').value, field('feed-url').value]).toEqual(['', '']);
    expect(errorText()).toBeNull();
    vi.mocked(Date.now).mockRestore();
  });

  it.each([
    ['only white space', '   \t ', 'Please enter a feed URL'],
    ['no scheme', 'blog.example/feed.xml', 'Invalid URL format'],
    ['a no-break space around it', '\u00a0https://blog.example/rss', 'Invalid URL format'],
    ['a relative path', '/feed.xml', 'Invalid URL format'],
  ])('refuses an address of %s and keeps the fields', (_, url, message) => {
    const { onAddFeed } = open();
    typeInto('feed-title', 'Mine');
    typeInto('feed-url', url);
    submit();
    expect(errorText()).toBe(message);
    expect(onAddFeed).not.toHaveBeenCalled();
    expect([field('feed-title').value, field('feed-url').value]).toEqual(['Mine', url]);
    expect(field('feed-url').disabled).toBe(false);
    expect(document.querySelector('button[type=submit]')!.textContent).toBe('Add Feed');
  });

  it('fills the fields from quick add while an error stays, and the next add clears it', async () => {
    const { onAddFeed } = open();
    typeInto('feed-url', 'not a url');
    submit();
    expect(errorText()).toBe('Invalid URL format');
    fireEvent.click(screen.getByText('The Verge'));
    expect([field('feed-title').value, field('feed-url').value]).toEqual(['The Verge', 'https://www.theverge.com/rss/index.xml']);
    expect(errorText()).toBe('Invalid URL format');
    expect(onAddFeed).not.toHaveBeenCalled();
    submit();
    expect(errorText()).toBeNull();
    await waitFor(() => expect(onAddFeed).toHaveBeenCalled());
    expect(onAddFeed.mock.calls[0][0]).toMatchObject({ title: 'The Verge', url: 'https://www.theverge.com/rss/index.xml' });
  });

  it("uses each service's own feed address", () => {
    open();
    const filled = ['Hacker News', 'TechCrunch', 'The Verge', 'Reddit - Programming'].map((name) => {
      fireEvent.click(screen.getByText(name));
      return field('feed-url').value;
    });
    expect(filled).toEqual([
      'https://news.ycombinator.com/rss',
      'https://techcrunch.com/feed/',
      'https://www.theverge.com/rss/index.xml',
      'https://www.reddit.com/r/programming/.rss',
    ]);
  });

  it('closes on × and on a click on the overlay, not on one inside the panel', () => {
    const { onClose } = open(feeds);
    const overlay = document.querySelector('.feed-manager-overlay')!;
    const panel = document.querySelector('.feed-manager')!;
    fireEvent.mouseDown(panel);
    fireEvent.click(panel);
    fireEvent.mouseDown(field('feed-url'));
    fireEvent.click(field('feed-url'));
    // A press in the panel released over the overlay (selecting text, say).
    fireEvent.mouseDown(field('feed-url'));
    fireEvent.click(overlay);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText('×'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('FeedManager with the host: discovery, import, export, rename', () => {
  afterEach(() => {
    cleanup();
    FakeHost.uninstall();
  });

  const page = (feeds: { url: string; title: string }[]) => ({
    kind: 'page',
    url: 'https://site.example/',
    feeds: feeds.map((f) => ({ ...f, type: 'application/rss+xml' })),
  });

  it.each([
    [
      'a feed: its own title and site',
      '',
      { kind: 'feed', title: 'Site News', homePage: 'https://site.example/' },
      { title: 'Site News', url: 'https://site.example/in', htmlUrl: 'https://site.example/' },
    ],
    [
      'a feed without a title: waits for one',
      '',
      { kind: 'feed', title: '', homePage: null },
      { title: ' https://site.example/in ', url: 'https://site.example/in', titleFromFeed: true },
    ],
    [
      'a feed, with a typed title that wins',
      'Mine',
      { kind: 'feed', title: 'Site News', homePage: null },
      { title: 'Mine', url: 'https://site.example/in' },
    ],
    [
      "a page with one feed: that feed, by its link title until the feed's own comes",
      '',
      page([{ url: 'https://site.example/rss', title: 'Posts' }]),
      { title: 'Posts', url: 'https://site.example/rss', htmlUrl: 'https://site.example/', titleFromFeed: true },
    ],
    [
      'a page with one feed, with a typed title that wins',
      'Mine',
      page([{ url: 'https://site.example/rss', title: 'Posts' }]),
      { title: 'Mine', url: 'https://site.example/rss', htmlUrl: 'https://site.example/' },
    ],
    [
      'a page with one untitled feed',
      '',
      page([{ url: 'https://site.example/rss', title: '' }]),
      { title: 'https://site.example/rss', url: 'https://site.example/rss', htmlUrl: 'https://site.example/', titleFromFeed: true },
    ],
  ])('subscribes to %s', async (_, typedTitle, answer, expected) => {
    const host = new FakeHost({ discover_feed: () => answer });
    const { onAddFeed } = open();
    typeInto('feed-title', typedTitle);
    typeInto('feed-url', ' https://site.example/in ');
    submit();
    await waitFor(() => expect(onAddFeed).toHaveBeenCalledTimes(1));
    expect(host.callsOf('discover_feed')).toEqual([{ url: 'https://site.example/in' }]);
    const { id: _id, refreshInterval: _interval, ...feed } = onAddFeed.mock.calls[0][0];
    expect(feed).toEqual(expected);
    expect(field('feed-url').value).toBe('');
  });

  it('shows "Adding..." while the address is asked, and an error for a page without feeds', async () => {
    const answer = deferred();
    new FakeHost({ discover_feed: () => answer.promise });
    const { onAddFeed } = open();
    typeInto('feed-url', 'https://site.example/');
    submit();
    await waitFor(() => expect(document.querySelector('button[type=submit]')!.textContent).toBe('Adding...'));
    expect(field('feed-url').disabled).toBe(true);
    answer.resolve(page([]));
    await waitFor(() => expect(errorText()).toBe('No feed was found on that page'));
    expect(onAddFeed).not.toHaveBeenCalled();
    expect(field('feed-url').value).toBe('https://site.example/');
    expect(field('feed-url').disabled).toBe(false);
  });

  it('lists several feeds of a page and subscribes to the one chosen', async () => {
    new FakeHost({
      discover_feed: () =>
        page([
          { url: 'https://site.example/posts.xml', title: 'Posts' },
          { url: 'https://site.example/comments.xml', title: '' },
        ]),
    });
    const { onAddFeed } = open();
    typeInto('feed-url', 'https://site.example/');
    submit();
    await waitFor(() => expect(document.querySelectorAll('.discovered-feeds li')).toHaveLength(2));
    expect(onAddFeed).not.toHaveBeenCalled();
    expect(Array.from(document.querySelectorAll('.discovered-feeds h4')).map((h) => h.textContent)).toEqual([
      'Posts',
      'https://site.example/comments.xml',
    ]);
    fireEvent.click(screen.getAllByText('Subscribe')[1]);
    expect(onAddFeed.mock.calls[0][0]).toMatchObject({
      url: 'https://site.example/comments.xml',
      htmlUrl: 'https://site.example/',
      titleFromFeed: true,
    });
    expect(document.querySelector('.discovered-feeds')).toBeNull();
  });

  it('adds an address as typed when the host cannot fetch it', async () => {
    new FakeHost({
      discover_feed: () => {
        throw 'Failed to fetch feed: error sending request';
      },
    });
    const { onAddFeed } = open();
    typeInto('feed-title', 'Later');
    typeInto('feed-url', 'https://down.example/rss');
    submit();
    await waitFor(() => expect(onAddFeed).toHaveBeenCalled());
    expect(onAddFeed.mock.calls[0][0]).toMatchObject({ title: 'Later', url: 'https://down.example/rss' });
    expect(errorText()).toBeNull();
  });

  describe('a feed already subscribed', () => {
    const subscribed: Feed[] = [feeds[0], { id: 'feed-3', title: 'Three', url: 'https://site.example/rss', refreshInterval: 30 }];
    const shownEntry = () => document.querySelector('.feed-item-shown h4')?.textContent ?? null;

    it.each([
      ['typed in another spelling: no question to the host', 'HTTPS://One.Example:443/rss#top', undefined, 'One'],
      ['found as the one feed of a page', 'https://site.example/', page([{ url: 'https://site.example/rss#x', title: 'Posts' }]), 'Three'],
    ])('is not added again when %s, and "Show it" brings its entry into view', async (_, typed, answer, title) => {
      const host = new FakeHost({ discover_feed: () => answer });
      const { onAddFeed } = open(subscribed);
      typeInto('feed-url', typed);
      submit();
      await waitFor(() => expect(document.querySelector('.already-subscribed')).not.toBeNull());
      expect(document.querySelector('.already-subscribed span')!.textContent).toBe(`Already subscribed as “${title}”.`);
      expect(host.callsOf('discover_feed')).toHaveLength(answer === undefined ? 0 : 1);
      expect(onAddFeed).not.toHaveBeenCalled();
      expect(field('feed-url').value).toBe(typed);
      fireEvent.click(screen.getByText('Show it'));
      await waitFor(() => expect(shownEntry()).toBe(title));
      expect(document.activeElement).toBe(document.querySelector('.feed-item-shown'));
    });

    it('is marked among the feeds of a page, and the others can still be subscribed', async () => {
      new FakeHost({
        discover_feed: () =>
          page([
            { url: 'https://site.example/rss', title: 'Posts' },
            { url: 'https://site.example/comments.xml', title: 'Comments' },
          ]),
      });
      const { onAddFeed } = open(subscribed);
      typeInto('feed-url', 'https://site.example/');
      submit();
      await waitFor(() => expect(document.querySelectorAll('.discovered-feeds li')).toHaveLength(2));
      const entries = Array.from(document.querySelectorAll('.discovered-feeds li'));
      expect(entries.map((li) => Array.from(li.querySelectorAll('span, button'), (e) => e.textContent))).toEqual([
        ['Already subscribed', 'Show it'],
        ['Subscribe'],
      ]);
      fireEvent.click(screen.getByText('Show it'));
      await waitFor(() => expect(shownEntry()).toBe('Three'));
      fireEvent.click(screen.getByText('Subscribe'));
      expect(onAddFeed.mock.calls.map((call) => call[0].url)).toEqual(['https://site.example/comments.xml']);
    });

    it('is found in a long list through the filter', async () => {
      const many = Array.from({ length: LISTED_AT_MOST + 20 }, (_, n) => ({
        id: `feed-${n}`,
        title: `Feed ${n}`,
        url: `https://site-${n}.example/rss`,
        refreshInterval: 30,
      }));
      new FakeHost();
      open(many);
      typeInto('feed-url', 'https://site-115.example/rss');
      submit();
      fireEvent.click(await screen.findByText('Show it'));
      await waitFor(() => expect(shownEntry()).toBe('Feed 115'));
    });
  });

  const imported = (url: string, title = ''): ImportedFeed => ({ title, url, htmlUrl: null, folderPath: [] });

  it('previews an import, and adds only the new feeds when confirmed', async () => {
    const file = {
      fileName: 'old-reader.opml',
      feeds: [
        imported('https://new.example/a', 'A'),
        imported('HTTPS://ONE.example:443/rss', 'One again'), // subscribed, spelled otherwise
        imported('https://new.example/b'),
        imported('not an address'),
        imported('https://new.example/a', 'A twice'),
        imported('ftp://files.example/feed'),
      ],
    };
    const host = new FakeHost({ import_opml: () => file });
    const { onImportFeeds } = open(feeds);
    fireEvent.click(screen.getByText('Import OPML…'));
    await waitFor(() => expect(document.querySelector('.import-preview')).not.toBeNull());
    expect(host.callsOf('import_opml')).toEqual([{}]);
    expect(document.querySelector('.import-preview p')!.textContent).toBe('2 new, 1 already subscribed, 3 skipped');
    expect(onImportFeeds).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Import'));
    expect(onImportFeeds).toHaveBeenCalledWith([file.feeds[0], file.feeds[2]]);
    expect(document.querySelector('.import-preview')).toBeNull();
    await waitFor(() => expect(document.querySelector('.subscriptions-status')!.textContent).toBe('Imported 2 feeds from old-reader.opml'));
  });

  const fileOf = (fileName: string, entries: ImportedFeed[], skipped?: unknown) =>
    skipped === undefined ? { fileName, feeds: entries } : { fileName, feeds: entries, skipped };
  const previewDialog = () => screen.queryByRole('dialog', { name: /^Import from / });
  const summary = () => document.querySelector('.import-summary')?.textContent ?? null;
  const boxes = () => Array.from(document.querySelectorAll<HTMLInputElement>('.import-feeds input[type=checkbox]'));
  const listed = (selector: string) =>
    Array.from(document.querySelectorAll(`${selector} li`), (li) =>
      Array.from(li.querySelectorAll('.import-feed-title, .import-skip-reason, .import-folder'), (e) => e.textContent).join(' | '),
    );

  it('previews in a dialog of its own: each new feed ticked, what is skipped and why, the focus on Import', async () => {
    const file = fileOf(
      'old-reader.opml',
      [
        { ...imported('https://new.example/a', 'A'), folderPath: ['Tech', 'Deeper'] },
        imported('https://one.example/rss', 'One again'),
        imported('https://new.example/b'),
        imported('not an address', 'Broken'),
      ],
      [{ title: 'Saved search', reason: 'Not a feed' }],
    );
    new FakeHost({ import_opml: () => file });
    const { onClose } = open(feeds);
    fireEvent.click(screen.getByText('Import OPML…'));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Import from old-reader.opml' })).not.toBeNull());
    // The manager's form is gone meanwhile: the preview is all there is to see.
    expect(document.getElementById('feed-url')).toBeNull();
    expect(summary()).toBe('2 new, 1 already subscribed, 2 skipped');
    expect(listed('.import-feeds')).toEqual(['A | in Tech › Deeper', 'https://new.example/b']);
    expect(boxes().map((box) => box.checked)).toEqual([true, true]);
    expect(listed('.import-skipped')).toEqual(['Saved search | Not a feed', 'Broken | Not an http or https address']);
    expect(listed('.import-already')).toEqual(['One again']);
    await waitFor(() => expect(document.activeElement!.textContent).toBe('Import'));
    expect(document.querySelector('.import-preview-count')!.textContent).toBe('2 feeds will be added');

    // Escape cancels the preview, not the manager.
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(previewDialog()).toBeNull());
    expect(onClose).not.toHaveBeenCalled();
    expect(document.activeElement!.textContent).toBe('Import OPML…');
  });

  it('imports exactly the feeds left ticked, and says how many', async () => {
    const file = fileOf('f.opml', [
      imported('https://a.example/', 'A'),
      imported('https://b.example/', 'B'),
      imported('https://c.example/', 'C'),
    ]);
    new FakeHost({ import_opml: () => file });
    const { onImportFeeds } = open();
    fireEvent.click(screen.getByText('Import OPML…'));
    await waitFor(() => expect(boxes()).toHaveLength(3));
    const all = document.querySelector<HTMLInputElement>('.import-all input')!;
    fireEvent.click(boxes()[1]);
    expect([all.checked, all.indeterminate]).toEqual([false, true]);
    expect(document.querySelector('.import-preview-count')!.textContent).toBe('2 feeds will be added');
    fireEvent.click(all);
    expect(boxes().map((box) => box.checked)).toEqual([true, true, true]);
    fireEvent.click(all);
    expect(boxes().map((box) => box.checked)).toEqual([false, false, false]);
    expect((screen.getByText('Import') as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector('.import-preview-count')!.textContent).toBe('No feed ticked');
    fireEvent.click(all);
    fireEvent.click(boxes()[0]);
    fireEvent.click(boxes()[2]);
    expect(document.querySelector('.import-preview-count')!.textContent).toBe('1 feed will be added');
    fireEvent.click(screen.getByText('Import'));
    expect(onImportFeeds).toHaveBeenCalledWith([file.feeds[1]]);
    await waitFor(() => expect(document.querySelector('.subscriptions-status')?.textContent).toBe('Imported 1 feed from f.opml'));
    expect(document.activeElement!.textContent).toBe('Import OPML…');
  });

  it('counts against the feeds of the moment: those that arrive during the preview are not new', async () => {
    const file = fileOf('start.opml', [
      imported('https://a.example/', 'A'),
      imported('https://one.example/rss#x', 'One'),
      imported('https://b.example/', 'B'),
    ]);
    new FakeHost({ import_opml: () => file });
    const actions = { onAddFeed: vi.fn(), onRemoveFeed: vi.fn(), onImportFeeds: vi.fn(), onRenameFeed: vi.fn(), onClose: vi.fn() };
    // A file opened at start is read before the stored feeds have arrived.
    const view = render(<FeedManager feeds={[]} importOpenedFile {...actions} />);
    await waitFor(() => expect(summary()).toBe('3 new, 0 already subscribed, 0 skipped'));
    fireEvent.click(boxes()[2]);
    view.rerender(<FeedManager feeds={feeds} importOpenedFile {...actions} />);
    expect(summary()).toBe('2 new, 1 already subscribed, 0 skipped');
    expect(boxes().map((box) => box.checked)).toEqual([true, false]);
    fireEvent.click(screen.getByText('Import'));
    expect(actions.onImportFeeds).toHaveBeenCalledWith([file.feeds[0]]);
  });

  it('opens the chooser at once when asked to', async () => {
    const host = new FakeHost({ import_opml: () => fileOf('x.opml', [imported('https://new.example/')]) });
    const actions = { onAddFeed: vi.fn(), onRemoveFeed: vi.fn(), onImportFeeds: vi.fn(), onRenameFeed: vi.fn(), onClose: vi.fn() };
    render(<FeedManager feeds={[]} chooseImportFile {...actions} />);
    await waitFor(() => expect(summary()).toBe('1 new, 0 already subscribed, 0 skipped'));
    expect(host.callsOf('import_opml')).toEqual([{}]);
  });

  it.each([
    ['a cancelled chooser shows nothing', () => null, null],
    [
      'a malformed file shows why',
      () => {
        throw 'Failed to import subscriptions: the file is not well-formed XML (Start-end tags mismatch at byte 36)';
      },
      'Failed to import subscriptions: the file is not well-formed XML (Start-end tags mismatch at byte 36)',
    ],
  ])('imports nothing when %s', async (_, answer, error) => {
    const host = new FakeHost({ import_opml: answer });
    const { onImportFeeds } = open(feeds);
    fireEvent.click(screen.getByText('Import OPML…'));
    await waitFor(() => expect(host.calls).toHaveLength(1));
    await new Promise((done) => setTimeout(done, 0));
    expect(document.querySelector('.subscriptions-section .error-message')?.textContent ?? null).toBe(error);
    expect(document.querySelector('.import-preview')).toBeNull();
    expect(onImportFeeds).not.toHaveBeenCalled();
  });

  it('cancels a previewed import', async () => {
    new FakeHost({ import_opml: () => ({ fileName: 'x.opml', feeds: [imported('https://new.example/')] }) });
    const { onImportFeeds } = open();
    fireEvent.click(screen.getByText('Import OPML…'));
    await waitFor(() => expect(document.querySelector('.import-preview')).not.toBeNull());
    fireEvent.click(screen.getByText('Cancel'));
    expect(document.querySelector('.import-preview')).toBeNull();
    expect(onImportFeeds).not.toHaveBeenCalled();
  });

  it('exports the feeds and says where', async () => {
    const host = new FakeHost({ export_opml: () => ({ fileName: 'subscriptions.opml', count: 2 }) });
    open(feeds);
    fireEvent.click(screen.getByText('Export OPML…'));
    await waitFor(() => expect(document.querySelector('.subscriptions-status')).not.toBeNull());
    expect(document.querySelector('.subscriptions-status')!.textContent).toBe('Exported 2 feeds to subscriptions.opml');
    expect(JSON.parse(host.callsOf('export_opml')[0].data as string)).toEqual({ feeds, tiles: [] });
  });

  it('renames a feed, and a blank title or Escape changes nothing', () => {
    const { onRenameFeed } = open(feeds);
    const rename = (index: number) => fireEvent.click(screen.getAllByText('Rename')[index]);
    const input = () => document.querySelector('.rename-input') as HTMLInputElement;

    rename(1);
    expect(input().value).toBe('<i>Two</i>');
    fireEvent.input(input(), { target: { value: '  Second  ' } });
    fireEvent.click(screen.getByText('Save'));
    expect(onRenameFeed).toHaveBeenCalledWith('feed-2', 'Second');
    expect(input()).toBeNull();

    rename(0);
    fireEvent.input(input(), { target: { value: '   ' } });
    fireEvent.submit(input().closest('form')!);
    rename(0);
    fireEvent.keyDown(input(), { key: 'Escape' });
    expect(input()).toBeNull();
    expect(onRenameFeed).toHaveBeenCalledTimes(1);
  });
});
