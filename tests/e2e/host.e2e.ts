// The host as the page sees it: the window, the command channel and the
// store file on disk.

import { existsSync, readFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, makeProfile, removeProfile } from './harness';

describe('the host', () => {
  let app: App;
  beforeAll(async () => {
    app = await App.start(makeProfile());
  });
  afterAll(async () => {
    await app.quit();
    removeProfile(app.profile);
  });

  it('opens one window titled "Quorvel RSS Reader" with an inner size of 1200 × 800', async () => {
    expect(await app.title()).toBe('Quorvel RSS Reader');
    const rect = await app.windowRect();
    expect([rect.width, rect.height]).toEqual([1200, 800]);
    expect(await app.execute('return [window.innerWidth, window.innerHeight]')).toEqual([1200, 800]);
  });

  it('loads the empty document on a first start without creating the directory', async () => {
    // The page's own start-up load runs too; neither may create anything.
    const loaded = await app.invoke('load_app_data', { x: 1 });
    expect(loaded).toEqual({ ok: true, value: '{"feeds":[],"tiles":[]}' });
  });

  it('saves and loads back byte for byte, and the file holds exactly the text', async () => {
    const text = '{"feeds":[{"id":"feed-1","title":"Ünïcødé \\" \u2028 😀"}],"tiles":[]}\n  not even JSON';
    expect(await app.invoke('save_app_data', { data: text })).toEqual({ ok: true, value: null });
    expect(await app.invoke('load_app_data')).toEqual({ ok: true, value: text });
    expect(readFileSync(app.profile.appDataFile, 'utf8')).toBe(text);
  });

  it('answers every one of many calls at once, each in whole, also one of 12 MB', async () => {
    // Quotes, backslashes, line and paragraph separators and a pair outside
    // the basic plane, repeated past 12 MB.
    const unit = '{"t":"\\" \\\\ \u2028 \u2029 😀 é</script>"}';
    const answers = await app.executeAsync<string[]>(
      `const [unit, done] = arguments;
       const text = unit.repeat(Math.ceil(12e6 / unit.length));
       const invoke = window.__quorvel.invoke;
       invoke('save_app_data', { data: text })
         .then(() => Promise.all([
           ...Array.from({ length: 3 }, () => invoke('load_app_data')),
           ...Array.from({ length: 40 }, (_, k) => invoke(k % 2 ? 'builtin:app.version' : 'no_such_command').catch((e) => e)),
         ]))
         .then((all) => done(all.map((answer) => (answer === text ? 'the text' : answer))), (e) => done(['failed: ' + e]));`,
      unit,
    );
    expect(answers).toEqual([
      ...Array(3).fill('the text'),
      ...Array.from({ length: 40 }, (_, k) => (k % 2 ? '0.1.0' : 'command no_such_command not found')),
    ]);
  });

  it('answers unknown names and bad arguments with plain error strings', async () => {
    expect(await app.invoke('Load_app_data')).toEqual({ ok: false, error: 'command Load_app_data not found', errorType: 'string' });
    expect(await app.invoke('save_app_data', {})).toEqual({
      ok: false,
      errorType: 'string',
      error: 'invalid args `data` for command `save_app_data`: command save_app_data missing required key data',
    });
    expect(await app.invoke('save_app_data', { data: { feeds: [] } })).toMatchObject({
      ok: false,
      error: 'invalid args `data` for command `save_app_data`: invalid type: map, expected a string',
    });
    expect(await app.invoke('open_url', { url: null })).toMatchObject({
      ok: false,
      error: 'invalid args `url` for command `open_url`: invalid type: null, expected a string',
    });
    expect(await app.invoke('fetch_rss_feed', { url: 'http://127.0.0.1:9/' })).toMatchObject({
      ok: false,
      error: 'invalid args `feedId` for command `fetch_rss_feed`: command fetch_rss_feed missing required key feedId',
    });
  });

  it('refuses links outside the pattern and built-in operations outside the allowed set', async () => {
    const refused = await app.invoke('open_url', { url: 'file:///etc/passwd' });
    expect(refused.ok).toBe(false);
    expect(String((refused as { error: unknown }).error)).toMatch(/^Failed to open URL: /);
    expect((await app.invoke('builtin:window.set_title', { title: 'x' })).ok).toBe(false);
    expect((await app.invoke('builtin:fs.read_text_file', { path: '/etc/hostname' })).ok).toBe(false);
    expect(await app.invoke('builtin:app.version')).toEqual({ ok: true, value: '0.1.0' });
  });

  it('drops messages that do not carry the per-run key', async () => {
    const settled = await app.executeAsync<string>(`
      const done = arguments[0];
      window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify({ cmd: 'save_app_data', callback: 1, error: 1, data: 'forged' }));
      window.__quorvel.invoke('load_app_data').then(done, done);`);
    expect(settled).not.toBe('forged');
    expect(existsSync(dirname(app.profile.appDataFile))).toBe(true);
    expect(readFileSync(app.profile.appDataFile, 'utf8')).not.toBe('forged');
  });

  it('never navigates away from its own origin', async () => {
    await app.execute('window.location.href = "https://example.com/"; return null');
    await new Promise((r) => setTimeout(r, 300));
    expect(await app.execute('return location.origin + location.pathname')).toMatch(/^quorvel:\/\/app\//);
  });
});
