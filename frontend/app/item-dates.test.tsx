// Item dates written before the date formatter is made: the pattern read from
// the formatter must give its own text for every date, the remembered pattern
// is taken only for the language it was read in, and lists written from a
// pattern the formatter no longer follows are written again.

import { render, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setUpComponentTests } from './component-test';
import { FakeHost } from './fake-host';
import { learnDatePattern, replayDatePattern, type DatePart, type FeedItem } from './items';

const OPTIONS = { year: 'numeric', month: 'numeric', day: 'numeric' } as const;
const zone = process.env.TZ;
afterEach(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

/** Every third day from 1996 to 2031 (each day and month number, leap days), at 00:30 and 23:30 local time. */
function someDates(): Date[] {
  const dates: Date[] = [];
  for (let day = 0; day < 35 * 366; day += 3) {
    dates.push(new Date(1996, 0, 1 + day, 0, 30), new Date(1996, 0, 1 + day, 23, 30));
  }
  return dates;
}

describe('the date pattern read from the formatter', () => {
  it.each([
    ['en-US', 'UTC'],
    ['en-GB', 'Europe/London'],
    ['de-DE', 'Europe/Berlin'],
    ['fr-FR', 'America/New_York'],
    ['nl-NL', 'Asia/Kolkata'],
    ['hu-HU', 'UTC'],
    ['pl-PL', 'Australia/Lord_Howe'],
    ['ja-JP', 'Asia/Tokyo'],
    ['ko-KR', 'Asia/Seoul'],
    ['zh-CN', 'Pacific/Chatham'],
    ['es-MX', 'America/Mexico_City'],
  ])('gives the text of %s in %s for every date', (locale, tz) => {
    process.env.TZ = tz;
    const format = new Intl.DateTimeFormat(locale, OPTIONS);
    const parts = learnDatePattern(format);
    expect(parts).not.toBeNull();
    const wrong = someDates().filter((date) => replayDatePattern(parts!, date) !== format.format(date));
    expect(wrong.map((date) => [date.toString(), replayDatePattern(parts!, date), format.format(date)])).toEqual([]);
  });

  it.each([
    ['other digits', 'ar-EG'],
    ['another calendar', 'th-TH-u-ca-buddhist'],
    ['another calendar and digits', 'fa-IR'],
    ['eras', 'ja-JP-u-ca-japanese'],
  ])('is not read for %s (%s)', (_, locale) => {
    expect(learnDatePattern(new Intl.DateTimeFormat(locale, OPTIONS))).toBeNull();
  });

  it('is not read when its parts do not give the text the formatter writes', () => {
    // The parts end in a plain space where the whole text has a no-break space.
    const real = new Intl.DateTimeFormat('en-US', OPTIONS);
    const spaced = {
      resolvedOptions: () => real.resolvedOptions(),
      formatToParts: (date: Date) => [...real.formatToParts(date), { type: 'literal', value: ' y.' }],
      format: (date: Date) => `${real.format(date)}\u00a0y.`,
    } as unknown as Intl.DateTimeFormat;
    expect(learnDatePattern(spaced)).toBeNull();
  });
});

const STORAGE_KEY = 'itemDatePattern';
const DOTTED: DatePart[] = [
  { field: 'day', padded: false },
  { literal: '.' },
  { field: 'month', padded: false },
  { literal: '.' },
  { field: 'year', padded: false },
];
const formatted = (pubDate: string) => new Intl.DateTimeFormat(undefined, OPTIONS).format(new Date(pubDate));

describe('the remembered date pattern', () => {
  beforeEach(() => {
    // Each test starts as a fresh page: no formatter made, nothing read from storage.
    vi.resetModules();
    localStorage.clear();
    process.env.TZ = 'UTC';
  });

  it('writes dates before the formatter is made, and is remembered once the formatter checked it', async () => {
    const first = await import('./items');
    expect(first.itemDatesRemembered()).toBe(false);
    expect(first.checkItemDates()).toBe(false); // made the formatter: nothing was written without it
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!).owner).toBe(navigator.language);

    vi.resetModules();
    const next = await import('./items');
    expect(next.itemDatesRemembered()).toBe(true);
    expect(next.itemDateText('2024-06-10T12:00:00Z', null)).toBe(formatted('2024-06-10T12:00:00Z'));
    expect(next.checkItemDates()).toBe(false);
    expect(next.itemDatesRemembered()).toBe(false); // the formatter writes from now on
  });

  it.each([
    ['not JSON', '{'],
    ['another language', JSON.stringify({ owner: 'xx-XX', parts: DOTTED })],
    ['a part that is neither field nor text', JSON.stringify({ owner: navigator.language, parts: [...DOTTED, { field: 'era' }] })],
    ['no parts', JSON.stringify({ owner: navigator.language })],
  ])('is not taken when storage holds %s', async (_, text) => {
    localStorage.setItem(STORAGE_KEY, text);
    const items = await import('./items');
    expect(items.itemDatesRemembered()).toBe(false);
    expect(items.itemDateText('2024-06-10T12:00:00Z', null)).toBe(formatted('2024-06-10T12:00:00Z'));
  });

  it('that the formatter no longer follows is replaced, and says the dates written with it are to be written again', async () => {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ owner: navigator.language, parts: DOTTED }));
    const items = await import('./items');
    expect(items.itemDateText('2024-06-10T12:00:00Z', null)).toBe('10.6.2024');
    expect(items.checkItemDates()).toBe(true);
    expect(items.itemDateText('2024-06-10T12:00:00Z', null)).toBe(formatted('2024-06-10T12:00:00Z'));
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!).parts).not.toEqual(DOTTED);
  });
});

describe('a start over stored items with a pattern the formatter no longer follows', () => {
  setUpComponentTests();
  beforeEach(() => {
    vi.resetModules();
    localStorage.clear();
    process.env.TZ = 'UTC';
  });

  it('lists the stored items, then writes their dates again as the formatter does', async () => {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ owner: navigator.language, parts: DOTTED }));
    const item: FeedItem = {
      id: 'item-1',
      feedId: 'feed-1',
      title: 'Stored story',
      link: null,
      description: null,
      content: null,
      author: null,
      pubDate: '2024-06-10T12:00:00Z',
      pubDateRaw: null,
      thumbnail: null,
      read: false,
    };
    new FakeHost({
      load_app_data: () =>
        JSON.stringify({
          feeds: [{ id: 'feed-1', title: 'Feed 1', url: 'https://1.example/rss' }],
          tiles: [{ id: 'tile-1', feedId: 'feed-1', layout: { x: 0, y: 0, w: 2, h: 2 }, style: {}, displayMode: 'compact' }],
        }),
      load_stored_feeds: () => ({ 'feed-1': { items: [item], unreadCount: 1, lastSuccess: null, lastFailure: null, movedTo: null } }),
      fetch_rss_feed: () => new Promise(() => undefined),
      save_app_data: () => null,
      keep_stored_feeds: () => null,
    });
    const { App } = await import('./App');
    render(<App />);
    await waitFor(() => expect(document.querySelector('.item-date')?.textContent).toBe(formatted(item.pubDate!)));
    expect(document.querySelectorAll('.item')).toHaveLength(1);
  });
});
