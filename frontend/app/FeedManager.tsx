import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Dialog } from './Dialog';
import type { JSX } from 'preact';
import { createFeed, refreshIntervalOf, withFeedDetails, writeDocument, type Feed } from './document';
import { invoke } from './host';
import {
  describePlan,
  normalizeFeedUrl,
  planImport,
  skippedOutlinesOf,
  subscribedFeedLookup,
  type DiscoveredFeed,
  type Discovery,
  type ImportedFeed,
  type ImportPlan,
  type SkippedOutline,
} from './subscriptions';

export interface FeedManagerProps {
  feeds: Feed[];
  /** The address the form starts with (a feed link opened from outside). */
  initialUrl?: string;
  /** Shows the import preview of the OPML file the program was opened with. */
  importOpenedFile?: boolean;
  /** Opens the file chooser for an import at once (the empty window's "Import OPML…"). */
  chooseImportFile?: boolean;
  onAddFeed: (feed: Feed) => void;
  onRemoveFeed: (feedId: string) => void;
  onChangeInterval?: (feedId: string, minutes: number) => void;
  onImportFeeds: (entries: ImportedFeed[]) => void;
  onRenameFeed: (feedId: string, title: string) => void;
  onClose: () => void;
}

/** The feed list shows at most this many entries; a filter finds the others. */
export const LISTED_AT_MOST = 100;

/** Choices for how often a feed is refreshed, in minutes. */
export const REFRESH_INTERVALS: readonly number[] = [5, 15, 30, 60, 120, 360, 720, 1440];

function intervalLabel(minutes: number): string {
  if (minutes % 60 === 0) return minutes === 60 ? 'every hour' : `every ${minutes / 60} hours`;
  return minutes === 1 ? 'every minute' : `every ${minutes} minutes`;
}

export const QUICK_ADD_FEEDS: ReadonlyArray<{ name: string; url: string }> = [
  { name: 'Hacker News', url: 'https://news.ycombinator.com/rss' },
  { name: 'TechCrunch', url: 'https://techcrunch.com/feed/' },
  { name: 'The Verge', url: 'https://www.theverge.com/rss/index.xml' },
  { name: 'Reddit - Programming', url: 'https://www.reddit.com/r/programming/.rss' },
];

function isAbsoluteUrl(text: string): boolean {
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
}

function isHttpUrl(text: string): boolean {
  return /^\s*https?:/i.test(text);
}

// What the address answers, or null when it could not be asked (a failed
// fetch, no host): the feed is then added as typed and its tile shows why.
async function discover(url: string): Promise<Discovery | null> {
  if (!isHttpUrl(url)) return null;
  try {
    return await invoke('discover_feed', { url: url.trim() });
  } catch {
    return null;
  }
}

/**
 * A pending import: the file as the host read it. What it adds is planned
 * against the feeds of the moment at every render, so the count shown is
 * the count imported even when the feeds change meanwhile (the stored ones
 * arriving after a file opened at start, say).
 */
interface ImportPreview {
  fileName: string;
  feeds: ImportedFeed[];
  skipped: SkippedOutline[];
}

// The key of a new feed in a plan: plans hold one feed per address.
const importKey = (entry: ImportedFeed) => normalizeFeedUrl(entry.url) ?? entry.url;

const feedCount = (count: number) => (count === 1 ? '1 feed' : `${count} feeds`);

/** The preview of an import, in a dialog of its own: each new feed can be unticked. */
function ImportPreviewDialog({
  fileName,
  plan,
  unticked,
  onTick,
  onImport,
  onCancel,
}: {
  fileName: string;
  plan: ImportPlan;
  unticked: ReadonlySet<string>;
  onTick: (keys: string[], ticked: boolean) => void;
  onImport: (entries: ImportedFeed[]) => void;
  onCancel: () => void;
}) {
  const ticked = plan.fresh.filter((entry) => !unticked.has(importKey(entry)));
  const allKeys = plan.fresh.map(importKey);
  return (
    <Dialog name="import-preview" title={`Import from ${fileName}`} onClose={onCancel}>
      <p class="import-summary">{describePlan(plan)}</p>
      <div class="import-preview-lists">
        {plan.fresh.length > 0 && (
          <section aria-labelledby="import-fresh-heading">
            <h3 id="import-fresh-heading">New feeds</h3>
            {plan.fresh.length > 1 && (
              <label class="import-all">
                <input
                  type="checkbox"
                  checked={ticked.length === plan.fresh.length}
                  indeterminate={ticked.length > 0 && ticked.length < plan.fresh.length}
                  onChange={(event) => onTick(allKeys, event.currentTarget.checked)}
                />
                All new feeds
              </label>
            )}
            <ul class="import-feeds">
              {plan.fresh.map((entry) => {
                const key = importKey(entry);
                return (
                  <li key={key}>
                    <label>
                      <input
                        type="checkbox"
                        checked={!unticked.has(key)}
                        onChange={(event) => onTick([key], event.currentTarget.checked)}
                      />
                      <span class="import-feed">
                        <span class="import-feed-title">{entry.title === '' ? entry.url : entry.title}</span>
                        <span class="feed-url">{entry.url}</span>
                        {entry.folderPath.length > 0 && <span class="import-folder">in {entry.folderPath.join(' › ')}</span>}
                      </span>
                    </label>
                  </li>
                );
              })}
            </ul>
          </section>
        )}
        {plan.skipped.length > 0 && (
          <section aria-labelledby="import-skipped-heading">
            <h3 id="import-skipped-heading">Skipped</h3>
            <ul class="import-skipped">
              {plan.skipped.map((outline, index) => (
                <li key={index}>
                  <span class="import-feed-title">{outline.title === '' ? 'Untitled outline' : outline.title}</span>
                  <span class="import-skip-reason">{outline.reason}</span>
                </li>
              ))}
            </ul>
          </section>
        )}
        {plan.already.length > 0 && (
          <section aria-labelledby="import-already-heading">
            <h3 id="import-already-heading">Already subscribed</h3>
            <ul class="import-already">
              {plan.already.map((entry, index) => (
                <li key={index}>
                  <span class="import-feed-title">{entry.title === '' ? entry.url : entry.title}</span>
                  <span class="feed-url">{entry.url}</span>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
      <div class="import-preview-buttons">
        <p class="import-preview-count" aria-live="polite">
          {ticked.length === 0 ? 'No feed ticked' : `${feedCount(ticked.length)} will be added`}
        </p>
        <button type="button" class="btn-primary" data-autofocus disabled={ticked.length === 0} onClick={() => onImport(ticked)}>
          Import
        </button>
        <button type="button" class="btn-secondary" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}

/** The dialog in which feeds are subscribed and removed. */
export function FeedManager({
  feeds,
  initialUrl = '',
  importOpenedFile = false,
  chooseImportFile = false,
  onAddFeed,
  onRemoveFeed,
  onChangeInterval,
  onImportFeeds,
  onRenameFeed,
  onClose,
}: FeedManagerProps) {
  const [url, setUrl] = useState(initialUrl);
  const [title, setTitle] = useState('');
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Several feeds announced by the page at the address: the user picks one.
  const [found, setFound] = useState<{ page: string; feeds: DiscoveredFeed[] } | null>(null);
  // A feed that the address typed or found is already subscribed as.
  const [duplicate, setDuplicate] = useState<Feed | null>(null);
  // The feed whose entry "Show it" brought into view (each click anew).
  const [shown, setShown] = useState<{ feedId: string; click: number } | null>(null);
  const shownFeedId = shown?.feedId ?? null;
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [unticked, setUnticked] = useState<ReadonlySet<string>>(new Set());
  // Back from a preview, the focus goes where the import began, beside its outcome.
  const [backFromImport, setBackFromImport] = useState(false);
  const [fileError, setFileError] = useState<string | null>(null);
  const [fileStatus, setFileStatus] = useState<string | null>(null);
  const [filter, setFilter] = useState('');
  const [renaming, setRenaming] = useState<{ feedId: string; text: string } | null>(null);
  const importButton = useRef<HTMLButtonElement>(null);
  // The feeds as they are when discovery answers, not as they were when it was asked.
  const currentFeeds = useRef(feeds);
  currentFeeds.current = feeds;
  const subscribedFeed = useMemo(() => subscribedFeedLookup(feeds), [feeds]);

  // Adds a feed with the title typed, else the one found, else the address.
  // Only the feed's own title is final: a page's name for its link, or the
  // address, holds the place until the first fetch brings the feed's.
  const subscribe = (feedUrl: string, foundTitle: string, htmlUrl: string | null, foundIsOwnTitle: boolean) => {
    setFound(null);
    const existing = subscribedFeedLookup(currentFeeds.current)(feedUrl);
    if (existing) {
      setDuplicate(existing);
      return;
    }
    const typed = title.trim() !== '';
    const feed = createFeed(typed ? title : foundTitle, feedUrl);
    const waitsForTitle = !typed && (!foundIsOwnTitle || foundTitle.trim() === '');
    onAddFeed(withFeedDetails(feed, { htmlUrl, titleFromFeed: waitsForTitle }));
    setUrl('');
    setTitle('');
  };

  const submit = async (event: JSX.TargetedEvent<HTMLFormElement>) => {
    event.preventDefault();
    setDuplicate(null);
    if (url.trim() === '') {
      setError('Please enter a feed URL');
      return;
    }
    setAdding(true);
    setError(null);
    setFound(null);
    if (!isAbsoluteUrl(url)) {
      setError('Invalid URL format');
      setAdding(false);
      return;
    }
    const existing = subscribedFeed(url);
    if (existing) {
      setDuplicate(existing);
      setAdding(false);
      return;
    }
    const answer = await discover(url);
    if (answer?.kind === 'page') {
      if (answer.feeds.length === 0) {
        setError('No feed was found on that page');
      } else if (answer.feeds.length === 1) {
        subscribe(answer.feeds[0].url, answer.feeds[0].title, answer.url, false);
      } else {
        setFound({ page: answer.url, feeds: answer.feeds });
      }
    } else {
      subscribe(url, answer?.title ?? '', answer?.homePage ?? null, true);
    }
    setAdding(false);
  };

  // Brings a subscribed feed's entry into view (through the filter when the
  // list is long) and gives it the focus.
  const showFeed = (feed: Feed) => {
    if (feeds.length > LISTED_AT_MOST) setFilter(feed.url);
    setShown((last) => ({ feedId: feed.id, click: (last?.click ?? 0) + 1 }));
  };
  useEffect(() => {
    if (shown !== null) document.querySelector<HTMLElement>('.feed-manager .feed-item-shown')?.focus();
  }, [shown]);

  const importFile = async (openedFile = false) => {
    setFileError(null);
    setFileStatus(null);
    setPreview(null);
    try {
      const file = await invoke('import_opml', openedFile ? { openedFile } : {});
      if (file) {
        setUnticked(new Set());
        setPreview({ fileName: file.fileName, feeds: file.feeds, skipped: skippedOutlinesOf(file) });
      }
    } catch (failure) {
      setFileError(String(failure));
      importButton.current?.focus();
    }
  };

  useEffect(() => {
    if (importOpenedFile) void importFile(true);
    else if (chooseImportFile) void importFile();
  }, []);

  const plan = useMemo(() => (preview ? planImport(feeds, preview.feeds, preview.skipped) : null), [feeds, preview]);

  const closePreview = () => {
    setPreview(null);
    setBackFromImport(true);
  };

  const confirmImport = (entries: ImportedFeed[]) => {
    if (!preview) return;
    onImportFeeds(entries);
    setFileStatus(`Imported ${feedCount(entries.length)} from ${preview.fileName}`);
    closePreview();
  };

  const tick = (keys: string[], ticked: boolean) =>
    setUnticked((current) => {
      const next = new Set(current);
      for (const key of keys) {
        if (ticked) next.delete(key);
        else next.add(key);
      }
      return next;
    });

  const exportFile = async () => {
    setFileError(null);
    setFileStatus(null);
    try {
      const written = await invoke('export_opml', { data: writeDocument(feeds, []) });
      if (written) setFileStatus(`Exported ${written.count} feeds to ${written.fileName}`);
    } catch (failure) {
      setFileError(String(failure));
    }
  };

  const saveRename = () => {
    if (renaming && renaming.text.trim() !== '') onRenameFeed(renaming.feedId, renaming.text.trim());
    setRenaming(null);
  };

  // A long list shows its first entries, or those matching the filter.
  const needle = filter.trim().toLowerCase();
  const matching = needle === '' ? feeds : feeds.filter((feed) => `${feed.title}\n${feed.url}`.toLowerCase().includes(needle));
  const listed = matching.length > LISTED_AT_MOST ? matching.slice(0, LISTED_AT_MOST) : matching;

  const quickAdd = (entry: { name: string; url: string }) => {
    setTitle(entry.name);
    setUrl(entry.url);
  };

  if (preview && plan) {
    return (
      <ImportPreviewDialog
        key="import-preview"
        fileName={preview.fileName}
        plan={plan}
        unticked={unticked}
        onTick={tick}
        onImport={confirmImport}
        onCancel={closePreview}
      />
    );
  }

  return (
    <Dialog key="feed-manager" name="feed-manager" title="Manage Feeds" onClose={onClose}>
      <section class="add-feed-section">
        <h3>Add New Feed</h3>
        <form onSubmit={submit}>
          <div class="form-group">
            <label for="feed-url">RSS Feed URL *</label>
            <input
              id="feed-url"
              type="text"
              required
              value={url}
              placeholder="https://example.com/feed.xml"
              disabled={adding}
              data-autofocus={backFromImport ? undefined : true}
              onInput={(event) => setUrl(event.currentTarget.value)}
            />
          </div>
          <div class="form-group">
            <label for="feed-title">Title (optional)</label>
            <input
              id="feed-title"
              type="text"
              value={title}
              placeholder="My Favorite Blog"
              disabled={adding}
              onInput={(event) => setTitle(event.currentTarget.value)}
            />
          </div>
          {error !== null && <p class="error-message">{error}</p>}
          {duplicate !== null && (
            <p class="already-subscribed" role="status">
              <span>Already subscribed as “{duplicate.title}”.</span>
              <button type="button" class="btn-secondary btn-small" onClick={() => showFeed(duplicate)}>
                Show it
              </button>
            </p>
          )}
          <button type="submit" class="btn-primary" disabled={adding}>
            {adding ? 'Adding...' : 'Add Feed'}
          </button>
        </form>
        {found && (
          <div class="discovered-feeds">
            <p>This page offers several feeds. Choose one:</p>
            <ul>
              {found.feeds.map((feed) => {
                const existing = subscribedFeed(feed.url);
                return (
                  <li key={feed.url}>
                    <div class="feed-info">
                      <h4>{feed.title || feed.url}</h4>
                      <p class="feed-url">{feed.url}</p>
                    </div>
                    {existing ? (
                      <>
                        <span class="already-subscribed-mark">Already subscribed</span>
                        <button type="button" class="btn-secondary btn-small" onClick={() => showFeed(existing)}>
                          Show it
                        </button>
                      </>
                    ) : (
                      <button
                        type="button"
                        class="btn-primary btn-small"
                        onClick={() => subscribe(feed.url, feed.title, found.page, false)}
                      >
                        Subscribe
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          </div>
        )}
        <div class="popular-feeds">
          <h4>Quick Add</h4>
          <div class="quick-add-buttons">
            {QUICK_ADD_FEEDS.map((entry) => (
              <button key={entry.name} type="button" class="btn-secondary btn-small" onClick={() => quickAdd(entry)}>
                {entry.name}
              </button>
            ))}
          </div>
        </div>
      </section>
      <section class="feeds-list-section">
        <h3>Your Feeds ({feeds.length})</h3>
        {feeds.length > LISTED_AT_MOST && (
          <div class="form-group feeds-filter">
            <label for="feeds-filter">Filter feeds</label>
            <input
              id="feeds-filter"
              type="search"
              value={filter}
              placeholder="Title or address"
              onInput={(event) => setFilter(event.currentTarget.value)}
            />
            {listed.length < matching.length && (
              <p class="feeds-filter-note">
                Showing {listed.length} of {matching.length} feeds
              </p>
            )}
          </div>
        )}
        {feeds.length === 0 ? (
          <p class="empty-message">No feeds added yet</p>
        ) : (
          <ul class="feeds-list">
            {listed.map((feed, index) => (
              // Position keys: a stored document may repeat an id, and entries hold no state.
              <li
                key={index}
                class={feed.id === shownFeedId ? 'feed-item feed-item-shown' : 'feed-item'}
                tabIndex={feed.id === shownFeedId ? -1 : undefined}
              >
                {renaming !== null && renaming.feedId === feed.id ? (
                  <form
                    class="feed-info rename-form"
                    onSubmit={(event) => {
                      event.preventDefault();
                      saveRename();
                    }}
                  >
                    <input
                      type="text"
                      class="rename-input"
                      aria-label={`New title for ${feed.title}`}
                      value={renaming.text}
                      onInput={(event) => setRenaming({ feedId: feed.id, text: event.currentTarget.value })}
                      onKeyDown={(event) => event.key === 'Escape' && setRenaming(null)}
                    />
                    <button type="submit" class="btn-primary btn-small">
                      Save
                    </button>
                    <button type="button" class="btn-secondary btn-small" onClick={() => setRenaming(null)}>
                      Cancel
                    </button>
                  </form>
                ) : (
                  <div class="feed-info">
                    <h4>{feed.title}</h4>
                    <p class="feed-url">{feed.url}</p>
                  </div>
                )}
                {onChangeInterval && (
                  <select
                    class="feed-interval"
                    aria-label={`Refresh ${feed.title}`}
                    value={String(refreshIntervalOf(feed))}
                    onChange={(event) => onChangeInterval(feed.id, Number(event.currentTarget.value))}
                  >
                    {[...new Set([...REFRESH_INTERVALS, refreshIntervalOf(feed)])]
                      .sort((a, b) => a - b)
                      .map((minutes) => (
                        <option key={minutes} value={String(minutes)}>
                          {intervalLabel(minutes)}
                        </option>
                      ))}
                  </select>
                )}
                {(renaming === null || renaming.feedId !== feed.id) && (
                  <button class="btn-secondary btn-small" onClick={() => setRenaming({ feedId: feed.id, text: feed.title })}>
                    Rename
                  </button>
                )}
                <button class="btn-danger btn-small" onClick={() => onRemoveFeed(feed.id)}>
                  Remove
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      <section class="subscriptions-section">
        <h3>Import and Export</h3>
        <div class="subscriptions-buttons">
          <button
            type="button"
            class="btn-secondary"
            ref={importButton}
            data-autofocus={backFromImport ? true : undefined}
            onClick={() => void importFile()}
          >
            Import OPML…
          </button>
          <button type="button" class="btn-secondary" onClick={exportFile}>
            Export OPML…
          </button>
        </div>
        {fileError !== null && <p class="error-message">{fileError}</p>}
        {fileStatus !== null && <p class="subscriptions-status">{fileStatus}</p>}
      </section>
    </Dialog>
  );
}
