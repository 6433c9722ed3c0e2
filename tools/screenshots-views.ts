// Screenshots of the views in the real program, for a look by eye: the empty
// state, tiles in the three display modes, both dialogs and the "Midnight &
// Gold" theme. Feeds come from a loopback server; the document is prepared.
// The pictures are taken from the X display (ImageMagick's `import`) and cut
// to the window, which stands at the display's top-left corner.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node tools/screenshots-views.ts [build-dir] [out-dir]

import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { FeedServer, gradientPng, rssDocument, sampleFeed } from '../tests/e2e/feed-server';
import { App, makeProfile, removeProfile, storeDocument } from '../tests/e2e/harness';

const buildDir = process.argv[2] ?? 'build';
const outDir = resolve(process.argv[3] ?? '/tmp/quorvel-screenshots-views');
const program = resolve(buildDir, 'quorvel-rss');
mkdirSync(outDir, { recursive: true });

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function main() {
  const server = await FeedServer.start();
  const colours: [number, number, number][][] = [
    [
      [14, 165, 233],
      [30, 41, 59],
    ],
    [
      [251, 191, 36],
      [220, 38, 38],
    ],
    [
      [16, 185, 129],
      [126, 34, 206],
    ],
  ];
  colours.forEach(([from, to], k) => server.serve(`/pictures/${k + 1}.png`, { body: gradientPng(from, to), type: 'image/png' }));
  const feeds = [
    { id: 'feed-1', title: 'World News', url: server.serve('/world.xml', sampleFeed(server.origin, 'World', 12)), refreshInterval: 30 },
    { id: 'feed-2', title: 'Tech Daily', url: server.serve('/tech.xml', sampleFeed(server.origin, 'Tech', 12)), refreshInterval: 30 },
    { id: 'feed-3', title: 'مجلة الصور', url: server.serve('/photo.xml', sampleFeed(server.origin, 'Photo', 6)), refreshInterval: 30 },
    {
      id: 'feed-4',
      title: 'A feed with a very long title that has to be cut short in the header',
      url: server.serve('/short.xml', sampleFeed(server.origin, 'Brief', 8)),
      refreshInterval: 30,
    },
    { id: 'feed-5', title: 'Empty Feed', url: server.serve('/empty.xml', rssDocument('Empty', [])), refreshInterval: 30 },
    { id: 'feed-6', title: 'Broken Feed', url: server.url('/missing.xml'), refreshInterval: 30 },
  ];
  const tile = (n: number, layout: number[], displayMode: string, style: Record<string, string> = {}) => ({
    id: `tile-${n}`,
    feedId: `feed-${n}`,
    layout: { x: layout[0], y: layout[1], w: layout[2], h: layout[3] },
    style,
    displayMode,
  });
  const document = {
    feeds,
    // At the window's 1200 px the grid has 4 columns: everything fits in view.
    tiles: [
      tile(1, [0, 0, 2, 2], 'compact'),
      tile(2, [2, 0, 2, 2], 'detailed'),
      tile(3, [0, 2, 2, 2], 'image-focus'),
      tile(4, [2, 2, 2, 1], 'compact'),
      tile(5, [2, 3, 1, 1], 'compact', { borderColor: '#0ea5e9' }),
      tile(6, [3, 3, 1, 1], 'compact'),
    ],
  };

  const shots: string[] = [];
  // Cuts the display to a box of the page (the whole window by default).
  const shoot = async (app: App, name: string, box?: { x: number; y: number; width: number; height: number }) => {
    await sleep(700); // let transitions and pictures settle
    const { width, height, x, y } = box ?? { ...(await app.windowRect()), x: 0, y: 0 };
    const path = join(outDir, `${name}.png`);
    execFileSync('import', [
      '-window',
      'root',
      '-crop',
      `${Math.round(width)}x${Math.round(height)}+${Math.round(x)}+${Math.round(y)}`,
      '+repage',
      path,
    ]);
    shots.push(path);
  };
  const waitForTiles = (app: App) =>
    app.waitFor(
      () =>
        app.execute<boolean>(
          'return document.querySelectorAll(".quorvel-tile.loading").length === 0 && document.querySelectorAll(".quorvel-tile").length > 0',
        ),
      20_000,
      'the tiles to fill',
    );

  // 1. Empty state on a first start.
  const empty = makeProfile();
  let app = await App.start(empty, {}, program);
  await app.waitFor(() => app.execute<boolean>('return !!document.querySelector(".empty-state")'));
  await shoot(app, '1-empty-state');
  await app.quit();
  removeProfile(empty);

  // 2. Tiles in the three display modes, then both dialogs, then the dark theme.
  const profile = makeProfile();
  storeDocument(profile, JSON.stringify(document));
  app = await App.start(profile, {}, program);
  await waitForTiles(app);
  await shoot(app, '2-tiles-three-modes');
  for (const [n, mode] of [
    [1, 'compact'],
    [2, 'detailed'],
    [3, 'image-focus'],
  ] as const) {
    const box = await app.execute<{ x: number; y: number; width: number; height: number } | null>(
      'const tile = document.querySelectorAll(".quorvel-tile")[arguments[0]]; return tile ? tile.getBoundingClientRect().toJSON() : null',
      n - 1,
    );
    if (box) await shoot(app, `3-tile-${mode}`, box);
  }

  await app.click('.header-buttons button:nth-child(2)');
  await app.type('#feed-url', 'not a url');
  await app.click('.add-feed-section button[type="submit"]');
  await shoot(app, '4-feed-manager');
  await app.click('.feed-manager .btn-close');

  await app.click('.header-buttons button:nth-child(1)');
  const cards = await app.findAll('.theme-card');
  await app.request('POST', `/element/${cards[5]}/click`, {});
  await shoot(app, '5-theme-dialog-midnight-chosen');
  await app.click('.theme-settings .btn-close');
  await app.pointer([{ type: 'pointerMove', x: 5, y: 790 }]);
  await shoot(app, '6-midnight-and-gold');

  // 7. Every theme, one after another.
  for (let k = 0; k < 6; k++) {
    await app.click('.header-buttons button:nth-child(1)');
    const themeCards = await app.findAll('.theme-card');
    await app.request('POST', `/element/${themeCards[k]}/click`, {});
    await app.click('.theme-settings .btn-close');
    await app.pointer([{ type: 'pointerMove', x: 5, y: 790 }]);
    await shoot(app, `7-theme-${k + 1}`);
  }

  // 8. A feed removed in the manager, with its offer to undo.
  await app.click('.header-buttons button:nth-child(2)');
  await app.click('.feeds-list .btn-danger');
  await shoot(app, '8-removed-with-undo');
  await app.quit();
  removeProfile(profile);
  await server.close();

  console.log(`program: ${program}`);
  for (const path of shots) console.log(path);
}

await main();
// Nothing else is left to wait for; do not hang on a lingering handle.
process.exit(0);
