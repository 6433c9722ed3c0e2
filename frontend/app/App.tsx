import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  addFeed,
  moveFeed,
  readDocument,
  removeFeed,
  setRefreshInterval,
  writeDocument,
  type AppDataDocument,
  type Feed,
  type Tile,
} from './document';
import { FeedManager } from './FeedManager';
import { invoke } from './host';
import { checkItemDates, itemDatesRemembered, prepareItemDates } from './items';
import { listenForOpenRequests } from './open-requests';
import { adoptFeedTitle, importFeeds, planImport, renameFeed, type ImportedFeed } from './subscriptions';
import { afterFirstPaint, ItemDatesContext, loadStartItems, StartItemsContext, takeEarlyAnswers, type StartItems } from './start-items';
import { StoreNotice } from './StoreNotice';
import { ThemeSettings } from './ThemeSettings';
import { TileGrid } from './TileGrid';

interface LoadFailure {
  reason: string;
  /** Where the stored document is, when the host could say. */
  file: string | null;
}

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** Tells the user that their feeds were not read and that nothing is being saved. */
function LoadFailureNotice({ reason, file }: LoadFailure) {
  return (
    <div class="load-failure" role="alert">
      <strong>Your stored feeds could not be read.</strong>
      <p>
        The file <code>{file ?? 'app_data.json'}</code> could not be read: {reason}
      </p>
      <p>
        Changes are not being saved until it is fixed: feeds you add now will be gone at the next start. Repair or move away the file, then
        restart Quorvel RSS.
      </p>
    </div>
  );
}

/**
 * The window's root view: holds the feeds and tiles, loads them once at start
 * and saves the whole document after every change.
 */
export function App() {
  const [{ feeds, tiles }, setDocument] = useState<AppDataDocument>({ feeds: [], tiles: [] });
  const [managerOpen, setManagerOpen] = useState(false);
  const [themeOpen, setThemeOpen] = useState(false);
  // The last feed link or OPML file handed over from outside; each gives the
  // manager a fresh form holding the address, or the file's import preview.
  // Nothing is added before the user's click.
  const [handover, setHandover] = useState({ url: '', opmlFile: false, chooseFile: false, count: 0 });
  // 'loaded' only after a load that succeeded: a stored document that could
  // not be read must never be replaced by the empty lists, so nothing is
  // saved before then. Until the load settles the grid stays empty, without
  // "No feeds yet", as the page's first view (index.html) shows it.
  const [load, setLoad] = useState<'pending' | 'loaded' | 'failed'>('pending');
  const loaded = load === 'loaded';
  // Why the stored document could not be read, and where it is; shown until
  // the window closes, since nothing is saved from then on.
  const [loadFailure, setLoadFailure] = useState<LoadFailure | null>(null);
  // Why stored items or read marks could not be used as they are, until dismissed.
  const [storeNotice, setStoreNotice] = useState<string | null>(null);

  // The stored document and items: index.html asked for both while this
  // script loaded; else they are asked for in the first render rather than
  // after its paint. The grid's first render waits for the stored items too
  // (a short while at most), so each tile lists its items from its first
  // display on. A failure is kept as a value until the effect below takes it.
  const [startup] = useState(() => {
    const early = takeEarlyAnswers();
    return Promise.all([
      (early?.document ?? invoke('load_app_data')).then(
        (text) => ({ text }),
        (failure: unknown) => ({ failure }),
      ),
      loadStartItems(early?.storedFeeds),
    ]);
  });
  const [startItems] = useState<StartItems>(() => ({ feeds: null }));
  const [datesRevision, setDatesRevision] = useState(0);

  // Taken as soon as the first view has been painted, rather than a frame
  // after this render's paint: the answers have often come by then. The date
  // formatter is made meanwhile, unless the first lists' dates can be written
  // from the pattern it wrote at the last start.
  useLayoutEffect(() => {
    const painted = afterFirstPaint().then(() => {
      if (!itemDatesRemembered()) prepareItemDates();
    });
    startup
      .then(async (answers) => {
        await painted;
        return answers;
      })
      .then(([stored, storedItems]) => {
        if ('failure' in stored) throw stored.failure;
        const document = readDocument(stored.text);
        startItems.feeds = storedItems;
        setDocument(document);
        performance.mark('quorvel:document-loaded'); // for the start-up benchmark
        setLoad('loaded');
        // Stored items of feeds no longer subscribed go.
        invoke('keep_stored_feeds', { feedIds: document.feeds.map((feed) => feed.id) }).catch(() => undefined);
      })
      .catch(async (failure: unknown) => {
        console.error('Failed to load data:', failure);
        setLoad('failed');
        const file = await invoke('builtin:app.data_dir').then(
          (folder) => `${folder}/app_data.json`,
          () => null,
        );
        setLoadFailure({ reason: failureText(failure), file });
      });
    // Stored items or marks that could not be used as they are: the user is told once.
    invoke('item_store_notice').then(
      (notice) => {
        if (notice) setStoreNotice(notice);
      },
      () => undefined,
    );
  }, []);

  // Tiles that mount later (added, or scrolled near the screen) ask for their own items.
  useEffect(() => {
    if (loaded) startItems.feeds = null;
  }, [loaded]);

  // With the tiles painted (and their own work after the paint done), the
  // date formatter is made, if it was not before, and its pattern remembered
  // for the next start; the lists are written again in the rare case that it
  // no longer follows the pattern they were written from.
  useEffect(() => {
    if (load === 'pending') return;
    const timer = setTimeout(() => {
      if (checkItemDates()) setDatesRevision((revision) => revision + 1);
    });
    return () => clearTimeout(timer);
  }, [load]);

  useEffect(
    () =>
      listenForOpenRequests((request) => {
        setHandover((last) =>
          request.kind === 'feed'
            ? { url: request.url, opmlFile: false, chooseFile: false, count: last.count + 1 }
            : { url: '', opmlFile: true, chooseFile: false, count: last.count + 1 },
        );
        setManagerOpen(true);
      }),
    [],
  );

  useEffect(() => {
    if (!loaded) return;
    invoke('save_app_data', { data: writeDocument(feeds, tiles) }).catch((failure: unknown) =>
      console.error('Failed to save data:', failure),
    );
  }, [feeds, tiles, loaded]);

  // A feed added without a title takes the feed's own title from its first
  // successful fetch; each such feed is asked once per run.
  const titleAsked = useRef(new Set<string>());
  useEffect(() => {
    if (!loaded) return;
    for (const feed of feeds) {
      if (feed.titleFromFeed !== true || titleAsked.current.has(feed.id)) continue;
      titleAsked.current.add(feed.id);
      invoke('discover_feed', { url: feed.url })
        .then((answer) => {
          if (answer.kind !== 'feed') return;
          setDocument((current) => {
            const next = adoptFeedTitle(current.feeds, feed.id, answer.title);
            return next === current.feeds ? current : { feeds: next, tiles: current.tiles };
          });
        })
        .catch(() => undefined); // the tile shows why the feed cannot be fetched
    }
  }, [feeds, loaded]);

  // Both lists change in one step, so one display and one save follow.
  const onAddFeed = (feed: Feed) => {
    const now = Date.now();
    setDocument((current) => addFeed(current, feed, now));
  };
  // A link's address or a file is offered once: the manager opened later starts empty.
  const closeManager = () => {
    setManagerOpen(false);
    setHandover((last) => ({ url: '', opmlFile: false, chooseFile: false, count: last.count }));
  };
  // The empty window's "Import OPML…": the manager opens on the file chooser.
  const importFromEmptyState = () => {
    setHandover((last) => ({ url: '', opmlFile: false, chooseFile: true, count: last.count + 1 }));
    setManagerOpen(true);
  };
  const onRemoveFeed = (feedId: string) => setDocument((current) => removeFeed(current, feedId));
  // Feeds subscribed meanwhile are not added twice.
  const onImportFeeds = (entries: ImportedFeed[]) => {
    const now = Date.now();
    setDocument((current) => importFeeds(current, planImport(current.feeds, entries).fresh, now));
  };
  const onRenameFeed = (feedId: string, title: string) =>
    setDocument((current) => ({ feeds: renameFeed(current.feeds, feedId, title), tiles: current.tiles }));
  const onUpdateTiles = (next: Tile[]) => setDocument((current) => ({ feeds: current.feeds, tiles: next }));
  const onFeedMoved = (feedId: string, url: string) => setDocument((current) => moveFeed(current, feedId, url));
  const onChangeInterval = (feedId: string, minutes: number) => setDocument((current) => setRefreshInterval(current, feedId, minutes));

  return (
    <div class="app">
      <header class="app-header">
        <h1>Quorvel RSS Reader</h1>
        <div class="header-buttons">
          <button class="btn-primary" onClick={() => setThemeOpen((open) => !open)}>
            🎨 Theme
          </button>
          <button class="btn-primary" onClick={() => (managerOpen ? closeManager() : setManagerOpen(true))}>
            {managerOpen ? 'Close' : 'Manage Feeds'}
          </button>
        </div>
      </header>
      {loadFailure && <LoadFailureNotice {...loadFailure} />}
      {storeNotice && <StoreNotice text={storeNotice} onDismiss={() => setStoreNotice(null)} />}
      {themeOpen && <ThemeSettings onClose={() => setThemeOpen(false)} />}
      {managerOpen && (
        <FeedManager
          key={handover.count}
          initialUrl={handover.url}
          importOpenedFile={handover.opmlFile}
          chooseImportFile={handover.chooseFile}
          feeds={feeds}
          onAddFeed={onAddFeed}
          onRemoveFeed={onRemoveFeed}
          onChangeInterval={onChangeInterval}
          onImportFeeds={onImportFeeds}
          onRenameFeed={onRenameFeed}
          onClose={closeManager}
        />
      )}
      <main class="app-main">
        {load === 'pending' ? null : tiles.length === 0 ? (
          <div class="empty-state">
            <h2>No feeds yet</h2>
            <p>Click "Manage Feeds" to add your first RSS feed</p>
            <div class="empty-state-buttons">
              <button class="btn-primary" onClick={() => setManagerOpen(true)}>
                Add a feed
              </button>
              <button class="btn-secondary" onClick={importFromEmptyState}>
                Import OPML…
              </button>
            </div>
          </div>
        ) : (
          <StartItemsContext.Provider value={startItems}>
            <ItemDatesContext.Provider value={datesRevision}>
              <TileGrid tiles={tiles} feeds={feeds} onUpdateTiles={onUpdateTiles} onFeedMoved={onFeedMoved} />
            </ItemDatesContext.Provider>
          </StartItemsContext.Provider>
        )}
      </main>
    </div>
  );
}
