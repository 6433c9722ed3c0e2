// How fast the views come up in the real program.
//
// Time, on the page's own clock (performance.now(), 0 = start of the page's
// navigation): the first contentful paint, which is the first display with
// the header, and the first display in which every one of 20 tiles has left
// its loading view, fed by a loopback server. The page is watched frame by
// frame from the moment the driver attaches; a run whose tiles were already
// all filled by then counts with the attach time as an upper bound (marked).
//
// The sizes of the script and style sheet: bench/sizes.sh.
//
// Run under a display: bench/views-startup.sh [build-dir].

import { resolve } from 'node:path';
import { FeedServer, sampleFeed } from '../tests/e2e/feed-server';
import { App, makeProfile, removeProfile, storeDocument } from '../tests/e2e/harness';
import { gridDocument } from './lib/documents';
import { medianRange } from './lib/processes';

const buildDir = process.argv[2] ?? 'build';
const program = resolve(buildDir, 'quorvel-rss');
const runs = Number(process.env.RUNS ?? 7);
const FEEDS = 20;

function document(server: FeedServer): string {
  return gridDocument(
    Array.from({ length: FEEDS }, (_, k) => server.serve(`/feed-${k + 1}.xml`, sampleFeed(server.origin, `Feed ${k + 1}`, 15))),
  );
}

interface Sample {
  header: number;
  filled: number;
  upperBound: boolean;
  withItems: number;
  withError: number;
}

// Runs in the page: resolves at the first frame in which all tiles are filled.
const WATCH = `
  const [count, done] = arguments;
  const attach = performance.now();
  const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
  const state = () => {
    const tiles = document.querySelectorAll('.quorvel-tile');
    const loading = document.querySelectorAll('.quorvel-tile.loading').length;
    return { ready: tiles.length === count && loading === 0,
             withItems: document.querySelectorAll('.quorvel-tile:not(.error):not(.loading)').length,
             withError: document.querySelectorAll('.quorvel-tile.error').length };
  };
  const first = state();
  if (first.ready) { done({ header: paint ? paint.startTime : -1, filled: attach, upperBound: true, withItems: first.withItems, withError: first.withError }); return; }
  const frame = () => {
    const now = state();
    if (now.ready) done({ header: paint ? paint.startTime : -1, filled: performance.now(), upperBound: false, withItems: now.withItems, withError: now.withError });
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

async function measure(server: FeedServer): Promise<Sample> {
  const profile = makeProfile();
  storeDocument(profile, document(server));
  const app = await App.start(profile, {}, program);
  try {
    const sample = await app.executeAsync<Sample>(WATCH, FEEDS);
    if (sample.header < 0) {
      // Paint entries can trail the load by a frame.
      sample.header = await app.waitFor(() =>
        app.execute<number>(
          `const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint'); return e ? e.startTime : 0;`,
        ),
      );
    }
    return sample;
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}

async function main() {
  const server = await FeedServer.start();
  const samples: Sample[] = [];
  for (let k = 0; k < runs; k++) samples.push(await measure(server));
  await server.close();
  const last = samples[samples.length - 1];
  console.log(`views start-up over ${runs} runs, page clock from navigation start:`);
  console.log(`  first display with the header (first contentful paint): ${medianRange(samples.map((s) => s.header))}`);
  console.log(
    `  all ${FEEDS} tiles filled from a loopback server: ${medianRange(samples.map((s) => s.filled))}` +
      `; ${samples.filter((s) => s.upperBound).length} of ${runs} runs were already filled when the driver attached (upper bound)`,
  );
  console.log(`  tiles showing items: ${last.withItems}, showing an error: ${last.withError} (last run)`);
}

await main();
process.exit(0);
