import { useEffect, useState } from 'preact/hooks';
import { Dialog } from './Dialog';
import type { JSX } from 'preact';
import { createFeed, refreshIntervalOf, writeDocument, type Feed } from './document';
import { invoke } from './host';
import {
  describePlan,
  planImport,
  withFeedDetails,
  type DiscoveredFeed,
  type Discovery,
  type ImportedFeed,
  type ImportPlan,
} from './subscriptions';

export interface FeedManagerProps {
  feeds: Feed[];
  /** The address the form starts with (a feed link opened from outside). */
  initialUrl?: string;
  /** Shows the import preview of the OPML file the program was opened with. */
  importOpenedFile?: boolean;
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

/** A pending import: the file's name and what it would add. */
interface ImportPreview {
  fileName: string;
  plan: ImportPlan;
}

/** The dialog in which feeds are subscribed and removed. */
export function FeedManager({
  feeds,
  initialUrl = '',
  importOpenedFile = false,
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
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [fileStatus, setFileStatus] = useState<string | null>(null);
  const [filter, setFilter] = useState('');
  const [renaming, setRenaming] = useState<{ feedId: string; text: string } | null>(null);

  // Adds a feed with the title typed, else the one found, else the address
  // (then marked to take the feed's own title later).
  const subscribe = (feedUrl: string, foundTitle: string, htmlUrl: string | null) => {
    const typed = title.trim() !== '';
    const feed = createFeed(typed ? title : foundTitle, feedUrl);
    onAddFeed(withFeedDetails(feed, { htmlUrl, titleFromFeed: !typed && foundTitle.trim() === '' }));
    setUrl('');
    setTitle('');
    setFound(null);
  };

  const submit = async (event: JSX.TargetedEvent<HTMLFormElement>) => {
    event.preventDefault();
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
    const answer = await discover(url);
    if (answer?.kind === 'page') {
      if (answer.feeds.length === 0) {
        setError('No feed was found on that page');
      } else if (answer.feeds.length === 1) {
        subscribe(answer.feeds[0].url, answer.feeds[0].title, answer.url);
      } else {
        setFound({ page: answer.url, feeds: answer.feeds });
      }
    } else {
      subscribe(url, answer?.title ?? '', answer?.homePage ?? null);
    }
    setAdding(false);
  };

  const importFile = async (openedFile = false) => {
    setFileError(null);
    setFileStatus(null);
    setPreview(null);
    try {
      const file = await invoke('import_opml', openedFile ? { openedFile } : {});
      if (file) setPreview({ fileName: file.fileName, plan: planImport(feeds, file.feeds, file.skipped) });
    } catch (failure) {
      setFileError(String(failure));
    }
  };

  useEffect(() => {
    if (importOpenedFile) void importFile(true);
  }, []);

  const confirmImport = () => {
    if (!preview) return;
    onImportFeeds(preview.plan.fresh);
    setFileStatus(`Imported ${preview.plan.fresh.length} feeds from ${preview.fileName}`);
    setPreview(null);
  };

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

  return (
    <Dialog name="feed-manager" title="Manage Feeds" onClose={onClose}>
      <section class="add-feed-section">
        <h3>Add New Feed</h3>
        <form onSubmit={submit}>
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
          <div class="form-group">
            <label for="feed-url">RSS Feed URL *</label>
            <input
              id="feed-url"
              type="text"
              required
              value={url}
              placeholder="https://example.com/feed.xml"
              disabled={adding}
              onInput={(event) => setUrl(event.currentTarget.value)}
            />
          </div>
          {error !== null && <p class="error-message">{error}</p>}
          <button type="submit" class="btn-primary" disabled={adding}>
            {adding ? 'Adding...' : 'Add Feed'}
          </button>
        </form>
        {found && (
          <div class="discovered-feeds">
            <p>This page offers several feeds. Choose one:</p>
            <ul>
              {found.feeds.map((feed) => (
                <li key={feed.url}>
                  <div class="feed-info">
                    <h4>{feed.title || feed.url}</h4>
                    <p class="feed-url">{feed.url}</p>
                  </div>
                  <button type="button" class="btn-primary btn-small" onClick={() => subscribe(feed.url, feed.title, found.page)}>
                    Subscribe
                  </button>
                </li>
              ))}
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
              <li key={index} class="feed-item">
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
          <button type="button" class="btn-secondary" onClick={() => void importFile()}>
            Import OPML…
          </button>
          <button type="button" class="btn-secondary" onClick={exportFile}>
            Export OPML…
          </button>
        </div>
        {preview && (
          <div class="import-preview">
            <p>
              {preview.fileName}: {describePlan(preview.plan)}
            </p>
            <button type="button" class="btn-primary btn-small" disabled={preview.plan.fresh.length === 0} onClick={confirmImport}>
              Import
            </button>
            <button type="button" class="btn-secondary btn-small" onClick={() => setPreview(null)}>
              Cancel
            </button>
          </div>
        )}
        {fileError !== null && <p class="error-message">{fileError}</p>}
        {fileStatus !== null && <p class="subscriptions-status">{fileStatus}</p>}
      </section>
    </Dialog>
  );
}
