// Feed fetches take turns: at most FETCHES_AT_ONCE run at a time, the others
// wait in the order they asked. A thousand tiles that start together then
// neither open a thousand connections at once nor flood the window with a
// thousand answers in the same moment.

export const FETCHES_AT_ONCE = 8;

let running = 0;
const waiting: Array<() => void> = [];

function next(): void {
  running--;
  waiting.shift()?.();
}

/** Runs `fetch` when a turn is free; answers what it answers. */
export function inTurn<T>(fetch: () => Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const start = () => {
      running++;
      let answer: Promise<T>;
      try {
        answer = fetch();
      } catch (failure) {
        answer = Promise.reject(failure);
      }
      answer.then(resolve, reject).finally(next);
    };
    if (running < FETCHES_AT_ONCE) start();
    else waiting.push(start);
  });
}
