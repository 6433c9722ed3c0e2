import { describe, expect, it } from 'vitest';
import type { FetchFailure } from './fetch-failure';
import type { FeedItem } from './items';
import { initialTileFetch, tileFetch, type TileFetchEvent, type TileFetchState } from './tile-fetch';

const item = (id: string, read = false): FeedItem =>
  ({ id, title: id, link: `https://a.example/${id}`, description: '', content: null, pubDate: null, read }) as unknown as FeedItem;
const failure = { kind: 'network' } as unknown as FetchFailure;
const stored = { items: [item('s1'), item('s2')], unreadCount: 2, lastSuccess: '2024-06-09T08:00:00Z' };
const fetched = { items: [item('f1')], unreadCount: 7, lastSuccess: '2024-06-10T08:00:00Z' };
const run = (state: TileFetchState, ...events: TileFetchEvent[]) => events.reduce(tileFetch, state);

describe('a tile fetch life cycle', () => {
  const empty = initialTileFetch(null);

  it('an answer lists its items and figures; one that changes nothing keeps the very list', () => {
    const answered = run(empty, { type: 'fetch-started', restart: true }, { type: 'fetch-answered', answer: fetched });
    expect(answered).toMatchObject({ loading: false, answered: true, unread: 7, lastSuccess: fetched.lastSuccess, error: null });
    expect(answered.items.map((entry) => entry.id)).toEqual(['f1']);
    const again = run(
      answered,
      { type: 'fetch-started', restart: false },
      { type: 'fetch-answered', answer: { ...fetched, items: [item('f1')] } },
    );
    expect(again.items).toBe(answered.items);
    // The server asked to wait: nothing on view changes.
    expect(run(answered, { type: 'fetch-answered', answer: null }).items).toBe(answered.items);
  });

  it('a failure is the error view with nothing listed, a quiet note over items on view', () => {
    expect(run(empty, { type: 'fetch-failed', failure })).toMatchObject({ error: failure, refreshFailure: null, loading: false });
    const listed = initialTileFetch(stored);
    expect(run(listed, { type: 'fetch-failed', failure })).toMatchObject({ error: null, refreshFailure: failure });
  });

  it('stored items come after a failure as items with the note, and never over an answer', () => {
    const failedFirst = run(empty, { type: 'fetch-failed', failure }, { type: 'stored-items', stored });
    expect(failedFirst).toMatchObject({ error: null, refreshFailure: failure, unread: 2 });
    expect(failedFirst.items).toBe(stored.items);
    const answered = run(empty, { type: 'fetch-answered', answer: fetched });
    expect(run(answered, { type: 'stored-items', stored })).toBe(answered);
    // A restart forgets the answer: the store's items for the new address count again.
    expect(run(answered, { type: 'fetch-started', restart: true }, { type: 'stored-items', stored }).items).toBe(stored.items);
    expect(run(empty, { type: 'stored-items', stored: { ...stored, items: [] } })).toBe(empty);
  });

  it('read marks: one item, all with the undo, and back to unread', () => {
    const listed = initialTileFetch(stored);
    const one = run(listed, { type: 'item-read', id: 's1' });
    expect(one.items.map((entry) => entry.read)).toEqual([true, false]);
    expect(one.unread).toBe(1);
    const all = run(one, { type: 'all-read', undoIds: ['s2'] });
    expect(all).toMatchObject({ unread: 0, undoIds: ['s2'] });
    expect(all.items[0]).toBe(one.items[0]); // already read: the same record
    const undone = run(all, { type: 'undo-ended' }, { type: 'marked-unread', ids: ['s2'] });
    expect(undone).toMatchObject({ unread: 1, undoIds: null });
    expect(undone.items.map((entry) => entry.read)).toEqual([true, false]);
    // A new answer ends the undo offer.
    expect(run(all, { type: 'fetch-answered', answer: fetched }).undoIds).toBeNull();
  });
});
