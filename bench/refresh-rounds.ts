// Memory, CPU and store size over many refresh rounds in the real program,
// left to itself: started the way a user starts it (no WebDriver, so no
// automation session that keeps what it ran), every feed refreshed by the
// page's own timer, each at its own point of a short `refreshInterval`.
// 20 feeds × 50 items come from a loopback server that answers conditional
// requests and counts them per feed: a round is over once every feed has
// been asked once more. First 100 rounds in which nothing changed (every feed
// answers 304), then 100 rounds in which each feed gains one new item a round.
//
// After round 1 and every 10th round the server holds its answers until the
// processes have been idle for a while (every tile then waits for its one
// request); then: PSS and anonymous memory of the host, of each WebKit
// process and their total, and the total private memory; the item store's
// file size (with its WAL); the CPU time per round (all processes, user +
// system) and the wall time per round since the last figures. At the end,
// each phase's memory after its last round against after its first and
// against after its 10th (the end of the warm-up: the script engine compiles
// what runs often and sizes its heap), and whether it stays within 5 %. PSS shares every library page among the
// processes that map it, so it moves with whatever else runs on the machine;
// anonymous memory (heaps, the script engine's) is the program's alone, and
// is where a leak shows.
//
// Run under a display: bench/refresh-rounds.sh [build-dir].
// ROUNDS (per phase) and INTERVAL_MINUTES change the run's length. SETTLE_MS
// waits that much longer, idle, before each sample: the web process gives
// back garbage and its allocators' spare pages over some seconds, so a run
// with SETTLE_MS=15000 shows what it keeps rather than what it has not yet
// returned.

import { spawn } from 'node:child_process';
import { statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { ConditionalFeedServer, rssDocument } from '../tests/e2e/feed-server';
import { makeProfile, removeProfile, storeDocument } from '../tests/e2e/harness';
import { gridDocument } from './lib/documents';
import {
  commandOf,
  cpuTicks,
  descendants,
  idleAt,
  processPrivateKiB,
  processPssKiB,
  smapsRollupKiB,
  stopProgram,
  ticksToMs,
} from './lib/processes';

const program = resolve(process.argv[2] ?? 'build', 'quorvel-rss');
const FEEDS = 20;
const ITEMS = 50;
const ROUNDS = Number(process.env.ROUNDS ?? 100);
const EVERY = 10;
const FLAT = 0.05; // allowed growth of memory from the first round (or the end of the warm-up) to the last
// 1.2 s: long enough for a round of 20 refreshes on a loaded machine.
const INTERVAL_MINUTES = Number(process.env.INTERVAL_MINUTES ?? 0.02);
const ROUND_TIMEOUT_MS = 60_000;
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 0);

const feedPath = (feed: number) => `/feed-${feed}.xml`;

// Feed `feed` as it stands once `newest` stories have been published: the
// newest ITEMS of them, newest first.
function feedBody(origin: string, feed: number, newest: number): string {
  const entries = Array.from({ length: ITEMS }, (_, k) => {
    const story = newest - k;
    return {
      title: `Feed ${feed} story ${story}`,
      link: `${origin}/feed-${feed}/story-${story}`,
      description: `Story ${story} of feed ${feed}: ` + 'a few words to make the item the size of a real one. '.repeat(3),
      pubDate: new Date(Date.UTC(2024, 0, 1) + story * 3_600_000).toUTCString(),
    };
  });
  return rssDocument(`Feed ${feed}`, entries);
}

/** The stored document: every feed refreshed every INTERVAL_MINUTES. */
function roundsDocument(server: ConditionalFeedServer): string {
  const document = JSON.parse(gridDocument(Array.from({ length: FEEDS }, (_, k) => server.url(feedPath(k + 1)))));
  for (const feed of document.feeds) feed.refreshInterval = INTERVAL_MINUTES;
  return JSON.stringify(document);
}

interface Sample {
  round: number;
  pss: Map<string, number>; // KiB per process kind
  anon: Map<string, number>; // KiB per process kind
  privateKiB: number; // all processes
  storeBytes: number;
  walBytes: number;
  cpuMsPerRound: number;
  wallMsPerRound: number;
}

// WebKit's processes by their command (cut to 15 characters by the kernel).
const KIND_NAMES: Record<string, string> = { WebKitWebProces: 'web', WebKitNetworkPr: 'network' };

function kindOf(pid: number, host: number): string {
  if (pid === host) return 'host';
  try {
    const command = commandOf(pid);
    return KIND_NAMES[command] ?? command;
  } catch {
    return 'gone';
  }
}

function memoryOf(host: number): Pick<Sample, 'pss' | 'anon' | 'privateKiB'> {
  const pss = new Map<string, number>();
  const anon = new Map<string, number>();
  let privateKiB = 0;
  for (const pid of descendants(host)) {
    const kind = kindOf(pid, host);
    pss.set(kind, (pss.get(kind) ?? 0) + processPssKiB(pid));
    anon.set(kind, (anon.get(kind) ?? 0) + smapsRollupKiB(pid, 'Anonymous'));
    privateKiB += processPrivateKiB(pid);
  }
  return { pss, anon, privateKiB };
}

const sizeOf = (path: string) => {
  try {
    return statSync(path).size;
  } catch {
    return 0;
  }
};
const mib = (kib: number) => (kib / 1024).toFixed(1);
const totalOf = (kinds: Map<string, number>) => [...kinds.values()].reduce((a, b) => a + b, 0);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function print(samples: Sample[]) {
  const kinds = [...new Set(samples.flatMap((s) => [...s.pss.keys()]))];
  const row = (cells: string[]) => console.log(cells.map((c) => c.padStart(10)).join(''));
  console.log(`${'PSS'.padStart(10 + 5 * kinds.length)}${'anonymous'.padStart(11 * (kinds.length + 1))}`);
  row(['round', ...kinds, 'total', ...kinds, 'total', 'private', 'store KiB', 'WAL KiB', 'CPU ms', 'wall ms']);
  for (const s of samples) {
    row([
      String(s.round),
      ...kinds.map((k) => mib(s.pss.get(k) ?? 0)),
      mib(totalOf(s.pss)),
      ...kinds.map((k) => mib(s.anon.get(k) ?? 0)),
      mib(totalOf(s.anon)),
      mib(s.privateKiB),
      (s.storeBytes / 1024).toFixed(0),
      (s.walBytes / 1024).toFixed(0),
      s.cpuMsPerRound.toFixed(0),
      s.wallMsPerRound.toFixed(0),
    ]);
  }
  console.log('(memory in MiB, all processes for private; CPU and wall time per round)');
}

function verdict(name: string, measure: 'pss' | 'anon', first: Sample, last: Sample): boolean {
  const [before, after] = [first[measure], last[measure]];
  const ratio = totalOf(after) / totalOf(before);
  const flat = ratio <= 1 + FLAT;
  const perKind = [...before.keys()].map((k) => `${k} ${((after.get(k) ?? 0) / (before.get(k) || 1)).toFixed(3)}`).join(', ');
  console.log(
    `${name}: ${measure === 'pss' ? 'PSS' : 'anonymous'} after round ${last.round} / after round ${first.round} = ${ratio.toFixed(3)} ` +
      `(${mib(totalOf(after))} / ${mib(totalOf(before))} MiB; ${perKind}): ${flat ? 'within' : 'NOT within'} ${FLAT * 100} %`,
  );
  return flat;
}

async function until(check: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + ROUND_TIMEOUT_MS;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

async function main() {
  const server = await ConditionalFeedServer.start();
  let newest = ITEMS;
  const publish = () => {
    for (let feed = 1; feed <= FEEDS; feed++) server.serve(feedPath(feed), feedBody(server.origin, feed, newest));
  };
  publish();
  const profile = makeProfile();
  storeDocument(profile, roundsDocument(server));
  const storeFile = join(profile.dataHome, 'com.quorvelrss.dev', 'items.sqlite');
  const child = spawn(program, [], { env: { ...process.env, ...profile.env }, stdio: ['ignore', 'ignore', 'inherit'] });
  const host = child.pid!;
  const verdicts = new Map<string, boolean[]>(); // '<measure> since <round>' → one verdict per phase
  // The first index in server.requests at which each feed was asked since `from`.
  const askedSince = (from: number): (number | undefined)[] => {
    const first: (number | undefined)[] = new Array(FEEDS + 1);
    for (let k = from; k < server.requests.length; k++) {
      const feed = Number(/^\/feed-(\d+)\.xml$/.exec(server.requests[k].path)?.[1]);
      if (first[feed] === undefined) first[feed] = k;
    }
    return first;
  };
  const everyFeedAsked = (from: number) => askedSince(from).filter((k) => k !== undefined).length === FEEDS;
  try {
    console.log(
      `${FEEDS} feeds × ${ITEMS} items, refreshed by the program itself every ${INTERVAL_MINUTES} minutes ` +
        `(${(INTERVAL_MINUTES * 60).toFixed(1)} s), no WebDriver` +
        (SETTLE_MS > 0 ? `; each sample ${SETTLE_MS} ms after the processes went idle` : ''),
    );
    // The first fetches, made by the page as it starts.
    await until(() => everyFeedAsked(0), 'every feed to be fetched once');

    let round = 0;
    for (const [phase, grows] of [
      ['nothing new (304)', false],
      ['one new item per feed per round', true],
    ] as const) {
      console.log(`\n${phase}, ${ROUNDS} rounds:`);
      const samples: Sample[] = [];
      const answers = new Map<number, number>(); // status of each feed's first answer in a round → count
      let cpuSince = cpuTicks(descendants(host));
      let wallSince = Date.now();
      let roundsSince = 0;
      for (let k = 1; k <= ROUNDS; k++) {
        round++;
        if (grows) {
          newest++;
          publish();
        }
        const from = server.requests.length;
        await until(() => everyFeedAsked(from), `round ${round}`);
        for (const index of askedSince(from)) {
          if (index === undefined) continue;
          const status = server.requests[index].status;
          answers.set(status, (answers.get(status) ?? 0) + 1);
        }
        roundsSince++;
        if (k === 1 || k % EVERY === 0 || k === ROUNDS) {
          const cpu = cpuTicks(descendants(host)) - cpuSince;
          const wall = Date.now() - wallSince;
          server.hold();
          await idleAt(host, 500);
          if (SETTLE_MS > 0) await sleep(SETTLE_MS);
          samples.push({
            round,
            ...memoryOf(host),
            storeBytes: sizeOf(storeFile),
            walBytes: sizeOf(`${storeFile}-wal`),
            cpuMsPerRound: ticksToMs(cpu) / roundsSince,
            wallMsPerRound: wall / roundsSince,
          });
          server.release();
          cpuSince = cpuTicks(descendants(host));
          wallSince = Date.now();
          roundsSince = 0;
        }
      }
      print(samples);
      const statuses = [...answers].map(([status, count]) => `${status} ×${count}`).join(', ');
      console.log(`each feed's first answer in a round: ${statuses}`);
      const last = samples[samples.length - 1];
      for (const measure of ['pss', 'anon'] as const) {
        for (const [since, first] of [
          ['the first round', samples[0]],
          ['the end of the warm-up', samples[1] ?? samples[0]],
        ] as const) {
          const key = `${measure === 'pss' ? 'PSS' : 'anonymous memory'} within ${FLAT * 100} % of ${since}`;
          verdicts.set(key, [...(verdicts.get(key) ?? []), verdict(phase, measure, first, last)]);
        }
      }
    }
    console.log(`\nrequests in all: ${server.requests.length}`);
  } finally {
    await stopProgram(child);
    removeProfile(profile);
    await server.close();
  }
  for (const [key, flat] of verdicts) console.log(`${key} in every phase: ${flat.every(Boolean) ? 'yes' : 'NO'}`);
}

await main();
process.exit(0);
