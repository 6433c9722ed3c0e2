// One instance per desktop session: a second start hands its feed link to
// the running program over the session bus and ends; the first window shows
// the feed manager with the address filled in and subscribes nothing itself.
// A start with a link does the same in a fresh program; a start with an
// OPML file shows that file's import preview.

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, binary, makeProfile, removeProfile } from './harness';
import { secondStart, startSessionBus, type SessionBus } from './second-start';

const fieldValue = (app: App) => app.execute<string | null>('return document.getElementById("feed-url")?.value ?? null');

describe('a second start', () => {
  let app: App;
  let bus: SessionBus;
  beforeAll(async () => {
    const profile = makeProfile();
    bus = await startSessionBus(profile);
    app = await App.start(profile, { DBUS_SESSION_BUS_ADDRESS: bus.address });
  });
  afterAll(async () => {
    await app.quit();
    bus.stop();
    removeProfile(app.profile);
  });

  it.each([
    ['feed:https://127.0.0.1:9/news/rss.xml?x=1&y=2', 'https://127.0.0.1:9/news/rss.xml?x=1&y=2'],
    ['feed://127.0.0.1:9/other.xml', 'http://127.0.0.1:9/other.xml'],
  ])('with %s ends at once and the first window offers %s', async (link, address) => {
    expect(await fieldValue(app)).toBeNull();
    const second = await secondStart(app.profile, bus, [link]);
    expect(second).toEqual({ status: 0, output: '' });
    await app.waitFor(async () => (await fieldValue(app)) === address, 15_000, 'the manager with the address');
    // Still the one window, and nothing subscribed before the user's click.
    expect(await app.title()).toBe('Quorvel RSS Reader');
    const stored = existsSync(app.profile.appDataFile) ? readFileSync(app.profile.appDataFile, 'utf8') : '{"feeds":[]}';
    expect(JSON.parse(stored).feeds).toEqual([]);
    await app.click('.feed-manager .btn-close');
    await app.waitFor(async () => (await fieldValue(app)) === null, 5_000, 'the manager to close');
  });
});

describe('a start with feed links', () => {
  it('opens the manager with the address; what is no feed address is dropped', async () => {
    // Both arrive in one batch, the dropped one last: had it passed, the
    // field would show it.
    const app = await App.start(makeProfile(), {}, binary, ['feeds://127.0.0.1:9/secure.xml', 'feed:javascript:alert(1)']);
    try {
      await app.waitFor(async () => (await fieldValue(app)) === 'https://127.0.0.1:9/secure.xml', 15_000, 'the manager with the address');
    } finally {
      await app.quit();
      removeProfile(app.profile);
    }
  });
});

describe('a start with an OPML file', () => {
  it("shows the file's import preview and subscribes nothing before the click", async () => {
    const profile = makeProfile();
    const opml = join(profile.root, 'handed over.opml');
    writeFileSync(
      opml,
      '<?xml version="1.0"?><opml version="2.0"><body><outline text="One" xmlUrl="http://127.0.0.1:9/one"/>' +
        '<outline text="Two" xmlUrl="http://127.0.0.1:9/two"/></body></opml>',
    );
    const app = await App.start(profile, {}, binary, [opml]);
    try {
      const preview = () => app.execute<string | null>('return document.querySelector(".import-summary")?.textContent ?? null');
      await app.waitFor(async () => (await preview()) !== null, 15_000, 'the import preview');
      expect(await preview()).toBe('2 new, 0 already subscribed, 0 skipped');
      const stored = existsSync(profile.appDataFile) ? readFileSync(profile.appDataFile, 'utf8') : '{"feeds":[]}';
      expect(JSON.parse(stored).feeds).toEqual([]);
    } finally {
      await app.quit();
      removeProfile(profile);
    }
  });
});
