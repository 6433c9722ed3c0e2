// A small RSS server on 127.0.0.1 for end-to-end tests, screenshots and
// benchmarks: serves fixed documents by path and records what was asked.

import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface RssEntry {
  title: string;
  link: string;
  description?: string;
  pubDate?: string; // RFC 2822, as feeds carry it
  thumbnail?: string;
}

const escapeXml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

export function rssDocument(title: string, entries: RssEntry[]): string {
  const items = entries
    .map(
      (entry) => `    <item>
      <title>${escapeXml(entry.title)}</title>
      <link>${escapeXml(entry.link)}</link>
      <guid>${escapeXml(entry.link)}</guid>${entry.description === undefined ? '' : `
      <description>${escapeXml(entry.description)}</description>`}${entry.pubDate === undefined ? '' : `
      <pubDate>${entry.pubDate}</pubDate>`}${entry.thumbnail === undefined ? '' : `
      <media:thumbnail url="${escapeXml(entry.thumbnail)}"/>`}
    </item>`,
    )
    .join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/">
  <channel>
    <title>${escapeXml(title)}</title>
    <link>https://example.com/</link>
    <description>${escapeXml(title)}</description>
${items}
  </channel>
</rss>
`;
}

export interface Route {
  body: string | Buffer;
  type?: string;
  status?: number;
}

export class FeedServer {
  readonly requests: string[] = [];
  private readonly routes = new Map<string, Route>();

  private constructor(
    private readonly server: Server,
    readonly origin: string,
  ) {}

  static async start(): Promise<FeedServer> {
    let self: FeedServer | undefined;
    const server = createServer((request, response) => {
      const path = request.url ?? '/';
      self!.requests.push(path);
      const route = self!.routes.get(path);
      if (!route) {
        response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
        return;
      }
      response.writeHead(route.status ?? 200, { 'content-type': route.type ?? 'application/rss+xml; charset=utf-8' });
      response.end(route.body);
    });
    await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
    const { port } = server.address() as AddressInfo;
    self = new FeedServer(server, `http://127.0.0.1:${port}`);
    return self;
  }

  /** Serves `route` at `path` and answers with the full address. */
  serve(path: string, route: Route | string): string {
    this.routes.set(path, typeof route === 'string' ? { body: route } : route);
    return this.url(path);
  }

  url(path: string): string {
    return `${this.origin}${path}`;
  }

  close(): Promise<void> {
    this.server.closeAllConnections?.();
    return new Promise((done) => this.server.close(() => done()));
  }
}

/** A feed of `count` stories, newest first, one day apart. */
export function sampleFeed(origin: string, name: string, count: number): string {
  const entries = Array.from({ length: count }, (_, k) => ({
    title: `${name} story ${k + 1}`,
    link: `${origin}/${encodeURIComponent(name)}/story-${k + 1}`,
    description: `The ${k + 1}. story of ${name}: ` + 'a description long enough to be cut short in the detailed view. '.repeat(3),
    pubDate: new Date(Date.UTC(2024, 5, 20 - k, 9, 30)).toUTCString(),
    thumbnail: `${origin}/pictures/${(k % 3) + 1}.svg`,
  }));
  return rssDocument(name, entries);
}
