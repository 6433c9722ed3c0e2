// Importing an OPML file of 5,000 feeds (in 50 folders) through the file
// chooser of the real program, answered by the test-only answer file.
//
// Times on the page's clock: from the click on "Import OPML…" to the preview
// (the host reads and parses the file, the page plans the import), and from
// the click on "Import" to the first frame of the grid with the 5,000 new
// tiles (it renders those near the screen);
// then, on the driver's clock, how long a click on the dialog's × takes to
// close it (the window answers input again). Memory: peak resident size
// (VmHWM) of the host and of WebKit's web process, before and after.
//
// The feeds' addresses refuse connections, so every tile's fetch fails at
// once: the figures are the import's, not the network's.
//
// Run under a display: bench/subscriptions-import.sh [build-dir].

import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { App, makeProfile, removeProfile } from '../tests/e2e/harness';
import { descendantsNamed, programPid, statusKiB } from './lib/processes';

const buildDir = process.argv[2] ?? 'build';
const program = resolve(buildDir, 'quorvel-rss');
const FEEDS = 5000;

function opml(): string {
  const folders: string[] = [];
  for (let f = 0; f < 50; f++) {
    const outlines = Array.from({ length: FEEDS / 50 }, (_, k) => {
      const n = f * (FEEDS / 50) + k + 1;
      return `      <outline type="rss" text="Feed ${n} &amp; co" title="Feed ${n}" xmlUrl="http://127.0.0.1:9/feeds/${n}.xml" htmlUrl="https://site-${n}.example/"/>`;
    });
    folders.push(`    <outline text="Folder ${f + 1}">\n${outlines.join('\n')}\n    </outline>`);
  }
  return `<?xml version="1.0" encoding="UTF-8"?>\n<opml version="2.0">\n  <head><title>Many feeds</title></head>\n  <body>\n${folders.join('\n')}\n  </body>\n</opml>\n`;
}

function memory(app: App): { host: number; web: number } {
  const host = programPid(app);
  const hwm = (pid: number) => statusKiB(pid, 'VmHWM') / 1024;
  const [web] = descendantsNamed(host, 'WebKitWebProces');
  return { host: hwm(host), web: web ? hwm(web) : NaN };
}

const CLICK_AND_WAIT = `
  const [buttonText, selector, count, done] = arguments;
  const button = Array.from(document.querySelectorAll('button')).find((b) => b.textContent === buttonText);
  const start = performance.now();
  button.click();
  const frame = () => {
    if (document.querySelectorAll(selector).length >= count) done(performance.now() - start);
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

async function main() {
  const profile = makeProfile();
  const file = join(profile.root, 'many.opml');
  const answer = join(profile.root, 'answer.txt');
  const text = opml();
  writeFileSync(file, text);
  writeFileSync(answer, `${file}\n`);
  const app = await App.start(profile, { QUORVEL_TEST_FILE_CHOICE: answer }, program);
  try {
    await app.click('.header-buttons button:nth-child(2)');
    const before = memory(app);
    const preview = await app.executeAsync<number>(CLICK_AND_WAIT, 'Import OPML…', '.import-preview', 1);
    const previewText = await app.text('.import-preview p');
    // The grid renders the tiles near the screen only: the first one shown
    // means the new layout of all 5,000 is in place and painted.
    const shown = await app.executeAsync<number>(CLICK_AND_WAIT, 'Import', '.grid-item', 1);
    const rendered = (await app.findAll('.grid-item')).length;
    const closeStart = Date.now();
    await app.click('.feed-manager .btn-close');
    await app.waitFor(async () => (await app.findAll('.feed-manager')).length === 0, 120_000, 'the dialog to close');
    const answered = Date.now() - closeStart;
    const after = memory(app);
    const stored = JSON.parse(readFileSync(profile.appDataFile, 'utf8')).feeds.length;

    console.log(`OPML file: ${FEEDS} feeds in 50 folders, ${(text.length / 1024).toFixed(0)} KiB`);
    console.log(`preview: "${previewText}"`);
    console.log(`import (click to preview shown):         ${preview.toFixed(0)} ms`);
    console.log(`adding (click on Import to the grid of ${FEEDS} tiles shown, ${rendered} of them rendered): ${shown.toFixed(0)} ms`);
    console.log(`window answers again (click on × to dialog gone): ${answered} ms`);
    console.log(`stored feeds: ${stored}`);
    console.log(`peak memory (VmHWM) host: ${before.host.toFixed(0)} MiB before, ${after.host.toFixed(0)} MiB after`);
    console.log(`peak memory (VmHWM) web process: ${before.web.toFixed(0)} MiB before, ${after.web.toFixed(0)} MiB after`);
  } finally {
    await app.quit();
    removeProfile(profile);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
