// The typed command channel: what reaches the host, and which calls the type
// checker refuses (the @ts-expect-error lines fail `tsc` once a wrong call
// would compile).
import { afterEach, describe, expect, it } from 'vitest';
import { FakeHost } from './fake-host';
import { invoke } from './host';

afterEach(() => FakeHost.uninstall());

describe('invoke', () => {
  it('sends the name and arguments as given, an empty object when there are none', async () => {
    const host = new FakeHost({ load_app_data: () => '{}', fetch_rss_feed: () => [] });
    await expect(invoke('load_app_data')).resolves.toBe('{}');
    await expect(invoke('fetch_rss_feed', { url: 'https://news.example/rss', feedId: 'feed-1', limit: 10 })).resolves.toEqual([]);
    expect(host.calls).toEqual([
      { cmd: 'load_app_data', args: {} },
      { cmd: 'fetch_rss_feed', args: { url: 'https://news.example/rss', feedId: 'feed-1', limit: 10 } },
    ]);
  });

  it('rejects with the plain text when there is no host bridge or the host refuses', async () => {
    await expect(invoke('load_app_data')).rejects.toBe('the host bridge is not available');
    new FakeHost({
      open_url: () => {
        throw 'Failed to open URL: no handler';
      },
    });
    await expect(invoke('open_url', { url: 'https://news.example/1' })).rejects.toBe('Failed to open URL: no handler');
  });

  it('refuses unknown names, missing or misspelt keys and wrong types at compile time', () => {
    // Never called: only the type checker reads these.
    const wrongCalls = () => {
      // @ts-expect-error an unknown command
      void invoke('load_feeds');
      // @ts-expect-error fetch_rss_feed needs feedId
      void invoke('fetch_rss_feed', { url: 'https://news.example/rss', limit: 10 });
      // @ts-expect-error the key is feedId
      void invoke('fetch_rss_feed', { url: 'https://news.example/rss', feed_id: 'feed-1', limit: 10 });
      // @ts-expect-error the page asks for the items a tile lists, never the whole list
      void invoke('fetch_rss_feed', { url: 'https://news.example/rss', feedId: 'feed-1' });
      // @ts-expect-error save_app_data takes the document as text
      void invoke('save_app_data', { data: { feeds: [] } });
      // @ts-expect-error open_url needs its arguments
      void invoke('open_url');
      // @ts-expect-error a fetch answers the feed's items and figures, not text
      void invoke('fetch_rss_feed', { url: '', feedId: '', limit: 10 }).then((items: string) => items);
    };
    expect(typeof wrongCalls).toBe('function');
  });
});
