import { describe, expect, it } from 'vitest';
import {
  addFeed,
  arrangementAt,
  createFeed,
  createTile,
  EMPTY_DOCUMENT_TEXT,
  moveFeed,
  readDocument,
  refreshIntervalOf,
  removeFeed,
  storeArrangement,
  setRefreshInterval,
  updateLayouts,
  writeDocument,
  type Feed,
  type Tile,
} from './document';

const feed = (id: string, extra: Record<string, unknown> = {}): Feed => ({
  id,
  title: id,
  url: `https://example.com/${id}`,
  refreshInterval: 30,
  ...extra,
});
const tile = (id: string, feedId: string, extra: Record<string, unknown> = {}): Tile => ({
  id,
  feedId,
  layout: { x: 0, y: 0, w: 2, h: 2 },
  style: {},
  displayMode: 'compact',
  ...extra,
});

// Every stored text is read and written straight back, as the app does once after each load.
const roundTrip = (text: string) => {
  const { feeds, tiles } = readDocument(text);
  return writeDocument(feeds, tiles);
};

describe('reading and writing the stored document', () => {
  it.each([
    ['the host default', EMPTY_DOCUMENT_TEXT, EMPTY_DOCUMENT_TEXT],
    ['white space and line breaks', '{\n  "feeds" : [ ],\n  "tiles": []\n}\n', EMPTY_DOCUMENT_TEXT],
    ['members in the other order', '{"tiles":[],"feeds":[]}', EMPTY_DOCUMENT_TEXT],
    [
      'no tiles member',
      '{"feeds":[{"id":"feed-1","title":"A","url":"https://a.example/","refreshInterval":30}]}',
      '{"feeds":[{"id":"feed-1","title":"A","url":"https://a.example/","refreshInterval":30}],"tiles":[]}',
    ],
    ['feeds null', '{"feeds":null,"tiles":[]}', EMPTY_DOCUMENT_TEXT],
    ['feeds false, tiles 0', '{"feeds":false,"tiles":0}', EMPTY_DOCUMENT_TEXT],
    ['feeds ""', '{"feeds":"","tiles":[]}', EMPTY_DOCUMENT_TEXT],
    ['an extra top-level member', '{"version":2,"feeds":[],"tiles":[],"theme":"x"}', EMPTY_DOCUMENT_TEXT],
    ['a number', '42', EMPTY_DOCUMENT_TEXT],
    ['a string', '"feeds"', EMPTY_DOCUMENT_TEXT],
    ['a boolean', 'true', EMPTY_DOCUMENT_TEXT],
    ['an array', '[{"feeds":[]}]', EMPTY_DOCUMENT_TEXT],
    [
      'unknown record members, kept in stored order',
      '{"feeds":[{"url":"u","note":{"a":[1,2]},"id":"f","title":"t","refreshInterval":5}],"tiles":[{"pinned":true,"id":"t","feedId":"f","layout":{"x":1,"y":2,"w":3,"h":1,"static":false},"style":{"borderColor":"red"},"displayMode":"detailed"}]}',
      '{"feeds":[{"url":"u","note":{"a":[1,2]},"id":"f","title":"t","refreshInterval":5}],"tiles":[{"pinned":true,"id":"t","feedId":"f","layout":{"x":1,"y":2,"w":3,"h":1,"static":false},"style":{"borderColor":"red"},"displayMode":"detailed"}]}',
    ],
    [
      'numbers in their shortest form',
      '{"feeds":[{"id":"f","refreshInterval":30.0,"n":1e2,"m":-0.50}],"tiles":[]}',
      '{"feeds":[{"id":"f","refreshInterval":30,"n":100,"m":-0.5}],"tiles":[]}',
    ],
    [
      'escapes only what JSON requires',
      '{"feeds":[{"id":"\\u00e9\\u2028\\/\\"\\\\\\u0001\\t😀"}],"tiles":[]}',
      '{"feeds":[{"id":"é\u2028/\\"\\\\\\u0001\\t😀"}],"tiles":[]}',
    ],
    [
      'a tile whose feed is missing stays',
      '{"feeds":[],"tiles":[{"id":"t","feedId":"gone","layout":{"x":0,"y":0,"w":1,"h":1},"style":{},"displayMode":"compact"}]}',
      '{"feeds":[],"tiles":[{"id":"t","feedId":"gone","layout":{"x":0,"y":0,"w":1,"h":1},"style":{},"displayMode":"compact"}]}',
    ],
  ])('%s', (_, stored, written) => {
    expect(roundTrip(stored)).toBe(written);
  });

  it.each([
    ['text that is not JSON', '{"feeds":[', SyntaxError],
    ['an empty text', '', SyntaxError],
    ['JSON null', 'null', TypeError],
    ['feeds that are not a list', '{"feeds":{"a":1},"tiles":[]}', TypeError],
    ['tiles that are not a list', '{"feeds":[],"tiles":"abc"}', TypeError],
    ['a feed that is not a record', '{"feeds":[null],"tiles":[]}', TypeError],
    ['a tile that is not a record', '{"feeds":[],"tiles":[[]]}', TypeError],
  ])('fails the load on %s', (_, stored, kind) => {
    expect(() => readDocument(stored)).toThrow(kind);
  });

  // A cell the grid cannot place takes the new tile's values (0, 0, 2, 2)
  // member by member; the tile, its feed and every other member stay.
  it.each([
    ['no layout', '{"id":"t","feedId":"f"}', '{"id":"t","feedId":"f","layout":{"x":0,"y":0,"w":2,"h":2}}'],
    [
      'a layout that is not a record',
      '{"id":"t","layout":[1,2,3,4],"feedId":"f"}',
      '{"id":"t","layout":{"x":0,"y":0,"w":2,"h":2},"feedId":"f"}',
    ],
    ['missing members and null', '{"id":"t","layout":{"x":null,"y":2}}', '{"id":"t","layout":{"x":0,"y":2,"w":2,"h":2}}'],
    [
      'numbers as text, booleans, records',
      '{"id":"t","layout":{"x":"3","y":true,"w":{},"h":[1]}}',
      '{"id":"t","layout":{"x":0,"y":0,"w":2,"h":2}}',
    ],
    [
      'a number too large for a double',
      '{"id":"t","layout":{"x":1,"y":1e999,"w":1,"h":-1e999}}',
      '{"id":"t","layout":{"x":1,"y":0,"w":1,"h":2}}',
    ],
    [
      'extra layout members keep their place',
      '{"id":"t","layout":{"static":true,"y":1,"x":"a"}}',
      '{"id":"t","layout":{"static":true,"y":1,"x":0,"w":2,"h":2}}',
    ],
    // Finite numbers are the grid's to fit; reading leaves them alone.
    [
      'finite numbers out of the grid',
      '{"id":"t","layout":{"x":-3,"y":-5,"w":0.5,"h":4000}}',
      '{"id":"t","layout":{"x":-3,"y":-5,"w":0.5,"h":4000}}',
    ],
    ['no id', '{"feedId":"f","layout":{"x":0,"y":0,"w":1,"h":1}}', '{"feedId":"f","layout":{"x":0,"y":0,"w":1,"h":1},"id":"tile-2"}'],
  ])('repairs a tile with %s and keeps it', (_, stored, written) => {
    const { tiles } = readDocument(`{"feeds":[{"id":"f"}],"tiles":[${stored}]}`);
    expect(writeDocument([{ id: 'f' } as Feed], tiles)).toBe(`{"feeds":[{"id":"f"}],"tiles":[${written}]}`);
  });
});

describe('feed texts', () => {
  // Views show a feed's title and address as text; a record there is no text
  // at all and must never reach them.
  it.each([
    ['texts stay', '{"id":"f","title":"T","url":"u"}', '{"id":"f","title":"T","url":"u"}'],
    ['absent members stay absent', '{"id":"f"}', '{"id":"f"}'],
    ['a title that is a record becomes the address', '{"id":"f","title":{"a":1},"url":"u"}', '{"id":"f","title":"u","url":"u"}'],
    ['a title that is null or a number', '{"title":null,"url":"u","n":{"title":5}}', '{"title":"u","url":"u","n":{"title":5}}'],
    ['an address that is not a text becomes empty', '{"url":["http://a"],"title":"T"}', '{"url":"","title":"T"}'],
    ['neither is a text', '{"title":[{}],"url":7}', '{"title":"","url":""}'],
  ])('%s', (_, stored, written) => {
    expect(roundTrip(`{"feeds":[${stored}]}`)).toBe(`{"feeds":[${written}],"tiles":[]}`);
  });
});

describe('tile ids', () => {
  it.each([
    ['distinct texts stay', ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['a repeated id gets a suffix', ['a', 'a', 'a'], ['a', 'a-2', 'a-3']],
    ['never an id already in use', ['a', 'a-2', 'a'], ['a', 'a-2', 'a-3']],
    ['ids that are not texts', [null, 7, 'tile-2', undefined], ['tile-3', 'tile-4', 'tile-2', 'tile-5']],
  ])('%s', (_, stored, ids) => {
    const tiles = stored.map((id) => ({ ...tile('x', 'f'), id }) as Tile);
    const read = readDocument(writeDocument([], tiles)).tiles;
    expect(read.map((t) => t.id)).toEqual(ids);
  });
});

describe('changing the document', () => {
  it('creates a feed from the fields: title trimmed or else the URL as typed, URL trimmed', () => {
    expect(createFeed('  My Blog ', ' https://a.example/feed ', 1718000000123)).toEqual({
      id: 'feed-1718000000123',
      title: 'My Blog',
      url: 'https://a.example/feed',
      refreshInterval: 30,
    });
    expect(createFeed('   ', ' https://a.example/feed ', 5).title).toBe(' https://a.example/feed ');
  });

  it('adds a feed with its new tile, written in creation order without white space', () => {
    const before = { feeds: [], tiles: [] };
    const after = addFeed(before, createFeed('', 'https://a.example/', 7), 8);
    expect(before).toEqual({ feeds: [], tiles: [] });
    expect(writeDocument(after.feeds, after.tiles)).toBe(
      '{"feeds":[{"id":"feed-7","title":"https://a.example/","url":"https://a.example/","refreshInterval":30}],' +
        '"tiles":[{"id":"tile-8","feedId":"feed-7","layout":{"x":0,"y":0,"w":2,"h":2},"style":{},"displayMode":"compact"}]}',
    );
  });

  it('gives the same address added twice two feeds and two tiles', () => {
    let document = addFeed({ feeds: [], tiles: [] }, createFeed('', 'https://a.example/', 1), 1);
    document = addFeed(document, createFeed('', 'https://a.example/', 2), 2);
    expect(document.feeds.map((f) => f.id)).toEqual(['feed-1', 'feed-2']);
    expect(document.tiles.map((t) => [t.id, t.feedId])).toEqual([
      ['tile-1', 'feed-1'],
      ['tile-2', 'feed-2'],
    ]);
  });

  it('removes a feed with every tile that shows it and keeps the order of the rest', () => {
    const feeds = [feed('a'), feed('b'), feed('c')];
    const tiles = [tile('t1', 'b'), tile('t2', 'a'), tile('t3', 'b'), tile('t4', 'c')];
    const after = removeFeed({ feeds, tiles }, 'b');
    expect(after.feeds.map((f) => f.id)).toEqual(['a', 'c']);
    expect(after.tiles.map((t) => t.id)).toEqual(['t2', 't4']);
    expect(feeds).toHaveLength(3);
    expect(tiles).toHaveLength(4);
    expect(removeFeed({ feeds, tiles }, 'nope').tiles).toEqual(tiles);
  });

  it('writes reported cells into new tiles and leaves the others, and the old records, alone', () => {
    const stored = readDocument(
      '{"feeds":[],"tiles":[{"id":"t1","feedId":"f","layout":{"moved":true,"h":1,"x":0,"y":0,"w":1,"minW":1},"style":{},"displayMode":"compact","extra":1},' +
        '{"id":"t2","feedId":"f","layout":{"x":3,"y":3,"w":1,"h":1,"keep":true},"style":{},"displayMode":"compact"}]}',
    );
    const updated = updateLayouts(stored.tiles, [
      { i: 't1', x: 2, y: 1, w: 3, h: 2, minW: 1, maxW: 6, moved: false } as never,
      { i: 't1', x: 9, y: 9, w: 9, h: 9 },
      { i: 'unknown', x: 0, y: 0, w: 1, h: 1 },
    ]);
    expect(writeDocument([], updated)).toBe(
      '{"feeds":[],"tiles":[{"id":"t1","feedId":"f","layout":{"x":2,"y":1,"w":3,"h":2},"style":{},"displayMode":"compact","extra":1},' +
        '{"id":"t2","feedId":"f","layout":{"x":3,"y":3,"w":1,"h":1,"keep":true},"style":{},"displayMode":"compact"}]}',
    );
    expect(updated[1]).toBe(stored.tiles[1]);
    expect(stored.tiles[0].layout).toEqual({ moved: true, h: 1, x: 0, y: 0, w: 1, minW: 1 });
  });

  it('creates the tile of a feed at the top left, 2 by 2, compact, with an empty style', () => {
    expect(createTile(feed('feed-3'), 4)).toEqual({
      id: 'tile-4',
      feedId: 'feed-3',
      layout: { x: 0, y: 0, w: 2, h: 2 },
      style: {},
      displayMode: 'compact',
    });
  });
});

describe('keeping the arrangement made at each breakpoint', () => {
  const ORDER = ['xxs', 'xs', 'sm', 'md', 'lg'];
  type Cells = Record<string, string>;
  const cell = (text: string) => {
    const [x, y, w, h] = text.split(' ').map(Number);
    return { x, y, w, h };
  };
  /** A tile from "x y w h" and its arrangements by breakpoint. */
  const arranged = (id: string, layout: string, layouts?: Cells): Tile => ({
    ...tile(id, 'f'),
    layout: cell(layout),
    ...(layouts && { layouts: Object.fromEntries(Object.entries(layouts).map(([bp, c]) => [bp, cell(c)])) }),
  });
  const describeTiles = (tiles: readonly Tile[]) =>
    tiles
      .map((t) => {
        const { x, y, w, h } = t.layout;
        const extra = Object.entries(t.layouts ?? {}).map(([bp, c]) => ` ${bp} ${c.x} ${c.y} ${c.w} ${c.h}`);
        return `${t.id} ${x} ${y} ${w} ${h}${extra.join('')}`;
      })
      .join(', ');
  const report = (text: string) =>
    text.split(', ').map((part) => {
      const [i, x, y, w, h] = part.split(' ');
      return { i, x: Number(x), y: Number(y), w: Number(w), h: Number(h) };
    });

  const two = [arranged('A', '0 0 2 2'), arranged('B', '2 0 2 2')];
  it.each([
    ['a layout the grid generated for a narrower width is not kept', two, 'A 0 0 2 2, B 0 2 2 2', 'md', false, null],
    ["the grid's own correction at the widest width goes into layout", two, 'A 0 0 2 2, B 2 2 2 2', 'lg', false, 'A 0 0 2 2, B 2 2 2 2'],
    [
      'a first arrangement at md is also the widest one',
      two,
      'A 0 2 2 2, B 0 0 2 2',
      'md',
      true,
      'A 0 2 2 2 md 0 2 2 2, B 0 0 2 2 md 0 0 2 2',
    ],
    [
      'an arrangement at lg is kept apart and in layout',
      two,
      'A 4 0 2 2, B 0 0 2 2',
      'lg',
      true,
      'A 4 0 2 2 lg 4 0 2 2, B 0 0 2 2 lg 0 0 2 2',
    ],
    [
      'an arrangement at md leaves the one made at lg alone',
      [arranged('A', '4 0 2 2', { lg: '4 0 2 2' }), arranged('B', '0 0 2 2', { lg: '0 0 2 2' })],
      'A 0 2 2 2, B 0 0 2 2',
      'md',
      true,
      'A 4 0 2 2 lg 4 0 2 2 md 0 2 2 2, B 0 0 2 2 lg 0 0 2 2 md 0 0 2 2',
    ],
    [
      'an arrangement at xs leaves the one made at md alone',
      [arranged('A', '0 2 2 2', { md: '0 2 2 2' }), arranged('B', '0 0 2 2', { md: '0 0 2 2' })],
      'A 0 0 2 2, B 0 2 2 2',
      'xs',
      true,
      'A 0 2 2 2 md 0 2 2 2 xs 0 0 2 2, B 0 0 2 2 md 0 0 2 2 xs 0 2 2 2',
    ],
    [
      'a tile added later gets its place at a breakpoint the user arranged',
      [arranged('A', '0 0 2 2', { md: '2 0 2 2' }), arranged('N', '0 0 2 2')],
      'A 2 0 2 2, N 0 0 2 2',
      'md',
      false,
      'A 2 0 2 2 md 2 0 2 2, N 0 0 2 2 md 0 0 2 2',
    ],
    [
      'an unreadable arrangement counts as none',
      [{ ...arranged('A', '0 0 2 2'), layouts: { md: { x: 'left' } } } as unknown as Tile],
      'A 0 2 2 2',
      'md',
      false,
      null,
    ],
    ['reporting what is stored changes nothing', [arranged('A', '0 0 2 2', { md: '0 0 2 2' })], 'A 0 0 2 2', 'md', true, null],
  ])('%s', (_what, tiles, reported, breakpoint, byUser, after) => {
    const next = storeArrangement(tiles, report(reported), breakpoint, ORDER, byUser);
    if (after === null) expect(next).toBe(tiles);
    else expect(describeTiles(next)).toBe(after);
  });

  it('builds new records, keeps unreported tiles and member order, and leaves the old records alone', () => {
    const stored = readDocument(
      '{"feeds":[],"tiles":[{"id":"A","feedId":"f","layout":{"x":0,"y":0,"w":2,"h":2},"layouts":{"lg":{"x":0,"y":0,"w":2,"h":2}},"style":{},"displayMode":"compact"},' +
        '{"id":"gone","feedId":"x","layout":{"x":5,"y":5,"w":1,"h":1},"style":{},"displayMode":"compact"}]}',
    );
    const next = storeArrangement(stored.tiles, report('A 1 0 2 2'), 'sm', ORDER, true);
    expect(next[1]).toBe(stored.tiles[1]);
    expect(stored.tiles[0].layouts).toEqual({ lg: { x: 0, y: 0, w: 2, h: 2 } });
    expect(JSON.stringify(next[0])).toBe(
      '{"id":"A","feedId":"f","layout":{"x":0,"y":0,"w":2,"h":2},"layouts":{"lg":{"x":0,"y":0,"w":2,"h":2},"sm":{"x":1,"y":0,"w":2,"h":2}},"style":{},"displayMode":"compact"}',
    );
  });

  it.each([
    ['a whole cell', { md: { x: 1, y: 2, w: 3, h: 1 } }, { x: 1, y: 2, w: 3, h: 1 }],
    ['no entry for the breakpoint', { lg: { x: 1, y: 2, w: 3, h: 1 } }, undefined],
    ['a negative column', { md: { x: -1, y: 0, w: 1, h: 1 } }, undefined],
    ['a fraction', { md: { x: 0, y: 0.5, w: 1, h: 1 } }, undefined],
    ['a width of 0', { md: { x: 0, y: 0, w: 0, h: 1 } }, undefined],
    ['a text', { md: { x: '1', y: 0, w: 1, h: 1 } }, undefined],
    ['layouts that are a list', [{ x: 0, y: 0, w: 1, h: 1 }], undefined],
    ['an inherited member', Object.create({ md: { x: 0, y: 0, w: 1, h: 1 } }), undefined],
  ])('reads %s at md', (_what, layouts, cell) => {
    expect(arrangementAt({ ...tile('A', 'f'), layouts } as Tile, 'md')).toEqual(cell);
  });

  // The reading rules of the program as released, before tiles kept an
  // arrangement per breakpoint; what is written now must load there as the
  // arrangement the user made at the widest width.
  function readReleased(text: string): { feeds: unknown[]; tiles: Array<{ layout: Record<string, unknown> }> } {
    const value: unknown = JSON.parse(text);
    if (value === null) throw new TypeError('the stored document is null');
    if (typeof value !== 'object' || Array.isArray(value)) return { feeds: [], tiles: [] };
    const record = value as Record<string, unknown>;
    const list = (name: string) => {
      const member = record[name];
      if (!member) return [];
      if (!Array.isArray(member)) throw new TypeError(`"${name}" is not a list`);
      member.forEach((r) => {
        if (typeof r !== 'object' || r === null || Array.isArray(r)) throw new TypeError(`"${name}" holds a non-record`);
      });
      return member;
    };
    const tiles = list('tiles') as Array<{ layout: Record<string, unknown> }>;
    tiles.forEach((t) => {
      if (typeof t.layout !== 'object' || t.layout === null || Array.isArray(t.layout)) throw new TypeError('no layout record');
    });
    return { feeds: list('feeds'), tiles };
  }

  it('writes a document that the released reading rules load, with the widest arrangement in layout', () => {
    let tiles: readonly Tile[] = [arranged('A', '0 0 2 2'), arranged('B', '2 0 2 2'), arranged('C', '4 0 2 2')];
    tiles = storeArrangement(tiles, report('A 0 0 2 2, B 2 0 2 2, C 2 2 2 2'), 'md', ORDER, false);
    tiles = storeArrangement(tiles, report('A 0 0 3 2, B 3 0 3 2, C 0 2 6 1'), 'lg', ORDER, true);
    tiles = storeArrangement(tiles, report('A 0 0 2 2, B 0 2 2 2, C 0 4 2 1'), 'xs', ORDER, true);
    const text = writeDocument([feed('f')], tiles as Tile[]);
    const released = readReleased(text);
    expect(released.tiles.map((t) => t.layout)).toEqual([cell('0 0 3 2'), cell('3 0 3 2'), cell('0 2 6 1')]);
    expect(readDocument(text).tiles.map((t) => arrangementAt(t, 'xs'))).toEqual([cell('0 0 2 2'), cell('0 2 2 2'), cell('0 4 2 1')]);
  });
});

describe('refresh intervals and moved feeds', () => {
  it('reads the stored interval, or 30 minutes when it is missing or unusable', () => {
    const cases: [unknown, number][] = [
      [1, 1],
      [45, 45],
      [undefined, 30],
      [0, 30],
      [-5, 30],
      ['60', 30],
      [Number.NaN, 30],
      [Number.POSITIVE_INFINITY, 30],
    ];
    for (const [stored, minutes] of cases) expect(refreshIntervalOf(feed('a', { refreshInterval: stored }))).toBe(minutes);
  });

  it("sets one feed's interval as a new record, the rest untouched", () => {
    const before = { feeds: [feed('a'), feed('b')], tiles: [tile('t', 'a')] };
    const after = setRefreshInterval(before, 'b', 5);
    expect(after.feeds.map((f) => f.refreshInterval)).toEqual([30, 5]);
    expect(after.feeds[0]).toBe(before.feeds[0]);
    expect(before.feeds[1].refreshInterval).toBe(30);
    expect(after.tiles).toBe(before.tiles);
  });

  it('moves a feed to its new address and keeps the old ones in order', () => {
    const before = { feeds: [feed('a', { extra: 1 }), feed('b')], tiles: [] };
    const once = moveFeed(before, 'a', 'https://new.example/a');
    expect(once.feeds[0]).toEqual({ ...before.feeds[0], url: 'https://new.example/a', urlHistory: ['https://example.com/a'] });
    expect(Object.keys(once.feeds[0])).toEqual(['id', 'title', 'url', 'refreshInterval', 'extra', 'urlHistory']);
    const twice = moveFeed(once, 'a', 'https://newer.example/a');
    expect(twice.feeds[0].urlHistory).toEqual(['https://example.com/a', 'https://new.example/a']);
    // Moving to where it already is changes nothing.
    expect(moveFeed(twice, 'a', 'https://newer.example/a').feeds[0]).toBe(twice.feeds[0]);
    expect(twice.feeds[1]).toBe(before.feeds[1]);
  });
});
