import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  addFeed,
  adoptFeedTitle,
  importFeeds,
  markTitleLookupFailed,
  moveFeed,
  readDocument,
  renameFeed,
  setRefreshInterval,
  setTiles,
  takeFoundFeed,
  writeDocument,
  type AppDataDocument,
  type Feed,
  type Tile,
} from './document';
import { FeedManager } from './FeedManager';
import { networkLooksDown, type FailureKind } from './fetch-failure';
import { invoke } from './host';
import { checkItemDates, itemDatesRemembered, prepareItemDates } from './items';
import { listenForOpenRequests } from './open-requests';
import { putBackFeed, takeOutFeed, type Removal } from './removal';
import { planImport, type ImportedFeed } from './subscriptions';
import { afterFirstPaint, ItemDatesContext, loadStartItems, StartItemsContext, takeEarlyAnswers, type StartItems } from './start-items';
import { StoreNotice } from './StoreNotice';
import { ThemeSettings } from './ThemeSettings';
import { NetworkDownContext, TileEvents, TileEventsContext } from './tile-events';
import { TileGrid } from './TileGrid';
import { TileMenu, type MenuEntry } from './TileMenu';

/** How long a removal or a "mark all feeds read" can be undone. */
export const UNDO_MS = 10_000;

/** A note at the bottom of the window that offers to undo what was just done. */
interface UndoOffer {
  key: number;
  text: string;
  undo: () => void;
  /** A removal, whose feed's stored items the host keeps until the offer ends. */
  removal?: Removal;
}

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
  // Every change of the document is one of document.ts's functions, applied
  // here; both lists change in one step, so one display and one save follow.
  const update = (change: (document: AppDataDocument) => AppDataDocument) => setDocument(change);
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

  // Offers to undo, newest last; each ends after UNDO_MS.
  const [offers, setOffers] = useState<UndoOffer[]>([]);
  const offersRef = useRef(offers);
  offersRef.current = offers;
  const offerCount = useRef(0);
  const documentRef = useRef({ feeds, tiles });
  documentRef.current = { feeds, tiles };

  // Every feed's latest fetch, as its tile reported it; when none of the
  // feeds fetched could reach its server, the header says so once.
  const outcomes = useRef(new Map<string, true | FailureKind>());
  const [networkDown, setNetworkDown] = useState(false);
  const lookUpTitle = useRef<(feedId: string) => void>(() => undefined);
  const [events] = useState(
    () =>
      new TileEvents({
        onReport: (feedId, outcome) => {
          outcomes.current.set(feedId, outcome);
          setNetworkDown(
            networkLooksDown(
              outcomes.current,
              documentRef.current.feeds.map((feed) => feed.id),
            ),
          );
          if (outcome === true) lookUpTitle.current(feedId);
        },
        onUseFoundFeed: (feedId, found) => update((current) => takeFoundFeed(current, feedId, found)),
      }),
  );
  useEffect(() => {
    setNetworkDown(
      networkLooksDown(
        outcomes.current,
        feeds.map((feed) => feed.id),
      ),
    );
  }, [feeds]);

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
        update(() => document);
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

  // A feed added without a title takes the feed's own title, looked up once
  // its tile has fetched it: an address that gives no feed is never looked
  // at in full as a web page at every start. A look-up that fails is noted
  // in the feed and not tried again; each feed is asked once per run.
  const titleAsked = useRef(new Set<string>());
  lookUpTitle.current = (feedId: string) => {
    const feed = documentRef.current.feeds.find((entry) => entry.id === feedId);
    if (!loaded || !feed || feed.titleFromFeed !== true || feed.titleLookupFailed === true || titleAsked.current.has(feedId)) return;
    titleAsked.current.add(feedId);
    const failed = () => update((current) => markTitleLookupFailed(current, feedId));
    invoke('discover_feed', { url: feed.url }).then((answer) => {
      if (answer.kind !== 'feed' || answer.title.trim() === '') return failed();
      update((current) => adoptFeedTitle(current, feedId, answer.title));
    }, failed);
  };

  const onAddFeed = (feed: Feed) => {
    const now = Date.now();
    update((current) => addFeed(current, feed, now));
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
  const offer = (text: string, undo: () => void, removal?: Removal) => {
    const key = ++offerCount.current;
    setOffers((current) => [...current, { key, text, undo, removal }]);
    setTimeout(() => endOffer(key), UNDO_MS);
  };
  // The offer is gone; once no removal waits for its Undo, the host drops the
  // stored items of every feed no longer subscribed (not when the offer was
  // taken: the feed it puts back is not in the document yet).
  const endOffer = (key: number, taken = false) => {
    const ended = offersRef.current.find((entry) => entry.key === key);
    if (!ended) return;
    const rest = offersRef.current.filter((entry) => entry.key !== key);
    offersRef.current = rest;
    setOffers(rest);
    if (ended.removal && !taken && !rest.some((entry) => entry.removal)) {
      invoke('keep_stored_feeds', { feedIds: documentRef.current.feeds.map((feed) => feed.id) }).catch(() => undefined);
    }
  };
  const takeOffer = (key: number) => {
    const taken = offersRef.current.find((entry) => entry.key === key);
    if (!taken) return;
    endOffer(key, true);
    taken.undo();
  };
  const onRemoveFeed = (feedId: string) => {
    const taken = takeOutFeed(documentRef.current, feedId);
    if (!taken) return;
    const { removal } = taken;
    update((current) => takeOutFeed(current, feedId)?.document ?? current);
    offer(`Removed “${removal.feed.title}”`, () => update((current) => putBackFeed(current, removal)), removal);
  };

  const refreshAll = () => events.send({ kind: 'refresh' });
  const markAllFeedsRead = async () => {
    const marked = await Promise.all(
      documentRef.current.feeds.map((feed) =>
        invoke('mark_feed_read', { feedId: feed.id }).then(
          (ids) => ({ feedId: feed.id, ids: Array.isArray(ids) ? ids : [] }),
          (failure: unknown) => {
            console.error('Failed to mark items read:', failure);
            return { feedId: feed.id, ids: [] as string[] };
          },
        ),
      ),
    );
    events.send({ kind: 'marked-read', feedIds: new Set(marked.map((entry) => entry.feedId)) });
    const count = marked.reduce((sum, entry) => sum + entry.ids.length, 0);
    if (count === 0) return;
    offer(count === 1 ? '1 item marked read' : `${count} items marked read`, () => {
      for (const { feedId, ids } of marked) {
        if (ids.length === 0) continue;
        invoke('mark_items_read', { feedId, ids, read: false }).then(
          () => events.send({ kind: 'marked-unread', feedId, ids }),
          (failure: unknown) => console.error('Failed to mark items unread:', failure),
        );
      }
    });
  };
  const windowMenu = (): MenuEntry[] => [
    { label: 'Refresh all feeds', onSelect: refreshAll, disabled: documentRef.current.feeds.length === 0 },
    { label: 'Mark all feeds read', onSelect: () => void markAllFeedsRead(), disabled: documentRef.current.feeds.length === 0 },
  ];

  // F5 or Ctrl+R refreshes every feed; Ctrl+Z takes the newest undo offer,
  // unless a text field has the focus (where it undoes typing); Ctrl+Q and
  // Ctrl+W close the window (the window takes them itself before the page
  // when they come from the keyboard).
  const keys = useRef((_event: KeyboardEvent) => undefined as void);
  keys.current = (event: KeyboardEvent) => {
    const plainCtrl = event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
    const target = event.target as HTMLElement | null;
    const inField = target !== null && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));
    if ((event.key === 'F5' && !event.ctrlKey && !event.altKey) || (plainCtrl && event.key.toLowerCase() === 'r')) {
      event.preventDefault();
      refreshAll();
    } else if (plainCtrl && (event.key.toLowerCase() === 'q' || event.key.toLowerCase() === 'w')) {
      event.preventDefault();
      window.close();
    } else if (plainCtrl && event.key.toLowerCase() === 'z' && !inField && offersRef.current.length > 0) {
      event.preventDefault();
      takeOffer(offersRef.current[offersRef.current.length - 1].key);
    }
  };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => keys.current(event);
    // Back on the network: every feed is fetched again.
    const onOnline = () => refreshAll();
    document.addEventListener('keydown', onKey);
    window.addEventListener('online', onOnline);
    return () => {
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('online', onOnline);
    };
  }, []);

  // Feeds subscribed meanwhile are not added twice.
  const onImportFeeds = (entries: ImportedFeed[]) => {
    const now = Date.now();
    update((current) => importFeeds(current, planImport(current.feeds, entries).fresh, now));
  };
  const onRenameFeed = (feedId: string, title: string) => update((current) => renameFeed(current, feedId, title));
  const onUpdateTiles = (next: Tile[]) => update((current) => setTiles(current, next));
  const onFeedMoved = (feedId: string, url: string) => update((current) => moveFeed(current, feedId, url));
  const onChangeInterval = (feedId: string, minutes: number) => update((current) => setRefreshInterval(current, feedId, minutes));

  return (
    <div class="app">
      <header class="app-header">
        <h1>Quorvel RSS Reader</h1>
        {networkDown && (
          <p class="network-notice" role="status">
            No feed can be reached: the network seems to be down.
          </p>
        )}
        <div class="header-buttons">
          <button class="btn-primary" onClick={() => setThemeOpen((open) => !open)}>
            🎨 Theme
          </button>
          <button class="btn-primary" onClick={() => (managerOpen ? closeManager() : setManagerOpen(true))}>
            {managerOpen ? 'Close' : 'Manage Feeds'}
          </button>
        </div>
        <TileMenu title="Quorvel RSS Reader" label="More actions" buttonClass="header-menu-button" entries={windowMenu} />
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
              <TileEventsContext.Provider value={events}>
                <NetworkDownContext.Provider value={networkDown}>
                  <TileGrid tiles={tiles} feeds={feeds} onUpdateTiles={onUpdateTiles} onFeedMoved={onFeedMoved} />
                </NetworkDownContext.Provider>
              </TileEventsContext.Provider>
            </ItemDatesContext.Provider>
          </StartItemsContext.Provider>
        )}
      </main>
      <div class="undo-offers" role="status">
        {offers.map((entry) => (
          <p class="undo-offer" key={entry.key}>
            <span dir="auto">{entry.text}</span>
            <button class="btn-undo-offer" onClick={() => takeOffer(entry.key)}>
              Undo
            </button>
          </p>
        ))}
      </div>
    </div>
  );
}
