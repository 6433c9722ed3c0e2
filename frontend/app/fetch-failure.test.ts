import { describe, expect, it } from 'vitest';
import { describeFetchFailure, networkLooksDown, type FailureKind } from './fetch-failure';

const url = 'http://127.0.0.1:8080/a (b): c/feed.xml';

describe('describeFetchFailure', () => {
  it.each<[string, unknown, string, FailureKind]>([
    [
      'a refused connection',
      `Failed to fetch feed: error sending request for url (${url}): Failed to connect to 127.0.0.1 port 8080 after 0 ms: Couldn't connect to server`,
      "Couldn't connect to server",
      'network',
    ],
    [
      'a refused connection, worded by the system',
      `Failed to fetch feed: error sending request for url (${url}): Failed to connect to 127.0.0.1 port 8080 after 0 ms: Connection refused`,
      "Couldn't connect to server",
      'network',
    ],
    [
      'an unknown host',
      'Failed to fetch feed: error sending request for url (https://nowhere.invalid/): Could not resolve host: nowhere.invalid',
      "Couldn't find the server nowhere.invalid",
      'network',
    ],
    [
      'no connection in time',
      `Failed to fetch feed: error sending request for url (${url}): no connection within the limit of 15 s`,
      'No connection within 15 s',
      'network',
    ],
    [
      'an HTTP status with its reason',
      `Failed to fetch feed: HTTP status client error (404 Not Found) for url (${url})`,
      'The server answered HTTP 404 Not Found',
      'other',
    ],
    [
      'an HTTP status without a reason',
      `Failed to fetch feed: HTTP status server error (503) for url (${url})`,
      'The server answered HTTP 503',
      'other',
    ],
    ['a body that is no feed', 'Unable to parse feed as RSS or Atom', 'Unable to parse feed as RSS or Atom', 'page'],
    [
      'a body cut short',
      `Failed to read feed content: request or response body error for url (${url}): the body is larger than the limit of 50 MB`,
      'The body is larger than the limit of 50 MB',
      'other',
    ],
    [
      'an address that is none',
      'Failed to fetch feed: builder error: relative URL without a base',
      'The address is not a web address',
      'other',
    ],
    [
      'a server that asked to wait',
      'Failed to fetch feed: the server asked readers to wait until 10:00',
      'The server asked readers to wait until 10:00',
      'other',
    ],
    ['an error raised in the page', new Error('bridge went away'), 'bridge went away', 'other'],
    ['no text at all', undefined, 'Failed to fetch feed', 'other'],
  ])('%s', (_what, failure, reason, kind) => {
    const described = describeFetchFailure(failure);
    expect(described).toEqual({ reason, kind, detail: typeof failure === 'string' ? failure : (described.detail as string) });
  });
});

describe('networkLooksDown', () => {
  const outcomes = (entries: Array<[string, true | FailureKind]>) => new Map(entries);
  it.each<[string, Array<[string, true | FailureKind]>, string[], boolean]>([
    [
      'every fetched feed unreachable',
      [
        ['a', 'network'],
        ['b', 'network'],
      ],
      ['a', 'b', 'c'],
      true,
    ],
    [
      'one feed reachable',
      [
        ['a', 'network'],
        ['b', true],
      ],
      ['a', 'b'],
      false,
    ],
    [
      'one server answering badly',
      [
        ['a', 'network'],
        ['b', 'other'],
      ],
      ['a', 'b'],
      false,
    ],
    ['a single feed fetched', [['a', 'network']], ['a', 'b'], false],
    [
      'failures of feeds no longer subscribed',
      [
        ['a', 'network'],
        ['gone', 'network'],
      ],
      ['a', 'b'],
      false,
    ],
  ])('%s', (_what, entries, feeds, down) => {
    expect(networkLooksDown(outcomes(entries), feeds)).toBe(down);
  });
});
