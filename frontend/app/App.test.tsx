import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { useContext } from 'preact/hooks';
import { describe, expect, it, vi } from 'vitest';
import { setUpComponentTests } from './component-test';
import { App } from './App';
import type { Feed, Tile } from './document';
import { FakeHost } from './fake-host';
import { OPEN_REQUEST_EVENT, TAKE_OPEN_REQUESTS, type OpenRequest } from './open-requests';
import { NetworkDownContext, TileEventsContext, type TileEvent, type TileEvents } from './tile-events';

// The grid engine is its own component with its own tests; here it is a plain
// list that shows which tiles App hands over and lets a test report a layout.
const grid: {
  tiles: Tile[];
  feeds: Feed[];
  onUpdateTiles?: (tiles: Tile[]) => void;
  onFeedMoved?: (feedId: string, url: string) => void;
  // What the tiles would see: the window's events (to report fetches and
  // hear requests) and whether it says the network is down.
  events?: TileEvents;
  networkDown?: boolean;
} = { tiles: [], feeds: [] };
vi.mock('./TileGrid', () => ({
  TileGrid: (props: typeof grid) => {
    Object.assign(grid, props);
    grid.events = useContext(TileEventsContext);
    grid.networkDown = useContext(NetworkDownContext);
    return (
      <div class="tile-grid">
        {props.tiles.map((tile) => (
          <div class="grid-item" key={tile.id} data-tile={tile.id} />
        ))}
      </div>
    );
  },
}));

const STORED =
  '{"version":3,"feeds":[{"id":"feed-1","title":"One","url":"https://one.example/rss","refreshInterval":30,"color":"teal"}],' +
  '"tiles":[{"id":"tile-1","feedId":"feed-1","layout":{"x":0,"y":0,"w":2,"h":2},"style":{},"displayMode":"compact"}]}';

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

function start(load: () => unknown, openRequests: OpenRequest[][] = []) {
  // The host's queue of open requests: each take answers the next batch.
  const host = new FakeHost({ load_app_data: load, save_app_data: () => null, [TAKE_OPEN_REQUESTS]: () => openRequests.shift() ?? [] });
  render(<App />);
  return host;
}

const manageButton = () => screen.getAllByRole('button')[1];

describe('App', () => {
  const { errors } = setUpComponentTests();

  it('shows the header and the empty state, loads once and writes the default document back once', async () => {
    const host = start(() => '{"feeds":[],"tiles":[]}');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Quorvel RSS Reader');
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['🎨 Theme', 'Manage Feeds', '⋯']);
    expect((await screen.findByRole('heading', { level: 2 })).textContent).toBe('No feeds yet');
    expect(document.querySelector('.empty-state p')!.textContent).toBe('Click "Manage Feeds" to add your first RSS feed');
    await waitFor(() => expect(host.saves()).toEqual(['{"feeds":[],"tiles":[]}']));
    await settle();
    expect(host.callsOf('load_app_data')).toEqual([{}]);
    expect(host.saves()).toHaveLength(1);
  });

  it('offers adding a feed and importing from the empty state', async () => {
    const host = start(() => '{"feeds":[],"tiles":[]}').on('import_opml', () => null);
    const emptyButtons = async () => Array.from((await screen.findByText('No feeds yet')).parentElement!.querySelectorAll('button'));
    expect((await emptyButtons()).map((b) => b.textContent)).toEqual(['Add a feed', 'Import OPML…']);
    fireEvent.click((await emptyButtons())[0]);
    await waitFor(() => expect(document.activeElement?.id).toBe('feed-url'));
    expect(host.callsOf('import_opml')).toEqual([]);
    fireEvent.click(manageButton());
    fireEvent.click((await emptyButtons())[1]);
    await waitFor(() => expect(host.callsOf('import_opml')).toEqual([{}]));
    expect(document.getElementById('feed-url')).not.toBeNull();
  });

  it('writes a stored document back in its own form and shows its tiles', async () => {
    const host = start(() => STORED);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    expect(host.saves()[0]).toBe(STORED.replace('"version":3,', ''));
    expect(document.querySelector('[data-tile="tile-1"]')).not.toBeNull();
    expect(document.querySelector('.empty-state')).toBeNull();
  });

  it('tells the item store which feeds to keep, saves a moved feed with its old address and a changed interval', async () => {
    const host = start(() => STORED);
    host.on('keep_stored_feeds', () => null);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    expect(host.callsOf('keep_stored_feeds')).toEqual([{ feedIds: ['feed-1'] }]);

    act(() => grid.onFeedMoved!('feed-1', 'https://moved.example/rss'));
    await waitFor(() => expect(host.saves()).toHaveLength(2));
    expect(JSON.parse(host.saves()[1]).feeds[0]).toEqual({
      id: 'feed-1',
      title: 'One',
      url: 'https://moved.example/rss',
      refreshInterval: 30,
      color: 'teal',
      urlHistory: ['https://one.example/rss'],
    });

    fireEvent.click(manageButton());
    fireEvent.change(document.querySelector('select.feed-interval')!, { target: { value: '60' } });
    await waitFor(() => expect(host.saves()).toHaveLength(3));
    expect(JSON.parse(host.saves()[2]).feeds[0].refreshInterval).toBe(60);
  });

  it('sends no save for opening and closing the dialogs', async () => {
    const host = start(() => STORED);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    fireEvent.click(manageButton());
    expect(manageButton().textContent).toBe('Close');
    expect(document.querySelector('.feed-manager')).not.toBeNull();
    fireEvent.click(screen.getByText('×'));
    expect(manageButton().textContent).toBe('Manage Feeds');
    fireEvent.click(screen.getByText('🎨 Theme'));
    expect(document.querySelector('.theme-settings')).not.toBeNull();
    fireEvent.click(screen.getByText('×'));
    expect(document.querySelector('.theme-settings')).toBeNull();
    await settle();
    expect(host.saves()).toHaveLength(1);
  });

  it('adds a feed with its tile in one save and removes it again', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1718000000000);
    const host = start(() => '{"feeds":[],"tiles":[]}');
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    fireEvent.click(manageButton());
    fireEvent.input(document.getElementById('feed-url')!, { target: { value: 'https://two.example/feed.xml' } });
    fireEvent.submit(document.querySelector('form')!);
    await settle();
    expect(host.saves().slice(1)).toEqual([
      '{"feeds":[{"id":"feed-1718000000000","title":"https://two.example/feed.xml","url":"https://two.example/feed.xml","refreshInterval":30,"titleFromFeed":true}],' +
        '"tiles":[{"id":"tile-1718000000000","feedId":"feed-1718000000000","layout":{"x":0,"y":0,"w":2,"h":2},"style":{},"displayMode":"compact"}]}',
    ]);
    expect(document.querySelector('[data-tile="tile-1718000000000"]')).not.toBeNull();
    expect(screen.getByText('Your Feeds (1)')).not.toBeNull();
    expect(manageButton().textContent).toBe('Close');

    fireEvent.click(screen.getByText('Remove'));
    await settle();
    expect(host.saves().slice(2)).toEqual(['{"feeds":[],"tiles":[]}']);
    expect(screen.getByText('No feeds yet')).not.toBeNull();
    vi.mocked(Date.now).mockRestore();
  });

  it('saves every tile list the grid reports', async () => {
    const host = start(() => STORED);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    const moved = grid.tiles.map((t) => ({ ...t, layout: { x: 4, y: 0, w: 2, h: 1 } }));
    act(() => grid.onUpdateTiles!(moved));
    act(() => grid.onUpdateTiles!([...moved]));
    await settle();
    expect(host.saves()).toHaveLength(3);
    expect(JSON.parse(host.saves()[2]).tiles[0].layout).toEqual({ x: 4, y: 0, w: 2, h: 1 });
    expect(JSON.parse(host.saves()[2]).feeds[0].color).toBe('teal');
  });

  it('shows the empty state for feeds without tiles, and the manager lists them', async () => {
    const host = start(() => '{"feeds":[{"id":"feed-9","title":"Nine","url":"https://nine.example/","refreshInterval":30}]}');
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    expect(screen.getByText('No feeds yet')).not.toBeNull();
    fireEvent.click(manageButton());
    expect(screen.getByText('Your Feeds (1)')).not.toBeNull();
    expect(screen.getByText('Nine')).not.toBeNull();
  });

  it.each([
    [
      'an error from the host',
      () => {
        throw 'Failed to read data: Permission denied (os error 13)';
      },
      'Failed to read data: Permission denied (os error 13)',
    ],
    ['text that is not JSON', () => '{"feeds":[{', SyntaxError],
    ['JSON null', () => 'null', TypeError],
  ])(
    'after a failed load (%s) logs why, says so in the window, stays usable and never overwrites the stored document',
    async (_, load, failure) => {
      const host = start(load).on('builtin:app.data_dir', () => '/home/ada/.local/share/com.quorvelrss.dev');
      await waitFor(() => expect(errors).toHaveBeenCalled());
      expect(errors.mock.calls[0][0]).toBe('Failed to load data:');
      if (typeof failure === 'string') expect(errors.mock.calls[0][1]).toBe(failure);
      else expect(errors.mock.calls[0][1]).toBeInstanceOf(failure);
      expect(screen.getByText('No feeds yet')).not.toBeNull();

      const notice = await screen.findByRole('alert');
      const reason = errors.mock.calls[0][1] instanceof Error ? errors.mock.calls[0][1].message : failure;
      expect(notice.textContent).toBe(
        'Your stored feeds could not be read.' +
          `The file /home/ada/.local/share/com.quorvelrss.dev/app_data.json could not be read: ${reason}` +
          'Changes are not being saved until it is fixed: feeds you add now will be gone at the next start. ' +
          'Repair or move away the file, then restart Quorvel RSS.',
      );

      fireEvent.click(manageButton());
      fireEvent.input(document.getElementById('feed-url')!, { target: { value: 'https://two.example/' } });
      fireEvent.submit(document.querySelector('form')!);
      await settle();
      expect(screen.getByText('Your Feeds (1)')).not.toBeNull();
      expect(host.saves()).toEqual([]);
      expect(screen.getByRole('alert')).toBe(notice);
    },
  );

  it('names the file alone when the host cannot say where it is, and shows no notice after a good load', async () => {
    start(() => 'null');
    expect((await screen.findByRole('alert')).querySelector('code')!.textContent).toBe('app_data.json');
    cleanup();
    const host = start(() => STORED);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(host.callsOf('builtin:app.data_dir')).toEqual([]);
  });

  it('imports feeds in one save, with tiles in rows below the existing ones', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1718000000000);
    const entry = (url: string, title: string, folderPath: string[] = []) => ({ title, url, htmlUrl: null, folderPath });
    const host = start(() => STORED).on('import_opml', () => ({
      fileName: 'f.opml',
      feeds: [
        entry('https://a.example/', 'A', ['News']),
        entry('https://b.example/', ''),
        entry('https://c.example/', 'C'),
        entry('https://d.example/', 'D'),
      ],
    }));
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    fireEvent.click(manageButton());
    fireEvent.click(screen.getByText('Import OPML…'));
    await waitFor(() => expect(screen.getByText('Import')).not.toBeNull());
    fireEvent.click(screen.getByText('Import'));
    await settle();
    expect(host.saves()).toHaveLength(2);
    const saved = JSON.parse(host.saves()[1]);
    expect(saved.feeds.slice(1)).toEqual([
      { id: 'feed-1718000000000-1', title: 'A', url: 'https://a.example/', refreshInterval: 30, folderPath: ['News'] },
      { id: 'feed-1718000000000-2', title: 'https://b.example/', url: 'https://b.example/', refreshInterval: 30, titleFromFeed: true },
      { id: 'feed-1718000000000-3', title: 'C', url: 'https://c.example/', refreshInterval: 30 },
      { id: 'feed-1718000000000-4', title: 'D', url: 'https://d.example/', refreshInterval: 30 },
    ]);
    expect(saved.tiles.slice(1).map((t: Tile) => [t.feedId, t.layout])).toEqual([
      ['feed-1718000000000-1', { x: 0, y: 2, w: 2, h: 2 }],
      ['feed-1718000000000-2', { x: 2, y: 2, w: 2, h: 2 }],
      ['feed-1718000000000-3', { x: 4, y: 2, w: 2, h: 2 }],
      ['feed-1718000000000-4', { x: 0, y: 4, w: 2, h: 2 }],
    ]);
    vi.mocked(Date.now).mockRestore();
  });

  it("gives a feed waiting for a title the feed's own once its tile fetched it, once, and never replaces a typed one", async () => {
    const stored =
      '{"feeds":[{"id":"feed-1","title":"https://a.example/rss","url":"https://a.example/rss","refreshInterval":30,"titleFromFeed":true,"color":"red"},' +
      '{"id":"feed-2","title":"Typed","url":"https://b.example/rss","refreshInterval":30}],"tiles":[{"id":"tile-1","feedId":"feed-1","layout":{"x":0,"y":0,"w":2,"h":2},"style":{},"displayMode":"compact"}]}';
    const host = start(() => stored).on('discover_feed', () => ({ kind: 'feed', title: ' Feed A ', homePage: null }));
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    // A feed whose address gives no feed is never looked at as a web page.
    act(() => grid.events!.report('feed-1', 'page'));
    await settle();
    expect(host.callsOf('discover_feed')).toEqual([]);
    act(() => grid.events!.report('feed-1', true));
    act(() => grid.events!.report('feed-2', true));
    await waitFor(() => expect(host.saves()).toHaveLength(2));
    expect(host.callsOf('discover_feed')).toEqual([{ url: 'https://a.example/rss' }]);
    expect(JSON.parse(host.saves()[1]).feeds).toEqual([
      { id: 'feed-1', title: 'Feed A', url: 'https://a.example/rss', refreshInterval: 30, color: 'red' },
      { id: 'feed-2', title: 'Typed', url: 'https://b.example/rss', refreshInterval: 30 },
    ]);
    act(() => grid.events!.report('feed-1', true));
    await settle();
    expect(host.callsOf('discover_feed')).toHaveLength(1);
  });

  it('notes in the feed a title look-up that failed, and never looks it up again', async () => {
    const waiting =
      '{"feeds":[{"id":"feed-1","title":"https://a.example/rss","url":"https://a.example/rss","refreshInterval":30,"titleFromFeed":true}],' +
      '"tiles":[{"id":"tile-1","feedId":"feed-1","layout":{"x":0,"y":0,"w":2,"h":2},"style":{},"displayMode":"compact"}]}';
    for (const answer of [
      () => ({ kind: 'page', url: 'https://a.example/', feeds: [] }),
      () => Promise.reject('Failed to fetch feed: gone'),
    ]) {
      const host = start(() => waiting).on('discover_feed', answer);
      await waitFor(() => expect(host.saves()).toHaveLength(1));
      act(() => grid.events!.report('feed-1', true));
      await waitFor(() => expect(host.saves()).toHaveLength(2));
      const noted = JSON.parse(host.saves()[1]).feeds[0];
      expect(noted).toMatchObject({ title: 'https://a.example/rss', titleFromFeed: true, titleLookupFailed: true });
      cleanup();

      // The next start: the feed fetches fine and still is not looked up.
      const next = start(() => host.saves()[1]).on('discover_feed', answer);
      await waitFor(() => expect(next.saves()).toHaveLength(1));
      act(() => grid.events!.report('feed-1', true));
      await settle();
      expect(next.callsOf('discover_feed')).toEqual([]);
      cleanup();
    }
  });

  it('renames a feed in one save', async () => {
    const host = start(() => STORED);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    fireEvent.click(manageButton());
    fireEvent.click(screen.getByText('Rename'));
    fireEvent.input(document.querySelector('.rename-input')!, { target: { value: 'Uno' } });
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(host.saves()).toHaveLength(2);
    expect(JSON.parse(host.saves()[1]).feeds[0]).toEqual({
      id: 'feed-1',
      title: 'Uno',
      url: 'https://one.example/rss',
      refreshInterval: 30,
      color: 'teal',
    });
  });

  it('logs a failed save and keeps the lists', async () => {
    const host = start(() => STORED).on('save_app_data', () => {
      throw 'Failed to write data: No space left on device (os error 28)';
    });
    await waitFor(() =>
      expect(errors).toHaveBeenCalledWith('Failed to save data:', 'Failed to write data: No space left on device (os error 28)'),
    );
    expect(host.saves()).toHaveLength(1);
    expect(document.querySelector('[data-tile="tile-1"]')).not.toBeNull();
  });
});

const THREE =
  '{"feeds":[' +
  ['1', '2', '3'].map((n) => `{"id":"feed-${n}","title":"Feed ${n}","url":"https://${n}.example/rss","refreshInterval":30}`).join(',') +
  '],"tiles":[' +
  ['1', '2', '3']
    .map(
      (n) =>
        `{"id":"tile-${n}","feedId":"feed-${n}","layout":{"x":${(Number(n) - 1) * 2},"y":0,"w":2,"h":2},"style":{},"displayMode":"compact"}`,
    )
    .join(',') +
  ']}';

describe('App: undo, the window menu and its keys, the network', () => {
  setUpComponentTests();
  const ids = (list: Array<{ id: string }>) => list.map((entry) => entry.id);
  const undoButton = () => screen.queryByRole('button', { name: 'Undo' });
  const tileEvents = () => {
    const heard: TileEvent[] = [];
    act(() => void grid.events!.listen((event) => heard.push(event)));
    return heard;
  };

  it('puts a removed feed back with its tile at their places until the offer ends, then lets the host drop its items', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const host = start(() => THREE).on('keep_stored_feeds', () => null);
      await waitFor(() => expect(host.saves()).toHaveLength(1));
      const kept = () => host.callsOf('keep_stored_feeds').slice(1); // the first is the start's
      fireEvent.click(manageButton());
      fireEvent.click(screen.getAllByText('Remove')[1]);
      await settle();
      expect(ids(grid.feeds)).toEqual(['feed-1', 'feed-3']);
      expect(document.querySelector('.undo-offer')!.textContent).toBe('Removed “Feed 2”Undo');
      // Another change meanwhile stays.
      const moved = grid.tiles.map((t) => (t.id === 'tile-3' ? { ...t, layout: { x: 0, y: 2, w: 2, h: 2 } } : t));
      act(() => grid.onUpdateTiles!(moved));
      fireEvent.click(undoButton()!);
      await settle();
      expect(ids(grid.feeds)).toEqual(['feed-1', 'feed-2', 'feed-3']);
      expect(ids(grid.tiles)).toEqual(['tile-1', 'tile-2', 'tile-3']);
      expect(grid.tiles[1].layout).toEqual({ x: 2, y: 0, w: 2, h: 2 });
      expect(grid.tiles[2].layout).toEqual({ x: 0, y: 2, w: 2, h: 2 });
      expect(host.saves().at(-1)).toContain('"id":"feed-2"');
      expect(undoButton()).toBeNull();
      expect(kept()).toEqual([]);

      // Removed for good: the offer ends, and only then may the host drop the feed's items.
      fireEvent.click(screen.getAllByText('Remove')[0]);
      await settle();
      await act(async () => void (await vi.advanceTimersByTimeAsync(9_000)));
      expect(kept()).toEqual([]);
      expect(undoButton()).not.toBeNull();
      await act(async () => void (await vi.advanceTimersByTimeAsync(1_500)));
      expect(undoButton()).toBeNull();
      expect(kept()).toEqual([{ feedIds: ['feed-2', 'feed-3'] }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('undoes the newest removal with Ctrl+Z, but not while a text field has the focus', async () => {
    const host = start(() => THREE);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    fireEvent.click(manageButton());
    fireEvent.click(screen.getAllByText('Remove')[0]);
    fireEvent.click(screen.getAllByText('Remove')[0]);
    await settle();
    expect(ids(grid.feeds)).toEqual(['feed-3']);
    fireEvent.keyDown(document.getElementById('feed-url')!, { key: 'z', ctrlKey: true });
    await settle();
    expect(ids(grid.feeds)).toEqual(['feed-3']);
    fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true });
    await settle();
    expect(ids(grid.feeds)).toEqual(['feed-2', 'feed-3']);
    fireEvent.keyDown(document.body, { key: 'Z', ctrlKey: true });
    await settle();
    expect(ids(grid.feeds)).toEqual(['feed-1', 'feed-2', 'feed-3']);
  });

  it('asks every tile to refresh on F5, Ctrl+R and the window menu', async () => {
    const host = start(() => THREE);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    const heard = tileEvents();
    fireEvent.keyDown(document.body, { key: 'F5' });
    fireEvent.keyDown(document.body, { key: 'r', ctrlKey: true });
    fireEvent.keyDown(document.body, { key: 'r', ctrlKey: true, shiftKey: true });
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Refresh all feeds' }));
    expect(heard).toEqual([{ kind: 'refresh' }, { kind: 'refresh' }, { kind: 'refresh' }]);
  });

  it('marks every feed read from the window menu, and Undo marks those items unread again', async () => {
    const marked: Record<string, string[]> = { 'feed-1': ['a', 'b'], 'feed-2': [], 'feed-3': ['c'] };
    const host = start(() => THREE)
      .on('mark_feed_read', ({ feedId }) => marked[feedId])
      .on('mark_items_read', ({ ids }) => ids.length);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    const heard = tileEvents();
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Mark all feeds read' }));
    await waitFor(() => expect(document.querySelector('.undo-offer')?.textContent).toBe('3 items marked read' + 'Undo'));
    expect(host.callsOf('mark_feed_read')).toEqual([{ feedId: 'feed-1' }, { feedId: 'feed-2' }, { feedId: 'feed-3' }]);
    expect(heard).toEqual([{ kind: 'marked-read', feedIds: new Set(['feed-1', 'feed-2', 'feed-3']) }]);
    fireEvent.click(undoButton()!);
    await settle();
    expect(host.callsOf('mark_items_read')).toEqual([
      { feedId: 'feed-1', ids: ['a', 'b'], read: false },
      { feedId: 'feed-3', ids: ['c'], read: false },
    ]);
    expect(heard.slice(1)).toEqual([
      { kind: 'marked-unread', feedId: 'feed-1', ids: ['a', 'b'] },
      { kind: 'marked-unread', feedId: 'feed-3', ids: ['c'] },
    ]);
  });

  it('says once in the header when no feed can reach its server, and no longer once one can', async () => {
    const host = start(() => THREE);
    await waitFor(() => expect(host.saves()).toHaveLength(1));
    const notice = () => document.querySelector('.app-header .network-notice')?.textContent ?? null;
    act(() => grid.events!.report('feed-1', 'network'));
    expect(notice()).toBeNull(); // one server alone may be down
    act(() => grid.events!.report('feed-2', 'network'));
    expect(notice()).toBe('No feed can be reached: the network seems to be down.');
    expect(grid.networkDown).toBe(true);
    act(() => grid.events!.report('feed-3', true));
    expect(notice()).toBeNull();
    expect(grid.networkDown).toBe(false);
  });
});

describe('App with links opened from outside', () => {
  setUpComponentTests();

  const urlField = () => document.getElementById('feed-url') as HTMLInputElement | null;

  it('opens the manager with a link waiting at start filled in, and adds nothing before the click', async () => {
    const host = start(() => '{"feeds":[],"tiles":[]}', [[{ kind: 'feed', url: 'https://one.example/rss' }]]);
    await waitFor(() => expect(urlField()?.value).toBe('https://one.example/rss'));
    await waitFor(() => expect(host.saves()).toEqual(['{"feeds":[],"tiles":[]}']));
    await settle();
    expect(host.saves()).toHaveLength(1);

    fireEvent.submit(document.querySelector('form')!);
    await waitFor(() => expect(host.saves()).toHaveLength(2));
    expect(JSON.parse(host.saves()[1]).feeds.map((feed: Feed) => feed.url)).toEqual(['https://one.example/rss']);
  });

  it('takes the queue again on each event: a later link replaces the form, a closed manager opens empty', async () => {
    const host = start(
      () => '{"feeds":[],"tiles":[]}',
      [[], [{ kind: 'feed', url: 'http://two.example/' }], [{ kind: 'feed', url: 'https://three.example/' }]],
    );
    await waitFor(() => expect(host.callsOf(TAKE_OPEN_REQUESTS)).toHaveLength(1));
    expect(urlField()).toBeNull();

    act(() => void window.dispatchEvent(new Event(OPEN_REQUEST_EVENT)));
    await waitFor(() => expect(urlField()?.value).toBe('http://two.example/'));
    fireEvent.input(document.getElementById('feed-title')!, { target: { value: 'Typed' } });
    act(() => void window.dispatchEvent(new Event(OPEN_REQUEST_EVENT)));
    await waitFor(() => expect(urlField()?.value).toBe('https://three.example/'));
    expect((document.getElementById('feed-title') as HTMLInputElement).value).toBe('');

    fireEvent.click(manageButton());
    expect(urlField()).toBeNull();
    fireEvent.click(manageButton());
    expect(urlField()?.value).toBe('');
  });

  it('ignores malformed requests and a host that cannot answer', async () => {
    const host = start(
      () => '{"feeds":[],"tiles":[]}',
      [[{ kind: 'feed' } as unknown as OpenRequest, { kind: 'mail', url: 'x' } as unknown as OpenRequest]],
    );
    await waitFor(() => expect(host.callsOf(TAKE_OPEN_REQUESTS)).toHaveLength(1));
    await settle();
    expect(urlField()).toBeNull();
    host.on(TAKE_OPEN_REQUESTS, () => {
      throw 'no queue';
    });
    act(() => void window.dispatchEvent(new Event(OPEN_REQUEST_EVENT)));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to take open requests:', 'no queue'));
    expect(urlField()).toBeNull();
  });
});
