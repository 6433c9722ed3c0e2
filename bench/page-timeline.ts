// Where the time to the first view goes, and what each process costs, in the
// real program next to a bare WebKitGTK window (and next to an older build
// of the program when one is given), measured in one run, median of RUNS.
// Ends with the start-up and memory goals as ratios.
//
// Timeline, in ms from the process's start (kernel start time, ±10 ms):
// navigation start (the page's time origin), the document received, the first
// contentful paint, the page's script evaluated (DOMContentLoaded, which
// waits for module scripts), the load event, the stored document loaded; and
// with 20 feeds × 50 items on a loopback server: the first tile showing
// items, every tile showing its first fetched answer, and the processes idle
// (less than one CPU tick in 200 ms). The tiles' figures come from marks the
// page sets after each display; a build without them is watched frame by
// frame from when the driver attaches (an upper bound if it already held).
// Memory: PSS and private memory of each process two seconds after it is idle
// (the bare window: two seconds after its first paint). Then the program
// started again offline over the items it stored: every tile listing them,
// from the process's start and from the page's navigation start.
//
// The bare window runs with compositing off, as the program does. More bare
// windows, with the program's engine settings, give the engine's floor for
// two goals: the program's first view (the built index.html's markup and
// style sheet, scripts removed), handed over as text and, as the program's
// page comes, through a custom URI scheme; the built page with its script
// files through the scheme but without the host's bridge; and a static copy
// of the page with 20 filled tiles (taken from the program): their first
// contentful paint, from the process's start and from navigation start.
//
// Run under a display: bench/page-timeline.sh [build-dir] [baseline-binary].

import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { FeedServer, sampleFeed } from '../tests/e2e/feed-server';
import { App, makeProfile, removeProfile, storeDocument, type Profile } from '../tests/e2e/harness';
import { gridDocument } from './lib/documents';
import { staticFilledPage, staticFirstView } from './lib/pages';
import { commandOf, descendants, idleAt, median, processPssKiB, programPid, startEpochMs } from './lib/processes';

const buildDir = process.argv[2] ?? 'build';
const baseline = process.argv[3] ?? '';
const runs = Number(process.env.RUNS ?? 3);
const FEEDS = 20;
const ITEMS = 50;

const programs: Record<string, string> = { 'quorvel-rss': resolve(buildDir, 'quorvel-rss') };
if (baseline !== '') programs.baseline = resolve(baseline);
const bare = resolve(buildDir, 'bench-tools/bare_webview');

type Figures = Record<string, number>;

// The page's own clock read back: every figure in ms since the epoch. The
// bare window's page is handed over as text, so it has no navigation entry.
const PAGE_TIMELINE = `
  const origin = performance.timeOrigin;
  const navigation = performance.getEntriesByType('navigation')[0];
  const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
  if (!paint || document.readyState !== 'complete' || (navigation && navigation.loadEventEnd === 0)) return null;
  const figures = { 'navigation start': origin, 'first contentful paint': origin + paint.startTime };
  const stored = performance.getEntriesByName('quorvel:document-loaded')[0];
  if (stored) figures['stored document loaded'] = origin + stored.startTime;
  if (navigation) {
    figures['document received'] = origin + navigation.responseEnd;
    figures['script evaluated'] = origin + navigation.domContentLoadedEventStart;
    figures['load event'] = origin + navigation.loadEventEnd;
  }
  return figures;`;

// Resolves at the first frame where the check holds, on the epoch clock, and
// says whether it already held when the driver attached (an upper bound).
const WATCH = (check: string) => `
  const [count, done] = arguments;
  const holds = () => { ${check} };
  if (holds()) { done({ at: performance.timeOrigin + performance.now(), attached: true }); return; }
  const frame = () => (holds() ? done({ at: performance.timeOrigin + performance.now(), attached: false }) : requestAnimationFrame(frame));
  requestAnimationFrame(frame);`;
const tilesListing = `Array.from(document.querySelectorAll('.quorvel-tile')).filter((t) => t.querySelector('.item')).length`;
const FIRST_TILE = `return ${tilesListing} > 0;`;
const ALL_LISTED = `return ${tilesListing} === count;`;
const ALL_FILLED = `const buttons = Array.from(document.querySelectorAll('.quorvel-tile .btn-refresh'));
  return ${tilesListing} === count && buttons.length === count && buttons.every((b) => !b.disabled);`;

// The tiles' own marks (builds that have them): when the first tile and every
// tile first listed items, and when every tile showed its first fetched answer.
const TILE_MARKS = `
  const count = arguments[0];
  const at = (name, k) => { const marks = performance.getEntriesByName(name); return marks.length > k ? performance.timeOrigin + marks[k].startTime : null; };
  return { first: at('quorvel:tile-listed', 0), listed: at('quorvel:tile-listed', count - 1), fetched: at('quorvel:tile-fetched', count - 1) };`;
interface TileMarks {
  first: number | null;
  listed: number | null;
  fetched: number | null;
}

interface Watched {
  at: number;
  attached: boolean;
}

let attachedCount = 0;
const watched = (sample: Watched, start: number): number => {
  if (sample.attached) attachedCount++;
  return sample.at - start;
};

/** Private memory of one process (pages no other process maps), in KiB; 0 when it is gone. */
function processPrivateKiB(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return ['Private_Clean', 'Private_Dirty'].reduce((sum, field) => sum + Number(new RegExp(`${field}:\\s+(\\d+)`).exec(rollup)![1]), 0);
  } catch {
    return 0;
  }
}

/**
 * The program's processes by kind (the host, WebKit's web and network
 * processes), in KiB: PSS, and private memory, which unlike PSS does not
 * depend on how many other programs on the machine share the libraries.
 */
function memoryByProcess(root: number, prefix: string): Figures {
  const figures: Figures = {};
  const add = (name: string, kib: number) => (figures[name] = (figures[name] ?? 0) + kib);
  for (const pid of descendants(root)) {
    // Command names are cut to 15 characters: "WebKitWebProces", "WebKitNetworkPr".
    const command = commandOf(pid);
    const kind =
      pid === root
        ? 'host'
        : command.startsWith('WebKitWeb')
          ? 'web process'
          : command.startsWith('WebKitNetwork')
            ? 'network process'
            : command;
    const pss = processPssKiB(pid);
    const own = processPrivateKiB(pid);
    add(`${prefix}: PSS ${kind}`, pss);
    add(`${prefix}: PSS total`, pss);
    add(`${prefix}: private ${kind}`, own);
    add(`${prefix}: private total`, own);
  }
  return figures;
}

function feedsDocument(server: FeedServer, reachable: boolean): string {
  const urls = Array.from({ length: FEEDS }, (_, k) => {
    const path = `/timeline-${k + 1}.xml`;
    server.serve(path, sampleFeed(server.origin, `Feed ${k + 1}`, ITEMS));
    // Port 9 (discard) on loopback refuses at once: the network is unreachable.
    return reachable ? server.url(path) : `http://127.0.0.1:9${path}`;
  });
  return gridDocument(urls);
}

async function withApp<T>(
  program: string,
  profile: Profile,
  env: Record<string, string>,
  body: (app: App, start: number, pid: number) => Promise<T>,
  args: string[] = [],
): Promise<T> {
  const app = await App.start(profile, env, program, args);
  try {
    const pid = programPid(app);
    return await body(app, startEpochMs(pid), pid);
  } finally {
    await app.quit();
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** An empty profile: the page's timeline, and memory two seconds after the first paint. */
async function emptyStart(program: string, env: Record<string, string> = {}, args: string[] = []): Promise<Figures> {
  const profile = makeProfile();
  try {
    return await withApp(
      program,
      profile,
      env,
      async (app, start, pid) => {
        const page = await app.waitFor(() => app.execute<Figures | null>(PAGE_TIMELINE), 15_000, 'the page timeline');
        const figures: Figures = {};
        for (const [name, value] of Object.entries(page!)) figures[name] = value - start;
        figures['first paint after navigation start'] = page!['first contentful paint'] - page!['navigation start'];
        await sleep(2000);
        Object.assign(figures, memoryByProcess(pid, 'empty'));
        return figures;
      },
      args,
    );
  } finally {
    removeProfile(profile);
  }
}

/** 20 feeds fetched from loopback into a fresh profile: filled, idle, memory. */
async function feedsStart(program: string, server: FeedServer): Promise<Figures> {
  const profile = makeProfile();
  storeDocument(profile, feedsDocument(server, true));
  try {
    return await withApp(program, profile, {}, async (app, start, pid) => {
      const firstSeen = await app.executeAsync<Watched>(WATCH(FIRST_TILE), FEEDS);
      const filledSeen = await app.executeAsync<Watched>(WATCH(ALL_FILLED), FEEDS);
      const idle = (await idleAt(pid)) - start;
      const marks = await app.execute<TileMarks>(TILE_MARKS, FEEDS);
      const first = marks.first !== null ? marks.first - start : watched(firstSeen, start);
      const filled = marks.fetched !== null ? marks.fetched - start : watched(filledSeen, start);
      await sleep(2000);
      const figures: Figures = { 'first tile shown': first, [`all ${FEEDS} tiles filled`]: filled, 'filled and idle': idle };
      Object.assign(figures, memoryByProcess(pid, `${FEEDS} feeds`));
      return figures;
    });
  } finally {
    removeProfile(profile);
  }
}

/** A profile whose item store is filled, started with the network unreachable. */
async function offlineStart(program: string, server: FeedServer): Promise<Figures> {
  const profile = makeProfile();
  storeDocument(profile, feedsDocument(server, true));
  try {
    await withApp(program, profile, {}, async (app) => {
      await app.executeAsync<Watched>(WATCH(ALL_FILLED), FEEDS);
      await sleep(500);
    });
    storeDocument(profile, feedsDocument(server, false));
    return await withApp(program, profile, {}, async (app, start) => {
      const seen = await app.executeAsync<Watched>(WATCH(ALL_LISTED), FEEDS);
      const marks = await app.execute<TileMarks>(TILE_MARKS, FEEDS);
      const listed = marks.listed !== null ? marks.listed - start : watched(seen, start);
      const navigation = (await app.execute<number>('return performance.timeOrigin')) - start;
      // The page's own share: the process's and the web view's start vary by
      // tens of milliseconds from run to run, the page's work far less.
      return { 'offline: stored items listed': listed, 'offline: listed after navigation start': listed - navigation };
    });
  } finally {
    removeProfile(profile);
  }
}

const medians = (samples: Figures[]): Figures => {
  const names = [...new Set(samples.flatMap((s) => Object.keys(s)))];
  return Object.fromEntries(names.map((name) => [name, median(samples.filter((s) => name in s).map((s) => s[name]))]));
};

// The bare window's columns that show the engine's floor with the program's settings.
const FIRST_VIEW = 'bare 1st view';
const STATIC_TILES = `bare ${FEEDS} tiles`;
// The same first view served through a custom scheme as the program serves
// its page; then the built page itself with its script files, without the
// bridge (its asks are skipped, and the script's first render finds no host).
const FIRST_VIEW_SCHEME = 'bare 1st, sch.';
const SCRIPTS_SCHEME = 'bare scr., sch.';

async function main() {
  const server = await FeedServer.start();
  const scratch = makeProfile();
  const firstViewPage = join(scratch.root, 'first-view.html');
  const tilesPage = join(scratch.root, `static-${FEEDS}-tiles.html`);
  writeFileSync(firstViewPage, staticFirstView());
  writeFileSync(tilesPage, await staticFilledPage(programs['quorvel-rss'], feedsDocument(server, true), FEEDS));
  const settings = ['--program-settings'];
  const floors: Record<string, string[]> = {
    [FIRST_VIEW]: [...settings, '--page', firstViewPage],
    [FIRST_VIEW_SCHEME]: [...settings, '--scheme', '--page', firstViewPage],
    [SCRIPTS_SCHEME]: [...settings, '--files', 'dist', '--page', join('dist', 'index.html')],
    [STATIC_TILES]: [...settings, '--page', tilesPage],
  };
  const samples: Record<string, Figures[]> = { 'bare webview': [] };
  for (const name of Object.keys(floors)) samples[name] = [];
  for (const name of Object.keys(programs)) samples[name] = [];
  // Rounds interleave the programs, so a change in the machine's load falls on all of them.
  for (let k = 0; k < runs; k++) {
    // The program paints without GPU compositing; the bare window does the same.
    samples['bare webview'].push(await emptyStart(bare, { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }));
    for (const [name, args] of Object.entries(floors)) samples[name].push(await emptyStart(bare, {}, args));
    for (const [name, program] of Object.entries(programs)) {
      const figures = { ...(await emptyStart(program)), ...(await feedsStart(program, server)) };
      Object.assign(figures, await offlineStart(program, server));
      samples[name].push(figures);
    }
  }
  await server.close();
  removeProfile(scratch);

  const table = Object.fromEntries(Object.entries(samples).map(([name, list]) => [name, medians(list)]));
  const columns = Object.keys(table);
  const isMemory = (row: string) => row.includes('PSS') || row.includes('private');
  const names = [...new Set(Object.values(table).flatMap((figures) => Object.keys(figures)))];
  const rows = [...names.filter((row) => !isMemory(row)), ...names.filter(isMemory).sort()];
  console.log(`page timeline, median of ${runs} runs: ms from the process's start (±10 ms), memory in MiB`);
  console.log(`${''.padEnd(40)}${columns.map((c) => c.padStart(16)).join('')}`);
  for (const row of rows) {
    const memory = isMemory(row);
    const cell = (c: string) =>
      row in table[c] ? (memory ? (table[c][row] / 1024).toFixed(1) : table[c][row].toFixed(0)).padStart(16) : '–'.padStart(16);
    console.log(`${row.padEnd(40)}${columns.map(cell).join('')}`);
  }
  if (attachedCount > 0) console.log(`(${attachedCount} watched figures already held when the driver attached: upper bounds)`);

  const ours = table['quorvel-rss'];
  const bareFigures = table['bare webview'];
  const ratio = (a: number, b: number) => (a / b).toFixed(2);
  console.log('goals:');
  console.log(
    `  first paint vs the bare window: ${ratio(ours['first contentful paint'], bareFigures['first contentful paint'])} (goal ≤ 1.05)`,
  );
  if (table.baseline) {
    console.log(
      `  ${FEEDS} feeds filled and idle vs the baseline build: ${ratio(ours['filled and idle'], table.baseline['filled and idle'])} (goal ≤ 0.90)`,
    );
  }
  console.log(
    `  stored items on all ${FEEDS} tiles vs the bare window's first paint: ${ratio(ours['offline: stored items listed'], bareFigures['first contentful paint'])} (goal ≤ 1.10)`,
  );
  // The same two goals with the start of the process and of the web view
  // taken as the bare window's: what the page adds after its navigation start.
  const bareStart = bareFigures['navigation start'];
  for (const [goal, figure, limit] of [
    ['first paint', 'first paint after navigation start', 1.05],
    [`stored items on all ${FEEDS} tiles`, 'offline: listed after navigation start', 1.1],
  ] as const) {
    const page = ours[figure];
    console.log(
      `  ${goal}, the page's share: ${page.toFixed(0)} ms after navigation start, ${ratio(bareStart + page, bareFigures['first contentful paint'])} ` +
        `of the bare window's first paint on its start (goal ≤ ${limit.toFixed(2)}: ≤ ${(bareFigures['first contentful paint'] * limit - bareStart).toFixed(0)} ms)`,
    );
  }
  // The engine's floor: the same markup without our script or host, in the
  // bare window with the program's settings.
  const floor = (name: string, goal: string) => {
    const figures = table[name];
    console.log(
      `  the engine's floor for ${goal}: first paint ${figures['first contentful paint'].toFixed(0)} ms, ` +
        `${figures['first paint after navigation start'].toFixed(0)} ms after navigation start, ` +
        `${ratio(figures['first contentful paint'], bareFigures['first contentful paint'])} of the bare window's first paint`,
    );
  };
  floor(FIRST_VIEW, "the first view (the bare window showing the program's first view, no script)");
  floor(FIRST_VIEW_SCHEME, 'the first view served through a custom scheme (the same page loaded by address)');
  floor(SCRIPTS_SCHEME, 'the built page with its script files through a custom scheme, no bridge');
  floor(STATIC_TILES, `stored items on ${FEEDS} tiles (the bare window showing a static copy of ${FEEDS} filled tiles)`);
  for (const measure of ['PSS', 'private']) {
    const bareMiB = bareFigures[`empty: ${measure} total`] / 1024;
    const oursMiB = ours[`${FEEDS} feeds: ${measure} total`] / 1024;
    console.log(
      `  ${measure} with ${FEEDS} feeds × ${ITEMS} items shown: ${oursMiB.toFixed(1)} MiB = bare ${bareMiB.toFixed(1)} MiB ` +
        `${oursMiB >= bareMiB ? '+' : '−'} ${Math.abs(oursMiB - bareMiB).toFixed(1)} MiB (goal for PSS ≤ bare + 10 MB)`,
    );
    for (const kind of ['host', 'web process', 'network process']) {
      const key = `${FEEDS} feeds: ${measure} ${kind}`;
      const bareKey = `empty: ${measure} ${kind}`;
      if (key in ours && bareKey in bareFigures) {
        console.log(`    ${kind}: ${(ours[key] / 1024).toFixed(1)} MiB, bare ${(bareFigures[bareKey] / 1024).toFixed(1)} MiB`);
      }
    }
  }
}

await main();
process.exit(0);
