// The crash test: the program is killed with SIGKILL at random moments while
// its page saves documents of a few hundred KB, one after the other. After
// every kill app_data.json must hold exactly one of the documents written;
// after the last, one more start must leave no temporary file behind.
//
// It runs a test build of the program (quorvel-rss-crash-test, beside the
// program): the real entry point, command bridge and store, with a scripted
// shell (tests/host/scripted_shell.cpp) that posts the page's save calls in
// place of a window, so a start costs milliseconds instead of WebKit's
// seconds and the kills can be many.

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { binary, makeProfile, removeProfile } from './harness';

const crashBinary = join(dirname(binary), 'quorvel-rss-crash-test');
const KILLS = 150;
// Only some kills fall inside a save's few milliseconds (about 1 in 150 on a
// loaded machine): past KILLS the test goes on until one has, so that it
// always proves a cut save, up to MAX_KILLS.
const MAX_KILLS = 1500;

const ALPHABET = [...'abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 éß€中'];

/** Document `seq` of the run with `seed`, exactly as the scripted shell writes it. */
function crashTestDocument(seed: number, seq: number): string {
  let state = (seed ^ Math.imul(seq + 1, 0x9e3779b1)) >>> 0 || 1;
  const next = () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>>= 0);
  };
  const size = 100_000 + (next() % 300_000);
  const chars = new Array<string>(size);
  for (let k = 0; k < size; k++) chars[k] = ALPHABET[next() % ALPHABET.length];
  return JSON.stringify({ feeds: [], tiles: [], seed, seq, text: chars.join('') });
}
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(check: () => boolean, timeoutMs: number, what: string): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

function inode(path: string): number | undefined {
  try {
    return statSync(path).ino;
  } catch {
    return undefined;
  }
}

async function kill(program: ChildProcess): Promise<void> {
  const exited = new Promise((r) => (program.exitCode !== null || program.signalCode !== null ? r(null) : program.once('exit', r)));
  program.kill('SIGKILL');
  await exited;
}

const tempFiles = (dir: string) => (existsSync(dir) ? readdirSync(dir).filter((name) => name.startsWith('.app_data.json.')) : []);

describe('the app data file under SIGKILL', () => {
  it(`stays one whole document through ${KILLS} kills during saves`, { timeout: 1_200_000 }, async () => {
    const profile = makeProfile();
    const dataDir = dirname(profile.appDataFile);
    const env = { ...process.env, ...profile.env };
    let killsMidSave = 0; // kills that left a temporary file behind
    const documents = new Set<string>();
    try {
      let round = 0;
      for (; round < KILLS || (killsMidSave === 0 && round < MAX_KILLS); round++) {
        const before = inode(profile.appDataFile);
        const program = spawn(crashBinary, [], { env, stdio: 'ignore' });
        try {
          // Once a save of this run has landed the program is saving; the
          // kill then falls at a random moment of its loop.
          await until(() => inode(profile.appDataFile) !== before, 30_000, 'a save');
          await sleep(Math.random() * 40);
        } finally {
          await kill(program);
        }
        const text = readFileSync(profile.appDataFile, 'utf8');
        const { seed, seq } = JSON.parse(text) as { seed: number; seq: number };
        expect(text === crashTestDocument(seed, seq), `kill ${round}: document ${seed}/${seq} is not whole`).toBe(true);
        documents.add(`${seed}/${seq}`);
        if (tempFiles(dataDir).length) killsMidSave++;
      }
      console.log(`crash test: ${round} kills, ${killsMidSave} left a temporary file, ${documents.size} different documents found whole`);

      // One more start, which saves nothing, removes every leftover.
      writeFileSync(join(dataDir, '.app_data.json.Left0v'), 'a save cut short');
      writeFileSync(join(dataDir, 'hold'), '');
      const program = spawn(crashBinary, [], { env, stdio: 'ignore' });
      const status = await new Promise((r) => program.once('exit', r));
      expect(status).toBe(0);
      expect(existsSync(join(dataDir, 'started'))).toBe(true);
      expect(tempFiles(dataDir)).toEqual([]);
      expect(killsMidSave).toBeGreaterThan(0);
    } finally {
      removeProfile(profile);
    }
  });
});
