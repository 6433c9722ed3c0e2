// @vitest-environment node
import { createServer, get, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { FETCHES_AT_ONCE, FETCHES_PER_HOST, forgetFetches, inTurn, USER_FETCHES_AT_ONCE } from './fetch-queue';

const tick = () => new Promise((done) => setTimeout(done, 0));

/**
 * A feed server on 127.0.0.1. Slow ones send their head at once, then a byte
 * every 50 ms until `release()`; others answer "ok" at once. Counts the
 * requests it is serving, and the most at once.
 */
interface FeedServer {
  url: string;
  served: number;
  mostAtOnce: number;
  release: () => void;
}
const servers: Server[] = [];

async function feedServer(slow: boolean): Promise<FeedServer> {
  const held: Array<{ response: ServerResponse; drip: ReturnType<typeof setInterval> }> = [];
  let released = false;
  let open = 0;
  const state: FeedServer = { url: '', served: 0, mostAtOnce: 0, release: () => undefined };
  const server = createServer((_request, response) => {
    state.mostAtOnce = Math.max(state.mostAtOnce, ++open);
    response.on('close', () => open--);
    response.writeHead(200, { 'content-type': 'application/rss+xml' });
    if (!slow || released) {
      state.served++;
      response.end('ok');
      return;
    }
    const drip = setInterval(() => response.write('.'), 50);
    held.push({ response, drip });
  });
  state.release = () => {
    released = true;
    for (const { response, drip } of held.splice(0)) {
      clearInterval(drip);
      state.served++;
      response.end('ok');
    }
  };
  servers.push(server);
  await new Promise<void>((listening) => server.listen(0, '127.0.0.1', listening));
  state.url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/feed`;
  return state;
}

/** The whole body of a GET, as the host's fetch reads it. */
function download(url: string): Promise<string> {
  return new Promise((resolve, reject) => {
    get(url, { agent: false }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk: string) => (body += chunk));
      response.on('end', () => resolve(body));
      response.on('error', reject);
    }).on('error', reject);
  });
}

/** Settles to whether `promise` has answered yet, without waiting for it. */
function answered(promise: Promise<unknown>): Promise<boolean> {
  return Promise.race([promise.then(() => true), tick().then(() => false)]);
}

afterEach(async () => {
  forgetFetches();
  await Promise.all(
    servers.splice(0).map((server) => {
      server.closeAllConnections();
      return new Promise((closed) => server.close(closed));
    }),
  );
});

describe('inTurn', () => {
  it('runs at most FETCHES_AT_ONCE at a time, in the order asked, and every answer reaches its caller', async () => {
    let running = 0;
    let most = 0;
    const started: number[] = [];
    const finish: Array<() => void> = [];
    const fetches = Array.from({ length: FETCHES_AT_ONCE * 3 }, (_, n) =>
      inTurn(
        () =>
          new Promise<number>((resolve, reject) => {
            started.push(n);
            most = Math.max(most, ++running);
            finish[n] = () => {
              running--;
              // Failures free their turn as well as answers do.
              if (n % 5 === 0) reject(new Error(`failed ${n}`));
              else resolve(n);
            };
          }),
      ),
    );
    const settled = Promise.allSettled(fetches);
    await tick();
    expect(started).toEqual([...Array(FETCHES_AT_ONCE).keys()]);
    for (let n = 0; n < fetches.length; n++) {
      await tick();
      finish[n]();
    }
    const results = await settled;
    expect(most).toBe(FETCHES_AT_ONCE);
    expect(started).toEqual([...Array(fetches.length).keys()]);
    results.forEach((result, n) =>
      expect(result).toEqual(n % 5 === 0 ? { status: 'rejected', reason: new Error(`failed ${n}`) } : { status: 'fulfilled', value: n }),
    );
  });

  it('frees the turn of a fetch that throws before it starts', async () => {
    const throwing = Array.from({ length: FETCHES_AT_ONCE }, () =>
      inTurn<number>(() => {
        throw new Error('no host');
      }),
    );
    await expect(Promise.all(throwing)).rejects.toThrow('no host');
    await expect(inTurn(() => Promise.resolve(7))).resolves.toBe(7);
  });

  it("lets the user's fetch through while slow servers hold every other turn", async () => {
    const slow = await Promise.all(Array.from({ length: FETCHES_AT_ONCE }, () => feedServer(true)));
    const healthy = await feedServer(false);
    const held = slow.map((server) => inTurn(() => download(server.url), { url: server.url }));
    const queued = inTurn(() => download(healthy.url), { url: healthy.url });
    const asked = inTurn(() => download(healthy.url), { url: healthy.url, urgent: true });
    await expect(asked).resolves.toBe('ok');
    // The slow ones still hold their turns, and the fetch that came before the user's waits for one.
    expect(await Promise.all(held.map(answered))).toEqual(held.map(() => false));
    expect(await answered(queued)).toBe(false);
    expect(healthy.served).toBe(1);
    slow.forEach((server) => server.release());
    await expect(Promise.all(held)).resolves.toEqual(held.map(() => 'ok'));
    await expect(queued).resolves.toBe('ok');
  });

  it('gives one slow server at most FETCHES_PER_HOST turns, so other servers are fetched meanwhile', async () => {
    const slow = await feedServer(true);
    const other = await feedServer(false);
    const held = Array.from({ length: FETCHES_AT_ONCE }, () => inTurn(() => download(slow.url), { url: slow.url }));
    await expect(inTurn(() => download(other.url), { url: other.url })).resolves.toBe('ok');
    expect(slow.served).toBe(0);
    slow.release();
    await expect(Promise.all(held)).resolves.toEqual(held.map(() => 'ok'));
    expect(slow.mostAtOnce).toBeLessThanOrEqual(FETCHES_PER_HOST);
  });

  it("starts the user's waiting fetches before the others that waited longer, and keeps the user's lane bounded", async () => {
    const finish: Array<() => void> = [];
    const started: string[] = [];
    const held = (name: string) => () =>
      new Promise<string>((resolve) => {
        started.push(name);
        finish.push(() => resolve(name));
      });
    const all: Promise<string>[] = [];
    for (let n = 0; n < FETCHES_AT_ONCE; n++) all.push(inTurn(held(`shared ${n}`)));
    for (let n = 0; n < USER_FETCHES_AT_ONCE; n++) all.push(inTurn(held(`user ${n}`), { urgent: true }));
    all.push(inTurn(held('waited first')));
    all.push(inTurn(held('user waiting'), { urgent: true }));
    await tick();
    expect(started).toHaveLength(FETCHES_AT_ONCE + USER_FETCHES_AT_ONCE);
    finish[0]();
    await tick();
    await tick();
    expect(started.slice(-1)).toEqual(['user waiting']);
    finish[1]();
    await tick();
    await tick();
    expect(started.slice(-1)).toEqual(['waited first']);
    for (let n = 2; n < finish.length; n++) finish[n]();
    await expect(Promise.all(all)).resolves.toHaveLength(FETCHES_AT_ONCE + USER_FETCHES_AT_ONCE + 2);
  });
});
