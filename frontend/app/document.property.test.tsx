// Properties of reading a stored document over generated texts: any JSON
// value, documents of the right shape with members of any type, and text
// that is not JSON. Reading either fails with its own errors (which the app
// reports and then saves nothing) or gives lists that the app shows, whose
// grid settles on sound cells, and whose text reads back to itself.

import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { setUpComponentTests } from './component-test';
import { App } from './App';
import { readDocument, writeDocument } from './document';
import { FakeHost } from './fake-host';

const anyMember = fc.oneof(fc.string(), fc.integer(), fc.double(), fc.boolean(), fc.constant(null), fc.jsonValue({ maxDepth: 2 }));
const cellMember = fc.oneof(fc.integer({ min: -6, max: 10 }), anyMember);
const someId = (prefix: string) =>
  fc.oneof({ weight: 4, arbitrary: fc.constantFrom(`${prefix}0`, `${prefix}1`, `${prefix}2`) }, { weight: 1, arbitrary: anyMember });

const anyFeed = fc.record(
  { id: someId('f'), title: anyMember, url: fc.oneof(fc.constant('http://127.0.0.1:9/feed'), anyMember), refreshInterval: anyMember },
  { requiredKeys: [] },
);
const anyCell = fc.record({ x: cellMember, y: cellMember, w: cellMember, h: cellMember }, { requiredKeys: [] });
const anyTile = fc.record(
  {
    id: someId('t'),
    feedId: someId('f'),
    layout: fc.oneof({ weight: 4, arbitrary: anyCell }, { weight: 1, arbitrary: anyMember }),
    style: fc.oneof(
      fc.record({ backgroundColor: anyMember, textColor: anyMember, borderColor: anyMember }, { requiredKeys: [] }),
      anyMember,
    ),
    displayMode: fc.oneof(fc.constantFrom('compact', 'detailed', 'image-focus'), anyMember),
    layouts: fc.oneof(fc.dictionary(fc.constantFrom('lg', 'md', 'sm', 'xs', 'xxs', 'other'), fc.oneof(anyCell, anyMember)), anyMember),
  },
  { requiredKeys: [] },
);
const anyDocumentText = fc.oneof(
  {
    weight: 4,
    arbitrary: fc
      .record(
        {
          feeds: fc.oneof(fc.array(anyFeed, { maxLength: 4 }), anyMember),
          tiles: fc.oneof(fc.array(anyTile, { maxLength: 5 }), anyMember),
        },
        { requiredKeys: [] },
      )
      .map((d) => JSON.stringify(d)),
  },
  { weight: 2, arbitrary: fc.jsonValue().map((value) => JSON.stringify(value)) },
  { weight: 1, arbitrary: fc.string() },
);

/** The designed failures: a syntax error for text that is not JSON, a type error with the reason otherwise. */
function isDesignedFailure(error: unknown): boolean {
  return (error instanceof SyntaxError || error instanceof TypeError) && error.message !== '';
}

describe('reading any stored text', () => {
  it('fails with its own errors, or gives lists whose text reads back to itself', () => {
    fc.assert(
      fc.property(anyDocumentText, (text) => {
        let read;
        try {
          read = readDocument(text);
        } catch (error) {
          expect(isDesignedFailure(error), String(error)).toBe(true);
          return;
        }
        expect(Array.isArray(read.feeds) && Array.isArray(read.tiles)).toBe(true);
        for (const tile of read.tiles) {
          const { x, y, w, h } = tile.layout;
          expect([x, y, w, h].every(Number.isFinite)).toBe(true);
        }
        const written = writeDocument(read.feeds, read.tiles);
        expect(writeDocument(readDocument(written).feeds, readDocument(written).tiles)).toBe(written);
      }),
      { numRuns: 500 },
    );
  });
});

describe('the app on any stored text', () => {
  const { errors } = setUpComponentTests();

  const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

  it('shows the document and settles, or says it could not be read and saves nothing', async () => {
    await fc.assert(
      fc.asyncProperty(anyDocumentText, async (text) => {
        cleanup();
        errors.mockClear();
        const host = new FakeHost({ load_app_data: () => text, save_app_data: () => null });
        render(<App />);
        for (let n = 0; n < 4; n++) await settle();

        let read;
        try {
          read = readDocument(text);
        } catch {
          expect(document.querySelector('.load-failure')).not.toBeNull();
          expect(host.saves()).toEqual([]);
          return;
        }
        // The write-back after the load, and at most one report of the grid.
        const saves = host.saves();
        expect(saves.length === 1 || saves.length === 2, `${saves.length} saves`).toBe(true);
        await settle();
        expect(host.saves()).toHaveLength(saves.length);
        expect(document.querySelector('.load-failure')).toBeNull();

        const shown = read.tiles.filter((tile) => read.feeds.some((feed) => feed.id === tile.feedId));
        expect(document.querySelectorAll('.grid-item').length).toBe(shown.length);
        expect(document.querySelector('.empty-state') === null).toBe(read.tiles.length > 0);

        // The last save holds sound cells for every tile shown.
        const last = readDocument(saves[saves.length - 1]);
        for (const tile of last.tiles.filter((t) => shown.some((s) => s.id === t.id))) {
          const { x, y, w, h } = tile.layout;
          expect([x, y, w, h].every(Number.isInteger) && x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= 6).toBe(true);
        }

        // The manager lists every feed.
        fireEvent.click(document.querySelectorAll('.header-buttons button')[1]);
        await settle();
        expect(document.querySelectorAll('.feeds-list .feed-item').length).toBe(read.feeds.length);
      }),
      { numRuns: 60 },
    );
  }, 120_000);
});
