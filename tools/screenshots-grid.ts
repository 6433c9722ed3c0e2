// Screenshots of the tile grid at rest, in the middle of a drag and in the
// middle of a resize, for looking at by eye.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" npx vite-node tools/screenshots-grid.ts [build-dir] [out-dir]
//
// The pictures are taken from the X display (ImageMagick's `import`), cut to
// the window, which stands at the display's top-left corner.

import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { join, resolve } from 'node:path';
import { App, makeProfile, removeProfile, storeDocument } from '../tests/e2e/harness';

const buildDir = process.argv[2] ?? 'build';
const outDir = resolve(process.argv[3] ?? join(buildDir, 'screenshots'));
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** A small RSS feed on loopback, so the tiles have entries to show. */
function feedServer(): Promise<{ server: Server; url: string }> {
  const items = Array.from(
    { length: 12 },
    (_, n) =>
      `<item><title>Headline number ${n + 1} about the grid</title><link>https://example.com/${n + 1}</link>` +
      `<description>Short description of story ${n + 1}.</description><pubDate>Mon, 10 Jun 2024 0${n % 10}:00:00 GMT</pubDate></item>`,
  ).join('');
  const body = `<?xml version="1.0"?><rss version="2.0"><channel><title>Local</title><link>https://example.com/</link><description>d</description>${items}</channel></rss>`;
  const server = createServer((_request, response) => {
    response.writeHead(200, { 'content-type': 'application/rss+xml; charset=utf-8' });
    response.end(body);
  });
  return new Promise((done) =>
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      done({ server, url: `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/feed.xml` });
    }),
  );
}

async function shoot(app: App, name: string): Promise<void> {
  const { width, height } = await app.windowRect();
  const file = join(outDir, `${name}.png`);
  execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+0+0`, '+repage', file]);
  console.log(file);
}

async function center(app: App, title: string, selector: string): Promise<[number, number]> {
  return app.execute<[number, number]>(
    `const [title, selector] = arguments;
     const item = [...document.querySelectorAll('.grid-item')].find((el) => el.querySelector('h3')?.textContent === title);
     const r = item.querySelector(selector).getBoundingClientRect();
     return [r.left + Math.min(40, r.width / 2), r.top + r.height / 2];`,
    title,
    selector,
  );
}

async function main(): Promise<void> {
  mkdirSync(outDir, { recursive: true });
  const { server, url } = await feedServer();
  const names = ['News', 'Science', 'Sports', 'Weather', 'Music'];
  const cells = [
    [0, 0, 2, 2],
    [2, 0, 1, 2],
    [3, 0, 1, 1],
    [3, 1, 1, 1],
    [0, 2, 2, 1],
  ];
  const feeds = names.map((title, n) => ({
    id: `feed-${n}`,
    title,
    url: n === 3 ? 'http://127.0.0.1:9/closed' : url,
    refreshInterval: 30,
  }));
  const tiles = cells.map(([x, y, w, h], n) => ({
    id: `tile-${n}`,
    feedId: `feed-${n}`,
    layout: { x, y, w, h },
    style: {},
    displayMode: n === 1 ? 'detailed' : 'compact',
  }));
  const profile = makeProfile();
  storeDocument(profile, JSON.stringify({ feeds, tiles }));
  const app = await App.start(profile, {}, resolve(buildDir, 'quorvel-rss'));
  try {
    // Every tile has fetched (entries or its error) or a few seconds have passed.
    await app
      .waitFor(() => app.execute<boolean>(`return document.querySelectorAll('.grid-item .loading').length === 0`), 5000)
      .catch(() => undefined);
    await sleep(500);
    await shoot(app, 'grid-rest');

    // Drag "News" by its header to the right, over "Science": stop mid-way.
    const from = await center(app, 'News', '.tile-header h3');
    await app.pointer(
      [
        { type: 'pointerMove', x: from[0], y: from[1] },
        { type: 'pointerDown' },
        ...[1, 2, 3, 4, 5, 6].map((n) => ({ type: 'pointerMove' as const, x: from[0] + n * 60, y: from[1] + n * 12 })),
      ],
      { keepPressed: true },
    );
    await sleep(400);
    await shoot(app, 'grid-drag');
    await app.pointer([{ type: 'pointerUp' }]);
    await sleep(500);
    await shoot(app, 'grid-after-drag');

    // Resize "Music" from its corner: wider and taller, stop mid-way.
    const corner = await app.execute<[number, number]>(
      `const item = [...document.querySelectorAll('.grid-item')].find((el) => el.querySelector('h3')?.textContent === 'Music');
       const r = item.querySelector(':scope > .resizable-handle').getBoundingClientRect();
       return [r.left + 10, r.top + 10];`,
    );
    await app.pointer(
      [
        { type: 'pointerMove', x: corner[0], y: corner[1] },
        { type: 'pointerDown' },
        ...[1, 2, 3, 4].map((n) => ({ type: 'pointerMove' as const, x: corner[0] + n * 40, y: corner[1] + n * 50 })),
      ],
      { keepPressed: true },
    );
    await sleep(400);
    await shoot(app, 'grid-resize');
    await app.pointer([{ type: 'pointerUp' }]);
    await sleep(500);
    await shoot(app, 'grid-after-resize');
  } finally {
    await app.quit();
    removeProfile(profile);
    server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
