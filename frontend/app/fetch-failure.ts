// Why a feed could not be fetched, in words for the tile. The host answers a
// failed fetch with one text that holds the address and the transport's own
// wording ("Failed to fetch feed: error sending request for url (…): …");
// the tile shows the reason alone and keeps the whole text for a hover and
// for screen readers. Pure functions over that text.

/**
 * `network`: the server could not be reached at all (no name resolution, no
 * connection), which is what every feed answers while the machine is offline.
 * `page`: the address answered something that is not a feed, perhaps a web
 * page that links to one. `other`: any other failure.
 */
export type FailureKind = 'network' | 'page' | 'other';

export interface FetchFailure {
  /** The reason in a few words. */
  reason: string;
  /** The host's whole text. */
  detail: string;
  kind: FailureKind;
}

const PREFIXES = ['Failed to fetch feed: ', 'Failed to read feed content: '];

// "<what> for url (<address>): <cause>"; the address may itself hold "): ",
// so the cause is what follows the last one.
const TRANSPORT = /^(?:error sending request|request or response body error|error following redirect|builder error) for url \(.*\): (.*)$/s;
const STATUS = /^HTTP status [a-z ]+ \((\d{3})(?: ([^)]*))?\) for url /;
const UNREACHABLE: ReadonlyArray<[RegExp, (match: RegExpMatchArray) => string]> = [
  [/Could(?: not|n't) resolve host:? ?(\S*)/i, (m) => (m[1] ? `Couldn't find the server ${m[1]}` : "Couldn't find the server")],
  [/Couldn't connect to server|Connection refused/i, () => "Couldn't connect to server"],
  [/Network is unreachable|No route to host/i, () => 'The network is unreachable'],
  [/no connection within the limit of (.*)$/, (m) => `No connection within ${m[1]}`],
];
const NOT_A_FEED = /^Unable to parse feed as /;

/** The reason, the whole text and the kind of a failed fetch's answer. */
export function describeFetchFailure(failure: unknown): FetchFailure {
  if (failure instanceof Error) return { reason: failure.message, detail: failure.message, kind: 'other' };
  if (typeof failure !== 'string' || failure.trim() === '') {
    return { reason: 'Failed to fetch feed', detail: 'Failed to fetch feed', kind: 'other' };
  }
  const detail = failure;
  let rest = failure;
  for (const prefix of PREFIXES) if (rest.startsWith(prefix)) rest = rest.slice(prefix.length);

  const status = STATUS.exec(rest);
  if (status) return { reason: `The server answered HTTP ${[status[1], status[2]].filter(Boolean).join(' ')}`, detail, kind: 'other' };
  if (NOT_A_FEED.test(rest)) return { reason: rest, detail, kind: 'page' };

  const cause = TRANSPORT.exec(rest)?.[1] ?? rest;
  for (const [pattern, words] of UNREACHABLE) {
    const match = cause.match(pattern);
    if (match) return { reason: words(match), detail, kind: 'network' };
  }
  if (cause.endsWith('relative URL without a base')) return { reason: 'The address is not a web address', detail, kind: 'other' };
  // The transport's own words, with a capital letter as a sentence of ours.
  return { reason: cause.charAt(0).toUpperCase() + cause.slice(1), detail, kind: 'other' };
}

/** Every feed's latest fetch, by feed id: true when it succeeded, else the kind of failure. */
export type FetchOutcomes = ReadonlyMap<string, true | FailureKind>;

/**
 * Whether the network looks down rather than single servers: at least two
 * of the subscribed feeds have been fetched, and each of their latest
 * fetches failed without reaching its server.
 */
export function networkLooksDown(outcomes: FetchOutcomes, feedIds: Iterable<string>): boolean {
  let fetched = 0;
  for (const id of feedIds) {
    const outcome = outcomes.get(id);
    if (outcome === undefined) continue;
    if (outcome !== 'network') return false;
    fetched++;
  }
  return fetched >= 2;
}
