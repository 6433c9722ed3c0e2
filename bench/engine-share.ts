// Where the program's memory goes: what the engine costs for our page, next
// to what the program adds. Every figure is PSS, private and anonymous memory
// of each process kind (the program or bare window, WebKit's web and network
// processes) and their sum, in a process tree started directly under the
// display (no WebDriver, whose automation session keeps memory of its own),
// idle for two seconds, median of RUNS. PSS shares library pages among all
// processes that map them, so it drops while other WebKit programs run on the
// machine; private and anonymous memory do not. The rows:
//
//   bare, WebKit defaults        the bare window's built-in page (compositing off, as the
//                                  program paints and as the start-up benchmarks run it)
//   bare, program settings       the same with the program's web context and view settings
//   bare, static 20 tiles        + the program's page as it stands with 20 feeds × 50 items
//                                  shown, written out as HTML without its script
//   bare, page script, no host   + the program's own page and script, with no host to answer it
//   program, empty document      the program, nothing subscribed
//   program, 20 feeds            the program with 20 feeds × 50 items from loopback, shown
//
// and the program again with engine options in its environment, one set at
// a time (OPTIONS, sets split by ';', variables in a set by spaces; by default
// JSC_useJIT=0: JavaScriptCore interprets only, and JSC_useDFGJIT=1: its
// optimising tiers back on, which the program turns off). ONLY (a regular
// expression) keeps the rows it matches. STATIC_STYLES adds rows of the static
// page with more style rules, to show what a part of the tiles' look costs:
// a JSON object of row names to CSS, e.g.
// STATIC_STYLES='{"no tile shadow": ".quorvel-tile { box-shadow: none }"}'.
// The static page is taken from one run of the program under WebDriver
// before the measured runs.
//
// Run under a display: bench/engine-share.sh [build-dir].

import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { FeedServer, sampleFeed } from '../tests/e2e/feed-server';
import { makeProfile, removeProfile, storeDocument, type Profile } from '../tests/e2e/harness';
import { gridDocument } from './lib/documents';
import { staticFilledPage } from './lib/pages';
import {
  commandOf,
  descendants,
  descendantsNamed,
  idleAt,
  median,
  processPrivateKiB,
  processPssKiB,
  smapsRollupKiB,
  stopProgram,
} from './lib/processes';

const buildDir = resolve(process.argv[2] ?? 'build');
const program = join(buildDir, 'quorvel-rss');
const bare = join(buildDir, 'bench-tools/bare_webview');
const runs = Number(process.env.RUNS ?? 3);
const FEEDS = 20;
const ITEMS = 50;
const ENGINE_OPTIONS: Record<string, Record<string, string>> = Object.fromEntries(
  (process.env.OPTIONS ?? 'JSC_useJIT=0;JSC_useDFGJIT=1')
    .split(';')
    .map((set) => set.trim())
    .filter((set) => set !== '')
    .map((set) => [set, Object.fromEntries(set.split(/\s+/).map((pair) => pair.split('=', 2) as [string, string]))]),
);
const only = new RegExp(process.env.ONLY ?? '');
const STATIC_STYLES: Record<string, string> = JSON.parse(process.env.STATIC_STYLES ?? '{}');
const KINDS = ['UI process', 'web', 'network'];

// Per process kind and in total ('UI process', 'web', 'network', 'total'): PSS, private and anonymous memory in KiB.
type Memory = { pss: number; private: number; anonymous: number };
type Figures = Record<string, Memory>;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until<T>(check: () => T, what: string, timeoutMs = 30_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function memoryOf(root: number): Figures {
  const figures: Figures = { total: { pss: 0, private: 0, anonymous: 0 } };
  for (const pid of descendants(root)) {
    let kind = 'UI process';
    if (pid !== root) {
      try {
        const command = commandOf(pid);
        kind = command.startsWith('WebKitWeb') ? 'web' : command.startsWith('WebKitNetwork') ? 'network' : command;
      } catch {
        continue; // gone
      }
    }
    const own = { pss: processPssKiB(pid), private: processPrivateKiB(pid), anonymous: smapsRollupKiB(pid, 'Anonymous') };
    const sum = (figures[kind] ??= { pss: 0, private: 0, anonymous: 0 });
    for (const key of ['pss', 'private', 'anonymous'] as const) {
      sum[key] += own[key];
      figures.total[key] += own[key];
    }
  }
  return figures;
}

/**
 * Starts `binary` in `profile`, waits for its web process, for `ready`, for
 * the processes to be idle and two seconds more, and answers their memory.
 */
async function measure(
  binary: string,
  args: string[],
  profile: Profile,
  env: Record<string, string>,
  ready = () => true,
): Promise<Figures> {
  const child = spawn(binary, args, { env: { ...process.env, ...profile.env, ...env }, stdio: ['ignore', 'ignore', 'ignore'] });
  const root = child.pid!;
  try {
    await until(() => descendantsNamed(root, 'WebKitWebProces').length > 0, 'the web process');
    await until(ready, 'the page to be ready');
    await idleAt(root, 500);
    await sleep(2000);
    return memoryOf(root);
  } finally {
    await stopProgram(child);
  }
}

/** The program's own page (dist/index.html) with its script written into it. */
function pageWithScript(): string {
  const dist = resolve('dist');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const withScript = html.replace(/<script type="module"[^>]*src="\/([^"]+)"[^>]*><\/script>/, (_tag, path: string) => {
    const script = readFileSync(join(dist, path), 'utf8').replace(/<\/script/g, '<\\/script');
    return `<script type="module">${script}</script>`;
  });
  if (withScript === html) throw new Error(`no module script found in ${dist}/index.html (${readdirSync(dist).join(', ')})`);
  return withScript;
}

const kib = (figure: number | undefined) => (figure === undefined ? '–' : (figure / 1024).toFixed(1));

async function main() {
  const server = await FeedServer.start();
  const urls = Array.from({ length: FEEDS }, (_, k) =>
    server.serve(`/share-${k + 1}.xml`, sampleFeed(server.origin, `Feed ${k + 1}`, ITEMS)),
  );
  const document = gridDocument(urls);
  const scratch = makeProfile();
  const staticPage = join(scratch.root, 'static-20-tiles.html');
  const scriptPage = join(scratch.root, 'page-script.html');
  writeFileSync(staticPage, await staticFilledPage(program, document, FEEDS));
  writeFileSync(scriptPage, pageWithScript());

  const feedsAskedSince = (from: number) => new Set(server.requests.slice(from).filter((path) => path.startsWith('/share-'))).size;
  type Variant = { binary: string; args: string[]; env: Record<string, string>; document?: string };
  const variants: Record<string, Variant> = {
    'bare, WebKit defaults': { binary: bare, args: [], env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } },
    'bare, program settings': { binary: bare, args: ['--program-settings'], env: {} },
    [`bare, static ${FEEDS} tiles`]: { binary: bare, args: ['--program-settings', '--page', staticPage], env: {} },
    'bare, page script, no host': { binary: bare, args: ['--program-settings', '--page', scriptPage], env: {} },
    'program, empty document': { binary: program, args: [], env: {} },
    [`program, ${FEEDS} feeds`]: { binary: program, args: [], env: {}, document },
  };
  for (const [name, css] of Object.entries(STATIC_STYLES)) {
    const page = join(scratch.root, `static-20-tiles-${Object.keys(STATIC_STYLES).indexOf(name)}.html`);
    writeFileSync(page, readFileSync(staticPage, 'utf8').replace('</head>', `<style>${css}</style></head>`));
    variants[`bare, static ${FEEDS} tiles, ${name}`] = {
      ...variants[`bare, static ${FEEDS} tiles`],
      args: ['--program-settings', '--page', page],
    };
  }
  for (const [name, env] of Object.entries(ENGINE_OPTIONS)) {
    variants[`bare, page script, ${name}`] = { ...variants['bare, page script, no host'], env };
    variants[`program, empty, ${name}`] = { ...variants['program, empty document'], env };
    variants[`program, ${FEEDS} feeds, ${name}`] = { ...variants[`program, ${FEEDS} feeds`], env };
  }
  for (const name of Object.keys(variants)) if (!only.test(name)) delete variants[name];

  const samples: Record<string, Figures[]> = Object.fromEntries(Object.keys(variants).map((name) => [name, []]));
  try {
    // Rounds interleave the variants, so a change in the machine's load falls on all of them.
    for (let k = 0; k < runs; k++) {
      for (const [name, variant] of Object.entries(variants)) {
        const profile = makeProfile();
        try {
          if (variant.document) storeDocument(profile, variant.document);
          const from = server.requests.length;
          const ready = variant.document ? () => feedsAskedSince(from) === FEEDS : () => true;
          samples[name].push(await measure(variant.binary, variant.args, profile, variant.env, ready));
        } finally {
          removeProfile(profile);
        }
      }
    }
  } finally {
    removeProfile(scratch);
    await server.close();
  }

  const table: Record<string, Figures> = Object.fromEntries(
    Object.entries(samples).map(([name, list]) => {
      const kinds = [...new Set(list.flatMap((figures) => Object.keys(figures)))];
      const median3 = (kind: string): Memory => {
        const of = (key: keyof Memory) => median(list.map((figures) => figures[kind]?.[key] ?? 0));
        return { pss: of('pss'), private: of('private'), anonymous: of('anonymous') };
      };
      return [name, Object.fromEntries(kinds.map((kind) => [kind, median3(kind)]))];
    }),
  );
  const columns = [...KINDS, 'total'];
  const cell = (memory: Memory | undefined) =>
    memory === undefined ? '–' : `${kib(memory.pss)}/${kib(memory.private)}/${kib(memory.anonymous)}`;
  console.log(
    `memory by process, MiB, median of ${runs} runs: PSS/private/anonymous (private: pages no other process maps; anonymous: heaps and the script engine's)`,
  );
  console.log(`${''.padEnd(44)}${columns.map((c) => c.padStart(19)).join('')}`);
  for (const [name, figures] of Object.entries(table)) {
    console.log(`${name.padEnd(44)}${columns.map((c) => cell(figures[c]).padStart(19)).join('')}`);
  }
  const figure = (name: string, kind: string, key: keyof Memory) => (table[name]?.[kind]?.[key] ?? NaN) / 1024;
  const diff = (label: string, a: string, b: string) => {
    if (!table[a] || !table[b]) return;
    const change = (kind: string, key: keyof Memory) => (figure(a, kind, key) - figure(b, kind, key)).toFixed(1).padStart(6);
    console.log(
      `  ${label.padEnd(72)} PSS ${change('total', 'pss')}, web process ${change('web', 'pss')}, UI process ${change('UI process', 'pss')}; ` +
        `private ${change('total', 'private')}; anonymous ${change('total', 'anonymous')}`,
    );
  };
  console.log('where it goes, MiB:');
  diff('the program settings vs WebKit defaults', 'bare, program settings', 'bare, WebKit defaults');
  diff(`the DOM of ${FEEDS} filled tiles, no script`, `bare, static ${FEEDS} tiles`, 'bare, program settings');
  diff('our script evaluated, nothing to show', 'bare, page script, no host', 'bare, program settings');
  diff('the host and bridge, empty document (vs page script, no host)', 'program, empty document', 'bare, page script, no host');
  diff(`${FEEDS} feeds × ${ITEMS} items in the program`, `program, ${FEEDS} feeds`, 'program, empty document');
  diff(`the program with ${FEEDS} feeds vs the bare window, same settings`, `program, ${FEEDS} feeds`, 'bare, program settings');
  diff(`the program with ${FEEDS} feeds vs the bare window, WebKit defaults`, `program, ${FEEDS} feeds`, 'bare, WebKit defaults');
  // The engine's floor for showing these tiles: what is left above it is the program's own.
  diff(
    `the program with ${FEEDS} feeds vs the bare window showing their static page`,
    `program, ${FEEDS} feeds`,
    `bare, static ${FEEDS} tiles`,
  );
  for (const name of Object.keys(STATIC_STYLES)) {
    diff(`static page, ${name}`, `bare, static ${FEEDS} tiles, ${name}`, `bare, static ${FEEDS} tiles`);
  }
  for (const name of Object.keys(ENGINE_OPTIONS)) {
    diff(`${name}: page script, no host`, `bare, page script, ${name}`, 'bare, page script, no host');
    diff(`${name}: program, empty document`, `program, empty, ${name}`, 'program, empty document');
    diff(`${name}: program with ${FEEDS} feeds`, `program, ${FEEDS} feeds, ${name}`, `program, ${FEEDS} feeds`);
  }
}

await main();
process.exit(0);
