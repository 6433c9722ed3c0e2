// Start-up time and memory of the real program next to a bare WebKitGTK
// window showing a static page, with WebKit's default compositing and with
// compositing off. Run under a display: bench/startup.sh.
//
// Time: from the process's start (kernel start time) to the page's first
// contentful paint (performance.timeOrigin + the paint entry).
// Memory: PSS summed over the process and its WebKit child processes, two
// seconds after the first paint.

import { resolve } from 'node:path';
import { App, makeProfile, removeProfile } from '../tests/e2e/harness';
import { descendants, firstContentfulPaintEpoch, median, programPid, pssKiB, startEpochMs } from './lib/processes';

const buildDir = process.argv[2] ?? 'build';
const programs = {
  'quorvel-rss': resolve(buildDir, 'quorvel-rss'),
  'bare webview': resolve(buildDir, 'bench-tools/bare_webview'),
};
const modes: Record<string, Record<string, string>> = {
  'compositing default': {},
  'compositing off': { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
};
const runs = Number(process.env.RUNS ?? 5);

async function measure(program: string, env: Record<string, string>) {
  const profile = makeProfile();
  const app = await App.start(profile, env, program);
  try {
    const pid = programPid(app);
    const paint = await firstContentfulPaintEpoch(app);
    await new Promise((r) => setTimeout(r, 2000));
    return { ms: paint - startEpochMs(pid), kib: pssKiB(descendants(pid)) };
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}

console.log(`start-up, median of ${runs} runs (time ±10 ms: kernel start time resolution)`);
for (const [mode, env] of Object.entries(modes)) {
  const figures: Record<string, { ms: number; mib: number }> = {};
  for (const [name, program] of Object.entries(programs)) {
    const samples = [];
    for (let k = 0; k < runs; k++) samples.push(await measure(program, env));
    figures[name] = { ms: median(samples.map((s) => s.ms)), mib: median(samples.map((s) => s.kib)) / 1024 };
  }
  const ours = figures['quorvel-rss'];
  const bare = figures['bare webview'];
  console.log(
    `${mode.padEnd(20)} quorvel-rss ${ours.ms.toFixed(0)} ms, ${ours.mib.toFixed(1)} MiB PSS | ` +
      `bare webview ${bare.ms.toFixed(0)} ms, ${bare.mib.toFixed(1)} MiB PSS | ` +
      `ratio time ${(ours.ms / bare.ms).toFixed(2)}, memory ${(ours.mib / bare.mib).toFixed(2)}`,
  );
}
