// Requests from outside the window: a feed link the program was started or
// raised with, or an OPML file to import. The host queues them; the page
// takes the queue at start and again whenever the host fires the window
// event "quorvel-open-request". An OPML request names the file only: its
// path stays in the host, and the import command reads it there.

import { invoke, type OpenRequest } from './host';

export type { OpenRequest };

export const OPEN_REQUEST_EVENT = 'quorvel-open-request';
export const TAKE_OPEN_REQUESTS = 'builtin:app.take_open_requests' as const;

function isOpenRequest(value: unknown): value is OpenRequest {
  if (typeof value !== 'object' || value === null) return false;
  const request = value as Record<string, unknown>;
  return (request.kind === 'feed' && typeof request.url === 'string') || (request.kind === 'opml' && typeof request.name === 'string');
}

/**
 * Hands every request to `onRequest`, those waiting now and the later ones,
 * until the returned function is called.
 */
export function listenForOpenRequests(onRequest: (request: OpenRequest) => void): () => void {
  let listening = true;
  const take = () => {
    invoke(TAKE_OPEN_REQUESTS)
      .then((list: unknown) => {
        // Checked all the same: a request must never be half understood.
        if (!listening || !Array.isArray(list)) return;
        list.filter(isOpenRequest).forEach(onRequest);
      })
      .catch((failure: unknown) => console.error('Failed to take open requests:', failure));
  };
  window.addEventListener(OPEN_REQUEST_EVENT, take);
  take();
  return () => {
    listening = false;
    window.removeEventListener(OPEN_REQUEST_EVENT, take);
  };
}
