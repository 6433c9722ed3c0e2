import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Feed } from './document';
import { FeedManager } from './FeedManager';

const feeds: Feed[] = [
  { id: 'feed-1', title: 'One', url: 'https://one.example/rss', refreshInterval: 30 },
  { id: 'feed-2', title: '<i>Two</i>', url: 'https://two.example/' + 'very/'.repeat(40), refreshInterval: 30 },
];

function open(list: Feed[] = []) {
  const actions = { onAddFeed: vi.fn(), onRemoveFeed: vi.fn(), onClose: vi.fn() };
  render(<FeedManager feeds={list} {...actions} />);
  return actions;
}

const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const typeInto = (id: string, value: string) => fireEvent.input(field(id), { target: { value } });
const submit = () => fireEvent.submit(document.querySelector('form')!);
const errorText = () => document.querySelector('.error-message')?.textContent ?? null;

describe('FeedManager', () => {
  afterEach(cleanup);

  it('lays out the form, the quick-add entries and an empty list', () => {
    open();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Manage Feeds');
    expect(Array.from(document.querySelectorAll('label')).map((l) => [l.htmlFor, l.textContent])).toEqual([
      ['feed-title', 'Title (optional)'],
      ['feed-url', 'RSS Feed URL *'],
    ]);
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

  it.each([
    [
      'a plain address',
      '',
      'https://blog.example/feed.xml',
      { title: 'https://blog.example/feed.xml', url: 'https://blog.example/feed.xml' },
    ],
    [
      'spaces around the address and no title',
      '',
      '  https://blog.example/rss ',
      { title: '  https://blog.example/rss ', url: 'https://blog.example/rss' },
    ],
    ['a title of spaces', '   ', 'https://blog.example/rss', { title: 'https://blog.example/rss', url: 'https://blog.example/rss' }],
    ['a title with spaces', '  My Blog  ', 'https://blog.example/rss', { title: 'My Blog', url: 'https://blog.example/rss' }],
    ['a scheme other than http', '', 'ftp://files.example/feed', { title: 'ftp://files.example/feed', url: 'ftp://files.example/feed' }],
  ])('adds %s and empties the fields', (_, title, url, expected) => {
    vi.spyOn(Date, 'now').mockReturnValue(1718000000042);
    const { onAddFeed } = open();
    typeInto('feed-title', title);
    typeInto('feed-url', url);
    submit();
    expect(onAddFeed).toHaveBeenCalledTimes(1);
    expect(onAddFeed.mock.calls[0][0]).toEqual({ id: 'feed-1718000000042', ...expected, refreshInterval: 30 });
    expect(Object.keys(onAddFeed.mock.calls[0][0])).toEqual(['id', 'title', 'url', 'refreshInterval']);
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

  it('fills the fields from quick add while an error stays, and the next add clears it', () => {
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
