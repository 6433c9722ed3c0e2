// The host under faults the page or the system can cause: a reload with
// calls in flight, text that is not valid Unicode, a folder read as a file,
// WebKit's web process dying under the window, and a libcurl that cannot be
// loaded.

import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { descendantsNamed } from '../../bench/lib/processes';
import { FeedServer, rssDocument } from './feed-server';
import { App, binary, makeProfile, removeProfile, storeDocument } from './harness';

describe('the command channel under faults', () => {
  let app: App;
  let server: FeedServer;
  beforeAll(async () => {
    server = await FeedServer.start();
    app = await App.start(makeProfile());
  });
  afterAll(async () => {
    await app.quit();
    removeProfile(app.profile);
    await server.close();
  });

  it('settles calls only in the page load that made them, also across a reload', async () => {
    const story = (name: string) => rssDocument(name, [{ title: `${name} story`, link: `https://example.com/${name}` }]);
    const old = server.serve('/old.xml', { body: story('old'), delayMs: 1500 });
    const fresh = server.serve('/new.xml', { body: story('new'), delayMs: 3000 });
    // The old page's answers arrive while the new page's calls, numbered
    // from 1 again, are still waiting.
    await app.execute(
      `window.__oldPage = true;
       for (let k = 0; k < 8; k++) window.__quorvel.invoke('fetch_rss_feed', { url: arguments[0], feedId: 'old' });
       setTimeout(() => location.reload(), 100);
       return null;`,
      old,
    );
    await app.waitFor(
      () => app.execute<boolean>('return document.readyState === "complete" && !!window.__quorvel && !window.__oldPage'),
      15_000,
      'the reloaded page',
    );
    const titles = await app.executeAsync<string[]>(
      `const [url, done] = arguments;
       Promise.all(Array.from({ length: 8 }, () => window.__quorvel.invoke('fetch_rss_feed', { url, feedId: 'new' })
         .then((items) => items.map((item) => item.title).join(), (error) => 'error ' + error))).then(done);`,
      fresh,
    );
    expect(titles).toEqual(Array(8).fill('new story'));
    expect(server.requests.filter((path) => path === '/old.xml')).toHaveLength(8);
  });

  it('answers calls holding lone UTF-16 surrogates with an error and writes nothing', async () => {
    expect(await app.invoke('save_app_data', { data: 'kept' })).toEqual({ ok: true, value: null });
    const answers = await app.executeAsync<unknown[]>(`
      const done = arguments[0];
      const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      Promise.all([
        settle(window.__quorvel.invoke('save_app_data', { data: 'a\\ud800b' })),
        settle(window.__quorvel.invoke('builtin:fs.write_text_file', { path: 'x.txt', contents: '\\udc00' })),
        settle(window.__quorvel.invoke('fetch_rss_feed', { url: 'http://127.0.0.1:9/\\ud83d', feedId: 'f' })),
        settle(window.__quorvel.invoke('save_app_data', { data: 'b', nested: { deep: ['\\ud800'] } })),
      ]).then(done);`);
    expect(answers).toEqual([
      {
        ok: false,
        error:
          'invalid args `data` for command `save_app_data`: invalid value: text with a lone UTF-16 surrogate, expected valid Unicode text',
      },
      {
        ok: false,
        error:
          'invalid args `contents` for command `builtin:fs.write_text_file`: invalid value: text with a lone UTF-16 surrogate, expected valid Unicode text',
      },
      {
        ok: false,
        error:
          'invalid args `url` for command `fetch_rss_feed`: invalid value: text with a lone UTF-16 surrogate, expected valid Unicode text',
      },
      { ok: false, error: 'invalid args: text with a lone UTF-16 surrogate is not valid Unicode' },
    ]);
    expect(readFileSync(app.profile.appDataFile, 'utf8')).toBe('kept');
  });

  it('answers a read of a folder with an error and keeps running', async () => {
    mkdirSync(join(dirname(app.profile.appDataFile), 'folder'), { recursive: true });
    for (const op of ['builtin:fs.read_text_file', 'builtin:fs.read_file']) {
      expect(await app.invoke(op, { path: 'folder' })).toEqual({
        ok: false,
        error: 'failed to read file: Is a directory (os error 21)',
        errorType: 'string',
      });
    }
    expect(await app.invoke('builtin:app.version')).toEqual({ ok: true, value: '0.1.0' });
  });
});

/** The pids of the WebKit web processes below `root` (at any depth). */
const webProcessesBelow = (root: number): number[] => descendantsNamed(root, 'WebKitWebProces');

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until<T>(check: () => T, timeoutMs: number, what: string): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** Share of dark pixels in a screenshot of the program's window: text shows up as some. */
function darkShareOfWindow(path: string): number {
  const info = execFileSync('xwininfo', ['-name', 'Quorvel RSS Reader'], { encoding: 'utf8' });
  const id = /Window id: (0x[0-9a-f]+)/.exec(info)![1];
  execFileSync('import', ['-window', id, path]);
  return (
    1 -
    Number(
      execFileSync('convert', [path, '-colorspace', 'Gray', '-threshold', '50%', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }),
    )
  );
}

// WebDriver ends its session when the page's process dies, so this test
// starts the program itself and watches it from outside: the loopback feed
// server sees each page load fetch the stored feed, and the screen shows
// what the window holds.
describe('the window when the web process dies', () => {
  it('reloads the page once, then shows a plain error page when it dies again right away', async () => {
    const server = await FeedServer.start();
    const profile = makeProfile();
    const feedUrl = server.serve('/kept.xml', rssDocument('Kept', [{ title: 'kept story', link: 'https://example.com/kept' }]));
    const document = JSON.stringify({
      feeds: [{ id: 'feed-1', title: 'Kept feed', url: feedUrl, refreshInterval: 30 }],
      tiles: [{ id: 'tile-1', feedId: 'feed-1', layout: { x: 0, y: 0, w: 4, h: 4 }, style: {}, displayMode: 'compact' }],
    });
    storeDocument(profile, document);
    let stderr = '';
    const program = spawn(binary, [], { env: { ...process.env, ...profile.env }, stdio: ['ignore', 'ignore', 'pipe'] });
    program.stderr!.on('data', (chunk) => (stderr += chunk));
    const fetches = () => server.requests.filter((path) => path === '/kept.xml').length;
    try {
      await until(() => fetches() === 1, 20_000, 'the first page load');
      const [first] = await until(() => webProcessesBelow(program.pid!), 10_000, 'the web process');
      process.kill(first, 'SIGKILL');
      // The reloaded page reads the document from disk and fetches the feed again.
      await until(() => fetches() === 2, 20_000, 'the page to load again');
      expect(stderr).toContain('The web content process crashed.');

      const [second] = await until(() => webProcessesBelow(program.pid!).filter((pid) => pid !== first), 10_000, 'the new web process');
      process.kill(second, 'SIGKILL');
      await until(() => stderr.split('The web content process crashed.').length === 3, 10_000, 'the second end');
      await sleep(2000);
      expect(fetches()).toBe(2); // no second reload: the error page instead
      expect(program.exitCode).toBeNull();
      // Not blank: the page's text is on screen.
      expect(darkShareOfWindow(join(profile.root, 'error-page.png'))).toBeGreaterThan(0.001);
      expect(readFileSync(profile.appDataFile, 'utf8')).toBe(document);
    } finally {
      program.kill('SIGKILL');
      await new Promise((r) => (program.exitCode !== null || program.signalCode !== null ? r(null) : program.once('exit', r)));
      await server.close();
      removeProfile(profile);
    }
  });
});

// libcurl is loaded while the program runs; an unusable one (here an empty
// file of its name, found first through LD_LIBRARY_PATH) must cost only the
// fetches, each failing with the reason.
describe('the program without a usable libcurl', () => {
  it('fails every fetch with the reason, reaches no server and keeps working', async () => {
    const server = await FeedServer.start();
    const profile = makeProfile();
    const libraries = join(profile.root, 'broken-libcurl');
    mkdirSync(libraries);
    writeFileSync(join(libraries, 'libcurl.so.4'), '');
    const feedUrl = server.serve('/feed.xml', rssDocument('Feed', [{ title: 'a story', link: 'https://example.com/a' }]));
    storeDocument(
      profile,
      JSON.stringify({
        feeds: [{ id: 'feed-1', title: 'Feed', url: feedUrl, refreshInterval: 30 }],
        tiles: [{ id: 'tile-1', feedId: 'feed-1', layout: { x: 0, y: 0, w: 4, h: 4 }, style: {}, displayMode: 'compact' }],
      }),
    );
    const app = await App.start(profile, { LD_LIBRARY_PATH: libraries });
    try {
      // The tile shows its error view; the answer carries the reason.
      await app.waitFor(
        () => app.execute<string | null>(`return document.querySelector('.quorvel-tile.error .error-message')?.textContent ?? null`),
        15_000,
        'the tile error',
      );
      expect(await app.invoke('fetch_rss_feed', { url: feedUrl, feedId: 'feed-1' })).toEqual({
        ok: false,
        errorType: 'string',
        error:
          `Failed to fetch feed: error sending request for url (${feedUrl}): the HTTP library could not be loaded: ` +
          `${join(libraries, 'libcurl.so.4')}: file too short`,
      });
      expect(server.requests).toEqual([]);
      expect(await app.invoke('save_app_data', { data: 'kept' })).toEqual({ ok: true, value: null });
      expect(readFileSync(profile.appDataFile, 'utf8')).toBe('kept');
    } finally {
      await app.quit();
      removeProfile(profile);
      await server.close();
    }
  });
});
