// The one way the front end talks to the host: window.__quorvel.invoke, which
// the host injects into the page. A failure arrives as a plain string.
// `HostCommands` mirrors the host's command table: each command's name, the
// members it takes and what it answers. A host test reads this interface's
// keys and compares them with the host's table, so a command is added here
// and in its subsystem's list together (docs/command-channel.md).

import type { StoredItems } from './items';
import type { Discovery, OpmlExport, OpmlFile } from './subscriptions';

/**
 * What the program was asked to open from outside, as the host's queue hands
 * it over: a feed link, or an OPML file named only (its path stays in the host).
 */
export type OpenRequest = { kind: 'feed'; url: string } | { kind: 'opml'; name: string };

export interface HostCommands {
  load_app_data: { args: Record<string, never>; result: string };
  save_app_data: { args: { data: string }; result: null };
  open_url: { args: { url: string }; result: null };
  // Without `limit` the host answers the feed's whole list (FeedItem[]); the
  // page always asks with one, for the newest items and the feed's figures.
  fetch_rss_feed: { args: { url: string; feedId: string; limit: number }; result: StoredItems };
  // The item store: a background refresh (null: the server asked to wait),
  // stored items without network, read marks, and which feeds to keep.
  refresh_feed: { args: { url: string; feedId: string; limit: number }; result: StoredItems | null };
  // Stored items come without `content`; load_stored_feeds without `feedIds`
  // answers for every stored feed.
  load_stored_items: { args: { feedId: string; limit: number }; result: StoredItems };
  load_stored_feeds: { args: { limit: number; feedIds?: string[] }; result: Record<string, StoredItems> };
  mark_items_read: { args: { feedId: string; ids: string[]; read: boolean }; result: number };
  mark_feed_read: { args: { feedId: string }; result: string[] };
  keep_stored_feeds: { args: { feedIds: string[] }; result: null };
  item_store_notice: { args: Record<string, never>; result: string | null };
  discover_feed: { args: { url: string }; result: Discovery };
  // Both answer null when the user cancels the file chooser.
  import_opml: { args: { openedFile?: boolean }; result: OpmlFile | null };
  export_opml: { args: { data: string }; result: OpmlExport | null };
  // The shell's built-in operations. The page uses the last two; file access
  // stays inside the app data directory.
  'builtin:app.name': { args: Record<string, never>; result: string };
  'builtin:app.version': { args: Record<string, never>; result: string };
  'builtin:opener.open_url': { args: { url: string }; result: null };
  'builtin:fs.read_file': { args: { path: string }; result: number[] };
  'builtin:fs.read_text_file': { args: { path: string }; result: string };
  'builtin:fs.write_file': { args: { path: string; contents: string | number[] }; result: null };
  'builtin:fs.write_text_file': { args: { path: string; contents: string | number[] }; result: null };
  'builtin:fs.exists': { args: { path: string }; result: boolean };
  'builtin:app.data_dir': { args: Record<string, never>; result: string };
  'builtin:app.take_open_requests': { args: Record<string, never>; result: OpenRequest[] };
}

export type CommandName = keyof HostCommands;
export type CommandArgs<C extends CommandName> = HostCommands[C]['args'];
export type CommandResult<C extends CommandName> = HostCommands[C]['result'];

declare global {
  interface Window {
    __quorvel?: { invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> };
  }
}

/** A command without required members may be called without arguments. */
type ArgsParameter<C extends CommandName> = Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

export function invoke<C extends CommandName>(cmd: C, ...[args]: ArgsParameter<C>): Promise<CommandResult<C>> {
  const bridge = window.__quorvel;
  if (!bridge) return Promise.reject('the host bridge is not available');
  // The host answers each command with its result type; this is the one place
  // the untyped channel meets the map.
  return bridge.invoke(cmd, args ?? {}) as Promise<CommandResult<C>>;
}
