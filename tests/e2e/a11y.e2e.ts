// Accessibility of the real program: axe-core's WCAG 2 A and AA rules run
// inside the window on every view and theme, a visible focus on everything
// Tab reaches, and the dashboard used with the keyboard alone.
// QUORVEL_AXE_REPORT=1 prints what axe found per view.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FeedServer, gradientPng, rssDocument, sampleFeed } from './feed-server';
import { App, makeProfile, removeProfile, storeDocument, type Profile } from './harness';
import { installLinkRecorder, type LinkRecorder } from './link-recorder';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
const THEME_NAMES = [
  'Emerald & Gold',
  'Ocean Blue & Silver',
  'Purple & Rose Gold',
  'Sunset Orange & Bronze',
  'Ruby Red & Platinum',
  'Midnight & Gold',
];
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

interface Violation {
  id: string;
  impact: string;
  nodes: string[];
}

/** axe-core's WCAG 2 A and AA rules over the whole page, as "rule: where" lines. */
async function axeViolations(app: App, view: string): Promise<string[]> {
  await app.execute(`if (!window.axe) { ${axeSource}\n; window.axe = axe; } return true;`);
  const violations = await app.executeAsync<Violation[]>(
    `const [tags, done] = arguments;
     window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] })
       .then((r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }))),
             (e) => done([{ id: 'axe failed', impact: 'error', nodes: [String(e)] }]));`,
    WCAG_TAGS,
  );
  if (process.env.QUORVEL_AXE_REPORT) {
    const nodes = violations.reduce((n, v) => n + v.nodes.length, 0);
    console.log(
      `axe ${view}: ${violations.length} violated rules, ${nodes} elements${violations.map((v) => `\n    ${v.id} (${v.impact}) x${v.nodes.length}: ${v.nodes.slice(0, 3).join(' | ')}`).join('')}`,
    );
  }
  return violations.map((v) => `${v.id}: ${v.nodes.slice(0, 3).join(' | ')}`);
}

/** Presses keys through WebDriver, as a keyboard would. */
async function keys(app: App, ...values: string[]): Promise<void> {
  const actions = values.flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
  ]);
  await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.request('DELETE', '/actions').catch(() => undefined);
}
const TAB = '\uE004';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const ARROW_RIGHT = '\uE014';
const ARROW_DOWN = '\uE015';
const SHIFT = '\uE008';

/** What has the focus: its role or tag, and its name. */
const focused = (app: App) =>
  app.execute<string>(`
    const e = document.activeElement;
    return (e.getAttribute('role') || e.tagName.toLowerCase()) + ' ' + (e.getAttribute('aria-label') || e.textContent.trim().slice(0, 40));`);

/**
 * Tabs through the page (at most `stops` times) and answers every focused
 * element that shows no focus ring: an outline of at least 2 pixels.
 */
async function unringedTabStops(app: App, stops: number): Promise<string[]> {
  const missing: string[] = [];
  const seen = new Set<string>();
  for (let n = 0; n < stops; n++) {
    await keys(app, TAB);
    // Looked at once the element's transitions (its ring's among them) are over.
    const { name, ring } = await app.executeAsync<{ name: string; ring: boolean }>(`
      const done = arguments[0];
      const e = document.activeElement;
      Promise.all(e.getAnimations().map((a) => a.finished)).then(() => {
        const s = getComputedStyle(e);
        done({ name: e.className + ' ' + (e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30)),
               ring: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2 });
      });`);
    if (seen.has(name)) break;
    seen.add(name);
    if (!ring) missing.push(name);
  }
  return missing;
}

describe('accessibility', () => {
  let server: FeedServer;
  let document: string;

  beforeAll(async () => {
    server = await FeedServer.start();
    server.serve('/pictures/1.png', { body: gradientPng([14, 165, 233], [30, 41, 59]), type: 'image/png' });
    const feeds = [
      { id: 'feed-1', title: 'World News', url: server.serve('/world.xml', sampleFeed(server.origin, 'World', 12)), refreshInterval: 30 },
      { id: 'feed-2', title: 'Tech Daily', url: server.serve('/tech.xml', sampleFeed(server.origin, 'Tech', 12)), refreshInterval: 30 },
      { id: 'feed-3', title: 'Photo Journal', url: server.serve('/photo.xml', sampleFeed(server.origin, 'Photo', 4)), refreshInterval: 30 },
      { id: 'feed-4', title: 'Empty Feed', url: server.serve('/empty.xml', rssDocument('Empty', [])), refreshInterval: 30 },
      { id: 'feed-5', title: 'Broken Feed', url: server.url('/missing.xml'), refreshInterval: 30 },
    ];
    const tile = (n: number, [x, y, w, h]: number[], displayMode: string) => ({
      id: `tile-${n}`,
      feedId: `feed-${n}`,
      layout: { x, y, w, h },
      style: {},
      displayMode,
    });
    document = JSON.stringify({
      feeds,
      tiles: [
        tile(1, [0, 0, 2, 2], 'compact'),
        tile(2, [2, 0, 2, 2], 'detailed'),
        tile(3, [0, 2, 2, 2], 'image-focus'),
        tile(4, [2, 2, 1, 1], 'compact'),
        tile(5, [3, 2, 1, 1], 'compact'),
      ],
    });
  });
  afterAll(async () => {
    await server.close();
  });

  async function startWithTiles(profile: Profile = makeProfile()): Promise<App> {
    storeDocument(profile, document);
    const app = await App.start(profile);
    await app.waitFor(
      () =>
        app.execute<boolean>(
          'return document.querySelectorAll(".quorvel-tile").length === 5 && !document.querySelector(".quorvel-tile.loading")',
        ),
      20_000,
      'the tiles to fill',
    );
    await sleep(300);
    return app;
  }

  it('finds no violation on the empty state', async () => {
    const app = await App.start();
    try {
      await app.waitFor(() => app.execute<boolean>('return !!document.querySelector(".empty-state")'));
      expect(await axeViolations(app, 'empty state')).toEqual([]);
    } finally {
      await app.quit();
      removeProfile(app.profile);
    }
  });

  describe('with tiles in the three display modes', () => {
    let app: App;
    let links: LinkRecorder;
    beforeAll(async () => {
      const profile = makeProfile();
      links = installLinkRecorder(profile);
      app = await startWithTiles(profile);
    });
    afterAll(async () => {
      await app.quit();
      removeProfile(app.profile);
    });

    it('finds no violation on the tiles, with a tile menu open, and in both dialogs', async () => {
      const found: Record<string, string[]> = {};
      found.tiles = await axeViolations(app, 'tiles in three modes');
      await app.click('.grid-item .tile-menu-button');
      await app.waitFor(() => app.execute<boolean>('return !!document.querySelector("[role=menu]")'));
      found['tile menu'] = await axeViolations(app, 'tile menu open');
      await keys(app, ESCAPE);
      await app.click('.header-buttons button:nth-child(2)');
      await app.waitFor(() => app.execute<boolean>('return !!document.querySelector(".feed-manager")'));
      found['feed manager'] = await axeViolations(app, 'feed manager');
      await keys(app, ESCAPE);
      await app.click('.header-buttons button:nth-child(1)');
      await app.waitFor(() => app.execute<boolean>('return !!document.querySelector(".theme-settings")'));
      found['theme dialog'] = await axeViolations(app, 'theme dialog');
      await keys(app, ESCAPE);
      expect(found).toEqual({ tiles: [], 'tile menu': [], 'feed manager': [], 'theme dialog': [] });
    });

    it('finds no violation and a visible focus on every Tab stop in each theme', async () => {
      const found: Record<string, { axe: string[]; unringed: string[] }> = {};
      for (const name of THEME_NAMES) {
        await app.click('.header-buttons button:nth-child(1)');
        await app.waitFor(() => app.execute<boolean>('return !!document.querySelector(".theme-card")'));
        await app.execute(
          'Array.from(document.querySelectorAll(".theme-card")).find((c) => c.textContent.includes(arguments[0])).click(); return true',
          name,
        );
        const unringedInDialog = await unringedTabStops(app, 12);
        await keys(app, ESCAPE);
        await app.waitFor(() => app.execute<boolean>('return !document.querySelector(".theme-settings")'));
        await sleep(300);
        await app.execute('document.activeElement.blur(); return true');
        found[name] = {
          axe: await axeViolations(app, `tiles in ${name}`),
          unringed: [...unringedInDialog, ...(await unringedTabStops(app, 60))],
        };
      }
      expect(found).toEqual(Object.fromEntries(THEME_NAMES.map((name) => [name, { axe: [], unringed: [] }])));
    }, 300_000);

    it('moves and resizes a tile with the keyboard, announces it, and opens an item with Enter', async () => {
      await app.execute('document.querySelector(".grid-item").focus(); return true');
      expect(await focused(app)).toBe('listitem World News');
      await keys(app, ARROW_RIGHT);
      await app.waitFor(
        async () =>
          (await app.execute<string>('return document.querySelector("[role=status]").textContent')) ===
          'World News moved to column 2, row 1',
        5000,
        'the announcement of the move',
      );
      const stored = () => JSON.parse(readFileSync(app.profile.appDataFile, 'utf8')).tiles[0];
      await app.waitFor(async () => stored().layout.x === 1, 5000, 'the move to be stored');

      await app.request('POST', '/actions', {
        actions: [
          {
            type: 'key',
            id: 'keyboard',
            actions: [
              { type: 'keyDown', value: SHIFT },
              { type: 'keyDown', value: ARROW_DOWN },
              { type: 'keyUp', value: ARROW_DOWN },
              { type: 'keyUp', value: SHIFT },
            ],
          },
        ],
      });
      await app.request('DELETE', '/actions').catch(() => undefined);
      await app.waitFor(async () => stored().layout.h === 3, 5000, 'the resize to be stored');
      expect(await app.execute<string>('return document.querySelector("[role=status]").textContent')).toBe(
        'World News resized to 2 columns by 3 rows',
      );
      expect(await focused(app)).toBe('listitem World News');

      // Tab goes on into the tile: its mark-all-read button (the feed has unread
      // items), its refresh button, its menu, then its first item.
      await keys(app, TAB, TAB, TAB, TAB);
      expect(await focused(app)).toBe('link World story 1');
      await keys(app, ENTER);
      await app.waitFor(async () => links.links().length > 0, 10_000, 'the default handler');
      expect(links.links()).toEqual([`${server.origin}/World/story-1`]);
    });

    it('keeps the focus inside a dialog and gives it back when Escape closes it', async () => {
      await app.execute('document.querySelector(".header-buttons button:nth-child(2)").focus(); return true');
      await keys(app, ENTER);
      await app.waitFor(() => app.execute<boolean>('return !!document.querySelector(".feed-manager")'));
      await app.waitFor(
        () => app.execute<boolean>("return document.activeElement.id === 'feed-url'"),
        3000,
        'the focus on the address field',
      );
      for (let n = 0; n < 30; n++) {
        await keys(app, TAB);
        expect(await app.execute<boolean>('return document.querySelector(".feed-manager").contains(document.activeElement)')).toBe(true);
      }
      await keys(app, ESCAPE);
      await app.waitFor(() => app.execute<boolean>('return !document.querySelector(".feed-manager")'));
      expect(await focused(app)).toBe('button Manage Feeds');
    });
  });
});
