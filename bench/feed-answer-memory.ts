// Peak memory of the real program while it answers one huge feed: the host
// process and WebKit's web process, each as its VmHWM (peak resident set),
// for feeds that once cost gigabytes. Run under a display:
// bench/feed-answer-memory.sh.
//
// Each feed gets a fresh program; the page calls fetch_rss_feed itself and
// keeps only the count, so nothing else grows the web process.

import { resolve } from 'node:path';
import { App, makeProfile, removeProfile } from '../tests/e2e/harness';
import { FeedServer } from '../tests/e2e/feed-server';
import { childrenOf, commandOf, programPid, statusKiB } from './lib/processes';

const buildDir = process.argv[2] ?? 'build';
const program = resolve(buildDir, 'quorvel-rss');

const mib = (kib: number) => `${(kib / 1024).toFixed(0)} MiB`;

const rss = (items: string) => `<?xml version="1.0"?><rss version="2.0"><channel><title>t</title>${items}</channel></rss>`;
const jsonFeed = (items: string) => `{"version":"https://jsonfeed.org/version/1.1","title":"t","items":[${items}{}]}`;
const feeds: Record<string, () => string> = {
  '1,000,000 empty items (7 MB)': () => rss('<item/>'.repeat(1_000_000)),
  '50 MB of empty items': () => rss('<item/>'.repeat(Math.floor((50 * 1024 * 1024 - 200) / 7))),
  '50 MB: 500 items of 100 KB descriptions': () =>
    rss(`<item><title>t</title><description>${'x'.repeat(100 * 1024)}</description></item>`.repeat(500)),
  '50 MB: 10,000 items of 5 KB descriptions': () =>
    rss(`<item><title>t</title><description>${'x'.repeat(5 * 1024)}</description></item>`.repeat(10_000)),
  '50 MB of other elements': () => rss('<x/>'.repeat(Math.floor((50 * 1024 * 1024 - 200) / 4))),
  '50 MB JSON Feed of empty items': () => jsonFeed('{},'.repeat(Math.floor((50 * 1024 * 1024 - 100) / 3))),
};

const server = await FeedServer.start();
console.log('peak resident memory (VmHWM), in brackets before the call');
console.log('feed                                         body   items  host peak           web process peak    time');
try {
  for (const [name, make] of Object.entries(feeds)) {
    const body = Buffer.from(make());
    const url = server.serve(`/${encodeURIComponent(name)}`, { body });
    const profile = makeProfile();
    const app = await App.start(profile, {}, program);
    try {
      const host = programPid(app);
      const web = childrenOf(host).find((pid) => commandOf(pid) === 'WebKitWebProces')!;
      const hostBefore = statusKiB(host, 'VmHWM');
      const webBefore = statusKiB(web, 'VmHWM');
      const started = Date.now();
      const answer = await app.executeAsync<{ ok: boolean; count?: number; error?: string }>(
        `const [url, done] = arguments;
         window.__quorvel.invoke('fetch_rss_feed', { url, feedId: 'f' }).then(
           (items) => done({ ok: true, count: items.length }),
           (error) => done({ ok: false, error: String(error) }));`,
        url,
      );
      const seconds = ((Date.now() - started) / 1000).toFixed(1);
      const result = answer.ok ? `${answer.count}` : `failed: ${answer.error}`;
      console.log(
        `${name.padEnd(42)} ${(body.length / 1024 / 1024).toFixed(1).padStart(5)} MB ${result.padStart(7)}` +
          `  ${mib(statusKiB(host, 'VmHWM')).padStart(9)} (${mib(hostBefore)})` +
          `  ${mib(statusKiB(web, 'VmHWM')).padStart(8)} (${mib(webBefore)})  ${seconds} s`,
      );
    } finally {
      await app.quit();
      removeProfile(profile);
    }
  }
} finally {
  await server.close();
}
