// How fast a second start reaches the running program: from the moment the
// second process is spawned (with a feed: link, on a private session bus)
//   - to the first window being raised, which is when the host fires its
//     open-request event into the page (the page notes Date.now() then),
//   - to the feed manager showing the address,
//   - to the second process having ended.
// Each run hands over one link to the same first program.
//
// Run under a display: bench/second-start.sh [build-dir].

import { resolve } from 'node:path';
import { App, makeProfile, removeProfile } from '../tests/e2e/harness';
import { secondStart, startSessionBus } from '../tests/e2e/second-start';
import { median } from './lib/processes';

const program = resolve(process.argv[2] ?? 'build', 'quorvel-rss');
const runs = Number(process.env.RUNS ?? 15);

const profile = makeProfile();
const bus = await startSessionBus(profile);
const app = await App.start(profile, { DBUS_SESSION_BUS_ADDRESS: bus.address }, program);
const figures = { raised: [] as number[], filled: [] as number[], ended: [] as number[] };
try {
  for (let run = 0; run < runs; run++) {
    const address = `https://127.0.0.1:9/feed-${run}.xml`;
    await app.execute(
      `
      const address = arguments[0];
      window.__marks = {};
      window.addEventListener('quorvel-open-request', () => (window.__marks.raised ??= Date.now()));
      new MutationObserver((_, observer) => {
        if (document.getElementById('feed-url')?.value !== address) return;
        window.__marks.filled = Date.now();
        observer.disconnect();
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
      return null;`,
      address,
    );
    const started = Date.now();
    const second = await secondStart(profile, bus, [`feed:${address}`], program);
    const ended = Date.now();
    if (second.status !== 0) throw new Error(`second start failed: ${second.output}`);
    const marks = await app.waitFor(
      () => app.execute<{ raised?: number; filled?: number }>('return window.__marks.filled ? window.__marks : null'),
      15_000,
      'the address in the manager',
    );
    figures.raised.push(marks.raised! - started);
    figures.filled.push(marks.filled! - started);
    figures.ended.push(ended - started);
    await app.click('.feed-manager .btn-close');
  }
} finally {
  await app.quit();
  bus.stop();
  removeProfile(profile);
}

console.log(`second start → first window, ${runs} runs (milliseconds: median, min, max)`);
for (const [name, list] of Object.entries(figures)) {
  console.log(`  ${name.padEnd(7)} ${median(list)}  ${Math.min(...list)}  ${Math.max(...list)}`);
}
