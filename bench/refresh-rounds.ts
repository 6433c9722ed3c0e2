// Memory, CPU and store size over many refresh rounds in the real program:
// 20 feeds × 50 items on a loopback server that answers conditional
// requests. A round presses every tile's refresh button and waits until all
// tiles have their answer. First 100 rounds in which nothing changed (every
// feed answers 304), then 100 rounds in which each feed gains one new item
// and its oldest falls off.
//
// After round 1 and every 10th round, with the processes idle: PSS of the
// host, of each WebKit process and their total; the item store's file size
// (with its WAL); the CPU time per round (all processes, user + system)
// and the wall time per round over the last rounds. At the end, each phase's
// PSS after its last round against after its first.
//
// Run under a display: bench/refresh-rounds.sh [build-dir].

import { statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { ConditionalFeedServer, rssDocument } from '../tests/e2e/feed-server';
import { App, makeProfile, removeProfile, storeDocument } from '../tests/e2e/harness';
import { gridDocument } from './lib/documents';
import { commandOf, cpuTicks, descendants, idleAt, processPssKiB, programPid, ticksToMs } from './lib/processes';

const program = resolve(process.argv[2] ?? 'build', 'quorvel-rss');
const FEEDS = 20;
const ITEMS = 50;
const ROUNDS = Number(process.env.ROUNDS ?? 100);
const EVERY = 10;
const FLAT = 0.05; // allowed growth of PSS from the first round to the last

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

// Runs in the page: presses every refresh button; resolves once every tile
// lists story `newest` of its feed first and its refresh button is enabled again.
const ROUND = `
  const [count, newest, done] = arguments;
  const tiles = () => Array.from(document.querySelectorAll('.quorvel-tile'));
  for (const button of document.querySelectorAll('.quorvel-tile .btn-refresh')) button.click();
  const settled = () => {
    const all = tiles();
    return all.length === count && all.every((tile) => {
      const button = tile.querySelector('.btn-refresh');
      const first = tile.querySelector('.item .item-title');
      const name = tile.querySelector('h3').textContent;
      return button && !button.disabled && first && first.textContent.trim() === name + ' story ' + newest;
    });
  };
  // The presses disable the buttons on the next render; look from the frame after.
  const frame = () => (settled() ? done(true) : requestAnimationFrame(frame));
  requestAnimationFrame(frame);`;

interface Sample {
  round: number;
  pss: Map<string, number>; // KiB per process kind
  storeBytes: number;
  walBytes: number;
  cpuMsPerRound: number;
  wallMsPerRound: number;
}

// WebKit's processes by their command (cut to 15 characters by the kernel).
const KIND_NAMES: Record<string, string> = { WebKitWebProces: 'web', WebKitNetworkPr: 'network' };

// PSS in KiB by process: the host, then WebKit's processes.
function pssByKind(host: number): Map<string, number> {
  const kinds = new Map<string, number>([['host', processPssKiB(host)]]);
  for (const pid of descendants(host)) {
    if (pid === host) continue;
    const kind = (() => {
      try {
        return KIND_NAMES[commandOf(pid)] ?? commandOf(pid);
      } catch {
        return 'gone';
      }
    })();
    kinds.set(kind, (kinds.get(kind) ?? 0) + processPssKiB(pid));
  }
  return kinds;
}

const sizeOf = (path: string) => {
  try {
    return statSync(path).size;
  } catch {
    return 0;
  }
};
const mib = (kib: number) => (kib / 1024).toFixed(1);

function print(samples: Sample[]) {
  const kinds = [...new Set(samples.flatMap((s) => [...s.pss.keys()]))];
  console.log(
    ['round', ...kinds.map((k) => `${k} MiB`), 'total MiB', 'store KiB', 'WAL KiB', 'CPU ms/round', 'wall ms/round']
      .map((h) => h.padStart(15))
      .join(''),
  );
  for (const s of samples) {
    const total = [...s.pss.values()].reduce((a, b) => a + b, 0);
    console.log(
      [
        String(s.round),
        ...kinds.map((k) => mib(s.pss.get(k) ?? 0)),
        mib(total),
        (s.storeBytes / 1024).toFixed(0),
        (s.walBytes / 1024).toFixed(0),
        s.cpuMsPerRound.toFixed(0),
        s.wallMsPerRound.toFixed(0),
      ]
        .map((c) => c.padStart(15))
        .join(''),
    );
  }
}

const totalOf = (s: Sample) => [...s.pss.values()].reduce((a, b) => a + b, 0);

function verdict(name: string, first: Sample, last: Sample): boolean {
  const ratio = totalOf(last) / totalOf(first);
  const flat = ratio <= 1 + FLAT;
  const perKind = [...first.pss.keys()].map((k) => `${k} ${((last.pss.get(k) ?? 0) / (first.pss.get(k) || 1)).toFixed(3)}`).join(', ');
  console.log(
    `${name}: PSS after round ${last.round} / after round ${first.round} = ${ratio.toFixed(3)} ` +
      `(${mib(totalOf(last))} / ${mib(totalOf(first))} MiB; ${perKind}): ${flat ? 'within' : 'NOT within'} ${FLAT * 100} %`,
  );
  return flat;
}

async function main() {
  const server = await ConditionalFeedServer.start();
  let newest = ITEMS;
  const publish = () => {
    for (let feed = 1; feed <= FEEDS; feed++) server.serve(feedPath(feed), feedBody(server.origin, feed, newest));
  };
  publish();
  const profile = makeProfile();
  storeDocument(profile, gridDocument(Array.from({ length: FEEDS }, (_, k) => server.url(feedPath(k + 1)))));
  const storeFile = join(profile.dataHome, 'com.quorvelrss.dev', 'items.sqlite');
  const app = await App.start(profile, {}, program);
  const verdicts: boolean[] = [];
  try {
    await app.setWindowRect({ width: 1400, height: 900 });
    const host = programPid(app);
    // The first fetches, started by the page itself.
    await app.waitFor(
      () =>
        app.execute<boolean>(
          `return document.querySelectorAll('.quorvel-tile .btn-refresh:not([disabled])').length === ${FEEDS} &&
                  document.querySelectorAll('.quorvel-tile .item').length >= ${FEEDS}`,
        ),
      60_000,
      'the tiles to fill',
    );
    await idleAt(host);

    let round = 0;
    for (const [phase, grows] of [
      ['nothing new (304)', false],
      ['one new item per feed per round', true],
    ] as const) {
      console.log(`\n${phase}, ${ROUNDS} rounds of ${FEEDS} feeds × ${ITEMS} items:`);
      const samples: Sample[] = [];
      let cpuSince = cpuTicks(descendants(host));
      let wallSince = Date.now();
      let roundsSince = 0;
      for (let k = 1; k <= ROUNDS; k++) {
        round++;
        if (grows) {
          newest++;
          publish();
        }
        const requested = server.requests.length;
        await app.executeAsync(ROUND, FEEDS, newest);
        if (server.requests.length - requested < FEEDS)
          throw new Error(`round ${round}: only ${server.requests.length - requested} requests`);
        roundsSince++;
        if (k === 1 || k % EVERY === 0 || k === ROUNDS) {
          const cpu = cpuTicks(descendants(host)) - cpuSince;
          const wall = Date.now() - wallSince;
          await idleAt(host);
          samples.push({
            round,
            pss: pssByKind(host),
            storeBytes: sizeOf(storeFile),
            walBytes: sizeOf(`${storeFile}-wal`),
            cpuMsPerRound: ticksToMs(cpu) / roundsSince,
            wallMsPerRound: wall / roundsSince,
          });
          cpuSince = cpuTicks(descendants(host));
          wallSince = Date.now();
          roundsSince = 0;
        }
      }
      const statuses = server.requests.slice(-FEEDS).map((r) => r.status);
      print(samples);
      console.log(`last round's answers: ${[...new Set(statuses)].join(', ')}`);
      verdicts.push(verdict(phase, samples[0], samples[samples.length - 1]));
    }
  } finally {
    await app.quit();
    removeProfile(profile);
    await server.close();
  }
  console.log(`\nmemory flat over every phase (within ${FLAT * 100} %): ${verdicts.every(Boolean) ? 'yes' : 'NO'}`);
}

await main();
process.exit(0);
