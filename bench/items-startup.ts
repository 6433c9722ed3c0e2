// Start-up from the item store, in the real program, 20 feeds × 50 items.
//
// Offline: the feeds' server is gone; time from the process's start (kernel
// start time) to the paint in which all 20 tiles list their stored items
// (the tiles' marks; the first frame seen listing them in builds without),
// next to a bare WebKitGTK window's first contentful paint in the same run,
// and to the baseline build's (when given), run by run in turn. The engine's
// own floor for it: the bare window with the program's settings showing the
// page of the 20 filled tiles as static HTML (taken from this build, so it
// follows the tiles' markup and style sheet), painted: the same mark, a task
// queued from the first frame's callbacks, which runs after that frame's
// paint.
// Where the offline start's time goes, on the page's own timeline (ms after
// navigation start, medians): its first paint, the script evaluated
// (DOMContentLoaded), the stored document loaded, every tile rendered into the
// document (the page's own work ends here), and every tile listing its items
// painted (the engine's style, layout and paint of the tiles end here).
// Online: the server answers; time until all 20 tiles show their refreshed
// items (every refresh button enabled again) and then until the program's
// processes are idle (less than 10 ms of CPU in a 200 ms window), next to the
// same figures of the baseline build (when given).
//
// Run under a display: bench/items-startup.sh [build-dir] [baseline-binary].

import { writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { FeedServer, sampleFeed } from '../tests/e2e/feed-server';
import { App, makeProfile, removeProfile, storeDocument, type Profile } from '../tests/e2e/harness';
import { gridDocument, staticTilesPage } from './lib/documents';
import { firstContentfulPaintEpoch, idleAt, median, medianRange, programPid, startEpochMs } from './lib/processes';

const buildDir = process.argv[2] ?? 'build';
const baseline = process.argv[3] ?? '';
const program = resolve(buildDir, 'quorvel-rss');
const bare = resolve(buildDir, 'bench-tools/bare_webview');
const runs = Number(process.env.RUNS ?? 5);
const FEEDS = 20;
const ITEMS = 50;

function document(server: FeedServer, reachable: boolean): string {
  const urls = Array.from({ length: FEEDS }, (_, k) => {
    const path = `/items-${k + 1}.xml`;
    server.serve(path, sampleFeed(server.origin, `Feed ${k + 1}`, ITEMS));
    // Port 9 (discard) on loopback refuses at once: the network is unreachable.
    return reachable ? server.url(path) : `http://127.0.0.1:9${path}`;
  });
  return gridDocument(urls);
}

// Resolves, on the page's epoch clock, at the first frame where `ready` holds.
const WATCH = (ready: string) => `
  const [count, done] = arguments;
  const check = () => { ${ready} };
  const frame = () => (check() ? done(performance.timeOrigin + performance.now()) : requestAnimationFrame(frame));
  frame();`;
const ALL_LISTED = `return Array.from(document.querySelectorAll('.quorvel-tile')).filter((t) => t.querySelectorAll('.item').length > 0).length === count;`;
const ALL_REFRESHED = `const buttons = document.querySelectorAll('.quorvel-tile .btn-refresh');
  return document.querySelectorAll('.quorvel-tile').length === count && buttons.length === count &&
    Array.from(buttons).every((b) => !b.disabled) && document.querySelectorAll('.item').length >= count;`;

const LISTED_MARK = `const marks = performance.getEntriesByName('quorvel:tile-listed');
  return marks.length >= arguments[0] ? performance.timeOrigin + marks[arguments[0] - 1].startTime : null;`;

/** The page's timeline, ms after navigation start; a figure the build does not mark is missing (null). */
const PHASES = `const count = arguments[0];
  const phases = {};
  const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
  if (paint) phases['first paint'] = paint.startTime;
  const navigation = performance.getEntriesByType('navigation')[0];
  if (navigation && navigation.domContentLoadedEventStart > 0) phases['script evaluated'] = navigation.domContentLoadedEventStart;
  const nth = (name, k) => { const marks = performance.getEntriesByName(name); return marks.length > k ? marks[k].startTime : undefined; };
  phases['document loaded'] = nth('quorvel:document-loaded', 0);
  phases['tiles rendered'] = nth('quorvel:tile-rendered', count - 1);
  phases['tiles listed, painted'] = nth('quorvel:tile-listed', count - 1);
  return phases;`;
type Phases = Record<string, number | null | undefined>;
const PHASE_NAMES = ['first paint', 'script evaluated', 'document loaded', 'tiles rendered', 'tiles listed, painted'];

/** Fills the profile's item store; answers the page as static HTML once every tile is filled. */
async function fill(profile: Profile, server: FeedServer, binary = program): Promise<string> {
  storeDocument(profile, document(server, true));
  const app = await App.start(profile, {}, binary);
  await app.executeAsync(WATCH(ALL_REFRESHED), FEEDS);
  const page = await staticTilesPage(app, FEEDS);
  await new Promise((r) => setTimeout(r, 500));
  await app.quit();
  return page;
}

// From the process's start, and from the page's navigation start, which
// leaves out the start of the process and of the web view.
async function offlineStart(profile: Profile, binary = program): Promise<{ start: number; navigation: number; phases: Phases }> {
  const app = await App.start(profile, {}, binary);
  try {
    const seen = await app.executeAsync<number>(WATCH(ALL_LISTED), FEEDS);
    // The tiles' own mark, set after the paint that shows their items, when
    // the build has it: the driver attaches once the page has loaded, and
    // the watch sees only from then on.
    const marked = await app.waitFor(() => app.execute<number | null>(LISTED_MARK, FEEDS), 2000, 'the tiles listed mark').catch(() => null);
    const listed = marked ?? seen;
    const navigation = await app.execute<number>('return performance.timeOrigin');
    const phases = await app.execute<Phases>(PHASES, FEEDS);
    return { start: listed - startEpochMs(programPid(app)), navigation: listed - navigation, phases };
  } finally {
    await app.quit();
  }
}

async function barePaint(): Promise<number> {
  const profile = makeProfile();
  const app = await App.start(profile, {}, bare);
  try {
    const paint = await firstContentfulPaintEpoch(app);
    return paint - startEpochMs(programPid(app));
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}

const PAINTED_MARK = `<script>requestAnimationFrame(() => setTimeout(() => performance.mark('painted')));</script>`;

/** The bare window showing `file`: from the process's start and from navigation start to its painted mark. */
async function bareStaticPage(file: string): Promise<{ start: number; navigation: number }> {
  const profile = makeProfile();
  const app = await App.start(profile, {}, bare, ['--program-settings', '--page', file]);
  try {
    const painted = await app.waitFor(
      () => app.execute<number | null>(`const m = performance.getEntriesByName('painted')[0]; return m ? m.startTime : null;`),
      15_000,
      'the painted mark',
    );
    const origin = await app.execute<number>('return performance.timeOrigin');
    return { start: origin + painted! - startEpochMs(programPid(app)), navigation: painted! };
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}

async function onlineStart(binary: string, profile: Profile): Promise<{ refreshed: number; idle: number }> {
  const app = await App.start(profile, {}, binary);
  try {
    const pid = programPid(app);
    const refreshed = await app.executeAsync<number>(WATCH(ALL_REFRESHED), FEEDS);
    const idle = await idleAt(pid);
    return { refreshed: refreshed - startEpochMs(pid), idle: idle - startEpochMs(pid) };
  } finally {
    await app.quit();
  }
}

async function main() {
  const server = await FeedServer.start();
  console.log(`item store start-up, ${FEEDS} feeds × ${ITEMS} items, ${runs} runs each (±10 ms: kernel start time)`);

  // Offline: the stored document points at a port where nothing listens.
  // Each build fills a profile of its own, so each reads a store it wrote.
  const builds = Object.entries({ 'this build': program, baseline }).filter(([, binary]) => binary !== '');
  const offline = new Map<string, Profile>();
  const staticPage = join(tmpdir(), `quorvel-static-tiles-${process.pid}.html`);
  for (const [name, binary] of builds) {
    const profile = makeProfile();
    const page = await fill(profile, server, binary);
    if (binary === program) writeFileSync(staticPage, page.replace('</body>', `${PAINTED_MARK}</body>`));
    storeDocument(profile, document(server, false));
    offline.set(name, profile);
  }
  const ours = new Map<string, { start: number; navigation: number; phases: Phases }[]>(builds.map(([name]) => [name, []]));
  const bares: number[] = [];
  const floors: { start: number; navigation: number }[] = [];
  for (let k = 0; k < runs; k++) {
    for (const [name, binary] of builds) ours.get(name)!.push(await offlineStart(offline.get(name)!, binary));
    bares.push(await barePaint());
    floors.push(await bareStaticPage(staticPage));
  }
  for (const profile of offline.values()) removeProfile(profile);
  rmSync(staticPage);
  for (const [name, samples] of ours) {
    const fromStart = samples.map((run) => run.start);
    console.log(`  offline, ${name}, all tiles listing stored items: ${medianRange(fromStart)}`);
    console.log(`    of which after the page's navigation start: ${medianRange(samples.map((run) => run.navigation))}`);
    console.log(`    ratio to the bare window's first paint (medians): ${(median(fromStart) / median(bares)).toFixed(2)}`);
    const timeline = PHASE_NAMES.map(
      (phase) => [phase, samples.map((run) => run.phases[phase]).filter((ms) => typeof ms === 'number')] as const,
    )
      .filter(([, values]) => values.length === samples.length)
      .map(([phase, values]) => `${phase} ${median(values as number[]).toFixed(0)}`);
    console.log(`    page's timeline, ms after navigation start (medians): ${timeline.join(', ')}`);
  }
  console.log(`  bare WebKitGTK window, first contentful paint: ${medianRange(bares)}`);
  console.log(
    `  bare window, program settings, the ${FEEDS} filled tiles as static HTML, painted: ${medianRange(floors.map((run) => run.start))}`,
  );
  console.log(`    of which after the page's navigation start: ${medianRange(floors.map((run) => run.navigation))}`);
  console.log(
    `    ratio to the bare window's first paint (medians): ${(median(floors.map((run) => run.start)) / median(bares)).toFixed(2)}`,
  );

  // Online: a profile whose store holds the items, then a refresh of each.
  for (const [name, binary] of [
    ['this build', program],
    ['baseline build', baseline],
  ] as const) {
    if (binary === '') continue;
    const profile = makeProfile();
    await fill(profile, server);
    const samples = [];
    for (let k = 0; k < runs; k++) samples.push(await onlineStart(binary, profile));
    removeProfile(profile);
    console.log(
      `  online, ${name}: all tiles refreshed ${medianRange(samples.map((s) => s.refreshed))}; CPU idle ${medianRange(samples.map((s) => s.idle))}`,
    );
  }
  await server.close();
}

await main();
process.exit(0);
