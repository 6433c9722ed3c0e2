import { useState } from 'preact/hooks';
import { Dialog } from './Dialog';
import type { JSX } from 'preact';
import { createFeed, refreshIntervalOf, type Feed } from './document';

export interface FeedManagerProps {
  feeds: Feed[];
  /** The address the form starts with (a feed link opened from outside). */
  initialUrl?: string;
  onAddFeed: (feed: Feed) => void;
  onRemoveFeed: (feedId: string) => void;
  onChangeInterval?: (feedId: string, minutes: number) => void;
  onClose: () => void;
}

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

/** The dialog in which feeds are subscribed and removed. */
export function FeedManager({ feeds, initialUrl = '', onAddFeed, onRemoveFeed, onChangeInterval, onClose }: FeedManagerProps) {
  const [url, setUrl] = useState(initialUrl);
  const [title, setTitle] = useState('');
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = (event: JSX.TargetedEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (url.trim() === '') {
      setError('Please enter a feed URL');
      return;
    }
    setAdding(true);
    setError(null);
    if (!isAbsoluteUrl(url)) {
      setError('Invalid URL format');
    } else {
      onAddFeed(createFeed(title, url));
      setUrl('');
      setTitle('');
    }
    setAdding(false);
  };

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
        {feeds.length === 0 ? (
          <p class="empty-message">No feeds added yet</p>
        ) : (
          <ul class="feeds-list">
            {feeds.map((feed, index) => (
              // Position keys: a stored document may repeat an id, and entries hold no state.
              <li key={index} class="feed-item">
                <div class="feed-info">
                  <h4>{feed.title}</h4>
                  <p class="feed-url">{feed.url}</p>
                </div>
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
                <button class="btn-danger btn-small" onClick={() => onRemoveFeed(feed.id)}>
                  Remove
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </Dialog>
  );
}
