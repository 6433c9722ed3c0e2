// How long a tile moved with the keyboard takes to show, in the real program:
// from the key press (the event's time stamp) to the start of the next frame,
// by which the grid has moved the tile, the document has been written back
// and the save sent. Also the time until the script's work for the press is
// over (a task queued behind it). The page's own clock; keys come through
// WebDriver as a keyboard's would.
//
// Run under a display: bench/keyboard-move.sh [build-dir].

import { resolve } from 'node:path';
import { FeedServer, sampleFeed } from '../tests/e2e/feed-server';
import { App, makeProfile, removeProfile, storeDocument } from '../tests/e2e/harness';
import { gridDocument } from './lib/documents';

const program = resolve(process.argv[2] ?? 'build', 'quorvel-rss');
const PRESSES = Number(process.env.PRESSES ?? 40);

function document(server: FeedServer, count: number): string {
  const url = server.serve('/feed.xml', sampleFeed(server.origin, 'Feed', 10));
  return gridDocument(Array.from({ length: count }, () => url));
}

// Runs in the page before each press: notes the times of the next keydown.
const ARM = `
  window.__keyTimes = null;
  window.addEventListener('keydown', (event) => {
    const pressed = event.timeStamp;
    const times = { work: -1, frame: -1, script: -1, delivery: performance.now() - pressed };
    // Queued behind the grid's own render, which its handler queued first.
    window.addEventListener('keydown', () => queueMicrotask(() => { times.script = performance.now() - pressed; }), { once: true });
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { times.work = performance.now() - pressed; };
    channel.port2.postMessage(0);
    requestAnimationFrame(() => { times.frame = performance.now() - pressed; window.__keyTimes = times; });
  }, { capture: true, once: true });
  return true;`;

async function press(app: App, key: string): Promise<Times> {
  await app.execute(ARM);
  await app.request('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: key },
          { type: 'keyUp', value: key },
        ],
      },
    ],
  });
  await app.request('DELETE', '/actions').catch(() => undefined);
  return (await app.waitFor(() => app.execute<Times | null>('return window.__keyTimes'), 5000, 'the frame after the key'))!;
}

interface Times {
  /** From the key press to its event reaching the page. */
  delivery: number;
  /** To the end of the script's work for it. */
  work: number;
  /** To the end of the handlers and the render they caused (the document written back, the save sent). */
  script: number;
  /** To the start of the next frame. */
  frame: number;
}

const quantile = (values: number[], q: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];

async function measure(server: FeedServer, count: number): Promise<void> {
  const profile = makeProfile();
  storeDocument(profile, document(server, count));
  const app = await App.start(profile, {}, program);
  try {
    await app.setWindowRect({ width: 1400, height: 900 });
    // Past 100 tiles the grid renders only those near the screen.
    const rendered = await app.waitFor(
      () =>
        app.execute<number>(
          `const tiles = document.querySelectorAll('.quorvel-tile').length;
           return (tiles === ${count} || (${count} > 100 && tiles > 0)) && !document.querySelector('.quorvel-tile.loading') && tiles;`,
        ),
      60_000,
      'the tiles to fill',
    );
    // A tile in the middle of those rendered, moved right and back, over and over.
    const middle = Math.floor(rendered / 2) - ((Math.floor(rendered / 2) % 3) as number);
    await app.execute(`document.querySelectorAll('.grid-item')[${middle}].focus(); return true`);
    const samples: Times[] = [];
    for (let n = 0; n < PRESSES; n++) {
      samples.push(await press(app, n % 2 === 0 ? '\uE014' : '\uE012'));
      await new Promise((done) => setTimeout(done, 50));
    }
    const moved = await app.execute<string>('return document.querySelector("[role=status]").textContent');
    const line = (name: keyof Times) => {
      const values = samples.map((s) => s[name]);
      return `median ${quantile(values, 0.5).toFixed(1)} ms, 90th percentile ${quantile(values, 0.9).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms`;
    };
    console.log(`${count} tiles (${rendered} rendered), ${PRESSES} presses (last: "${moved}"):`);
    console.log(`  key press to the next frame:      ${line('frame')}`);
    console.log(`  key press to the end of its work: ${line('work')}`);
    console.log(`  key press to the end of the render:  ${line('script')}`);
    console.log(`  of which the event's way to the page: ${line('delivery')}`);
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}

const server = await FeedServer.start();
for (const count of (process.env.TILES ?? '20,200').split(',').map(Number)) await measure(server, count);
await server.close();
process.exit(0);
