import type { Feed, Tile } from './document';

export function FeedTile({ feed }: { tile: Tile; feed: Feed }) {
  return (
    <div class="quorvel-tile">
      <div class="tile-header">
        <h3>{feed.title}</h3>
      </div>
    </div>
  );
}
