// Where the milliseconds between the page's navigation start and its first
// paint go: the host's own steps and the page's requests and calls
// (QUORVEL_START_TRACE), merged with the page's timeline (navigation timing,
// paint, the page's marks), all in ms after navigation start,
// median (and lowest) of RUNS starts on an empty profile, next to an older
// build when one is given, and to two bare windows that get their page
// through a custom scheme as the program does: the program's first view
// without scripts, and the built page with its script files but no bridge.
//
// Run under a display: bench/start-trace.sh [build-dir] [baseline-binary].

import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { App, makeProfile, removeProfile } from '../tests/e2e/harness';
import { staticFirstView } from './lib/pages';
import { median } from './lib/processes';

const buildDir = process.argv[2] ?? 'build';
const runs = Number(process.env.RUNS ?? 5);
const program = resolve(buildDir, 'quorvel-rss');
const bare = resolve(buildDir, 'bench-tools/bare_webview');
const baseline = process.argv[3] ? resolve(process.argv[3]) : '';

type Figures = Record<string, number>;

// The page's timeline in ms since the epoch, once it is complete.
const PAGE = `
  const origin = performance.timeOrigin;
  const navigation = performance.getEntriesByType('navigation')[0];
  const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
  if (!paint || document.readyState !== 'complete' || !navigation || navigation.loadEventEnd === 0) return null;
  const at = (t) => origin + t;
  const figures = { 'page: navigation start': origin, 'page: first contentful paint': at(paint.startTime) };
  for (const field of ['fetchStart', 'requestStart', 'responseStart', 'responseEnd', 'domInteractive',
    'domContentLoadedEventStart', 'domContentLoadedEventEnd', 'loadEventEnd']) figures['page: ' + field] = at(navigation[field]);
  for (const mark of performance.getEntriesByType('mark')) {
    const key = 'page: mark ' + mark.name;
    if (!(key in figures)) figures[key] = at(mark.startTime);
  }
  return figures;`;

/** One start: the page's and (for the program) the host's events, in ms after navigation start. */
async function oneStart(binary: string, args: string[]): Promise<Figures> {
  const profile = makeProfile();
  const traceFile = join(profile.root, 'trace.txt');
  writeFileSync(traceFile, '');
  const app = await App.start(profile, { QUORVEL_START_TRACE: traceFile }, binary, args);
  try {
    const page = await app.waitFor(() => app.execute<Figures | null>(PAGE), 15_000, 'the page timeline');
    const origin = page!['page: navigation start'];
    const figures: Figures = {};
    for (const [name, value] of Object.entries(page!)) figures[name] = value - origin;
    const seen = new Map<string, number>();
    for (const line of readFileSync(traceFile, 'utf8').split('\n')) {
      const match = /^([\d.]+) (.*?)\s*$/.exec(line);
      if (!match) continue;
      // Repeated events get a count: the second "call" is "call #2".
      const count = (seen.get(match[2]) ?? 0) + 1;
      seen.set(match[2], count);
      figures[`host: ${match[2]}${count > 1 ? ` #${count}` : ''}`] = Number(match[1]) - origin;
    }
    return figures;
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}

/** A column per program and bare window, in the order they start in each round. */
function columns(firstView: string): Record<string, [string, string[]]> {
  const settings = ['--program-settings'];
  return {
    'quorvel-rss': [program, []],
    ...(baseline ? { baseline: [baseline, []] as [string, string[]] } : {}),
    'bare 1st, sch.': [bare, [...settings, '--scheme', '--page', firstView]],
    'bare scr., sch.': [bare, [...settings, '--files', 'dist', '--page', join('dist', 'index.html')]],
  };
}

async function main() {
  const scratch = makeProfile();
  const firstView = join(scratch.root, 'first-view.html');
  writeFileSync(firstView, staticFirstView());
  const started = columns(firstView);
  const samples: Record<string, Figures[]> = Object.fromEntries(Object.keys(started).map((c) => [c, []]));
  // Rounds interleave the columns, so a change in the machine's load falls on all of them.
  for (let k = 0; k < runs; k++) {
    for (const [name, [binary, args]] of Object.entries(started)) samples[name].push(await oneStart(binary, args));
  }
  removeProfile(scratch);
  // RAW=row,row,…: those rows of every start, to tell a shifted median from a few slow starts.
  if (process.env.RAW) {
    const rows = process.env.RAW.split(',');
    for (const [name, list] of Object.entries(samples)) {
      console.log(name);
      for (const figures of list) console.log(`  ${rows.map((row) => `${row}=${figures[row] ?? '–'}`).join(' ')}`);
    }
  }
  const table: Record<string, Figures> = {};
  const lowest: Record<string, Figures> = {};
  for (const [name, list] of Object.entries(samples)) {
    const rows = [...new Set(list.flatMap((s) => Object.keys(s)))];
    const values = (row: string) => list.filter((s) => row in s).map((s) => s[row]);
    table[name] = Object.fromEntries(rows.map((row) => [row, median(values(row))]));
    lowest[name] = Object.fromEntries(rows.map((row) => [row, Math.min(...values(row))]));
  }
  const names = [...new Set(Object.values(table).flatMap((f) => Object.keys(f)))];
  const order = (row: string) => table['quorvel-rss'][row] ?? Math.min(...Object.values(table).map((f) => f[row] ?? Infinity));
  names.sort((a, b) => order(a) - order(b));
  console.log(`start trace, median (lowest) of ${runs} runs: ms after the page's navigation start`);
  console.log(
    `${''.padEnd(56)}${Object.keys(table)
      .map((c) => c.padStart(16))
      .join('')}`,
  );
  for (const row of names) {
    const cell = (c: string) => (row in table[c] ? `${table[c][row].toFixed(1)} (${lowest[c][row].toFixed(0)})` : '–').padStart(16);
    console.log(`${row.slice(0, 55).padEnd(56)}${Object.keys(table).map(cell).join('')}`);
  }
}

await main();
process.exit(0);
