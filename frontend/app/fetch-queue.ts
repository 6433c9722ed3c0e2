// Feed fetches take turns: at most FETCHES_AT_ONCE run at a time, the others
// wait in the order they asked. A thousand tiles that start together then
// neither open a thousand connections at once nor flood the window with a
// thousand answers in the same moment.
//
// Slow servers must not hold every turn: one server gets at most
// FETCHES_PER_HOST of them, and what the user asked for (a refresh button, a
// new feed) goes before every waiting fetch, with USER_FETCHES_AT_ONCE turns
// of its own beside the others, so eight feeds dripping their bytes cannot
// keep it waiting.

export const FETCHES_AT_ONCE = 8;
export const USER_FETCHES_AT_ONCE = 4;
export const FETCHES_PER_HOST = 2;

export interface TurnOptions {
  /** The feed's address: fetches from one server take turns among themselves. */
  url?: string;
  /** The user is waiting for this one: it goes first and has turns of its own. */
  urgent?: boolean;
}

type Lane = 'shared' | 'user';

interface Waiting {
  host: string;
  start: (lane: Lane) => void;
}

const running: Record<Lane, number> = { shared: 0, user: 0 };
const runningPerHost = new Map<string, number>();
const waitingUrgent: Waiting[] = [];
const waiting: Waiting[] = [];
let generation = 0; // of the counts above, which forgetFetches starts afresh

/** The server of an address ("example.com:8080"); the address itself when it does not parse. */
function hostOf(url: string | undefined): string {
  if (url === undefined) return '';
  try {
    return new URL(url).host.toLowerCase();
  } catch {
    return url;
  }
}

function hostHasRoom(host: string): boolean {
  return host === '' || (runningPerHost.get(host) ?? 0) < FETCHES_PER_HOST;
}

/** A free turn for a fetch: the user's own first, for the user's fetches. */
function freeLane(urgent: boolean): Lane | null {
  if (urgent && running.user < USER_FETCHES_AT_ONCE) return 'user';
  return running.shared < FETCHES_AT_ONCE ? 'shared' : null;
}

/** Starts what may start: the user's fetches first, then the others in order, skipping servers that have their fill. */
function pump(): void {
  for (let lane = freeLane(true); lane !== null && waitingUrgent.length > 0; lane = freeLane(true)) {
    waitingUrgent.shift()!.start(lane);
  }
  for (let k = 0; k < waiting.length && running.shared < FETCHES_AT_ONCE;) {
    if (hostHasRoom(waiting[k].host)) waiting.splice(k, 1)[0].start('shared');
    else k++;
  }
}

/** Runs `fetch` when a turn is free; answers what it answers. */
export function inTurn<T>(fetch: () => Promise<T>, options: TurnOptions = {}): Promise<T> {
  const host = hostOf(options.url);
  const urgent = options.urgent === true;
  return new Promise<T>((resolve, reject) => {
    const start = (lane: Lane) => {
      const counted = generation;
      running[lane]++;
      if (host !== '') runningPerHost.set(host, (runningPerHost.get(host) ?? 0) + 1);
      const done = () => {
        if (counted !== generation) return;
        running[lane]--;
        if (host !== '') {
          const left = (runningPerHost.get(host) ?? 1) - 1;
          if (left === 0) runningPerHost.delete(host);
          else runningPerHost.set(host, left);
        }
        pump();
      };
      let answer: Promise<T>;
      try {
        answer = fetch();
      } catch (failure) {
        answer = Promise.reject(failure);
      }
      answer.then(resolve, reject).finally(done);
    };
    (urgent ? waitingUrgent : waiting).push({ host, start });
    pump();
  });
}

/**
 * For tests: forgets every fetch running or waiting, as a new page would
 * start. Component tests leave fetches that never answer, which would
 * otherwise hold their server's turns in the tests after them.
 */
export function forgetFetches(): void {
  generation++;
  running.shared = 0;
  running.user = 0;
  runningPerHost.clear();
  waitingUrgent.length = 0;
  waiting.length = 0;
}
