import { describe, expect, it } from 'vitest';
import { FETCHES_AT_ONCE, inTurn } from './fetch-queue';

const tick = () => new Promise((done) => setTimeout(done, 0));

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
});
