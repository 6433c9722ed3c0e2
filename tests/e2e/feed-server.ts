// A small RSS server on 127.0.0.1 for end-to-end tests, screenshots and
// benchmarks: serves fixed documents by path and records what was asked.

import { createHash } from 'node:crypto';
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { deflateSync } from 'node:zlib';

export interface RssEntry {
  title: string;
  link: string;
  description?: string;
  pubDate?: string; // RFC 2822, as feeds carry it
  thumbnail?: string;
}

const escapeXml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

export function rssDocument(title: string, entries: RssEntry[]): string {
  const items = entries
    .map(
      (entry) => `    <item>
      <title>${escapeXml(entry.title)}</title>
      <link>${escapeXml(entry.link)}</link>
      <guid>${escapeXml(entry.link)}</guid>${
        entry.description === undefined
          ? ''
          : `
      <description>${escapeXml(entry.description)}</description>`
      }${
        entry.pubDate === undefined
          ? ''
          : `
      <pubDate>${entry.pubDate}</pubDate>`
      }${
        entry.thumbnail === undefined
          ? ''
          : `
      <enclosure url="${escapeXml(entry.thumbnail)}" type="image/png" length="0"/>`
      }
    </item>`,
    )
    .join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0">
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
  delayMs?: number; // wait this long before answering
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
      setTimeout(() => {
        response.writeHead(route.status ?? 200, { 'content-type': route.type ?? 'application/rss+xml; charset=utf-8' });
        response.end(route.body);
      }, route.delayMs ?? 0);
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

// A feed server that answers conditional requests the way polite servers do.
// While held, it records requests as they come but answers them only on release.
export class ConditionalFeedServer {
  readonly requests: { path: string; headers: IncomingHttpHeaders; status: number }[] = [];
  private readonly bodies = new Map<string, string>();
  private held: (() => void)[] | null = null;
  private constructor(
    private readonly server: Server,
    readonly origin: string,
  ) {}

  static async start(port = 0): Promise<ConditionalFeedServer> {
    let self: ConditionalFeedServer | undefined;
    const server = createServer((request, response) => {
      const path = request.url ?? '/';
      const body = self!.bodies.get(path);
      if (body === undefined) {
        self!.requests.push({ path, headers: request.headers, status: 404 });
        response.writeHead(404).end();
        return;
      }
      const etag = `"${createHash('sha1').update(body).digest('hex').slice(0, 16)}"`;
      const status = request.headers['if-none-match'] === etag ? 304 : 200;
      self!.requests.push({ path, headers: request.headers, status });
      const answer = () => {
        response.writeHead(status, { 'content-type': 'application/rss+xml; charset=utf-8', etag });
        response.end(status === 200 ? body : undefined);
      };
      if (self!.held) self!.held.push(answer);
      else answer();
    });
    await new Promise<void>((ready) => server.listen(port, '127.0.0.1', ready));
    self = new ConditionalFeedServer(server, `http://127.0.0.1:${(server.address() as AddressInfo).port}`);
    return self;
  }

  /** Serves `body` at `path` (replacing what was there) and answers the full address. */
  serve(path: string, body: string): string {
    this.bodies.set(path, body);
    return this.url(path);
  }

  url(path: string): string {
    return `${this.origin}${path}`;
  }

  requestsOf(path: string) {
    return this.requests.filter((request) => request.path === path);
  }

  /** Keeps the answers to the requests that come from now on until `release`. */
  hold(): void {
    this.held ??= [];
  }

  /** Sends the answers held since `hold`, and answers at once again. */
  release(): void {
    const held = this.held ?? [];
    this.held = null;
    for (const answer of held) answer();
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
    thumbnail: `${origin}/pictures/${(k % 3) + 1}.png`,
  }));
  return rssDocument(name, entries);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A small PNG picture: a diagonal blend between two colours, for thumbnails. */
export function gradientPng(from: [number, number, number], to: [number, number, number], width = 240, height = 135): Buffer {
  const rows: Buffer[] = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3); // filter byte 0, then RGB
    for (let x = 0; x < width; x++) {
      const t = (x / width + y / height) / 2;
      for (let c = 0; c < 3; c++) row[1 + x * 3 + c] = Math.round(from[c] + (to[c] - from[c]) * t);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(Buffer.concat(rows))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}
